#include "cad/drawings/drawing_files.h"

#include "cad/drawings/drawing_scan.h"
#include "foundation/base/c_number.h"
#include "foundation/base/unicode.h"
#include "foundation/data/palette.h"
#include "foundation/files/regular_file.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <numbers>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlo::cad::drawings {

namespace {

const char* driver_name(drawing_format f)
{
    switch (f) {
    case drawing_format::dxf: return "DXF";
    case drawing_format::dwg: return "CAD";
    case drawing_format::dgn: return "DGN";
    }
    return "";
}

// GDAL's drivers are registered once; its messages go to the errors thrown here, not to the
// standard error stream.
class gdal_session {
public:
    gdal_session()
    {
        static std::once_flag once;
        std::call_once(once, [] { GDALAllRegister(); });
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
    }
    ~gdal_session() { CPLPopErrorHandler(); }
    gdal_session(const gdal_session&) = delete;
    gdal_session& operator=(const gdal_session&) = delete;

    static std::string last_message()
    {
        const char* m = CPLGetLastErrorMsg();
        return m != nullptr && *m != '\0' ? std::string(": ") + m : std::string();
    }
};

// GDAL's failures (CE_Failure and worse) while it lives, the first one's message kept: GDAL/OGR's
// DXF reader reports damage it stops at, or an entity it leaves out for it, only so, and reads
// on or ends as if the file ended there.
class gdal_failures {
public:
    gdal_failures() { CPLPushErrorHandlerEx(&handler, this); }
    ~gdal_failures() { CPLPopErrorHandler(); }
    gdal_failures(const gdal_failures&) = delete;
    gdal_failures& operator=(const gdal_failures&) = delete;

    bool any() const { return any_; }
    const std::string& first() const { return first_; }

private:
    static void CPL_STDCALL handler(CPLErr type, CPLErrorNum, const char* message)
    {
        auto* self = static_cast<gdal_failures*>(CPLGetErrorHandlerUserData());
        if (self != nullptr && type >= CE_Failure && !self->any_) {
            self->any_ = true;
            self->first_ = message != nullptr ? message : "";
        }
    }
    bool any_ = false;
    std::string first_;
};

struct dataset_closer {
    void operator()(GDALDataset* d) const { GDALClose(d); }
};
using dataset_ptr = std::unique_ptr<GDALDataset, dataset_closer>;

// The end of the quoted value starting at `open` (a '"') in an OGR style string: the closing
// quote, the first '"' followed by ',' or ')' or the end (quotes inside are escaped `\"` by
// some writers and bare by others); the string's size when there is none.
size_t quoted_value_end(const std::string& style, size_t open)
{
    for (size_t i = open + 1; i < style.size(); ++i) {
        if (style[i] == '\\' && i + 1 < style.size() && style[i + 1] == '"') {
            ++i;
        } else if (style[i] == '"' && (i + 1 == style.size() || style[i + 1] == ',' || style[i + 1] == ')')) {
            return i;
        }
    }
    return style.size();
}

// Where the value after `key` (such as "c:" or "s:") starts in an OGR style string; npos when
// the key is not there. Quoted values (texts, font names) are passed over, so a text holding
// ",c:" does not stand for the colour.
size_t style_value_start(const std::string& style, const std::string& key)
{
    for (size_t at = 0; at < style.size(); ++at) {
        if (style[at] == '"') {
            at = quoted_value_end(style, at);
        } else if ((at == 0 || style[at - 1] == '(' || style[at - 1] == ',') && style.compare(at, key.size(), key) == 0) {
            return at + key.size();
        }
    }
    return std::string::npos;
}

// The value after `key` in an OGR style string, up to ',' or ')'.
std::string style_value(const std::string& style, const std::string& key)
{
    const size_t start = style_value_start(style, key);
    if (start == std::string::npos) {
        return {};
    }
    const size_t end = style.find_first_of(",)", start);
    return style.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The text of a style's label: `t:"..."` without its quotes, `\"` read as a quote.
std::string label_text(const std::string& style)
{
    const size_t start = style_value_start(style, "t:");
    if (start == std::string::npos || start >= style.size() || style[start] != '"') {
        return style_value(style, "t:");
    }
    const size_t end = quoted_value_end(style, start);
    std::string text;
    for (size_t i = start + 1; i < end; ++i) {
        if (style[i] == '\\' && i + 1 < end && style[i + 1] == '"') {
            ++i;
        }
        text += style[i];
    }
    return text;
}

// The nearest of the project's 16 colours to 0xRRGGBB.
int32_t colour_of_rgb(unsigned long rgb)
{
    const color wanted{float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f,
                       float(rgb & 0xFF) / 255.0f, 1.0f};
    return static_cast<int32_t>(nearest_ega_color(wanted));
}

int32_t colour_from_style(const std::string& style, int32_t fallback)
{
    const std::string c = style_value(style, "c:");
    if (c.size() < 7 || c[0] != '#') {
        return fallback;
    }
    return colour_of_rgb(std::strtoul(c.substr(1, 6).c_str(), nullptr, 16));
}

std::string colour_text(int32_t colour)
{
    const uint32_t rgb = ega_rgb(static_cast<uint32_t>(std::clamp(colour, 0, 15)));
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFFu);
    return text;
}

// The DGN colour index of each of the project's 16 colours: the nearest colour of the DGN
// default colour table, which other programs (GDAL/OGR among them) apply to a file without a
// colour table of its own, as ours are. The 16 indices differ, so a file of ours reads back to
// the same colours.
constexpr std::array<int, 16> kDgnColourIndex = {241, 97, 98, 95, 99, 101, 102, 96, 176, 1, 12, 7, 10, 5, 4, 0};

// The project's colour of a DGN colour index: one of the indices above, else (a file of
// another program) the nearest colour to the style's RGB, which GDAL takes from the file's
// colour table.
int32_t colour_of_dgn_index(int index, const std::string& style)
{
    const auto at = std::find(kDgnColourIndex.begin(), kDgnColourIndex.end(), index);
    return at != kDgnColourIndex.end() ? static_cast<int32_t>(at - kDgnColourIndex.begin()) : colour_from_style(style, 7);
}

// The next character of UTF-8 text at `i` (advanced past it); false for bytes that are not UTF-8.
bool next_character(const std::string& text, size_t& i, char32_t& c)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
        return false;
    }
    c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        c = (c << 6) | (next & 0x3F);
    }
    i += static_cast<size_t>(extra) + 1;
    return true;
}

// A layer name as a DXF file of OGR's holds it. Its header declares $DWGCODEPAGE ANSI_1252, and
// readers take layer names as bytes of that code page, without escapes; GDAL/OGR reads the code
// page as Latin-1, whose characters U+00A0..U+00FF have the same bytes in both, so the name's
// UTF-8 goes into those bytes. The characters DXF does not allow in layer names
// (< > / \ " : ; ? * | = ') become '_', as OGR's writer would make them anyway. Any other
// character beyond U+00FF, a control character or bytes that are not UTF-8 fail with
// drawing_error.
std::string dxf_layer_name(const std::string& name)
{
    const auto refuse = [&](const std::string& why) {
        throw drawing_error("layer name \"" + name + "\" cannot be written to DXF: " + why);
    };
    std::string out;
    for (size_t i = 0; i < name.size();) {
        char32_t c = 0;
        if (!next_character(name, i, c)) {
            refuse("it is not UTF-8");
        }
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            refuse("it holds a control character");
        }
        if (c > 0xFF) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            refuse(std::string("a layer name holds only characters up to U+00FF (Latin-1), not ") + code);
        }
        if (c < 0x80 && std::string_view("<>/\\\":;?*|='").find(static_cast<char>(c)) != std::string_view::npos) {
            c = '_';
        }
        out += static_cast<char>(c);
    }
    return out;
}

// A text as the value of an MTEXT (group codes 3 and 1) of the files written here, version AC1018
// (R2004) with code page ANSI_1252, so that readers take it literally:
// - '\' as \\, '{' and '}' (which group formatting) as \{ and \}, '^' as "^ ", and the first '%'
//   of every "%%" (which begins a special character such as %%d, the degree sign) as \U+0025;
// - a line break as \P, any other control character as ^ and a letter (tab as ^I);
// - characters beyond ASCII as \U+ and their four hex digits.
// Refused with drawing_error: characters beyond U+FFFF (an R2004 file has no way to hold them),
// a line break at the end (readers, GDAL's among them, drop it) and bytes that are not UTF-8.
std::string dxf_text_value(const std::string& text, const std::string& path)
{
    const auto refuse = [&](const std::string& why) {
        throw drawing_error("cannot write " + path + ": the text \"" + text + "\" " + why);
    };
    std::string out;
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const size_t at = i;
        if (!next_character(text, i, c)) {
            refuse("is not UTF-8");
        }
        if (c > 0xFFFF) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%X", static_cast<unsigned>(c));
            refuse(std::string("holds ") + code + ", and DXF texts of this version hold characters up to U+FFFF only");
        }
        if (c == '\n' && i == text.size()) {
            refuse("ends in a line break, which DXF readers drop");
        }
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '^') {
            out += "^ ";
        } else if (c == '%' && at + 1 < text.size() && text[at + 1] == '%') {
            out += "\\U+0025";
        } else if (c == '\n') {
            out += "\\P";
        } else if (c < 0x20) {
            out += '^';
            out += static_cast<char>('@' + c);
        } else if (c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char code[16];
            std::snprintf(code, sizeof code, "\\U+%04X", static_cast<unsigned>(c));
            out += code;
        }
    }
    return out;
}

// An escaped text as DXF group values: 250-byte pieces under code 3 and the rest under code 1,
// as OGR writes them, without cutting an escape apart.
void append_dxf_text(std::string& out, const std::string& text)
{
    size_t start = 0;
    while (text.size() - start > 250) {
        size_t end = start;
        while (end < text.size()) {
            size_t unit = 1;
            if (text[end] == '\\' && text.compare(end, 3, "\\U+") == 0) {
                unit = 7;
            } else if (text[end] == '\\' || text[end] == '^') {
                unit = 2;
            }
            unit = std::min(unit, text.size() - end);
            if (end + unit - start > 250) {
                break;
            }
            end += unit;
        }
        out += "  3\n" + text.substr(start, end - start) + "\n";
        start = end;
    }
    out += "  1\n" + text.substr(start) + "\n";
}

