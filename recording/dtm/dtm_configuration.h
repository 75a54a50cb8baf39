// The DTM output of a recording: the interface of its point-file writers (IDTMWriter) and the
// run configuration every writer receives at its open (CDTMConfiguration), which answers the
// Spd2 result writer's questions and builds the Spd2 metadata of the file from the recording
// configuration.
#pragma once

#include "recording/mberesult/mbe_ping.h"
#include "recording/recording_configuration.h"
#include "setup/observations/dtm_fix_reader.h"
#include "recording/spd2_writer/dtm_writer_spd2.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Vexlo::Recording {

class IDTMWriter {
public:
    virtual bool OpenFile(const std::string& path) = 0;
    virtual ~IDTMWriter() = default;
    virtual bool CloseFile(bool split) = 0;
    virtual bool WritePing(const Vexlo::MbeResult::CommonPing& ping) = 0;
    virtual bool WriteFix(const Vexlo::Dtm::Fix::CDtmFix& fix) = 0;
    // False for a format that holds no fixes: the DTM writer then offers it none (a refusal of
    // a writer that takes fixes is a failed write).
    virtual bool TakesFixes() const { return true; }
    // Values of the open file that did not fit their stored field (out of range or not a
    // number) and were clamped, or points left out for them; the DTM writer logs the count.
    virtual uint64_t ClampedValues() const { return 0; }
    // Why the last OpenFile or CloseFile failed, for a failure that the system's error number
    // does not tell (errno 0); empty when the writer knows no more than that it failed.
    virtual std::string FailureText() const { return {}; }
    // True when OpenFile on a file this writer's format wrote before goes on at its end (point
    // files, CAD projects); false when it would start the file anew (Spd2 and SPD files), so
    // that the earlier file must be moved aside first.
    virtual bool ContinuesAnExistingFile() const { return true; }
    // Why the file at `path`, which a recording of this format left, is not whole as this
    // format's writer ends a file (cut inside a record or line, bytes zeroed where the format
    // writes none, the records a close writes missing): what the recording had written past
    // that point is lost (a power loss took it, or the recording never ended). Empty when the
    // file shows none of that, or when it cannot be read here (a file cut at a record's end
    // reads as a whole shorter one; a format without such a reading here, CAD projects, which
    // are written whole at their close, shows none).
    virtual std::string UnfinishedFileProblem(const std::string& path) const
    {
        (void)path;
        return {};
    }
};

// The project's settings that the point-file writers read at open.
struct DtmProjectValues {
    std::string project_path;   // its last component is the project name
    std::string user;           // the project's "user" value
    std::string support_folder; // where "wsvheader.bin" lives; empty: none
    int32_t latlon_format = 0;  // coordinate text format number of latitudes and longitudes
    int32_t height_decimals = 2;
    int32_t wsv_header_mode = 0; // 2: every point file keeps the WSV header information
};

// One system as the point-file writers see it at open.
struct DtmSystemEntry {
    int32_t key = 0;
    int32_t system_id = 0;
    std::string name;
    std::string layer_name;
    bool dtm_enabled = false;
    int32_t kind = 0;
    int32_t sub_kind = 0;
    std::array<double, 17> uncertainty{}; // the system's uncertainty block
    int32_t transducer_number = 0;        // of its first transducer entry (0 without one)
    double offsets[3] = {0.0, 0.0, 0.0};  // its three transducer offsets
};

// One node definition as the run configuration holds it (metres or survey units as set up).
struct RunNodeDef {
    int32_t id = 0;
    std::string name;
    int32_t vehicle_id = 0;
    int32_t type = 4;
    double offsets[3] = {0.0, 0.0, 0.0};
    double sd[3] = {0.005, 0.005, 0.005};
};

// Built for one open and used only during it; everything is copied from the recording
// configuration when constructed, so no reference into it is kept. A system found in `newest`
// takes the deviations of its newest ping there (the opening writer's own, in its order of
// pings) in place of those set up, unless the system was set up again since that ping.
class CDTMConfiguration : public Vexlo::ResWriter::IConfiguration {
public:
    CDTMConfiguration(const IDtmConfiguration& configuration, std::string unit_name, double unit_factor,
                      DtmProjectValues project = {}, const NewestPingDeviations* newest = nullptr);

    double GetMetersPerUnit() const override { return m_unitFactor; }
    int32_t GetBeamSelectionMode() const override { return m_dtmFormat; }
    const CSurveyLine* GetSurveyLine() const override { return &m_line; }
    Vexlo::Spd2::MetaData CreateMetaData() const override { return m_meta; }

    double GetUnitFactor() const { return m_unitFactor; }
    const std::string& GetCrsWkt() const { return m_crsWkt; }
    const RunNodeDef* FindNodeDef(int32_t node_id) const;
    // The "Project Name" header record's text (from byte 9 to its end or first zero).
    const std::string& GetProjectName() const { return m_meta.configuration.project_name; }
    const Vexlo::Spd2::RecordingId& GetRecordingId() const { return m_meta.recording_id; }
    int32_t GetDtmFormat() const { return m_dtmFormat; }

    const DtmProjectValues& GetProjectValues() const { return m_project; }
    // The line record of the open (flag at byte 348, name at 260, start and end at 360-384).
    const std::array<uint8_t, kLineRecordSize>& GetLineRecord() const { return m_lineRecord; }
    // Every system in ascending key order.
    const std::vector<DtmSystemEntry>& GetSystems() const { return m_systems; }
    // The name of the object with object id 1; empty when there is none.
    const std::string& GetFirstObjectName() const { return m_firstObjectName; }
    // Copies of the object and node definitions in list order.
    const std::vector<sObjDef>& GetObjectDefinitions() const { return m_objects; }
    const std::vector<sNodeDef>& GetNodeDefinitions() const { return m_nodeList; }
    // The survey's geodetic set-up record (the grid configuration's); zero until set.
    void SetGeodeticSetup(const std::array<uint8_t, kGeodeticSetupSize>& setup) { m_geodetic = setup; }
    const std::array<uint8_t, kGeodeticSetupSize>& GetGeodeticSetup() const { return m_geodetic; }
    const std::string& GetUnitName() const { return m_unitName; }

    // Spd2 system type of a system kind (and sub-kind for kind 2).
    static int32_t Spd2SystemType(int32_t kind, int32_t sub_kind);

private:
    void BuildMetaData(const IDtmConfiguration& configuration, const NewestPingDeviations* newest);

    std::string m_unitName;
    double m_unitFactor;
    CSurveyLine m_line;
    std::map<int32_t, RunNodeDef> m_nodes;
    std::string m_crsWkt;
    int32_t m_dtmFormat = 0;
    Vexlo::Spd2::MetaData m_meta;
    DtmProjectValues m_project;
    std::array<uint8_t, kLineRecordSize> m_lineRecord{};
    std::vector<DtmSystemEntry> m_systems;
    std::string m_firstObjectName;
    std::vector<sObjDef> m_objects;
    std::vector<sNodeDef> m_nodeList;
    std::array<uint8_t, kGeodeticSetupSize> m_geodetic{};
};

} // namespace Vexlo::Recording
