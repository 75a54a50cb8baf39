// Names and units of systems against PROJ's projinfo. PROJ holds a later EPSG version than the
// dataset built here; the differences met are listed in the table.
#include "epsg_test_support.h"

#include "geo2/wkt/wkt_object.h"

namespace {

using namespace epsg_test_support;

bool have_projinfo()
{
    return vexlo_test::oracle_present(vexlo_test::program_available("/usr/bin/projinfo"), "/usr/bin/projinfo");
}

std::string projinfo_wkt(int64_t code)
{
    bool ok = false;
    const std::string out = oracle::run(
        "/usr/bin/projinfo EPSG:" + std::to_string(code) + " -o WKT1_GDAL --single-line -q 2>/dev/null", ok);
    EXPECT_TRUE(ok) << "projinfo failed for " << code;
    const auto lines = oracle::lines(out);
    return lines.empty() ? std::string() : lines.front();
}

} // namespace

TEST(EpsgProjinfoOracle, SystemNamesAndUnits)
{
    auto& m = real_dataset();
    if (!have_projinfo()) {
        return;
    }
    struct row {
        int64_t code;
        const char* later_name;  // the name in PROJ's later EPSG version where it differs
    };
    const row rows[] = {
        {4326, nullptr},  {4277, nullptr},  {27700, nullptr}, {32631, nullptr}, {2154, "RGF93 v1 / Lambert-93"},
        {3857, nullptr},  {5703, nullptr},  {5866, nullptr},  {4258, nullptr},  {25832, nullptr},
        {7415, nullptr},  {6360, nullptr},  {4978, nullptr},  {3395, nullptr},  {2056, nullptr},
        {28992, nullptr}, {5714, nullptr},  {2263, nullptr},
    };
    for (const auto& r : rows) {
        const std::string text = projinfo_wkt(r.code);
        Vexlo::geo2::wkt::wkt_object tree(text.c_str(), text.size());
        ASSERT_EQ(tree.children.size(), 1u) << text;
        const auto& root = tree.children[0];
        const std::string theirs = root.name();
        const std::string ours = m.get_crs_name(r.code);
        if (r.later_name != nullptr) {
            EXPECT_EQ(theirs, r.later_name) << r.code;
            EXPECT_NE(ours, theirs) << r.code << ": no longer a difference";
        } else {
            EXPECT_EQ(ours, theirs) << r.code;
        }
        // The system's own unit: its direct UNIT child carries PROJ's EPSG code; the same node
        // without its authority must resolve to that code by name or factor.
        if (root.keyword == "COMPD_CS") {
            continue;
        }
        const auto* unit = root.find_child("UNIT");
        ASSERT_NE(unit, nullptr) << text;
        const int64_t expected = std::stoll(unit->find_child("AUTHORITY")->value(1));
        EXPECT_EQ(m.find_unit(unit), expected) << text;
        Vexlo::geo2::wkt::wkt_object bare = *unit;
        bare.children.clear();
        const int64_t by_name = m.find_unit(&bare);
        Vexlo::geo2::unit_of_measure cached;
        ASSERT_TRUE(m.get_unit(expected, cached));
        EXPECT_NEAR(cached.factor, unit->value_as_double(1), 1e-15) << text;
        // PROJ writes the degree of geographic systems as 9122, which names do not tell apart.
        if (root.keyword != "GEOGCS") {
            EXPECT_EQ(by_name, expected) << bare.to_text();
        }
    }
}
