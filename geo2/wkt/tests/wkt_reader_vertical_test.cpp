// Vertical transformations read from WKT: fixed offsets in their units, geoid and height
// correction models (named, local by format, TIN), the datum a model attaches to, the horizontal
// partner of the TRANSFORM and every refusal with its message; and one set-up read whole whose
// heights are checked against PROJ's vgridshift on the same geoid file.
#include "geo2/grids/tests/grid_fixtures.h"
#include "geo2/grids/tests/scoped_geoid_directory.h"
#include "geo2/grids/settings.h"
#include "geo2/grids/vertical_model.h"
#include "geo2/manager/coordinate_manager.h"
#include "geo2/manager/vertical_datum.h"
#include "geo2/operations/tests/cct_oracle.h"
#include "geo2/wkt/tests/egm96_setup.h"
#include "geo2/wkt/wkt_reader.h"

#include "foundation/base/unicode.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Vexlo::geo2;

namespace wkt_reader_vertical_test {

// Names the first datum of two_datums, so a TRANSFORM holding it finds a partner there. It also
// carries a full DATUM, spheroid and prime meridian, which lets an empty manager build the datum
// from the text alone.
const std::string etrs89 =
    R"(GEOGCS["ETRS89",DATUM["European_Terrestrial_Reference_System_1989",SPHEROID["GRS 1980",6378137,298.257222101]],)"
    R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";

// The order matters: ETRS89 is index 0 and current, ED50 is index 1. The tests pass these indices
// by hand and look for 1 to see that the partner was taken instead of the current datum. The two
// ellipsoids differ in semi-major axis, so a model holding the wrong one shows.
coordinate_manager two_datums()
{
    coordinate_manager m;
    m.add_datum(geodetic_datum("ETRS89", grs_1980(), greenwich()));
    m.add_datum(geodetic_datum("ED50", international_1924(), greenwich()));
    m.select_datum(0);
    return m;
}

// parse() fills a container whose children are the nodes of the text, while the reader's model
// methods take the node itself, so the first child is returned. A failed parse is reported but
// does not stop the test; without children the container comes back.
wkt::wkt_object parsed(const std::string& text)
{
    wkt::wkt_object root;
    EXPECT_TRUE(root.parse(text.c_str(), text.size())) << text;
    return root.children.empty() ? root : root.children.front();
}

} // namespace wkt_reader_vertical_test

using namespace wkt_reader_vertical_test;

// Each case starts with a new reader, manager and vertical datum, so the error text and the model
// count belong to one call.
TEST(WktVerticalModels, FixedOffsetsInTheirUnits)
{
    struct Case {
        const char* wkt;
        bool read;
        double metres;
    };
    // A UNIT beside the PARAMETER scales the offset: 1.25 ft gives 1.25 * 0.3048 = 0.381 m. A UNIT
    // nested inside the PARAMETER leaves it at 1.25. The model name is accepted with blanks or
    // underscores, but a parameter called "height" does not count as the offset.
    for (const Case& c : std::vector<Case>{
             {R"(PARAM_MT["Fixed Height Offset",PARAMETER["vertical_offset",1.25],UNIT["foot",0.3048]])", true,
              1.25 * 0.3048},
             {R"(PARAM_MT["Fixed_Height_Offset",PARAMETER["vertical_offset",1.25,UNIT["foot",0.3048]]])", true, 1.25},
             {R"(PARAM_MT["vertical offset",PARAMETER["vertical_offset",-2]])", true, -2.0},
             {R"(PARAM_MT["Fixed_Height_Offset",PARAMETER["height",1.25]])", false, 0.0},
         }) {
        wkt_reader reader;
        coordinate_manager m = two_datums();
        vertical_datum vd("height");
        EXPECT_EQ(reader.read_vertical_model(parsed(c.wkt), "ETRS89", 0, vd, m), c.read) << c.wkt;
        // An offset model without its offset is refused with a message, never silently.
        EXPECT_EQ(reader.error_text, c.read ? "" : "Could not construct vertical model - missing or invalid parameters.")
            << c.wkt;
        // Stops the test on a wrong count, because front() below needs a model in the list.
        ASSERT_EQ(vd.models().size(), c.read ? 1u : 0u) << c.wkt;
        if (c.read) {
            const auto* offset = dynamic_cast<const fixed_vertical_offset*>(vd.models().front().get());
            ASSERT_NE(offset, nullptr);
            EXPECT_NEAR(offset->offset(), c.metres, 1e-12) << c.wkt;
        }
    }
}

