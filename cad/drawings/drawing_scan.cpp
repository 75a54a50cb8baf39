#include "cad/drawings/drawing_scan.h"
#include "cad/drawings/drawing_scan_internal.h"

#include "foundation/base/unicode.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>
#include <set>

#include <iconv.h>

namespace Vexlo::cad::drawings::scan {

using detail::colour_at;
using detail::colour_layer_of;
using detail::curve_damage;
using detail::layer_colour_of;
using detail::leader_colour;
using detail::leader_content_colour;
using detail::read_layer_colours;
using detail::trimmed;
using detail::upper;

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

} // namespace

std::string_view detail::trimmed(std::string_view s)
{
    while (!s.empty() && (blank(s.front()) || s.front() == '\v' || s.front() == '\f')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (blank(s.back()) || s.back() == '\v' || s.back() == '\f')) {
        s.remove_suffix(1);
    }
    return s;
}

std::string detail::upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

namespace {

std::string number_text(size_t n) { return std::to_string(n); }

// --- Reading groups ------------------------------------------------------------------------

constexpr std::string_view kBinarySentinel{"AutoCAD Binary DXF\r\n\x1a\0", 22};

// One line of an ASCII file from `at`, without its line end (LF, CR LF or CR); advances `at`.
std::string_view next_line(std::string_view bytes, size_t& at)
{
    const size_t start = at;
    const size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
        at = bytes.size();
        return bytes.substr(start);
    }
    at = end + 1;
    if (bytes[end] == '\r' && at < bytes.size() && bytes[at] == '\n') {
        ++at;
    }
    return bytes.substr(start, end - start);
}

bool read_ascii_groups(std::string_view bytes, dxf_file& f)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    f.data.assign(bytes.data(), bytes.size());
    const std::string_view data(f.data);
    f.groups.reserve(data.size() / 12); // DXF groups take some 12 bytes and more
    size_t at = 0;
    size_t line = 0;
    while (at < data.size()) {
        const size_t code_at = at;
        const std::string_view code_line = trimmed(next_line(data, at));
        ++line;
        if (code_line.empty() && data.find_first_not_of(" \t\r\n", code_at) == std::string_view::npos) {
            break; // blank lines at the end: without (0, EOF) before them, a file cut short
        }
        int32_t code = -1;
        const auto [end, error] = std::from_chars(code_line.data(), code_line.data() + code_line.size(), code);
        if (error != std::errc() || end != code_line.data() + code_line.size() || code < 0 || code > 32767) {
            f.error = "line " + number_text(line) + " is not a group code";
            return false;
        }
        if (at >= data.size()) {
            f.error = "it ends at line " + number_text(line) + " with a group code without its value: it was cut short";
            return false;
        }
        const size_t value_at = at;
        const std::string_view value = next_line(data, at);
        ++line;
        f.groups.push_back({code, line - 1, value_at, value.size()});
        if (code == 0 && trimmed(value) == "EOF") {
            return true;
        }
    }
    f.error = "it ends at line " + number_text(line) + " without (0, EOF): it was cut short";
    return false;
}

// The type of a binary group's value, by its code (the DXF reference's table of group codes).
enum class binary_type { text, chunk, int16, int32, int64, real, boolean };

binary_type type_of(int32_t code)
{
    const auto in = [code](int32_t low, int32_t high) { return code >= low && code <= high; };
    if (in(310, 319) || code == 1004) {
        return binary_type::chunk;
    }
    if (in(60, 79) || in(170, 179) || in(270, 289) || in(370, 389) || in(400, 409) || in(1060, 1070)) {
        return binary_type::int16;
    }
    if (in(90, 99) || in(420, 429) || in(440, 459) || code == 1071) {
        return binary_type::int32;
    }
    if (in(160, 169)) {
        return binary_type::int64;
    }
    if (in(10, 59) || in(110, 149) || in(210, 239) || in(460, 469) || in(1010, 1059)) {
        return binary_type::real;
    }
    if (in(290, 299)) {
        return binary_type::boolean;
    }
    return binary_type::text;
}

template <typename T>
T little_endian(const unsigned char* p)
{
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        v |= uint64_t(p[i]) << (8 * i);
    }
    T out;
    if constexpr (sizeof(T) == 8) {
        std::memcpy(&out, &v, 8);
    } else {
        using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>;
        const auto narrow = static_cast<U>(v);
        std::memcpy(&out, &narrow, sizeof(T));
    }
    return out;
}

// A binary DXF file: after the 22-byte sentinel, groups of a code (one byte, 255 and two bytes
// for codes beyond 254, in files of R12; two bytes, little-endian, later) and a value typed by
// the code: zero-ended strings, 2-, 4- or 8-byte integers, 8-byte reals, 1-byte flags, and
// binary chunks of a length byte and that many bytes. Every value is kept as the text an ASCII
// file would hold (reals as the shortest decimal that reads back exactly, chunks as hex).
bool read_binary_groups(std::string_view bytes, dxf_file& f)
{
    f.binary = true;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t at = kBinarySentinel.size();
    // The first group is (0, "SECTION"): its code is 00 00 in files with 2-byte codes.
    const bool wide_codes = n >= at + 2 && p[at] == 0 && p[at + 1] == 0;
    const auto cut_at = [](size_t group_at) {
        return "it ends inside the group at byte " + number_text(group_at) + ": it was cut short";
    };
    while (at < n) {
        const size_t group_at = at;
        int32_t code = 0;
        if (wide_codes) {
            if (n - at < 2) {
                f.error = cut_at(group_at);
                return false;
            }
            code = little_endian<int16_t>(p + at);
            at += 2;
        } else if (p[at] == 255) {
            if (n - at < 3) {
                f.error = cut_at(group_at);
                return false;
            }
            code = little_endian<int16_t>(p + at + 1);
            at += 3;
        } else {
            code = p[at];
            at += 1;
        }
        if (code < 0) {
            f.error = "byte " + number_text(group_at) + " is not a group code";
            return false;
        }
        std::string value;
        const auto need = [&](size_t size) {
            if (n - at < size) {
                return false;
            }
            return true;
        };
        switch (type_of(code)) {
        case binary_type::text: {
            const auto* end = static_cast<const unsigned char*>(std::memchr(p + at, 0, n - at));
            if (end == nullptr) {
                f.error = cut_at(group_at);
                return false;
            }
            value.assign(bytes.data() + at, static_cast<size_t>(end - (p + at)));
            at = static_cast<size_t>(end - p) + 1;
            if (value.find_first_of("\r\n") != std::string::npos) {
                f.error = "the string at byte " + number_text(group_at) + " holds a line break";
                return false;
            }
            break;
        }
        case binary_type::chunk: {
            if (!need(1) || !need(1 + size_t(p[at]))) {
                f.error = cut_at(group_at);
                return false;
            }
            const size_t size = p[at];
            static const char digits[] = "0123456789ABCDEF";
            for (size_t i = 0; i < size; ++i) {
                value += digits[p[at + 1 + i] >> 4];
                value += digits[p[at + 1 + i] & 15];
            }
            at += 1 + size;
            break;
        }
        case binary_type::int16:
            if (!need(2)) {
                f.error = cut_at(group_at);
                return false;
            }
            value = std::to_string(little_endian<int16_t>(p + at));
            at += 2;
            break;
        case binary_type::int32:
            if (!need(4)) {
                f.error = cut_at(group_at);
                return false;
            }
            value = std::to_string(little_endian<int32_t>(p + at));
            at += 4;
            break;
        case binary_type::int64:
            if (!need(8)) {
                f.error = cut_at(group_at);
                return false;
            }
            value = std::to_string(little_endian<int64_t>(p + at));
            at += 8;
            break;
        case binary_type::real: {
            if (!need(8)) {
                f.error = cut_at(group_at);
                return false;
            }
            const double v = little_endian<double>(p + at);
            at += 8;
            if (!std::isfinite(v)) {
                f.error = "the number at byte " + number_text(group_at) + " is not finite";
                return false;
            }
            char text[32];
            const auto result = std::to_chars(text, text + sizeof text, v);
            value.assign(text, result.ptr);
            break;
        }
        case binary_type::boolean:
            if (!need(1)) {
                f.error = cut_at(group_at);
                return false;
            }
            value = std::to_string(int(p[at]));
            at += 1;
            break;
        }
        f.groups.push_back({code, group_at, f.data.size(), value.size()});
        f.data += value;
        if (code == 0 && value == "EOF") {
            return true;
        }
    }
    f.error = "it ends at byte " + number_text(n) + " without (0, EOF): it was cut short";
    return false;
}

// Every SECTION closed by its ENDSEC before (0, EOF), as DXF ends; false, with `error`, for a
// file that does not (a section left open is a file cut short or joined wrongly).
bool sections_closed(dxf_file& f)
{
    const auto place_of = [&](const dxf_group& g) { return (f.binary ? "byte " : "line ") + number_text(g.line); };
    const dxf_group* open = nullptr;
    for (const dxf_group& g : f.groups) {
        if (g.code != 0) {
            continue;
        }
        const std::string word = upper(trimmed(f.value(g)));
        const std::string at = place_of(g);
        if (word == "SECTION") {
            if (open != nullptr) {
                f.error = "the section begun at " + place_of(*open) +
                          " has no ENDSEC before the SECTION at " + at;
                return false;
            }
            open = &g;
        } else if (word == "ENDSEC") {
            if (open == nullptr) {
                f.error = "the ENDSEC at " + at + " closes no section";
                return false;
            }
            open = nullptr;
        } else if (word == "EOF" && open != nullptr) {
            f.error = "the section begun at " + place_of(*open) +
                      " has no ENDSEC before EOF at " + at;
            return false;
        }
    }
    return true;
}

// --- The file's structure -------------------------------------------------------------------

// Whether a block name is that of a paper-space layout's block (*Paper_Space, *Paper_Space0,
// ...), in any letter case.
bool paper_space_name(std::string_view name)
{
    return upper(trimmed(name)).rfind("*PAPER_SPACE", 0) == 0;
}

// An entity's owner (group 330) as ezdxf takes it: the first of its own groups 330 before its
// first subclass marker (100), outside application groups (102 { ... 102 }); upper case, empty
// where it names none.
std::string owner_of(const dxf_file& f, const dxf_entity& e)
{
    bool in_application = false;
    for (size_t g = e.first + 1; g < e.own_end && g < f.groups.size(); ++g) {
        const dxf_group& group = f.groups[g];
        if (group.code == 100) {
            break;
        }
        if (group.code == 102) {
            in_application = trimmed(f.value(group)).substr(0, 1) == "{";
        } else if (group.code == 330 && !in_application) {
            return upper(trimmed(f.value(group)));
        }
    }
    return {};
}

// Moves the entities of `top` in paper space (dxf_file::paper) to `paper`. `records` are the
// BLOCK_RECORD entries of TABLES (name, handle); BLOCKs name their records too.
void set_apart_paper_space(dxf_file& f, const std::vector<std::pair<const dxf_group*, const dxf_group*>>& records)
{
    std::set<std::string> model, paper; // the handles of the layouts' block records
    const auto layout = [&](std::string_view name, std::string_view handle) {
        const std::string n = upper(trimmed(name));
        if (!handle.empty() && (n == "*MODEL_SPACE" || paper_space_name(n))) {
            (n == "*MODEL_SPACE" ? model : paper).insert(upper(trimmed(handle)));
        }
    };
    for (const auto& [name, handle] : records) {
        if (name != nullptr && handle != nullptr) {
            layout(f.value(*name), f.value(*handle));
        }
    }
    for (const dxf_block& b : f.blocks) {
        layout(b.name, b.record_handle);
    }
    std::vector<size_t> top;
    for (const size_t t : f.top) {
        const dxf_entity& e = f.entities[t];
        const std::string owner = owner_of(f, e);
        int64_t flag = 0;
        const dxf_group* space = f.find(e, 67);
        const bool in_paper = paper.count(owner) != 0 ||
                              (model.count(owner) == 0 && space != nullptr && dxf_integer_value(f.value(*space), flag) && flag != 0);
        (in_paper ? f.paper : top).push_back(t);
    }
    f.top = std::move(top);
}

