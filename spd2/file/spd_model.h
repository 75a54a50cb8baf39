// The content of one whole processed-sounding file in memory: the file-level records, every
// system with its transducers and their pings, the reference nodes with their samples, the
// fixes, the coverage and the pipe-marker source data, and the ranges derived from them that
// place the data along the survey line.
//
// Along-line ordering keeps the order of a selection sort over the along-line values (for
// each position the smallest remaining value, the first one on ties, swapped into place; a
// value that is NaN is never chosen and stays where a swap leaves it), computed in
// O(n log n) so that files of a million pings sort in well under a second.
//
// Times of pings, fixes and samples are total seconds on the Modified Julian Day scale.
// One thread at a time.
#pragma once

#include "numerics/bounding_box_list.h"
#include "session/survey_line.h"
#include "spd2/records/configuration.h"
#include "spd2/records/coverage.h"
#include "spd2/records/fix_data.h"
#include "spd2/records/geodetic.h"
#include "spd2/records/history.h"
#include "spd2/records/node.h"
#include "spd2/records/pipe_marker.h"
#include "spd2/records/recording_id.h"
#include "spd2/records/system.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Vexlo::Spd2 {

class SpdFile;

// The permutation a selection sort applies to keys: out[i] is the index, in keys, of the item
// that ends at position i (see the file comment for ties and NaN). O(n log n).
std::vector<size_t> SelectionSortOrder(const std::vector<double>& keys);

class CSPD {
public:
    static constexpr int32_t kCurrentVersion = 12;
    static constexpr int32_t kOlderVersion = 7;

    CSPD();
    virtual ~CSPD() = default;
    // Deep copies: systems (with their transducers and pings), nodes and samples, bounds.
    CSPD(const CSPD& other);
    CSPD& operator=(const CSPD& other);

    // Version 12, every record at its default, recording identifier all zero, no systems,
    // nodes or fixes, fix-number range -1, ranges 0, bounds empty, flags as new, path empty.
    void Reset();

    bool IsOlderVersion() const { return file_version < 8; }
    void SetCurrentVersion() { file_version = kCurrentVersion; }
    void SetOlderVersion() { file_version = kOlderVersion; }

    // Every member; systems and nodes element by element.
    bool operator==(const CSPD& other) const;
    bool operator!=(const CSPD& other) const { return !(*this == other); }

    // ---- systems ----
    // The first system with the id, or of type 3; null for none.
    CSystem* FindSystem(int32_t system_id) const;
    CSystem* FindFirstSystemOfType3() const;
    // Copies of the systems, plain or through CSystem::Clone (headers of the transducers only).
    std::vector<CSystem> CopySystems(bool clone) const;
    // To the system of the transducer's system id (merged as CSystem::AddTransducer does);
    // false when no system has that id.
    bool AddTransducer(const CTransducer& transducer);
    // Appended to the system of the record's system number; false when there is none.
    bool AddPointData(const CPointData& point);
    bool AddTransducerData(const CTransducerData& data);
    // Grows the list of the system by count default records; false for an unknown system.
    bool GrowPointData(int32_t system_id, size_t count);
    bool GrowTransducerData(int32_t system_id, size_t count);
    // Stores the record at index of the list of the system of its system number; false for an
    // unknown system or an index past the list's end.
    bool SetPointData(size_t index, const CPointData& point);
    bool SetTransducerData(size_t index, const CTransducerData& data);
    // Every transducer's back-reference to its system.
    void LinkTransducers();
    // Every transducer rebuilds its ping map and beam tables from its pings.
    void RefreshSystems();
    uint64_t CountPings() const;
    uint64_t LargestTransducerPingCount() const;
    uint64_t CountFootprints() const;
    // Sets the flag of every system without footprints.
    void MarkSystemsWithoutFootprints();

    // ---- fixes ----
    // Appends, widening the fix-number range.
    void AddFix(const CFixData& fix);
    // From start (-1: the last) backwards, the last fix whose time is not later than t; -1
    // when none or start is outside the list.
    int32_t FindFixAtOrBefore(double total_seconds, int32_t start) const;
    // From start (-1: 0) forwards, the first fix whose time is not earlier than t; -1 when none
    // or start is outside the list.
    int32_t FindFixAtOrAfter(double total_seconds, int32_t start) const;
    // Each fix takes the validated position of the first node's sample at its time; nothing
    // without nodes.
    void SetFixPositionsFromNodeData();
    // Each fix takes the validated position of the first active ping (bit 0x40000) of the
    // transducer not earlier than the fix, interpolated in time with the ping before it. A
    // fix with no such ping, or whose ping is the transducer's first, keeps its position.
    // False for a system or transducer index that does not exist or fewer than two pings.
    bool SetFixPositionsFromPings(size_t system_index, size_t transducer_index);

