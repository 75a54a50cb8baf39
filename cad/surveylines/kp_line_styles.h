// KP line styles: tick lines across a CAD line at regular KP steps, each with a flag area that
// carries the KP as its label. The marks of one line live in a KP group that records the source
// line's id ('klsi') and the styles as JSON text ('klst'); every mark carries 'klsi' as well.
#pragma once

#include "cad/model/primitives.h"
#include "foundation/data/color.h"

#include <json/value.h>

#include <optional>
#include <string>
#include <vector>

namespace Vexlo::cad {

struct kp_line_style {
    int32_t source_primitive_id = -1;
    int32_t alignment = 3; // 3: marks left of the line's direction; any other value: right
    double interval = 1000.0; // KP step (metres); 0 or less: no marks
    std::optional<double> min_mp;
    std::optional<double> max_mp;
    int32_t line_length = 10;
    int32_t line_style = 0;
    double line_width = 0.001;
    Vexlo::color line_color{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t flag_type = 0; // 0: square flag; other: the outline is its anchor point only
    float flag_text_size = 12.0f;
    int32_t flag_resolution = 2; // decimals of the label
    int32_t flag_length = 30;
    Vexlo::color flag_text_color{0.0f, 0.0f, 0.0f, 1.0f};
    Vexlo::color flag_fill_color{0.0f, 0.0f, 0.0f, 0.0f};
    bool flag_text_rotation = false;

    bool operator==(const kp_line_style&) const = default;
};

// More marks than this for one style are refused: a step tiny against the KP range would
// otherwise loop for ever (no progress in floating point) or fill memory.
inline constexpr uint64_t max_kp_marks = 100000;

// 0xAARRGGBB, each component times 255 truncated.
uint32_t pack_color(const Vexlo::color& c);

// Every field but source_primitive_id from the member of its name (absent: 0, false, an all-zero
// colour); min_mp and max_mp only when numeric. Wrong member types raise the JSON library's error.
kp_line_style kp_line_style_from_json(const ::Json::Value& object);
::Json::Value kp_line_style_to_json(const kp_line_style& style);

bool has_kp_source(const primitive& p);
bool is_kp_group(const primitive& p);
// The styles of the group's 'klst' (one object or an array), each with the group's 'klsi' (0
// when absent) as source. Throws Json::Parse_error for text that does not parse.
void read_kp_line_styles(const group& g, std::vector<kp_line_style>& styles);
// The styles of every direct child KP group whose 'klsi' is the line's id.
std::vector<kp_line_style> kp_line_styles_of_line(const group& g, const line& l);
// Appends the ticks and flags of one style; false when the line gives no survey-line section.
// Throws std::runtime_error "KP mark interval too small for the KP range" beyond max_kp_marks.
bool add_kp_marks(const line& l, group& g, const kp_line_style& style);
// The KP group of the line for the style (continuing the parent's group of that name and line
// when there is one); empty when the line's id is not the style's source.
std::optional<group> make_kp_group(const line& l, const kp_line_style& style, const std::string& name,
                                   const group* parent);
// Rebuilds the marks of every KP group among the direct children from its styles.
void refresh_kp_groups(group& root);

} // namespace Vexlo::cad
