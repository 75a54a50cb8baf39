// The engine's project file (layout in engine_file.h), its lock file and compression.
#include "cad/engine/engine_file.h"

#include "cad/engine/engine_crc.h"
#include "cad/engine/engine_internal.h"
#include "foundation/files/move_aside.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(std::endian::native == std::endian::little, "the project file is written as little-endian memory");

namespace Vexlo::TmEngine {

namespace {

struct FileHeader {
    char magic[8];
    uint32_t revision;
    uint32_t database_version;
    int32_t app_major;
    int32_t app_minor;
    uint32_t layer_count;
    uint32_t definition_count;
    uint32_t record_count;
    uint32_t point_count;
    uint32_t image_count;
    int32_t unit_code;
    uint32_t body_size;
    uint32_t body_crc;
    uint8_t reserved[8];
};
static_assert(sizeof(FileHeader) == 64);
static_assert(offsetof(FileHeader, revision) == 8);
static_assert(offsetof(FileHeader, layer_count) == 24);
static_assert(offsetof(FileHeader, record_count) == 32);
static_assert(offsetof(FileHeader, image_count) == 40);
static_assert(offsetof(FileHeader, body_size) == 48);
static_assert(offsetof(FileHeader, body_crc) == 52);
static_assert(offsetof(FileHeader, reserved) == 56);

constexpr char kMagic[8] = {'V', 'X', 'T', 'M', 'P', 'R', 'J', '\0'};
constexpr uint32_t kRevision = 1;

// Record header in the body.
struct RecordHeader {
    int32_t type;
    int32_t layer;
    int32_t colour;
    int32_t value_a;
    int32_t link;
    int32_t value_b;
    int32_t value_c;
    int32_t status;
    int32_t view;
    int32_t deleted;
    int32_t point_number;
    int32_t closed;
};
static_assert(sizeof(RecordHeader) == 48);
static_assert(offsetof(RecordHeader, view) == 32);
static_assert(offsetof(RecordHeader, point_number) == 40);
// A point's label in the body: present (4), size (8), d (4 x 8), i (6 x 4).
static_assert(sizeof(PointLabel::d) == 32 && sizeof(PointLabel::i) == 24);

// Encodes fields into a buffer and hands it on in pieces of about kPiece bytes (and the rest at
// finish()), keeping the running CRC and size of what it handed on. A failed hand-on is kept and
// ends the writing.
class Writer {
public:
    static constexpr size_t kPiece = size_t{1} << 20;

    explicit Writer(std::function<bool(const uint8_t*, size_t)> sink) : out(std::move(sink)), buffer(new uint8_t[kPiece]) {}
    void i32(int32_t v) { raw(&v, 4); }
    void u32(uint32_t v) { raw(&v, 4); }
    void f64(double v) { raw(&v, 8); }
    void text(const std::string& s)
    {
        u32(static_cast<uint32_t>(s.size()));
        raw(s.data(), s.size());
    }
    void fixed(const char* s, size_t n) { raw(s, n); }
    void raw(const void* p, size_t n)
    {
        const auto* from = static_cast<const uint8_t*>(p);
        while (n > kPiece - used) {
            const size_t part = kPiece - used;
            std::memcpy(buffer.get() + used, from, part);
            used = kPiece;
            from += part;
            n -= part;
            hand_on();
        }
        std::memcpy(buffer.get() + used, from, n);
        used += n;
    }
    // Hands on what is left; false when any hand-on failed.
    bool finish()
    {
        hand_on();
        return ok;
    }
    uint32_t crc() const { return crc_; }
    size_t size() const { return size_; }

private:
    void hand_on()
    {
        if (used == 0) {
            return;
        }
        crc_ = crc32(crc_, buffer.get(), used);
        size_ += used;
        ok = ok && out(buffer.get(), used);
        used = 0;
    }

    std::function<bool(const uint8_t*, size_t)> out;
    std::unique_ptr<uint8_t[]> buffer;
    size_t used = 0;
    uint32_t crc_ = 0;
    size_t size_ = 0;
    bool ok = true;
};

// Decodes fields from the body: bytes in memory, or bytes pulled from a file in pieces through a
// window (the running CRC then covers every byte pulled). A field may straddle two pieces.
class Reader {
public:
    using Pull = std::function<bool(uint8_t*, size_t)>;