    // ---- nodes and pings ----
    // Merges through CSPDNodeList::AddNode; the model is modified when a sample was added.
    bool MergeNode(const CSPDNode& node, bool index_only);
    // Every ping gets the sample of its transducer's node at exactly its time: attached
    // (positions made relative to it) or only linked (stored positions already relative),
    // taking the sample's flags. The number of pings that got a sample.
    uint64_t LinkNodeData(bool attach);
    // The sample's status becomes word with bit 0x40000 derived (clear when 0x30000 has a bit
    // set); every ping linked to it takes its flags. False for an unknown node or position.
    bool SetNodeDataFlags(int32_t node_id, size_t position, uint32_t word);

    // ---- derived ranges ----
    // The along-line range of the pings' validated positions on line (the model's own when
    // null), active pings only when valid_only. Stored in the own-line or the given-line range;
    // false when no ping counted (nothing stored) or the range is a single value.
    bool ComputeVoetmaatRange(CSurveyLine* line, bool valid_only);
    // Both swath edges of every ping into the footprint bounds (value 0).
    void ComputeFootprintBounds();
    // Point data of every system by the along-line value of its validated position; pings of
    // every transducer by that of their validated position, only when the own line has a
    // section.
    void SortAlongLine();

    // ---- coverage, pipe markers, path, history ----
    const CSPDCoverageContainer& Coverage() const { return coverage; }
    void SetCoverage(const CSPDCoverageContainer& value);
    // The first record with the identifier; null for none.
    const PipeMarkerSourceData* FindPipeMarkerSource(int32_t identifier) const;
    std::string PathText() const { return path.string(); }
    // A recording item (action 1) exists and starts before it ends.
    bool HasRecordingPeriod() const;
    // The recording item spans the earliest to the latest ping time (a new item is appended
    // when there is none, commented "Online Tide Applied" when the first ping of a transducer
    // carries the tide bit 0x80000). False when there are no pings.
    bool UpdateRecordingHistory();

    int32_t file_version = kCurrentVersion;
    CGeodetic geodetic;
    CConfiguration configuration;
    RecordingId recording_id;
    CSurveyLine survey_line;
    CHistory history;
    std::vector<std::unique_ptr<CSystem>> systems;
    CSPDNodeList nodes;
    std::vector<CFixData> fixes;
    CSPDCoverageContainer coverage;
    PipeMarkerSourceDataContainer pipe_markers;
    int32_t fix_number_minimum = -1;
    int32_t fix_number_maximum = -1;
    double voetmaat_minimum = 0.0; // along the own survey line
    double voetmaat_maximum = 0.0;
    double line_voetmaat_minimum = 0.0; // along the line last given to ComputeVoetmaatRange
    double line_voetmaat_maximum = 0.0;
    BoundingBoxList footprint_bounds;
    // Copied and compared with the model; no operation reads them.
    bool flag_a = false;
    bool flag_b = false;
    bool modified = false;
    std::filesystem::path path;
    uint8_t byte_flag_a = 0;
    uint8_t byte_flag_b = 1;
};

// What LoadModel met besides what it loaded.
struct ModelLoadReport {
    uint64_t skipped_packets = 0;   // did not read or decode
    uint64_t orphan_pings = 0;      // of a system or transducer the metadata does not list
    uint64_t orphan_supplements = 0; // raw data, TPU or launch angles without their ping
};

// Reads the whole file open in file into model (reset first): metadata (systems and their
// transducers, configuration, geodetic record, recording identifier, ranges), survey line,
// history, every ping with its raw data, TPU and launch angles (matched by ping id within
// their system and transducer), the reference nodes, fixes, coverage and pipe markers, and
// the path. Packets that do not read or decode are stepped over and counted; pings of a
// system or transducer the metadata lacks are kept under a bare system or transducer of
// their stream's ids, and counted. Attribute columns are not loaded.
// False when the file is not open or its Meta Data packet does not read.
bool LoadModel(SpdFile& file, CSPD& model, ModelLoadReport* report = nullptr);

} // namespace Vexlo::Spd2
