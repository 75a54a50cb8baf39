/*
 * Draws marks along a survey line at regular KP intervals and keeps them in groups that remember
 * how they were made. A KP group stores its styles as JSON under klst and the id of its source
 * line under klsi. make_kp_group adds a style to a new or copied group and has add_kp_marks append
 * a tick and a flag per step. refresh_kp_groups reads the stored styles back and rebuilds the
 * marks from the current lines, so edits made to a single mark do not survive it.
 */
#include "cad/surveylines/kp_line_styles.h"

#include "cad/model/visitors.h"
#include "cad/surveylines/survey_line_conversion.h"
#include "serialization/json/json_helpers.h"

#include <cmath>
#include <iomanip>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace Vexlo::cad {
namespace {

constexpr double degrees_per_radian = 57.29577951308232;

// The integer holds alpha, red, green and blue from the high byte down, the order pack_color
// writes. 0xFF800000 gives alpha 1.0, red 128 / 255 = 0.502 and no green or blue.
Vexlo::color unpack_color(uint32_t c)
{
    return {static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
            static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
}

// Uses the stream's default of six significant digits: 1500 gives 1.5 and 1234567 gives 1234.57,
// so names of marks close together at large KPs can coincide.
std::string kilometres(double kp)
{
    std::ostringstream text;
    text << kp / 1000.0;
    return text.str();
}

// The foot of the tick on the line, its far end where the flag starts, and the direction between
// them, which make_flag needs again.
struct mark_geometry {
    vertex3d on_line;
    vertex3d outer;
    double bearing = 0.0; // degrees
};

// The bearing runs clockwise from the y axis, hence sine for x and cosine for y. For a course of 0
// and a line_length of 10 the tick ends 10 further along x, or 10 back when alignment is 3. If
// FindSection finds nothing the course stays 0.
mark_geometry mark_at(CSurveyLine& s, double kp, const kp_line_style& style)
{
    mark_geometry m;
    double z = 0.0;
    s.GetPositionAtKp(kp, 0.0, m.on_line.x, m.on_line.y, &z);
    m.on_line.z = z;
    double course = 0.0;
    const int32_t index = s.FindSection(m.on_line.x, m.on_line.y);
    if (index >= 0) {
        course = s.sections[static_cast<size_t>(index)].GetBearingAt(m.on_line.x, m.on_line.y);
    }
    m.bearing = style.alignment == 3 ? course - 90.0 : course + 90.0;
    const double beta = m.bearing / degrees_per_radian;
    m.outer = {m.on_line.x + style.line_length * std::sin(beta), m.on_line.y + style.line_length * std::cos(beta),
               m.on_line.z};
    return m;
}

std::unique_ptr<line> make_tick(const mark_geometry& m, double kp, const kp_line_style& style)
{
    auto tick = std::make_unique<line>();
    tick->curves.push_back(new geom::line_3d({m.on_line, m.outer}));
    tick->string_attributes[keys::name] = "Line_" + kilometres(kp);
    tick->double_attributes[keys::lwid] = style.line_width;
    tick->int_attributes[keys::styl] = style.line_style;
    tick->color_attributes[keys::lcol] = style.line_color;
    tick->int_attributes[keys::klsi] = style.source_primitive_id;
    return tick;
}

std::unique_ptr<area> make_flag(const mark_geometry& m, double kp, const kp_line_style& style)
{
    // For type 0, three steps of flag_length, each turned 90 degrees from the one before, make a
    // square with a diagonal along the tick. With bearing 90, length 10 and the start at (0, 0)
    // the other corners are (7.07, 7.07), (14.14, 0) and (7.07, -7.07). Other types keep the
    // single starting vertex.
    std::vector<vertex3d> outline{m.outer};
    if (style.flag_type == 0) {
        for (const double d : {-45.0, 45.0, 135.0}) {
            const double a = (m.bearing + d) / degrees_per_radian;
            // Refers into the vector that is about to grow; the new vertex is complete before
            // push_back runs, so a reallocation does no harm.
            const vertex3d& p = outline.back();
            outline.push_back({p.x + style.flag_length * std::sin(a), p.y + style.flag_length * std::cos(a), p.z});
        }
    }
    auto flag = std::make_unique<area>();
    flag->edges.emplace_back().curves.push_back(new geom::line_3d(std::move(outline)));
    flag->string_attributes[keys::name] = "Flag_" + kilometres(kp);
    std::ostringstream label;
    // Unlike the name, the label has a fixed number of decimals: KP 1500 with resolution 3 reads
    // 1.500. A negative resolution counts as 0.
    label << std::fixed << std::setprecision(std::max(0, style.flag_resolution)) << kp / 1000.0;
    flag->string_attributes[keys::text] = label.str();
    flag->int_attributes[keys::lbal] = 4;
    flag->int_attributes[keys::lblg] = style.flag_text_rotation ? 0 : 1;
    if (style.flag_text_rotation) {
        flag->double_attributes[keys::lbag] = m.bearing / degrees_per_radian;
    }
    flag->double_attributes[keys::lwid] = style.line_width;
    flag->int_attributes[keys::styl] = style.line_style;
    flag->double_attributes[keys::lbas] = static_cast<double>(style.flag_text_size);
    flag->color_attributes[keys::lcol] = style.line_color;
    flag->color_attributes[keys::fcol] = style.flag_fill_color;
    flag->color_attributes[keys::fncl] = style.flag_text_color;
    flag->int_attributes[keys::klsi] = style.source_primitive_id;
    return flag;
}

int32_t int_or(const primitive& p, uint32_t k, int32_t fallback)
{
    const auto found = p.int_attributes.find(k);
    return found == p.int_attributes.end() ? fallback : found->second;
}

} // namespace

// Truncates instead of rounding, so 0.5 becomes 127. Channels must lie within 0 to 1, because the
// mask keeps the low byte: 1.1 would give 280 and wrap to 24.
uint32_t pack_color(const Vexlo::color& c)
{
    auto byte = [](float v) { return static_cast<uint32_t>(static_cast<int64_t>(v * 255.0f)) & 0xFFu; };
    return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// The source id is not taken from the JSON; read_kp_line_styles fills it in from the group.
kp_line_style kp_line_style_from_json(const ::Json::Value& o)
{
    kp_line_style s;
    s.alignment = o["alignment"].asInt();
    s.interval = o["interval"].asDouble();
    s.min_mp = Json::get_double_optional(o, "min_mp");
    s.max_mp = Json::get_double_optional(o, "max_mp");
    s.line_length = o["line_length"].asInt();
    s.line_style = o["line_style"].asInt();
    s.line_width = o["line_width"].asDouble();
    s.line_color = unpack_color(o["line_color"].asUInt());
    s.flag_type = o["flag_type"].asInt();
    s.flag_text_size = static_cast<float>(o["flag_text_size"].asInt());
    s.flag_resolution = o["flag_resolution"].asInt();
    s.flag_length = o["flag_length"].asInt();
    s.flag_text_color = unpack_color(o["flag_text_color"].asUInt());
    s.flag_fill_color = unpack_color(o["flag_fill_color"].asUInt());
    s.flag_text_rotation = o["flag_text_rotation"].asBool();
    return s;
}

::Json::Value kp_line_style_to_json(const kp_line_style& s)
{
    ::Json::Value o(::Json::objectValue);
    o["source_primitive_id"] = s.source_primitive_id;
    o["alignment"] = s.alignment;
    o["interval"] = s.interval;
    // Left out when unset, so that the marks keep following the line's own KP range on a refresh.
    if (s.min_mp) {
        o["min_mp"] = *s.min_mp;
    }
    if (s.max_mp) {
        o["max_mp"] = *s.max_mp;
    }
    o["line_length"] = s.line_length;
    o["line_style"] = s.line_style;
    o["line_width"] = s.line_width;
    o["line_color"] = pack_color(s.line_color);
    o["flag_type"] = s.flag_type;
    // The fraction is dropped: 9.75 is stored as 9.
    o["flag_text_size"] = static_cast<int32_t>(std::trunc(s.flag_text_size));
    o["flag_resolution"] = s.flag_resolution;
    o["flag_length"] = s.flag_length;
    o["flag_text_color"] = pack_color(s.flag_text_color);
    o["flag_fill_color"] = pack_color(s.flag_fill_color);
    o["flag_text_rotation"] = s.flag_text_rotation;
    return o;
}

// True for ticks and flags as well, since they carry klsi too; is_kp_group tells the group apart
// by its klst.
bool has_kp_source(const primitive& p) { return p.int_attributes.contains(keys::klsi); }

bool is_kp_group(const primitive& p) { return has_kp_source(p) && p.string_attributes.contains(keys::klst); }

// Accepts one style object or an array of them, the two forms make_kp_group writes. The group's
// klsi overrides the id in the JSON, so the styles of a group share one source line. Entries
// already in the vector stay.
void read_kp_line_styles(const group& g, std::vector<kp_line_style>& styles)
{
    static const std::string empty;
    const ::Json::Value value = Json::parse(*g.get_string(keys::klst, &empty));
    const int32_t source = int_or(g, keys::klsi, 0);
    auto add = [&](const ::Json::Value& o) {
        kp_line_style s = kp_line_style_from_json(o);
        s.source_primitive_id = source;
        styles.push_back(s);
    };
    if (value.isArray()) {
        for (const ::Json::Value& o : value) {
            add(o);
        }
    } else {
        add(value);
    }
}

// Looks at direct children. A group without klsi compares as -1, that is 4294967295, so it does
// not match a line with an ordinary id, not even 0.
std::vector<kp_line_style> kp_line_styles_of_line(const group& g, const line& l)
{
    std::vector<kp_line_style> styles;
    for (const primitive& child : g.children) {
        const auto* sub = dynamic_cast<const group*>(&child);
        if (sub && sub->has_string(keys::klst) && static_cast<uint32_t>(int_or(*sub, keys::klsi, -1)) == l.id) {
            read_kp_line_styles(*sub, styles);
        }
    }
    return styles;
}

// False means the line has no sections. True does not promise marks: an interval that is zero,
// negative or NaN adds nothing.
bool add_kp_marks(const line& l, group& g, const kp_line_style& style)
{
    std::unique_ptr<CSurveyLine> s = survey_line_from_line(l);
    if (s->sections.empty()) {
        return false;
    }
    sSectionPoint first;
    sSectionPoint last;
    double start_kp = 0.0;
    double end_kp = 0.0;
    double ignored = 0.0;
    s->GetSection(0, &first, nullptr, &start_kp, &ignored);
    s->GetSection(static_cast<int32_t>(s->sections.size()) - 1, nullptr, &last, &ignored, &end_kp);
    const double from = style.min_mp.value_or(start_kp);
    const double to = style.max_mp.value_or(end_kp);
    // KP may fall along the line, or min_mp may exceed max_mp, so the ends are sorted before
    // stepping upwards.
    const double lo = std::min(from, to);
    const double hi = std::max(from, to);
    if (!(style.interval > 0.0)) {
        return true;
    }
    // Written as a negated less-than so that a NaN or infinite quotient throws too. The check has
    // to precede the loop, whose length it bounds.
    if (!((hi - lo) / style.interval < static_cast<double>(max_kp_marks))) {
        throw std::runtime_error("KP mark interval too small for the KP range");
    }
    double k = lo;
    // The first mark is placed before the test, so a range of zero length still gets one. From 0
    // to 250 with an interval of 100 the marks are at 0, 100 and 200; the end is marked if a step
    // lands on it.
    do {
        const mark_geometry m = mark_at(*s, k, style);
        g.children.push_back(make_tick(m, k, style).release());
        g.children.push_back(make_flag(m, k, style).release());
        k += style.interval;
    } while (k <= hi);
    return true;
}

// Returns nullopt if the style belongs to another line. With a parent, an existing KP group of the
// same name and source is copied and extended; the parent itself is not changed, so the caller has
// to put the result in place.
std::optional<group> make_kp_group(const line& l, const kp_line_style& style, const std::string& name,
                                   const group* parent)
{
    if (l.id != static_cast<uint32_t>(style.source_primitive_id)) {
        return std::nullopt;
    }
    group g;
    if (parent) {
        for (const primitive& child : parent->children) {
            const auto* sub = dynamic_cast<const group*>(&child);
            // is_kp_group must come before the id comparison: it guarantees that klsi exists, and
            // at would throw without it.
            if (sub && is_kp_group(*sub) && sub->name() == name &&
                static_cast<uint32_t>(sub->int_attributes.at(keys::klsi)) == l.id) {
                g = group(*sub);
                break;
            }
        }
    }
    const ::Json::Value j = kp_line_style_to_json(style);
    if (g.has_string(keys::klst)) {
        ::Json::Value old = Json::parse(g.string_attributes[keys::klst]);
        // A lone object turns into an array when the second style arrives; a third is appended to
        // that array.
        if (old.isArray()) {
            old.append(j);
        } else {
            ::Json::Value list(::Json::arrayValue);
            list.append(old);
            list.append(j);
            old = list;
        }
        g.string_attributes[keys::klst] = Json::write(old);
    } else {
        g.string_attributes[keys::klst] = Json::write(j);
    }
    g.string_attributes[keys::name] = name;
    g.int_attributes[keys::klsi] = style.source_primitive_id;
    // The return value is not used, so a line without sections still yields a group with its style
    // stored.
    add_kp_marks(l, g, style);
    return g;
}

void refresh_kp_groups(group& root)
{
    for (primitive& child : root.children) {
        auto* k = dynamic_cast<group*>(&child);
        if (!k || !is_kp_group(*k)) {
            continue;
        }
        std::vector<kp_line_style> styles;
        read_kp_line_styles(*k, styles);
        // A group without styles keeps its marks, as there is nothing to rebuild them from.
        if (styles.empty()) {
            continue;
        }
        // Clear before collecting: the visitor gathers pointers, and those to the old marks would
        // dangle. The list is gathered afresh for each KP group, because the previous pass
        // replaced the children of another.
        k->children.clear();
        get_all_primitive_pointers_visitor all;
        static_cast<const group&>(root).accept(all);
        for (const kp_line_style& style : styles) {
            const line* source = nullptr;
            for (const primitive* p : all.primitives) {
                // The first primitive with the id decides. If it is not a line the cast gives null
                // and this style is skipped, while the group's other styles are still drawn.
                if (p->id == static_cast<uint32_t>(style.source_primitive_id)) {
                    source = dynamic_cast<const line*>(p);
                    break;
                }
            }
            if (!source) {
                continue;
            }
            // Without a parent the temporary group holds just this style's marks. They are cloned
            // because made ends with the block; the klst of k stays as it was.
            if (std::optional<group> made = make_kp_group(*source, style, k->name(), nullptr)) {
                for (const primitive& mark : made->children) {
                    k->children.push_back(mark.clone());
                }
            }
        }
    }
}

} // namespace Vexlo::cad
