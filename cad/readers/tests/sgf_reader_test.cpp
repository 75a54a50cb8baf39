// The SGF reader on files written by an independent Python writer (tests/data/gen_sgf.py, from
// the format description with the struct module): one drawing that exercises every kind and
// attribute route, and hostile files that must fail with the exact error.
#include "cad/readers/sgf_reader.h"

#include "foundation/files/file_open_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

using namespace Vexlo::cad;

namespace sgf_reader_test {

// VEXLO_TEST_DATA_DIR is a string macro that the build has to supply; without it the tests do not
// compile.
std::string data(const char* name) { return std::string(VEXLO_TEST_DATA_DIR) + "/" + name; }

// Both steps check themselves: at() throws for a missing index, and the reference cast throws
// std::bad_cast when the child is of another kind. Either one ends the test as a failure, so
// callers need no check of their own.
template <class T>
const T& child(const group& g, size_t i)
{
    return dynamic_cast<const T&>(g.children.at(i));
}

// The exception's text, or "" when none is thrown.
std::string failure(const char* name)
{
    try {
        read_sgf_group_file(data(name));
    } catch (const std::exception& e) {
        // The text is copied into the returned string before the exception object goes away.
        return e.what();
    }
    // An empty result matches none of the expected messages, so a hostile file that loads without
    // complaint fails its case.
    return "";
}

} // namespace sgf_reader_test

