#include "cad/drawings/drawing_files.h"

#include "foundation/data/palette.h"

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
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

int32_t colour_from_style(const std::string& style, int32_t fallback)
{
    const std::string c = style_value(style, "c:");
    if (c.size() < 7 || c[0] != '#') {
        return fallback;
    }
    const unsigned long rgb = std::strtoul(c.substr(1, 6).c_str(), nullptr, 16);
    const color wanted{float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f,
                       float(rgb & 0xFF) / 255.0f, 1.0f};
    return static_cast<int32_t>(nearest_ega_color(wanted));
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
        const auto lead = static_cast<unsigned char>(name[i]);
        const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= name.size()) {
            refuse("it is not UTF-8");
        }
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(name[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                refuse("it is not UTF-8");
            }
            c = (c << 6) | (next & 0x3F);
        }
        i += static_cast<size_t>(extra) + 1;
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

// A DXF text value (group codes 3 and 1 of an MTEXT) as OGR's writer leaves it, with what that
// writer does not escape made literal: '{' and '}' (which group formatting) as \{ and \}, and
// the first '%' of every "%%" (which begins a special character such as %%d, the degree sign) as
// \U+0025. OGR's own escapes (\\, \P, \~, \U+xxxx, ^) hold none of these characters.
std::string escape_dxf_text(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '{' || c == '}') {
            out += '\\';
            out += c;
        } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
            out += "\\U+0025";
        } else {
            out += c;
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

// Rewrites the texts of a DXF file written by OGR with escape_dxf_text. The file is read as its
// pairs of lines: a group code, then its value.
void escape_dxf_texts(const std::filesystem::path& file)
{
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            throw drawing_error("cannot read back " + file.string());
        }
    }
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    std::string text;        // the pieces of the current MTEXT's text
    bool in_text = false;    // inside an MTEXT entity
    bool have_text = false;  // pieces gathered, not yet written
    size_t at = 0;
    const auto next_line = [&](std::string& line) {
        const size_t end = bytes.find('\n', at);
        line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? bytes.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
    };
    std::string code_line;
    std::string value;
    while (at < bytes.size()) {
        next_line(code_line);
        next_line(value);
        const int code = std::atoi(code_line.c_str());
        if (in_text && (code == 3 || code == 1)) {
            text += value;
            have_text = true;
            if (code == 1) {
                append_dxf_text(out, escape_dxf_text(text));
                text.clear();
                have_text = false;
            }
            continue;
        }
        if (have_text) {
            append_dxf_text(out, escape_dxf_text(text));
            text.clear();
            have_text = false;
        }
        if (code == 0) {
            in_text = value == "MTEXT";
        }
        out += code_line + "\n" + value + "\n";
    }
    std::ofstream rewritten(file, std::ios::binary | std::ios::trunc);
    rewritten.write(out.data(), static_cast<std::streamsize>(out.size()));
    rewritten.close();
    if (!rewritten) {
        throw drawing_error("cannot write " + file.string());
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

} // namespace

