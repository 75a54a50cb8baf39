// Node results from node definitions and by dead reckoning, and node definitions converted
// between forms, against PROJ's cct on the survey ellipsoid (International 1924, UTM 31).
#include "geodesy/datum_trafo.h"
#include "setup/deflists/node_def_list.h"
#include "setup/records/def_records.h"
#include "setup/records/result_records.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace trafo_nodes_test {

constexpr const char* kCctTool = "/usr/bin/cct";
constexpr double kDegNodes = 3.14159265358979323846 / 180.0;
using Xyz = std::array<double, 3>;

// Runs one point through cct. With -I in args the operation is inverted: the input is then
// projected or geocentric and the result comes back as longitude, latitude, height, so index 1 is
// the latitude. A failed run leaves NaN, which fails the later comparisons as well.
Xyz CctOne(const std::string& args, const Xyz& in)
{
    char line[200];
    std::snprintf(line, sizeof line, "%.12f %.12f %.6f 0\n", in[0], in[1], in[2]);
    bool ok = false;
    const std::string out = oracle::run_with_input(std::string(kCctTool) + " -d 10 " + args, line, ok);
    Xyz r{NAN, NAN, NAN};
    EXPECT_TRUE(ok && std::sscanf(out.c_str(), "%lf %lf %lf", &r[0], &r[1], &r[2]) == 3) << args;
    return r;
}

// Fills the slot for a datum number counted from 1. The copies stop one byte short of each field,
// so the terminator depends on the block having been zeroed beforehand.
void NodesDatum(sGeodeticSetup& block, int number, const char* name, double a, double rf)
{
    sDatumRecord& d = block.datums[number - 1];
    d.number = number;
    std::strncpy(d.datum_name, name, sizeof d.datum_name - 1);
    std::strncpy(d.ellipsoid_name, name, sizeof d.ellipsoid_name - 1);
    d.a = a;
    d.unit = 1.0;
    d.inverse_flattening = rf;
}

// ED50 on UTM 31, WGS 84 as datum 2, a translation from WGS 84 to ED50.
sGeodeticSetup NodesSetup()
{
    sGeodeticSetup block{};
    block.projection_kind = 1;
    block.parameters[1] = 3.0 * kDegNodes;
    block.parameters[2] = 500000.0;
    block.parameters[4] = 0.9996;
    NodesDatum(block, 1, "ED50", 6378388.0, 297.0);
    NodesDatum(block, 2, "WGS 84", 6378137.0, 298.257223563);
    // from and to are datum numbers, so 2 to 1 means WGS 84 to ED50. The translation is added in
    // that direction.
    block.shifts[0].from = 2;
    block.shifts[0].to = 1;
    block.shifts[0].translation[0] = 89.5;
    block.shifts[0].translation[1] = 93.8;
    block.shifts[0].translation[2] = 123.1;
    // Unlike the shift's datum numbers this is an array index: 1 selects datums[1], which is datum
    // number 2.
    block.wgs84_index = 1;
    block.metres_per_unit = 1.0;
    return block;
}

// Reads a double at a byte offset of the record; memcpy avoids alignment and aliasing trouble. The
// offset is not checked, and in a 496-byte record the last valid start is 488.
double Field(const sFiltNodeResult& node, size_t offset)
{
    double v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&node) + offset, sizeof v);
    return v;
}

constexpr const char* kUtm = "+proj=utm +zone=31 +ellps=intl";

