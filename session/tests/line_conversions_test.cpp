/*
 * Checks the conversion between survey line sections and packed line-point records in both
 * directions: the exact bytes written, compared with Python's struct module, and what a round trip
 * brings back, including the refusal of a zero count.
 */
#include "session/line_conversions.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(LinePoints, LayoutAgainstPythonStruct)
{
    if (!oracle::have_python()) {
        return;
    }
    std::vector<Vexlo::sSectionDef> defs(1);
    defs[0] = {1.5, 2.5, -3.0, 11.5, 22.5, -4.0, 40.0, 1250.0, 1275.0, {{Vexlo::kAttrSos1, 7.0}, {Vexlo::kAttrSos2, 8.0}}};
    Vexlo::CSurveyLine line;
    line.SetSections(defs);
    sLinePoint p;
    // The fill pattern shows which bytes the conversion leaves alone: the expected image begins
    // with eight untouched 0xAB bytes.
    std::memset(&p, 0xAB, sizeof p);
    ASSERT_TRUE(SurveyLineToLinePoints(line.sections, &p, 1));
    std::vector<uint8_t> ours(reinterpret_cast<const uint8_t*>(&p), reinterpret_cast<const uint8_t*>(&p) + sizeof p);
    // Both KPs go out in kilometres (1250 as 1.25) and ahead of the 40.0 that precedes them in the
    // section definition; multiplying by 0.001 in Python as well keeps the rounding comparable bit
    // for bit.
    const std::vector<uint8_t> expected = oracle::python_bytes(
        "import struct\nprint((b'\\xab' * 8 + struct.pack('<11d', 1.5, 2.5, -3.0, 11.5, 22.5, -4.0, 1250 * 0.001, 1275 * 0.001, 40.0, "
        "7.0, 8.0)).hex())");
    EXPECT_EQ(ours, expected);
    EXPECT_FALSE(SurveyLineToLinePoints(line.sections, &p, 0));
}

TEST(LinePoints, RoundTripAttributesAndTypes)
{
    std::vector<Vexlo::sSectionDef> defs(3);
    defs[0] = {0, 0, 0, 0, 100, 0, 0, 0, 100, {{Vexlo::kAttrSos1, 1}, {Vexlo::kAttrSos2, 2}}};
    defs[1] = {0, 100, 0, 100, 100, 1, 0, 100, 200, {{Vexlo::kAttrSos1, 3}, {Vexlo::kAttrSos2, 4}}};
    defs[2] = {100, 100, 1, 100, 0, 2, 0, 200, 300, {{Vexlo::kAttrSos1, 5}, {Vexlo::kAttrSos2, 6}}};
    Vexlo::CSurveyLine route;
    route.SetSections(defs);
    std::vector<sLinePoint> points(3);
    ASSERT_TRUE(SurveyLineToLinePoints(route.sections, points.data(), points.size()));
    Vexlo::CSurveyLine back;
    ASSERT_TRUE(LinePointsToSurveyLine(points.data(), points.size(), back));
    EXPECT_EQ(back.line_type, Vexlo::LINE_TYPE_ROUTE);
    ASSERT_EQ(back.sections.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // KPs pass through kilometres and back, so the last bits may differ.
        EXPECT_NEAR(back.sections[i].start.kp, route.sections[i].start.kp, 1e-9);
        EXPECT_NEAR(back.sections[i].end.kp, route.sections[i].end.kp, 1e-9);
        EXPECT_EQ(back.sections[i].end, route.sections[i].end);
    }
    // Inner end attributes are the next section's start attributes; the last has none.
    EXPECT_EQ(back.sections[0].Attribute(Vexlo::kAttrEos1), 3);
    EXPECT_EQ(back.sections[1].Attribute(Vexlo::kAttrEos2), 6);
    EXPECT_EQ(back.sections[2].Attribute(Vexlo::kAttrEos1), 0);
    Vexlo::CSurveyLine single;
    // The record count decides the type: one record gives a plain line, where three gave a route.
    ASSERT_TRUE(LinePointsToSurveyLine(points.data(), 1, single));
    EXPECT_EQ(single.line_type, Vexlo::LINE_TYPE_LINE);
    EXPECT_EQ(single.colour, (Vexlo::color{1.0f, 1.0f, 0.0f, 1.0f}));
    EXPECT_FALSE(LinePointsToSurveyLine(points.data(), 0, single));
}

} // namespace