    Reader(const uint8_t* d, size_t n) : window(d), window_size(n), total(n) {}
    // pull must fill exactly the bytes asked for; total is the body's size.
    Reader(Pull source, uint8_t* buffer, size_t capacity, size_t total_size)
        : pull(std::move(source)), piece(buffer), piece_capacity(capacity), total(total_size)
    {
    }
    // The next n bytes into out. Nearly every field lies whole in the window: that case is one
    // compare and one copy, inlined at each field.
    bool raw(void* out, size_t n)
    {
        if (n <= window_size - at) {
            if (n > 0) {
                std::memcpy(out, window + at, n);
            }
            at += n;
            pos += n;
            return true;
        }
        return raw_across(out, n);
    }
    // The next N bytes (N fixed: the copy compiles to a few moves).
    template <size_t N>
    bool take(void* out)
    {
        if (N <= window_size - at) {
            std::memcpy(out, window + at, N);
            at += N;
            pos += N;
            return true;
        }
        return raw_across(out, N);
    }
    // The next N bytes where they lie: in the window when they lie whole in it, else gathered
    // across a refill into a scratch area valid until the next view; nullptr past the body.
    template <size_t N>
    const uint8_t* view()
    {
        static_assert(N <= sizeof scratch);
        if (N <= window_size - at) {
            const uint8_t* here = window + at;
            at += N;
            pos += N;
            return here;
        }
        return raw_across(scratch, N) ? scratch : nullptr;
    }
    bool i32(int32_t& v) { return take<4>(&v); }
    bool u32(uint32_t& v) { return take<4>(&v); }
    bool f64(double& v) { return take<8>(&v) && std::isfinite(v); }
    bool text(std::string& s, size_t limit)
    {
        uint32_t n = 0;
        if (!u32(n) || n > limit || n > left()) {
            return false;
        }
        if (n <= window_size - at) {
            // Whole in the window (nearly always): checked there and copied once.
            const char* from = reinterpret_cast<const char*>(window + at);
            if (!free_of_nul(from, n)) {
                return false;
            }
            s.assign(from, n);
            at += n;
            pos += n;
            return true;
        }
        s.resize(n);
        return raw_across(s.data(), n) && free_of_nul(s.data(), n);
    }
    // Fixed zero-terminated text field of n bytes: the last byte must be 0.
    bool fixed(char* out, size_t n) { return raw(out, n) && out[n - 1] == '\0'; }
    size_t left() const { return total - pos; }
    // CRC of the bytes pulled so far (pulled readers only).
    uint32_t crc() const { return crc_; }

private:
    static bool free_of_nul(const char* text, size_t n)
    {
        if (n > 32) {
            return std::memchr(text, '\0', n) == nullptr;
        }
        // A short text (names, most of them): a loop here costs less than the call.
        for (size_t i = 0; i < n; ++i) {
            if (text[i] == '\0') {
                return false;
            }
        }
        return true;
    }
    // A field that runs past the window (or past the body): copied in parts across refills.
    bool raw_across(void* out, size_t n)
    {
        if (n > left()) {
            return false;
        }
        auto* to = static_cast<uint8_t*>(out);
        while (n > window_size - at) {
            const size_t part = window_size - at;
            if (part > 0) {
                std::memcpy(to, window + at, part);
            }
            to += part;
            n -= part;
            pos += part;
            at = window_size;
            if (!refill()) {
                return false;
            }
        }
        if (n > 0) {
            std::memcpy(to, window + at, n);
        }
        at += n;
        pos += n;
        return true;
    }
    bool refill()
    {
        const size_t want = std::min(piece_capacity, total - pulled);
        if (!pull || want == 0 || !pull(piece, want)) {
            return false;
        }
        crc_ = crc32(crc_, piece, want);
        pulled += want;
        window = piece;
        window_size = want;
        at = 0;
        return true;
    }

