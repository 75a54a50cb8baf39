// One survey system (an echosounder) of a file's metadata: name, id, type, a-priori
// uncertainty record and two carried values; in memory also its transducers and the
// single-beam lists from which a transducer with pings can be made.
//
// Version 6 (the only one written; int32 version, unlike most records):
//   int32 6; text name (MFC length prefix); int32 system id; int32 type; 136 bytes: the
//   uncertainty record, 17 little-endian doubles; uint16 count; count doubles (the values)
// Read:
//   1     text name; int32 system id
//   2     as 1, then int32 type
//   3     as 2, then int32 taken as the first value
//   4     as 2, then uint16 count and count doubles
//   5, 6  as 2, then the uncertainty record, uint16 count and count doubles
// Of the stored values the first two are kept and any further ones are read and dropped, so
// the reader stays in step. Members a version lacks keep their contents. Another version
// fails the archive with code 7, "SPD SYSTEM", after storing it.
//
// Type codes: 0 none; 1 single head; 2 multibeam; 3 multibeam of few records; 4 made from
// single-beam points; 6 tested by the metadata (placeholder); 7 another echosounder kind.
// Types 1, 2, 3, 7, 8, 9 and 10 have coverage.
#pragma once

#include "numerics/total_propagated_uncertainty.h"
#include "foundation/archive/archive.h"
#include "spd2/records/point_data.h"
#include "spd2/records/transducer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vexlo::Spd2 {

class CSystem : public ISerializable {
public:
    static constexpr int32_t kUncertaintyCount = 17;

    CSystem() = default;
    // Copies make their own copies of the transducers, which then belong to the copy.
    CSystem(const CSystem& other);
    CSystem& operator=(const CSystem& other);
    CSystem(CSystem&& other) noexcept;
    CSystem& operator=(CSystem&& other) noexcept;
    ~CSystem() override = default;

    // Version 6 whatever version is asked for. More than 65535 values cannot be counted in
    // the uint16: the archive fails with code 7, "SPD SYSTEM".
    void serialize_to(IArchive& archive, int32_t version) const override;
    void serialize_from(IArchive& archive) override;

    // A transducer id already held: the incoming pings are appended to that transducer and
    // its beam table merged in. Otherwise a copy is appended, owned by this system.
    void AddTransducer(const CTransducer& transducer);
    // The first transducer with the id; null for none.
    CTransducer* FindTransducer(int32_t transducer_id) const;
    const std::vector<std::unique_ptr<CTransducer>>& Transducers() const { return transducers_; }
    bool HasCoverage() const;
    // Points every transducer's back-reference at this system (after the system has moved).
    void AdoptTransducers() { adopt_transducers(); }

    // Version 6, empty name, ids 0, two values 0, no transducer data, point data or
    // transducers, model reset, flag false; the uncertainty record is kept.
    void Clear();
    // Name, id, type, uncertainty record, values, and the headers of the transducers
    // (merged as AddTransducer does); everything else as in a new system.
    CSystem Clone() const;
    void AddTransducerData(size_t count) { transducer_data.resize(transducer_data.size() + count); }
    void AddPointData(size_t count) { point_data.resize(point_data.size() + count); }
    // Turns the single-beam lists into one transducer with one ping per transducer-data
    // record (made from the point data when there is none); false when both lists are empty.
    bool ConvertPointData();

    uint64_t GetPingCount() const;
    uint64_t GetActivePingCount() const;
    uint64_t GetInactivePingCount() const;
    uint64_t GetBeamCount() const;
    uint64_t GetActiveBeamCount() const;
    uint64_t GetInactiveBeamCount() const;
    // Over the active points (bit 0x40000), in units: validated z / 100. With none the
    // minimum is the largest double, the maximum its negative and the mean 0.
    double GetMinDepth() const;
    double GetMaxDepth() const;
    double GetMeanDepth() const;
    // Earliest and latest active point time (total seconds); false when none.
    bool GetTimeRange(double& earliest, double& latest) const;
    bool HasNonZeroValues() const;
    void MarkPings();
    void UnmarkPings();

    // Version, name, ids, type, flag, uncertainty record (bit for bit), transducer data,
    // point data, values and the transducers by value.
    bool operator==(const CSystem& other) const;
    bool operator!=(const CSystem& other) const { return !(*this == other); }

    std::vector<double> values = {0.0, 0.0}; // carried, never set by this system
    int32_t version = 6;
    std::string name;
    int32_t system_id = 0;
    int32_t type = 0;
    bool flag = false; // memory only
    std::vector<CTransducerData> transducer_data;
    std::vector<CPointData> point_data;
    double uncertainty[kUncertaintyCount] = {}; // two angles and fifteen variances
    CTotalPropagatedUncertainty uncertainty_model; // memory only

private:
    friend class MetaData;

    void adopt_transducers();

    std::vector<std::unique_ptr<CTransducer>> transducers_;
};

} // namespace Vexlo::Spd2
