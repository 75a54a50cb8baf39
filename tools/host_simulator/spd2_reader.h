// Reads back an Spd2 file the driver recorded, with the project's Spd2 reader: its pings (per
// transducer, in file order), node samples and fixes, for the checks against what the
// simulator published.
#pragma once

#include "foundation/time/vexlo_time.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host_sim {

struct Spd2PingSummary {
    uint32_t pingNumber = 0;
    CVEXLOTime time;
    uint32_t beams = 0;
    double lastBeamZ = 0.0;     // metres, of the last beam
    double lastBeamX = 0.0;
    double x = 0.0;             // the ping's validated position
    double y = 0.0;
};

struct Spd2FileSummary {
    // Read, and whole unless read as a killed recording's file (see ReadSpd2File).
    bool valid = false;
    std::string error;
    // Why the file is not whole as its writer's close leaves it (cut short, the packets of the
    // close missing, packets that do not read); empty when whole.
    std::string notWhole;
    std::vector<Spd2PingSummary> pings;
    // The system record of the multibeam: its type code and name.
    int32_t systemType = 0;
    std::string systemName;
    uint64_t nodeSamples = 0;
    uint64_t fixes = 0;
    std::vector<int32_t> fixNumbers;
    uint64_t skippedPackets = 0;
    // The survey line stored with the file and the KP range of its pings (metadata, metres).
    bool hasSurveyLine = false;
    std::string surveyLineDescription;
    bool hasMetaData = false;
    double kpMinimum = 0.0;
    double kpMaximum = 0.0;
    // The survey's coordinate system stored with the file (WKT; empty when none).
    std::string crsWkt;
};

// The pings of the system's first transducer. The file is opened without following a link in
// its place, and a FIFO, a device or a socket there is refused at once. A finished recording's
// file must be whole (ends where its last record ends, with the packets written at its close);
// `killed`: the file of a killed recording, read as far as it is whole (what is missing is noted
// in notWhole, not failed).
Spd2FileSummary ReadSpd2File(const std::string& path, int32_t system_id, bool killed = false);

} // namespace host_sim