    Pull pull;
    uint8_t* piece = nullptr;
    size_t piece_capacity = 0;
    const uint8_t* window = nullptr;
    size_t window_size = 0;
    size_t at = 0;     // position in the window
    size_t total = 0;  // body size
    size_t pos = 0;    // position in the body
    size_t pulled = 0; // bytes pulled from the source
    uint32_t crc_ = 0;
    uint8_t scratch[128];
};

// Fields of a piece from Reader::view.
int32_t body_i32(const uint8_t* at)
{
    int32_t v = 0;
    std::memcpy(&v, at, 4);
    return v;
}
double body_f64(const uint8_t* at)
{
    double v = 0.0;
    std::memcpy(&v, at, 8);
    return v;
}
uint64_t body_u64(const uint8_t* at)
{
    uint64_t v = 0;
    std::memcpy(&v, at, 8);
    return v;
}

void write_units(Writer& w, const TmUnitSettings& u)
{
    w.f64(u.factor);
    w.f64(u.value2);
    w.f64(u.value3);
    w.i32(u.code);
    w.i32(u.value5);
    w.i32(u.value6);
    w.fixed(u.text1, sizeof u.text1);
    w.fixed(u.text2, sizeof u.text2);
    w.fixed(u.text3, sizeof u.text3);
    w.fixed(u.text4, sizeof u.text4);
    w.fixed(u.text5, sizeof u.text5);
    w.fixed(u.text6, sizeof u.text6);
}

bool read_units(Reader& r, TmUnitSettings& u)
{
    return r.f64(u.factor) && u.factor > 0.0 && r.f64(u.value2) && r.f64(u.value3) && r.i32(u.code) &&
           r.i32(u.value5) && r.i32(u.value6) && r.fixed(u.text1, sizeof u.text1) && r.fixed(u.text2, sizeof u.text2) &&
           r.fixed(u.text3, sizeof u.text3) && r.fixed(u.text4, sizeof u.text4) && r.fixed(u.text5, sizeof u.text5) &&
           r.fixed(u.text6, sizeof u.text6);
}

void write_body(const Project& p, Writer& w)
{
    write_units(w, p.units);
    for (double d : p.link.d) {
        w.f64(d);
    }
    for (int32_t i : p.link.i) {
        w.i32(i);
    }
    for (const auto& t : p.link.text) {
        w.fixed(t, sizeof t);
    }
    for (double d : p.contour.d) {
        w.f64(d);
    }
    for (int32_t i : p.contour.i) {
        w.i32(i);
    }
    for (const auto& t : p.contour.text) {
        w.fixed(t, sizeof t);
    }
    w.i32(p.current_layer);
    w.i32(p.isolate_flag);
    w.i32(p.isolated_layer);
    w.u32(static_cast<uint32_t>(p.user_settings.size()));
    for (const auto& [k, v] : p.user_settings) {
        w.i32(k);
        w.i32(v);
    }
    for (const Layer& l : p.layers) {
        w.text(l.name);
        const TmLayerValues& v = l.values;
        w.f64(v.d1);
        w.f64(v.d2);
        for (int32_t i : {v.colour, v.colour2, v.value5, v.dtm, v.visible, v.locked, v.value9, v.value10, v.value11}) {
            w.i32(i);
        }
    }
    for (const AttributeDefinition& d : p.definitions) {
        w.text(d.name);
        w.u32(static_cast<uint32_t>(d.fields.size()));
        for (const AttributeField& f : d.fields) {
            w.text(f.name);
            w.i32(static_cast<int32_t>(f.kind));
        }
    }
    for (const PointEntry& e : p.points) {
        w.i32(e.record);
        w.f64(e.x);
        w.f64(e.y);
        w.f64(e.z);
    }
    for (const Record& r : p.records) {
        RecordHeader h{r.type, r.layer, r.colour, r.value_a, r.link, r.value_b, r.value_c, r.status, r.view,
                       r.deleted ? 1 : 0, r.point_number, r.closed ? 1 : 0};
        w.raw(&h, sizeof h);
        w.text(r.name);
        switch (r.type) {
        case kTmPoint:
            w.i32(r.data().label.present ? 1 : 0);
            w.f64(r.data().label.size);
            for (double d : r.data().label.d) {
                w.f64(d);
            }
            for (int32_t i : r.data().label.i) {
                w.i32(i);
            }
            break;
        case kTmPline:
            w.i32(r.data().pline_value);
            w.f64(r.data().begin_station);
            w.f64(r.data().elevation);
            w.u32(static_cast<uint32_t>(r.data().cps.size()));
            for (const auto& cp : r.data().cps) {
                w.f64(cp[0]);
                w.f64(cp[1]);
            }
            break;
        case kTmSet:
            w.f64(r.data().begin_station);
            w.u32(static_cast<uint32_t>(r.data().set_points.size()));
            for (int32_t n : r.data().set_points) {
                w.i32(n);
            }
            break;
        case kTmText:
            w.text(r.data().text);
            for (int32_t i : r.data().text_ints) {
                w.i32(i);
            }
            for (double d : r.data().text_doubles) {
                w.f64(d);
            }
            break;
        case kTmBlock: {
            w.text(r.data().block_name);
            const TmBlockInsert& b = r.data().insert;
            for (double d : {b.x, b.y, b.z, b.scale_x, b.scale_y, b.scale_z, b.rotation}) {
                w.f64(d);
            }
            for (int32_t i : {b.layer, b.colour, b.view, b.value[0], b.value[1], b.value[2], b.value[3]}) {
                w.i32(i);
            }
            break;
        }
        default: break;
        }
        w.u32(static_cast<uint32_t>(r.data().attributes.size()));
        for (const auto& [def, fields] : r.data().attributes) {
            w.i32(def);
            w.u32(static_cast<uint32_t>(fields.size()));
            const AttributeDefinition& d = p.definitions[static_cast<size_t>(def)];
            for (const auto& [f, value] : fields) {
                w.i32(f);
                switch (d.fields[static_cast<size_t>(f)].kind) {
                case FieldKind::Double: w.f64(value.d); break;
                case FieldKind::Int: w.i32(value.i); break;
                case FieldKind::String: w.text(value.s); break;
                }
            }
        }
    }
    for (const Image& im : p.images) {
        for (double d : im.values) {
            w.f64(d);
        }
        w.i32(im.ints[0]);
        w.i32(im.ints[1]);
        w.i32(im.view);
        w.text(im.file_name);
    }
}

// Whether two labels would be written as the same bytes (a -0.0 differs from 0.0).
bool same_bits(const PointLabel& a, const PointLabel& b)
{
    const auto same = [](double x, double y) { return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y); };
    return a.present == b.present && same(a.size, b.size) && same(a.d[0], b.d[0]) && same(a.d[1], b.d[1]) &&
           same(a.d[2], b.d[2]) && same(a.d[3], b.d[3]) && std::equal(std::begin(a.i), std::end(a.i), std::begin(b.i));
}

bool read_body(Reader& r, const FileHeader& h, Project& p)
{
    if (!read_units(r, p.units)) {
        return false;
    }
    for (double& d : p.link.d) {
        if (!r.f64(d)) return false;
    }
    for (int32_t& i : p.link.i) {
        if (!r.i32(i)) return false;
    }
    for (auto& t : p.link.text) {
        if (!r.fixed(t, sizeof t)) return false;
    }
    for (double& d : p.contour.d) {
        if (!r.f64(d)) return false;
    }
    for (int32_t& i : p.contour.i) {
        if (!r.i32(i)) return false;
    }
    for (auto& t : p.contour.text) {
        if (!r.fixed(t, sizeof t)) return false;
    }
    uint32_t settings = 0;
    if (!r.i32(p.current_layer) || !r.i32(p.isolate_flag) || !r.i32(p.isolated_layer) || !r.u32(settings) ||
        settings > r.left() / 8) {
        return false;
    }
    for (uint32_t k = 0; k < settings; ++k) {
        int32_t key = 0;
        int32_t value = 0;
        if (!r.i32(key) || !r.i32(value)) return false;
        p.user_settings[key] = value;
    }
    // Each count is checked against the smallest encoding of its items before anything is sized.
    if (h.layer_count < 1 || h.layer_count > 65535 || h.layer_count > r.left() / 56) {
        return false;
    }
    p.layers.resize(h.layer_count);
    for (Layer& l : p.layers) {
        TmLayerValues& v = l.values;
        if (!r.text(l.name, kLayerNameMax) || l.name.empty() || !r.f64(v.d1) || !r.f64(v.d2)) return false;
        for (int32_t* i : {&v.colour, &v.colour2, &v.value5, &v.dtm, &v.visible, &v.locked, &v.value9, &v.value10,
                           &v.value11}) {
            if (!r.i32(*i)) return false;
        }
    }
    for (size_t a = 0; a < p.layers.size(); ++a) {
        for (size_t b = a + 1; b < p.layers.size(); ++b) {
            if (strcasecmp(p.layers[a].name.c_str(), p.layers[b].name.c_str()) == 0) {
                return false;
            }
        }
    }
    const int32_t nlayers = static_cast<int32_t>(p.layers.size());
    if (p.current_layer < 0 || p.current_layer >= nlayers || (p.isolate_flag != 0 && p.isolate_flag != 1) ||
        (p.isolate_flag == 1 && (p.isolated_layer < 0 || p.isolated_layer >= nlayers))) {
        return false;
    }
    if (h.definition_count > 256 || h.definition_count > r.left() / 8) {
        return false;
    }
    p.definitions.resize(h.definition_count);
    for (AttributeDefinition& d : p.definitions) {
        uint32_t n = 0;
        if (!r.text(d.name, 63) || d.name.empty() || !r.u32(n) || n > 64 || n > r.left() / 8) return false;
        d.fields.resize(n);
        for (AttributeField& f : d.fields) {
            int32_t kind = 0;
            if (!r.text(f.name, 63) || f.name.empty() || !r.i32(kind) || kind < 0 || kind > 2) return false;
            f.kind = static_cast<FieldKind>(kind);
        }
    }
    if (h.point_count > r.left() / 28 || h.record_count > r.left() / 52) {
        return false;
    }
    // Each entry and record is built in place once (sizing first would write the arrays twice).
    size_t named_points = 0; // entries naming a record
    p.points.reserve(h.point_count);
    for (uint32_t entry = 0; entry < h.point_count; ++entry) {
        PointEntry& e = p.points.emplace_back();
        // record (4), x, y, z (8 each), taken as one piece.
        const uint8_t* b = r.view<28>();
        if (b == nullptr) return false;
        e.record = body_i32(b);
        e.x = body_f64(b + 4);
        e.y = body_f64(b + 12);
        e.z = body_f64(b + 20);
        if (!std::isfinite(e.x) || !std::isfinite(e.y) || !std::isfinite(e.z) || e.record < 0 ||
            static_cast<uint32_t>(e.record) > h.record_count) {
            return false;
        }
        named_points += e.record != 0 ? 1 : 0;
    }
    size_t live_point_records = 0;
    p.records.reserve(h.record_count);
    for (uint32_t number = 1; number <= h.record_count; ++number) {
        Record& rec = p.records.emplace_back();
        const uint8_t* hb = r.view<sizeof(RecordHeader)>();
        if (hb == nullptr) return false;
        const int32_t deleted = body_i32(hb + offsetof(RecordHeader, deleted));
        rec.type = body_i32(hb + offsetof(RecordHeader, type));
        rec.layer = body_i32(hb + offsetof(RecordHeader, layer));
        const int32_t closed = body_i32(hb + offsetof(RecordHeader, closed));
        // Flags are 0 or 1: any other value would be written back as 1.
        if (rec.layer < 0 || rec.layer >= nlayers || (deleted != 0 && deleted != 1) || (closed != 0 && closed != 1)) {
            return false;
        }
        rec.colour = body_i32(hb + offsetof(RecordHeader, colour));
        rec.value_a = body_i32(hb + offsetof(RecordHeader, value_a));
        rec.link = body_i32(hb + offsetof(RecordHeader, link));
        rec.value_b = body_i32(hb + offsetof(RecordHeader, value_b));
        rec.value_c = body_i32(hb + offsetof(RecordHeader, value_c));
        rec.status = body_i32(hb + offsetof(RecordHeader, status));
        rec.view = body_i32(hb + offsetof(RecordHeader, view));
        rec.deleted = deleted == 1;
        rec.point_number = body_i32(hb + offsetof(RecordHeader, point_number));
        rec.closed = closed == 1;
        if (!rec.deleted && rec.type == kTmPoint) {
            if (rec.point_number < 1 || rec.point_number > static_cast<int32_t>(p.points.size()) ||
                p.points[static_cast<size_t>(rec.point_number - 1)].record != static_cast<int32_t>(number)) {
                return false;
            }
            ++live_point_records;
        }
        if (!r.text(rec.name, kRecordNameMax)) {
            return false;
        }
        switch (rec.type) {
        case kTmPoint: {
            // Most points carry the default label, 68 zero bytes: they get no payload of their
            // own. Otherwise: present (4), size (8), d (4 x 8), i (6 x 4).
            const uint8_t* b = r.view<68>();
            if (b == nullptr) return false;
            uint64_t any = 0;
            for (size_t q = 0; q < 64; q += 8) {
                any |= body_u64(b + q);
            }
            if ((any | static_cast<uint32_t>(body_i32(b + 64))) == 0) {
                break;
            }
            const int32_t present = body_i32(b);
            if (present != 0 && present != 1) return false;
            PointLabel label;
            label.size = body_f64(b + 4);
            for (size_t q = 0; q < 4; ++q) {
                label.d[q] = body_f64(b + 12 + 8 * q);
            }
            for (size_t q = 0; q < 6; ++q) {
                label.i[q] = body_i32(b + 44 + 4 * q);
            }
            label.present = present != 0;
            if (!std::isfinite(label.size) || !std::all_of(std::begin(label.d), std::end(label.d), [](double d) { return std::isfinite(d); })) {
                return false;
            }
            if (!same_bits(label, rec.data().label)) {
                rec.edit().label = label;
            }
            break;
        }
        case kTmPline: {
            uint32_t n = 0;
            if (!r.i32(rec.edit().pline_value) || !r.f64(rec.edit().begin_station) || !r.f64(rec.edit().elevation) || !r.u32(n) ||
                n > r.left() / 16) {
                return false;
            }
            rec.edit().cps.resize(n);
            for (auto& cp : rec.edit().cps) {
                if (!r.f64(cp[0]) || !r.f64(cp[1])) return false;
            }
            break;
        }
        case kTmSet: {
            uint32_t n = 0;
            if (!r.f64(rec.edit().begin_station) || !r.u32(n) || n > r.left() / 4) return false;
            rec.edit().set_points.resize(n);
            for (int32_t& v : rec.edit().set_points) {
                // Dangling numbers are kept (the consistency pass finds them); only the one value
                // without a magnitude is refused.
                if (!r.i32(v) || v == INT32_MIN) return false;
            }
            break;
        }
        case kTmText:
            if (!r.text(rec.edit().text, kTextMax)) return false;
            for (int32_t& i : rec.edit().text_ints) {
                if (!r.i32(i)) return false;
            }
            for (double& d : rec.edit().text_doubles) {
                if (!r.f64(d)) return false;
            }
            break;
        case kTmBlock: {
            TmBlockInsert& b = rec.edit().insert;
            if (!r.text(rec.edit().block_name, kBlockNameMax)) return false;
            for (double* d : {&b.x, &b.y, &b.z, &b.scale_x, &b.scale_y, &b.scale_z, &b.rotation}) {
                if (!r.f64(*d)) return false;
            }
            for (int32_t* i : {&b.layer, &b.colour, &b.view, &b.value[0], &b.value[1], &b.value[2], &b.value[3]}) {
                if (!r.i32(*i)) return false;
            }
            break;
        }
        case kTmTable:
        case kTmAttribute: break;
        default: return false;
        }
        uint32_t ninst = 0;
        if (!r.u32(ninst) || ninst > p.definitions.size()) return false;
        for (uint32_t k = 0; k < ninst; ++k) {
            int32_t def = 0;
            uint32_t nf = 0;
            if (!r.i32(def) || def < 0 || def >= static_cast<int32_t>(p.definitions.size()) || rec.data().attributes.count(def) ||
                !r.u32(nf)) {
                return false;
            }
            const AttributeDefinition& d = p.definitions[static_cast<size_t>(def)];
            if (nf > d.fields.size()) return false;
            auto& fields = rec.edit().attributes[def];
            for (uint32_t q = 0; q < nf; ++q) {
                int32_t f = 0;
                if (!r.i32(f) || f < 0 || f >= static_cast<int32_t>(d.fields.size()) || fields.count(f)) return false;
                AttributeValue& v = fields[f];
                switch (d.fields[static_cast<size_t>(f)].kind) {
                case FieldKind::Double:
                    if (!r.f64(v.d)) return false;
                    break;
                case FieldKind::Int:
                    if (!r.i32(v.i)) return false;
                    break;
                case FieldKind::String:
                    if (!r.text(v.s, kStringAttributeMax)) return false;
                    break;
                }
            }
        }
        if (rec.deleted && !rec.data().attributes.empty()) {
            return false;
        }
    }
    // Points and their records must name each other: every live POINT record names a point
    // entry that names it back (checked as each record is read), and there are as many such
    // records as entries naming a record. The count closes the other direction without a
    // second pass over both arrays: the records map one to one into the naming entries, so
    // equal counts leave no entry naming a record that does not name it back.
    if (named_points != live_point_records) return false;
    if (h.image_count > r.left() / 48) return false;
    p.images.resize(h.image_count);
    for (Image& im : p.images) {
        for (double& d : im.values) {
            if (!r.f64(d)) return false;
        }
        if (!r.i32(im.ints[0]) || !r.i32(im.ints[1]) || !r.i32(im.view) || !r.text(im.file_name, 255)) return false;
    }
    return r.left() == 0;
}

// ----- lock file

std::string host_name()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return "localhost";
    }
    return name;
}

