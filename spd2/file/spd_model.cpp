#include "spd2/file/spd_model.h"

#include "spd2/file/spd_file.h"
#include "foundation/base/memory_advice.h"
#include "spd2/records/metadata.h"
#include "spd2/records/ping.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

namespace Vexlo::Spd2 {

// ---- selection order --------------------------------------------------------------------------

namespace {

// The selection order with positions of type Index in the tree (a narrower type keeps more of
// the tree in cache); n must stay below the largest Index.
template <class Index>
std::vector<size_t> selection_order(const std::vector<double>& keys)
{
    const size_t n = keys.size();
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) {
        order[i] = i;
    }
    if (n < 2) {
        return order;
    }
    std::vector<double> key = keys;
    constexpr Index kNone = std::numeric_limits<Index>::max();
    size_t size = 1;
    while (size < n) {
        size <<= 1;
    }
    std::vector<Index> tree(2 * size, kNone);
    // a lies left of b.
    auto better = [&](Index a, Index b) {
        if (a == kNone) {
            return b;
        }
        if (b == kNone) {
            return a;
        }
        return key[b] < key[a] ? b : a;
    };
    auto set_leaf = [&](size_t position, bool open) {
        size_t node = size + position;
        tree[node] = open && !std::isnan(key[position]) ? static_cast<Index>(position) : kNone;
        for (node >>= 1; node >= 1; node >>= 1) {
            const Index winner = better(tree[2 * node], tree[2 * node + 1]);
            // The same winner, other than the leaf whose key changed, leaves everything above.
            if (winner == tree[node] && winner != position) {
                break;
            }
            tree[node] = winner;
        }
    };
    for (size_t i = 0; i < n; ++i) {
        tree[size + i] = std::isnan(key[i]) ? kNone : static_cast<Index>(i);
    }
    for (size_t node = size - 1; node >= 1; --node) {
        tree[node] = better(tree[2 * node], tree[2 * node + 1]);
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        if (std::isnan(key[i])) {
            continue; // its leaf holds no candidate already
        }
        // Positions before i are settled and out of the tree: the root is the best of [i, n).
        const size_t j = tree[1];
        if (j != i) {
            std::swap(key[i], key[j]);
            std::swap(order[i], order[j]);
            set_leaf(j, true);
        }
        set_leaf(i, false);
    }
    return order;
}

} // namespace

std::vector<size_t> SelectionSortOrder(const std::vector<double>& keys)
{
    // The selection sort scans positions i..n-1 for the smallest key with a strict "<"
    // starting from position i: a NaN at i is never beaten, so it stays; otherwise NaN keys
    // are never chosen and the first of equal smallest keys wins. A minimum tree over the
    // positions still open (leftmost on ties; NaN leaves and settled positions excluded) holds
    // that key at its root; each step settles position i and rewrites the leaf the swap changed.
    if (keys.size() < std::numeric_limits<uint32_t>::max()) {
        return selection_order<uint32_t>(keys);
    }
    return selection_order<size_t>(keys);
}

namespace {

template <class T>
void Reorder(std::vector<T>& items, const std::vector<size_t>& order)
{
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (size_t from : order) {
        sorted.push_back(std::move(items[from]));
    }
    items = std::move(sorted);
}

constexpr double kLargest = std::numeric_limits<double>::max();

} // namespace

// ---- life cycle -------------------------------------------------------------------------------

CSPD::CSPD()
{
    systems.reserve(10);
    fixes.reserve(10);
    Reset();
}

CSPD::CSPD(const CSPD& other)
{
    *this = other;
}

CSPD& CSPD::operator=(const CSPD& other)
{
    if (this == &other) {
        return *this;
    }
    file_version = other.file_version;
    geodetic = other.geodetic;
    configuration = other.configuration;
    recording_id = other.recording_id;
    survey_line = other.survey_line;
    history = other.history;
    systems.clear();
    for (const auto& system : other.systems) {
        systems.push_back(std::make_unique<CSystem>(*system));
    }
    nodes = other.nodes;
    fixes = other.fixes;
    coverage = other.coverage;
    pipe_markers = other.pipe_markers;
    fix_number_minimum = other.fix_number_minimum;
    fix_number_maximum = other.fix_number_maximum;
    voetmaat_minimum = other.voetmaat_minimum;
    voetmaat_maximum = other.voetmaat_maximum;
    line_voetmaat_minimum = other.line_voetmaat_minimum;
    line_voetmaat_maximum = other.line_voetmaat_maximum;
    footprint_bounds = other.footprint_bounds;
    flag_a = other.flag_a;
    flag_b = other.flag_b;
    modified = other.modified;
    path = other.path;
    byte_flag_a = other.byte_flag_a;
    byte_flag_b = other.byte_flag_b;
    return *this;
}

