/*
 * Turns the block tree of an SGF file into groups, lines, areas, points, point clouds and triangle
 * meshes. read_sgf_group_file finds where the data lie and picks a stream, read_sgf_group_region
 * puts an iterator on it, and read_sgf_file passes each hierarchical top-level group to
 * read_sgf_group, which recurses for nested groups and calls one reader per object kind. These
 * readers share one loop: look at the tag, take the payload, then skip_block, with unclaimed tags
 * going to read_sgf_attribute. read_primitive runs the same readers on a bare stream.
 */
#include "cad/readers/sgf_reader.h"

#include "serialization/sd_object_file.h"

#include "cad/model/visitors.h"

#include "foundation/data/color.h"
#include "foundation/files/file_open_error.h"
#include "foundation/files/file_read_error.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vexlo::cad {
namespace {

// Payload values are little-endian and read straight into memory.
static_assert(std::endian::native == std::endian::little);
// Payload bytes are copied straight over these structs, so they must be packed doubles: 48 bytes
// are three 2-D vertices or two 3-D ones. A new member or padding stops the build here instead of
// shifting the elements.
static_assert(sizeof(vertex2d) == 16 && offsetof(vertex2d, y) == 8);
static_assert(sizeof(vertex3d) == 24 && offsetof(vertex3d, z) == 16);
static_assert(sizeof(std::array<uint32_t, 3>) == 12);

// Curve payload sizes: angles, centre, radius, direction byte; the 3-D arc adds two heights.
constexpr uint64_t arc_payload = 5 * 8 + 1;
constexpr uint64_t arc_3d_payload = arc_payload + 2 * 8;
constexpr uint64_t elliptical_arc_payload = 7 * 8 + 1;
// Files below this size are read into memory in one piece.
constexpr uint64_t in_memory_limit = 52428800;

[[noreturn]] void inconsistent() { throw sgf::structure_error(); }

// Reads exactly n bytes from the current stream position; a short read puts the stream in a failed
// state, which becomes unexpected_eof_error. With n of 0 the stream is not touched.
void read_bytes(sgf::file_iterator& it, void* target, uint64_t n)
{
    if (n == 0) {
        return;
    }
    it.stream().read(static_cast<char*>(target), static_cast<std::streamsize>(n));
    if (!it.stream()) {
        throw sgf::unexpected_eof_error();
    }
}

// A fixed-size value from the start of the payload; a shorter payload is refused.
template <class T>
T read_value(sgf::file_iterator& it)
{
    if (it.length() < sizeof(T)) {
        inconsistent();
    }
    T value{};
    read_bytes(it, &value, sizeof(T));
    return value;
}

// The whole payload as elements of T; the length must be a multiple of the element size.
// A zero-length payload leaves `out` unchanged unless `replace_when_empty`.
template <class T>
void read_array(sgf::file_iterator& it, std::vector<T>& out, bool replace_when_empty = false)
{
    const uint64_t n = it.length();
    if (n % sizeof(T) != 0) {
        inconsistent();
    }
    if (n == 0) {
        if (replace_when_empty) {
            out.clear();
        }
        return;
    }
    // Earlier contents are replaced, not extended: 72 bytes of 24-byte elements leave exactly
    // three, even if the vector held more. A repeated block therefore overrides the one before it.
    out.resize(n / sizeof(T));
    read_bytes(it, out.data(), n);
}

std::string read_payload(sgf::file_iterator& it)
{
    std::string text(it.length(), '\0');
    read_bytes(it, text.data(), text.size());
    return text;
}

// Red in the lowest byte.
Vexlo::color color_from_abgr(uint32_t c)
{
    // Each byte maps 0..255 to 0..1: 0xFF0000FF has 255 in its lowest and highest bytes and gives
    // {1, 0, 0, 1}. The last shift leaves only eight bits and needs no mask.
    return {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
            static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
}

// A cursor over a payload that tests the bytes left before every read.
class checked_buffer {
public:
    explicit checked_buffer(std::string bytes) : bytes_(std::move(bytes)) {}
    uint64_t left() const { return bytes_.size() - at_; }
    template <class T>
    T value()
    {
        if (left() < sizeof(T)) {
            throw end_of_buffer_read_error();
        }
        T v{};
        std::memcpy(&v, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return v;
    }
    // count elements of `size` bytes; the product is formed in 64 bits.
    template <class T>
    std::vector<T> array(uint64_t count)
    {
        // The counts passed in come from 32-bit fields, so the 64-bit product is exact. Testing it
        // before the vector is made keeps a large count from allocating more than the payload can
        // fill.
        if (count * sizeof(T) > left()) {
            throw array_read_error();
        }
        std::vector<T> out(count);
        if (count == 0) {
            return out;
        }
        std::memcpy(out.data(), bytes_.data() + at_, count * sizeof(T));
        at_ += count * sizeof(T);
        return out;
    }
    std::string text(uint64_t count)
    {
        if (count > left()) {
            inconsistent();
        }
        std::string out = bytes_.substr(at_, count);
        at_ += count;
        return out;
    }

private:
    std::string bytes_;
    uint64_t at_ = 0;
};

constexpr uint32_t tag_grup = key("grup");
constexpr uint32_t tag_line = key("line");
constexpr uint32_t tag_area = key("area");
constexpr uint32_t tag_icon = key("icon");
constexpr uint32_t tag_labl = key("labl");
constexpr uint32_t tag_pcld = key("pcld");
constexpr uint32_t tag_tmsh = key("tmsh");
constexpr uint32_t tag_colr = key("Colr");
constexpr uint32_t tag_size = key("Size");
constexpr uint32_t tag_glin = key("glin");
constexpr uint32_t tag_gl3d = key("gl3d");
constexpr uint32_t tag_garc = key("garc");
constexpr uint32_t tag_gela = key("gela");
constexpr uint32_t tag_gnur = key("gnur");
constexpr uint32_t tag_glat = key("glat");
constexpr uint32_t tag_glvi = key("glvi");
constexpr uint32_t tag_glvd = key("glvd");

// Tags whose payload is a 32-bit integer, stored under the tag itself. In these lists the array
// size must match the entries: a larger one leaves zeros at the end, which would match tag 0.
constexpr std::array<uint32_t, 19> integer_tags = {
    key("ffam"), key("fsla"), key("fwgt"), key("gtyp"), key("hide"), key("icpl"), key("idnr"),
    key("ital"), key("klsi"), key("lbal"), key("lbhd"), key("lbpl"), key("lecp"), key("lscp"),
    key("lstx"), key("styl"), 1400,        1401,        1402};
constexpr std::array<uint32_t, 22> real_tags = {
    key("blka"), key("blks"), key("cmsc"), key("comd"), key("fsiz"), key("gbrn"), key("htsd"), key("icag"),
    key("icar"), key("ipox"), key("ipoy"), key("lbag"), key("lbar"), key("lbas"), key("lpox"), key("lpoy"),
    key("pdia"), key("sga1"), key("sga2"), key("scam"), key("tbrn"), key("time")};
constexpr std::array<uint32_t, 9> string_tags = {key("blkn"), key("fprp"), key("ftyp"), key("hlnk"), key("icnn"),
                                                 key("info"), key("klst"), key("name"), key("text")};
constexpr std::array<uint32_t, 3> colour_tags = {key("fcol"), key("fncl"), key("lcol")};

template <size_t N>
bool among(const std::array<uint32_t, N>& tags, uint32_t t)
{
    return std::find(tags.begin(), tags.end(), t) != tags.end();
}

// The payload is a 32-bit pair count, then a length-prefixed key and value for each pair. The map
// is built aside and moved in last, so a damaged payload throws before p changes; an empty payload
// clears the pairs p had.
void read_named_pairs(sgf::file_iterator& it, primitive& p)
{
    boost::container::flat_map<std::string, std::string> pairs;
    if (it.length() > 0) {
        checked_buffer buffer(read_payload(it));
        const uint32_t count = buffer.value<uint32_t>();
        for (uint32_t i = 0; i < count; ++i) {
            // The key needs its own statement: in an assignment the right side is evaluated first,
            // so a key read on the left would take the bytes of the value. A repeated key keeps
            // its last value.
            std::string k = buffer.text(buffer.value<uint32_t>());
            pairs[std::move(k)] = buffer.text(buffer.value<uint32_t>());
        }
    }
    p.named_attributes = std::move(pairs);
}

// A curve block of a line or area; null for other tags.
std::unique_ptr<geom::primitive> read_curve(uint32_t t, sgf::file_iterator& it)
{
    if (t == tag_glin) {
        auto c = std::make_unique<geom::line>();
        read_array(it, c->vertices);
        return c;
    }
    if (t == tag_gl3d) {
        auto c = std::make_unique<geom::line_3d>();
        read_array(it, c->vertices);
        return c;
    }
    if (t == tag_garc) {
        const uint64_t n = it.length();
        // 41 bytes make a flat arc and 57 or more a 3-D one; 42 to 56 fit neither and are refused,
        // so reading the heights stays within the payload.
        if (n < arc_payload || (n != arc_payload && n < arc_3d_payload)) {
            inconsistent();
        }
        double v[5];
        read_bytes(it, v, sizeof v);
        uint8_t ccw = 0;
        read_bytes(it, &ccw, 1);
        if (n == arc_payload) {
            return std::make_unique<geom::arc>(v[0], v[1], v[2], v[3], v[4], ccw != 0);
        }
        double z[2];
        read_bytes(it, z, sizeof z);
        return std::make_unique<geom::arc_3d>(v[0], v[1], v[2], v[3], v[4], ccw != 0, z[0], z[1]);
    }
    if (t == tag_gela) {
        if (it.length() < elliptical_arc_payload) {
            inconsistent();
        }
        double v[7];
        read_bytes(it, v, sizeof v);
        uint8_t flag = 0;
        read_bytes(it, &flag, 1);
        return std::make_unique<geom::elliptical_arc>(v[0], v[1], v[2], v[3], std::array<double, 3>{v[4], v[5], v[6]},
                                                      flag != 0);
    }
    if (t == tag_gnur) {
        // The layout is point count, points, knot count, knots. Where the knot count lies depends
        // on the point count, so the payload is walked with a cursor.
        checked_buffer buffer(read_payload(it));
        const uint32_t n = buffer.value<uint32_t>();
        std::vector<geom::control_point> points = buffer.array<geom::control_point>(n);
        const uint32_t k = buffer.value<uint32_t>();
        std::vector<double> knots = buffer.array<double>(k);
        return std::make_unique<geom::spline>(std::move(points), std::move(knots));
    }
    return nullptr;
}

// Fills one column of per-vertex values on a curve already read. Any tag but glvi is read as
// doubles, so the caller must admit only glvi and glvd. The reference cast throws std::bad_cast
// for a curve without vertex_attributes.
void read_vertex_values(uint32_t value_tag, uint32_t column, sgf::file_iterator& it, geom::primitive& curve)
{
    auto& attributes = dynamic_cast<geom::vertex_attributes&>(curve);
    if (value_tag == tag_glvi) {
        read_array(it, attributes.int_columns[column]);
    } else {
        read_array(it, attributes.double_columns[column]);
    }
}

void read_line(sgf::file_iterator it, line& l)
{
    const sgf::file_iterator end = it.end();
    while (!(it == end)) {
        const uint32_t t = it.header().tag;
        if (t == tag_colr) {
            l.color_attributes[keys::lcol] = color_from_abgr(read_value<uint32_t>(it));
        } else if (t == tag_size) {
            // Scaled down by 1000, unlike the lwid block of a group, which is kept as read: a Size
            // of 250 is stored as 0.25.
            l.double_attributes[keys::lwid] = read_value<float>(it) / 1000.0;
        } else if (t == tag_glat) {
            // Two blocks make one attribute: glat holds the column number and the next block the
            // values. The iterator therefore moves on inside this branch, and the skip_block at
            // the loop's end passes the value block. The values go to the curve read last, so a
            // glat before any curve is refused.
            const uint32_t column = read_value<uint32_t>(it);
            it.skip_block();
            if (it == end || l.curves.empty()) {
                throw std::runtime_error("sgf::read_line: missing vertex attributes");
            }
            const uint32_t next = it.header().tag;
            if (next != tag_glvi && next != tag_glvd) {
                throw std::runtime_error("sgf::read_line: missing vertex attributes");
            }
            read_vertex_values(next, column, it, l.curves.back());
        } else if (auto curve = read_curve(t, it)) {
            l.curves.push_back(curve.release());
        } else {
            read_sgf_attribute(t, it, l);
        }
        it.skip_block();
    }
}

void read_area(sgf::file_iterator it, area& a)
{
    const sgf::file_iterator end = it.end();
    while (!(it == end)) {
        const uint32_t t = it.header().tag;
        if (t == tag_colr) {
            a.color_attributes[keys::lcol] = color_from_abgr(read_value<uint32_t>(it));
        } else if (t == tag_size) {
            a.double_attributes[keys::lwid] = read_value<float>(it) / 1000.0;
        } else if (t == key("edge")) {
            // An edge block opens a boundary, and the curves after it belong to it until the next
            // edge. The sequence edge, glin, edge, garc gives two edges with one curve each.
            area_edge& e = a.edges.emplace_back();
            e.is_inner = read_value<uint8_t>(it) != 0;
        } else if (auto curve = read_curve(t, it)) {
            // A curve before the first edge has no boundary to belong to.
            if (a.edges.empty()) {
                inconsistent();
            }
            a.edges.back().curves.push_back(curve.release());
        } else {
            read_sgf_attribute(t, it, a);
        }
        it.skip_block();
    }
}

void read_point(sgf::file_iterator it, point_3d& p, bool label)
{
    const sgf::file_iterator end = it.end();
    while (!(it == end)) {
        const uint32_t t = it.header().tag;
        if (t == tag_colr) {
            p.color_attributes[label ? keys::fncl : keys::lcol] = color_from_abgr(read_value<uint32_t>(it));
        } else if (t == key("pos2")) {
            const auto v = read_value<std::array<double, 2>>(it);
            p.x = v[0];
            p.y = v[1];
            // Setting z here lets whichever position block comes last decide all three
            // coordinates, with nothing left over from an earlier pos3.
            p.z = 0.0;
        } else if (t == key("pos3")) {
            const auto v = read_value<std::array<double, 3>>(it);
            p.x = v[0];
            p.y = v[1];
            p.z = v[2];
        } else if (!label && (t == key("rad1") || t == key("rad2"))) {
            p.double_attributes[t] = read_value<double>(it);
        } else {
            read_sgf_attribute(t, it, p);
        }
        it.skip_block();
    }
}

// The flags belong to the header of the cloud block itself. The iterator passed in already stands
// at the children, so the caller hands the flags over separately.
void read_point_cloud(sgf::file_iterator it, point_cloud& c, uint16_t flags)
{
    if (flags & 0x0002) {
        c.int_attributes[1021] = 1;
    }
    const sgf::file_iterator end = it.end();
    while (!(it == end)) {
        const uint32_t t = it.header().tag;
        if (t == tag_colr) {
            c.color_attributes[keys::fncl] = color_from_abgr(read_value<uint32_t>(it));
        } else if (t == tag_size) {
            c.double_attributes[key("fsiz")] = read_value<float>(it);
        } else if (t == key("data")) {
            read_array(it, c.points);
        } else if (t == key("decm")) {
            c.int_attributes[1024] = read_value<int32_t>(it);
        } else {
            read_sgf_attribute(t, it, c);
        }
        it.skip_block();
    }
}

// The index check waits until all children are read, because trgs may come before vtcs and a later
// vtcs replaces the vertices. With 4 vertices the highest valid index is 3, and triangles without
// vertices are refused.
void read_triangle_mesh(sgf::file_iterator it, triangle_mesh& m)
{
    const sgf::file_iterator end = it.end();
    while (!(it == end)) {
        const uint32_t t = it.header().tag;
        if (t == tag_colr) {
            m.color_attributes[keys::lcol] = color_from_abgr(read_value<uint32_t>(it));
        } else if (t == key("vtcs")) {
            read_array(it, m.vertices);
        } else if (t == key("trgs")) {
            read_array(it, m.triangles);
        } else {
            read_sgf_attribute(t, it, m);
        }
        it.skip_block();
    }
    // Every index must name a vertex: users of the mesh index the vertex list directly.
    for (const auto& tri : m.triangles) {
        for (const uint32_t i : tri) {
            if (i >= m.vertices.size()) {
                inconsistent();
            }
        }
    }
}

template <class T>
T& append_child(group& g)
{
    auto owned = std::make_unique<T>();
    T& result = *owned;
    g.children.push_back(owned.release());
    return result;
}

} // namespace

// Stores one attribute in the map for its value type, usually under its own tag. The exceptions
// are ipre, kept as icid, clsc, kept as cscl, and Idnr, which sets the primitive's id; idnr, in
// lower case, is an ordinary integer attribute.
void read_sgf_attribute(uint32_t t, sgf::file_iterator& it, primitive& p)
{
    if (among(integer_tags, t)) {
        p.int_attributes[t] = read_value<int32_t>(it);
    } else if (t == key("ipre")) {
        p.int_attributes[key("icid")] = read_value<int32_t>(it);
    } else if (t == key("Idnr")) {
        p.id = read_value<uint32_t>(it);
    } else if (among(real_tags, t)) {
        p.double_attributes[t] = read_value<double>(it);
    } else if (among(string_tags, t) || t == key("clsc")) {
        // The entry is made before the length is looked at, so an empty payload gives a new
        // attribute an empty string but leaves an existing value alone.
        std::string& value = p.string_attributes[t == key("clsc") ? key("cscl") : t];
        if (it.length() > 0) {
            value = read_payload(it);
        }
    } else if (among(colour_tags, t)) {
        // These tags use a different byte order from the Colr blocks, which go through
        // color_from_abgr; exchanging the two converters would mix up the channels.
        p.color_attributes[t] = color_from_argb(read_value<uint32_t>(it));
    } else if (t == key("cstm")) {
        read_named_pairs(it, p);
    } else if (t == key("islk")) {
        // A locked object: kept by its presence (its value, when it has one, as it stands).
        p.int_attributes[t] = it.length() >= sizeof(int32_t) ? read_value<int32_t>(it) : 1;
    }
}

void read_sgf_group(sgf::file_iterator it, group& g, int depth)
{
    // A top-level group has level 1 and each nested one adds 1, so level 256 is read and 257
    // throws. This bounds the recursion, and with it the stack, for deeply nested input.
    if (depth > max_group_depth) {
        inconsistent();
    }
    const sgf::file_iterator end = it.end();
    while (!(it == end)) {
        const sgf::block_header h = it.header();
        const uint32_t t = h.tag;
        if (t == tag_grup) {
            group& child = append_child<group>(g);
            read_sgf_group(it.descend(), child, depth + 1);
        } else if (t == tag_line) {
            line& child = append_child<line>(g);
            read_line(it.descend(), child);
        } else if (t == tag_area) {
            area& child = append_child<area>(g);
            read_area(it.descend(), child);
        } else if (t == tag_icon || t == tag_labl) {
            point_3d& child = append_new_point(g);
            read_point(it.descend(), child, t == tag_labl);
        } else if (t == tag_pcld) {
            point_cloud& child = append_child<point_cloud>(g);
            read_point_cloud(it.descend(), child, h.flags);
        } else if (t == tag_tmsh) {
            triangle_mesh& child = append_child<triangle_mesh>(g);
            read_triangle_mesh(it.descend(), child);
        } else if (t == key("layr") || t == key("wkte") || t == key("wktp")) {
            // The layr text becomes the group's name, while wkte and wktp keep their own tags. An
            // empty payload leaves an earlier value in place.
            std::string& value = g.string_attributes[t == key("layr") ? keys::name : t];
            if (it.length() > 0) {
                value = read_payload(it);
            }
        } else if (t == keys::lwid) {
            g.double_attributes[keys::lwid] = read_value<double>(it);
        } else {
            read_sgf_attribute(t, it, g);
        }
        it.skip_block();
    }
}

// Top-level groups are all read into the same target, so two of them merge their children there
// instead of becoming two subgroups. Other top-level blocks, and groups without the hierarchical
// mark, are passed over.
uint32_t read_sgf_file(sgf::file_iterator it, group& target)
{
    const sgf::file_iterator end = it.end();
    while (!(it == end)) {
        const sgf::block_header h = it.header();
        if (h.tag == tag_grup && sgf::file_iterator::is_hierarchical(h)) {
            read_sgf_group(it.descend(), target);
        }
        it.skip_block();
    }
    // Runs after the last block, when the ids from all top-level groups are present.
    return repair_ids(target);
}

// Makes no call to repair_ids, so ids stay as read. For the top-level blocks line, name, icon the
// result is the icon without the name, which went to the line it replaced.
std::unique_ptr<primitive> read_primitive(std::istream& stream)
{
    sgf::file_iterator it(stream, 0, 0);
    const sgf::file_iterator end = it.end();
    std::unique_ptr<primitive> current;
    while (!(it == end)) {
        const sgf::block_header h = it.header();
        const uint32_t t = h.tag;
        if (t == tag_grup) {
            auto g = std::make_unique<group>();
            read_sgf_group(it.descend(), *g);
            current = std::move(g);
        } else if (t == tag_line) {
            auto l = std::make_unique<line>();
            read_line(it.descend(), *l);
            current = std::move(l);
        } else if (t == tag_area) {
            auto a = std::make_unique<area>();
            read_area(it.descend(), *a);
            current = std::move(a);
        } else if (t == tag_icon || t == tag_labl) {
            auto p = std::make_unique<point_3d>();
            read_point(it.descend(), *p, t == tag_labl);
            current = std::move(p);
        } else if (t == tag_pcld) {
            auto c = std::make_unique<point_cloud>();
            read_point_cloud(it.descend(), *c, h.flags);
            current = std::move(c);
        } else if (t == tag_tmsh) {
            auto m = std::make_unique<triangle_mesh>();
            read_triangle_mesh(it.descend(), *m);
            current = std::move(m);
        } else if (current) {
            read_sgf_attribute(t, it, *current);
        }
        it.skip_block();
    }
    return current;
}

// Seeks to the end to learn the size. For a 10-byte file, limit 4 gives 4 bytes and true, limit 10
// gives 10 and true, and limit 11 gives 10 and false, so true alone does not mean that the text
// was cut.
bool read_file_to_string(const std::filesystem::path& path, std::string& text, uint64_t limit)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw file_open_error(path);
    }
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    if (end < 0) {
        throw file_read_error(path);
    }
    const auto size = static_cast<uint64_t>(end);
    const uint64_t n = std::min(size, limit);
    text.resize(n);
    file.seekg(0, std::ios::beg);
    if (n > 0 && !file.read(text.data(), static_cast<std::streamsize>(n))) {
        throw file_read_error(path);
    }
    return size >= limit;
}