void read_structure(dxf_file& f)
{
    enum class section { none, header, tables, entities, blocks, other } in = section::none;
    bool name_next = false;
    std::string variable;
    // The BLOCK_RECORD entries of TABLES: each one's name (group 2) and handle (group 5).
    std::vector<std::pair<const dxf_group*, const dxf_group*>> records;
    bool in_record = false;
    int64_t block = -1;          // the block being read
    bool block_header = false;   // between BLOCK and its first entity
    bool skipping = false;       // in an ENDBLK's groups
    int64_t sequence = -1;       // the POLYLINE or INSERT whose VERTEXes or ATTRIBs follow
    int64_t open = -1;           // the entity being read
    const auto close = [&](size_t end) {
        if (open < 0) {
            return;
        }
        dxf_entity& e = f.entities[static_cast<size_t>(open)];
        e.end = end;
        e.own_end = end;
        for (size_t g = e.first + 1; g < end; ++g) {
            if (f.groups[g].code == 101) {
                e.own_end = g;
                break;
            }
        }
        if (e.type == "POLYLINE") {
            sequence = open;
        } else if (e.type == "INSERT") {
            int64_t follows = 0;
            sequence = dxf_integer(f, e, 66, follows) && follows == 1 ? open : -1;
        }
        open = -1;
    };
    for (size_t g = 0; g < f.groups.size(); ++g) {
        const dxf_group& group = f.groups[g];
        const std::string_view value = f.value(group);
        if (group.code == 0) {
            close(g);
            const std::string word = upper(trimmed(value));
            block_header = false;
            skipping = false;
            in_record = in == section::tables && word == "BLOCK_RECORD";
            if (in_record) {
                records.emplace_back(nullptr, nullptr);
            }
            if (word == "SECTION") {
                name_next = true;
                in = section::none;
                f.sections.push_back({"", g});
                continue;
            }
            name_next = false;
            if (word == "ENDSEC" || word == "EOF") {
                in = section::none;
                sequence = -1;
                continue;
            }
            if (in == section::blocks && word == "BLOCK") {
                block = static_cast<int64_t>(f.blocks.size());
                f.blocks.emplace_back();
                f.blocks.back().first = g;
                block_header = true;
                sequence = -1;
                continue;
            }
            if (in == section::blocks && word == "ENDBLK") {
                if (block >= 0) {
                    dxf_block& b = f.blocks[static_cast<size_t>(block)];
                    b.ended = true;
                    // GDAL/OGR keeps the first of a name and no empty block.
                    if (!b.entities.empty()) {
                        f.block_by_name.emplace(upper(b.name), static_cast<size_t>(block));
                    }
                }
                block = -1;
                skipping = true;
                sequence = -1;
                continue;
            }
            if (in != section::entities && !(in == section::blocks && block >= 0)) {
                continue;
            }
            dxf_entity e;
            e.type = word;
            e.first = g;
            e.block = in == section::entities ? -1 : block;
            const size_t index = f.entities.size();
            if (sequence >= 0) {
                const std::string& owner = f.entities[static_cast<size_t>(sequence)].type;
                if ((owner == "POLYLINE" && (word == "VERTEX" || word == "SEQEND")) ||
                    (owner == "INSERT" && (word == "ATTRIB" || word == "SEQEND"))) {
                    e.owner = sequence;
                    f.entities[static_cast<size_t>(sequence)].children.push_back(index);
                }
                if (e.owner < 0 || word == "SEQEND") {
                    sequence = -1;
                }
            }
            if (e.owner < 0) {
                if (e.block < 0) {
                    f.top.push_back(index);
                } else {
                    f.blocks[static_cast<size_t>(e.block)].entities.push_back(index);
                }
            }
            f.entities.push_back(std::move(e));
            open = static_cast<int64_t>(index);
            continue;
        }
        if (name_next && group.code == 2) {
            name_next = false;
            const std::string name = upper(trimmed(value));
            in = name == "HEADER" ? section::header : name == "ENTITIES" ? section::entities
                 : name == "BLOCKS" ? section::blocks : name == "TABLES" ? section::tables : section::other;
            f.sections.back().name = name;
            continue;
        }
        if (in_record && (group.code == 2 || group.code == 5)) {
            const dxf_group*& field = group.code == 2 ? records.back().first : records.back().second;
            field = field != nullptr ? field : &group;
        }
        if (in == section::header) {
            if (group.code == 9) {
                variable = std::string(trimmed(value));
            } else if (variable == "$ACADVER" && group.code == 1) {
                f.version = upper(trimmed(value));
            } else if (variable == "$DWGCODEPAGE" && group.code == 3) {
                f.code_page = upper(trimmed(value));
            }
        } else if (block_header && !skipping && block >= 0) {
            dxf_block& b = f.blocks[static_cast<size_t>(block)];
            if (group.code == 2) {
                b.name = std::string(value);
            } else if ((group.code == 10 || group.code == 20 || group.code == 30) &&
                       b.base_group[static_cast<size_t>(group.code / 10 - 1)] < 0) {
                b.base_group[static_cast<size_t>(group.code / 10 - 1)] = static_cast<int64_t>(g);
            } else if (group.code == 330) {
                b.record_handle = std::string(value);
            }
        }
    }
    close(f.groups.size());
    set_apart_paper_space(f, records);
}

} // namespace

const dxf_group* dxf_file::find(const dxf_entity& e, int32_t code) const
{
    for (size_t g = e.first + 1; g < e.own_end && g < groups.size(); ++g) {
        if (groups[g].code == code) {
            return &groups[g];
        }
    }
    return nullptr;
}

int64_t dxf_file::block_named(std::string_view name) const
{
    const auto at = block_by_name.find(upper(name));
    return at == block_by_name.end() ? -1 : static_cast<int64_t>(at->second);
}

std::string dxf_file::where(size_t entity) const
{
    if (entity >= entities.size()) {
        return "an entity";
    }
    const dxf_entity& e = entities[entity];
    std::string text = (e.type.empty() ? std::string("an entity") : e.type) +
                       (binary ? " at byte " : " at line ") + number_text(groups[e.first].line);
    if (e.block >= 0) {
        text += " in block \"" + blocks[static_cast<size_t>(e.block)].name + "\"";
    }
    return text;
}

dxf_file read_dxf(std::string_view bytes)
{
    dxf_file f;
    const bool ok = bytes.substr(0, kBinarySentinel.size()) == kBinarySentinel ? read_binary_groups(bytes, f)
                                                                               : read_ascii_groups(bytes, f);
    if (ok && f.groups.empty()) {
        f.error = "it holds no DXF groups";
    }
    if (f.error.empty()) {
        sections_closed(f);
    }
    if (!f.error.empty()) {
        f.groups.clear();
        return f;
    }
    read_structure(f);
    read_layer_colours(f);
    return f;
}

std::string dxf_section_order(const dxf_file& f)
{
    // GDAL/OGR's order of the sections before ENTITIES.
    static const std::array<std::string_view, 4> before{"HEADER", "CLASSES", "TABLES", "BLOCKS"};
    static const std::string rule = "GDAL/OGR reads only HEADER, CLASSES, TABLES and BLOCKS before ENTITIES, in that order, each once";
    const auto where = [&](const dxf_section& s) {
        return "its " + (s.name.empty() ? std::string("unnamed") : s.name) + " section (" + (f.binary ? "byte " : "line ") +
               number_text(f.groups[s.first].line) + ")";
    };
    size_t next = 0;                    // the first of `before` that may still come
    const dxf_section* last = nullptr;  // the last of them that came
    const dxf_section* entities = nullptr;
    for (const dxf_section& s : f.sections) {
        if (entities != nullptr) {
            if (s.name == "ENTITIES" || s.name == "BLOCKS") {
                return where(s) + " follows " + where(*entities) + ", where GDAL/OGR reads no more " +
                       (s.name == "BLOCKS" ? "blocks" : "entities");
            }
            continue;
        }
        if (s.name == "ENTITIES") {
            entities = &s;
            continue;
        }
        const auto at = std::find(before.begin(), before.end(), s.name);
        if (at == before.end()) {
            return where(s) + " comes before its ENTITIES section: " + rule;
        }
        if (static_cast<size_t>(at - before.begin()) < next) {
            return where(s) + " follows " + where(*last) + ": " + rule;
        }
        next = static_cast<size_t>(at - before.begin()) + 1;
        last = &s;
    }
    return entities == nullptr ? "it has no ENTITIES section" : std::string();
}

namespace {

// `text` without the blanks around it and a leading '+' (which from_chars does not take); empty
// where a sign follows the '+'.
std::string_view unsigned_or_minus(std::string_view text)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return {};
        }
    }
    return text;
}

// Whether `text` (unsigned_or_minus) is written as a decimal number: an optional '-', digits with
// an optional point, an optional exponent; whatever its size. from_chars also takes "inf" and
// "nan", which are not.
bool decimal_number(std::string_view text)
{
    const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
    if (digits.empty() || !((digits.front() >= '0' && digits.front() <= '9') || digits.front() == '.')) {
        return false;
    }
    double v = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    return (error == std::errc() || error == std::errc::result_out_of_range) && end == text.data() + text.size();
}

} // namespace

bool dxf_real_value(std::string_view text, double& value)
{
    text = unsigned_or_minus(text);
    double v = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
        return false;
    }
    value = v;
    return true;
}

bool dxf_integer_value(std::string_view text, int64_t& value)
{
    text = unsigned_or_minus(text);
    int64_t v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || error != std::errc()) {
        return false;
    }
    // A fraction of zeros ("1.0", "1."), as GDAL/OGR (atoi) and ezdxf read it: the integer.
    const std::string_view rest = text.substr(static_cast<size_t>(end - text.data()));
    if (!rest.empty() && (rest.front() != '.' || rest.find_first_not_of('0', 1) != std::string_view::npos)) {
        return false;
    }
    value = v;
    return true;
}

std::string dxf_number_damage(const dxf_file& f)
{
    const auto place = [&](size_t line) { return (f.binary ? "byte " : "line ") + number_text(line); };
    std::string section;           // the name of the section the groups are in
    bool section_name_next = false; // after (0, SECTION)
    const dxf_group* object = nullptr;   // the group 0 of the table entry or object being read
    const dxf_group* variable = nullptr; // in HEADER, the group 9 of the variable being read
    size_t next = 0; // the first entity not wholly before the group
    for (size_t g = 0; g < f.groups.size(); ++g) {
        const dxf_group& group = f.groups[g];
        const std::string_view value = f.value(group);
        if (group.code == 0) {
            section_name_next = upper(trimmed(value)) == "SECTION";
            object = &group;
            variable = nullptr;
            continue;
        }
        if (section_name_next && group.code == 2) {
            section = upper(trimmed(value));
            section_name_next = false;
            object = nullptr;
            continue;
        }
        if (group.code == 9) {
            variable = &group;
        }
        const binary_type type = type_of(group.code);
        const bool integer = type == binary_type::int16 || type == binary_type::int32 || type == binary_type::int64 ||
                             type == binary_type::boolean;
        if (!integer && type != binary_type::real) {
            continue;
        }
        int64_t whole = 0;
        const std::string_view number = unsigned_or_minus(value);
        if (integer ? dxf_integer_value(value, whole) : decimal_number(number)) {
            continue;
        }
        std::string what;
        while (next < f.entities.size() && f.entities[next].end <= g) {
            ++next;
        }
        if (next < f.entities.size() && f.entities[next].first < g) {
            what = f.where(next);
        } else if (variable != nullptr) {
            what = "header variable " + std::string(trimmed(f.value(*variable))) + " at " + place(variable->line);
        } else if (object != nullptr) {
            what = std::string(trimmed(f.value(*object))) + " at " + place(object->line) +
                   (section.empty() ? std::string() : " in the " + section + " section");
        } else {
            what = "section at " + place(group.line);
        }
        // The value as it is, shown in printable ASCII.
        std::string shown;
        for (const char c : trimmed(value).substr(0, 40)) {
            shown += c >= ' ' && c <= '~' ? c : '?';
        }
        if (trimmed(value).size() > 40) {
            shown += "...";
        }
        // Digits only (after a '-'): a whole number, too large for the integers DXF holds.
        const std::string_view magnitude = !number.empty() && number.front() == '-' ? number.substr(1) : number;
        const bool digits = !magnitude.empty() && magnitude.find_first_not_of("0123456789") == std::string_view::npos;
        return "the " + what + " cannot be read: its group " + std::to_string(group.code) + " at " +
               place(f.binary ? group.line : group.line + 1) + " holds \"" + shown + "\", which is " +
               (!integer         ? "not a number"
                : digits         ? "beyond a 64-bit integer"
                : decimal_number(number) ? "not a whole number"
                                         : "not a number");
    }
    return {};
}

bool dxf_real(const dxf_file& f, const dxf_entity& e, int32_t code, double& value)
{
    const dxf_group* g = f.find(e, code);
    return g != nullptr && dxf_real_value(f.value(*g), value);
}

bool dxf_integer(const dxf_file& f, const dxf_entity& e, int32_t code, int64_t& value)
{
    const dxf_group* g = f.find(e, code);
    return g != nullptr && dxf_integer_value(f.value(*g), value);
}

std::array<double, 3> dxf_extrusion(const dxf_file& f, const dxf_entity& e)
{
    std::array<double, 3> n{0, 0, 1};
    for (int32_t k = 0; k < 3; ++k) {
        double v = 0.0;
        if (dxf_real(f, e, 210 + 10 * k, v)) {
            n[static_cast<size_t>(k)] = v;
        }
    }
    return n;
}