// The shortest decimal text that reads back as exactly `value`.
std::string exact_number(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

struct dxf_text_entity {
    std::string value;  // the MTEXT value (dxf_text_value)
    std::string height; // group 40
};

// The bytes of a DXF file written by OGR with each MTEXT's text and height (groups 3 and 1, 40)
// replaced by ours, in order: OGR's writer takes them from the label's style, which drops
// leading and trailing white space, and keeps 15 significant digits of the height. The file is
// read as its pairs of lines: a group code, then its value.
std::string with_dxf_texts(const std::string& bytes, const std::vector<dxf_text_entity>& texts, const std::string& path)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    bool in_text = false;     // inside an MTEXT entity
    bool text_done = false;   // its text was put out
    size_t count = 0;         // MTEXT entities met
    size_t at = 0;
    const auto next_line = [&](std::string& line) {
        const size_t end = bytes.find('\n', at);
        line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? bytes.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
    };
    const auto unexpected = [&] { return drawing_error("cannot write " + path + ": GDAL wrote other texts than given"); };
    std::string code_line;
    std::string value;
    while (at < bytes.size()) {
        next_line(code_line);
        next_line(value);
        const int code = std::atoi(code_line.c_str());
        if (in_text && (code == 3 || code == 1)) {
            if (!text_done) {
                append_dxf_text(out, texts[count - 1].value);
                text_done = true;
            }
            continue;
        }
        if (in_text && code == 40) {
            out += code_line + "\n" + texts[count - 1].height + "\n";
            continue;
        }
        if (code == 0) {
            if (in_text && !text_done) {
                append_dxf_text(out, texts[count - 1].value);
            }
            in_text = value == "MTEXT";
            text_done = false;
            if (in_text && ++count > texts.size()) {
                throw unexpected();
            }
        }
        out += code_line + "\n" + value + "\n";
    }
    if (in_text || count != texts.size()) {
        throw unexpected();
    }
    return out;
}

// The bytes of a DGN file written by OGR with each text element's characters replaced by ours,
// in order. OGR's writer takes a text from the label's style, which drops leading and trailing
// white space and reads backslashes as escapes: it is handed a placeholder of as many bytes,
// which are then overwritten here.
void with_dgn_texts(std::string& bytes, const std::vector<std::string>& texts, const std::string& path)
{
    const bool three_d = !bytes.empty() && bytes[0] == '\xC8';
    const size_t count_at = three_d ? 74 : 58; // the element's byte count; its characters follow from +2
    size_t count = 0;
    bool ok = true;
    const bool dgn = scan::walk_dgn(bytes, [&](const scan::dgn_element& e) {
        if (e.type != 17) {
            return;
        }
        if (count >= texts.size() || e.size < count_at + 2 + texts[count].size() ||
            static_cast<unsigned char>(bytes[e.offset + count_at]) != texts[count].size()) {
            ok = false;
            return;
        }
        std::copy(texts[count].begin(), texts[count].end(), bytes.begin() + static_cast<ptrdiff_t>(e.offset + count_at + 2));
        ++count;
    });
    if (!dgn || !ok || count != texts.size()) {
        throw drawing_error("cannot write " + path + ": GDAL wrote other texts than given");
    }
}

void add_layer(drawing& d, const std::string& layer)
{
    if (std::find(d.layers.begin(), d.layers.end(), layer) == d.layers.end()) {
        d.layers.push_back(layer);
    }
}

void add_geometry(drawing& d, const OGRGeometry* g, const entity& model)
{
    if (g == nullptr || g->IsEmpty()) {
        return;
    }
    switch (wkbFlatten(g->getGeometryType())) {
    case wkbPoint: {
        const auto* p = g->toPoint();
        entity e = model;
        e.vertices = {{p->getX(), p->getY(), p->getZ()}};
        d.entities.push_back(std::move(e));
        break;
    }
    case wkbLineString:
    case wkbLinearRing: {
        const auto* l = g->toSimpleCurve();
        entity e = model;
        // DGN has no point element: a point is a line of two equal vertices.
        if (l->getNumPoints() == 2 && l->getX(0) == l->getX(1) && l->getY(0) == l->getY(1) &&
            l->getZ(0) == l->getZ(1) && e.kind == entity_kind::point) {
            e.vertices = {{l->getX(0), l->getY(0), l->getZ(0)}};
            d.entities.push_back(std::move(e));
            break;
        }
        e.kind = entity_kind::line;
        for (int i = 0; i < l->getNumPoints(); ++i) {
            e.vertices.push_back({l->getX(i), l->getY(i), l->getZ(i)});
        }
        if (e.vertices.size() >= 3 && e.vertices.front() == e.vertices.back()) {
            e.vertices.pop_back();
            e.closed = true;
        }
        if (!e.vertices.empty()) {
            d.entities.push_back(std::move(e));
        }
        break;
    }
    case wkbPolygon:
        for (const auto* ring : *g->toPolygon()) {
            add_geometry(d, ring, model);
        }
        break;
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection:
        for (const auto* part : *g->toGeometryCollection()) {
            add_geometry(d, part, model);
        }
        break;
    case wkbPolyhedralSurface:
    case wkbTIN:
        // Faces (a DXF polyface mesh) as their boundary lines, as 3DFACEs are read.
        for (const auto* face : *g->toPolyhedralSurface()) {
            add_geometry(d, face, model);
        }
        break;
    default: {
        // Curves and surfaces as OGR approximates them.
        std::unique_ptr<OGRGeometry> linear(g->getLinearGeometry());
        if (linear && wkbFlatten(linear->getGeometryType()) != wkbFlatten(g->getGeometryType())) {
            add_geometry(d, linear.get(), model);
        }
        break;
    }
    }
}

int field_index(OGRFeature& f, const char* name) { return f.GetFieldIndex(name); }

// A style string of OGR's with the label's text (t:"...") emptied, so that no character of it
// stands for the end of the quoted value: OGR's readers put the text between quotes with '"'
// escaped as \" but backslashes bare, so that a text ending in '\' ends in \" (and "ab\" read
// as an unfinished quote took the colour and size with it). The text is the one OGR gives as the
// feature's Text field; a style without it is returned as it is.
std::string style_without_text(const std::string& style, const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '"') {
            escaped += '\\';
        }
        escaped += c;
    }
    for (const std::string* form : std::initializer_list<const std::string*>{&escaped, &text}) {
        const std::string quoted = "t:\"" + *form + "\"";
        for (size_t at = style.find(quoted); at != std::string::npos; at = style.find(quoted, at + 1)) {
            const size_t end = at + quoted.size();
            if ((at == 0 || style[at - 1] == '(' || style[at - 1] == ',') &&
                (end == style.size() || style[end] == ',' || style[end] == ')')) {
                return style.substr(0, at) + "t:\"\"" + style.substr(end);
            }
        }
    }
    return style;
}

// A GDAL configuration option set for this thread while it lives, then put back.
class thread_option {
public:
    thread_option(const char* key, const std::string& value) : key_(key)
    {
        const char* old = CPLGetThreadLocalConfigOption(key, nullptr);
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        if (!value.empty()) {
            CPLSetThreadLocalConfigOption(key, value.c_str());
        }
    }
    ~thread_option() { CPLSetThreadLocalConfigOption(key_, had_ ? old_.c_str() : nullptr); }
    thread_option(const thread_option&) = delete;
    thread_option& operator=(const thread_option&) = delete;

private:
    const char* key_;
    bool had_ = false;
    std::string old_;
};

// A file of GDAL's in-memory file system, removed with what GDAL put beside it.
class memory_folder {
public:
    memory_folder()
    {
        static std::atomic<unsigned> serial{0};
        folder_ = "/vsimem/vexlo_drawing_" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
        VSIMkdir(folder_.c_str(), 0700);
    }
    ~memory_folder() { VSIRmdirRecursive(folder_.c_str()); }
    memory_folder(const memory_folder&) = delete;
    memory_folder& operator=(const memory_folder&) = delete;
    std::string file(const std::string& name) const { return folder_ + "/" + name; }

private:
    std::string folder_;
};

std::string system_message() { return std::strerror(errno); }

// The bytes of the drawing at `path`: a regular file, also through a link, never a FIFO or
// device (refused before it is opened, so that nothing waits).
std::string read_input(const std::string& path, drawing_format format)
{
    const std::string what = std::string(driver_name(format)) + " drawing " + path;
    std::string why;
    const int fd = open_regular_file_following_links(AT_FDCWD, path.c_str(), O_RDONLY, 0, &why);
    if (fd < 0) {
        throw drawing_error("cannot read " + what + ": it " + why);
    }
    std::string bytes;
    if (!read_to_end(fd, bytes)) {
        const std::string message = system_message();
        ::close(fd);
        throw drawing_error("cannot read " + what + ": " + message);
    }
    ::close(fd);
    return bytes;
}

// Puts `bytes` in place of `path`: written to a new temporary file beside it (created only new,
// never through a link planted at its name), then renamed over it, so that a link at the
// output's name is replaced, not followed, and a failed write leaves the old file.
void replace_file(const std::string& path, const std::string& bytes)
{
    const std::filesystem::path target(path);
    const std::filesystem::path temporary =
        target.parent_path() / ("." + target.stem().string() + "." + std::to_string(::getpid()) + ".tmp" +
                                target.extension().string());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw drawing_error("cannot write " + path + ": cannot create " + temporary.string() + ": " + system_message());
    }
    const auto fail = [&](const std::string& message) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw drawing_error("cannot write " + path + ": " + message);
    };
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fail(system_message());
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        fail(system_message());
    }
    if (::close(fd) != 0) {
        const std::string message = system_message();
        ::unlink(temporary.c_str());
        throw drawing_error("cannot write " + path + ": " + message);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const std::string message = system_message();
        ::unlink(temporary.c_str());
        throw drawing_error("cannot write " + path + ": " + message);
    }
}

// --- Reading DXF -------------------------------------------------------------------------------
//
// GDAL/OGR reads a copy of the file (scan::dxf_copy_for_gdal) in which every entity is marked
// with its number: each feature it makes says, by its first subclass, which entity it was
// made of, and by its handle which top-level entity placed it (itself, or a block reference whose
// block holds it). The places this reader expects of each top-level entity (scan::dxf_places) are
// matched to those features entity by entity, in order; a place of an entity GDAL/OGR is to draw
// that gets no share of its features (GDAL/OGR leaves out what it cannot place, and reads on)
// fails the read with the entity named, and so does a feature that needs a value of its place (a
// text's height, a 2-D polyline's elevation, a layer) whose place cannot be told for certain. The
// geometry of a feature placed by block references is GDAL/OGR's drawing of its entity alone (the
// copy holds each entity of a placed block once more at the start of ENTITIES, handled as such:
// scan::dxf_alone_entity), taken through the transformation its place composes.