void CSPD::Reset()
{
    file_version = kCurrentVersion;
    configuration.Clear();
    geodetic.Clear();
    survey_line.Reset();
    recording_id = RecordingId();
    history.Clear();
    voetmaat_minimum = voetmaat_maximum = 0.0;
    line_voetmaat_minimum = line_voetmaat_maximum = 0.0;
    footprint_bounds.Reset();
    systems.clear();
    nodes.Clear();
    fixes.clear();
    coverage.Clear();
    pipe_markers.records.clear();
    fix_number_minimum = fix_number_maximum = -1;
    flag_a = flag_b = false;
    byte_flag_a = 0;
    byte_flag_b = 1;
    modified = false;
    path.clear();
}

bool CSPD::operator==(const CSPD& other) const
{
    if (systems.size() != other.systems.size() || nodes.Size() != other.nodes.Size()) {
        return false;
    }
    for (size_t i = 0; i < systems.size(); ++i) {
        if (*systems[i] != *other.systems[i]) {
            return false;
        }
    }
    for (size_t i = 0; i < nodes.Size(); ++i) {
        if (nodes.At(i) != other.nodes.At(i)) {
            return false;
        }
    }
    return file_version == other.file_version && geodetic == other.geodetic && configuration == other.configuration &&
           recording_id == other.recording_id && survey_line == other.survey_line && history == other.history &&
           fixes == other.fixes && coverage == other.coverage && pipe_markers.records == other.pipe_markers.records &&
           fix_number_minimum == other.fix_number_minimum && fix_number_maximum == other.fix_number_maximum &&
           voetmaat_minimum == other.voetmaat_minimum && voetmaat_maximum == other.voetmaat_maximum &&
           line_voetmaat_minimum == other.line_voetmaat_minimum &&
           line_voetmaat_maximum == other.line_voetmaat_maximum && footprint_bounds == other.footprint_bounds &&
           flag_a == other.flag_a && flag_b == other.flag_b && modified == other.modified && path == other.path &&
           byte_flag_a == other.byte_flag_a && byte_flag_b == other.byte_flag_b;
}

// ---- systems ------------------------------------------------------------------------------------

CSystem* CSPD::FindSystem(int32_t system_id) const
{
    for (const auto& system : systems) {
        if (system->system_id == system_id) {
            return system.get();
        }
    }
    return nullptr;
}

CSystem* CSPD::FindFirstSystemOfType3() const
{
    for (const auto& system : systems) {
        if (system->type == 3) {
            return system.get();
        }
    }
    return nullptr;
}

std::vector<CSystem> CSPD::CopySystems(bool clone) const
{
    std::vector<CSystem> out;
    out.reserve(systems.size());
    for (const auto& system : systems) {
        out.push_back(clone ? system->Clone() : *system);
    }
    return out;
}

bool CSPD::AddTransducer(const CTransducer& transducer)
{
    CSystem* system = FindSystem(transducer.system_id);
    if (system == nullptr) {
        return false;
    }
    system->AddTransducer(transducer);
    modified = true;
    return true;
}

bool CSPD::AddPointData(const CPointData& point)
{
    CSystem* system = FindSystem(point.system_number);
    if (system == nullptr) {
        return false;
    }
    system->point_data.push_back(point);
    modified = true;
    return true;
}

bool CSPD::AddTransducerData(const CTransducerData& data)
{
    CSystem* system = FindSystem(data.system_number);
    if (system == nullptr) {
        return false;
    }
    system->transducer_data.push_back(data);
    modified = true;
    return true;
}

bool CSPD::GrowPointData(int32_t system_id, size_t count)
{
    CSystem* system = FindSystem(system_id);
    if (system == nullptr) {
        return false;
    }
    system->AddPointData(count);
    modified = true;
    return true;
}

bool CSPD::GrowTransducerData(int32_t system_id, size_t count)
{
    CSystem* system = FindSystem(system_id);
    if (system == nullptr) {
        return false;
    }
    system->AddTransducerData(count);
    modified = true;
    return true;
}

bool CSPD::SetPointData(size_t index, const CPointData& point)
{
    CSystem* system = FindSystem(point.system_number);
    if (system == nullptr || index >= system->point_data.size()) {
        return false;
    }
    system->point_data[index] = point;
    modified = true;
    return true;
}

bool CSPD::SetTransducerData(size_t index, const CTransducerData& data)
{
    CSystem* system = FindSystem(data.system_number);
    if (system == nullptr || index >= system->transducer_data.size()) {
        return false;
    }
    system->transducer_data[index] = data;
    modified = true;
    return true;
}

void CSPD::LinkTransducers()
{
    for (const auto& system : systems) {
        system->AdoptTransducers();
    }
}