namespace {

int64_t leader_block_of(const dxf_file& f, const dxf_entity& e);

// The block an INSERT or DIMENSION names, or a MULTILEADER's content block; -1 for none.
int64_t block_referenced_by(const dxf_file& f, const dxf_entity& e)
{
    if (e.type == "INSERT" || e.type == "DIMENSION") {
        const dxf_group* name = f.find(e, 2);
        return name != nullptr ? f.block_named(f.value(*name)) : -1;
    }
    if (e.type == "MULTILEADER" || e.type == "MLEADER") {
        return leader_block_of(f, e);
    }
    return -1;
}

// A block's base point; false when a coordinate of it is given and is not a number.
bool base_point(const dxf_file& f, const dxf_block& b, std::array<double, 3>& base)
{
    base = {0, 0, 0};
    for (size_t k = 0; k < 3; ++k) {
        if (b.base_group[k] >= 0 && !dxf_real_value(f.value(f.groups[static_cast<size_t>(b.base_group[k])]), base[k])) {
            return false;
        }
    }
    return true;
}

// An INSERT's insertion point (10, 20, 30), rotation (50, degrees) and scales (41, 42, 43);
// false when one given is not a number.
bool insert_numbers(const dxf_file& f, const dxf_entity& e, std::array<double, 3>& at, double& angle, std::array<double, 3>& scale)
{
    at = {0, 0, 0};
    scale = {1, 1, 1};
    angle = 0.0;
    for (int32_t k = 0; k < 3; ++k) {
        const auto i = static_cast<size_t>(k);
        if ((f.find(e, 10 + 10 * k) != nullptr && !dxf_real(f, e, 10 + 10 * k, at[i])) ||
            (f.find(e, 41 + k) != nullptr && !dxf_real(f, e, 41 + k, scale[i]))) {
            return false;
        }
    }
    return f.find(e, 50) == nullptr || dxf_real(f, e, 50, angle);
}

// Where GDAL/OGR is to read each block reference from: a block's base point b taken into its
// references, p - R·S·b (in the reference's object system), and the base point read as the
// origin, for every block that only INSERTs name and whose numbers all read. (GDAL/OGR carries
// the base point of a block through the object system of a reference within it, not of the
// reference to it: a reference of extrusion other than +Z in a block of a base point other than
// the origin landed elsewhere.)
struct moved_bases {
    std::vector<bool> block_moved;
    std::map<size_t, std::array<double, 3>> insert_at; // INSERT -> its point, p - R·S·b
};

moved_bases move_bases(const dxf_file& f)
{
    moved_bases m;
    m.block_moved.assign(f.blocks.size(), false);
    std::vector<bool> kept(f.blocks.size(), false);
    std::vector<std::array<double, 3>> bases(f.blocks.size(), {0, 0, 0});
    for (size_t b = 0; b < f.blocks.size(); ++b) {
        kept[b] = !base_point(f, f.blocks[b], bases[b]) || (bases[b][0] == 0 && bases[b][1] == 0 && bases[b][2] == 0);
    }
    for (const dxf_entity& e : f.entities) {
        const int64_t b = block_referenced_by(f, e);
        if (b < 0 || kept[static_cast<size_t>(b)]) {
            continue;
        }
        std::array<double, 3> at{}, scale{};
        double angle = 0.0;
        if (e.type != "INSERT" || !insert_numbers(f, e, at, angle, scale)) {
            kept[static_cast<size_t>(b)] = true;
        }
    }
    for (size_t i = 0; i < f.entities.size(); ++i) {
        const dxf_entity& e = f.entities[i];
        const dxf_group* name = e.type == "INSERT" ? f.find(e, 2) : nullptr;
        const int64_t b = name != nullptr ? f.block_named(f.value(*name)) : -1;
        if (b < 0 || kept[static_cast<size_t>(b)]) {
            continue;
        }
        std::array<double, 3> at{}, scale{};
        double angle = 0.0;
        insert_numbers(f, e, at, angle, scale);
        const std::array<double, 3>& base = bases[static_cast<size_t>(b)];
        const double c = std::cos(angle * std::numbers::pi / 180.0), s = std::sin(angle * std::numbers::pi / 180.0);
        const double x = scale[0] * base[0], y = scale[1] * base[1];
        m.insert_at[i] = {at[0] - (c * x - s * y), at[1] - (s * x + c * y), at[2] - scale[2] * base[2]};
        m.block_moved[static_cast<size_t>(b)] = true;
    }
    return m;
}

std::string exact_text(double v)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, v);
    return std::string(text, result.ptr);
}

// What the copy mends or gives GDAL/OGR in another form, beside the mending above:
// - a sequence that no SEQEND ends (a POLYLINE's VERTEXes, a top-level INSERT's ATTRIBs of flag
//   66), which GDAL/OGR reads on into the entities that follow (a POLYLINE swallows them, an
//   INSERT stops the whole reading): closed by a SEQEND after its last VERTEX or ATTRIB, or after
//   the entity where it holds none (`seqend_after`: the groups a SEQEND follows); an INSERT in a
//   block of flag 66 and no ATTRIB reads as one without (its flag 0);
// - an entity this reader draws itself (dxf_drawn_here): a LINE of no length, with only the
//   groups that say how it looks (layer, colour, line type and weight, visibility, handle,
//   subclasses).
void mend_for_gdal(const dxf_file& f, std::map<size_t, std::string>& replaced, std::vector<bool>& skipped,
                   std::vector<bool>& seqend_after)
{
    for (const dxf_entity& e : f.entities) {
        int64_t follows = 0;
        const bool sequence = e.type == "POLYLINE" ||
                              (e.type == "INSERT" && dxf_integer(f, e, 66, follows) && follows == 1);
        if (sequence && e.type == "INSERT" && e.block >= 0) {
            if (e.children.empty()) {
                replaced[static_cast<size_t>(f.find(e, 66) - f.groups.data())] = "0";
            }
        } else if (sequence && (e.children.empty() || f.entities[e.children.back()].type != "SEQEND")) {
            seqend_after[(e.children.empty() ? e.end : f.entities[e.children.back()].end) - 1] = true;
        }
        if (dxf_drawn_here(e)) {
            replaced[e.first] = "LINE";
            for (size_t g = e.first + 1; g < e.end; ++g) {
                const int32_t code = f.groups[g].code;
                const bool looks = code == 5 || code == 6 || code == 8 || code == 48 || code == 60 || code == 62 ||
                                   code == 67 || code == 100 || code == 370 || code == 420 || code == 430 || code == 440;
                skipped[g] = skipped[g] || g >= e.own_end || !looks;
            }
        }
    }
}

// The groups after which a HATCH's spline edge lacks its count of fit points (group 97), as
// files before R2010 (AC1024) write it: GDAL/OGR reads such an edge only with the count after
// its control points (it takes the next edge, or the path's count of source objects, as part of
// it and drops the edge with what follows, or fails past the entity's end). Marked after a whole
// edge as GDAL/OGR reads one: 72 (4), 94, 73, 74, 95, 96, the knots (40), then the control
// points (10, 20, each perhaps with its weight 42).
std::vector<bool> missing_fit_counts(const dxf_file& f)
{
    std::vector<bool> after(f.groups.size(), false);
    for (const dxf_entity& e : f.entities) {
        if (e.type != "HATCH") {
            continue;
        }
        const size_t end = std::min(e.own_end, f.groups.size());
        const auto code = [&](size_t g) { return g < end ? f.groups[g].code : -1; };
        for (size_t g = e.first + 1; g < end; ++g) {
            int64_t type = 0;
            if (code(g) != 72 || code(g + 1) != 94 || !dxf_integer_value(f.value(f.groups[g]), type) || type != 4) {
                continue;
            }
            size_t k = g + 1;
            bool whole = true;
            for (const int32_t c : {94, 73, 74, 95, 96}) {
                whole = whole && code(k) == c;
                ++k;
            }
            if (!whole || code(k) != 40) {
                continue;
            }
            while (code(k) == 40) {
                ++k;
            }
            if (code(k) != 10) {
                continue;
            }
            while (code(k) == 10 && code(k + 1) == 20) {
                k += code(k + 2) == 42 ? 3 : 2;
            }
            // A 97 here is the fit count where fit points (11), tangents (12, 13), the path's count
            // of source objects (97) or the next edge (72) follow it; else it is that count of
            // source objects, which ends the path after its last edge.
            const int32_t then = code(k + 1);
            const bool counted = code(k) == 97 && (then == 11 || then == 12 || then == 13 || then == 97 || then == 72);
            if (!counted && code(k) != 10) {
                after[k - 1] = true;
            }
            g = k - 1;
        }
    }
    return after;
}

// Whether a group 0 ends the section it lies in (ENDSEC, EOF, or the next SECTION).
bool section_word(const dxf_file& f, const dxf_group& g)
{
    const std::string word = upper(trimmed(f.value(g)));
    return word == "ENDSEC" || word == "EOF" || word == "SECTION";
}

} // namespace

int64_t dxf_block_used(const dxf_file& f, const dxf_entity& e) { return block_referenced_by(f, e); }

std::vector<size_t> dxf_block_order(const dxf_file& f)
{
    // The blocks each block uses, in the order its entities name them.
    std::vector<std::vector<size_t>> uses(f.blocks.size());
    for (size_t b = 0; b < f.blocks.size(); ++b) {
        for (const size_t index : f.blocks[b].entities) {
            const int64_t used = block_referenced_by(f, f.entities[index]);
            if (used >= 0 && static_cast<size_t>(used) != b) {
                uses[b].push_back(static_cast<size_t>(used));
            }
        }
    }
    // Depth first from each block in file order, a block written once the blocks it uses are
    // (those of a cycle where they are met); iterative, for chains of any depth.
    enum : uint8_t { unseen, open, written };
    std::vector<uint8_t> state(f.blocks.size(), unseen);
    std::vector<size_t> order;
    order.reserve(f.blocks.size());
    std::vector<std::pair<size_t, size_t>> stack; // a block, and the next of its uses to visit
    for (size_t root = 0; root < f.blocks.size(); ++root) {
        if (state[root] != unseen) {
            continue;
        }
        state[root] = open;
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            const size_t b = stack.back().first;
            const size_t k = stack.back().second;
            if (k < uses[b].size()) {
                ++stack.back().second;
                const size_t used = uses[b][k];
                if (state[used] == unseen) {
                    state[used] = open;
                    stack.emplace_back(used, 0);
                }
                continue;
            }
            state[b] = written;
            order.push_back(b);
            stack.pop_back();
        }
    }
    return order;
}

