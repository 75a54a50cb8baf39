#include "tools/host_simulator/spd2_reader.h"

#include "tools/host_simulator/read_back_file.h"

#include "spd2/file/spd_file.h"
#include "spd2/file/spd_model.h"
#include "spd2/records/metadata.h"
#include "spd2/records/ping_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <unordered_map>

namespace host_sim {

namespace {

// Container version 3: a 256-byte file header, then records of a 14-byte header (uint16 stream
// id, uint32 payload length, uint32 next, uint32 previous; little-endian) and their payload. The
// first record (stream id 0, at byte 256) is the stream index: int32 version, int32 count and
// 256 entries of 56 bytes (stream id, three key words, first, last, count, version, reserved).
constexpr uint64_t kFileHeaderBytes = 256;
constexpr uint64_t kRecordHeaderBytes = 14;
constexpr uint32_t kIndexEntries = 256;
constexpr uint32_t kIndexEntryBytes = 56;
// The first key word of the validated pings' streams.
constexpr uint32_t kValidatedPingStream = 2010;

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

struct WalkedRecord {
    uint32_t position;
    uint16_t stream;
    uint32_t next;
    uint32_t previous;
};

Spd2FileSummary read_spd2_file(const std::string& path, int32_t system_id, bool killed, const Spd2PingVisitor& visitor);

} // namespace

std::string Spd2RecordStructureProblem(const std::function<bool(uint64_t offset, void* out, size_t size)>& read,
                                       uint64_t bytes, std::vector<uint32_t>* ping_records)
{
    uint8_t header[kFileHeaderBytes];
    if (bytes < kFileHeaderBytes || !read(0, header, sizeof header)) {
        return "its file header is cut short";
    }
    if (const uint32_t container = le32(header + 28); container != 3) {
        return "its container version is " + std::to_string(container) + ", not 3, which its writer writes";
    }
    if (le32(header + 32) != kFileHeaderBytes) {
        return "its file header places the stream index at byte " + std::to_string(le32(header + 32)) + ", not 256";
    }
    // The rest of the file header as the writer leaves it: int32 1, the format's version 12, its
    // name "NIVRA_RESULTS" padded with zeros to 20 bytes, and the 220 bytes the format owns, which
    // it leaves zero.
    static constexpr char kSpd2FormatName[20] = "NIVRA_RESULTS";
    if (le32(header) != 1 || le32(header + 4) != 12 || std::memcmp(header + 8, kSpd2FormatName, 20) != 0) {
        return "its file header does not name the format (int32 1, version 12, \"NIVRA_RESULTS\")";
    }
    for (uint64_t k = 36; k < kFileHeaderBytes; ++k) {
        if (header[k] != 0) {
            return "its file header's byte " + std::to_string(k) + " is " + std::to_string(header[k]) +
                   ", where the writer leaves zeros";
        }
    }
    std::vector<uint8_t> index(8 + kIndexEntries * kIndexEntryBytes);
    uint8_t index_header[kRecordHeaderBytes];
    if (bytes < kFileHeaderBytes + kRecordHeaderBytes + index.size() ||
        !read(kFileHeaderBytes, index_header, sizeof index_header) ||
        !read(kFileHeaderBytes + kRecordHeaderBytes, index.data(), index.size())) {
        return "its stream index is cut short";
    }
    if ((index_header[0] | index_header[1] << 8) != 0 || le32(index_header + 2) != index.size()) {
        return "its first record is not the stream index";
    }
    const uint32_t count = le32(index.data() + 4);
    if (count > kIndexEntries) {
        return "its stream index says " + std::to_string(count) + " streams, more than the 256 it holds";
    }
    if (le32(index.data()) != 1) {
        return "its stream index is of version " + std::to_string(le32(index.data())) + ", not 1";
    }
    // Each entry's 24 reserved bytes, and every entry past the count, are zero.
    for (uint32_t e = 0; e < kIndexEntries; ++e) {
        const uint8_t* entry = index.data() + 8 + e * kIndexEntryBytes;
        for (uint32_t k = e < count ? 32 : 0; k < kIndexEntryBytes; ++k) {
            if (entry[k] != 0) {
                return "its stream index entry " + std::to_string(e + 1) + (e < count ? "" : " (unused)") +
                       " holds " + std::to_string(entry[k]) + " at its byte " + std::to_string(k) +
                       ", where the writer leaves zeros";
            }
        }
    }
    // The streams of the index, each with whether it holds validated pings.
    std::unordered_map<uint32_t, bool> indexed;
    for (uint32_t e = 0; e < count; ++e) {
        const uint32_t stream = le32(index.data() + 8 + e * kIndexEntryBytes);
        if (stream == 0 || stream > 0xFFFF || indexed.count(stream) != 0) {
            return "its stream index lists stream id " + std::to_string(stream) + " twice or out of range";
        }
        indexed[stream] = le32(index.data() + 8 + e * kIndexEntryBytes + 4) == kValidatedPingStream;
    }
    // The record sequence, each record ending where the next one's header begins: a header that
    // names no indexed stream, or a record that runs past the end, means the record before it
    // overlaps it (or the bytes there are no record at all).
    std::vector<WalkedRecord> records;
    std::unordered_map<uint32_t, size_t> at;
    for (uint64_t position = kFileHeaderBytes; position < bytes;) {
        const std::string after =
            records.empty() ? std::string()
                            : " (where the record at byte " + std::to_string(records.back().position) + " of stream " +
                                  std::to_string(records.back().stream) + " ends)";
        uint8_t h[kRecordHeaderBytes];
        if (bytes - position < kRecordHeaderBytes || !read(position, h, sizeof h)) {
            return "the record header at byte " + std::to_string(position) + after + " is cut short";
        }
        const uint32_t stream = static_cast<uint32_t>(h[0] | h[1] << 8);
        const uint32_t length = le32(h + 2);
        if (!records.empty() && indexed.count(stream) == 0) {
            return "no record begins at byte " + std::to_string(position) + after + ": its bytes name stream " +
                   std::to_string(stream) + ", which the stream index does not list";
        }
        if (length > bytes - position - kRecordHeaderBytes) {
            return "the record at byte " + std::to_string(position) + after + " (stream " + std::to_string(stream) +
                   ", " + std::to_string(length) + " bytes) runs past the end of the file";
        }
        at.emplace(static_cast<uint32_t>(position), records.size());
        records.push_back({static_cast<uint32_t>(position), static_cast<uint16_t>(stream), le32(h + 6), le32(h + 10)});
        if (ping_records != nullptr && records.size() > 1 && indexed[stream]) {
            ping_records->push_back(static_cast<uint32_t>(position));
        }
        position += kRecordHeaderBytes + length;
        if (position > UINT32_MAX && position < bytes) {
            return "it runs past the 4 GiB its 32-bit links reach";
        }
    }
    // Records by stream, in file order.
    std::unordered_map<uint32_t, std::vector<uint32_t>> by_stream;
    for (size_t k = 1; k < records.size(); ++k) {
        by_stream[records[k].stream].push_back(records[k].position);
    }
    for (uint32_t e = 0; e < count; ++e) {
        const uint8_t* entry = index.data() + 8 + e * kIndexEntryBytes;
        const uint32_t stream = le32(entry);
        const uint32_t first = le32(entry + 16);
        const uint32_t last = le32(entry + 20);
        const uint32_t stored = le32(entry + 24);
        const std::string name = "stream " + std::to_string(stream) + " (" + std::to_string(le32(entry + 4)) + ", " +
                                 std::to_string(le32(entry + 8)) + ", " + std::to_string(le32(entry + 12)) + ")";
        const std::vector<uint32_t>& own = by_stream[stream];
        // Forward through the next links, each record's previous link naming the one before.
        uint32_t position = first;
        uint32_t before = 0;
        size_t k = 0;
        while (position != 0) {
            const auto found = at.find(position);
            if (found == at.end() || found->second == 0) {
                return "the chain of " + name + " leads to byte " + std::to_string(position) +
                       ", where no record begins";
            }
            const WalkedRecord& r = records[found->second];
            if (r.stream != stream) {
                return "the chain of " + name + " leads to the record at byte " + std::to_string(position) +
                       " of stream " + std::to_string(r.stream);
            }
            if (k >= own.size() || own[k] != position) {
                return "the chain of " + name + " skips or repeats its records at byte " + std::to_string(position);
            }
            if (r.previous != before) {
                return "the record at byte " + std::to_string(position) + " of " + name + " links back to byte " +
                       std::to_string(r.previous) + ", its chain comes from byte " + std::to_string(before);
            }
            before = position;
            position = r.next;
            ++k;
        }
        if (k != own.size()) {
            return "the chain of " + name + " ends after " + std::to_string(k) + " of its " +
                   std::to_string(own.size()) + " records";
        }
        if (before != last) {
            return "the chain of " + name + " ends at byte " + std::to_string(before) + ", its index entry at byte " +
                   std::to_string(last);
        }
        if (stored != own.size()) {
            return "the index counts " + std::to_string(stored) + " records of " + name + ", the file holds " +
                   std::to_string(own.size());
        }
    }
    return {};
}

Spd2FileSummary ReadSpd2File(const std::string& path, int32_t system_id, bool killed, const Spd2PingVisitor& visitor)
{
    // The project's reader throws on some damage (a record that says less than it holds): the
    // reason is the file's error, not the end of the program.
    try {
        return read_spd2_file(path, system_id, killed, visitor);
    } catch (const std::exception& e) {
        Spd2FileSummary s;
        s.error = std::string("the file does not read: ") + e.what();
        return s;
    }
}

namespace {

// The extents of a rectangle around points: its width (across its direction) and its length
// (along it), in metres.
struct RectangleExtents {
    double width = 0.0;
    double length = 0.0;
};

// The narrowest rectangles that hold the points: for each edge of their convex hull, the
// rectangle with a side on that edge (the narrowest strip lies along an edge of the hull), its
// width the farthest hull point from the edge's line and its length the hull's extent along the
// edge; of those, every one whose smaller side is within `tolerance` of the least (a writer may
// take any of them), the narrowest first. Points on one line give the segment between the
// farthest two (width 0), one point a rectangle of no extent.
std::vector<RectangleExtents> narrowest_rectangles(std::vector<std::pair<double, double>> points, double tolerance)
{
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    const auto cross = [](const std::pair<double, double>& o, const std::pair<double, double>& a,
                          const std::pair<double, double>& b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    // Andrew's monotone chain; points on an edge are dropped.
    std::vector<std::pair<double, double>> hull(2 * points.size());
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0) {
            --k;
        }
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, lower = k + 1; points.size() > 1 && i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0) {
            --k;
        }
        hull[k++] = points[i];
    }
    hull.resize(points.size() > 1 ? k - 1 : k);
    if (hull.size() < 3) {
        // One point, or the two ends of the line the points lie on.
        const double span =
            hull.size() == 2 ? std::hypot(hull[1].first - hull[0].first, hull[1].second - hull[0].second) : 0.0;
        return {{0.0, span}};
    }
    std::vector<RectangleExtents> along_edges;
    double narrowest = INFINITY;
    for (size_t i = 0; i < hull.size(); ++i) {
        const auto& a = hull[i];
        const auto& b = hull[(i + 1) % hull.size()];
        const double ex = b.first - a.first;
        const double ey = b.second - a.second;
        const double edge = std::hypot(ex, ey);
        RectangleExtents r;
        double low = INFINITY;
        double high = -INFINITY;
        for (const auto& q : hull) {
            r.width = std::max(r.width, std::abs(cross(a, b, q)) / edge);
            const double along = ((q.first - a.first) * ex + (q.second - a.second) * ey) / edge;
            low = std::min(low, along);
            high = std::max(high, along);
        }
        r.length = high - low;
        narrowest = std::min({narrowest, r.width, r.length});
        along_edges.push_back(r);
    }
    std::erase_if(along_edges, [&](const RectangleExtents& r) {
        return std::min(r.width, r.length) > narrowest + tolerance;
    });
    std::sort(along_edges.begin(), along_edges.end(), [](const RectangleExtents& a, const RectangleExtents& b) {
        return std::min(a.width, a.length) < std::min(b.width, b.length);
    });
    return along_edges;
}

