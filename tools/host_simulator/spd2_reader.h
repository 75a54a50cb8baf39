// Reads back an Spd2 file the driver recorded, with the project's Spd2 reader: its pings (per
// transducer, in file order), node samples and fixes, for the checks against what the
// simulator published.
#pragma once

#include "foundation/time/vexlo_time.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Vexlo::Spd2 {
class CPing;
class CSPDNodeData;
}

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

// What an Spd2 file stores that the project's reader does not hand on as stored, read from the
// record bytes themselves: the reader derives the active bit (0x40000) of a ping's, a beam's and a
// node sample's status word again from its other bits (and a beam's tide bit from its ping's),
// sets a ping's tide to 0 when it links the ping to its node sample, and keeps only the fields of
// the system record it uses.
struct Spd2StoredPing {
    uint32_t record = 0;  // the byte its record begins at
    uint32_t pingId = 0;
    uint32_t pingNumber = 0;
    int16_t tide = 0;     // centimetres
    int32_t shift[3] = {};
    uint32_t flags = 0;   // the ping's status word
    uint8_t qualityFlag = 0;
    uint8_t intensityFlag = 0;
    std::vector<uint32_t> beamStatus; // each beam's status word and extended status word in turn
};

struct Spd2StoredNodeSample {
    uint32_t record = 0;
    double time = 0.0;    // total seconds
    uint32_t status = 0;  // its status word
    uint32_t nodeStatus = 0;
};

// A system record of the metadata (layout 6: int32 version, text name, int32 system id, int32
// type, the uncertainty record of 17 doubles, uint16 count and count doubles).
struct Spd2StoredSystem {
    int32_t version = 0;
    std::string name;
    int32_t systemId = 0;
    int32_t type = 0;
    double uncertainty[17] = {};
    std::vector<double> values;
};

struct Spd2StoredRecords {
    std::vector<Spd2StoredPing> pings;             // the validated pings' records, in file order
    std::vector<Spd2StoredNodeSample> nodeSamples; // the reference-node samples' records, in file order
    std::vector<Spd2StoredSystem> systems;         // the system records of the metadata
};

// Reads the stored records of an Spd2 file's bytes (container version 3, its record sequence
// whole) into `out`: besides the fields above it checks what the reader passes over, the stream
// index record's own links (the writer leaves them 0) and the ping index's version (1). Empty when
// every such record reads, otherwise why not.
std::string ReadSpd2StoredRecords(const std::string& bytes, Spd2StoredRecords& out);

// The first status word of `stored` whose active bit (0x40000) is not the one the project's reader
// derives from it (set exactly when neither rejection bit 0x30000 is, unless a beam's override bit
// 0x80000000 is set): a word the writer never stores, and which the reader would hand on changed.
// Empty when there is none.
std::string Spd2DerivedBitProblem(const Spd2StoredRecords& stored);

struct Spd2FileSummary {
    // Read, and whole unless read as a killed recording's file (see ReadSpd2File).
    bool valid = false;
    std::string error;
    // Why the file is not whole as its writer's close leaves it (cut short, the packets of the
    // close missing, packets that do not read); empty when whole.
    std::string notWhole;
    // What the ping index gets wrong (its records against the pings: count, places, systems,
    // numbers, times, regions); empty when it lists every ping with beams as stored (a ping
    // without beams has no record). A killed recording's
    // file also has it in notWhole.
    std::string pingIndexProblem;
    std::vector<Spd2PingSummary> pings;
    // The system record of the multibeam: its type code and name.
    int32_t systemType = 0;
    std::string systemName;
    uint64_t nodeSamples = 0;
    uint64_t fixes = 0;
    std::vector<int32_t> fixNumbers;
    // The fixes' times (total seconds) and grid positions (metres), in the order of fixNumbers.
    struct Fix {
        double time = 0.0;
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
    };
    std::vector<Fix> fixRecords;
    uint64_t skippedPackets = 0;
    // The survey line stored with the file and the KP range of its pings (metadata, metres).
    bool hasSurveyLine = false;
    std::string surveyLineDescription;
    bool hasMetaData = false;
    double kpMinimum = 0.0;
    double kpMaximum = 0.0;
    // The survey's coordinate system stored with the file (WKT; empty when none).
    std::string crsWkt;
    // The system records of the metadata as stored (read from a whole file only).
    std::vector<Spd2StoredSystem> storedSystems;
};

// Called for each ping of the first transducer, in file order, with its position in that order
// the stored ping as the project's reader gives it (its beams are not kept in the summary: an
// hours-long file holds millions), and the reference-node sample stored at the ping's time
// (null when the file holds none there); with each also the ping's record and that sample's
// record as their bytes hold them (null when the file has no ping record of the ping's id and
// number at its place, or no sample record at its time).
using Spd2PingVisitor = std::function<void(size_t index, const Spd2PingSummary& ping, const Vexlo::Spd2::CPing& stored,
                                           const Vexlo::Spd2::CSPDNodeData* sample, const Spd2StoredPing* stored_record,
                                           const Spd2StoredNodeSample* sample_record)>;

// Walks the record sequence of an Spd2 file of container version 3 (`bytes` of it, read through
// `read`) and compares each stream's chain of next and previous links with the stream index:
// every record must end before the next one's header, every indexed stream's chain must run from
// its first to its last record through the stream's records in file order, each link answered by
// the other, and the count must match. Empty when it holds, otherwise the first fault found.
// `ping_records`, when given, gets the positions of the validated pings' records (streams whose
// first key word is 2010), in file order.
std::string Spd2RecordStructureProblem(const std::function<bool(uint64_t offset, void* out, size_t size)>& read,
                                       uint64_t bytes, std::vector<uint32_t>* ping_records = nullptr);

// The pings of the system's first transducer. The file is opened without following a link in
// its place, and a FIFO, a device or a socket there is refused at once. A finished recording's
// file must be whole (ends where its last record ends, with the packets written at its close);
// `killed`: the file of a killed recording, read as far as it is whole (what is missing is noted
// in notWhole, not failed). A file whose reader says it is whole is also walked record by record
// (Spd2RecordStructureProblem), and its records are read as stored (ReadSpd2StoredRecords): a
// status word whose active bit is not the one the reader derives makes it not whole
// (Spd2DerivedBitProblem). A read that throws ends as an error with the reason.
Spd2FileSummary ReadSpd2File(const std::string& path, int32_t system_id, bool killed = false,
                             const Spd2PingVisitor& visitor = {});

} // namespace host_sim