std::string dxf_copy_for_gdal(const dxf_file& f)
{
    const moved_bases moved = move_bases(f);
    // The groups that moved_bases gives other values: block base points and insertion points.
    std::map<size_t, std::string> replaced;
    for (size_t b = 0; b < f.blocks.size(); ++b) {
        for (const int64_t g : f.blocks[b].base_group) {
            if (moved.block_moved[b] && g >= 0) {
                replaced[static_cast<size_t>(g)] = "0";
            }
        }
    }
    std::vector<bool> skipped(f.groups.size(), false); // insertion points given anew after group 0
    for (const auto& [index, at] : moved.insert_at) {
        const dxf_entity& e = f.entities[index];
        for (int32_t code : {10, 20, 30}) {
            if (const dxf_group* g = f.find(e, code)) {
                skipped[static_cast<size_t>(g - f.groups.data())] = true;
            }
        }
    }
    // The ATTRIBs of a reference within a block, which GDAL/OGR shows only of top-level ones, as
    // TEXTs of that block (an ATTRIB's vertical alignment, group 74, is a TEXT's 73; its 73, the
    // field length, and its embedded objects are left out), the reference holding no sequence.
    std::map<size_t, int32_t> renamed; // group -> its code in the copy
    for (const dxf_entity& e : f.entities) {
        if (e.type != "INSERT" || e.block < 0 || e.children.empty()) {
            continue;
        }
        if (const dxf_group* follows = f.find(e, 66)) {
            replaced[static_cast<size_t>(follows - f.groups.data())] = "0";
        }
        for (const size_t child : e.children) {
            const dxf_entity& c = f.entities[child];
            if (c.type != "ATTRIB") {
                std::fill(skipped.begin() + static_cast<ptrdiff_t>(c.first), skipped.begin() + static_cast<ptrdiff_t>(c.end), true);
                continue;
            }
            replaced[c.first] = "TEXT";
            for (size_t g = c.first + 1; g < c.end; ++g) {
                if (g >= c.own_end || f.groups[g].code == 73) {
                    skipped[g] = true;
                } else if (f.groups[g].code == 74) {
                    renamed[g] = 73;
                }
            }
        }
    }
    // A DIMENSION within a block that has its own block, which GDAL/OGR draws itself there
    // rather than read that block (as it does at top level): a reference to that block, at the
    // origin (the dimension's block is drawn in the coordinates of the block holding it), of the
    // dimension's layer and colour.
    for (const dxf_entity& e : f.entities) {
        const dxf_group* name = e.type == "DIMENSION" && e.block >= 0 ? f.find(e, 2) : nullptr;
        if (name == nullptr || f.block_named(f.value(*name)) < 0) {
            continue;
        }
        replaced[e.first] = "INSERT";
        for (size_t g = e.first + 1; g < e.end; ++g) {
            const int32_t code = f.groups[g].code;
            const bool kept = g < e.own_end && (code == 8 || code == 6 || code == 62 || code == 370 || code == 420 ||
                                                &f.groups[g] == name);
            skipped[g] = !kept;
        }
    }
    std::vector<bool> seqend_after(f.groups.size(), false);
    mend_for_gdal(f, replaced, skipped, seqend_after);
    // Paper space is left out, each entity with its sequence.
    std::vector<bool> paper(f.groups.size(), false);
    for (const size_t p : f.paper) {
        const dxf_entity& e = f.entities[p];
        std::fill(paper.begin() + static_cast<ptrdiff_t>(e.first), paper.begin() + static_cast<ptrdiff_t>(e.end), true);
        for (const size_t child : e.children) {
            const dxf_entity& c = f.entities[child];
            std::fill(paper.begin() + static_cast<ptrdiff_t>(c.first), paper.begin() + static_cast<ptrdiff_t>(c.end), true);
        }
    }
    const std::vector<bool> fit_count_after = missing_fit_counts(f);
    const bool has_header = std::any_of(f.sections.begin(), f.sections.end(), [](const dxf_section& s) { return s.name == "HEADER"; });
    std::string out;
    out.reserve(f.data.size() + f.groups.size() * 4 + f.entities.size() * 24);
    std::vector<bool> top(f.entities.size(), false);
    for (const size_t t : f.top) {
        top[t] = true;
    }
    const auto put = [&](int32_t code, std::string_view value) {
        char digits[16];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, code).ptr);
        out += '\n';
        out += value;
        out += '\n';
    };
    // A group as the copy holds it (its code or value given anew above).
    const auto put_group = [&](size_t g) {
        const auto code = renamed.find(g);
        const auto value = replaced.find(g);
        put(code != renamed.end() ? code->second : f.groups[g].code,
            value != replaced.end() ? std::string_view(value->second) : f.value(f.groups[g]));
    };
    // An entity of a block alone, as it is there, for GDAL/OGR to draw in the block's coordinates:
    // marked as itself, with a handle of its own (dxf_alone_entity); a POLYLINE with its
    // sequence, closed by a SEQEND (GDAL/OGR takes what follows a POLYLINE into it up to one).
    const auto put_alone = [&](size_t index) {
        const dxf_entity& e = f.entities[index];
        put_group(e.first);
        put(dxf_mark_code, number_text(index));
        put(5, number_text(f.entities.size() + index));
        for (size_t g = e.first + 1; g < e.end; ++g) {
            if (!skipped[g] && f.groups[g].code != 5) {
                put_group(g);
            }
            if (fit_count_after[g]) {
                put(97, "0");
            }
        }
        if (e.type == "POLYLINE") {
            bool closed = false;
            for (const size_t child : e.children) {
                const dxf_entity& c = f.entities[child];
                for (size_t g = c.first; g < c.end; ++g) {
                    if (!skipped[g]) {
                        put_group(g);
                    }
                }
                closed = closed || c.type == "SEQEND";
            }
            if (!closed) {
                put(0, "SEQEND");
            }
        }
    };
    const std::vector<size_t> alone = dxf_drawn_alone(f);
    bool section_name_next = false; // after (0, SECTION), up to its name
    bool alone_put = false;
    size_t next = 0; // the next entity whose group 0 is to come
    int64_t in_top = -1;
    int64_t reference = -1; // the INSERT or DIMENSION whose own groups these are, until its block's name
    // Where the copy goes on from group g, which need not follow the group before it (the blocks
    // are reordered): the entities from g on, and no entity's groups open.
    const auto go_to = [&](size_t g) {
        next = static_cast<size_t>(std::partition_point(f.entities.begin(), f.entities.end(),
                                                        [g](const dxf_entity& e) { return e.first < g; }) -
                                   f.entities.begin());
        in_top = -1;
        reference = -1;
    };
    const auto put_at = [&](size_t g) {
        const dxf_group& group = f.groups[g];
        while (next < f.entities.size() && f.entities[next].first < g) {
            ++next;
        }
        if (paper[g]) {
            return;
        }
        if (!has_header && !f.sections.empty() && g == f.sections.front().first) {
            // GDAL/OGR reads a file whose first section is other than HEADER, TABLES or ENTITIES
            // (such as BLOCKS) as no DXF file at all.
            put(0, "SECTION");
            put(2, "HEADER");
            put(0, "ENDSEC");
        }
        if (group.code == 0) {
            section_name_next = upper(trimmed(f.value(group))) == "SECTION";
        } else if (section_name_next && group.code == 2) {
            section_name_next = false;
            if (!alone_put && upper(trimmed(f.value(group))) == "ENTITIES") {
                put_group(g);
                for (const size_t index : alone) {
                    put_alone(index);
                }
                alone_put = true;
                return;
            }
        }
        if (skipped[g]) {
            return; // an insertion point given anew after group 0, or left out (above)
        }
        if (in_top >= 0 && g >= f.entities[static_cast<size_t>(in_top)].end) {
            in_top = -1;
        }
        if (reference >= 0 && g >= f.entities[static_cast<size_t>(reference)].own_end) {
            reference = -1;
        }
        if (reference >= 0 && group.code == 2) {
            // Block names are the same in any letter case; GDAL/OGR looks them up as spelt.
            const int64_t b = f.block_named(f.value(group));
            put(2, b >= 0 ? std::string_view(f.blocks[static_cast<size_t>(b)].name) : f.value(group));
            reference = -1;
            return;
        }
        if (next < f.entities.size() && f.entities[next].first == g) {
            const dxf_entity& e = f.entities[next];
            if (e.type == "INSERT" || e.type == "DIMENSION") {
                reference = static_cast<int64_t>(next);
            }
            const auto as = replaced.find(g);
            put(group.code, as != replaced.end() ? std::string_view(as->second) : f.value(group));
            if (e.owner < 0 || (e.type != "VERTEX" && e.type != "SEQEND")) {
                put(dxf_mark_code, number_text(next));
            }
            if (top[next]) {
                put(5, number_text(next));
                in_top = static_cast<int64_t>(next);
            }
            if (const auto at = moved.insert_at.find(next); at != moved.insert_at.end()) {
                for (size_t k = 0; k < 3; ++k) {
                    put(10 + 10 * static_cast<int32_t>(k), exact_text(at->second[k]));
                }
            }
            return;
        }
        if (in_top >= 0 && group.code == 5) {
            return; // the entity's own handle: given above
        }
        put_group(g);
    };
    // A group, then what the copy adds after it: a SEQEND closing a sequence that lacks one, a
    // spline edge's count of fit points (nothing after a group of paper space).
    const auto put_with_mending = [&](size_t g) {
        put_at(g);
        if (paper[g]) {
        } else if (seqend_after[g]) {
            put(0, "SEQEND");
        } else if (fit_count_after[g]) {
            put(97, "0");
        }
    };
    // The blocks of each BLOCKS section in dxf_block_order, each with the groups up to the next
    // block or the section's end (its ENDBLK, and what lies between it and the next BLOCK).
    const std::vector<size_t> order = dxf_block_order(f);
    std::vector<size_t> rank(f.blocks.size(), 0);
    for (size_t k = 0; k < order.size(); ++k) {
        rank[order[k]] = k;
    }
    size_t b = 0; // the next block in file order
    for (size_t g = 0; g < f.groups.size();) {
        if (b == f.blocks.size() || f.blocks[b].first != g) {
            put_with_mending(g++);
            continue;
        }
        size_t section_end = g + 1;
        while (section_end < f.groups.size() && !(f.groups[section_end].code == 0 && section_word(f, f.groups[section_end]))) {
            ++section_end;
        }
        size_t last = b + 1;
        while (last < f.blocks.size() && f.blocks[last].first < section_end) {
            ++last;
        }
        std::vector<size_t> section_blocks(last - b);
        std::iota(section_blocks.begin(), section_blocks.end(), b);
        std::sort(section_blocks.begin(), section_blocks.end(), [&](size_t x, size_t y) { return rank[x] < rank[y]; });
        for (const size_t block : section_blocks) {
            if (!f.blocks[block].ended) {
                // No block of this reader (nor of ezdxf, which leaves it out): GDAL/OGR would read
                // the block written after it into it.
                continue;
            }
            const size_t end = block + 1 < last ? f.blocks[block + 1].first : section_end;
            go_to(f.blocks[block].first);
            for (size_t h = f.blocks[block].first; h < end; ++h) {
                put_with_mending(h);
            }
        }
        go_to(section_end);
        g = section_end;
        b = last;
    }
    return out;
}

bool dxf_marked_entity(const dxf_file& f, std::string_view text, size_t& entity)
{
    int64_t n = 0;
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string_view::npos ||
        !dxf_integer_value(text, n) || n < 0 || static_cast<uint64_t>(n) >= f.entities.size()) {
        return false;
    }
    entity = static_cast<size_t>(n);
    return true;
}

bool dxf_alone_entity(const dxf_file& f, std::string_view text, size_t& entity)
{
    int64_t n = 0;
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string_view::npos ||
        !dxf_integer_value(text, n) || n < 0 || static_cast<uint64_t>(n) < f.entities.size() ||
        static_cast<uint64_t>(n) - f.entities.size() >= f.entities.size()) {
        return false;
    }
    entity = static_cast<size_t>(n) - f.entities.size();
    return true;
}

// --- Texts ---------------------------------------------------------------------------------

namespace {

struct code_page_name {
    const char* declared;
    const char* iconv;
};

// $DWGCODEPAGE values and iconv's names of their encodings.
constexpr code_page_name kCodePages[] = {
    {"ANSI_874", "CP874"},       {"ANSI_932", "CP932"},       {"ANSI_936", "CP936"},
    {"ANSI_949", "CP949"},       {"ANSI_950", "CP950"},       {"ANSI_1250", "CP1250"},
    {"ANSI_1251", "CP1251"},     {"ANSI_1252", "CP1252"},     {"ANSI_1253", "CP1253"},
    {"ANSI_1254", "CP1254"},     {"ANSI_1255", "CP1255"},     {"ANSI_1256", "CP1256"},
    {"ANSI_1257", "CP1257"},     {"ANSI_1258", "CP1258"},     {"ANSI_1361", "JOHAB"},
    {"DOS437", "CP437"},         {"DOS850", "CP850"},         {"DOS852", "CP852"},
    {"DOS855", "CP855"},         {"DOS857", "CP857"},         {"DOS860", "CP860"},
    {"DOS861", "CP861"},         {"DOS863", "CP863"},         {"DOS864", "CP864"},
    {"DOS865", "CP865"},         {"DOS866", "CP866"},         {"DOS869", "CP869"},
    {"DOS932", "CP932"},         {"ISO8859-1", "ISO-8859-1"}, {"ISO8859-2", "ISO-8859-2"},
    {"ISO8859-3", "ISO-8859-3"}, {"ISO8859-4", "ISO-8859-4"}, {"ISO8859-5", "ISO-8859-5"},
    {"ISO8859-6", "ISO-8859-6"}, {"ISO8859-7", "ISO-8859-7"}, {"ISO8859-8", "ISO-8859-8"},
    {"ISO8859-9", "ISO-8859-9"}, {"ISO8859-10", "ISO-8859-10"}, {"MACINTOSH", "MACINTOSH"},
    {"BIG5", "BIG5"},            {"KSC5601", "CP949"},        {"JOHAB", "JOHAB"},
    {"GB2312", "GB2312"},        {"ASCII", "ASCII"},          {"ANSI_65001", "UTF-8"},
};

// The five bytes that Windows-1252 leaves undefined and iconv refuses; Windows (and the programs
// that write these files) reads each as the C1 control character of the same number.
bool undefined_in_cp1252(unsigned char b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

// The length of the UTF-8 character at `text[i]`, 0 when the bytes there are none (a stray
// byte, an overlong form, a surrogate, beyond U+10FFFF, cut at the end).
size_t utf8_length(std::string_view text, size_t i)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = b(0);
    if (lead < 0x80) {
        return 1;
    }
    size_t n = 0;
    char32_t low = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        low = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3;
        low = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        low = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < n) {
        return 0;
    }
    char32_t c = lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (b(k) & 0x3F);
    }
    if (c < low || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    return n;
}

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Four hex digits at `text[i]`; false when they are not there.
bool hex4(std::string_view text, size_t i, char32_t& value)
{
    if (text.size() < i + 4) {
        return false;
    }
    value = 0;
    for (size_t k = 0; k < 4; ++k) {
        const char c = text[i + k];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return false;
        }
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return true;
}

// The escapes both kinds of text share, at `text[i]`: a caret code, a %% symbol and \U+XXXX.
// Returns 0 when there is none at `i`, -1 (with `why`) for one that cannot be held, else the
// bytes it took.
int shared_escape(std::string_view text, size_t i, bool mtext, std::string& out, std::string& why)
{
    const char c = text[i];
    if (c == '^' && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (next == ' ') {
            out += '^';
            return 2;
        }
        if (next >= 0x80) {
            return 0; // no caret code: the caret and the character stay as they are
        }
        const unsigned char letter = next >= 'a' && next <= 'z' ? static_cast<unsigned char>(next - 32) : next;
        const auto control = static_cast<char>(letter ^ 0x40);
        if (control == '\0') {
            why = "holds ^@, a NUL character";
            return -1;
        }
        out += control;
        return 2;
    }
    if (c == '%' && i + 2 < text.size() && text[i + 1] == '%') {
        const char code = static_cast<char>(text[i + 2] | 0x20);
        if (code == 'c') {
            out += "\xE2\x8C\x80"; // U+2300 diameter
            return 3;
        }
        if (code == 'd') {
            out += "\xC2\xB0"; // degree
            return 3;
        }
        if (code == 'p') {
            out += "\xC2\xB1"; // plus-minus
            return 3;
        }
        if (!mtext && (code == 'u' || code == 'o' || code == 'k')) {
            return 3;
        }
        return 0;
    }
    char32_t unit = 0;
    if (c == '\\' && text.compare(i, 3, "\\U+") == 0 && hex4(text, i + 3, unit)) {
        if (unit == 0) {
            why = "holds \\U+0000, a NUL character";
            return -1;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            why = "holds half a surrogate pair (\\U+" + std::string(text.substr(i + 3, 4)) + ")";
            return -1;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            char32_t second = 0;
            if (text.compare(i + 7, 3, "\\U+") != 0 || !hex4(text, i + 10, second) || second < 0xDC00 || second > 0xDFFF) {
                why = "holds half a surrogate pair (\\U+" + std::string(text.substr(i + 3, 4)) + ")";
                return -1;
            }
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00));
            return 14;
        }
        append_utf8(out, unit);
        return 7;
    }
    return 0;
}

} // namespace

dxf_text_decoder::dxf_text_decoder(const dxf_file& f)
{
    // Versions are "AC" and four digits; R2007 is AC1021.
    if (f.version.size() == 6 && f.version.compare(0, 2, "AC") == 0 && f.version.substr(2) >= "1021") {
        declared_ = "UTF-8";
        encoding_ = "UTF-8";
        return;
    }
    declared_ = f.code_page.empty() ? std::string("ANSI_1252") : f.code_page;
    std::string name = declared_;
    std::replace(name.begin(), name.end(), '_', '-');
    for (const code_page_name& known : kCodePages) {
        std::string spelled = known.declared;
        std::replace(spelled.begin(), spelled.end(), '_', '-');
        if (spelled == name && std::string_view(known.iconv) == "UTF-8") {
            encoding_ = "UTF-8"; // ANSI_65001, Windows' name of UTF-8
            break;
        }
        if (spelled == name) {
            const iconv_t cd = ::iconv_open("UTF-8", known.iconv);
            if (cd != reinterpret_cast<iconv_t>(-1)) {
                converter_ = cd;
                encoding_ = known.iconv;
            }
            break;
        }
    }
}

dxf_text_decoder::~dxf_text_decoder()
{
    if (converter_ != nullptr) {
        ::iconv_close(static_cast<iconv_t>(converter_));
    }
}

bool dxf_text_decoder::beyond_iconv(std::string_view raw) const
{
    return encoding_ == "CP1252" &&
           std::any_of(raw.begin(), raw.end(), [](char c) { return undefined_in_cp1252(static_cast<unsigned char>(c)); });
}