namespace {

inline constexpr int32_t tag_id_sd_sgf = 10640;
inline constexpr int32_t tag_id_sd_sgf_data = 1600;

// Where the SGF data of a file lie: a scene-data wrapper's "SD_SGF_DATA" tag, or (start 0,
// length 0) the whole file when it is no scene-data file. False for a scene-data file whose
// first two tags are not "SD_SGF" and "SD_SGF_DATA".
bool sgf_region(const std::filesystem::path& path, int64_t& start, int64_t& length)
{
    start = 0;
    length = 0;
    Grid5::sd_object_file scene;
    // A file that does not open as scene data counts as plain. If it cannot be opened at all,
    // read_sgf_group_file finds that out on its own open and throws file_open_error.
    if (scene.open(path, "r") != 0) {
        return true;
    }
    if (!Grid5::sd_object_file::sd_header_found(scene.read_header(false, false))) {
        return true;
    }
    if (scene.read_tag() != tag_id_sd_sgf || scene.read_tag() != tag_id_sd_sgf_data) {
        return false;
    }
    // The position is taken right after the data tag is read, as the start of its data, so nothing
    // may move the file position in between.
    start = scene.tell();
    length = scene.current_tag().data_length();
    // A negative or zero size would mean "to the end": a wrapped region is never that.
    return length > 0 && start >= 0;
}

} // namespace

// The group is local, so when a reader throws, the partly filled drawing is destroyed and the
// caller sees only the exception.
group read_sgf_group_region(std::istream& stream, int64_t start, int64_t length)
{
    group g;
    sgf::file_iterator it(stream, start, length);
    read_sgf_file(it, g);
    return g;
}

group read_sgf_group_file(const std::filesystem::path& path)
{
    int64_t start = 0, length = 0;
    if (!sgf_region(path, start, length)) {
        return group();
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw file_open_error(path);
    }
    const uint64_t size = std::filesystem::file_size(path);
    if (size >= in_memory_limit) {
        return read_sgf_group_region(file, start, length);
    }
    std::string text;
    // The text begins at byte 0 of the file, so start and length mean the same here as in the
    // streamed branch. This branch runs only below the limit, so the limit passed does not shorten
    // a file of the size just measured.
    read_file_to_string(path, text, in_memory_limit);
    std::istringstream memory(std::move(text), std::ios::binary);
    return read_sgf_group_region(memory, start, length);
}

} // namespace Vexlo::cad