// Reads the parameters alone, without attaching a model to a datum. The kind and the datum name
// come back through reference arguments, the rest in the returned object.
TEST(WktVerticalModels, GeoidModelParameters)
{
    struct Case {
        const char* wkt;
        int32_t kind;
        std::string datum_name;
        std::string name;
        int32_t format;
        int32_t unit_code;
        int32_t code;
    };
    const int32_t gtx = grid_format_index("gtx");
    // Kind 11 is expected for geoid models and for local ones, 12 for the correction model. The
    // unit code is 1 where the format comes out as gtx and 3 in the other cases. Without a
    // geoid_model_name the second case takes the name of its PARAM_MT. The last case shows that a
    // given geoid_model_name stops "gtx" from being taken as a format: the format stays -1 and the
    // datum name empty.
    for (const Case& c : std::vector<Case>{
             {R"(PARAM_MT["Geoid_Height_Model",PARAMETER["geoid_model_name","NLGEO"],)"
              R"(PARAMETER["geoid_model_file","nlgeo.gtx"],PARAMETER["file_format","gtx"],)"
              R"(PARAMETER["model_datum_name","ED50"],PARAMETER["vexlo_id",4711]])",
              11, "ED50", "NLGEO", gtx, 1, 4711},
             {R"(PARAM_MT["Height_Correction_Model",PARAMETER["geoid_model_file","corr.sgfvom"],)"
              R"(PARAMETER["interpolation_method","tin"]])",
              12, "", "Height_Correction_Model", -1, 3, 0},
             // Lower case: a local model whose PARAM_MT name names its format.
             {R"(PARAM_MT["gtx",PARAMETER["geoid_model_file","local.gtx"]])", 11, "local.gtx", "", gtx, 1, 0},
             {R"(PARAM_MT["sgf",PARAMETER["geoid_model_file","local.sgfvom"],PARAMETER["interpolation_method","tin"]])",
              11, "Local Geoid Height Model", "", grid_format_index("sgf"), 3, 900},
             {R"(PARAM_MT["gtx",PARAMETER["geoid_model_name","Named"],PARAMETER["geoid_model_file","n.gtx"]])", 11, "",
              "Named", -1, 3, 0},
         }) {
        wkt_reader reader;
        // Both outputs start with values that no case expects, so a reader that left them alone
        // would fail. The cases with an empty datum name thus prove that the old text is cleared.
        int32_t kind = -5;
        std::string datum_name = "stale";
        const grid_model_parameters p = reader.read_geoid_model_parameters(parsed(c.wkt), kind, datum_name);
        EXPECT_EQ(reader.error_text, "") << c.wkt;
        EXPECT_EQ(kind, c.kind) << c.wkt;
        EXPECT_EQ(datum_name, c.datum_name) << c.wkt;
        EXPECT_EQ(p.name, c.name) << c.wkt;
        EXPECT_EQ(p.file_format(), c.format) << c.wkt;
        EXPECT_EQ(p.unit_code(), c.unit_code) << c.wkt;
        EXPECT_EQ(p.code(), c.code) << c.wkt;
    }
    // A node of another type is reported through error_text only; the returned parameters are
    // dropped on purpose.
    wkt_reader reader;
    int32_t kind = 0;
    std::string datum_name;
    (void)reader.read_geoid_model_parameters(parsed(R"(CONCAT_MT[PARAM_MT["x"]])"), kind, datum_name);
    EXPECT_EQ(reader.error_text, "Geoid not of PARAM_MT type. ");
}