bool dxf_text_decoder::decode(std::string_view raw, std::string& utf8, std::string& why) const
{
    utf8.clear();
    if (raw.find('\0') != std::string_view::npos) {
        why = "holds a NUL byte";
        return false;
    }
    if (encoding_ == "UTF-8") {
        if (!is_valid_utf8(std::string(raw))) {
            why = declared_ == "UTF-8" ? "holds bytes that are not UTF-8 (the file's encoding from version AC1021 on)"
                                       : "holds bytes that are not UTF-8 (the file's code page \"" + declared_ + "\")";
            return false;
        }
        utf8.assign(raw);
        return true;
    }
    if (converter_ == nullptr) {
        if (std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            why = "holds bytes beyond ASCII, and the file's code page \"" + declared_ + "\" is not known";
            return false;
        }
        utf8.assign(raw);
        return true;
    }
    const auto cd = static_cast<iconv_t>(converter_);
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in(raw);
    char* from = in.data();
    size_t from_left = in.size();
    std::string out(in.size() * 4 + 16, '\0');
    char* to = out.data();
    size_t to_left = out.size();
    while (from_left > 0) {
        if (::iconv(cd, &from, &from_left, &to, &to_left) == static_cast<size_t>(-1)) {
            if (errno == E2BIG || (errno == EILSEQ && encoding_ == "CP1252" && to_left < 2)) {
                const size_t done = out.size() - to_left;
                out.resize(out.size() * 2);
                to = out.data() + done;
                to_left = out.size() - done;
                continue;
            }
            if (errno == EILSEQ && encoding_ == "CP1252" && undefined_in_cp1252(static_cast<unsigned char>(*from))) {
                // U+0080..U+009F in UTF-8: C2 and the byte itself.
                *to++ = '\xC2';
                *to++ = *from++;
                to_left -= 2;
                --from_left;
                continue;
            }
            why = "holds bytes that are no characters of the file's code page \"" + declared_ + "\"";
            return false;
        }
    }
    if (::iconv(cd, nullptr, nullptr, &to, &to_left) == static_cast<size_t>(-1)) {
        why = "ends inside a character of the file's code page \"" + declared_ + "\"";
        return false;
    }
    out.resize(out.size() - to_left);
    if (!is_valid_utf8(out)) {
        why = "holds bytes that are no characters of the file's code page \"" + declared_ + "\"";
        return false;
    }
    utf8 = std::move(out);
    return true;
}

bool dxf_plain_text(std::string_view utf8, std::string& out, std::string& why)
{
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        const int taken = shared_escape(utf8, i, false, out, why);
        if (taken < 0) {
            return false;
        }
        if (taken > 0) {
            i += static_cast<size_t>(taken);
            continue;
        }
        out += utf8[i];
        ++i;
    }
    return true;
}

bool dxf_plain_mtext(std::string_view utf8, std::string& out, std::string& why)
{
    out.clear();
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        const char c = utf8[i];
        if (c == '\\' && i + 1 < n) {
            const char d = utf8[i + 1];
            if (d == 'P') {
                out += '\n';
                i += 2;
                continue;
            }
            if (d == '~') {
                out += ' ';
                i += 2;
                continue;
            }
            if (d == '\\' || d == '{' || d == '}') {
                out += d;
                i += 2;
                continue;
            }
            if (d == 'S') {
                // A stacked fraction: upper part, separator, lower part, up to a ';' that no
                // backslash takes as it is.
                std::string parts[2];
                char separator = '\0';
                size_t j = i + 2;
                while (j < n && utf8[j] != ';') {
                    bool escaped = false;
                    std::string_view character;
                    char control[1] = {};
                    if (utf8[j] == '\\' && j + 1 < n) {
                        escaped = true;
                        ++j;
                    } else if (utf8[j] == '^' && j + 1 < n && static_cast<unsigned char>(utf8[j + 1]) < 0x80) {
                        // A caret code: "^ " is the caret, which separates; others a character.
                        const char next = utf8[j + 1];
                        j += 2;
                        control[0] = next == ' ' ? '^' : static_cast<char>((next >= 'a' && next <= 'z' ? next - 32 : next) ^ 0x40);
                        character = std::string_view(control, 1);
                    }
                    if (character.empty()) {
                        const size_t length = std::max<size_t>(utf8_length(utf8, j), 1);
                        character = utf8.substr(j, length);
                        j += length;
                    }
                    if (!escaped && separator == '\0' && character.size() == 1 &&
                        (character[0] == '/' || character[0] == '#' || character[0] == '^')) {
                        separator = character[0];
                        continue;
                    }
                    std::string& part = parts[separator == '\0' ? 0 : 1];
                    if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x20) {
                        part += ' ';
                    } else {
                        part += character;
                    }
                }
                out += parts[0];
                if (separator != '\0') {
                    out += separator;
                }
                out += parts[1];
                i = j < n ? j + 1 : n;
                continue;
            }
            if (std::strchr("ACcFfHpQTW", d) != nullptr) {
                const size_t end = utf8.find(';', i + 2);
                i = end == std::string_view::npos ? n : end + 1;
                continue;
            }
            if (std::strchr("KkLlOo", d) != nullptr) {
                i += 2;
                continue;
            }
        }
        if (c == '{' || c == '}') {
            ++i;
            continue;
        }
        const int taken = shared_escape(utf8, i, true, out, why);
        if (taken < 0) {
            return false;
        }
        if (taken > 0) {
            i += static_cast<size_t>(taken);
            continue;
        }
        out += c;
        ++i;
    }
    return true;
}

// --- Places of block contents ----------------------------------------------------------------

matrix3 dxf_object_system(std::array<double, 3> n)
{
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0.0) || !std::isfinite(length) || (n[0] == 0.0 && n[1] == 0.0 && n[2] > 0.0)) {
        return identity3;
    }
    for (double& c : n) {
        c /= length;
    }
    const auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    const auto unit = [](std::array<double, 3> v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (l > 0.0) {
            for (double& c : v) {
                c /= l;
            }
        }
        return v;
    };
    const std::array<double, 3> ax =
        unit(std::abs(n[0]) < 1.0 / 64 && std::abs(n[1]) < 1.0 / 64 ? cross({0, 1, 0}, n) : cross({0, 0, 1}, n));
    const std::array<double, 3> ay = unit(cross(n, ax));
    return {ax[0], ay[0], n[0], ax[1], ay[1], n[1], ax[2], ay[2], n[2]};
}

namespace {

matrix3 product(const matrix3& a, const matrix3& b)
{
    matrix3 out{};
    for (size_t r = 0; r < 3; ++r) {
        for (size_t c = 0; c < 3; ++c) {
            out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
        }
    }
    return out;
}

// Rotation by `angle` radians about z, then scaling: R·S.
matrix3 rotate_scale(double angle, double sx, double sy, double sz)
{
    if (angle == 0.0) {
        return {sx, 0, 0, 0, sy, 0, 0, 0, sz};
    }
    const double c = std::cos(angle), s = std::sin(angle);
    return {c * sx, -s * sy, 0, s * sx, c * sy, 0, 0, 0, sz};
}

// Calls `visit(group)` for each group of a MULTILEADER's context data (groups 300 to 301) but
// those of its leaders (302 to 303) and their lines (304 to 305).
template <typename Visit>
void each_context_group(const dxf_file& f, const dxf_entity& e, Visit&& visit)
{
    enum { common, context, leader, leader_line } section = common;
    for (size_t g = e.first + 1; g < e.end && g < f.groups.size(); ++g) {
        const dxf_group& group = f.groups[g];
        switch (section) {
        case common:
            section = group.code == 300 ? context : common;
            break;
        case context:
            if (group.code == 301) {
                section = common;
            } else if (group.code == 302) {
                section = leader;
            } else {
                visit(group);
            }
            break;
        case leader:
            section = group.code == 303 ? context : group.code == 304 ? leader_line : leader;
            break;
        case leader_line:
            section = group.code == 305 ? leader : leader_line;
            break;
        }
    }
}

// A MULTILEADER's block content: its block (group 341 of its context data names the block's
// record) and where it puts it, as ezdxf places the reference it makes of it: coordinates of the
// MULTILEADER = linear · (coordinates in the block) + offset, linear = N·R·S (N the object system
// of the content's extrusion 14, 24, 34; R its rotation 46, radians; S its scales 16, 26, 36, the
// context's scale 40 already in them), offset = P - linear·b (P its point 15, 25, 35; b the
// block's base point). False when it has none; `known` false where a number of it does not read.
bool leader_block(const dxf_file& f, const dxf_entity& e, int64_t& block, matrix3& linear, std::array<double, 3>& offset,
                  bool& known)
{
    std::string_view record;
    std::array<double, 3> normal{0, 0, 1}, point{0, 0, 0}, scale{1, 1, 1};
    double angle = 0.0;
    known = true;
    each_context_group(f, e, [&](const dxf_group& group) {
        const int32_t code = group.code;
        double* number = code == 46 ? &angle : nullptr;
        if (code / 10 >= 1 && code / 10 <= 3 && code % 10 >= 4 && code % 10 <= 6) {
            std::array<double, 3>& v = code % 10 == 4 ? normal : code % 10 == 5 ? point : scale;
            number = &v[static_cast<size_t>(code / 10 - 1)];
        }
        if (code == 341) {
            record = f.value(group);
        } else if (number != nullptr && !dxf_real_value(f.value(group), *number)) {
            known = false;
        }
    });
    block = -1;
    if (record.empty()) {
        return false;
    }
    for (size_t b = 0; b < f.blocks.size(); ++b) {
        if (f.blocks[b].record_handle == record) {
            block = f.block_named(f.blocks[b].name);
            break;
        }
    }
    if (block < 0) {
        return false;
    }
    std::array<double, 3> base{};
    known = base_point(f, f.blocks[static_cast<size_t>(block)], base) && known;
    linear = product(dxf_object_system(normal), rotate_scale(angle, scale[0], scale[1], scale[2]));
    for (size_t r = 0; r < 3; ++r) {
        offset[r] = point[r] - (linear[r * 3] * base[0] + linear[r * 3 + 1] * base[1] + linear[r * 3 + 2] * base[2]);
    }
    known = known && std::all_of(offset.begin(), offset.end(), [](double d) { return std::isfinite(d); });
    return true;
}

int64_t leader_block_of(const dxf_file& f, const dxf_entity& e)
{
    int64_t b = -1;
    matrix3 linear = identity3;
    std::array<double, 3> offset{};
    bool known = true;
    return leader_block(f, e, b, linear, offset, known) ? b : -1;
}

// Calls `visit(handle, value)` for each value a MULTILEADER gives an ATTDEF of its block: a group
// 330 (the ATTDEF's handle) followed by a 302 (the value) in its common data, outside its
// context data (groups 300 to 301).
template <typename Visit>
void each_leader_value(const dxf_file& f, const dxf_entity& e, Visit&& visit)
{
    bool in_common = true;
    std::string_view pending;
    for (size_t g = e.first + 1; g < e.end && g < f.groups.size(); ++g) {
        const dxf_group& group = f.groups[g];
        if (!in_common) {
            in_common = group.code == 301;
            continue;
        }
        if (group.code == 300) {
            in_common = false;
        } else if (group.code == 330) {
            pending = f.value(group);
        } else if (group.code == 302 && !pending.empty()) {
            visit(pending, f.value(group));
            pending = {};
        }
    }
}

// The handles of the ATTDEFs a MULTILEADER gives values, sorted.
std::vector<std::string_view> valued_attdefs(const dxf_file& f, const dxf_entity& e)
{
    std::vector<std::string_view> handles;
    each_leader_value(f, e, [&](std::string_view handle, std::string_view) { handles.push_back(handle); });
    std::sort(handles.begin(), handles.end());
    return handles;
}

// The linear part of an INSERT's transformation: its object system, rotation (group 50,
// degrees) and scales (41, 42, 43); false where one of them does not read.
bool insert_linear(const dxf_file& f, const dxf_entity& e, matrix3& linear)
{
    double scale[3] = {1, 1, 1};
    double angle = 0.0;
    for (int32_t k = 0; k < 3; ++k) {
        if (f.find(e, 41 + k) != nullptr && !dxf_real(f, e, 41 + k, scale[k])) {
            return false;
        }
    }
    if (f.find(e, 50) != nullptr && !dxf_real(f, e, 50, angle)) {
        return false;
    }
    linear = product(dxf_object_system(dxf_extrusion(f, e)), rotate_scale(angle * std::numbers::pi / 180.0, scale[0], scale[1], scale[2]));
    return true;
}

// The cells of an INSERT: columns (70) times rows (71), 1 each by default; 0 for a count below 1
// (GDAL/OGR places nothing then); the columns of a row in `columns`.
int64_t insert_cells(const dxf_file& f, const dxf_entity& e, int64_t& columns)
{
    int64_t rows = 1;
    columns = 1;
    if (f.find(e, 70) != nullptr && (!dxf_integer(f, e, 70, columns) || columns < 1)) {
        columns = 1;
        return 0;
    }
    if (f.find(e, 71) != nullptr && (!dxf_integer(f, e, 71, rows) || rows < 1)) {
        return 0;
    }
    return columns > int64_t(1) << 20 || rows > int64_t(1) << 20 ? int64_t(1) << 40 : columns * rows;
}

// Where an ATTRIB `attribute` of INSERT `e` of rows and columns is at cell (`row`, `column`),
// from where it is at the first: moved by the cell's offset R·(column·dx, row·dy, 0) (R the
// reference's rotation, 50; dx and dy its column and row spacing, 44 and 45; no scale) along the
// ATTRIB's own axes (its object system), as ezdxf moves it. False where a number does not read.
bool attribute_cell_shift(const dxf_file& f, const dxf_entity& e, const dxf_entity& attribute, int64_t row,
                          int64_t column, std::array<double, 3>& shift)
{
    double angle = 0.0, dx = 0.0, dy = 0.0;
    if ((f.find(e, 50) != nullptr && !dxf_real(f, e, 50, angle)) || (f.find(e, 44) != nullptr && !dxf_real(f, e, 44, dx)) ||
        (f.find(e, 45) != nullptr && !dxf_real(f, e, 45, dy))) {
        return false;
    }
    const double radians = angle * std::numbers::pi / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    const double u = double(column) * dx, v = double(row) * dy;
    const std::array<double, 3> local{c * u - s * v, s * u + c * v, 0.0};
    const matrix3 n = dxf_object_system(dxf_extrusion(f, attribute));
    for (size_t r = 0; r < 3; ++r) {
        shift[r] = n[r * 3] * local[0] + n[r * 3 + 1] * local[1] + n[r * 3 + 2] * local[2];
    }
    return std::all_of(shift.begin(), shift.end(), [](double d) { return std::isfinite(d); });
}

// Where the walk places a block's entities: drawing coordinates = linear · (coordinates in the
// block) + offset, and the layer and colours they show.
struct frame {
    matrix3 linear = identity3;
    std::array<double, 3> offset{0, 0, 0};
    bool known = true;        // every number of the block references on the way reads
    bool offset_known = true; // false where a number does not read
    int64_t inherited = -1;   // the innermost reference on the way with a layer of its own other than "0"; -1 none
    dxf_colour by_block;       // the colour BYBLOCK shows: the innermost reference's on the way (index 7 at top level)
    int64_t colour_layer = -1; // the entity whose layer gives BYLAYER of an entity of layer "0" (colour_layer_of); -1 none
    bool cell_copy = false;    // top-level ATTRIBs at a cell past the first: `offset` moves them from the first
};

// The translation of cell (`row`, `column`) of INSERT `e` of block `block` placed in frame `at`:
// at.linear · N·(p + R·(column·dx, row·dy, 0) - R·S·b) + at.offset, N its object system, p its
// point, R its rotation, S its scales, b the block's base point, dx and dy its column and row
// spacing (44, 45). False where a number does not read.
bool cell_offset(const dxf_file& f, const dxf_entity& e, size_t block, const frame& at, int64_t row, int64_t column,
                 std::array<double, 3>& to)
{
    std::array<double, 3> p{}, scale{}, base{};
    double angle = 0.0, dx = 0.0, dy = 0.0;
    if (!insert_numbers(f, e, p, angle, scale) || !base_point(f, f.blocks[block], base) ||
        (f.find(e, 44) != nullptr && !dxf_real(f, e, 44, dx)) || (f.find(e, 45) != nullptr && !dxf_real(f, e, 45, dy))) {
        return false;
    }
    const double radians = angle * std::numbers::pi / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    const double u = double(column) * dx - scale[0] * base[0], v = double(row) * dy - scale[1] * base[1];
    const std::array<double, 3> local{p[0] + c * u - s * v, p[1] + s * u + c * v, p[2] - scale[2] * base[2]};
    const matrix3 n = dxf_object_system(dxf_extrusion(f, e));
    std::array<double, 3> in_frame{};
    for (size_t r = 0; r < 3; ++r) {
        in_frame[r] = n[r * 3] * local[0] + n[r * 3 + 1] * local[1] + n[r * 3 + 2] * local[2];
    }
    const matrix3& m = at.linear;
    for (size_t r = 0; r < 3; ++r) {
        to[r] = m[r * 3] * in_frame[0] + m[r * 3 + 1] * in_frame[1] + m[r * 3 + 2] * in_frame[2] + at.offset[r];
    }
    return std::all_of(to.begin(), to.end(), [](double d) { return std::isfinite(d); });
}

// The one walk over what a top-level entity places, in GDAL/OGR's order: the entity itself; for
// a block reference (INSERT, also with rows and columns; a DIMENSION's block; a MULTILEADER's
// block content) the entities of its block, blocks within it in turn, without ATTDEFs of a tag,
// then its ATTRIBs; the ATTRIBs of a reference within a block are entities of that block
// (dxf_copy_for_gdal makes them TEXTs), placed once, before its block's entities. Every place
// carries the transformation composed of the references on the way. Each kind of entity is told
// apart here only; what is done with the places is the visitor's:
//   bool step(size_t entity): an entity visited (a block reference also where its block is
//     missing), and each cell of a reference; false stops the walk;
//   bool leaf(const dxf_place&): a place of an entity GDAL/OGR draws; false stops the walk;
//   bool block(size_t block, Walk&& walk): a block placed, walk() placing its entities;
//   bool cells(int64_t count, Cell&& cell): the cells of a reference, cell(k) placing cell k;
//   bool cut(size_t by, size_t block, bool within_itself): block `block`, which reference `by`
//     places, not placed: within itself, or deeper than GDAL/OGR places blocks; false stops the
//     walk.
template <typename Visitor>
class dxf_walk {
public:
    dxf_walk(const dxf_file& f, Visitor& visitor) : f_(f), v_(visitor) {}