// Whether the holder line ("<pid> <host>") of a lock file's text names this host; a text without
// one names no other host.
bool names_this_host(const std::string& text)
{
    const size_t blank = text.find(' ');
    const size_t eol = text.find('\n');
    if (blank == std::string::npos || eol == std::string::npos || eol <= blank) {
        return true;
    }
    return text.substr(blank + 1, eol - blank - 1) == host_name();
}

bool owned_by_this_user(int fd)
{
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

struct Lock {
    int fd = -1;
    std::string path;
    bool owned = false; // this process wrote the lock file's text
    int error = 0;      // the system's error number when no lock could be made (2), 0 when none said
};

std::string read_lock_text(int fd)
{
    char buf[512] = {};
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Takes the lock for reading (shared) or writing (exclusive). Returns the lock status (1..6) and
// fills the lock when one is held.
int32_t acquire_lock(const std::string& project_path, bool exclusive, Lock& lock)
{
    lock.path = lock_file_path(project_path);
    for (int attempt = 0; attempt < 8; ++attempt) {
        // A link in the lock file's place is never followed (the lock's text would be written
        // into its target), nor anything but a regular file taken: no lock can be made (2).
        const int fd = ::open(lock.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd < 0) {
            lock.error = errno; // a full disk refuses a new lock file (ENOSPC)
            return 2;
        }
        struct stat kind{};
        if (::fstat(fd, &kind) != 0 || !S_ISREG(kind.st_mode)) {
            ::close(fd);
            return 2;
        }
        if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            const std::string text = read_lock_text(fd);
            ::close(fd);
            return text.find("Locked for Write") != std::string::npos ? 6 : 5;
        }
        // The holder that removes the file may have unlinked it between our open and flock: then
        // the lock we hold guards nothing; start again.
        struct stat by_fd{};
        struct stat by_path{};
        if (::fstat(fd, &by_fd) != 0 || ::lstat(lock.path.c_str(), &by_path) != 0 || by_fd.st_ino != by_path.st_ino ||
            by_fd.st_dev != by_path.st_dev) {
            ::close(fd);
            continue;
        }
        const std::string old = read_lock_text(fd);
        int32_t status = 1;
        if (!old.empty() && exclusive) {
            // A lock file nobody holds: left behind by a process that ended. Ours (this host and
            // user) is taken over; another host's or user's is respected (4).
            status = names_this_host(old) && owned_by_this_user(fd) ? 3 : 4;
        }
        if ((exclusive && status != 4) || old.empty()) {
            lock.owned = true;
            const std::string text = std::to_string(::getpid()) + " " + host_name() + "\n" +
                                     (exclusive ? "Locked for Write\n" : "Locked for Read\n");
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
                // The lock is still held; its text is advisory only.
            }
        }
        lock.fd = fd;
        return status;
    }
    return 2;
}