TEST(WktVerticalModels, ModelsAttachToTheirDatumOrThePartner)
{
    // A geoid folder of this run's own, removed afterwards: nothing stays in the temporary
    // folder, and runs at the same time do not share it.
    const grid_test::scratch_folder folder;
    ASSERT_FALSE(folder.path().empty());
    const grid_test::scoped_geoid_directory geoid(folder.path().string());
    // Left open on purpose: the text ends in a comma without the closing bracket, and each use
    // appends its last parameter and the "]". The refusals below build on the same text, so the
    // appended parameter is what makes them fail.
    const std::string model =
        R"(PARAM_MT["Geoid_Height_Model",PARAMETER["geoid_model_name","M"],PARAMETER["geoid_model_file","m.gtx"],)"
        R"(PARAMETER["interpolation_method","bilinear"],PARAMETER["transformation_accuracy",5,UNIT["centimetre",0.01]],)";
    // A known model datum gives its own index. An unknown one, "Atlantis", keeps its name but
    // takes the partner's index 1. Without a model_datum_name both the index and the name are the
    // partner's.
    for (const auto& [datum_parameter, index, name] : std::vector<std::tuple<std::string, int32_t, std::string>>{
             {R"(PARAMETER["model_datum_name","ED50"])", 1, "ED50"},
             {R"(PARAMETER["model_datum_name","Atlantis"])", 1, "Atlantis"},
             {R"(PARAMETER["file_type","grid_shift"])", 1, "ED50"}}) {
        wkt_reader reader;
        coordinate_manager m = two_datums();
        vertical_datum vd("height");
        // The partner is ED50 (index 1), not the current datum.
        ASSERT_TRUE(reader.read_vertical_model(parsed(model + datum_parameter + R"(,AUTHORITY["EPSG","9665"]])"),
                                               "ED50", 1, vd, m))
            << reader.error_text;
        const auto* g = dynamic_cast<const geoid_model*>(vd.models().front().get());
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->position.index, index) << datum_parameter;
        EXPECT_EQ(g->position.name, name) << datum_parameter;
        EXPECT_EQ(g->model_kind(), 11);
        EXPECT_EQ(g->name, "M");
        // The ellipsoid has to follow the datum at the attached index, here the International 1924
        // one of ED50, also when the name is unknown.
        EXPECT_EQ(g->parameters.ellipsoid().semi_major_axis, m.datum(index)->ellipsoid.semi_major_axis);
        // 5 with a centimetre unit of 0.01 gives 0.05 m. Here the UNIT nested in the PARAMETER
        // does count, unlike the one nested in a fixed offset.
        EXPECT_NEAR(g->accuracy(), 0.05, 1e-15);
        // The AUTHORITY of the PARAM_MT ends up on the method in the parameters.
        EXPECT_EQ(g->parameters.method.authority.code, 9665);
    }

    // Refusals.
    struct Refusal {
        std::string wkt;
        std::string message;
    };
    // The messages are compared whole, so their wording and the blank between two of them are part
    // of the contract. The last case expects both the complaint about the data mask and the
    // general one that follows it, in that order.
    for (const Refusal& r : std::vector<Refusal>{
             {R"(PROJCS["x"])", "Vertical model not of type param_mt."},
             {R"(PARAM_MT[])", "Vertical model does not have enough parameters."},
             {model + R"(PARAMETER["vexlo_id",-1]])", "Could not construct vertical model - invalid model id."},
             {R"(PARAM_MT["Geoid_Height_Model",PARAMETER["geoid_model_file","m.gtx"]])",
              "Could not construct vertical model - missing or invalid parameters."},
             {model + R"(PARAMETER["data_mask","none"]])",
              "Data mask of geoid model is not a number. Could not construct vertical model - invalid model id."},
         }) {
        wkt_reader reader;
        coordinate_manager m = two_datums();
        vertical_datum vd("height");
        EXPECT_FALSE(reader.read_vertical_model(parsed(r.wkt), "ETRS89", 0, vd, m)) << r.wkt;
        EXPECT_EQ(reader.error_text, r.message) << r.wkt;
        // A refused model leaves the vertical datum without any entry, so a caller can go on using
        // it.
        EXPECT_TRUE(vd.models().empty());
    }
}

