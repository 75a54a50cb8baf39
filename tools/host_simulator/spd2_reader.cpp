#include "tools/host_simulator/spd2_reader.h"

#include "tools/host_simulator/read_back_file.h"

#include "foundation/base/format.h"
#include "serialization/byte_vector_archive.h"
#include "spd2/file/file_format.h"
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

// The system records of a metadata record's payload (layout 1: uint8 1, two doubles, two int32,
// the recording identifier, the configuration and the geodetic record, which the project's
// readers walk here only to find where the systems begin; then int32 n and per system its record
// and int32 m transducer records). A system record of a layout other than 6 ends the walk.
std::string read_stored_systems(const uint8_t* payload, size_t length, std::vector<Spd2StoredSystem>& systems)
{
    Vexlo::ByteVector bytes(payload, payload + length);
    Vexlo::ByteVectorArchive archive(bytes);
    try {
        uint8_t version = 0;
        archive.read_uint8(version);
        if (version != 1) {
            return format_string("its metadata record is of layout %u, not 1", static_cast<unsigned>(version));
        }
        double kp = 0.0;
        int32_t fix = 0;
        archive.read_double(kp).read_double(kp).read_int32(fix).read_int32(fix);
        Vexlo::Spd2::RecordingId().serialize_from(archive);
        Vexlo::Spd2::CConfiguration().serialize_from(archive);
        Vexlo::Spd2::CGeodetic().serialize_from(archive);
        int32_t n = 0;
        archive.read_int32(n);
        if (n < 0 || static_cast<uint64_t>(n) > archive.bytes_left()) {
            return format_string("its metadata record lists %d systems", n);
        }
        for (int32_t k = 0; k < n; ++k) {
            Spd2StoredSystem system;
            archive.read_int32(system.version);
            if (system.version != 6) {
                systems.push_back(std::move(system));
                return {};
            }
            Vexlo::read_mfc_string(archive, system.name);
            archive.read_int32(system.systemId).read_int32(system.type);
            for (double& v : system.uncertainty) {
                archive.read_double(v);
            }
            uint16_t count = 0;
            archive.read_uint16(count);
            system.values.resize(count);
            for (double& v : system.values) {
                archive.read_double(v);
            }
            systems.push_back(std::move(system));
            int32_t transducers = 0;
            archive.read_int32(transducers);
            if (transducers < 0 || static_cast<uint64_t>(transducers) > archive.bytes_left()) {
                return format_string("its metadata record gives system %d %d transducers", k + 1, transducers);
            }
            for (int32_t t = 0; t < transducers; ++t) {
                Vexlo::Spd2::CTransducer().serialize_from(archive);
            }
        }
    } catch (const std::exception& e) {
        return std::string("its metadata record does not read: ") + e.what();
    }
    return {};
}

} // namespace

std::string ReadSpd2StoredRecords(const std::string& bytes, Spd2StoredRecords& out)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, data + at, sizeof v);
        return v;
    };
    constexpr size_t kIndexAt = kFileHeaderBytes;
    constexpr size_t kHeader = kRecordHeaderBytes;
    if (bytes.size() < kIndexAt + kHeader + 8 + size_t{kIndexEntryBytes} * kIndexEntries) {
        return "it is cut short";
    }
    if (u32(kIndexAt + 6) != 0 || u32(kIndexAt + 10) != 0) {
        return format_string("its stream index record links to bytes %u and %u, where the writer leaves 0",
                             u32(kIndexAt + 6), u32(kIndexAt + 10));
    }
    std::map<uint32_t, uint32_t> first_key;
    const uint32_t streams = std::min<uint32_t>(u32(kIndexAt + kHeader + 4), kIndexEntries);
    for (uint32_t e = 0; e < streams; ++e) {
        const size_t entry = kIndexAt + kHeader + 8 + size_t{kIndexEntryBytes} * e;
        first_key[u32(entry)] = u32(entry + 4);
    }
    bool metadata = false;
    for (size_t at = kIndexAt; at + kHeader <= bytes.size();) {
        const uint32_t stream = static_cast<uint32_t>(data[at] | data[at + 1] << 8);
        const size_t length = u32(at + 2);
        const size_t payload = at + kHeader;
        if (length > bytes.size() - payload) {
            return format_string("the record at byte %zu runs past the end", at);
        }
        const uint8_t* p = data + payload;
        const uint32_t key = at == kIndexAt || first_key.count(stream) == 0 ? 0 : first_key[stream];
        const auto fits = [&](size_t offset, size_t size) { return offset + size <= length; };
        const auto record = static_cast<uint32_t>(at);
        if (key == Vexlo::Spd2::kStreamPingIndex && (!fits(0, 4) || u32(payload) != 1)) {
            return format_string("its ping index (record at byte %zu) is of version %u, not 1", at,
                                 fits(0, 4) ? u32(payload) : 0);
        }
        if (key == Vexlo::Spd2::kStreamMetaData && !metadata) {
            // The first, as the reader takes it.
            metadata = true;
            if (std::string problem = read_stored_systems(p, length, out.systems); !problem.empty()) {
                return problem + format_string(" (record at byte %zu)", at);
            }
        }
        if (key == Vexlo::Spd2::kStreamRefNodes) {
            // Layout 5 (the stream's version; the payload has no version byte): double time at 0,
            // ..., uint32 status word at 86, node status at 90, ..., 119 bytes with the attributes.
            if (!fits(0, 94)) {
                return format_string("the node sample record at byte %zu is cut short", at);
            }
            Spd2StoredNodeSample sample;
            sample.record = record;
            std::memcpy(&sample.time, p, sizeof sample.time);
            sample.status = u32(payload + 86);
            sample.nodeStatus = u32(payload + 90);
            out.nodeSamples.push_back(sample);
        }
        if (key == Vexlo::Spd2::kStreamPings) {
            // Layout 9: uint8 9, double time, six doubles, three int32 of applied shift at 57,
            // int16 tide at 69, uint32 flags at 71, ping id at 75, number at 79, ..., int32 m at
            // 95, m 10-byte raw offsets, a float and the 16-byte TPU input; then int32 n, n int16
            // ids, n 9-byte offsets, n pairs of status words, a bool quality flag with n
            // qualities when set, and a bool intensity flag.
            if (!fits(0, 99) || p[0] != 9) {
                return format_string("the ping record at byte %zu is not of layout 9", at);
            }
            Spd2StoredPing ping;
            ping.record = record;
            std::memcpy(ping.shift, p + 57, sizeof ping.shift);
            std::memcpy(&ping.tide, p + 69, sizeof ping.tide);
            ping.flags = u32(payload + 71);
            ping.pingId = u32(payload + 75);
            ping.pingNumber = u32(payload + 79);
            const size_t m = u32(payload + 95);
            const size_t beams_at = 99 + 10 * m + 4 + 16;
            const size_t n = m <= length && fits(beams_at, 4) ? u32(payload + beams_at) : 0;
            const size_t status_at = beams_at + 4 + 11 * n;
            const size_t quality_at = status_at + 8 * n;
            if (m > length || n > length || !fits(quality_at, 1)) {
                return format_string("the ping record at byte %zu is cut short", at);
            }
            ping.beamStatus.resize(2 * n);
            if (n > 0) {
                std::memcpy(ping.beamStatus.data(), p + status_at, 8 * n);
            }
            ping.qualityFlag = p[quality_at];
            const size_t intensity_at = quality_at + 1 + (ping.qualityFlag != 0 ? n : 0);
            if (!fits(intensity_at, 1)) {
                return format_string("the ping record at byte %zu is cut short", at);
            }
            ping.intensityFlag = p[intensity_at];
            out.pings.push_back(std::move(ping));
        }
        at = payload + length;
    }
    return {};
}