// Removes the lock file when no other process holds it and it is ours or a read lock, then
// releases it. Another user's lock file is never removed.
void release_lock(Lock& lock)
{
    if (lock.fd < 0) {
        return;
    }
    const bool removable = lock.owned || read_lock_text(lock.fd).find("Locked for Read") != std::string::npos;
    if (removable && ::flock(lock.fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat by_fd{};
        struct stat by_path{};
        if (::fstat(lock.fd, &by_fd) == 0 && ::lstat(lock.path.c_str(), &by_path) == 0 && by_fd.st_ino == by_path.st_ino &&
            by_fd.st_dev == by_path.st_dev) {
            ::unlink(lock.path.c_str());
        }
    }
    ::close(lock.fd);
    lock.fd = -1;
}

class LockGuard {
public:
    explicit LockGuard(Lock& l) : lock(l) {}
    ~LockGuard() { release_lock(lock); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Lock& lock;
};

// Hands the body on to sink in pieces and returns the header that goes in front of it, or
// nullopt when the sink failed.
std::optional<FileHeader> encode_body_or_fail(const Project& project, std::function<bool(const uint8_t*, size_t)> sink)
{
    Writer body(std::move(sink));
    write_body(project, body);
    if (!body.finish()) {
        return std::nullopt;
    }
    FileHeader h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.revision = kRevision;
    h.database_version = kDatabaseVersion;
    h.app_major = project.app_major;
    h.app_minor = project.app_minor;
    h.layer_count = static_cast<uint32_t>(project.layers.size());
    h.definition_count = static_cast<uint32_t>(project.definitions.size());
    h.record_count = static_cast<uint32_t>(project.records.size());
    h.point_count = static_cast<uint32_t>(project.points.size());
    h.image_count = static_cast<uint32_t>(project.images.size());
    h.unit_code = project.units.code;
    h.body_size = static_cast<uint32_t>(body.size());
    h.body_crc = body.crc();
    return h;
}

// Writes all bytes at the file's position; false on an error.
bool write_all(int fd, const uint8_t* data, size_t size)
{
    size_t put = 0;
    while (put < size) {
        const ssize_t n = ::write(fd, data + put, size - put);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        put += static_cast<size_t>(n);
    }
    return true;
}

// The header's fields outside the CRC must agree with the file: the version this engine writes,
// a body size of the bytes after the header, zero reserved bytes.
bool header_fits(const FileHeader& h, size_t file_size)
{
    static constexpr uint8_t kZero[sizeof h.reserved] = {};
    return std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.revision == kRevision &&
           h.database_version == static_cast<uint32_t>(kDatabaseVersion) && h.body_size == file_size - sizeof h &&
           std::memcmp(h.reserved, kZero, sizeof kZero) == 0;
}

// Reads exactly size bytes at the file's position; false on an error or an early end.
bool read_all(int fd, uint8_t* data, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

// Decodes the open file in pieces through one small buffer, so that reading a project touches no
// memory but the project's own; the CRC is checked once the whole body has been read.
int32_t decode_file(int fd, size_t file_size, std::unique_ptr<Project>& project)
{
    FileHeader h{};
    if (file_size < sizeof h || !read_all(fd, reinterpret_cast<uint8_t*>(&h), sizeof h) || !header_fits(h, file_size)) {
        return kTmFormatError;
    }
    constexpr size_t kPiece = size_t{64} << 10;
    const std::unique_ptr<uint8_t[]> piece(new uint8_t[kPiece]);
    bool io_failed = false;
    Reader r(
        [fd, &io_failed](uint8_t* out, size_t n) {
            io_failed = !read_all(fd, out, n);
            return !io_failed;
        },
        piece.get(), kPiece, h.body_size);
    auto p = std::make_unique<Project>();
    p->app_major = h.app_major;
    p->app_minor = h.app_minor;
    const bool decoded = read_body(r, h, *p);
    if (io_failed) {
        return kTmFileError;
    }
    if (!decoded || r.crc() != h.body_crc || p->units.code != h.unit_code) {
        return kTmFormatError;
    }
    project = std::move(p);
    return kTmOk;
}

} // namespace

std::string lock_file_path(const std::string& project_path)
{
    const size_t slash = project_path.find_last_of('/');
    const size_t dot = project_path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return project_path + ".plk";
    }
    return project_path.substr(0, dot) + ".plk";
}

bool take_left_write_lock(int lock_fd, const std::string& text)
{
    if (text.find("Locked for Write") == std::string::npos || !names_this_host(text) || !owned_by_this_user(lock_fd)) {
        return false;
    }
    return ::flock(lock_fd, LOCK_EX | LOCK_NB) == 0;
}

namespace {

// "<base>.tmp<digits>" or "<base>.tmp<digits>.<digits>": a temporary file of a save of the
// project named `base`.
bool is_temporary_of(const std::string& name, const std::string& base)
{
    const std::string head = base + ".tmp";
    if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0) {
        return false;
    }
    bool digits = false;
    bool dot = false;
    for (size_t i = head.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && digits && !dot) {
            dot = true;
            digits = false;
        } else {
            return false;
        }
    }
    return digits;
}

