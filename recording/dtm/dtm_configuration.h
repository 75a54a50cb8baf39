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

namespace Vexlo::Recording {

class IDTMWriter {
public:
    virtual bool OpenFile(const std::string& path) = 0;
    virtual ~IDTMWriter() = default;
    virtual bool CloseFile(bool split) = 0;
    virtual bool WritePing(const Vexlo::MbeResult::CommonPing& ping) = 0;
    virtual bool WriteFix(const Vexlo::Dtm::Fix::CDtmFix& fix) = 0;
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
// configuration when constructed, so no reference into it is kept.
class CDTMConfiguration : public Vexlo::ResWriter::IConfiguration {
public:
    CDTMConfiguration(const IDtmConfiguration& configuration, std::string unit_name, double unit_factor);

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

    // Spd2 system type of a system kind (and sub-kind for kind 2).
    static int32_t Spd2SystemType(int32_t kind, int32_t sub_kind);

private:
    void BuildMetaData(const IDtmConfiguration& configuration);

    std::string m_unitName;
    double m_unitFactor;
    CSurveyLine m_line;
    std::map<int32_t, RunNodeDef> m_nodes;
    std::string m_crsWkt;
    int32_t m_dtmFormat = 0;
    Vexlo::Spd2::MetaData m_meta;
};

} // namespace Vexlo::Recording