    bool top(size_t index) { return entity(index, frame{}, true); }

private:
    const dxf_file& f_;
    Visitor& v_;
    std::vector<size_t> stack_; // the blocks being placed, outermost first

    // GDAL/OGR gives an entity of layer "0" placed by a block reference the reference's layer,
    // unless the reference has none (no group 8), and does so at each level of nested blocks.
    bool layer_is(size_t entity, std::string_view name) const
    {
        const dxf_group* g = f_.find(f_.entities[entity], 8);
        return (g != nullptr ? f_.value(*g) : std::string_view()) == name;
    }
    size_t layer_of(size_t entity, int64_t inherited) const
    {
        return inherited >= 0 && layer_is(entity, "0") ? static_cast<size_t>(inherited) : entity;
    }
    int64_t passed_down(size_t reference, int64_t inherited) const
    {
        return layer_is(reference, "0") || layer_is(reference, "") ? inherited : static_cast<int64_t>(reference);
    }

    int64_t named_block(const dxf_entity& e) const
    {
        const dxf_group* g = f_.find(e, 2);
        return g != nullptr ? f_.block_named(f_.value(*g)) : -1;
    }

    bool leaf(size_t entity, const frame& at, const matrix3& linear, bool transformed, bool known, size_t layer,
              int64_t value_from, bool offset_known)
    {
        dxf_place p;
        p.entity = entity;
        p.linear = linear;
        p.transformed = transformed;
        p.known = known;
        p.layer_from = layer;
        p.value_from = value_from;
        p.offset = at.offset;
        p.offset_known = offset_known && at.offset_known;
        const size_t colour_layer = colour_layer_of(f_, entity, at.colour_layer);
        p.colour = colour_at(f_, entity, at.by_block, colour_layer);
        p.line_colour = p.colour;
        const dxf_entity& e = f_.entities[entity];
        if (e.type == "MULTILEADER" || e.type == "MLEADER") {
            // Its lines and arrowheads in its leader colour, its text in its text colour.
            const dxf_colour by_layer = layer_colour_of(f_, colour_layer);
            p.line_colour = leader_colour(f_, e, p.colour, by_layer);
            p.colour = leader_content_colour(f_, e, true, p.colour, by_layer);
        }
        p.cell_copy = at.cell_copy;
        return v_.leaf(p);
    }

    // `inner`, a frame within reference `reference` placed in `at`, showing its colours: BYBLOCK
    // the reference's colour (a MULTILEADER's block content: its content colour), and BYLAYER of
    // layer "0" its layer's.
    void enter_colours(frame& inner, const frame& at, size_t reference) const
    {
        const size_t layer = colour_layer_of(f_, reference, at.colour_layer);
        inner.by_block = colour_at(f_, reference, at.by_block, layer);
        const dxf_entity& e = f_.entities[reference];
        if (e.type == "MULTILEADER" || e.type == "MLEADER") {
            inner.by_block = leader_content_colour(f_, e, false, inner.by_block, layer_colour_of(f_, layer));
        }
        inner.colour_layer = static_cast<int64_t>(layer);
        inner.cell_copy = false;
    }

    // Block `b` placed by reference `by` (an INSERT, DIMENSION or MULTILEADER) in frame `at`.
    bool block(size_t b, const frame& at, size_t by)
    {
        // GDAL/OGR places no block within itself and no deeper than 129 blocks.
        const bool within_itself = std::find(stack_.begin(), stack_.end(), b) != stack_.end();
        if (within_itself || stack_.size() > 128) {
            return v_.cut(by, b, within_itself);
        }
        stack_.push_back(b);
        const bool ok = v_.block(b, [&] {
            for (const size_t index : f_.blocks[b].entities) {
                const dxf_entity& e = f_.entities[index];
                if (e.type == "ATTDEF") {
                    const dxf_group* tag = f_.find(e, 2);
                    if (tag != nullptr && !f_.value(*tag).empty()) {
                        continue;
                    }
                }
                if (!entity(index, at, false)) {
                    return false;
                }
            }
            return true;
        });
        stack_.pop_back();
        return ok;
    }

    bool entity(size_t index, const frame& at, bool top)
    {
        if (!v_.step(index)) {
            return false;
        }
        const dxf_entity& e = f_.entities[index];
        const bool transformed = !stack_.empty() || at.linear != identity3;
        const int64_t down = passed_down(index, at.inherited);
        if (e.type == "INSERT") {
            // Its ATTRIBs show its colours (BYBLOCK its colour, BYLAYER of layer "0" its layer's).
            frame attributes = at;
            enter_colours(attributes, at, index);
            if (!top) {
                // ATTRIBs of a reference within a block: TEXTs of that block in GDAL/OGR's copy
                // (dxf_copy_for_gdal), placed once with it, also where its block is missing; of
                // layer "0", they show the layer of the reference placing that block.
                for (const size_t child : e.children) {
                    if (f_.entities[child].type == "ATTRIB" &&
                        !leaf(child, attributes, at.linear, true, at.known, layer_of(child, at.inherited), -1, true)) {
                        return false;
                    }
                }
            }
            const int64_t b = named_block(e);
            if (b < 0) {
                return true;
            }
            matrix3 own = identity3;
            const bool own_known = insert_linear(f_, e, own);
            const matrix3 total = product(at.linear, own);
            int64_t columns = 1;
            const int64_t count = insert_cells(f_, e, columns);
            // GDAL/OGR's order: row by row, the columns of each in turn.
            return v_.cells(count, [&](int64_t cell) {
                if (!v_.step(index)) {
                    return false;
                }
                frame inner{total, {0, 0, 0}, at.known && own_known, false, down};
                enter_colours(inner, at, index);
                inner.offset_known = at.offset_known && cell_offset(f_, e, static_cast<size_t>(b), at, cell / columns,
                                                                    cell % columns, inner.offset);
                if (!block(static_cast<size_t>(b), inner, index)) {
                    return false;
                }
                if (top) {
                    for (const size_t child : e.children) {
                        const dxf_entity& attribute = f_.entities[child];
                        const dxf_group* tag = f_.find(attribute, 2);
                        if (attribute.type != "ATTRIB" || tag == nullptr || f_.value(*tag).empty()) {
                            continue;
                        }
                        frame place = attributes;
                        bool shift_known = true;
                        if (cell > 0) {
                            std::array<double, 3> shift{};
                            shift_known = attribute_cell_shift(f_, e, attribute, cell / columns, cell % columns, shift);
                            for (size_t k = 0; k < 3; ++k) {
                                place.offset[k] += shift[k];
                            }
                            place.cell_copy = true;
                        }
                        if (!leaf(child, place, at.linear, transformed, at.known && shift_known, child, -1, true)) {
                            return false;
                        }
                    }
                }
                return true;
            });
        }
        if (e.type == "DIMENSION") {
            const int64_t b = named_block(e);
            if (b >= 0) {
                // Its block in its own object system at top level; within a block, a reference
                // to its block at the origin (dxf_copy_for_gdal). Its block's base point moves
                // nothing: the block holds the dimension where it is drawn.
                frame inner = at;
                inner.linear = top ? product(at.linear, dxf_object_system(dxf_extrusion(f_, e))) : at.linear;
                inner.inherited = down;
                enter_colours(inner, at, index);
                return block(static_cast<size_t>(b), inner, index);
            }
        }
        if (!leaf(index, at, at.linear, transformed, at.known, layer_of(index, at.inherited), -1, true)) {
            return false;
        }
        if (e.type == "MULTILEADER" || e.type == "MLEADER") {
            // The MULTILEADER's own features (lines, then the text) share its place above; its
            // block content follows, placed as ezdxf places it.
            int64_t b = -1;
            matrix3 own = identity3;
            std::array<double, 3> own_offset{};
            bool own_known = true;
            if (leader_block(f_, e, b, own, own_offset, own_known)) {
                frame inner{product(at.linear, own), at.offset, at.known && own_known, at.offset_known && own_known, down};
                for (size_t r = 0; r < 3; ++r) {
                    const double* row = &at.linear[r * 3];
                    inner.offset[r] += row[0] * own_offset[0] + row[1] * own_offset[1] + row[2] * own_offset[2];
                }
                enter_colours(inner, at, index);
                if (!block(static_cast<size_t>(b), inner, index)) {
                    return false;
                }
                // The block's ATTDEFs that the MULTILEADER gives a value, shown with it (in its
                // colours, as its block content), where GDAL/OGR puts them; also of a MULTILEADER
                // within a block, of which GDAL/OGR shows none (ezdxf shows them).
                frame content = at;
                enter_colours(content, at, index);
                const std::vector<std::string_view> valued = valued_attdefs(f_, e);
                for (const size_t attdef : f_.blocks[static_cast<size_t>(b)].entities) {
                    const dxf_entity& a = f_.entities[attdef];
                    const dxf_group* handle = f_.find(a, 5);
                    if (a.type == "ATTDEF" && handle != nullptr &&
                        std::binary_search(valued.begin(), valued.end(), f_.value(*handle)) &&
                        !leaf(attdef, content, product(at.linear, own), true, at.known && own_known,
                              layer_of(attdef, down), static_cast<int64_t>(index), false)) {
                        return false;
                    }
                }
            }
        }
        return true;
    }
};

// dxf_places: each place, up to `limit` places and steps.
struct place_list {
    const dxf_file& f;
    std::vector<dxf_place>& out;
    size_t limit;
    std::string& why;
    size_t steps = 0;

