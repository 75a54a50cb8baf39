// KP marks along a CAD line: positions, names and labels, ranges, JSON round trip, KP groups and
// their refresh, and the bound on the number of marks.
#include "cad/surveylines/kp_line_styles.h"

#include "cad/surveylines/survey_line_conversion.h"
#include "serialization/json/json_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace Vexlo;
using namespace Vexlo::cad;

namespace kp_line_styles_test {

// A line of the given id running north from (0, 0), KP 0 to length.
line north_line(uint32_t id, double length)
{
    line l;
    l.id = id;
    // One KP per vertex, equal to its y, so a mark's KP also tells its position: KP 1000 lies at
    // (0, 1000).
    auto* c = new geom::line({{0, 0}, {0, length}});
    c->double_columns[geom::kp_column] = {0.0, length};
    l.curves.push_back(c);
    return l;
}

std::vector<std::string> names(const group& g)
{
    std::vector<std::string> out;
    for (const primitive& p : g.children) {
        out.push_back(p.name());
    }
    return out;
}

} // namespace kp_line_styles_test

TEST(KpLineStyles, MarksAlongALine)
{
    using namespace kp_line_styles_test;
    // With the default interval of 1000, KP 0 to 2500 holds marks at 0, 1000 and 2000. Names and
    // labels give kilometres, so the second flag reads 1.00.
    const line l = north_line(3, 2500);
    kp_line_style style;
    style.source_primitive_id = 3;
    group g;
    EXPECT_TRUE(add_kp_marks(l, g, style));
    EXPECT_EQ(names(g), (std::vector<std::string>{"Line_0", "Flag_0", "Line_1", "Flag_1", "Line_2", "Flag_2"}));
    EXPECT_EQ(g.children[3].string_attributes.at(keys::text), "1.00");

    group ranged;
    // The limits are given in reverse order on purpose. Marks are expected to count from the lower
    // one, 500, and to stop at the line's end, 2500, which still gets its mark.
    style.min_mp = 3000;
    style.max_mp = 500;
    add_kp_marks(l, ranged, style);
    EXPECT_EQ(names(ranged),
              (std::vector<std::string>{"Line_0.5", "Flag_0.5", "Line_1.5", "Flag_1.5", "Line_2.5", "Flag_2.5"}));

    group none;
    style.interval = 0;
    EXPECT_TRUE(add_kp_marks(l, none, style));
    EXPECT_TRUE(none.children.empty());

    // A step tiny against the range is refused instead of looping or filling memory.
    style.interval = 1e-9;
    // Even cut to the line's 2500 metres, this step asks for 2.5e12 marks against a limit of
    // 100000. The group must still be empty afterwards, so the refusal has to come before the
    // first mark is added.
    style.min_mp = 0;
    style.max_mp = 1e9;
    EXPECT_THROW(add_kp_marks(l, none, style), std::runtime_error);
    EXPECT_TRUE(none.children.empty());
}

TEST(KpLineStyles, TickAndFlagGeometry)
{
    using namespace kp_line_styles_test;
    const line l = north_line(1, 100);
    kp_line_style style;
    style.source_primitive_id = 1;
    style.alignment = 0; // right
    // An upper limit of 0 leaves only the mark at KP 0: one tick and one flag.
    style.max_mp = 0;
    group g;
    add_kp_marks(l, g, style);
    ASSERT_EQ(g.children.size(), 2u);
    const auto& tick = dynamic_cast<const geom::line_3d&>(dynamic_cast<const line&>(g.children[0]).curves[0]);
    EXPECT_NEAR(tick.vertices[1].x, 10.0, 1e-9);
    EXPECT_NEAR(tick.vertices[1].y, 0.0, 1e-9);
    const auto& flag = dynamic_cast<const area&>(g.children[1]);
    const auto& outline = dynamic_cast<const geom::line_3d&>(flag.edges.front().curves[0]).vertices;
    ASSERT_EQ(outline.size(), 4u);
    // The square of side 30 stands on its corner at the tick's end, with a diagonal along the
    // tick. Half the diagonal is 30 / sqrt(2) = 21.2132, so the far corner lies at 10 + 42.4264 =
    // 52.4264.
    const double expected[4][2] = {{10, 0}, {31.2132, 21.2132}, {52.4264, 0}, {31.2132, -21.2132}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(outline[i].x, expected[i][0], 1e-4);
        EXPECT_NEAR(outline[i].y, expected[i][1], 1e-4);
    }
    style.alignment = 3;
    style.flag_type = 1;
    style.flag_resolution = 3;
    // Equal limits give a single mark at exactly that KP, though it is no multiple of the
    // interval. The line must be longer than 12345 to reach it.
    style.min_mp = 12345;
    style.max_mp = 12345;
    group left;
    add_kp_marks(north_line(1, 20000), left, style);
    const auto& left_tick = dynamic_cast<const geom::line_3d&>(dynamic_cast<const line&>(left.children[0]).curves[0]);
    EXPECT_NEAR(left_tick.vertices[1].x, -10.0, 1e-9);
    EXPECT_EQ(dynamic_cast<const geom::line_3d&>(dynamic_cast<const area&>(left.children[1]).edges.front().curves[0])
                  .vertices.size(),
              1u);
    EXPECT_EQ(left.children[1].string_attributes.at(keys::text), "12.345");
}