using vec3 = std::array<double, 3>;

vec3 times(const scan::matrix3& m, const vec3& v)
{
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// The transpose times v: for an object system (orthonormal), from the drawing's coordinates to its own.
vec3 transposed_times(const scan::matrix3& m, const vec3& v)
{
    return {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
            m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
}

double norm(const vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

vec3 cross(const vec3& a, const vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

vec3 scaled(const vec3& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }

// The unit vector at `degrees` from the x axis in the xy plane.
vec3 direction(double degrees)
{
    const double radians = degrees * (std::numbers::pi / 180.0);
    return {std::cos(radians), std::sin(radians), 0.0};
}

double angle_degrees(const vec3& v) { return std::atan2(v[1], v[0]) * (180.0 / std::numbers::pi); }

double real_or(const scan::dxf_file& f, const scan::dxf_entity& e, int32_t code, double fallback)
{
    double v = fallback;
    return scan::dxf_real(f, e, code, v) ? v : fallback;
}

// The height of a TEXT, ATTRIB or ATTDEF of height `h` placed by a block reference of linear part
// `m`: its height along the text's own y axis after the transformation, and for a scaling that is
// not the same in x and y, times the cosine of the text's new oblique angle.
double placed_text_height(double h, const scan::matrix3& m, const vec3& extrusion, double rotation, double oblique)
{
    const scan::matrix3 old_system = scan::dxf_object_system(extrusion);
    const vec3 x_axis = times(m, times(old_system, {1, 0, 0}));
    const vec3 y_axis = times(m, times(old_system, {0, 1, 0}));
    const double x2 = x_axis[0] * x_axis[0] + x_axis[1] * x_axis[1] + x_axis[2] * x_axis[2];
    const double y2 = y_axis[0] * y_axis[0] + y_axis[1] * y_axis[1] + y_axis[2] * y_axis[2];
    const bool uniform = std::abs(x2 - y2) <= std::max(1e-9 * std::max(std::abs(x2), std::abs(y2)), 1e-9);
    double y_scale = norm(times(m, times(old_system, direction(rotation + 90.0))));
    if (!uniform) {
        const vec3 z_axis = cross(x_axis, y_axis);
        const scan::matrix3 new_system = scan::dxf_object_system(z_axis);
        const auto transformed_angle = [&](double degrees) {
            return angle_degrees(transposed_times(new_system, times(m, times(old_system, direction(degrees)))));
        };
        const double new_rotation = transformed_angle(rotation);
        const double new_oblique = new_rotation + 90.0 - transformed_angle(rotation + 90.0 - oblique);
        y_scale *= std::cos(new_oblique * (std::numbers::pi / 180.0));
    }
    return h * y_scale;
}

// The height of an MTEXT of height `h` placed by a block reference of linear part `m`: the
// transformed height vector's length times the sine of its angle to the transformed text
// direction.
double placed_mtext_height(double h, const scan::matrix3& m, const vec3& extrusion, const vec3& text_direction)
{
    const vec3 vertical = cross(extrusion, text_direction);
    const double length = norm(vertical);
    if (!(length > 0.0)) {
        return h;
    }
    const vec3 height = times(m, scaled(vertical, h / length));
    const vec3 along = times(m, text_direction);
    const double a = norm(height), b = norm(along);
    if (!(a > 0.0) || !(b > 0.0)) {
        return 0.0;
    }
    const double cosine = std::clamp((height[0] * along[0] + height[1] * along[1] + height[2] * along[2]) / (a * b), -1.0, 1.0);
    return a * std::sin(std::acos(cosine));
}

// A GDAL/OGR feature of a DXF file and what this reader knows of it: what GDAL/OGR says of it
// and its geometry, without the feature itself (a block reference's features are held together
// until they are matched).
struct dxf_feature {
    entity model;                          // feature_model: its layer, colour, text, style's height
    std::unique_ptr<OGRGeometry> geometry;
    static constexpr size_t none = static_cast<size_t>(-1);
    size_t leaf = none;                    // the entity it was made of
    size_t top = none;                     // the top-level entity that placed it
    const scan::dxf_place* place = nullptr; // where; null when it cannot be told for certain
    const scan::dxf_place* coloured = nullptr; // the place whose colours it shows (also where a number
                                               // of a reference on the way does not read); null: GDAL/OGR's
    std::string unmatched;                 // why not
    size_t alone = none;                   // the entity of the drawing alone it is part of (dxf_copy_for_gdal)
    size_t part = 0;                       // which of the features GDAL/OGR makes of its entity at each place
    size_t parts = 1;                      // of how many
};

bool is_2d_polyline(const scan::dxf_file& f, const scan::dxf_entity& e)
{
    int64_t flags = 0;
    scan::dxf_integer(f, e, 70, flags);
    return e.type == "POLYLINE" && (flags & (8 | 16 | 64)) == 0;
}

// Moves every point of the lines of `g` by `shift`; false when `g` holds anything else.
bool shift_lines(OGRGeometry* g, const vec3& shift)
{
    if (g == nullptr) {
        return true;
    }
    switch (wkbFlatten(g->getGeometryType())) {
    case wkbLineString:
    case wkbLinearRing: {
        auto* l = g->toSimpleCurve();
        for (int i = 0; i < l->getNumPoints(); ++i) {
            l->setPoint(i, l->getX(i) + shift[0], l->getY(i) + shift[1], l->getZ(i) + shift[2]);
        }
        return true;
    }
    case wkbPolygon: {
        bool ok = true;
        for (auto* ring : *g->toPolygon()) {
            ok = shift_lines(ring, shift) && ok;
        }
        return ok;
    }
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection: {
        bool ok = true;
        for (auto* part : *g->toGeometryCollection()) {
            ok = shift_lines(part, shift) && ok;
        }
        return ok;
    }
    default:
        return false;
    }
}

// A 2-D POLYLINE's elevation (group 30 of its header, 0 by default), which GDAL/OGR drops (its
// POLYLINE takes no group 30 of the header): each point moved along the polyline's
// extrusion, as placed, from the height GDAL/OGR gave it (its vertex's own group 30, which CAD
// programs and ezdxf leave unused in a 2-D polyline) to the elevation. Returns a reason when that
// cannot be done for certain.
std::string lift_to_elevation(const scan::dxf_file& f, const dxf_feature& r, OGRGeometry* g)
{
    const scan::dxf_entity& e = f.entities[r.leaf];
    const double elevation = real_or(f, e, 30, 0.0);
    std::vector<double> rises; // per vertex GDAL/OGR reads: elevation less the vertex's own height
    int64_t flags = 0;
    scan::dxf_integer(f, e, 70, flags);
    bool plain = (flags & (2 | 4)) == 0; // straight segments only, no fitted curve: one point per vertex
    for (const size_t child : e.children) {
        const scan::dxf_entity& v = f.entities[child];
        if (v.type != "VERTEX") {
            continue;
        }
        int64_t vertex_flags = 0;
        scan::dxf_integer(f, v, 70, vertex_flags);
        plain = plain && real_or(f, v, 42, 0.0) == 0.0 && (vertex_flags & 16) == 0;
        rises.push_back(elevation - real_or(f, v, 30, 0.0));
    }
    if (rises.empty() || std::all_of(rises.begin(), rises.end(), [](double d) { return d == 0.0; })) {
        return {};
    }
    if (r.place == nullptr) {
        return r.unmatched;
    }
    vec3 n = scan::dxf_extrusion(f, e);
    const double length = norm(n);
    n = length > 0.0 ? scaled(n, 1.0 / length) : vec3{0, 0, 1};
    const vec3 unit = times(r.place->linear, n);
    if (std::all_of(rises.begin(), rises.end(), [&](double d) { return d == rises.front(); })) {
        if (!shift_lines(g, scaled(unit, rises.front()))) {
            return "GDAL/OGR read it as other than lines";
        }
        return {};
    }
    // Vertices of heights of their own: each point moved by its vertex's rise.
    auto* line = g != nullptr && wkbFlatten(g->getGeometryType()) == wkbLineString ? g->toLineString() : nullptr;
    const size_t points = line != nullptr ? static_cast<size_t>(line->getNumPoints()) : 0;
    if (!plain || line == nullptr || (points != rises.size() && points != rises.size() + 1)) {
        return "its vertices hold heights of their own, and GDAL/OGR's points cannot be told apart by vertex";
    }
    for (size_t i = 0; i < points; ++i) {
        const vec3 shift = scaled(unit, rises[i % rises.size()]);
        const int k = static_cast<int>(i);
        line->setPoint(k, line->getX(k) + shift[0], line->getY(k) + shift[1], line->getZ(k) + shift[2]);
    }
    return {};
}

// The one height of the points of a SPLINE (its control and fit points, groups 30 and 31) or a
// MULTILEADER (the points of its context data and leaders, groups 300 to 301: groups 30, 32, 35
// and 130, its plane level: groups 131 and 132 zero), which GDAL/OGR draws at height 0; 0 when none is given.
// Returns a reason when the points are not at one height, or a number does not read.
std::string flat_height(const scan::dxf_file& f, const scan::dxf_entity& e, double& z)
{
    const bool spline = e.type == "SPLINE";
    bool first = true;
    bool context = false; // a MULTILEADER's points are in its context data (groups 300 to 301)
    z = 0.0;
    for (size_t g = e.first + 1; g < e.end && g < f.groups.size(); ++g) {
        const int32_t code = f.groups[g].code;
        if (!spline && (code == 300 || code == 301)) {
            context = code == 300;
            continue;
        }
        if (!spline && !context) {
            continue;
        }
        const bool height = spline ? (code == 30 || code == 31) : (code == 30 || code == 32 || code == 35 || code == 130);
        const bool level = !spline && (code == 131 || code == 132);
        if (!height && !level) {
            continue;
        }
        double v = 0.0;
        if (!scan::dxf_real_value(f.value(f.groups[g]), v)) {
            return "a height (group " + std::to_string(code) + ") is not a number";
        }
        if (level) {
            if (v != 0.0) {
                return "its plane is not level, and GDAL/OGR draws it flat";
            }
            continue;
        }
        if (!first && v != z) {
            return "its points are not at one height, and GDAL/OGR draws it flat";
        }
        z = v;
        first = false;
    }
    if (!spline && scan::dxf_extrusion(f, e) != std::array<double, 3>{0, 0, 1}) {
        return "it has an extrusion other than +Z, and GDAL/OGR draws it flat";
    }
    return {};
}

// Every point of `g` (a 2-D geometry at z 0, made 3-D) as `move` gives it; false for a geometry
// other than points, lines, polygons, faces and collections of them.
template <typename Move>
bool move_points(OGRGeometry* g, Move&& move)
{
    if (g == nullptr) {
        return true;
    }
    switch (wkbFlatten(g->getGeometryType())) {
    case wkbPoint: {
        auto* point = g->toPoint();
        const vec3 v = move(vec3{point->getX(), point->getY(), point->Is3D() ? point->getZ() : 0.0});
        point->setX(v[0]);
        point->setY(v[1]);
        point->setZ(v[2]);
        return true;
    }
    case wkbLineString:
    case wkbLinearRing: {
        auto* line = g->toSimpleCurve();
        for (int i = 0; i < line->getNumPoints(); ++i) {
            const vec3 v = move(vec3{line->getX(i), line->getY(i), line->getZ(i)});
            line->setPoint(i, v[0], v[1], v[2]);
        }
        return true;
    }
    case wkbPolygon:
        for (auto* ring : *g->toPolygon()) {
            if (!move_points(ring, move)) {
                return false;
            }
        }
        return true;
    case wkbPolyhedralSurface:
    case wkbTIN:
        for (auto* face : *g->toPolyhedralSurface()) {
            if (!move_points(face, move)) {
                return false;
            }
        }
        return true;
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection:
        for (auto* part : *g->toGeometryCollection()) {
            if (!move_points(part, move)) {
                return false;
            }
        }
        return true;
    default:
        return false;
    }
}

// What GDAL/OGR says of a feature: its layer, its colour and, for a text, its text and height
// (the style's, which rounds it).
entity feature_model(OGRFeature& feature, bool dgn)
{
    entity model;
    const int layer_field = field_index(feature, dgn ? "Level" : "Layer");
    // A layer without a name is layer "0". (A new string moved in: GCC 12 warns falsely,
    // -Wrestrict, on assigning a char pointer here.)
    const char* layer_name = layer_field >= 0 ? feature.GetFieldAsString(layer_field) : nullptr;
    model.layer = std::string(layer_name != nullptr && *layer_name != '\0' ? layer_name : "0");
    const int text_field = field_index(feature, "Text");
    const std::string text = text_field >= 0 ? feature.GetFieldAsString(text_field) : "";
    const char* style_text = feature.GetStyleString();
    const std::string style = style_without_text(style_text != nullptr ? style_text : "", text);
    const int colour_field = dgn ? field_index(feature, "ColorIndex") : -1;
    const int index = colour_field >= 0 ? feature.GetFieldAsInteger(colour_field) : -1;
    model.colour = dgn && index >= 0 ? colour_of_dgn_index(index, style) : colour_from_style(style, 7);
    if (!text.empty() || style.rfind("LABEL", 0) == 0) {
        model.kind = entity_kind::text;
        // OGR's Text field holds the text as written; the label's copy is quoted.
        model.text = text.empty() ? label_text(style_text != nullptr ? style_text : "") : text;
        const std::string size = style_value(style, "s:");
        model.text_height = size.empty() ? 0.0 : read_c_double(size.c_str()); // "2.5g", whatever the locale
    }
    return model;
}

bool all_ascii(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// What block references may add to a drawing, counted before GDAL/OGR expands its blocks (nested
// blocks and rows and columns multiply what a few bytes stand for): 500,000 entities placed,
// 10,000,000 vertices and 128 MiB of values carried to the places beside their vertices
// (scan::dxf_place_bytes: texts and the other values GDAL/OGR copies to each feature), or for a
// larger file one entity for every 8 of its bytes, two vertices and four bytes of values for
// each (a binary file's numbers take up to three times their bytes as text). The file's own
// entities, drawn where it holds them, cost what its size does and are not bounded: a drawing of
// any size is read, and so is one of references that each place a few entities (a survey's
// sounding block at each sounding, some 60 to 250 bytes a sounding). Held to, the read of a file
// of a few kilobytes stays within some 1.5 GB and a minute.
constexpr uint64_t kDxfPlaceLimit = 500'000;
constexpr uint64_t kDxfVertexLimit = 10'000'000;
constexpr uint64_t kDxfBytesPerPlace = 8;
constexpr uint64_t kDxfVerticesPerByte = 2;
constexpr uint64_t kDxfPlaceByteLimit = uint64_t(128) << 20;
constexpr uint64_t kDxfPlaceBytesPerFileByte = 4;

// The project's colour of each index of the AutoCAD Color Index (1..255; 0 unused) as GDAL/OGR
// shows a DXF file's colours: in its palette (whose shades differ from other programs' and send
// index 7 to black), asked of it once, from a drawing of one LINE of each index. Throws
// drawing_error where GDAL/OGR does not show them.
const std::array<int32_t, 256>& dxf_index_colours()
{
    static const std::array<int32_t, 256> colours = [] {
        std::string bytes = "0\nSECTION\n2\nENTITIES\n";
        for (int i = 1; i <= 255; ++i) {
            const std::string n = std::to_string(i);
            bytes += "0\nLINE\n8\n0\n62\n" + n + "\n10\n" + n + "\n20\n0\n30\n0\n11\n" + n + "\n21\n1\n31\n0\n";
        }
        bytes += "0\nENDSEC\n0\nEOF\n";
        const auto fail = [](const std::string& why) {
            throw drawing_error("GDAL/OGR does not show the colours of DXF drawings" + why);
        };
        gdal_session session;
        memory_folder memory;
        const std::string name = memory.file("colour_index.dxf");
        VSILFILE* handle = VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(bytes.data()),
                                                static_cast<vsi_l_offset>(bytes.size()), FALSE);
        if (handle == nullptr) {
            fail(gdal_session::last_message());
        }
        VSIFCloseL(handle);
        const char* drivers[] = {"DXF", nullptr};
        dataset_ptr ds(GDALDataset::Open(name.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers));
        if (!ds) {
            fail(gdal_session::last_message());
        }
        std::array<int32_t, 256> out{};
        out.fill(-1);
        for (OGRLayer* layer : ds->GetLayers()) {
            layer->ResetReading();
            for (OGRFeatureUniquePtr feature(layer->GetNextFeature()); feature; feature.reset(layer->GetNextFeature())) {
                const OGRGeometry* g = feature->GetGeometryRef();
                const char* style = feature->GetStyleString();
                if (g == nullptr || wkbFlatten(g->getGeometryType()) != wkbLineString || style == nullptr) {
                    continue;
                }
                const double x = g->toLineString()->getX(0);
                if (x >= 1 && x <= 255 && x == std::floor(x)) {
                    out[static_cast<size_t>(x)] = colour_from_style(style, -1);
                }
            }
        }
        if (std::any_of(out.begin() + 1, out.end(), [](int32_t c) { return c < 0; })) {
            fail(": a colour of the index is missing");
        }
        out[0] = out[7];
        return out;
    }();
    return colours;
}

class dxf_reader {
public:
    dxf_reader(const std::string& path, const std::string& bytes)
        : path_(path), file_size_(bytes.size()), f_(scan::read_dxf(bytes)), decoder_(f_), layers_(f_.entities.size()), decoded_(f_.entities.size(), false)
    {
        if (!f_.error.empty()) {
            throw drawing_error("cannot read DXF drawing " + path_ + ": it is not a DXF file (" + f_.error + ")");
        }
        // A number written otherwise (a decimal comma, letters, nothing), which GDAL/OGR would
        // read as the number it begins with or as 0.
        const std::string numbers = scan::dxf_number_damage(f_);
        if (!numbers.empty()) {
            fail(numbers);
        }
    }

    drawing read()
    {
        plan_places();
        index_colours_ = &dxf_index_colours();
        gdal_session session;
        const gdal_failures failures;
        memory_folder memory;
        std::string copy = scan::dxf_copy_for_gdal(f_);
        const std::string name = memory.file(std::filesystem::path(path_).filename().string());
        VSILFILE* handle = VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(copy.data()),
                                                static_cast<vsi_l_offset>(copy.size()), FALSE);
        if (handle == nullptr) {
            fail("GDAL cannot hold the copy of it that GDAL/OGR reads in memory" + gdal_session::last_message());
        }
        VSIFCloseL(handle);
        // The texts' encoding (where the code page is not known, only ASCII is taken from
        // GDAL/OGR); blocks exploded entity by entity (not merged into one geometry per block
        // reference, and without GDAL/OGR's default limit of 10000 entities per block, beyond
        // which it drops the rest). The marks come as subclasses (scan::dxf_mark_code): no raw
        // code values are asked for, whatever the environment says, nor 3-D solids' data.
        const thread_option encoding("DXF_ENCODING", decoder_.encoding().empty() ? "UTF-8" : decoder_.encoding());
        const thread_option inline_blocks("DXF_INLINE_BLOCKS", "TRUE");
        const thread_option merge("DXF_MERGE_BLOCK_GEOMETRIES", "FALSE");
        const thread_option limit("DXF_FEATURE_LIMIT_PER_BLOCK", "-1");
        const thread_option raw("DXF_INCLUDE_RAW_CODE_VALUES", "FALSE");
        const thread_option solids("DXF_3D_EXTENSIBLE_MODE", "FALSE");
        const char* drivers[] = {"DXF", nullptr};
        dataset_ptr ds(GDALDataset::Open(name.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers));
        refuse_failure(failures, copy);
        if (!ds) {
            // Its sections are in GDAL/OGR's order (plan_places): GDAL/OGR refuses it for a
            // reason of its own, which it does not give.
            fail("GDAL/OGR does not open the copy of it that it reads as a DXF drawing, and gives no reason" +
                 gdal_session::last_message());
        }
        reading_entities_ = true;
        // GDAL/OGR gives the features of one top-level entity together: they are matched to its
        // places as one run.
        drawing d;
        std::vector<dxf_feature> run;
        std::vector<bool> finished(f_.entities.size(), false);
        const auto flush = [&] {
            match(run);
            for (dxf_feature& r : run) {
                add(d, r);
            }
            run.clear();
        };
        for (OGRLayer* layer : ds->GetLayers()) {
            layer->ResetReading();
            for (OGRFeatureUniquePtr feature(layer->GetNextFeature()); feature; feature.reset(layer->GetNextFeature())) {
                refuse_failure(failures, copy);
                dxf_feature r = identify(std::move(feature));
                given_ = r.alone != dxf_feature::none ? r.alone : r.top != dxf_feature::none ? r.top : given_;
                if (r.alone != dxf_feature::none) {
                    // Of a drawing alone, only the entity's own features (not those of a
                    // MULTILEADER's block content).
                    if (r.leaf == r.alone) {
                        keep_alone(r);
                    }
                    continue;
                }
                if (run.empty() || r.top != run.front().top) {
                    flush();
                    if (r.top != dxf_feature::none) {
                        if (finished[r.top]) {
                            fail("GDAL/OGR's features of the " + f_.where(r.top) + " do not come together");
                        }
                        finished[r.top] = true;
                    }
                }
                run.push_back(std::move(r));
            }
        }
        refuse_failure(failures, copy);
        flush();
        // A top-level entity GDAL/OGR made no feature of: read whole only where it places nothing
        // GDAL/OGR is to draw.
        for (const size_t top : f_.top) {
            if (!finished[top]) {
                expect_features(top, {});
            }
        }
        d.left_out = scan::dxf_left_out(f_);
        return d;
    }

private:
    [[noreturn]] void fail(const std::string& message) const
    {
        throw drawing_error("cannot read DXF drawing " + path_ + (message.rfind(": ", 0) == 0 ? "" : ": ") + message);
    }

    // A read GDAL/OGR failed in: it stops at damage, or leaves out the entity it is in, and reads
    // on or ends as if the file ended there, so nothing it read is the whole drawing. Refused
    // with the entity its message names a line of (a line of `copy`, the copy it reads).
    void refuse_failure(const gdal_failures& failures, const std::string& copy) const
    {
        if (!failures.any()) {
            return;
        }
        // "<source file>, <line>: error at line N of <file>": N a line of the copy.
        const std::string& message = failures.first();
        const size_t at = message.find("error at line ");
        size_t line = 0, entity = 0;
        if (at != std::string::npos) {
            std::from_chars(message.data() + at + 14, message.data() + message.size(), line);
        }
        const std::string where = line > 0 ? "at line " + std::to_string(line) + " of the copy it reads" : message;
        if (line > 0 && scan::dxf_copy_entity_at(f_, copy, line, entity)) {
            fail("the " + f_.where(entity) + " cannot be read: GDAL/OGR fails in it (" + where +
                 ") and would read on without it, or end the drawing there");
        }
        const size_t lines = static_cast<size_t>(std::count(copy.begin(), copy.end(), '\n'));
        if (line > lines && reading_entities_) {
            // GDAL/OGR read on to the end of the copy within one entity (taking the entities after
            // it as its values): the first it reads after the last it gave features of, or an
            // entity it read on from there without a feature.
            const size_t from = next_read();
            if (from != dxf_feature::none) {
                fail("the " + f_.where(from) + " cannot be read: GDAL/OGR fails reading it or an entity after it, " +
                     "reading on past the end of the copy it reads (at line " + std::to_string(line) + " of " +
                     std::to_string(lines) + "), and would read on without it, or end the drawing there");
            }
        }
        fail("GDAL/OGR fails in its " + copy_section_at(copy, line) + " (" + where +
             (line > lines ? ", past the end of that copy" : "") +
             ") and would read on without what it failed in, or end the drawing there");
    }

    // The entity GDAL/OGR reads next after given_ in the copy's ENTITIES (dxf_copy_for_gdal: the
    // entities drawn alone, then the top-level ones), of a kind it makes features of; none past
    // the last.
    size_t next_read() const
    {
        std::vector<size_t> order = scan::dxf_drawn_alone(f_);
        order.insert(order.end(), f_.top.begin(), f_.top.end());
        auto at = order.begin();
        if (given_ != dxf_feature::none) {
            at = std::find(order.begin(), order.end(), given_);
            at = at == order.end() ? order.begin() : at + 1;
        }
        const std::map<std::string, uint64_t> left_out = scan::dxf_left_out(f_);
        at = std::find_if(at, order.end(), [&](size_t e) { return left_out.count(f_.entities[e].type) == 0; });
        return at == order.end() ? dxf_feature::none : *at;
    }

    // The section of the copy GDAL/OGR reads that line `line` lies in ("ENTITIES section"), or
    // "drawing" where it lies in none or beyond the copy.
    static std::string copy_section_at(const std::string& copy, size_t line)
    {
        std::string section;
        bool name_next = false;
        size_t at = 0;
        for (size_t first = 1; at < copy.size() && first <= line; first += 2) {
            const size_t code_end = copy.find('\n', at);
            const size_t value_end = code_end == std::string::npos ? code_end : copy.find('\n', code_end + 1);
            if (value_end == std::string::npos) {
                break;
            }
            const std::string_view code(copy.data() + at, code_end - at);
            const std::string_view value(copy.data() + code_end + 1, value_end - code_end - 1);
            if (code == "0") {
                name_next = value == "SECTION";
                section = value == "ENDSEC" ? "" : section;
            } else if (name_next && code == "2") {
                section = std::string(value);
                name_next = false;
            }
            at = value_end + 1;
        }
        return at < copy.size() && !section.empty() ? section + " section" : "drawing";
    }

    // What the drawing costs is counted from its groups before GDAL/OGR expands its blocks
    // (blocks within blocks and rows and columns multiply them), and a drawing whose block
    // references add more than the bound is refused; the places are made, one top-level entity
    // at a time, when its features are matched.
    void plan_places()
    {
        const std::string order = scan::dxf_section_order(f_);
        if (!order.empty()) {
            fail(order);
        }
        // Entities GDAL/OGR makes nothing of, which would be dropped, and entities whose groups
        // do not give the whole entity: refused by name.
        const std::vector<bool> placed = scan::dxf_blocks_placed(f_);
        const auto check = [&](size_t index) {
            const scan::dxf_entity& e = f_.entities[index];
            int64_t flags = 0;
            if (e.type == "POLYLINE" && scan::dxf_integer(f_, e, 70, flags) && (flags & 16) != 0) {
                fail("the " + f_.where(index) + " cannot be read: it is a polygon mesh (flag 16), of which GDAL/OGR makes "
                     "nothing");
            }
            if (e.type == "SPLINE" && f_.find(e, 10) == nullptr) {
                fail("the " + f_.where(index) + " cannot be read: it has no control points (" +
                     (f_.find(e, 11) != nullptr ? "a spline of fit points only" : "no points at all") +
                     "), of which GDAL/OGR makes nothing");
            }
            const std::string damage = scan::dxf_damage(f_, index);
            if (!damage.empty()) {
                fail("the " + f_.where(index) + " cannot be read: " + damage);
            }
        };
        for (const size_t top : f_.top) {
            check(top);
        }
        for (size_t b = 0; b < f_.blocks.size(); ++b) {
            if (!placed[b]) {
                continue;
            }
            for (const size_t index : f_.blocks[b].entities) {
                check(index);
            }
        }
        places_limit_ = std::max<uint64_t>(kDxfPlaceLimit, file_size_ / kDxfBytesPerPlace);
        vertices_limit_ = std::max<uint64_t>(kDxfVertexLimit, file_size_ * kDxfVerticesPerByte);
        const uint64_t bytes_limit = std::max<uint64_t>(kDxfPlaceByteLimit, file_size_ * kDxfPlaceBytesPerFileByte);
        // Each top-level entity takes a step, and a reference's cells and the entities of its
        // blocks one each: those of references count against twice the places.
        const uint64_t steps_limit = f_.top.size() + 2 * places_limit_;
        const scan::dxf_cost cost = scan::dxf_drawing_cost(f_, steps_limit, &own_);
        const scan::dxf_cost added{cost.places - own_.places, cost.vertices - own_.vertices, cost.bytes - own_.bytes, 0};
        if (cost.steps > steps_limit || added.places > places_limit_) {
            fail("its block references place more than " + std::to_string(places_limit_) +
                 " entities (blocks within blocks, rows and columns), more than this reader reads");
        }
        if (added.vertices > vertices_limit_) {
            fail("its block references come to more than " + std::to_string(vertices_limit_) + " vertices (" +
                 std::to_string(added.vertices) + ", curves as GDAL/OGR approximates them), more than this reader reads");
        }
        if (added.bytes > bytes_limit) {
            fail("its block references carry more than " + std::to_string(bytes_limit) + " bytes of texts and other "
                 "values to their places (" + std::to_string(added.bytes) + "), more than this reader reads");
        }
    }

    dxf_feature identify(OGRFeatureUniquePtr feature)
    {
        dxf_feature r;
        // The mark is the first subclass: "<number>", or "<number>:" and the entity's own.
        const int classes_field = field_index(*feature, "SubClasses");
        const std::string_view classes(classes_field >= 0 ? feature->GetFieldAsString(classes_field) : "");
        size_t leaf = 0;
        if (scan::dxf_marked_entity(f_, classes.substr(0, classes.find(':')), leaf)) {
            r.leaf = leaf;
        }
        const int handle_field = field_index(*feature, "EntityHandle");
        const char* handle_text = handle_field >= 0 ? feature->GetFieldAsString(handle_field) : "";
        size_t handle = 0;
        const bool has_handle = scan::dxf_marked_entity(f_, handle_text, handle) && f_.entities[handle].block < 0 &&
                                f_.entities[handle].owner < 0;
        // A drawing alone is of an entity of a block (the features of a top-level entity's
        // sequence, ATTRIBs, carry handles of their own, which may read as any number).
        if (!has_handle && r.leaf != dxf_feature::none && f_.entities[r.leaf].block >= 0 &&
            scan::dxf_alone_entity(f_, handle_text, handle)) {
            r.alone = handle;
        }
        if (r.leaf != dxf_feature::none) {
            const scan::dxf_entity& e = f_.entities[r.leaf];
            if (e.block < 0) {
                r.top = e.owner >= 0 ? static_cast<size_t>(e.owner) : r.leaf;
            } else if (has_handle) {
                r.top = handle;
            }
        }
        if (r.leaf == dxf_feature::none) {
            r.unmatched = "GDAL/OGR's feature " + std::to_string(feature->GetFID()) + " names no entity of the file";
        } else if (r.top == dxf_feature::none) {
            r.unmatched = "GDAL/OGR does not say which block reference placed it";
        }
        r.model = feature_model(*feature, false);
        r.geometry.reset(feature->StealGeometry());
        return r;
    }

    // The places of a top-level entity (places_) and GDAL/OGR's features of it (a run), by the
    // entity each is of, in order.
    struct run_places {
        std::unordered_map<size_t, std::vector<size_t>> expected; // entity → its places in places_
        std::unordered_map<size_t, std::vector<size_t>> made;     // entity → its features in the run
    };

    // The places of top-level entity `top` and the features of `run` (GDAL/OGR's features for it,
    // empty where it gave none). Every place of an entity GDAL/OGR is to draw
    // (scan::dxf_gives_features) has its share of the entity's features, or the read fails naming
    // it: GDAL/OGR leaves out what it cannot place (such as a MULTILEADER's block content it has
    // not read by then) and reads on.
    run_places expect_features(size_t top, const std::vector<dxf_feature>& run)
    {
        std::string why;
        if (!scan::dxf_places(f_, top, places_, places_limit_, why)) {
            fail("the " + f_.where(top) + " cannot be read: " + why);
        }
        run_places r;
        for (size_t p = 0; p < places_.size(); ++p) {
            r.expected[places_[p].entity].push_back(p);
        }
        for (size_t i = 0; i < run.size(); ++i) {
            r.made[run[i].leaf].push_back(i);
        }
        // In the order of the places, so that the first one left out is named.
        for (const scan::dxf_place& p : places_) {
            const size_t count = r.expected[p.entity].size();
            const auto got = r.made.find(p.entity);
            const size_t features = got == r.made.end() ? 0 : got->second.size();
            if ((features == 0 || features % count != 0) && scan::dxf_gives_features(f_, p.entity)) {
                const std::string placed = p.entity == top ? "" : " where the " + f_.where(top) + " places it";
                // An ATTDEF shown with the value a MULTILEADER gives it: that value.
                const std::string what = p.value_from < 0 ? "the " + f_.where(p.entity)
                                                          : "the value the " + f_.where(static_cast<size_t>(p.value_from)) +
                                                                " gives the " + f_.where(p.entity);
                fail(what + " cannot be read" + placed + ": GDAL/OGR makes " +
                     (features == 0 ? std::string("nothing") : std::to_string(features) + " features") + " of it" +
                     (count > 1 ? " at its " + std::to_string(count) + " places" : "") + " and would read on without it");
            }
        }
        return r;
    }

    // Each feature's place: the features GDAL/OGR made of an entity for one top-level entity (a
    // run), in order, shared out evenly among the places expected of that entity there, in order.
    void match(std::vector<dxf_feature>& run)
    {
        if (run.empty() || run.front().top == dxf_feature::none) {
            return;
        }
        const auto [expected, made] = expect_features(run.front().top, run);
        for (const auto& [leaf, features] : made) {
            const auto at = expected.find(leaf);
            const size_t count = at == expected.end() ? 0 : at->second.size();
            std::string reason;
            if (count == 0) {
                reason = "GDAL/OGR placed it where this reader expects nothing of it";
            } else if (features.size() % count != 0) {
                reason = "GDAL/OGR made " + std::to_string(features.size()) + " features of its " + std::to_string(count) +
                         " places";
            }
            const size_t each = count == 0 ? 0 : features.size() / count;
            for (size_t k = 0; k < features.size(); ++k) {
                dxf_feature& r = run[features[k]];
                if (!reason.empty()) {
                    r.unmatched = reason;
                    continue;
                }
                const scan::dxf_place& p = places_[at->second[k / each]];
                r.part = k % each;
                r.parts = each;
                r.coloured = &p;
                if (!p.known) {
                    r.unmatched = "a number of a block reference that places it cannot be read";
                } else {
                    r.place = &p;
                }
            }
            if (reason.empty()) {
                move_cell_copies(run, features, each);
            }
        }
    }

    // The features of an ATTRIB of a top-level block reference of rows and columns at the cells
    // past the first: GDAL/OGR's drawing of it at the first cell, moved by the cell's offset
    // along the ATTRIB's axes (GDAL/OGR moves it along the drawing's). `features` are the run's
    // features of the ATTRIB, in order, `each` of them at each place.
    void move_cell_copies(std::vector<dxf_feature>& run, const std::vector<size_t>& features, size_t each) const
    {
        for (size_t k = each; k < features.size(); ++k) {
            dxf_feature& r = run[features[k]];
            if (r.place == nullptr || !r.place->cell_copy) {
                continue;
            }
            const OGRGeometry* first = run[features[k % each]].geometry.get();
            r.geometry.reset(first != nullptr ? first->clone() : nullptr);
            const vec3 shift = r.place->offset;
            if (!move_points(r.geometry.get(), [&](const vec3& v) { return vec3{v[0] + shift[0], v[1] + shift[1], v[2] + shift[2]}; })) {
                fail("the " + f_.where(r.leaf) + " cannot be placed at its cells: GDAL/OGR read it as other than points, "
                     "lines and polygons");
            }
        }
    }

    // The project's colour of a DXF colour (GDAL/OGR's shade of an index).
    int32_t project_colour(const scan::dxf_colour& c) const
    {
        if (c.true_colour) {
            return colour_of_rgb(c.value);
        }
        return (*index_colours_)[c.value >= 1 && c.value <= 255 ? c.value : 7];
    }

    [[noreturn]] void unmatched(const dxf_feature& r, const std::string& what) const
    {
        fail("the " + (r.leaf != dxf_feature::none ? f_.where(r.leaf) : std::string("entity")) + " cannot be matched for "
             "certain to GDAL/OGR's reading of it, so its " + what + " is not known (" + r.unmatched + ")");
    }

    // The layer (group 8) of an entity as UTF-8; "0" for none.
    const std::string& layer(size_t entity)
    {
        if (!decoded_[entity]) {
            const scan::dxf_group* g = f_.find(f_.entities[entity], 8);
            std::string why;
            if (g != nullptr && !decoder_.decode(f_.value(*g), layers_[entity], why)) {
                fail("the layer name of the " + f_.where(entity) + " cannot be read: it " + why);
            }
            if (layers_[entity].empty()) {
                layers_[entity] = "0";
            }
            decoded_[entity] = true;
        }
        return layers_[entity];
    }

    // A text GDAL/OGR gives (layers and texts of entities this reader does not read itself),
    // kept only as whole UTF-8: not cut at its 256 bytes, and only ASCII under a code page this
    // reader does not know (GDAL/OGR then passes the bytes on as they are).
    void check_gdal_text(const dxf_feature& r, const std::string& text, const char* what) const
    {
        const std::string entity = r.leaf != dxf_feature::none ? f_.where(r.leaf) : std::string("entity");
        if (!is_valid_utf8(text) || (decoder_.encoding().empty() && !all_ascii(text))) {
            fail("the " + std::string(what) + " of the " + entity + " cannot be read: GDAL/OGR gives bytes that are "
                 "not characters of the file's encoding");
        }
        if (text.size() >= 256) {
            fail("the " + std::string(what) + " of the " + entity + " cannot be read whole: GDAL/OGR keeps 256 bytes of it");
        }
    }

    // An entity's height (group 40); false when it has none, a failed read when it is no number.
    bool own_height(size_t entity, double& height) const
    {
        const scan::dxf_group* g = f_.find(f_.entities[entity], 40);
        if (g == nullptr) {
            return false;
        }
        if (!scan::dxf_real_value(f_.value(*g), height)) {
            fail("the height of the " + f_.where(entity) + " cannot be read: \"" + std::string(f_.value(*g)) +
                 "\" is not a finite number");
        }
        return true;
    }

    // The text of a text entity as it shows, and its height as placed.
    void read_text(const dxf_feature& r, entity& model)
    {
        const scan::dxf_entity& e = f_.entities[r.leaf];
        const scan::dxf_place* p = r.place;
        std::string_view raw;
        bool mtext = false;
        bool has_height = false;
        double height = 0.0;
        if (p != nullptr && p->value_from >= 0) {
            // An ATTDEF of a MULTILEADER's block, shown with the MULTILEADER's value.
            const scan::dxf_group* handle = f_.find(e, 5);
            if (handle == nullptr ||
                !scan::dxf_multileader_value(f_, f_.entities[static_cast<size_t>(p->value_from)], f_.value(*handle), raw)) {
                fail("the value of the " + f_.where(r.leaf) + " is not found in its MULTILEADER");
            }
            has_height = own_height(r.leaf, height);
        } else if (e.type == "TEXT" || e.type == "ATTRIB" || e.type == "ATTDEF") {
            const scan::dxf_group* g = f_.find(e, 1);
            raw = g != nullptr ? f_.value(*g) : std::string_view();
            has_height = own_height(r.leaf, height);
        } else if (e.type == "MTEXT") {
            mtext = true;
            has_height = own_height(r.leaf, height);
        } else if (e.type == "MULTILEADER" || e.type == "MLEADER") {
            const scan::dxf_leader_text t = scan::dxf_multileader_text(f_, e);
            raw = t.text;
            mtext = true;
            if (t.height_given && !t.has_height) {
                fail("the text height of the " + f_.where(r.leaf) + " is not a finite number");
            }
            has_height = t.has_height;
            height = t.height;
        } else {
            // A text GDAL/OGR makes itself (a DIMENSION without its block): as GDAL/OGR gives it.
            check_gdal_text(r, model.text, "text");
            return;
        }
        std::string joined;
        if (e.type == "MTEXT") {
            // Groups 3 (pieces of 250 bytes) and then 1 hold the text, in order.
            for (size_t g = e.first + 1; g < e.own_end; ++g) {
                if (f_.groups[g].code == 3 || f_.groups[g].code == 1) {
                    joined += f_.value(f_.groups[g]);
                }
            }
            raw = joined;
        }
        std::string utf8, why;
        if (!decoder_.decode(raw, utf8, why) ||
            !(mtext ? scan::dxf_plain_mtext(utf8, model.text, why) : scan::dxf_plain_text(utf8, model.text, why))) {
            fail("the text of the " + f_.where(r.leaf) + " cannot be read: it " + why);
        }
        if (!has_height) {
            return; // no height of its own: the style's, as GDAL/OGR gives it
        }
        if (p == nullptr) {
            unmatched(r, "height");
        }
        if (!p->transformed) {
            model.text_height = height;
        } else if (e.type == "MTEXT") {
            vec3 along{1, 0, 0};
            const vec3 n = scan::dxf_extrusion(f_, e);
            if (f_.find(e, 11) != nullptr) {
                along = {real_or(f_, e, 11, 0.0), real_or(f_, e, 21, 0.0), real_or(f_, e, 31, 0.0)};
            } else if (f_.find(e, 50) != nullptr) {
                along = times(scan::dxf_object_system(n), direction(real_or(f_, e, 50, 0.0)));
            }
            model.text_height = placed_mtext_height(height, p->linear, n, along);
        } else if (e.type == "MULTILEADER" || e.type == "MLEADER") {
            // Its text is an MTEXT of the leader's normal and text direction.
            const scan::dxf_leader_text t = scan::dxf_multileader_text(f_, e);
            if (!t.axes_read) {
                fail("the text direction of the " + f_.where(r.leaf) + " is not a number");
            }
            model.text_height = placed_mtext_height(height, p->linear, t.normal, t.direction);
        } else {
            model.text_height = placed_text_height(height, p->linear, scan::dxf_extrusion(f_, e), real_or(f_, e, 50, 0.0),
                                                   real_or(f_, e, 51, 0.0));
        }
    }

    // What GDAL/OGR draws of an entity where no block reference places it (at top level, or alone:
    // dxf_copy_for_gdal), put right where GDAL/OGR draws it wrong: a 2-D POLYLINE at its
    // elevation; a SPLINE or MULTILEADER, drawn at height 0, at the height of its points. (A 2-D
    // POLYLINE's elevation in a block is applied along its placed extrusion.)
    void put_right(const dxf_feature& r, OGRGeometry* geometry) const
    {
        if (r.leaf == dxf_feature::none) {
            return;
        }
        const scan::dxf_entity& e = f_.entities[r.leaf];
        if (is_2d_polyline(f_, e)) {
            const std::string why = lift_to_elevation(f_, r, geometry);
            if (!why.empty()) {
                fail("the elevation of the " + f_.where(r.leaf) + " cannot be applied: " + why);
            }
        }
        if (e.type == "SPLINE" || e.type == "MULTILEADER" || e.type == "MLEADER") {
            double z = 0.0;
            std::string why = flat_height(f_, e, z);
            if (why.empty() && r.place == nullptr) {
                unmatched(r, "height");
            }
            if (why.empty() && r.place->transformed) {
                why = "where a block reference places it is not known for certain";
            }
            if (why.empty() && !move_points(geometry, [z](const vec3& v) { return vec3{v[0], v[1], v[2] + z}; })) {
                why = "GDAL/OGR read it as other than points, lines and polygons";
            }
            if (!why.empty()) {
                fail("the " + f_.where(r.leaf) + " cannot be read at its height: " + why);
            }
        }
    }

    // A feature of an entity that block references place: the matching feature of GDAL/OGR's
    // drawing of the entity alone, in its block's coordinates (put right as at top level), taken
    // through the transformation the references on the way compose (dxf_places), whatever
    // GDAL/OGR's own drawing of it there (which loses heights of 2-D geometries and of a base
    // point along the way).
    std::unique_ptr<OGRGeometry> placed(const dxf_feature& r) const
    {
        const auto drawn = alone_.find(r.leaf);
        const size_t count = drawn == alone_.end() ? 0 : drawn->second.size();
        if (count != r.parts) {
            fail("the " + f_.where(r.leaf) + " cannot be placed for certain: GDAL/OGR draws " + std::to_string(count) +
                 " features of it alone and " + std::to_string(r.parts) + " at each place");
        }
        const OGRGeometry* own = drawn->second[r.part].get();
        std::unique_ptr<OGRGeometry> g(own == nullptr ? nullptr
                                       : own->hasCurveGeometry() ? own->getLinearGeometry() : own->clone());
        const scan::dxf_place& p = *r.place;
        if (!move_points(g.get(), [&p](const vec3& v) {
                const vec3 w = times(p.linear, v);
                return vec3{w[0] + p.offset[0], w[1] + p.offset[1], w[2] + p.offset[2]};
            })) {
            fail("the " + f_.where(r.leaf) + " cannot be placed: GDAL/OGR read it as other than points, lines, "
                 "polygons and faces");
        }
        return g;
    }

    // The feature of an entity this reader draws itself (scan::dxf_drawn_here: a LINE of no
    // length in the copy) given the entity's drawing, in the coordinates of the block holding it;
    // any other feature is left as it is.
    void draw_here(dxf_feature& r) const
    {
        if (r.leaf == dxf_feature::none || !scan::dxf_drawn_here(f_.entities[r.leaf])) {
            return;
        }
        std::vector<std::vector<vec3>> lines;
        std::string why;
        if (!scan::dxf_drawn_curve(f_, f_.entities[r.leaf], lines, why)) {
            fail("the " + f_.where(r.leaf) + " cannot be read: " + why);
        }
        const auto line_of = [](const std::vector<vec3>& points) {
            auto line = std::make_unique<OGRLineString>();
            line->setNumPoints(static_cast<int>(points.size()));
            for (size_t i = 0; i < points.size(); ++i) {
                line->setPoint(static_cast<int>(i), points[i][0], points[i][1], points[i][2]);
            }
            return line;
        };
        if (lines.size() == 1 && lines[0].size() >= 2) {
            r.geometry = line_of(lines[0]);
            return;
        }
        auto parts = std::make_unique<OGRGeometryCollection>();
        for (const std::vector<vec3>& points : lines) {
            if (points.size() == 1) {
                parts->addGeometryDirectly(new OGRPoint(points[0][0], points[0][1], points[0][2]));
            } else {
                parts->addGeometryDirectly(line_of(points).release());
            }
        }
        r.geometry = std::move(parts);
    }

    // A feature of GDAL/OGR's drawing of an entity alone: kept, put right, for its places.
    void keep_alone(dxf_feature& r)
    {
        static const scan::dxf_place own_place{};
        r.place = &own_place;
        draw_here(r);
        put_right(r, r.geometry.get());
        alone_[r.leaf].push_back(std::move(r.geometry));
    }

    void add(drawing& d, dxf_feature& r)
    {
        entity model = std::move(r.model);
        // The colour as the references on the way resolve it (GDAL/OGR resolves BYLAYER and
        // BYBLOCK within blocks by the wrong layer and reference): a MULTILEADER's lines and
        // arrowheads in its leader colour, every other drawing (its text too) in the place's.
        if (r.coloured != nullptr) {
            model.colour = project_colour(model.kind == entity_kind::text ? r.coloured->colour : r.coloured->line_colour);
        }
        // The layer: the entity's own, or where it is "0" that of the block reference placing it.
        if (r.place != nullptr) {
            const std::string& ours = layer(r.place->layer_from);
            const std::string& theirs = model.layer;
            // A name holding a byte that iconv cannot read (and GDAL/OGR drops) is not compared.
            const scan::dxf_group* raw = f_.find(f_.entities[r.place->layer_from], 8);
            const bool comparable = raw == nullptr || !decoder_.beyond_iconv(f_.value(*raw));
            if (comparable && theirs != ours && theirs.size() < 256 && is_valid_utf8(theirs)) {
                r.place = nullptr;
                r.unmatched = "GDAL/OGR gives it layer \"" + theirs + "\", not \"" + ours + "\"";
                unmatched(r, "layer");
            }
            model.layer = ours;
        } else {
            check_gdal_text(r, model.layer, "layer name");
        }
        if (model.kind == entity_kind::text) {
            if (r.leaf == dxf_feature::none) {
                unmatched(r, "text");
            }
            read_text(r, model);
        }
        if (r.place != nullptr && r.place->transformed && r.place->offset_known) {
            r.geometry = placed(r);
        } else {
            draw_here(r);
            put_right(r, r.geometry.get());
        }
        OGRGeometry* geometry = r.geometry.get();
        const size_t before = d.entities.size();
        add_geometry(d, geometry, model);
        // Numbers beyond a double ("1e999") read as infinite: no value of the file.
        const auto entity = [&] { return r.leaf != dxf_feature::none ? f_.where(r.leaf) : std::string("entity"); };
        for (size_t i = before; i < d.entities.size(); ++i) {
            const auto& vertices = d.entities[i].vertices;
            if (!std::isfinite(d.entities[i].text_height)) {
                fail("the height of the " + entity() + " is not a finite number");
            }
            if (std::any_of(vertices.begin(), vertices.end(), [](const std::array<double, 3>& v) {
                    return !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]);
                })) {
                fail("the " + entity() + " has a coordinate that is not a finite number");
            }
        }
        if (d.entities.size() > before) {
            add_layer(d, model.layer);
        }
        r.geometry.reset();
        // The bound counted before GDAL/OGR read the file, held to as it reads, beyond what the
        // file's own entities were counted to make: its estimate of vertices is GDAL/OGR's
        // approximation of curves, which this stops short of (an entity has one vertex or more).
        for (size_t i = before; i < d.entities.size(); ++i) {
            vertices_ += d.entities[i].vertices.size();
        }
        if (d.entities.size() > own_.vertices + places_limit_ || vertices_ > own_.vertices + vertices_limit_) {
            fail("GDAL/OGR makes more than " + std::to_string(own_.vertices + places_limit_) + " entities or " +
                 std::to_string(own_.vertices + vertices_limit_) + " vertices of it, more than this reader reads (the " +
                 entity() + " was the last read)");
        }
    }

    std::string path_;
    size_t file_size_ = 0;
    size_t given_ = dxf_feature::none; // the last entity of the copy's ENTITIES GDAL/OGR gave features of
    bool reading_entities_ = false;    // GDAL/OGR has opened the copy and reads its ENTITIES
    uint64_t places_limit_ = 0;
    uint64_t vertices_limit_ = 0;
    uint64_t vertices_ = 0; // made so far
    scan::dxf_cost own_;    // what the file's own entities cost, where it holds them
    scan::dxf_file f_;
    scan::dxf_text_decoder decoder_;
    std::vector<std::string> layers_;
    std::vector<bool> decoded_;
    std::vector<scan::dxf_place> places_; // of the run being matched
    const std::array<int32_t, 256>* index_colours_ = nullptr; // dxf_index_colours()
    // GDAL/OGR's drawings of entities alone (dxf_copy_for_gdal), each feature's geometry in order.
    std::unordered_map<size_t, std::vector<std::unique_ptr<OGRGeometry>>> alone_;
};

} // namespace