// Whether an index record's region is the narrowest rectangle around the ping's beams: a unit
// direction, every beam inside (within a millimetre), touching each side, and its length and
// width those of the narrowest rectangle, as a pair in either order (the writer keeps the side
// along its direction as the length, whichever is the narrow one). Empty when it is, otherwise
// what is not.
std::string region_problem(const Vexlo::Spd2::PingIndex::PingIndexRecord& r, const Vexlo::Spd2::CPing& ping)
{
    constexpr double kTolerance = 0.001;
    if (std::abs(std::hypot(r.direction_x, r.direction_y) - 1.0) > 1e-9) {
        return "a direction that is no unit vector";
    }
    double low_u = INFINITY;
    double high_u = -INFINITY;
    double low_v = INFINITY;
    double high_v = -INFINITY;
    std::vector<std::pair<double, double>> points;
    for (uint32_t j = 0; j < ping.GetBeamCount(); ++j) {
        const auto p = ping.GetBeamPosition(j);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            continue;
        }
        points.emplace_back(p.x, p.y);
        const double dx = p.x - r.origin_x;
        const double dy = p.y - r.origin_y;
        const double u = dx * r.direction_x + dy * r.direction_y;
        const double v = -dx * r.direction_y + dy * r.direction_x;
        low_u = std::min(low_u, u);
        high_u = std::max(high_u, u);
        low_v = std::min(low_v, v);
        high_v = std::max(high_v, v);
    }
    if (points.empty()) {
        return {};
    }
    if (std::abs(low_u) > kTolerance || std::abs(high_u - r.length) > kTolerance || std::abs(low_v) > kTolerance ||
        std::abs(high_v - r.width) > kTolerance) {
        return "a region (length " + std::to_string(r.length) + " m, width " + std::to_string(r.width) +
               " m) that its beams do not fill";
    }
    const double narrow = std::min(r.length, r.width);
    const double wide = std::max(r.length, r.width);
    const std::vector<RectangleExtents> narrowest = narrowest_rectangles(points, kTolerance);
    for (const RectangleExtents& n : narrowest) {
        if (std::abs(narrow - std::min(n.width, n.length)) <= kTolerance &&
            std::abs(wide - std::max(n.width, n.length)) <= kTolerance) {
            return {};
        }
    }
    return "a region of " + std::to_string(r.length) + " m by " + std::to_string(r.width) +
           " m, the beams' narrowest rectangle is " + std::to_string(narrowest.front().width) + " m by " +
           std::to_string(narrowest.front().length) + " m";
}