TEST(TrafoNodes, NodeResultFromGeocentricDefinition)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCctTool), "cct (package proj-bin)");
    const Xyz geographic{3.75, 52.25, 21.5}; // lon, lat, h
    const Xyz cart = CctOne("+proj=cart +ellps=intl", geographic);
    const Xyz grid = CctOne(kUtm, geographic);
    // The stored shift leads from WGS 84 to ED50, so the expected WGS 84 position subtracts the
    // translation from the ED50 one.
    const Xyz wgs_cart{cart[0] - 89.5, cart[1] - 93.8, cart[2] - 123.1};
    const Xyz wgs = CctOne("-I +proj=cart +ellps=WGS84", wgs_cart);

    // The two datum arguments are array indices: 0 is ED50 and 1 is WGS 84.
    CDatumTrafo trafo(NodesSetup(), 0, 1);
    sNodeDef definition{};
    definition.nNumber = 77;
    // The offsets are taken as geocentric metres although byAttr3 is left at 0.
    // ConvertNodeDefinitions, tested further down, reads offsets with that same code as degrees.
    definition.nType = 2;
    definition.nAttr1 = 0;
    definition.dOffsetX = cart[0];
    definition.dOffsetY = cart[1];
    definition.dOffsetZ = cart[2];
    sFiltNodeResult node{};
    // A non-zero fill pattern makes any field the call fails to write visible in the checks that
    // follow.
    std::memset(&node, 0xEE, sizeof node);
    ASSERT_EQ(trafo.NodeDefinitionToNodeResult(definition, node, 0), 1);
    EXPECT_EQ(node.nSize, 496);
    EXPECT_EQ(node.wVersion, 258);
    EXPECT_EQ(node.nNodeId, 77);
    // Angles are in degrees, latitude first, and 1e-9 degree is about 0.1 mm on the ground, in
    // step with the 1e-4 m used for metres. Latitude and northing are each stored twice, at 48 and
    // 160 and at 72 and 184.
    EXPECT_NEAR(Field(node, 48), geographic[1], 1e-9);
    EXPECT_NEAR(Field(node, 56), geographic[0], 1e-9);
    EXPECT_NEAR(Field(node, 160), geographic[1], 1e-9);
    EXPECT_NEAR(Field(node, 304), geographic[2], 1e-4);
    EXPECT_NEAR(Field(node, 64), grid[0], 1e-4);
    EXPECT_NEAR(Field(node, 72), grid[1], 1e-4);
    EXPECT_NEAR(Field(node, 184), grid[1], 1e-4);
    EXPECT_NEAR(Field(node, 272), wgs[1], 1e-9);
    EXPECT_NEAR(Field(node, 280), wgs[0], 1e-9);
    EXPECT_NEAR(Field(node, 288), wgs[2], 1e-4);
    // The point scale grows away from the central meridian. At 0.75 degree east in this latitude
    // it is about 0.9996 * (1 + 0.0080^2 / 2) = 0.99963.
    EXPECT_GT(node.dScale1, 0.9996);
    EXPECT_EQ(Field(node, 400), 0.0); // everything else zeroed

    // A default-constructed transformation has no setup to work with. It returns 0 and also clears
    // the position left by the successful call above.
    CDatumTrafo copy;
    EXPECT_EQ(copy.NodeDefinitionToNodeResult(definition, node, 0), 0);
    EXPECT_EQ(Field(node, 48), 0.0);
}

TEST(TrafoNodes, DeadReckoningMovesAlongTheCourse)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCctTool), "cct (package proj-bin)");
    CDatumTrafo trafo(NodesSetup(), 0, 1);
    sFiltNodeResult node{};
    node.Init();
    const double start[3] = {600000.0, 5800000.0, 3.0};
    // The start is given as easting, northing and height, matching form 1, the grid.
    NodeResultSetPosition(start, node, 1, false);
    const float speed = 2.0f;
    const float course = 30.0f;
    // Speed and course are 4-byte floats inside the record, so they are written bytewise at their
    // offsets, and Field, which reads eight bytes, would not suit them.
    std::memcpy(reinterpret_cast<uint8_t*>(&node) + 364, &speed, 4);
    std::memcpy(reinterpret_cast<uint8_t*>(&node) + 368, &course, 4);
    // A zero interval is refused. The position checked after the next call includes one move, so
    // this call must leave the node where it was.
    EXPECT_FALSE(trafo.NodeResultDeadReckon(node, 0.0));
    ASSERT_TRUE(trafo.NodeResultDeadReckon(node, 10.0));
    // 2 m/s for 10 s is 20 m; on course 30 that is 20 * sin 30 = 10 m east and 20 * cos 30 = 17.32
    // m north. The course is applied to the grid axes directly, with no meridian convergence.
    EXPECT_NEAR(Field(node, 64), 600010.0, 1e-9);
    EXPECT_NEAR(Field(node, 72), 5800000.0 + 20.0 * std::cos(30.0 * kDegNodes), 1e-9);
    // The moved grid position is projected back, which shows that the geographic fields were
    // recomputed and not left at the start.
    const Xyz geo = CctOne(std::string("-I ") + kUtm, {600010.0, Field(node, 72), 0.0});
    EXPECT_NEAR(Field(node, 48), geo[1], 1e-9);
    EXPECT_NEAR(Field(node, 56), geo[0], 1e-9);
    EXPECT_NE(Field(node, 272), 0.0); // the WGS 84 position follows
}

