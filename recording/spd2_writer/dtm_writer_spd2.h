// The Spd2 result writer: one processed-sounding file per recording run (or per part of a split
// run). Every processed ping result becomes a reference-node sample (written when its time is
// new) and one or more Spd2 pings with their uncertainty, raw-footprint and launch-angle packets;
// the run's metadata, ping index, extents, coverage and history go into the file at Close.
//
// Units on the way in: positions in the survey's grid (metres); the surface sound velocity in
// m/s (stored in 0.1 m/s), travel times in seconds (stored in 1e-7 s), beam angles in degrees
// (stored in 1/182 degree), launch angles in degrees (180/32768 and 90/32768 degree), the
// triples of the ping's uncertainty input in metres and radians (stored in 1/100 and 1/10000).
// A value outside what its stored field holds is stored as 0 (no value), never wrapped; beam
// uncertainties that mark "no value" (negative, not finite, or 999 and more) are stored as 0.
//
// One thread at a time; no locks. Nothing is thrown: failures are reported as false.
#pragma once

#include "foundation/time/time_period.h"
#include "foundation/units/length_unit.h"
#include "recording/es/ping_result.h"
#include "session/survey_line.h"
#include "spd2/file/spd_file.h"
#include "spd2/records/coverage.h"
#include "spd2/records/metadata.h"
#include "spd2/records/node.h"
#include "spd2/records/ping.h"
#include "spd2/records/ping_index.h"
#include "spd2/records/system_extents.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Vexlo::ResWriter {

// The beams of a ping result, wherever they are kept.
using Beams = std::span<const MbeResult::sXYZData>;

// What the writer asks of the recording run's configuration.
class IConfiguration {
public:
    virtual ~IConfiguration() = default;
    // Metres per survey length unit.
    virtual double GetMetersPerUnit() const = 0;
    // 7: accepted soundings only; 14: all, the rejected ones marked inactive; other: all as they come.
    virtual int32_t GetBeamSelectionMode() const = 0;
    // The run's survey line; null when it has none.
    virtual const CSurveyLine* GetSurveyLine() const = 0;
    // The metadata of a new file.
    virtual Spd2::MetaData CreateMetaData() const = 0;
};

class Statistics {
public:
    virtual ~Statistics() = default;
    void Reset();
    // Widens the KP range, the period and the system's raw box (two corners) and counts.
    void Add(int32_t system_id, const CVEXLOTime& time, int64_t beams, const Spd2::Position3& low,
             const Spd2::Position3& high, double kp);

    CTimePeriod period;
    int32_t fix_number_minimum = 0;
    int32_t fix_number_maximum = 0;
    double kp_minimum = 0.0; // thousands of the line's length unit
    double kp_maximum = 0.0;
    Spd2::SystemExtentsContainer extents;
    int32_t ping_count = 0;
};

class StatisticsCollector {
public:
    virtual ~StatisticsCollector() = default;
    // Copies the line (none: an empty line) and resets the statistics.
    void Reset(const CSurveyLine* line);
    void AddPingResult(const Es::PingResult& r);
    // The same with the result's beams given apart (the result's own are not looked at).
    void AddPingResult(const Es::PingResult& r, Beams beams);
    // The same with the count of the beams and their box (the smallest and largest x, y and z)
    // already known.
    void AddPingResult(const Es::PingResult& r, int64_t beam_count, const Spd2::Position3& low,
                       const Spd2::Position3& high);
    void AddPing(int32_t system_id, const Spd2::CPing& ping);
    void AddFixNumber(int32_t n);
    Statistics& Get() { return m_statistics; }
    const Statistics& Get() const { return m_statistics; }

private:
    Statistics m_statistics;
    CSurveyLine m_line;
    bool m_hasLine = false;
};

class IResWriter {
public:
    virtual bool Open(const IConfiguration& configuration, const std::string& path) = 0;
    virtual ~IResWriter() = default;
    virtual bool Close(const Statistics& statistics, bool split) = 0;
    virtual bool AddPing(int32_t system_id, const Spd2::CPing& ping, const Spd2::CSPDNode& node, int32_t transducer_id) = 0;
    virtual bool AddPingResult(const Es::PingResult& result) = 0;
    virtual bool AddFix(const CVEXLOTime& time, int32_t fix_number, double x, double y, double z) = 0;
    virtual bool QueryCapability() { return false; }
};

class CDTMWriterSPD2 : public IResWriter {
public:
    // The millimetre code of packed positions, ORed into every ping's flags and beam status.
    static constexpr uint32_t kPositionResolution = 0x10000000;
    static constexpr uint32_t kResolutionBits = 0x11800000;

