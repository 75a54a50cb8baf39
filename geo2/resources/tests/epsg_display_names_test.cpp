// Display names of set-ups: the name rules on their own, and whole set-ups named from the EPSG
// dataset that the build makes.
#include "geo2/resources/epsg_display_names.h"

#include "geo2/epsg/epsg_manager.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Vexlo::geo2;

namespace {

// Checks name building at three depths: the text helpers alone, whole WKT set-ups read against the
// EPSG dataset, and transformation names made without that dataset. The set-up texts are put
// together from two geographic systems, one with an EPSG code and one without, so each result
// shows whether a name was looked up or derived from the text. The set-up test takes its manager
// from one static object that is built at the first call and then kept.
epsg_db::epsg_manager& names_dataset()
{
    static epsg_db::epsg_manager manager(VEXLO_EPSG_DATASET);
    return manager;
}

const std::string fg_ed50 =
    R"(GEOGCS["FG_ED50",DATUM["D_European_1950",SPHEROID["International_1924",6378388,297]],)"
    R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433],AUTHORITY["EPSG","4230"]])";
const std::string fg_local =
    R"(GEOGCS["FG_My_Local",DATUM["D_My_Local",SPHEROID["International_1924",6378388,297]],)"
    R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";

// tail is pasted in straight after UNIT, so it must be empty or begin with its own comma, as in
// ,AUTHORITY[...].
std::string projcs(const std::string& geogcs, const std::string& name, const std::string& tail,
                   const std::string& central_meridian = "3")
{
    return "PROJCS[\"" + name + "\"," + geogcs +
           R"(,PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",)" +
           central_meridian + R"(],)"
           R"(PARAMETER["scale_factor",0.9996],PARAMETER["false_easting",500000],PARAMETER["false_northing",0],)"
           R"(UNIT["metre",1])" +
           tail + "]";
}

} // namespace

TEST(DisplayNames, Rules)
{
    struct row {
        const char* in;
        const char* out;
    };
    // One known prefix goes and underscores become blanks. FX_ is not a known prefix and stays;
    // FG_FP_X loses only FG_, which leaves "FP X".
    for (const row& r : {row{"FG_WGS_84", "WGS 84"}, row{"FD_Unspecified_Meters", "Unspecified Meters"},
                         row{"FX_A", "FX A"}, row{"FG_FP_X", "FP X"}, row{"F3_x", "x"}, row{"", ""}}) {
        EXPECT_EQ(display_name(r.in), r.out) << r.in;
    }
    // Only the system's name is made readable; the quoted names in PARAMETER and PARAM_MT keep
    // their underscores.
    EXPECT_EQ(display_wkt(R"(PROJCS["FP_A_B",PARAMETER["false_easting",1],PARAM_MT["Geoid_Height_Model"]])"),
              R"(PROJCS["A B",PARAMETER["false_easting",1],PARAM_MT["Geoid_Height_Model"]])");
    std::string s;
    join_names(s, "UTM");
    EXPECT_EQ(s, "UTM");
    // The addition already begins with the text held, so the result is "UTM + MSL" and not "UTM +
    // UTM + MSL".
    join_names(s, "UTM + MSL");
    EXPECT_EQ(s, "UTM + MSL");
    join_names(s, "LAT");
    EXPECT_EQ(s, "UTM + MSL + LAT");
    join_names(s, "");
    EXPECT_EQ(s, "UTM + MSL + LAT");
}

TEST(DisplayNames, SetUpsNamedFromTheDataset)
{
    // Must come before names_dataset(): a static manager built on a missing file would stay in use
    // for the rest of the process.
    ASSERT_TRUE(std::filesystem::exists(VEXLO_EPSG_DATASET)) << VEXLO_EPSG_DATASET;
    epsg_db::epsg_manager& epsg = names_dataset();

    // A geographic system with an EPSG code: the dataset's names of the system and its datum.
    coordinate_manager geographic = read_coordinate_manager_with_epsg_names(epsg, fg_ed50, authority(), false);
    ASSERT_EQ(geographic.datum_count(), 1);
    EXPECT_EQ(geographic.datum(0)->name, "ED50");
    EXPECT_EQ(geographic.datum(0)->identity.name, "European Datum 1950");
    // The text carries only 4230, the system's code, so 6230 can only come from the dataset.
    EXPECT_EQ(geographic.datum(0)->identity.authority.code, 6230);
    EXPECT_EQ(geographic.name_of(component_setup, true), "ED50");

    // Without codes: display names, and the projected system from datum and method.
    coordinate_manager local =
        read_coordinate_manager_with_epsg_names(epsg, projcs(fg_local, "FP_Site_Grid", "", "4.5"), authority(), false);
    EXPECT_EQ(local.datum(0)->name, "My Local");
    // The text's own name, FP_Site_Grid, is not used. The meridian 4.5 lies between the UTM
    // centres 3 and 9, so the grid matches no UTM zone.
    EXPECT_EQ(local.name_of(component_projection, false), "My Local / Transverse Mercator");
    EXPECT_EQ(local.name_of(component_setup, true), "My Local / Transverse Mercator");

    // The set-up's own EPSG code names it, unless the caller keeps the name.
    const std::string utm = projcs(fg_ed50, "FP_Anything", R"(,AUTHORITY["EPSG","23031"])");
    coordinate_manager named = read_coordinate_manager_with_epsg_names(epsg, utm, authority(), false);
    EXPECT_EQ(named.name_of(component_setup, true), "ED50 / UTM zone 31N");
    coordinate_manager kept = read_coordinate_manager_with_epsg_names(epsg, utm, authority(), true);
    // Shows only that the dataset's name was not applied; which name is kept is not pinned here.
    EXPECT_NE(kept.name_of(component_setup, false), "ED50 / UTM zone 31N");
}

TEST(DisplayNames, TransformationsAreNamedByTheirDatums)
{
    const std::string with_towgs84 =
        R"(GEOGCS["ED50",DATUM["European_Datum_1950",SPHEROID["International 1924",6378388,297],)"
        R"(TOWGS84[-87,-98,-121,0,0,0,0]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";
    epsg_db::epsg_manager closed{std::string()};
    coordinate_manager m = read_coordinate_manager_with_epsg_names(closed, with_towgs84, authority(), false);
    ASSERT_EQ(m.definition_count(), 1);
    // The text gives the transformation no name: TOWGS84 alone yields the definition, and its
    // target is WGS 84.
    EXPECT_EQ(m.transformation_definition(0)->name, "ED50 to WGS 84");
    // A second pass must respect a name that is already more specific; building it again from the
    // datums would lose the "(1)".
    m.transformation_definition(0)->name = "ED50 to WGS 84 (1)";
    apply_epsg_names(closed, m, authority(), false);
    EXPECT_EQ(m.transformation_definition(0)->name, "ED50 to WGS 84 (1)");
}
