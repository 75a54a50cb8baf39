// Status texts of computations and node results: tables of cases taken from the status-word
// definitions (bit, text, order).
#include "setup/records/status_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace status_texts_test {

TEST(StatusTexts, ComputationStatus)
{
    struct Case {
        uint32_t flags;
        int32_t node;
        float threshold;
        const char* expected;
    };
    const Case cases[] = {
        {0, 7, 0.001f, "OK"},
        {0x1, 0, 0.0f, "No degrees of freedom"},
        {0x11, 7, 0.0f, "No degrees of freedom; LSA singular at node 7"},
        {0x20, 0, 0.001f, "No convergence below 0.001"},
        {0x20, 0, 12345.0f, "No convergence below 1.2E+04"},
        {0x1C0, 0, 0.0f, "No reference time; F-test failure; Large shift"},
        {0x1FF, -3, 0.5f,
         "No degrees of freedom; No unknowns; No observations; No solution; LSA singular at node -3; "
         "No convergence below 0.5; No reference time; F-test failure; Large shift"},
        // Bits beyond the table add nothing.
        {0x200, 0, 0.0f, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(FormatComputationStatus(c.flags, c.node, c.threshold, "; ")), c.expected)
            << std::hex << c.flags;
    }
}

TEST(StatusTexts, NodeStatusLeadingStateAndFaultsInTheirOrder)
{
    struct Case {
        uint32_t flags;
        const char* full;
        const char* short_text;
    };
    const Case cases[] = {
        {0, "OK", "OK"},
        {0x10000001, "[Predicted], No check", "Predicted"},
        {0x30000000, "[Predicted]", "Predicted"}, // only the first leading state
        {0x60000000, "[Old]", "Old"},
        {0x40000000, "[Invalid]", "Invalid"},
        {0x80000000, "[Reset]", "Reset"},
        {0xC0000000, "[Invalid]", "Invalid"},
        // The WLRM and rotation faults lead; "Disconnected" stands between "Bad data" and "Snooped".
        {0x180301, "Old data, No check, Bad data, Disconnected, Snooped", ""},
        {0xF00000, "Old data, No rotation, No WLRM, Outside WLRM", ""},
        {0x7FC00, "W-test failure, F-test failure, No range, No correction, Wrong IODE, No ephemeris, "
                  "Bad ephemeris, Unhealthy, Below mask", ""},
        {0x80000004, "[Reset], Disabled", "Reset"},
        {0x1000000, "", ""}, // a bit without a text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(FormatNodeStatus(c.flags, ", ")), c.full) << std::hex << c.flags;
        EXPECT_EQ(std::string(ShortNodeStatus(c.flags)), c.short_text) << std::hex << c.flags;
    }
    // A leading state is followed by the separator only when a fault follows.
    EXPECT_EQ(std::string(FormatNodeStatus(0x10000008, "|")), "[Predicted]|Standby");
}

TEST(StatusTexts, QualityMeasureNames)
{
    const char* const names[] = {"GDOP", "PDOP", "HDOP", "TDOP", "VDOP", "user", "RTCM"};
    for (int32_t code = 0; code < 7; ++code) {
        EXPECT_EQ(std::string(QualityMeasureName(code)), names[code]);
    }
    EXPECT_EQ(std::string(QualityMeasureName(-1)), "N/A");
    EXPECT_EQ(std::string(QualityMeasureName(7)), "N/A");
}

} // namespace status_texts_test