// Whether the regular file at `path` (never a link) decodes as a whole project.
bool decodes_whole(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st{};
    bool whole = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(sizeof(FileHeader)) &&
        st.st_size <= (off_t{1} << 31)) {
        std::unique_ptr<Project> project;
        whole = decode_file(fd, static_cast<size_t>(st.st_size), project) == kTmOk;
    }
    ::close(fd);
    return whole;
}

} // namespace

int32_t clear_left_temporaries(const std::string& project_path, std::vector<LeftTemporary>& cleared,
                               int32_t& lock_status, std::string& failure)
{
    Lock lock;
    lock_status = acquire_lock(project_path, true, lock);
    LockGuard guard(lock);
    if (lock_status == 2) {
        failure = "its lock file '" + lock.path + "' cannot be made";
        return kTmFileError;
    }
    if (lock_status == 4 || lock_status == 5 || lock_status == 6) {
        return kTmLocked;
    }
    // Every save of this project holds this lock from before it makes its temporary file until
    // after it renamed or removed it: a temporary file there now is one of an ended save.
    const size_t slash = project_path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : project_path.substr(0, slash == 0 ? 1 : slash);
    const std::string prefix = slash == std::string::npos ? std::string() : project_path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? project_path : project_path.substr(slash + 1);
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (is_temporary_of(entry->d_name, base)) {
                names.emplace_back(entry->d_name);
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = prefix + name;
        struct stat st{};
        // Only a regular file of this user: a link, another user's file or anything else in such
        // a place is not ours to clear.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            continue;
        }
        LeftTemporary left{path, std::string()};
        if (decodes_whole(path)) {
            int error = EEXIST;
            for (long attempt = 1; attempt <= 1000 && error == EEXIST; ++attempt) {
                const std::string target = aside_name(project_path, "interrupted", attempt);
                if (rename_no_replace(path, target, error)) {
                    left.kept_as = target;
                }
            }
            if (left.kept_as.empty()) {
                failure = "the temporary file '" + path + "' of an interrupted save could not be kept: " + std::strerror(error);
                return kTmFileError;
            }
        } else if (::unlink(path.c_str()) != 0) {
            failure = "the temporary file '" + path + "' of an interrupted save could not be removed: " + std::strerror(errno);
            return kTmFileError;
        }
        cleared.push_back(left);
    }
    return kTmOk;
}