    bool step(size_t)
    {
        if (++steps > limit) {
            why = "its blocks take more than " + std::to_string(limit) + " steps to place";
            return false;
        }
        return true;
    }
    bool leaf(const dxf_place& place)
    {
        if (out.size() >= limit) {
            why = "it places more than " + std::to_string(limit) + " entities";
            return false;
        }
        out.push_back(place);
        return true;
    }
    template <typename Walk>
    bool block(size_t, Walk&& walk)
    {
        return walk();
    }
    template <typename Cell>
    bool cells(int64_t count, Cell&& cell)
    {
        if (count > static_cast<int64_t>(limit)) {
            why = "it has more than " + std::to_string(limit) + " rows and columns";
            return false;
        }
        for (int64_t k = 0; k < count; ++k) {
            if (!cell(k)) {
                return false;
            }
        }
        return true;
    }
    // A block within itself has no end, and GDAL/OGR places none deeper than 129 blocks: what the
    // walk cuts there is never placed, so the entity is not read whole.
    bool cut(size_t by, size_t block, bool within_itself)
    {
        const std::string name = "\"" + f.blocks[block].name + "\"";
        why = within_itself ? "the " + f.where(by) + " places block " + name + " within itself, which has no end"
                            : "the " + f.where(by) + " places block " + name + " 130 blocks deep, deeper than GDAL/OGR "
                              "places blocks";
        return false;
    }
};

// dxf_blocks_placed, dxf_drawn_alone and dxf_left_out: each block walked once, wherever it is
// met first.
struct reach_list {
    std::vector<bool> placed;
    std::vector<bool> alone;
    std::vector<bool> reached; // every entity placed

    bool step(size_t) { return true; }
    bool leaf(const dxf_place& place)
    {
        if (place.transformed && place.value_from < 0) {
            alone[place.entity] = true;
        }
        reached[place.entity] = true;
        return true;
    }
    template <typename Walk>
    bool block(size_t b, Walk&& walk)
    {
        if (placed[b]) {
            return true;
        }
        placed[b] = true;
        return walk();
    }
    template <typename Cell>
    bool cells(int64_t count, Cell&& cell)
    {
        return count < 1 || cell(0);
    }
    bool cut(size_t, size_t, bool) { return true; }
};

reach_list reach(const dxf_file& f)
{
    reach_list r{std::vector<bool>(f.blocks.size(), false), std::vector<bool>(f.entities.size(), false),
                 std::vector<bool>(f.entities.size(), false)};
    dxf_walk<reach_list> walk(f, r);
    for (const size_t top : f.top) {
        walk.top(top);
    }
    return r;
}

uint64_t saturated_sum(uint64_t a, uint64_t b) { return std::min(a + b, dxf_cost::most); }
uint64_t saturated_product(uint64_t a, uint64_t b)
{
    return a != 0 && b > dxf_cost::most / a ? dxf_cost::most : std::min(a * b, dxf_cost::most);
}

dxf_cost& operator+=(dxf_cost& a, const dxf_cost& b)
{
    a.places = saturated_sum(a.places, b.places);
    a.vertices = saturated_sum(a.vertices, b.vertices);
    a.bytes = saturated_sum(a.bytes, b.bytes);
    a.steps = saturated_sum(a.steps, b.steps);
    return a;
}

dxf_cost difference(const dxf_cost& a, const dxf_cost& b)
{
    return {a.places - b.places, a.vertices - b.vertices, a.bytes - b.bytes, a.steps - b.steps};
}

dxf_cost times(const dxf_cost& a, uint64_t n)
{
    return {saturated_product(a.places, n), saturated_product(a.vertices, n), saturated_product(a.bytes, n),
            saturated_product(a.steps, n)};
}

// dxf_drawing_cost: the walk's places counted, not made. Each block's cost is kept once it is
// known, whatever blocks are placed around it (its blocks within hold no block on the way and
// reach no depth limit); otherwise it is counted again where it is met. A reference's first cell
// is walked, the others cost as much again. Counting stops once the steps pass `limit`.
struct cost_count {
    const dxf_file& f;
    uint64_t limit;
    dxf_cost total;
    std::vector<int8_t> known;         // per block: 1 when `counts` holds its cost
    std::vector<dxf_cost> counts;
    std::vector<int8_t> measured;      // per entity: 1 when its vertices and bytes are in `entity_cost`
    std::vector<dxf_cost> entity_cost; // per entity: the vertices and bytes of one place of it
    uint64_t cuts = 0;                 // blocks not placed, being on the way or too deep
    dxf_cost own;                      // of the places no block reference makes

    bool over() const { return total.steps > limit; }

    bool step(size_t)
    {
        total.steps = saturated_sum(total.steps, 1);
        return !over();
    }
    bool leaf(const dxf_place& place)
    {
        if (measured[place.entity] == 0) {
            const dxf_entity& e = f.entities[place.entity];
            entity_cost[place.entity] = {1, dxf_vertex_estimate(f, e), dxf_place_bytes(f, e), 0};
            measured[place.entity] = 1;
        }
        total += entity_cost[place.entity];
        if (!place.transformed) {
            own += entity_cost[place.entity];
        }
        return true;
    }
    template <typename Walk>
    bool block(size_t b, Walk&& walk)
    {
        if (known[b] != 0) {
            total += counts[b];
            return !over();
        }
        const dxf_cost before = total;
        const uint64_t cuts_before = cuts;
        const bool ok = walk();
        if (ok && cuts == cuts_before && !over()) {
            known[b] = 1;
            counts[b] = difference(total, before);
        }
        return ok;
    }
    template <typename Cell>
    bool cells(int64_t count, Cell&& cell)
    {
        if (count < 1) {
            return true;
        }
        const dxf_cost before = total;
        if (!cell(0)) {
            return false;
        }
        total += times(difference(total, before), static_cast<uint64_t>(count - 1));
        return !over();
    }
    bool cut(size_t, size_t, bool)
    {
        ++cuts;
        return true;
    }
};

} // namespace

uint64_t dxf_vertex_estimate(const dxf_file& f, const dxf_entity& e)
{
    // A full circle as GDAL/OGR approximates it: a point every 4 degrees.
    constexpr uint64_t curve = 91;
    const std::string& t = e.type;
    if (t == "POINT" || t == "TEXT" || t == "MTEXT" || t == "ATTRIB" || t == "ATTDEF" || t == "SHAPE") {
        return 1;
    }
    if (t == "CIRCLE" || t == "ARC" || t == "ELLIPSE") {
        return curve;
    }
    if (t == "MESH") {
        // Each face a line of its vertices and the first again: no more than its face list
        // holds values (group 90, which the edges use too).
        uint64_t values = 0;
        for (size_t g = e.first + 1; g < e.end && g < f.groups.size(); ++g) {
            values += f.groups[g].code == 90;
        }
        return values;
    }
    uint64_t points = 0, bulges = 0;
    const auto count = [&](size_t first, size_t end) {
        for (size_t g = first; g < end && g < f.groups.size(); ++g) {
            const int32_t code = f.groups[g].code;
            if (code >= 10 && code <= 18) {
                ++points;
            } else if (code == 42 || code == 50 || code == 51) {
                double v = 0.0;
                bulges += dxf_real_value(f.value(f.groups[g]), v) && v != 0.0 ? 1 : 0;
            }
        }
    };
    count(e.first + 1, e.end);
    for (const size_t child : e.children) {
        const dxf_entity& c = f.entities[child];
        count(c.first + 1, c.end);
    }
    if (t == "SPLINE" || t == "HELIX") {
        return saturated_product(points, 16) + 1;
    }
    // Arcs of polylines and hatch boundaries (bulges, angles) as curves; a DIMENSION drawn by
    // GDAL/OGR itself some 20 points.
    return saturated_sum(saturated_sum(points, saturated_product(bulges, curve)), t == "DIMENSION" ? 20 : 1);
}

uint64_t dxf_place_bytes(const dxf_file& f, const dxf_entity& e)
{
    uint64_t bytes = 0;
    const auto count = [&](const dxf_entity& of) {
        for (size_t g = of.first; g < of.end && g < f.groups.size(); ++g) {
            const int32_t code = f.groups[g].code;
            if (code < 10 || code > 39) {
                bytes += f.groups[g].size;
            }
        }
    };
    count(e);
    if (e.type == "POLYLINE") {
        for (const size_t child : e.children) {
            count(f.entities[child]);
        }
    }
    return bytes;
}

dxf_cost dxf_drawing_cost(const dxf_file& f, uint64_t limit, dxf_cost* own)
{
    cost_count counter{f, limit, {}, std::vector<int8_t>(f.blocks.size(), 0), std::vector<dxf_cost>(f.blocks.size()),
                       std::vector<int8_t>(f.entities.size(), 0), std::vector<dxf_cost>(f.entities.size()), 0};
    dxf_walk<cost_count> walk(f, counter);
    for (const size_t top : f.top) {
        if (!walk.top(top)) {
            break;
        }
    }
    if (own != nullptr) {
        *own = counter.own;
    }
    return counter.total;
}

std::vector<bool> dxf_blocks_placed(const dxf_file& f) { return reach(f).placed; }

std::vector<size_t> dxf_drawn_alone(const dxf_file& f)
{
    const std::vector<bool> alone = reach(f).alone;
    std::vector<size_t> out;
    for (size_t i = 0; i < alone.size(); ++i) {
        if (alone[i]) {
            out.push_back(i);
        }
    }
    return out;
}

bool dxf_places(const dxf_file& f, size_t top, std::vector<dxf_place>& places, size_t limit, std::string& why)
{
    places.clear();
    if (top >= f.entities.size()) {
        return true;
    }
    place_list list{f, places, limit, why};
    dxf_walk<place_list> walk(f, list);
    return walk.top(top);
}

dxf_leader_text dxf_multileader_text(const dxf_file& f, const dxf_entity& e)
{
    dxf_leader_text out;
    each_context_group(f, e, [&](const dxf_group& group) {
        const int32_t code = group.code;
        if (code == 304) {
            out.has_text = true;
            out.text = f.value(group);
        } else if (code == 41) {
            out.height_given = true;
            out.has_height = dxf_real_value(f.value(group), out.height);
        } else if (code % 10 == 1 && code >= 11 && code <= 31) {
            out.axes_read = dxf_real_value(f.value(group), out.normal[static_cast<size_t>(code / 10 - 1)]) && out.axes_read;
        } else if (code % 10 == 3 && code >= 13 && code <= 33) {
            out.axes_read = dxf_real_value(f.value(group), out.direction[static_cast<size_t>(code / 10 - 1)]) && out.axes_read;
        }
    });
    return out;
}

bool dxf_multileader_value(const dxf_file& f, const dxf_entity& e, std::string_view handle, std::string_view& value)
{
    bool found = false;
    each_leader_value(f, e, [&](std::string_view attdef, std::string_view given) {
        if (attdef == handle) {
            value = given;
            found = true;
        }
    });
    return found;
}

// --- Entities drawn here, damage, kinds left out ---------------------------------------------