std::string ping_index_problem(Vexlo::Spd2::SpdFile& file, const Vexlo::Spd2::CSPD& model,
                               const Vexlo::Spd2::CSystem& system, const std::vector<uint32_t>& ping_records)
{
    Vexlo::Spd2::PingIndex index;
    if (!file.ReadPingIndex(index)) {
        return "its ping index does not read";
    }
    const auto& records = index.records;
    // A ping without beams has no footprint and so no record: the index lists the pings with
    // beams, in the order written.
    uint64_t with_beams = 0;
    for (const auto& s : model.systems) {
        for (const auto& transducer : s->Transducers()) {
            for (const Vexlo::Spd2::CPing& ping : transducer->pings) {
                with_beams += ping.GetBeamCount() > 0 ? 1 : 0;
            }
        }
    }
    if (records.size() != with_beams || ping_records.size() != model.CountPings()) {
        return "its ping index lists " + std::to_string(records.size()) + " pings, the file holds " +
               std::to_string(ping_records.size()) + " (" + std::to_string(with_beams) + " with beams)";
    }
    // With one transducer in the file its pings are the records of the validated pings, one for
    // one, and the index's are those of them that have beams; otherwise the index's places are
    // those of validated pings' records, in file order.
    const bool one_transducer = model.systems.size() == 1 && system.Transducers().size() == 1;
    const std::vector<Vexlo::Spd2::CPing>* pings = one_transducer ? &system.Transducers().front()->pings : nullptr;
    size_t at = 0; // the ping (and its record) the next index record is of
    for (size_t k = 0; k < records.size(); ++k) {
        const auto& r = records[k];
        if (pings != nullptr) {
            while (at < pings->size() && (*pings)[at].GetBeamCount() == 0) {
                ++at;
            }
        } else {
            while (at < ping_records.size() && ping_records[at] < r.file_offset) {
                ++at;
            }
        }
        std::string differs;
        if (at >= ping_records.size() || r.file_offset != ping_records[at]) {
            differs = at < ping_records.size()
                          ? "places it at byte " + std::to_string(r.file_offset) + ", its record is at byte " +
                                std::to_string(ping_records[at])
                          : "places it at byte " + std::to_string(r.file_offset) + ", past the last ping's record";
        } else if (pings != nullptr) {
            const Vexlo::Spd2::CPing& ping = (*pings)[at];
            if (r.system_id != static_cast<uint32_t>(system.system_id) || r.ping_number != ping.GetPingNumber() ||
                std::abs(r.time - ping.GetUnixTime()) > 1e-6) {
                differs = "gives system " + std::to_string(r.system_id) + ", ping number " +
                          std::to_string(r.ping_number) + ", time " + std::to_string(r.time) + "; the ping's are " +
                          std::to_string(system.system_id) + ", " + std::to_string(ping.GetPingNumber()) + ", " +
                          std::to_string(ping.GetUnixTime());
            } else if (const std::string region = region_problem(r, ping); !region.empty()) {
                differs = "gives " + region;
            }
        }
        if (!differs.empty()) {
            return "its ping index's record " + std::to_string(k + 1) + " " + differs;
        }
        ++at;
    }
    return {};
}