drawing read_drawing(const std::string& path, drawing_format format)
{
    std::string bytes = read_input(path, format);
    if (format == drawing_format::dxf) {
        return dxf_reader(path, bytes).read();
    }
    const bool dgn = format == drawing_format::dgn;
    const std::map<int64_t, double> dgn_heights = dgn ? scan::dgn_text_heights(bytes) : std::map<int64_t, double>{};
    gdal_session session;
    // GDAL reads the copy in memory: the bytes checked above, under the file's name.
    memory_folder memory;
    const std::string copy = memory.file(std::filesystem::path(path).filename().string());
    VSILFILE* handle = VSIFileFromMemBuffer(copy.c_str(), reinterpret_cast<GByte*>(bytes.data()),
                                            static_cast<vsi_l_offset>(bytes.size()), FALSE);
    if (handle == nullptr) {
        throw drawing_error("cannot read " + std::string(driver_name(format)) + " drawing " + path +
                            gdal_session::last_message());
    }
    VSIFCloseL(handle);
    const char* drivers[] = {driver_name(format), nullptr};
    dataset_ptr ds(GDALDataset::Open(copy.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers));
    if (!ds) {
        // GDAL/OGR gives no message where the bytes are not of its format at all.
        const std::string why = gdal_session::last_message();
        throw drawing_error("cannot read " + std::string(driver_name(format)) + " drawing " + path +
                            (why.empty() ? ": GDAL/OGR does not read it as a " + std::string(driver_name(format)) +
                                               " drawing, and gives no reason"
                                         : why));
    }
    drawing d;
    for (OGRLayer* layer : ds->GetLayers()) {
        layer->ResetReading();
        for (auto& feature : *layer) {
            entity model = feature_model(*feature, dgn);
            // DGN: the height from the element, where OGR's style keeps whole units.
            const auto exact = dgn ? dgn_heights.find(feature->GetFID()) : dgn_heights.end();
            if (model.kind == entity_kind::text && exact != dgn_heights.end()) {
                model.text_height = exact->second;
            }
            const size_t before = d.entities.size();
            add_geometry(d, feature->GetGeometryRef(), model);
            if (d.entities.size() > before) {
                add_layer(d, model.layer);
            }
        }
    }
    return d;
}

