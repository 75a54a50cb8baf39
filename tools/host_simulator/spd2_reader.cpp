#include "tools/host_simulator/spd2_reader.h"

#include "tools/host_simulator/read_back_file.h"

#include "spd2/file/spd_file.h"
#include "spd2/file/spd_model.h"
#include "spd2/records/metadata.h"

namespace host_sim {

Spd2FileSummary ReadSpd2File(const std::string& path, int32_t system_id, bool killed)
{
    Spd2FileSummary s;
    const ReadBackFile opened(path);
    if (!opened.IsOpen()) {
        s.error = opened.Refusal();
        return s;
    }
    // Read front to back by positional reads into a window: the streams' packets lie
    // interleaved, which costs the standard stream a seek and a refill per packet.
    Vexlo::Spd2::SpdFile file(Vexlo::Spd2::SpdFile::Reading::kWindowed);
    if (!file.Open(opened.Path(), Vexlo::Spd2::SpdFile::kRead)) {
        s.error = "the file does not open";
        return s;
    }
    Vexlo::Spd2::CSPD model;
    Vexlo::Spd2::ModelLoadReport report;
    if (!Vexlo::Spd2::LoadModel(file, model, &report)) {
        s.error = "the file does not load";
        return s;
    }
    s.skippedPackets = report.skipped_packets;
    if (report.orphan_pings != 0) {
        s.error = std::to_string(report.orphan_pings) + " pings without their system";
        return s;
    }
    s.notWhole = file.WholeFileProblem();
    if (s.notWhole.empty() && report.skipped_packets != 0) {
        s.notWhole = std::to_string(report.skipped_packets) + " of its packets do not read";
    }
    if (!killed && !s.notWhole.empty()) {
        s.error = "not whole: " + s.notWhole;
        return s;
    }
    const Vexlo::Spd2::CSystem* system = model.FindSystem(system_id);
    if (system == nullptr || system->Transducers().empty()) {
        s.error = "the multibeam system or its transducer is missing";
        return s;
    }
    s.systemType = system->type;
    s.systemName = system->name;
    for (const Vexlo::Spd2::CPing& ping : system->Transducers().front()->pings) {
        Spd2PingSummary p;
        p.pingNumber = ping.GetPingNumber();
        p.time = ping.GetTime();
        p.beams = ping.GetBeamCount();
        if (p.beams > 0) {
            p.lastBeamZ = ping.GetBeamPosition(p.beams - 1).z;
            p.lastBeamX = ping.GetBeamPosition(p.beams - 1).x;
        }
        p.x = ping.GetValidatedPosition().x;
        p.y = ping.GetValidatedPosition().y;
        s.pings.push_back(p);
    }
    for (size_t i = 0; i < model.nodes.Size(); ++i) {
        s.nodeSamples += model.nodes.At(i).RecordCount();
    }
    s.fixes = model.fixes.size();
    for (const auto& f : model.fixes) {
        s.fixNumbers.push_back(f.fix_number);
    }
    Vexlo::CSurveyLine line;
    if (file.ReadSurveyLine(line) && !line.sections.empty()) {
        s.hasSurveyLine = true;
        s.surveyLineDescription = line.description;
    }
    Vexlo::Spd2::MetaData meta;
    if (file.ReadMetaData(meta)) {
        s.hasMetaData = true;
        s.kpMinimum = meta.voetmaat_minimum;
        s.kpMaximum = meta.voetmaat_maximum;
        s.crsWkt = meta.geodetic.wkt;
    }
    s.valid = true;
    return s;
}

} // namespace host_sim