    CDTMWriterSPD2() = default;
    // A file still open is closed completely (as Close with the writer's own statistics).
    ~CDTMWriterSPD2() override;
    CDTMWriterSPD2(const CDTMWriterSPD2&) = delete;
    CDTMWriterSPD2& operator=(const CDTMWriterSPD2&) = delete;

    bool Open(const IConfiguration& configuration, const std::string& path) override;
    bool Close(const Statistics& statistics, bool split) override;
    bool AddPing(int32_t system_id, const Spd2::CPing& ping, const Spd2::CSPDNode& node, int32_t transducer_id) override;
    bool AddPingResult(const Es::PingResult& result) override;
    // The same with the result's beams given apart, the result's own not looked at: the bytes
    // written are those of the result holding these beams. It lets the recording hand a ping's
    // beams on where the ping keeps them instead of copying them into the result first.
    bool AddPingResult(const Es::PingResult& result, Beams beams);
    // Also feeds the fix number into the statistics' fix-number range.
    bool AddFix(const CVEXLOTime& time, int32_t fix_number, double x, double y, double z) override;
    bool QueryCapability() override { return true; }

    bool IsOpen() const { return m_file != nullptr; }
    // The writer's own statistics (what its owner passes to Close).
    Statistics& GetStatistics() { return m_statistics.Get(); }
    const Spd2::MetaData& MetaData() const { return m_metaData; }

    // The reference-node sample of a ping result (public for the tests of its conversions).
    static Spd2::CSPDNode BuildReferenceNode(const Es::PingResult& r);

private:
    // The rows of a ping's per-beam lists, held apart while the ping is cleared and its header
    // filled (which then walk no beams); FillBeams sets every field of every row it keeps.
    struct BeamRows {
        Spd2::BeamFootprints beams;
        Spd2::RawFootprints raw;
        std::vector<float> horizontal;
        std::vector<float> vertical;
        std::vector<Spd2::BeamLaunchAngle> angles;
        // Moves the ping's rows here (the ping's lists are left empty), or back.
        void TakeFrom(Spd2::CPing& ping);
        void GiveTo(Spd2::CPing& ping);
    };

    // The box of a ping's beams when the walk that stores them made it.
    struct BeamBox {
        Spd2::Position3 low;
        Spd2::Position3 high;
        bool known = false;
    };

    bool OpenFile(const IConfiguration& configuration, const std::string& path, const Spd2::MetaData& meta);
    // The node sample and the pings of a ping result whose system is known.
    bool WriteResult(const Es::PingResult& r, Beams beams, const Spd2::CSystem& system, BeamBox& box);
    void FillPingHeader(Spd2::CPing& ping, const Spd2::CSPDNode& node, const Es::PingResult& r, bool laser) const;
    // Also fills positions with every beam's raw and validated position, as BeamPositions::Fill
    // would give them, and returns true; false when it did not (positions then unchanged).
    // The box of all the beams goes into box, and the swath's end beams into ends when the
    // positions are filled (ends are cleared otherwise).
    bool FillBeams(Spd2::CPing& ping, const Es::PingResult& r, Beams beams, Spd2::BeamPositions& positions,
                   BeamBox& box, Spd2::SwathEnds& ends) const;
    void FillSubPing(Spd2::CPing& ping, const Es::PingResult& r, Beams beams, int32_t k) const;
    // positions_filled: m_positions already holds the ping's beam positions, and m_swathEnds
    // its swath's end beams.
    bool WritePing(Spd2::CPing& ping, const Spd2::CSystem& system, int32_t system_id, int32_t transducer_id,
                   bool positions_filled = false);
    void CloseFileObject();

    std::unique_ptr<Spd2::SpdFile> m_file;
    Spd2::MetaData m_metaData;
    Spd2::PingIndex m_pingIndex;
    Spd2::CoverageBuilder m_coverage;
    Spd2::SystemExtentsContainer m_extents;
    Spd2::CSPDNodeList m_nodes;
    std::unique_ptr<LengthUnit> m_unit;
    int32_t m_mode = 0;
    bool m_reduced = false;
    std::string m_operator;
    std::string m_path; // of the open file
    bool m_created = false; // the open file did not exist before
    bool m_tideApplied = false;
    StatisticsCollector m_statistics;
    int32_t m_pingCounter = 1;
    // The ping being written, cleared for each ping result: its per-beam lists keep their
    // storage, so writing a ping allocates (and the kernel faults in) nothing new.
    Spd2::CPing m_ping;
    Spd2::BeamPositions m_positions; // of the ping being written
    Spd2::SwathEnds m_swathEnds;     // of the ping being written
    BeamRows m_rows;                 // empty but while a ping is being cleared
};

} // namespace Vexlo::ResWriter