void CSPD::RefreshSystems()
{
    for (const auto& system : systems) {
        for (const auto& transducer : system->Transducers()) {
            transducer->RebuildIndexes();
        }
    }
}

uint64_t CSPD::CountPings() const
{
    uint64_t n = 0;
    for (const auto& system : systems) {
        n += system->GetPingCount();
    }
    return n;
}

uint64_t CSPD::LargestTransducerPingCount() const
{
    uint64_t largest = 0;
    for (const auto& system : systems) {
        for (const auto& transducer : system->Transducers()) {
            largest = std::max<uint64_t>(largest, transducer->pings.size());
        }
    }
    return largest;
}

uint64_t CSPD::CountFootprints() const
{
    uint64_t n = 0;
    for (const auto& system : systems) {
        n += system->GetBeamCount();
    }
    return n;
}

void CSPD::MarkSystemsWithoutFootprints()
{
    for (const auto& system : systems) {
        if (system->GetBeamCount() == 0) {
            system->flag = true;
            modified = true;
        }
    }
}

// ---- fixes --------------------------------------------------------------------------------------

void CSPD::AddFix(const CFixData& fix)
{
    fixes.push_back(fix);
    if (fix_number_minimum == -1 || fix.fix_number < fix_number_minimum) {
        fix_number_minimum = fix.fix_number;
    }
    if (fix_number_maximum == -1 || fix.fix_number > fix_number_maximum) {
        fix_number_maximum = fix.fix_number;
    }
    modified = true;
}