TEST(SgfReader, DrawingWithEveryKind)
{
    using namespace sgf_reader_test;
    // The references taken below point into this group, so it has to live until the end of the
    // test.
    const group g = read_sgf_group_file(data("drawing.sgf"));
    // Two top-level groups merge into one; the junk block and the flat 'grup' are skipped.
    ASSERT_EQ(g.children.size(), 6u);
    EXPECT_EQ(g.name(), "Depth");
    EXPECT_DOUBLE_EQ(g.double_attributes.at(keys::lwid), 0.75);
    EXPECT_TRUE(g.color_attributes.empty()) << "a Colr block inside a group is ignored";

    const line& l = child<line>(g, 0);
    EXPECT_EQ(l.name(), "L1");
    EXPECT_EQ(l.id, 5u);
    EXPECT_DOUBLE_EQ(l.double_attributes.at(keys::lwid), 0.25);
    // Pure blue with a partial alpha shows the channel order. The end values 0 and 1 are exact as
    // floats, while 128/255, about 0.502, is compared with a tolerance for rounding.
    const Vexlo::color blue = l.color_attributes.at(keys::lcol);
    EXPECT_EQ(blue.r, 0.0f);
    EXPECT_EQ(blue.b, 1.0f);
    EXPECT_FLOAT_EQ(blue.a, 128.0f / 255.0f);
    // The size is asserted, not just expected, because the lines below index the curves without a
    // bounds check.
    ASSERT_EQ(l.curves.size(), 3u);
    const auto& polyline = dynamic_cast<const geom::line&>(l.curves[0]);
    EXPECT_EQ(polyline.vertices, (std::vector<vertex2d>{{0, 0}, {10, 0}, {10, 10}}));
    // A column holds one value per vertex, here three values for three vertices.
    EXPECT_EQ(polyline.double_columns.at(0x76786D70), (std::vector<double>{1, 2, 3}));
    const auto& a2 = dynamic_cast<const geom::arc&>(l.curves[1]);
    EXPECT_NEAR(a2.end.x, 10.0, 1e-12);
    EXPECT_NEAR(a2.end.y, 0.0, 1e-12);
    const auto& a3 = dynamic_cast<const geom::arc_3d&>(l.curves[2]);
    EXPECT_DOUBLE_EQ(a3.centre.z, 3.0);
    EXPECT_TRUE(a3.counter_clockwise);

    const area& a = child<area>(g, 1);
    ASSERT_EQ(a.edges.size(), 2u);
    // The outer boundary comes first and the hole last; both are told apart by is_inner.
    EXPECT_FALSE(a.edges.front().is_inner);
    EXPECT_TRUE(a.edges.back().is_inner);
    EXPECT_EQ(dynamic_cast<const geom::line_3d&>(a.edges.back().curves[0]).vertices.size(), 3u);
    EXPECT_EQ(a.color_attributes.at(keys::fcol), (Vexlo::color{0, 1, 0, 1}));

    const point_3d& icon = child<point_3d>(g, 2);
    EXPECT_EQ((vertex3d{icon.x, icon.y, icon.z}), (vertex3d{1, 2, 3}));
    // Icon and label are both point_3d, but the icon keeps its colour under lcol and the label
    // under fncl. Alpha is 0 in both, unlike the area's fill, whose alpha is 1.
    EXPECT_EQ(icon.color_attributes.at(keys::lcol), (Vexlo::color{1, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(icon.double_attributes.at(key("rad1")), 2.5);
    const point_3d& label = child<point_3d>(g, 3);
    EXPECT_EQ((vertex3d{label.x, label.y, label.z}), (vertex3d{4, 5, 0}));
    EXPECT_EQ(label.color_attributes.at(keys::fncl), (Vexlo::color{1, 0, 0, 0}));
    // The icon above has this attribute, so its absence here shows that the two routes to a point
    // stay apart.
    EXPECT_FALSE(label.double_attributes.contains(key("rad1")));
    EXPECT_EQ(label.string_attributes.at(keys::text), "hello");

    // Child indexes start again at 0 inside the nested group.
    const group& inner = child<group>(g, 4);
    const triangle_mesh& mesh = child<triangle_mesh>(inner, 0);
    EXPECT_EQ(mesh.vertices.size(), 3u);
    ASSERT_EQ(mesh.triangles.size(), 1u);
    // Triangle corners are zero-based indexes into the mesh's vertices, so with three vertices 2
    // is the highest valid one.
    EXPECT_EQ(mesh.triangles[0], (std::array<uint32_t, 3>{0, 1, 2}));
    const point_cloud& cloud = child<point_cloud>(inner, 1);
    EXPECT_EQ(cloud.points, (std::vector<vertex3d>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(cloud.int_attributes.at(1021), 1);
    EXPECT_EQ(cloud.int_attributes.at(1024), 7);
    EXPECT_DOUBLE_EQ(cloud.double_attributes.at(key("fsiz")), 250.0);

    // Ids: the root keeps 0, the first line keeps 5; every later holder of 0 or 5 gets the next
    // id above 5 in pre-order: area 6, icon 7, label 8, inner group 9, mesh 10, cloud 11 and
    // the second top-level group's line (id 5 again) 12.
    const line& second = child<line>(g, 5);
    EXPECT_EQ(g.id, 0u);
    EXPECT_EQ(a.id, 6u);
    EXPECT_EQ(cloud.id, 11u);
    EXPECT_EQ(second.id, 12u);
    // The root stores the next free id, one above the highest id in use: 12 + 1 = 13.
    EXPECT_EQ(g.int_attributes.at(keys::next_id_key), 13);
    EXPECT_EQ(second.int_attributes.at(key("icid")), 42);
    EXPECT_EQ(second.string_attributes.at(key("cscl")), "abc");
    EXPECT_EQ(second.named_attributes.size(), 2u);
    EXPECT_EQ(second.named_attributes.at("b"), "3");
    EXPECT_EQ(second.color_attributes.at(keys::lcol).r, 1.0f) << "lcol blocks are 0xAARRGGBB";
    EXPECT_EQ(dynamic_cast<const geom::spline&>(second.curves[0]).degree, 1);
}

TEST(SgfReader, HostileFilesFailWithTheirError)
{
    using sgf_reader_test::failure;
    // Several kinds of damage share these two messages, so they are spelled once. The comparison
    // below is exact, which makes the wording part of what the reader promises.
    const std::string inconsistent = "file has an inconsistent internal structure";
    const std::string missing = "sgf::read_line: missing vertex attributes";
    struct Case {
        const char* file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"bad_gl3d_length.sgf", inconsistent},
        {"bad_missing_attributes.sgf", missing},
        {"bad_attributes_before_curve.sgf", missing},
        {"bad_spline_cut.sgf", "binary_read: array extends past the end of the input"},
        {"bad_spline_huge_count.sgf", "binary_read: array extends past the end of the input"},
        {"bad_spline_degree.sgf", "spline degree must be positive"},
        {"bad_short_fixed.sgf", inconsistent},
        {"bad_short_arc.sgf", inconsistent},
        {"bad_cstm_length.sgf", inconsistent},
        {"bad_triangle_index.sgf", inconsistent},
        {"bad_curve_before_edge.sgf", inconsistent},
        {"bad_deep_nesting.sgf", inconsistent},
    };
    for (const Case& c : cases) {
        // EXPECT lets the loop go on after a mismatch, and the appended file name tells which case
        // failed.
        EXPECT_EQ(failure(c.file), c.message) << c.file;
    }
    // A file that cannot be opened is told apart by its exception type, not by its text.
    EXPECT_THROW(read_sgf_group_file(sgf_reader_test::data("no_such_file.sgf")), Vexlo::file_open_error);
}

TEST(SgfReader, OnePrimitiveFromAStreamAndFilesIntoStrings)
{
    using sgf_reader_test::data;
    // Binary mode keeps the bytes as stored, with no translation of line ends.
    std::ifstream stream(data("primitives.sgf"), std::ios::binary);
    const std::unique_ptr<primitive> p = read_primitive(stream);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind(), primitive_kind::area);
    EXPECT_EQ(p->name(), "A");

    // The string starts out filled, so the checks below also show that old content is replaced and
    // not appended to.
    std::string text = "previous content that is longer";
    // The result tells whether the limit cut the file: false here, where all of it fits into 1
    // MiB, and true below, where only the first 4 bytes are kept.
    EXPECT_FALSE(read_file_to_string(data("primitives.sgf"), text, 1u << 20));
    EXPECT_EQ(text.substr(1, 3), "SGF");
    EXPECT_TRUE(read_file_to_string(data("primitives.sgf"), text, 4));
    EXPECT_EQ(text.size(), 4u);
    EXPECT_THROW(read_file_to_string(data("none.sgf"), text, 4), Vexlo::file_open_error);
}