drawing read_drawing(const std::string& path, drawing_format format)
{
    gdal_session session;
    const char* drivers[] = {driver_name(format), nullptr};
    dataset_ptr ds(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers));
    if (!ds) {
        throw drawing_error("cannot read " + std::string(driver_name(format)) + " drawing " + path +
                            gdal_session::last_message());
    }
    drawing d;
    for (OGRLayer* layer : ds->GetLayers()) {
        layer->ResetReading();
        for (auto& feature : *layer) {
            entity model;
            const bool dgn = format == drawing_format::dgn;
            const int layer_field = field_index(*feature, dgn ? "Level" : "Layer");
            // A layer without a name is layer "0". (A new string moved in: GCC 12 warns falsely,
            // -Wrestrict, on assigning a char pointer here.)
            const char* layer_name = layer_field >= 0 ? feature->GetFieldAsString(layer_field) : nullptr;
            model.layer = std::string(layer_name != nullptr && *layer_name != '\0' ? layer_name : "0");
            const char* style_text = feature->GetStyleString();
            const std::string style = style_text != nullptr ? style_text : "";
            const int colour_field = dgn ? field_index(*feature, "ColorIndex") : -1;
            const int index = colour_field >= 0 ? feature->GetFieldAsInteger(colour_field) : -1;
            model.colour = dgn && index >= 0 ? colour_of_dgn_index(index, style) : colour_from_style(style, 7);
            const int text_field = field_index(*feature, "Text");
            const std::string text = text_field >= 0 ? feature->GetFieldAsString(text_field) : "";
            if (!text.empty() || style.rfind("LABEL", 0) == 0) {
                model.kind = entity_kind::text;
                // OGR's Text field holds the text as written; the label's copy is quoted.
                model.text = text.empty() ? label_text(style) : text;
                const std::string size = style_value(style, "s:");
                model.text_height = size.empty() ? 0.0 : std::atof(size.c_str());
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
    for (const entity& e : d.entities) {
        if (e.vertices.empty() || (e.kind == entity_kind::line && e.vertices.size() < 2)) {
            throw drawing_error("cannot write " + path + ": an entity has too few vertices");
        }
    }
    gdal_session session;
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driver_name(format));
    if (driver == nullptr) {
        throw drawing_error(std::string("GDAL has no ") + driver_name(format) + " driver");
    }
    // Written beside the target and renamed over it, so a failed write leaves the old file.
    const std::filesystem::path target(path);
    const std::filesystem::path temporary =
        target.parent_path() / ("." + target.stem().string() + "." + std::to_string(::getpid()) + ".tmp" +
                                target.extension().string());
    const bool dgn = format == drawing_format::dgn;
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
    if (dgn && !(std::isfinite(reach) && std::isfinite(tallest))) {
        throw drawing_error("cannot write " + path + ": a coordinate or text height is not a finite number");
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
        dataset_ptr ds(driver->Create(temporary.c_str(), 0, 0, 0, GDT_Unknown, dgn ? dgn_options : nullptr));
        if (!ds) {
            throw drawing_error("cannot create " + path + gdal_session::last_message());
        }
        OGRLayer* layer = ds->CreateLayer("entities", nullptr, wkbUnknown, nullptr);
        if (layer == nullptr) {
            ds.reset();
            std::filesystem::remove(temporary);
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
                    std::string quoted;
                    for (const char c : e.text) {
                        if (c == '"' || c == '\\') {
                            quoted += '\\';
                        }
                        quoted += c;
                    }
                    char size[64];
                    std::snprintf(size, sizeof size, "%.17g", e.text_height > 0 ? e.text_height : 1.0);
                    feature.SetStyleString(
                        ("LABEL(f:\"Arial\",t:\"" + quoted + "\",s:" + size + "g,c:" + colour + ")").c_str());
                    if (!dgn) {
                        feature.SetField("Text", e.text.c_str());
                    }
                } else {
                    feature.SetStyleString(("PEN(c:" + colour + ")").c_str());
                }
            }
            if (layer->CreateFeature(&feature) != OGRERR_NONE) {
                ds.reset();
                std::filesystem::remove(temporary);
                throw drawing_error("cannot write an entity to " + path + gdal_session::last_message());
            }
        }
        // Closing writes the file; a failure there shows as an error message left behind.
        CPLErrorReset();
    }
    if (CPLGetLastErrorType() >= CE_Failure) {
        const std::string message = gdal_session::last_message();
        std::filesystem::remove(temporary);
        throw drawing_error("cannot write " + path + message);
    }
    if (!dgn) {
        try {
            escape_dxf_texts(temporary);
        } catch (const drawing_error&) {
            std::filesystem::remove(temporary);
            throw;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary);
        throw drawing_error("cannot write " + path + ": " + error.message());
    }
}

} // namespace Vexlo::cad::drawings