int32_t CSPD::FindFixAtOrBefore(double total_seconds, int32_t start) const
{
    const int64_t count = static_cast<int64_t>(fixes.size());
    const int64_t from = start == -1 ? count - 1 : start;
    if (from < 0 || from >= count) {
        return -1;
    }
    for (int64_t i = from; i >= 0; --i) {
        if (!(fixes[static_cast<size_t>(i)].time > total_seconds)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t CSPD::FindFixAtOrAfter(double total_seconds, int32_t start) const
{
    const int64_t count = static_cast<int64_t>(fixes.size());
    const int64_t from = start == -1 ? 0 : start;
    if (from < 0 || from >= count) {
        return -1;
    }
    for (int64_t i = from; i < count; ++i) {
        if (!(fixes[static_cast<size_t>(i)].time < total_seconds)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void CSPD::SetFixPositionsFromNodeData()
{
    if (nodes.Size() == 0) {
        return;
    }
    const CSPDNode& node = nodes.At(0);
    for (CFixData& fix : fixes) {
        const CSPDNodeData sample = node.NodeDataAt(fix.time);
        fix.x = sample.validated[0];
        fix.y = sample.validated[1];
        fix.z = sample.validated[2];
        modified = true;
    }
}

bool CSPD::SetFixPositionsFromPings(size_t system_index, size_t transducer_index)
{
    if (system_index >= systems.size() || transducer_index >= systems[system_index]->Transducers().size()) {
        return false;
    }
    const std::vector<CPing>& pings = systems[system_index]->Transducers()[transducer_index]->pings;
    if (pings.size() < 2) {
        return false;
    }
    size_t k = 0;
    for (CFixData& fix : fixes) {
        // The first active ping not earlier than the fix, going on from the previous fix's.
        while (k < pings.size() &&
               (!(pings[k].flags & PingFlags::kActive) || pings[k].GetTotalSeconds() < fix.time)) {
            ++k;
        }
        if (k == pings.size()) {
            k = pings.size() - 1; // later fixes find nothing either, and keep their position
            if (!(pings[k].flags & PingFlags::kActive) || pings[k].GetTotalSeconds() < fix.time) {
                continue;
            }
        }
        const Position3 at = pings[k].GetValidatedPosition();
        if (pings[k].GetTotalSeconds() == fix.time) {
            fix.x = at.x;
            fix.y = at.y;
            fix.z = at.z;
        } else if (k > 0) {
            const CPing& before = pings[k - 1];
            const Position3 from = before.GetValidatedPosition();
            const double t0 = before.GetTotalSeconds();
            const double t1 = pings[k].GetTotalSeconds();
            if (t1 == t0) {
                fix.x = from.x;
                fix.y = from.y;
                fix.z = from.z;
            } else {
                const double f = (fix.time - t0) / (t1 - t0);
                fix.x = from.x + f * (at.x - from.x);
                fix.y = from.y + f * (at.y - from.y);
                fix.z = from.z + f * (at.z - from.z);
            }
        } else {
            continue; // no ping precedes the transducer's first: the fix keeps its position
        }
        modified = true;
    }
    return true;
}

// ---- nodes and pings ------------------------------------------------------------------------------

bool CSPD::MergeNode(const CSPDNode& node, bool index_only)
{
    const bool changed = nodes.AddNode(node, index_only);
    if (changed) {
        modified = true;
    }
    return changed;
}

uint64_t CSPD::LinkNodeData(bool attach)
{
    uint64_t linked = 0;
    for (const auto& system : systems) {
        for (const auto& transducer : system->Transducers()) {
            CSPDNode* node = nodes.FindNode(static_cast<int32_t>(transducer->node_id));
            if (node == nullptr) {
                continue;
            }
            for (CPing& ping : transducer->pings) {
                const int32_t at = node->IndexOfTime(ping.GetTotalSeconds());
                if (at < 0) {
                    continue;
                }
                if (attach) {
                    ping.AttachNodeData(node->SharedRecord(static_cast<size_t>(at)));
                } else {
                    ping.SetNodeLink(node->SharedRecord(static_cast<size_t>(at)));
                }
                ++linked;
            }
        }
    }
    if (linked > 0) {
        modified = true;
    }
    return linked;
}

bool CSPD::SetNodeDataFlags(int32_t node_id, size_t position, uint32_t word)
{
    CSPDNode* node = nodes.FindNode(node_id);
    if (node == nullptr || position >= node->RecordCount()) {
        return false;
    }
    CSPDNodeData& sample = node->MutableRecord(position);
    sample.status = (word & PingFlags::kInactive) ? (word & ~PingFlags::kActive) : (word | PingFlags::kActive);
    for (const auto& system : systems) {
        for (const auto& transducer : system->Transducers()) {
            for (CPing& ping : transducer->pings) {
                if (ping.GetNodeLink() == &sample) {
                    ping.TakeNodeFlags();
                }
            }
        }
    }
    modified = true;
    return true;
}

// ---- derived ranges ---------------------------------------------------------------------------------

bool CSPD::ComputeVoetmaatRange(CSurveyLine* line, bool valid_only)
{
    CSurveyLine& on = line != nullptr ? *line : survey_line;
    double minimum = kLargest;
    double maximum = -kLargest;
    bool counted = false;
    for (const auto& system : systems) {
        for (const auto& transducer : system->Transducers()) {
            for (const CPing& ping : transducer->pings) {
                if (valid_only && !(ping.flags & PingFlags::kActive)) {
                    continue;
                }
                const Position3 at = ping.GetValidatedPosition();
                const double value = on.GetSectionValueAt(at.x, at.y);
                minimum = std::min(minimum, value);
                maximum = std::max(maximum, value);
                counted = true;
            }
        }
    }
    if (!counted) {
        return false;
    }
    if (line == nullptr) {
        voetmaat_minimum = minimum;
        voetmaat_maximum = maximum;
        modified = true;
    } else {
        line_voetmaat_minimum = minimum;
        line_voetmaat_maximum = maximum;
    }
    return maximum != minimum;
}

void CSPD::ComputeFootprintBounds()
{
    for (const auto& system : systems) {
        for (const auto& transducer : system->Transducers()) {
            for (const CPing& ping : transducer->pings) {
                Position3 first;
                Position3 second;
                if (ping.GetSwathEdges(first, second)) {
                    footprint_bounds.Add(first.x, first.y, 0);
                    footprint_bounds.Add(second.x, second.y, 0);
                }
            }
        }
    }
}

void CSPD::SortAlongLine()
{
    for (const auto& system : systems) {
        std::vector<double> keys;
        keys.reserve(system->point_data.size());
        for (const CPointData& point : system->point_data) {
            keys.push_back(survey_line.GetSectionValueAt(point.validated[0] / 100.0, point.validated[1] / 100.0));
        }
        Reorder(system->point_data, SelectionSortOrder(keys));
    }
    if (survey_line.sections.empty()) {
        return;
    }
    for (const auto& system : systems) {
        for (const auto& transducer : system->Transducers()) {
            std::vector<double> keys;
            keys.reserve(transducer->pings.size());
            for (const CPing& ping : transducer->pings) {
                const Position3 at = ping.GetValidatedPosition();
                keys.push_back(survey_line.GetSectionValueAt(at.x, at.y));
            }
            Reorder(transducer->pings, SelectionSortOrder(keys));
            // The ping map points at positions: keep it true to the new order.
            transducer->RebuildIndexes();
        }
    }
    modified = true;
}

// ---- coverage, pipe markers, history ------------------------------------------------------------

void CSPD::SetCoverage(const CSPDCoverageContainer& value)
{
    coverage = value;
    modified = true;
}

const PipeMarkerSourceData* CSPD::FindPipeMarkerSource(int32_t identifier) const
{
    for (const PipeMarkerSourceData& record : pipe_markers.records) {
        if (record.identifier == identifier) {
            return &record;
        }
    }
    return nullptr;
}

bool CSPD::HasRecordingPeriod() const
{
    for (const CHistoryItem& item : history.items) {
        if (item.action == kHistoryRecording) {
            return item.start < item.end;
        }
    }
    return false;
}

bool CSPD::UpdateRecordingHistory()
{
    bool any = false;
    double earliest = kLargest;
    double latest = -kLargest;
    bool tide = false;
    for (const auto& system : systems) {
        for (const auto& transducer : system->Transducers()) {
            if (!transducer->pings.empty() && (transducer->pings.front().flags & PingFlags::kTideContained)) {
                tide = true;
            }
            for (const CPing& ping : transducer->pings) {
                earliest = std::min(earliest, ping.GetTotalSeconds());
                latest = std::max(latest, ping.GetTotalSeconds());
                any = true;
            }
        }
    }
    if (!any) {
        return false;
    }
    CVEXLOTime start;
    CVEXLOTime end;
    start.SetTotalSeconds(earliest);
    end.SetTotalSeconds(latest);
    auto item = std::find_if(history.items.begin(), history.items.end(),
                             [](const CHistoryItem& i) { return i.action == kHistoryRecording; });
    if (item != history.items.end()) {
        item->start = start;
        item->end = end;
    } else {
        history.items.emplace_back(kHistoryRecording, start, end, std::string(),
                                   tide ? std::string("Online Tide Applied") : std::string());
    }
    modified = true;
    return true;
}

// ---- loading ------------------------------------------------------------------------------------

namespace {

// The system of the id, made (type 0, no name) when the metadata does not list it.
CSystem& SystemFor(CSPD& model, int32_t system_id, bool& made)
{
    made = false;
    if (CSystem* system = model.FindSystem(system_id)) {
        return *system;
    }
    auto system = std::make_unique<CSystem>();
    system->system_id = system_id;
    model.systems.push_back(std::move(system));
    made = true;
    return *model.systems.back();
}

CTransducer& TransducerFor(CSystem& system, int32_t transducer_id, bool& made)
{
    made = false;
    if (CTransducer* transducer = system.FindTransducer(transducer_id)) {
        return *transducer;
    }
    CTransducer header;
    header.system_id = system.system_id;
    header.transducer_id = transducer_id;
    system.AddTransducer(header);
    made = true;
    return *system.FindTransducer(transducer_id);
}

// Decodes a ping's supplement into object (as new: fresh or cleared) and hands it to attach,
// which answers whether it took it; one it did not take, and every one after it (waiting set),
// goes to the end of list instead. False (nothing taken) when the packet does not decode.
template <class T, class Attach>
bool take_part(SpdFile& file, T& object, std::vector<T>& list, bool& waiting, const GenBin2::RecordHeader& header,
               const ByteVector& payload, ::Json::Value& description, Attach&& attach)
{
    if (!file.DecodePacket(&object, header, payload, description)) {
        return false;
    }
    if (waiting || !attach(object)) {
        waiting = true;
        list.push_back(std::move(object));
    }
    return true;
}

} // namespace

bool LoadModel(SpdFile& file, CSPD& model, ModelLoadReport* report)
{
    ModelLoadReport local;
    ModelLoadReport& r = report != nullptr ? *report : local;
    model.Reset();
    MetaData meta;
    try {
        if (!file.IsOpen() || !file.ReadMetaData(meta)) {
            return false;
        }
    } catch (const IArchiveException&) {
        return false;
    }
    model.path = file.File().io().path();
    model.configuration = meta.configuration;
    model.geodetic = meta.geodetic;
    model.recording_id = meta.recording_id;
    model.voetmaat_minimum = meta.voetmaat_minimum;
    model.voetmaat_maximum = meta.voetmaat_maximum;
    for (CSystem& system : meta.systems) {
        model.systems.push_back(std::make_unique<CSystem>(std::move(system)));
        model.systems.back()->AdoptTransducers();
    }

    auto guarded = [&](auto&& read) {
        try {
            read();
        } catch (const IArchiveException&) {
            ++r.skipped_packets;
        }
    };
    guarded([&] { file.ReadSurveyLine(model.survey_line); });
    guarded([&] { file.ReadHistory(model.history); });
    guarded([&] { file.ReadCoverage(model.coverage); });
    guarded([&] { file.ReadPipeMarkers(model.pipe_markers); });

    file.ReadEach<CFixData>(GenBin2::StreamKey{kStreamFixes, 0, 0}, [&](CFixData&& fix) { model.AddFix(fix); },
                            &r.skipped_packets);

    const std::vector<GenBin2::StreamEntry> streams = file.File().index().list();
    // Stored counts are believed only as far as the file could hold that many packets.
    const uint64_t possible = uint64_t(std::max<int64_t>(file.File().known_size(), 0)) /
                              std::max<uint32_t>(file.File().record_header_size(), 1);
    const auto room = [&](const GenBin2::StreamEntry& entry) {
        return static_cast<size_t>(std::min<uint64_t>(entry.count, possible));
    };

    // The streams of the node samples and of the pings with their raw data, TPU and launch
    // angles are walked at once (see Sink): the writer stores them side by side, so that walks
    // one stream after another would each read the whole file.
    struct Sink {
        enum Kind { kNode, kPings, kRaw, kTpu, kAngles } kind;
        size_t group; // node streams: index into node_targets; the others: into groups
        ::Json::Value* description; // the stream's, looked up once
    };
    std::vector<GenBin2::StreamKey> keys;
    std::vector<Sink> sinks;
    ::Json::Value no_description;
    const auto add_stream = [&](const GenBin2::StreamKey& key, Sink::Kind kind, size_t group) {
        keys.push_back(key);
        ::Json::Value* description =
            file.File().stream_meta().contains(key) ? &file.File().meta_at(key) : &no_description;
        sinks.push_back({kind, group, description});
    };

    // Samples go straight into the model's node of the id (made empty when new), not through a
    // copy of a whole node. A node fed by more than one stream (sub keys) keeps its samples
    // stream after stream: its streams are walked apart, first.
    std::vector<const GenBin2::StreamEntry*> node_streams;
    for (const GenBin2::StreamEntry& entry : streams) {
        if (entry.key1 != kStreamRefNodes) {
            continue;
        }
        const int32_t node_id = static_cast<int32_t>(entry.key2);
        if (node_id < 0) {
            r.skipped_packets += entry.count; // the node list holds no id this large
            continue;
        }
        if (model.nodes.FindNode(node_id) == nullptr) {
            CSPDNode fresh;
            fresh.node_id = entry.key2;
            model.nodes.AddNode(fresh, false);
        }
        node_streams.push_back(&entry);
    }
    std::unordered_map<uint32_t, size_t> streams_of_node;
    for (const GenBin2::StreamEntry* entry : node_streams) {
        ++streams_of_node[entry->key2];
    }
    // Pointers into the node list once it no longer grows.
    std::vector<CSPDNode*> node_targets;
    for (const GenBin2::StreamEntry* entry : node_streams) {
        CSPDNode* node = model.nodes.FindNode(static_cast<int32_t>(entry->key2));
        node->Reserve(node->RecordCount() + room(*entry));
        const auto take = [node](CSPDNodeData&& sample) {
            node->object_id = static_cast<uint32_t>(sample.object_id);
            node->AddNodeData(std::move(sample), false);
        };
        if (streams_of_node[entry->key2] > 1) {
            file.ReadEach<CSPDNodeData>(entry->key(), take, &r.skipped_packets);
        } else {
            node_targets.push_back(node);
            add_stream(entry->key(), Sink::kNode, node_targets.size() - 1);
        }
    }

    // One per pings stream: its transducer and the supplements read for it. While the ids of
    // the transducer's pings rise, a supplement whose ping is in already goes straight to it:
    // the pairing by id after the walk would find that same ping (the only one of its id, or
    // the first of them once the ids stop rising). From the first supplement of a kind that
    // cannot (its ping not in yet, or ids no longer rising), every later one of that kind waits
    // in its list for that pairing, so that of two for one ping the later still wins.
    struct PingGroup {
        CTransducer* transducer = nullptr;
        size_t before = 0; // pings the transducer held already
        bool orphan = false;
        bool rising = true; // the ids of the transducer's pings so far
        bool raw_wait = false;
        bool tpu_wait = false;
        bool angles_wait = false;
        // The transducer's indexes, entered as its pings are decoded.
        std::optional<CTransducer::Indexer> indexer;
        std::vector<CRawFootPrintCollection> raw;
        // Each raw packet is decoded here first (cleared, it reads as a new one), so that its
        // footprints' storage serves every packet of the stream instead of one heap block each:
        // a taken packet's footprints are copied into its ping's list.
        CRawFootPrintCollection raw_scratch;
        std::vector<CTpuContainer> tpu;
        std::vector<LaunchAngles> angles;
    };
    // The ping of the id among those in so far: the last ping read when it has the id (the
    // writer's order: a ping, then its parts; so also when two pings share an id, as the heads
    // of one ping recorded into one transducer do), else found while the ids rise; null
    // otherwise.
    const auto ping_in = [](PingGroup& g, uint32_t id) -> CPing* {
        std::vector<CPing>& pings = g.transducer->pings;
        if (pings.empty()) {
            return nullptr;
        }
        if (pings.back().GetPingId() == id) {
            return &pings.back();
        }
        if (!g.rising) {
            return nullptr;
        }
        const auto at = std::lower_bound(pings.begin(), pings.end(), id,
                                         [](const CPing& ping, uint32_t v) { return ping.GetPingId() < v; });
        return at != pings.end() && at->GetPingId() == id ? &*at : nullptr;
    };
    // The pings' beams and raw footprints are taken from one arena of the model's pings
    // (fill_arena.h) rather than from two heap blocks per ping; the load's own reference goes,
    // and the arena is sealed, when the load ends.
    // A small file's model takes one small block, a large one blocks of up to 64 MiB.
    constexpr size_t kFirstArenaBlock = size_t{64} << 10;
    constexpr size_t kLargestArenaBlock = size_t{64} << 20;
    const FillArenaLoad hold(kFirstArenaBlock, kLargestArenaBlock, true);
    const FillArenaAllocator<BeamFootprint> beam_storage(hold.arena());
    const FillArenaAllocator<RawFootprint> raw_storage(hold.arena());

    std::vector<PingGroup> groups;
    for (const GenBin2::StreamEntry& entry : streams) {
        if (entry.key1 == kStreamPings) {
            groups.emplace_back(); // never moved once the walk holds pointers into it
        }
    }
    size_t next_group = 0;
    size_t lists_expected = 0; // of the pings' beams and raw footprints, two per ping
    for (const GenBin2::StreamEntry& entry : streams) {
        if (entry.key1 != kStreamPings) {
            continue;
        }
        lists_expected += 2 * room(entry);
        const int32_t system_id = static_cast<int32_t>(entry.key2);
        const int32_t transducer_id = static_cast<int32_t>(entry.key3);
        bool made_system = false;
        bool made_transducer = false;
        CSystem& system = SystemFor(model, system_id, made_system);
        CTransducer& transducer = TransducerFor(system, transducer_id, made_transducer);
        const size_t group = next_group++;
        PingGroup& g = groups[group];
        g.transducer = &transducer;
        g.before = transducer.pings.size();
        g.orphan = made_system || made_transducer;
        for (size_t i = 1; i < g.before && g.rising; ++i) {
            g.rising = transducer.pings[i - 1].GetPingId() < transducer.pings[i].GetPingId();
        }
        transducer.pings.reserve(g.before + room(entry));
        g.indexer.emplace(transducer, g.before + room(entry));
        AdviseFilledAtOnce(transducer.pings.data() + g.before,
                           (transducer.pings.capacity() - g.before) * sizeof(CPing));
        const auto key = [&](uint32_t stream) { return GenBin2::StreamKey{stream, entry.key2, entry.key3}; };
        add_stream(entry.key(), Sink::kPings, group);
        for (const auto& [stream, kind] : {std::pair{kStreamRawPings, Sink::kRaw}, std::pair{kStreamTpu, Sink::kTpu},
                                           std::pair{kStreamLaunchAngles, Sink::kAngles}}) {
            if (file.File().find_stream(key(stream)) != nullptr) {
                add_stream(key(stream), kind, group);
            }
        }
    }

    // The lists' references to the arena, counted at once (the arena gives back at its seal
    // those of pings that are not there after all).
    hold.arena()->Bank(lists_expected);
    file.ForEachPacketOf(
        keys,
        [&](size_t which, const GenBin2::RecordHeader& header, const ByteVector& payload) {
            const Sink sink = sinks[which];
            switch (sink.kind) {
            case Sink::kNode: {
                // Decoded in its place in the node's storage (kept unless its time is there).
                CSPDNode* node = node_targets[sink.group];
                bool decoded = false;
                node->AddDecodedNodeData([&](CSPDNodeData& sample) {
                    decoded = file.DecodePacket(&sample, header, payload, *sink.description);
                    if (decoded) {
                        node->object_id = static_cast<uint32_t>(sample.object_id);
                    }
                    return decoded;
                });
                return decoded;
            }
            case Sink::kPings: {
                // Decoded in its place in the list: no second ping to build, move and destroy
                // per packet.
                std::vector<CPing>& pings = groups[sink.group].transducer->pings;
                pings.emplace_back();
                // Swapped in, not assigned: a swap hands the arena's reference over, where an
                // assignment would count it up and down again (moves copy the allocator).
                BeamFootprints(beam_storage).swap(pings.back().beams);
                RawFootprints(raw_storage).swap(pings.back().raw_footprints.footprints);
                bool decoded = false;
                try {
                    decoded = file.DecodePacket(&pings.back(), header, payload, *sink.description);
                } catch (...) {
                    pings.pop_back();
                    throw;
                }
                if (!decoded) {
                    pings.pop_back();
                } else {
                    PingGroup& g = groups[sink.group];
                    g.indexer->Add();
                    if (pings.size() > 1) {
                        g.rising = g.rising && pings[pings.size() - 2].GetPingId() < pings.back().GetPingId();
                    }
                }
                return decoded;
            }
            case Sink::kRaw: {
                PingGroup& g = groups[sink.group];
                g.raw_scratch.Clear();
                return take_part(file, g.raw_scratch, g.raw, g.raw_wait, header, payload, *sink.description,
                                 [&](CRawFootPrintCollection& raw) {
                                     CPing* ping = ping_in(g, raw.ping_id);
                                     if (ping != nullptr) {
                                         // Copied into the ping's list, which is in the arena.
                                         ping->raw_footprints = raw;
                                     }
                                     return ping != nullptr;
                                 });
            }
            case Sink::kTpu: {
                PingGroup& g = groups[sink.group];
                CTpuContainer tpu_part;
                return take_part(file, tpu_part, g.tpu, g.tpu_wait, header, payload, *sink.description,
                                 [&](CTpuContainer& tpu) {
                                     CPing* ping = ping_in(g, tpu.ping_id);
                                     if (ping != nullptr) {
                                         ping->MutableTpu() = std::move(tpu);
                                     }
                                     return ping != nullptr;
                                 });
            }
            case Sink::kAngles: {
                PingGroup& g = groups[sink.group];
                LaunchAngles angles_part;
                return take_part(file, angles_part, g.angles, g.angles_wait, header, payload, *sink.description,
                                 [&](LaunchAngles& angles) {
                                     CPing* ping = ping_in(g, static_cast<uint32_t>(angles.ping_id));
                                     if (ping != nullptr) {
                                         ping->MutableAngles() = std::move(angles);
                                     }
                                     return ping != nullptr;
                                 });
            }
            }
            return false;
        },
        &r.skipped_packets);

    for (PingGroup& g : groups) {
        CTransducer& transducer = *g.transducer;
        if (g.orphan) {
            r.orphan_pings += transducer.pings.size() - g.before;
        }
        // The supplements that waited, by ping id: the writer leaves out the parts a ping
        // lacks, so position in the stream does not pair them.
        // With ids rising through the pings (as the writer stores them) every id is there once
        // and is found where the last one was, or by halving; otherwise through a table.
        const size_t count = transducer.pings.size();
        const auto id_at = [&](size_t i) { return transducer.pings[i].GetPingId(); };
        const bool rising = g.rising;
        const bool waited = !g.raw.empty() || !g.tpu.empty() || !g.angles.empty();
        std::unordered_map<uint32_t, size_t> by_id;
        if (!rising && waited) {
            by_id.reserve(count);
            for (size_t i = 0; i < count; ++i) {
                by_id.emplace(id_at(i), i); // the first ping of an id wins (emplace keeps it)
            }
        }
        size_t next = 0; // behind the ping found last
        auto ping_of = [&](uint32_t id) -> CPing* {
            size_t found = count;
            if (!rising) {
                const auto at = by_id.find(id);
                found = at != by_id.end() ? at->second : count;
            } else if (next < count && id_at(next) == id) {
                found = next;
            } else {
                size_t low = 0;
                size_t high = count;
                while (low < high) {
                    const size_t middle = low + (high - low) / 2;
                    if (id_at(middle) < id) {
                        low = middle + 1;
                    } else {
                        high = middle;
                    }
                }
                found = low < count && id_at(low) == id ? low : count;
            }
            if (found == count) {
                ++r.orphan_supplements;
                return nullptr;
            }
            next = found + 1;
            return &transducer.pings[found];
        };
        for (CRawFootPrintCollection& raw : g.raw) {
            if (CPing* ping = ping_of(raw.ping_id)) {
                ping->raw_footprints = std::move(raw);
            }
        }
        for (CTpuContainer& tpu : g.tpu) {
            if (CPing* ping = ping_of(tpu.ping_id)) {
                ping->MutableTpu() = std::move(tpu);
            }
        }
        for (LaunchAngles& angles : g.angles) {
            if (CPing* ping = ping_of(static_cast<uint32_t>(angles.ping_id))) {
                ping->MutableAngles() = std::move(angles);
            }
        }
        // Their storage goes before the next stream's pings are paired.
        std::vector<CRawFootPrintCollection>().swap(g.raw);
        std::vector<CTpuContainer>().swap(g.tpu);
        std::vector<LaunchAngles>().swap(g.angles);
        g.indexer->Finish();
    }
    model.LinkTransducers();
    model.modified = false;
    return true;
}

} // namespace Vexlo::Spd2
