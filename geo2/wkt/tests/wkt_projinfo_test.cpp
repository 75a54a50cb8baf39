// Real WKT texts from PROJ's projinfo: parsed, printed and parsed again by both trees.
#include "geo2/wkt/const_wkt_object.h"
#include "geo2/wkt/wkt_formatter.h"
#include "geo2/wkt/wkt_object.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include "testing/oracle.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace Vexlo::geo2::wkt;

namespace {
const char* const projinfo = "/usr/bin/projinfo";

std::string run_projinfo(const std::string& format, int code)
{
    const std::string command = std::string(projinfo) + " -q -o " + format + " EPSG:" + std::to_string(code);
    bool ok = false;
    std::string out = ::oracle::run(command, ok);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

// Geographic, geocentric, projected, vertical and compound systems.
const std::vector<int> codes = {4326, 4258, 4978, 27700, 28992, 32631, 2056, 3857, 31467, 5714, 7405, 9518};
} // namespace

TEST(WktProjinfo, TextsRoundTrip)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(projinfo), "projinfo (package proj-bin)");
    for (const char* format : {"WKT1_GDAL", "WKT2_2019"}) {
        for (int code : codes) {
            const std::string text = run_projinfo(format, code);
            ASSERT_FALSE(text.empty()) << format << " " << code;
            const std::string compact = minify_wkt(text);

            wkt_object tree;
            ASSERT_TRUE(tree.parse(text.data(), text.size())) << text;
            EXPECT_EQ(tree.to_text(), compact) << format << " " << code;
            const wkt_object again(compact.data(), compact.size());
            EXPECT_EQ(again, tree) << format << " " << code;
            EXPECT_TRUE(again.equals(tree, true)) << format << " " << code;

            const const_wkt_object read_only(text);
            ASSERT_EQ(read_only.child_count(), 1u) << format << " " << code;
            EXPECT_EQ(to_text(read_only), compact) << format << " " << code;
            EXPECT_EQ(to_wkt_object(read_only), tree) << format << " " << code;
            EXPECT_TRUE(equals(read_only, const_wkt_object(compact), true)) << format << " " << code;

            if (std::string(format) == "WKT1_GDAL") {
                // PROJ lays WKT 1 out as the tree printer does: every node on its own line,
                // four blanks per level, closing brackets together.
                EXPECT_EQ(tree.to_text(true), text) << code;
                EXPECT_EQ(to_text(read_only, true), text) << code;
                EXPECT_EQ(tree.find("GEOGCS") != nullptr || tree.find("GEOCCS") != nullptr ||
                              tree.find("VERT_CS") != nullptr,
                          true);
            }
        }
    }
}