namespace {

// A polyface mesh's face that names a vertex beyond its vertices; empty when none does.
std::string polyface_damage(const dxf_file& f, const dxf_entity& e)
{
    int64_t vertices = 0;
    for (const size_t child : e.children) {
        int64_t flags = 0;
        const dxf_entity& v = f.entities[child];
        if (v.type != "VERTEX" || !dxf_integer(f, v, 70, flags)) {
            continue;
        }
        if ((flags & 192) == 192) {
            ++vertices;
        } else if (flags == 128) {
            for (int32_t code = 71; code <= 74; ++code) {
                int64_t index = 0;
                if (dxf_integer(f, v, code, index) && (index > vertices || index < -vertices)) {
                    return "a face (the VERTEX at " + std::string(f.binary ? "byte " : "line ") +
                           std::to_string(f.groups[v.first].line) + ") names vertex " + std::to_string(index) + " of the " +
                           std::to_string(vertices) + " before it";
                }
            }
        }
    }
    return {};
}

// Where count group `count` says other than `held`: "its count of <what> (group N) says 3 and it
// holds 4" (`what` naming what is counted, with "its" or whose it is); empty where it agrees.
std::string count_damage(const dxf_file& f, const dxf_group& count, const std::string& what, uint64_t held)
{
    int64_t n = 0;
    if (dxf_integer_value(f.value(count), n) && n >= 0 && static_cast<uint64_t>(n) == held) {
        return {};
    }
    return "the count of " + what + " (group " + std::to_string(count.code) + ") says \"" +
           std::string(trimmed(f.value(count))) + "\" and it holds " + std::to_string(held);
}

// The end of the run of groups from `first` (up to `end`) whose codes `within` takes.
template <typename Within>
size_t run_end(const dxf_file& f, size_t first, size_t end, Within&& within)
{
    while (first < end && within(f.groups[first].code)) {
        ++first;
    }
    return first;
}

size_t count_of(const dxf_file& f, size_t first, size_t end, int32_t code)
{
    size_t n = 0;
    for (size_t g = first; g < end; ++g) {
        n += f.groups[g].code == code;
    }
    return n;
}

// A HATCH whose counts disagree with what they count, which GDAL/OGR reads by its counts (a
// boundary path cut short, the rest of it read as other values or failed in) and ezdxf by the
// groups' codes: its boundary paths (91) and, in each, its polyline's vertices or its edges (93),
// the source objects it names (97, at its end), each spline edge's knots (95), control points
// (96) and fit points (97); its pattern lines (78) and their dashes (79); its seed points (98).
// The boundary paths are the run of path groups after group 91, each from its group 92 on, as
// ezdxf reads them; an edge of a type other than 1 to 4 (line, arc, elliptic arc, spline), which
// neither reads, is damage too. Empty where every count agrees.
std::string hatch_damage(const dxf_file& f, const dxf_entity& e)
{
    const size_t end = std::min(e.own_end, f.groups.size());
    size_t paths_at = e.first + 1;
    while (paths_at < end && f.groups[paths_at].code != 91) {
        ++paths_at;
    }
    if (paths_at == end) {
        return {};
    }
    const size_t first = paths_at + 1;
    const size_t last = run_end(f, first, end, [](int32_t c) {
        return (c >= 10 && c <= 13) || (c >= 20 && c <= 23) || (c >= 30 && c <= 33) || c == 40 || c == 42 || c == 50 ||
               c == 51 || (c >= 72 && c <= 74) || (c >= 92 && c <= 97) || c == 330;
    });
    std::string why = count_damage(f, f.groups[paths_at], "its boundary paths", count_of(f, first, last, 92));
    if (!why.empty()) {
        return why;
    }
    if (first < last && f.groups[first].code != 92) {
        return "its boundary paths do not begin with a path type (group 92)";
    }
    size_t number = 0;
    for (size_t p = first; p < last; ++number) {
        size_t q = p + 1;
        while (q < last && f.groups[q].code != 92) {
            ++q;
        }
        const std::string path = "its boundary path " + std::to_string(number + 1);
        // Its source objects: a 97 and the 330s after it, at its end.
        size_t body_end = q;
        while (body_end > p + 1 && f.groups[body_end - 1].code == 330) {
            --body_end;
        }
        if (body_end > p + 1 && f.groups[body_end - 1].code == 97) {
            --body_end;
            why = count_damage(f, f.groups[body_end], "source objects of " + path, q - body_end - 1);
        } else {
            body_end = q;
        }
        int64_t type = 0;
        const bool polyline = dxf_integer_value(f.value(f.groups[p]), type) && (type & 2) != 0;
        size_t g = p + 1;
        while (why.empty() && g < body_end && f.groups[g].code != 93 && f.groups[g].code != (polyline ? 10 : 72)) {
            ++g;
        }
        if (why.empty() && g < body_end && f.groups[g].code == 93) {
            why = count_damage(f, f.groups[g], (polyline ? "vertices of " : "edges of ") + path,
                               count_of(f, p + 1, body_end, polyline ? 10 : 72));
        }
        for (size_t edge = g, k = 0; why.empty() && !polyline && edge < body_end; ++k) {
            size_t next = edge + 1;
            while (next < body_end && f.groups[next].code != 72) {
                ++next;
            }
            if (f.groups[edge].code == 72) {
                int64_t kind = 0;
                const std::string which = "edge " + std::to_string(k + 1) + " of " + path;
                if (!dxf_integer_value(f.value(f.groups[edge]), kind) || kind < 1 || kind > 4) {
                    why = which + " is of type \"" + std::string(trimmed(f.value(f.groups[edge]))) +
                          "\", none of 1 to 4 (line, arc, elliptic arc, spline)";
                }
                for (size_t c = edge + 1; why.empty() && kind == 4 && c < next; ++c) {
                    const int32_t code = f.groups[c].code;
                    if (code == 95 || code == 96 || code == 97) {
                        why = count_damage(f, f.groups[c],
                                           std::string(code == 95 ? "knots" : code == 96 ? "control points" : "fit points") +
                                               " of the spline " + which,
                                           count_of(f, edge + 1, next, code == 95 ? 40 : code == 96 ? 10 : 11));
                    }
                }
            }
            edge = next;
        }
        if (!why.empty()) {
            return why;
        }
        p = q;
    }
    // The pattern's lines (78), each from its 53, and the seed points (98), after the paths.
    for (size_t g = last; g < end; ++g) {
        const int32_t code = f.groups[g].code;
        if (code == 78) {
            const size_t lines_end = run_end(f, g + 1, end, [](int32_t c) { return c == 79 || c == 49 || (c >= 43 && c <= 46) || c == 53; });
            why = count_damage(f, f.groups[g], "its pattern lines", count_of(f, g + 1, lines_end, 53));
            for (size_t k = g + 1, line = 0; why.empty() && k < lines_end; ++k) {
                line += f.groups[k].code == 53;
                if (f.groups[k].code == 79) {
                    const size_t dashes_end = run_end(f, k + 1, lines_end, [](int32_t c) { return c != 53; });
                    why = count_damage(f, f.groups[k], "dashes of its pattern line " + std::to_string(line),
                                       count_of(f, k + 1, dashes_end, 49));
                }
            }
        } else if (code == 98) {
            const size_t seeds_end = run_end(f, g + 1, end, [](int32_t c) { return c == 10 || c == 20 || c == 30; });
            why = count_damage(f, f.groups[g], "its seed points", count_of(f, g + 1, seeds_end, 10));
        }
        if (!why.empty()) {
            return why;
        }
    }
    return {};
}

// An MLINE whose counts disagree with what they count, which GDAL/OGR reads by its counts (the
// vertices past its count dropped; fewer than it says failed in): its vertices (72, each from its
// group 11), the elements at each vertex (73: a group 74 each), each element's parameters (74:
// its 41s) and area fill parameters (75: its 42s). Empty where every count agrees.
std::string mline_damage(const dxf_file& f, const dxf_entity& e)
{
    const size_t end = std::min(e.own_end, f.groups.size());
    const dxf_group* vertices = f.find(e, 72);
    std::string why = vertices != nullptr ? count_damage(f, *vertices, "its vertices", count_of(f, e.first + 1, end, 11)) : "";
    const dxf_group* elements = f.find(e, 73);
    size_t vertex = 0;
    for (size_t g = e.first + 1; why.empty() && g < end; ++g) {
        if (f.groups[g].code != 11) {
            continue;
        }
        ++vertex;
        size_t next = g + 1;
        while (next < end && f.groups[next].code != 11) {
            ++next;
        }
        const std::string at = " at its vertex " + std::to_string(vertex);
        if (elements != nullptr) {
            why = count_damage(f, *elements, "elements" + at, count_of(f, g + 1, next, 74));
        }
        for (size_t k = g + 1, element = 0; why.empty() && k < next; ++k) {
            const int32_t code = f.groups[k].code;
            element += code == 74;
            if (code == 74 || code == 75) {
                const size_t values_end = run_end(f, k + 1, next, [code](int32_t c) { return c == (code == 74 ? 41 : 42); });
                why = count_damage(f, f.groups[k],
                                   std::string(code == 74 ? "parameters" : "area fill parameters") + " of element " +
                                       std::to_string(element) + at,
                                   count_of(f, k + 1, values_end, code == 74 ? 41 : 42));
            }
        }
        g = next - 1;
    }
    return why;
}

// The entity kinds GDAL/OGR's DXF reader draws (an ATTRIB as part of its INSERT's sequence), and
// those this reader draws itself.
bool drawn_kind(const std::string& type)
{
    static const char* const kinds[] = {"POINT", "MTEXT", "TEXT", "ATTDEF", "LINE", "POLYLINE", "LWPOLYLINE", "MLINE",
                                        "CIRCLE", "ELLIPSE", "ARC", "SPLINE", "HELIX", "3DFACE", "INSERT", "DIMENSION",
                                        "HATCH", "SOLID", "TRACE", "LEADER", "MLEADER", "MULTILEADER", "MESH"};
    return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return type == k; });
}

} // namespace

bool dxf_copy_entity_at(const dxf_file& f, std::string_view copy, size_t line, size_t& entity)
{
    constexpr size_t none = static_cast<size_t>(-1);
    size_t current = none;  // the entity the groups read belong to
    size_t before = none;   // the one before the last group 0
    bool zero_last = false; // the last group read was a group 0 that may be followed by a mark
    const std::string mark_code = std::to_string(dxf_mark_code);
    size_t at = 0;
    for (size_t first = 1; at < copy.size(); first += 2) {
        const size_t code_end = copy.find('\n', at);
        const size_t value_end = code_end == std::string_view::npos ? code_end : copy.find('\n', code_end + 1);
        if (value_end == std::string_view::npos) {
            return false;
        }
        const std::string_view code = copy.substr(at, code_end - at);
        const std::string_view value = copy.substr(code_end + 1, value_end - code_end - 1);
        at = value_end + 1;
        size_t marked = 0;
        if (code == "0") {
            before = current;
            const std::string word = upper(trimmed(value));
            if (word != "VERTEX" && word != "SEQEND") {
                current = none;
            }
            zero_last = true;
        } else if (zero_last && code == mark_code && dxf_marked_entity(f, value, marked)) {
            current = marked;
            zero_last = false;
        } else {
            zero_last = false;
        }
        if (line < first + 2) {
            entity = code == "0" ? before : current;
            return line >= first && entity != none;
        }
    }
    return false;
}

std::string dxf_damage(const dxf_file& f, size_t entity)
{
    if (entity >= f.entities.size()) {
        return {};
    }
    const dxf_entity& e = f.entities[entity];
    std::string why;
    if (dxf_drawn_here(e)) {
        why = curve_damage(f, e);
    } else if (e.type == "LWPOLYLINE") {
        int64_t count = 0;
        if (f.find(e, 90) != nullptr) {
            uint64_t held = 0;
            for (size_t g = e.first + 1; g < e.own_end; ++g) {
                held += f.groups[g].code == 10;
            }
            if (!dxf_integer(f, e, 90, count) || count < 0 || static_cast<uint64_t>(count) != held) {
                why = "its count of vertices (group 90) says \"" + std::string(trimmed(f.value(*f.find(e, 90)))) +
                      "\" and it holds " + std::to_string(held);
            }
        }
    } else if (e.type == "POLYLINE") {
        int64_t flags = 0;
        if (dxf_integer(f, e, 70, flags) && (flags & 64) != 0) {
            why = polyface_damage(f, e);
        }
    } else if (e.type == "INSERT" || e.type == "DIMENSION") {
        // A layout's block holds none of the layout's entities where the layout is the model or
        // the active paper space (those lie in ENTITIES), and CAD programs place no layout.
        const dxf_group* name = f.find(e, 2);
        const std::string block = name != nullptr ? upper(trimmed(f.value(*name))) : std::string();
        if (block == "*MODEL_SPACE" || paper_space_name(block)) {
            why = "it places the block of a layout (\"" + std::string(f.value(*name)) + "\"), which is no block to place";
        }
        // GDAL/OGR shows a top-level reference's ATTRIBs only with its block, and only those of a
        // tag. (Within a block, the copy makes them TEXTs of that block.)
        const bool has_block = name != nullptr && f.block_named(f.value(*name)) >= 0;
        for (size_t k = 0; why.empty() && e.block < 0 && k < e.children.size(); ++k) {
            const size_t child = e.children[k];
            const dxf_group* tag = f.entities[child].type == "ATTRIB" ? f.find(f.entities[child], 2) : nullptr;
            if (f.entities[child].type != "ATTRIB") {
                continue;
            } else if (!has_block) {
                why = "its " + f.where(child) + " would be left out by GDAL/OGR with its block, " +
                      (name == nullptr ? std::string("which it does not name")
                                       : "\"" + std::string(f.value(*name)) + "\", which the file does not hold or holds empty");
            } else if (tag == nullptr || f.value(*tag).empty()) {
                why = "its " + f.where(child) + " has no tag (group 2), and GDAL/OGR leaves such an ATTRIB out";
            }
        }
    } else if (e.type == "HATCH") {
        why = hatch_damage(f, e);
    } else if (e.type == "MLINE") {
        why = mline_damage(f, e);
    }
    return why;
}

bool dxf_gives_features(const dxf_file& f, size_t entity)
{
    if (entity >= f.entities.size()) {
        return false;
    }
    const dxf_entity& e = f.entities[entity];
    if (e.type == "POLYLINE") {
        return std::any_of(e.children.begin(), e.children.end(), [&](size_t c) { return f.entities[c].type == "VERTEX"; });
    }
    if (e.type == "LWPOLYLINE") {
        return f.find(e, 10) != nullptr;
    }
    return drawn_kind(e.type) || (e.type == "ATTRIB" && e.owner >= 0);
}

std::map<std::string, uint64_t> dxf_left_out(const dxf_file& f)
{
    const std::vector<bool> reached = reach(f).reached;
    std::map<std::string, uint64_t> left_out;
    for (size_t i = 0; i < reached.size(); ++i) {
        const dxf_entity& e = f.entities[i];
        // An ATTRIB of a sequence is drawn with its INSERT; a SEQEND holds nothing.
        if (reached[i] && !drawn_kind(e.type) && !(e.type == "ATTRIB" && e.owner >= 0) && e.type != "SEQEND") {
            ++left_out[e.type.empty() ? std::string("(no name)") : e.type];
        }
    }
    return left_out;
}

std::map<int64_t, double> dgn_text_heights(std::string_view bytes)
{
    std::map<int64_t, double> heights;
    const bool three_d = !bytes.empty() && bytes[0] == '\xC8';
    double units_per_master = 0.0; // grid units (UORs) in one master unit, from the TCB
    walk_dgn(bytes, [&](const dgn_element& e) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + e.offset);
        if (e.type == 9 && e.index == 0 && e.size >= 1120) {
            const double subunits_per_master = dgn_int32(p + 1112);
            const double uor_per_subunit = dgn_int32(p + 1116);
            units_per_master = subunits_per_master * uor_per_subunit;
        } else if (e.type == 17 && units_per_master > 0.0 && e.size >= (three_d ? 76u : 60u)) {
            // Held in 6/1000 of a grid unit (UOR).
            heights[e.index] = static_cast<double>(dgn_int32(p + 42)) * 6.0 / (1000.0 * units_per_master);
        }
    });
    return heights;
}

} // namespace Vexlo::cad::drawings::scan