std::string Spd2DerivedBitProblem(const Spd2StoredRecords& stored)
{
    constexpr uint32_t kRejected = 0x00030000;
    constexpr uint32_t kActive = 0x00040000;
    constexpr uint32_t kOverride = 0x80000000;
    const auto derived = [&](uint32_t word) { return (word & kRejected) == 0 ? kActive : 0; };
    const auto said = [&](uint32_t word) {
        return format_string("%08x: its active bit is %s", word,
                             derived(word) != 0 ? "clear, which the reader sets (no rejection bit is set)"
                                                : "set, which the reader clears (a rejection bit is set)");
    };
    for (size_t k = 0; k < stored.pings.size(); ++k) {
        const Spd2StoredPing& p = stored.pings[k];
        if ((p.flags & kActive) != derived(p.flags)) {
            return format_string("ping %zu (record at byte %u) stores the status word ", k + 1, p.record) + said(p.flags);
        }
        for (size_t j = 0; 2 * j < p.beamStatus.size(); ++j) {
            const uint32_t word = p.beamStatus[2 * j];
            if ((word & kOverride) == 0 && (word & kActive) != derived(word)) {
                return format_string("ping %zu (record at byte %u) stores for beam %zu the status word ", k + 1,
                                     p.record, j + 1) +
                       said(word);
            }
        }
    }
    for (size_t k = 0; k < stored.nodeSamples.size(); ++k) {
        const Spd2StoredNodeSample& n = stored.nodeSamples[k];
        if ((n.status & kActive) != derived(n.status)) {
            return format_string("node sample %zu (record at byte %u) stores the status word ", k + 1, n.record) +
                   said(n.status);
        }
    }
    return {};
}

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
    // The records as their bytes hold them: what the reader derives again must be stored as it
    // derives it.
    Spd2StoredRecords stored;
    if (s.notWhole.empty()) {
        std::string bytes;
        if (!opened.ReadAll(bytes)) {
            s.notWhole = "its bytes cannot be read again";
        } else if (std::string problem = ReadSpd2StoredRecords(bytes, stored); !problem.empty()) {
            s.notWhole = problem;
        } else {
            s.notWhole = Spd2DerivedBitProblem(stored);
        }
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
    // The samples' records by their time, likewise.
    std::map<double, const Spd2StoredNodeSample*> sample_records;
    for (const Spd2StoredNodeSample& record : stored.nodeSamples) {
        sample_records.emplace(record.time, &record);
    }
    const auto sample_record_at = [&sample_records](double t) -> const Spd2StoredNodeSample* {
        const auto after = sample_records.lower_bound(t - 1e-6);
        return after != sample_records.end() && after->first <= t + 1e-6 ? after->second : nullptr;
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
            // With one transducer in the file the ping records are its pings, one for one.
            const size_t k = s.pings.size();
            const Spd2StoredPing* record = k < stored.pings.size() && stored.pings[k].pingId == ping.GetPingId() &&
                                                   stored.pings[k].pingNumber == ping.GetPingNumber()
                                               ? &stored.pings[k]
                                               : nullptr;
            visitor(k, p, ping, sample_at(ping.GetTotalSeconds()), record, sample_record_at(ping.GetTotalSeconds()));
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
    s.storedSystems = std::move(stored.systems);
    s.valid = true;
    return s;
}

} // namespace

} // namespace host_sim