std::vector<uint8_t> encode_project(const Project& project)
{
    std::vector<uint8_t> bytes(sizeof(FileHeader));
    // The sink never fails: the header is always there.
    const FileHeader h = *encode_body_or_fail(project, [&bytes](const uint8_t* data, size_t size) {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    });
    std::memcpy(bytes.data(), &h, sizeof h);
    return bytes;
}

int32_t decode_project(const uint8_t* data, size_t size, std::unique_ptr<Project>& project)
{
    FileHeader h{};
    if (data == nullptr || size < sizeof h) {
        return kTmFormatError;
    }
    std::memcpy(&h, data, sizeof h);
    if (!header_fits(h, size) || crc32(0, data + sizeof h, h.body_size) != h.body_crc) {
        return kTmFormatError;
    }
    auto p = std::make_unique<Project>();
    p->app_major = h.app_major;
    p->app_minor = h.app_minor;
    Reader r(data + sizeof h, h.body_size);
    if (!read_body(r, h, *p) || p->units.code != h.unit_code) {
        return kTmFormatError;
    }
    project = std::move(p);
    return kTmOk;
}

int32_t read_project_file(const std::string& path, std::unique_ptr<Project>& project, int32_t& lock_status)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        lock_status = 1;
        return kTmFileError;
    }
    Lock lock;
    lock_status = acquire_lock(path, false, lock);
    LockGuard guard(lock);
    if (lock_status == 6) {
        return kTmLocked; // being written: what we would read may be half old, half new
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return kTmFileError;
    }
    struct stat by_fd{};
    if (::fstat(fd, &by_fd) != 0 || !S_ISREG(by_fd.st_mode)) {
        ::close(fd);
        return kTmFileError;
    }
    if (by_fd.st_size > (int64_t{1} << 31)) {
        ::close(fd);
        return kTmFormatError;
    }
    std::unique_ptr<Project> p;
    const int32_t code = decode_file(fd, static_cast<size_t>(by_fd.st_size), p);
    ::close(fd);
    if (code != kTmOk) {
        return code;
    }
    p->path = path;
    p->dirty = false;
    project = std::move(p);
    return kTmOk;
}

std::string write_error_text(int error)
{
    if (error == ENOSPC) {
        return std::string("the disk is full (") + std::strerror(error) + ")";
    }
    if (error == EDQUOT) {
        return std::string("the disk is full for this user (") + std::strerror(error) + ")";
    }
    return std::strerror(error);
}