TEST(KpLineStyles, JsonRoundTripAndGroups)
{
    using namespace kp_line_styles_test;
    kp_line_style style;
    style.source_primitive_id = 9;
    style.min_mp = 5;
    // The fraction shows that the text size is stored as a whole number: 12.75 comes back as 12.
    style.flag_text_size = 12.75f;
    style.line_color = color_from_argb(0x80112233);
    kp_line_style back = kp_line_style_from_json(kp_line_style_to_json(style));
    EXPECT_EQ(back.source_primitive_id, -1);
    EXPECT_EQ(back.flag_text_size, 12.0f);
    EXPECT_EQ(pack_color(back.line_color), 0x80112233u);
    // Once the two fields that do not survive are restored, comparing the whole struct covers the
    // others, including the unset max_mp.
    back.source_primitive_id = 9;
    back.flag_text_size = 12.75f;
    EXPECT_EQ(back, style);
    EXPECT_THROW(kp_line_style_from_json(Vexlo::Json::parse("{\"alignment\": \"left\"}")), std::exception);

    const line l = north_line(9, 1500);
    EXPECT_FALSE(make_kp_group(north_line(8, 100), style, "KP", nullptr));
    group root;
    root.children.push_back(new line(l));
    std::optional<group> first = make_kp_group(l, style, "KP", nullptr);
    ASSERT_TRUE(first);
    EXPECT_TRUE(is_kp_group(*first));
    root.children.push_back(new group(*first));
    // The root already holds a group of this name and line, so the result carries its style
    // followed by the new one.
    std::optional<group> second = make_kp_group(l, style, "KP", &root);
    ASSERT_TRUE(second);
    EXPECT_TRUE(Vexlo::Json::parse(second->string_attributes.at(keys::klst)).isArray());
    std::vector<kp_line_style> styles;
    read_kp_line_styles(*second, styles);
    ASSERT_EQ(styles.size(), 2u);
    EXPECT_EQ(styles[1].source_primitive_id, 9);
    // The second group was never added to the root, so only the first one's style is found.
    EXPECT_EQ(kp_line_styles_of_line(root, l).size(), 1u);

    // Refresh after the source moved rebuilds along the new geometry; without the source the
    // group is left empty.
    auto& source = dynamic_cast<geom::line&>(dynamic_cast<line&>(root.children[0]).curves[0]);
    // The root's own copy of the line is moved; its KP column stays valid because the length is
    // unchanged.
    source.vertices = {{100, 0}, {100, 1500}};
    refresh_kp_groups(root);
    auto& kp = dynamic_cast<group&>(root.children[1]);
    ASSERT_FALSE(kp.children.empty());
    const auto& tick = dynamic_cast<const geom::line_3d&>(dynamic_cast<const line&>(kp.children[0]).curves[0]);
    EXPECT_NEAR(tick.vertices[0].x, 100.0, 1e-9);
    // Removing the line moves the KP group from index 1 to index 0. The group itself must remain,
    // without marks.
    root.children.erase(root.children.begin());
    refresh_kp_groups(root);
    EXPECT_TRUE(dynamic_cast<group&>(root.children[0]).children.empty());
}