TEST(WktVerticalTransformations, PartnersAndRefusals)
{
    const std::string offset = R"(PARAM_MT["Vertical_Offset",PARAMETER["vertical_offset",1.5]])";
    const std::string vert_cs = R"(VERT_CS["NAP height",VERT_DATUM["Normaal Amsterdams Peil",2005]])";
    struct Case {
        std::string wkt;
        bool read;
        std::string message;
    };
    // The horizontal partner may be given in full, left out, or named by a bare GEOGCS["ED50"]
    // that the manager already has. A bare name it lacks is refused, since there is nothing to
    // build a datum from. A second VERT_CS is no substitute for a geographic CRS, and an empty
    // CONCAT_MT is an error instead of a transformation without models.
    for (const Case& c : std::vector<Case>{
             {"TRANSFORM[\"t\"," + vert_cs + "," + etrs89 + "," + offset + "]", true, ""},
             {"TRANSFORM[\"t\"," + vert_cs + "," + offset + "]", true, ""},
             {"TRANSFORM[\"t\"," + vert_cs + ",GEOGCS[\"ED50\"]," + offset + "]", true, ""},
             {"TRANSFORM[\"t\"," + vert_cs + ",GEOGCS[\"Nowhere\"]," + offset + "]", false,
              "Vertical transformation referred to a non-existent horizontal CRS."},
             {"TRANSFORM[\"t\"," + vert_cs + "," + vert_cs + "," + offset + "]", false,
              "No geographic CRS found - Vertical to vertical transformations are not currently supported. "},
             {"TRANSFORM[\"t\"," + vert_cs + ",CONCAT_MT[]]", false,
              "No models in concat_mt list of vertical transformation."},
             {"TRANSFORM[\"t\"]", false, "No elements in vertical transformation. "},
             {"PARAM_MT[\"t\"," + vert_cs + "]", false, "Vertical transformation not of type transform. "},
         }) {
        wkt_reader reader;
        coordinate_manager m = two_datums();
        // Starts without a name, so the "NAP height" checked below can only come from the VERT_CS.
        vertical_datum vd;
        EXPECT_EQ(reader.read_vertical_transformation(c.wkt, vd, m), c.read) << c.wkt << "\n" << reader.error_text;
        EXPECT_EQ(reader.error_text, c.message) << c.wkt;
        if (c.read) {
            EXPECT_EQ(vd.name, "NAP height");
            ASSERT_EQ(vd.models().size(), 1u);
            // The name of the TRANSFORM itself is kept apart from the datum's name, in the
            // identity at index 2.
            EXPECT_EQ(vd.identities[2].name, "t");
        }
    }
    // A GEOGCS that the manager lacks is read and added; CONCAT_MT models are read in order.
    wkt_reader reader;
    // Starts without datums, so index 0 for ETRS89 below shows that the reader added it.
    coordinate_manager m;
    vertical_datum vd;
    ASSERT_TRUE(reader.read_vertical_transformation(
        "TRANSFORM[\"t\"," + vert_cs + "," + etrs89 + ",CONCAT_MT[" + offset +
            R"(,PARAM_MT["Fixed_Height_Offset",PARAMETER["vertical_offset",0.25]]],AUTHORITY["VEXLO",-1]])",
        vd, m))
        << reader.error_text;
    EXPECT_EQ(m.datum_index("ETRS89"), 0);
    // The offsets of the two models add up: 1.5 + 0.25 = 1.75. These values are exact in binary,
    // so no tolerance is needed.
    EXPECT_EQ(vd.fixed_offset_value(-1), 1.75);
    EXPECT_EQ(vd.identities[2].authority.code, -1) << "an authority with code -1 is not taken";
    vertical_datum with_authority;
    // Uses the same manager, which holds ETRS89 from the call before, and names no partner. The
    // quoted code "77" is read as the number 77.
    ASSERT_TRUE(reader.read_vertical_transformation(
        "TRANSFORM[\"t\"," + vert_cs + "," + offset + ",AUTHORITY[\"VEXLO\",\"77\"]]", with_authority, m));
    EXPECT_EQ(with_authority.identities[2].authority.name, "VEXLO");
    EXPECT_EQ(with_authority.identities[2].authority.code, 77);
}

TEST(WktVerticalTransformations, ASetUpReadWholeGivesGeoidHeights)
{
    REQUIRE_CCT();
    // Checked first, so that a machine without the grid file gets a message naming the file and
    // its package instead of a failure in the height comparison.
    ASSERT_TRUE(std::filesystem::exists(egm96_setup::egm96_file))
        << egm96_setup::egm96_file << " is missing (Debian package proj-data)";
    // Set before the set-up is read and kept to the end of the test, so the folder is in force
    // both for the reading and for the height comparison.
    const grid_test::scoped_geoid_directory geoid("/usr/share/proj");
    wkt_reader reader;
    coordinate_manager m;
    ASSERT_TRUE(reader.read_coordinate_manager(egm96_setup::setup_text(), m, true)) << reader.error_text;
    // The comparison below works on this one vertical datum; a set-up read with none or several
    // stops here.
    ASSERT_EQ(m.vertical_datum_count(), 1);
    egm96_setup::expect_heights_as_vgridshift(m);
}