int32_t write_project_file(const Project& project, const std::string& path, int32_t& lock_status, int& system_error)
{
    system_error = 0;
    Lock lock;
    lock_status = acquire_lock(path, true, lock);
    LockGuard guard(lock);
    if (lock_status == 2) {
        system_error = lock.error;
        return kTmFileError;
    }
    if (lock_status == 4 || lock_status == 5 || lock_status == 6) {
        return kTmLocked;
    }
    // A new file of its own beside the project: whatever is already under a name (a link
    // planted there, a file left by an earlier process of this id) is neither followed nor
    // reused; the next name is tried.
    std::string temp;
    int fd = -1;
    for (int n = 0; n < 16 && fd < 0; ++n) {
        temp = path + ".tmp" + std::to_string(::getpid()) + (n == 0 ? std::string() : "." + std::to_string(n));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        system_error = errno;
        return kTmFileError;
    }
    // The first step that fails names the cause (errno as that call left it; 0 for a write that
    // took no byte without saying why).
    const auto step = [&system_error](bool ok) {
        if (!ok && system_error == 0) {
            system_error = errno;
        }
        return ok;
    };
    const auto write_piece = [fd](const uint8_t* data, size_t size) {
        errno = 0;
        return write_all(fd, data, size);
    };
    // The body goes out in pieces behind room for the header, which follows once the body's
    // size and CRC are known.
    const FileHeader blank{};
    bool ok = step(write_piece(reinterpret_cast<const uint8_t*>(&blank), sizeof blank));
    std::optional<FileHeader> h;
    if (ok) {
        h = encode_body_or_fail(project, write_piece);
        ok = step(h.has_value());
    }
    if (ok) {
        errno = 0;
        ok = step(::pwrite(fd, &*h, sizeof *h, 0) == static_cast<ssize_t>(sizeof *h));
    }
    ok = ok && step(::fsync(fd) == 0);
    errno = 0;
    ok = step(::close(fd) == 0) && ok;
    if (!ok || !step(::rename(temp.c_str(), path.c_str()) == 0)) {
        ::unlink(temp.c_str());
        return kTmFileError;
    }
    return kTmOk;
}

int32_t read_project_header(const std::string& path, int32_t values[12])
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return kTmFileError;
    }
    FileHeader h{};
    const ssize_t n = ::pread(fd, &h, sizeof h, 0);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof h) || std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) {
        return kTmFormatError;
    }
    const int32_t v[12] = {static_cast<int32_t>(h.revision), static_cast<int32_t>(h.database_version), h.app_major,
                           h.app_minor, static_cast<int32_t>(h.layer_count), static_cast<int32_t>(h.definition_count),
                           h.unit_code, 0, static_cast<int32_t>(h.record_count), static_cast<int32_t>(h.point_count),
                           0, 0};
    std::memcpy(values, v, sizeof v);
    return kTmOk;
}

} // namespace Vexlo::TmEngine

using namespace Vexlo::TmEngine;

int32_t TM_CompressProject()
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    // New numbers of live records and points; 0 = dropped.
    std::vector<int32_t> record_map(p->records.size() + 1, 0);
    std::vector<Record, LargeArrayAllocator<Record>> records;
    for (size_t i = 0; i < p->records.size(); ++i) {
        if (!p->records[i].deleted) {
            records.push_back(std::move(p->records[i]));
            record_map[i + 1] = static_cast<int32_t>(records.size());
        }
    }
    std::vector<int32_t> point_map(p->points.size() + 1, 0);
    std::vector<PointEntry, LargeArrayAllocator<PointEntry>> points;
    for (size_t i = 0; i < p->points.size(); ++i) {
        const PointEntry& e = p->points[i];
        if (e.record != 0 && record_map[static_cast<size_t>(e.record)] != 0) {
            PointEntry moved = e;
            moved.record = record_map[static_cast<size_t>(e.record)];
            points.push_back(moved);
            point_map[i + 1] = static_cast<int32_t>(points.size());
        }
    }
    auto map_record = [&](int32_t r) {
        return (r >= 1 && r < static_cast<int32_t>(record_map.size())) ? record_map[static_cast<size_t>(r)] : 0;
    };
    for (Record& r : records) {
        if (r.type == kTmPoint) {
            r.point_number = point_map[static_cast<size_t>(r.point_number)];
        }
        if (!r.has_payload()) {
            continue; // a plain point: nothing below refers to other records
        }
        for (int32_t& n : r.edit().set_points) {
            const int32_t a = std::abs(n);
            // A dangling number stays dangling (0 is no point) so the consistency pass still sees it.
            const int32_t mapped = a < static_cast<int32_t>(point_map.size()) ? point_map[static_cast<size_t>(a)] : 0;
            n = n < 0 ? -mapped : mapped;
        }
        r.link = map_record(r.link);
        for (auto& [def, fields] : r.edit().attributes) {
            const int32_t f = p->definitions[static_cast<size_t>(def)].find("setrec");
            auto it = fields.find(f);
            if (f >= 0 && it != fields.end() && p->definitions[static_cast<size_t>(def)].fields[static_cast<size_t>(f)].kind == FieldKind::Int) {
                it->second.i = map_record(it->second.i);
            }
        }
    }
    for (Record& r : records) {
        if (r.type == kTmSet) {
            // Zero entries came from dangling numbers; keep the SET corrupt in a way the pass finds.
            for (int32_t& n : r.edit().set_points) {
                if (n == 0) {
                    n = static_cast<int32_t>(points.size()) + 1;
                }
            }
        }
    }
    p->records = std::move(records);
    p->points = std::move(points);
    p->watermark = 0;
    engine().polysegs.clear();
    p->dirty = true;
    for (Layer& l : p->layers) {
        l.dtm_linked = false;
    }
    return kTmOk;
}