void write_drawing(const drawing& d, const std::string& path, drawing_format format)
{
    if (format == drawing_format::dwg) {
        throw drawing_error("cannot write DWG drawing " + path + ": no DWG writer is available");
    }
    const bool dgn = format == drawing_format::dgn;
    for (const entity& e : d.entities) {
        if (e.vertices.empty() || (e.kind == entity_kind::line && e.vertices.size() < 2)) {
            throw drawing_error("cannot write " + path + ": an entity has too few vertices");
        }
        for (const auto& v : e.vertices) {
            if (!(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]))) {
                throw drawing_error("cannot write " + path + ": a coordinate is not a finite number");
            }
        }
        if (e.kind == entity_kind::text && !std::isfinite(e.text_height)) {
            throw drawing_error("cannot write " + path + ": a text height is not a finite number");
        }
        // A DGN text element counts its characters in one byte.
        if (dgn && e.kind == entity_kind::text && e.text.size() > 255) {
            throw drawing_error("cannot write " + path + ": a DGN text holds at most 255 bytes, not " +
                                std::to_string(e.text.size()) + " (\"" + e.text.substr(0, 20) + "...\")");
        }
    }
    // The texts as the file will hold them, refused before anything is written.
    std::vector<dxf_text_entity> dxf_texts;
    std::vector<std::string> dgn_texts;
    for (const entity& e : d.entities) {
        if (e.kind != entity_kind::text) {
            continue;
        }
        if (dgn) {
            dgn_texts.push_back(e.text);
        } else {
            dxf_texts.push_back({dxf_text_value(e.text, path), exact_number(e.text_height > 0 ? e.text_height : 1.0)});
        }
    }
    gdal_session session;
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driver_name(format));
    if (driver == nullptr) {
        throw drawing_error(std::string("GDAL has no ") + driver_name(format) + " driver");
    }
    // GDAL writes into memory; the finished bytes go to the file (replace_file).
    memory_folder memory;
    const std::string written = memory.file("drawing" + std::filesystem::path(path).extension().string());
    // DGN stores integer coordinates about a global origin: the middle of the drawing's box, so
    // that its range serves the drawing (without one, heights are lost).
    double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    bool first = true;
    for (const entity& e : d.entities) {
        for (const auto& v : e.vertices) {
            for (int c = 0; c < 3; ++c) {
                low[c] = first ? v[c] : std::min(low[c], v[c]);
                high[c] = first ? v[c] : std::max(high[c], v[c]);
            }
            first = false;
        }
    }
    double origin[3];
    double reach = 0.0; // the farthest coordinate from the origin, project units
    for (int c = 0; c < 3; ++c) {
        origin[c] = std::round((low[c] + high[c]) / 2);
        reach = std::max({reach, std::abs(high[c] - origin[c]), std::abs(low[c] - origin[c])});
    }
    double tallest = 0.0; // the highest text, project units
    for (const entity& e : d.entities) {
        if (e.kind == entity_kind::text) {
            tallest = std::max(tallest, e.text_height > 0 ? e.text_height : 1.0);
        }
    }
    // The grid step of a DGN file, 10^-decimals project units: the finest of 1e-6 .. 1e-3 whose
    // 32-bit grid reaches the whole drawing and whose 32-bit text sizes (in 6/1000 of a grid
    // step) hold the highest text.
    const auto fits = [&](int decimals) {
        const double per_unit = std::pow(10.0, decimals);
        return reach * per_unit + 1.0 < 2147483647.0 && tallest * per_unit * 1000.0 / 6.0 + 1.0 < 2147483647.0;
    };
    int decimals = 6;
    while (decimals >= 3 && !fits(decimals)) {
        --decimals;
    }
    if (dgn && decimals < 3) {
        throw drawing_error("cannot write " + path + ": DGN keeps a millimetre (0.001 units) only within 2147483 units "
                            "of the drawing's centre and for texts up to 12884 units high");
    }
    const double step = std::pow(10.0, -decimals);
    // GDAL puts a DGN coordinate on the grid point of its offset from the origin truncated
    // toward zero: handed a quarter step past the nearest grid point (away from the origin), it
    // lands on that nearest point, and would under rounding too.
    const auto on_grid = [&](const std::array<double, 3>& v) {
        if (!dgn) {
            return v;
        }
        std::array<double, 3> out{};
        for (int c = 0; c < 3; ++c) {
            const double n = std::nearbyint((v[c] - origin[c]) / step);
            out[c] = origin[c] + (n + (n < 0 ? -0.25 : 0.25)) * step;
        }
        return out;
    };
    // GDAL stores a coordinate x as (x + ORIGIN) / step: the option is the negated point of grid
    // zero.
    char origin_option[128];
    std::snprintf(origin_option, sizeof origin_option, "ORIGIN=%.0f,%.0f,%.0f", -origin[0] + 0.0, -origin[1] + 0.0,
                  -origin[2] + 0.0);
    // Sub-units of a thousandth of the master (project) unit, each of 10^(decimals - 3) grid steps.
    const std::string uor_option = "UOR_PER_SUB_UNIT=" + std::to_string(static_cast<int>(std::pow(10.0, decimals - 3)));
    char* dgn_options[] = {const_cast<char*>("3D=YES"), origin_option,
                           const_cast<char*>("SUB_UNITS_PER_MASTER_UNIT=1000"), const_cast<char*>(uor_option.c_str()),
                           nullptr};
    // DXF layer names in the file's code page, refused before anything is written.
    std::map<std::string, std::string> dxf_layers;
    if (!dgn) {
        for (const entity& e : d.entities) {
            if (!dxf_layers.count(e.layer)) {
                dxf_layers.emplace(e.layer, dxf_layer_name(e.layer));
            }
        }
    }
    {
        dataset_ptr ds(driver->Create(written.c_str(), 0, 0, 0, GDT_Unknown, dgn ? dgn_options : nullptr));
        if (!ds) {
            throw drawing_error("cannot create " + path + gdal_session::last_message());
        }
        OGRLayer* layer = ds->CreateLayer("entities", nullptr, wkbUnknown, nullptr);
        if (layer == nullptr) {
            throw drawing_error("cannot create a layer in " + path + gdal_session::last_message());
        }
        auto level_of = [&](const std::string& name) {
            char* end = nullptr;
            const long n = std::strtol(name.c_str(), &end, 10);
            if (!name.empty() && *end == '\0' && n >= 0 && n <= 63) {
                return static_cast<int>(n);
            }
            const auto at = std::find(d.layers.begin(), d.layers.end(), name);
            return static_cast<int>(std::min<ptrdiff_t>(at - d.layers.begin() + 1, 63));
        };
        for (const entity& e : d.entities) {
            OGRFeature feature(layer->GetLayerDefn());
            if (dgn) {
                feature.SetField("Level", level_of(e.layer));
                feature.SetField("ColorIndex", kDgnColourIndex[static_cast<size_t>(std::clamp(e.colour, 0, 15))]);
            } else {
                feature.SetField("Layer", dxf_layers.at(e.layer).c_str());
            }
            const std::string colour = colour_text(e.colour);
            if (e.kind == entity_kind::line) {
                OGRLineString line;
                for (const auto& vertex : e.vertices) {
                    const auto v = on_grid(vertex);
                    line.addPoint(v[0], v[1], v[2]);
                }
                if (e.closed) {
                    const auto v = on_grid(e.vertices[0]);
                    line.addPoint(v[0], v[1], v[2]);
                }
                feature.SetGeometry(&line);
                feature.SetStyleString(("PEN(c:" + colour + ")").c_str());
            } else {
                const auto v = on_grid(e.vertices[0]);
                OGRPoint point(v[0], v[1], v[2]);
                feature.SetGeometry(&point);
                if (e.kind == entity_kind::text) {
                    // A placeholder of as many bytes: the texts themselves are put in afterwards
                    // (with_dxf_texts, with_dgn_texts).
                    const std::string placeholder(e.text.size(), 'x');
                    // GDAL reads the style's numbers with '.', whatever the locale.
                    const std::string size = exact_number(e.text_height > 0 ? e.text_height : 1.0);
                    feature.SetStyleString(
                        ("LABEL(f:\"Arial\",t:\"" + placeholder + "\",s:" + size + "g,c:" + colour + ")").c_str());
                } else {
                    feature.SetStyleString(("PEN(c:" + colour + ")").c_str());
                }
            }
            if (layer->CreateFeature(&feature) != OGRERR_NONE) {
                throw drawing_error("cannot write an entity to " + path + gdal_session::last_message());
            }
        }
        // Closing writes the file; a failure there shows as an error message left behind.
        CPLErrorReset();
    }
    if (CPLGetLastErrorType() >= CE_Failure) {
        throw drawing_error("cannot write " + path + gdal_session::last_message());
    }
    vsi_l_offset length = 0;
    const GByte* buffer = VSIGetMemFileBuffer(written.c_str(), &length, FALSE);
    if (buffer == nullptr) {
        throw drawing_error("cannot write " + path + ": GDAL left no file");
    }
    std::string bytes(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
    if (dgn) {
        with_dgn_texts(bytes, dgn_texts, path);
    } else {
        bytes = with_dxf_texts(bytes, dxf_texts, path);
    }
    replace_file(path, bytes);
}

} // namespace Vexlo::cad::drawings