Spd2FileSummary read_spd2_file(const std::string& path, int32_t system_id, bool killed, const Spd2PingVisitor& visitor)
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
    std::vector<uint32_t> ping_records;
    if (s.notWhole.empty()) {
        const int64_t size = opened.Size();
        s.notWhole = size < 0 ? "its size cannot be told"
                              : Spd2RecordStructureProblem(
                                    [&opened](uint64_t offset, void* out, size_t n) { return opened.ReadAt(offset, out, n); },
                                    static_cast<uint64_t>(size), &ping_records);
    }
    // Parts of pings the chains leave out are named above by the chain that is cut.
    if (s.notWhole.empty() && report.orphan_supplements != 0) {
        s.notWhole = std::to_string(report.orphan_supplements) +
                     " of its raw footprint, uncertainty or launch-angle packets belong to no ping";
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
    // The ping index written at the close (so in a file whole so far): a record per ping, in
    // the order written, with the ping's system, number, time and the position of its record.
    // A recording's check reports it after the pings' values, which name a changed beam
    // before the index that no longer fits it; read alone it makes the file not whole.
    if (s.notWhole.empty()) {
        s.pingIndexProblem = ping_index_problem(file, model, *system, ping_records);
        if (killed) {
            s.notWhole = s.pingIndexProblem;
        }
    }
    // The node samples by their time (total seconds), for the visitor.
    std::map<double, const Vexlo::Spd2::CSPDNodeData*> samples;
    if (visitor) {
        for (size_t i = 0; i < model.nodes.Size(); ++i) {
            const Vexlo::Spd2::CSPDNode& node = model.nodes.At(i);
            for (size_t r = 0; r < node.RecordCount(); ++r) {
                samples.emplace(node.Record(r).time.GetTotalSeconds(), &node.Record(r));
            }
        }
    }
    const auto sample_at = [&samples](double t) -> const Vexlo::Spd2::CSPDNodeData* {
        // The sample at the ping's time, to the microsecond.
        const auto after = samples.lower_bound(t - 1e-6);
        return after != samples.end() && after->first <= t + 1e-6 ? after->second : nullptr;
    };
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
        if (visitor) {
            visitor(s.pings.size(), p, ping, sample_at(ping.GetTotalSeconds()));
        }
        s.pings.push_back(p);
    }
    for (size_t i = 0; i < model.nodes.Size(); ++i) {
        s.nodeSamples += model.nodes.At(i).RecordCount();
    }
    s.fixes = model.fixes.size();
    for (const auto& f : model.fixes) {
        s.fixNumbers.push_back(f.fix_number);
        s.fixRecords.push_back({f.time, f.x, f.y, f.z});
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

} // namespace

} // namespace host_sim