TEST(TrafoNodes, NodeDefinitionsToGrid)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCctTool), "cct (package proj-bin)");
    CDatumTrafo trafo(NodesSetup(), 0, 1);
    CNodeDefList list;
    sNodeDef fixed{};
    fixed.nId = 1;
    fixed.nType = 2;
    fixed.byAttr3 = 0;
    fixed.dOffsetX = 52.25; // latitude, longitude (degrees), height
    fixed.dOffsetY = 3.75;
    fixed.dOffsetZ = 4.0;
    list.AddCopy(fixed);
    // The copy differs in id and type alone, so a different outcome for it can come from nothing
    // but these two.
    sNodeDef variable = fixed;
    variable.nId = 2;
    variable.nType = 4;
    list.AddCopy(variable);
    // Target form 1 is the grid. The list call succeeds although it passes over the variable node,
    // while the single-node call at the end returns false for that same node.
    ASSERT_TRUE(trafo.ConvertNodeDefinitions(list, 1));
    const Xyz grid = CctOne(kUtm, {3.75, 52.25, 4.0});
    const sNodeDef* converted = list.Find(1);
    ASSERT_NE(converted, nullptr);
    EXPECT_NEAR(converted->dOffsetX, grid[0], 1e-4);
    EXPECT_NEAR(converted->dOffsetY, grid[1], 1e-4);
    // The form code has to change along with the offsets; still at 0, the metres would be taken
    // for degrees by a later conversion.
    EXPECT_EQ(converted->byAttr3, 1);
    EXPECT_EQ(converted->byAttr2, 25);
    EXPECT_EQ(converted->nAttr1, 0);
    EXPECT_EQ(list.Find(2)->dOffsetX, 52.25); // a variable node stays
    EXPECT_FALSE(trafo.ConvertNodeDefinition(*list.Find(2), 1));
}

} // namespace trafo_nodes_test

namespace trafo_nodes_test {

// The covariance form: identifier and status words carried over, an isotropic covariance stays
// isotropic in the local-level and grid frames, and a count below 3 fills the header only.
TEST(TrafoNodes, NodeResultFromPositionWithCovariance)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCctTool), "cct (package proj-bin)");
    const Xyz cart = CctOne("+proj=cart +ellps=intl", {3.75, 52.25, 21.5});
    CDatumTrafo trafo(NodesSetup(), 0, 1);
    sGeocentricCovariance position;
    position.ids[0] = 77;
    position.ids[3] = 12;
    position.count = 3;
    position.xyz[0] = cart[0];
    position.xyz[1] = cart[1];
    position.xyz[2] = cart[2];
    // Packed 4 x 4 (lower triangle by rows): 4 m^2 on the three axes, 9 on the fourth value.
    const double packed[10] = {4, 0, 4, 0, 0, 4, 0, 0, 0, 9};
    // In this packing element (i, j) sits at i * (i + 1) / 2 + j, which puts the diagonal at 0, 2,
    // 5 and 9.
    std::memcpy(position.covariance, packed, sizeof packed);
    for (int i = 0; i < 7; ++i) {
        // Seven different values let a word stored in the wrong place show up: further[0] must
        // arrive at offset 376 and further[6] at 484.
        position.further[i] = 100 + i;
    }
    sFiltNodeResult node{};
    ASSERT_EQ(trafo.NodeDefinitionToNodeResult(position, node, 0), 1);
    EXPECT_NEAR(Field(node, 48), 52.25, 1e-9);
    int32_t words[4];
    std::memcpy(words, reinterpret_cast<const uint8_t*>(&node) + 8, sizeof words);
    EXPECT_EQ(words[0], 77);
    EXPECT_EQ(words[3], 12);
    int32_t status[2];
    std::memcpy(&status[0], reinterpret_cast<const uint8_t*>(&node) + 376, 4);
    std::memcpy(&status[1], reinterpret_cast<const uint8_t*>(&node) + 484, 4);
    EXPECT_EQ(status[0], 100);
    EXPECT_EQ(status[1], 106);
    double local[10];
    double grid[6];
    // The local-level block has ten doubles, from 80 up to the second latitude at 160; the grid
    // block has six, for the three axes.
    std::memcpy(local, reinterpret_cast<const uint8_t*>(&node) + 80, sizeof local);
    std::memcpy(grid, reinterpret_cast<const uint8_t*>(&node) + 192, sizeof grid);
    double trace = 0.0;
    double off = 0.0;
    // Off-diagonal terms are summed as absolute values so that opposite signs cannot cancel and
    // hide a correlation.
    for (int i = 0; i < 6; ++i) {
        const bool diagonal = i == 0 || i == 2 || i == 5;
        (diagonal ? trace : off) += std::fabs(grid[i]);
    }
    // The trace stays at 4 + 4 + 4 = 12 to within 1e-9, so the grid covariance is not multiplied
    // by the point scale, which would lower it by almost 0.01.
    EXPECT_NEAR(trace, 12.0, 1e-9); // a rotation keeps an isotropic covariance
    EXPECT_NEAR(off, 0.0, 1e-9);
    EXPECT_NEAR(local[0] + local[2] + local[5], 12.0, 1e-9);
    // The rotation covers the three axes; the variance of the fourth value passes through
    // unchanged.
    EXPECT_NEAR(local[9], 9.0, 1e-12);

    // Two values do not make a position. The call returns 0 and clears the earlier latitude, yet
    // the record size is still written.
    position.count = 2;
    EXPECT_EQ(trafo.NodeDefinitionToNodeResult(position, node, 0), 0);
    EXPECT_EQ(Field(node, 48), 0.0);
    EXPECT_EQ(node.nSize, 496);
}

} // namespace trafo_nodes_test
