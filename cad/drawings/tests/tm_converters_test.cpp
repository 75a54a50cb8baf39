// The engine's converters: a project written as DXF or DGN is read by ogrinfo and imported into
// a new project with the same records; DWG output and bad names are refused.
#include "cad/drawings/tm_converters.h"

#include "cad/drawings/drawing_files.h"

#include "cad/engine/engine_model.h"
#include "cad/engine/tm_engine.h"
#include "foundation/logging/slog.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace tm_converters_test {

struct counts {
    int points = 0, plines = 0, sets = 0, texts = 0;
};

counts count_records()
{
    counts c;
    int32_t n = 0;
    TM_GetObjectCount(&n);
    for (int32_t r = 1; r <= n; ++r) {
        int32_t type = 0, l = 0, colour = 0, a = 0, link = 0, b = 0, v = 0, status = 0, count = 0;
        if (TM_GetRecInfo(r, &type, &l, &colour, &a, &link, &b, &v, &status, &count) != kTmOk) {
            continue;
        }
        c.points += type == kTmPoint;
        c.plines += type == kTmPline;
        c.sets += type == kTmSet;
        c.texts += type == kTmText;
    }
    return c;
}

class Converters : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder);
        Vexlo::TmEngine::reset_engine();
    }
    void TearDown() override
    {
        Vexlo::TmEngine::reset_engine();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vexlo_converters_" + std::to_string(::getpid()));
};

TEST_P(Converters, ProjectRoundTrip)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available("/usr/bin/ogrinfo"), "ogrinfo (package gdal-bin)");
    const bool dxf = GetParam();
    int32_t lock = 0, layer = 0;
    ASSERT_EQ(TM_NewProject((folder / "a.pro").c_str(), &lock), kTmOk);
    ASSERT_EQ(TM_NewLayer(2, 2, 0, 1, 0, 0, 0, "12", &layer), kTmOk);
    int32_t p1 = 0, p2 = 0, p3 = 0, r = 0;
    ASSERT_EQ(TM_NewPtRec(452000.0, 6105000.0, -1.0, layer, 0, 0, &p1, &r), kTmOk);
    ASSERT_EQ(TM_NewPtRec(452010.0, 6105000.0, -2.0, layer, 0, 0, &p2, &r), kTmOk);
    ASSERT_EQ(TM_NewPtRec(452010.0, 6105010.0, -3.0, layer, 0, 0, &p3, &r), kTmOk);
    const int32_t set_points[] = {p1, -p2, p2, p3};
    ASSERT_EQ(TM_NewSetRec(layer, 0, 4, set_points, &r), kTmOk);
    const double xy[] = {452000.0, 6105020.0, 452030.0, 6105020.0};
    ASSERT_EQ(TM_NewPlineRec(0, 0, 2, xy, &r), kTmOk);
    ASSERT_EQ(TM_PlineSetHeader(r, 0, 0.0, 5.5), kTmOk);
    const char* text = "Pier 4";
    ASSERT_EQ(TM_NewTextRec(452005.0, 6105005.0, 0.0, 2.0, 0.0, 1.0, 0.0, 2, layer, 1, 0, 0, 0, 2, 0,
                            static_cast<int32_t>(std::strlen(text)), text, &r),
              kTmOk);
    const std::string out = (folder / (dxf ? "a.dxf" : "a.dgn")).string();
    ASSERT_EQ(TM_SelectByView(0, 65535, 0, 3, 0), kTmOk);
    int32_t extra = -1;
    const int32_t code = dxf ? TM_DwgOut(1.0, 5.0, 3.0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, out.c_str())
                             : TM_DgnOut(0, 1, out.c_str(), "", "", &extra);
    ASSERT_EQ(code, kTmOk);
    const std::string listing = oracle::run("/usr/bin/ogrinfo -ro -al '" + out + "' 2>/dev/null");
    EXPECT_NE(listing.find("Feature Count: 6"), std::string::npos) << listing;
    EXPECT_NE(listing.find("452000 6105020 5.5,452030 6105020 5.5"), std::string::npos) << listing;
    EXPECT_NE(listing.find("452010 6105000 -2,452010 6105010 -3"), std::string::npos) << "radius point left out\n"
                                                                                        << listing;
    EXPECT_NE(listing.find("Pier 4"), std::string::npos);

    ASSERT_EQ(TM_CloseProject(), kTmOk);
    ASSERT_EQ(TM_NewProject((folder / "b.pro").c_str(), &lock), kTmOk);
    ASSERT_EQ(dxf ? TM_DwgIn(1, 0, out.c_str()) : TM_DgnIn(0, 1, 0, 1, 0, out.c_str(), "", &extra), kTmOk);
    const counts c = count_records();
    // Three points, three more for the SET's vertices (the height varies), one PLINE, one text.
    EXPECT_EQ(c.points, 6);
    EXPECT_EQ(c.sets, 1);
    EXPECT_EQ(c.plines, 1);
    EXPECT_EQ(c.texts, 1);
    int32_t index = -1;
    EXPECT_EQ(TM_GetLayerIndex("12", &index), kTmOk);
}

INSTANTIATE_TEST_SUITE_P(Formats, Converters, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Dxf" : "Dgn"; });

// Layer names longer than the project's 16 bytes are cut before the first character that does
// not fit whole: before, "ÄÄÄÄÄÄÄÄÄ" (18 bytes) became 15 bytes and a lone 0xC3, imported with
// success, and the project's TM_DwgOut then failed with 8.
// (DXF only: DGN layers are level numbers.)
class ImportedLayerNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder);
        Vexlo::TmEngine::reset_engine();
    }
    void TearDown() override
    {
        Vexlo::TmEngine::reset_engine();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vexlo_converters_layers_" + std::to_string(::getpid()));
};

TEST_F(ImportedLayerNames, LongOnesCutOnACharacterBoundary)
{
    struct name_case {
        std::string drawing; // the drawing's layer
        std::string project; // the layer it goes to
    };
    const std::vector<name_case> cases = {
        {"ÄÄÄÄÄÄÄÄÄ", "ÄÄÄÄÄÄÄÄ"},                // 2-byte characters, the ninth beyond 16 bytes
        {"abcdefghijklmnoÄ", "abcdefghijklmno"}, // 17 bytes: the last character does not fit whole
        {"abcdefghijklmnopq", "abcdefghijklmnop"},
        {"abcdefghijklmnÄ", "abcdefghijklmnÄ"},  // 16 bytes: kept
    };
    Vexlo::cad::drawings::drawing d;
    for (const name_case& c : cases) {
        Vexlo::cad::drawings::entity e;
        e.layer = c.drawing;
        e.vertices = {{1.0, 2.0, 3.0}};
        d.layers.push_back(c.drawing);
        d.entities.push_back(e);
    }
    const std::string in = (folder / "long.dxf").string();
    Vexlo::cad::drawings::write_drawing(d, in, Vexlo::cad::drawings::drawing_format::dxf);
    int32_t lock = 0;
    ASSERT_EQ(TM_NewProject((folder / "a.pro").c_str(), &lock), kTmOk);
    ASSERT_EQ(TM_DwgIn(1, 0, in.c_str()), kTmOk);
    for (const name_case& c : cases) {
        int32_t index = -1;
        EXPECT_EQ(TM_GetLayerIndex(c.project.c_str(), &index), kTmOk) << c.project;
        char name[17] = {};
        ASSERT_EQ(TM_GetLayerName(index, name), kTmOk);
        EXPECT_EQ(std::string(name), c.project);
    }
    ASSERT_EQ(TM_SelectByView(0, 65535, 0, 3, 0), kTmOk);
    const std::string out = (folder / "out.dxf").string();
    ASSERT_EQ(TM_DwgOut(1.0, 5.0, 3.0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, out.c_str()), kTmOk);
    const Vexlo::cad::drawings::drawing back = Vexlo::cad::drawings::read_drawing(out, Vexlo::cad::drawings::drawing_format::dxf);
    ASSERT_EQ(back.entities.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(back.entities[i].layer, cases[i].project);
    }
}

// Texts come into the project with the height and characters the drawing holds: before, DXF
// heights came in rounded to three digits (1234.5 as 1230, 12.345 as 12.3) and DGN ones to whole
// units, and a text of white space ended the import with code 1.
TEST_P(Converters, TextsComeInWithTheirHeightsAndSpaces)
{
    const bool dxf = GetParam();
    namespace dr = Vexlo::cad::drawings;
    struct text_case {
        std::string text;
        double height;
    };
    const std::vector<text_case> cases = {{"h1", 1234.5}, {"h2", 12.345}, {"h3", 100.7}, {" ", 2.0}, {"trail  ", 2.0},
                                          {"ab\\", 2.5}};
    dr::drawing d;
    d.layers = {"1"};
    for (const text_case& c : cases) {
        dr::entity e;
        e.kind = dr::entity_kind::text;
        e.layer = "1";
        e.text = c.text;
        e.text_height = c.height;
        e.vertices = {{1.0, 2.0, 3.0}};
        d.entities.push_back(e);
    }
    const std::string in = (folder / (dxf ? "texts.dxf" : "texts.dgn")).string();
    dr::write_drawing(d, in, dxf ? dr::drawing_format::dxf : dr::drawing_format::dgn);
    int32_t lock = 0, extra = 0;
    ASSERT_EQ(TM_NewProject((folder / "a.pro").c_str(), &lock), kTmOk);
    ASSERT_EQ(dxf ? TM_DwgIn(1, 0, in.c_str()) : TM_DgnIn(0, 1, 0, 1, 0, in.c_str(), "", &extra), kTmOk);
    // DGN holds heights in 6/1000 of its grid step, here 1e-4 units (for the text 1234.5 high).
    const double tolerance = dxf ? 0.0 : 1e-4 * 6 / 1000 / 2;
    size_t found = 0;
    int32_t count = 0;
    ASSERT_EQ(TM_GetObjectCount(&count), kTmOk);
    for (int32_t r = 1; r <= count; ++r) {
        int32_t ints[4] = {};
        double doubles[7] = {};
        std::vector<char> text(4000, '\0');
        if (TM_GetTextRec(r, static_cast<int32_t>(text.size()), ints, doubles, text.data()) != kTmOk) {
            continue;
        }
        ASSERT_LT(found, cases.size());
        EXPECT_EQ(std::string(text.data()), cases[found].text);
        EXPECT_NEAR(doubles[0], cases[found].height, tolerance) << cases[found].text;
        ++found;
    }
    EXPECT_EQ(found, cases.size());
}

// An import that fails leaves the project as it was: before, the records before the refused
// entity (an empty text, which the project cannot hold) stayed, with the new layers.
TEST_P(Converters, FailedImportLeavesTheProjectAsItWas)
{
    const bool dxf = GetParam();
    namespace dr = Vexlo::cad::drawings;
    int32_t lock = 0, layer = 0, p = 0, r = 0;
    ASSERT_EQ(TM_NewProject((folder / "a.pro").c_str(), &lock), kTmOk);
    ASSERT_EQ(TM_NewLayer(2, 2, 0, 1, 0, 0, 0, "12", &layer), kTmOk);
    ASSERT_EQ(TM_NewPtRec(1.0, 2.0, 3.0, layer, 0, 0, &p, &r), kTmOk);
    ASSERT_EQ(TM_SetDirtyFlag(0), kTmOk);
    dr::drawing d;
    for (int i = 0; i < 10; ++i) {
        dr::entity e;
        e.layer = i < 5 ? "new" : "12";
        e.kind = i == 3 ? dr::entity_kind::text : i % 2 == 0 ? dr::entity_kind::point : dr::entity_kind::line;
        e.vertices = {{10.0 + i, 20.0, 1.0 + i}};
        if (e.kind == dr::entity_kind::line) {
            e.vertices.push_back({30.0 + i, 40.0, 2.0 + i});
        }
        e.text_height = 2.0;
        d.entities.push_back(e);
    }
    d.layers = {"new", "12"};
    // Its text, the fourth entity, is empty: the project refuses it.
    const std::string in = (folder / (dxf ? "bad.dxf" : "bad.dgn")).string();
    dr::write_drawing(d, in, dxf ? dr::drawing_format::dxf : dr::drawing_format::dgn);
    const dr::drawing check = dr::read_drawing(in, dxf ? dr::drawing_format::dxf : dr::drawing_format::dgn);
    ASSERT_EQ(check.entities.size(), 10u);
    ASSERT_EQ(check.entities[3].kind, dr::entity_kind::text);
    ASSERT_EQ(check.entities[3].text, "");

    int32_t records = 0, layers = 0, dirty = -1, extra = 0;
    ASSERT_EQ(TM_GetObjectCount(&records), kTmOk);
    ASSERT_EQ(TM_NumLayers(&layers), kTmOk);
    EXPECT_EQ(dxf ? TM_DwgIn(1, 0, in.c_str()) : TM_DgnIn(0, 1, 0, 1, 0, in.c_str(), "", &extra), kTmBadArgument);
    int32_t records_after = 0, layers_after = 0;
    ASSERT_EQ(TM_GetObjectCount(&records_after), kTmOk);
    ASSERT_EQ(TM_NumLayers(&layers_after), kTmOk);
    ASSERT_EQ(TM_IsProjectDirty(&dirty), kTmOk);
    EXPECT_EQ(records_after, records);
    EXPECT_EQ(layers_after, layers);
    EXPECT_EQ(dirty, 0);
    int32_t index = -1;
    EXPECT_NE(TM_GetLayerIndex(dxf ? "new" : "1", &index), kTmOk);
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(TM_GetPtXyz(p, &x, &y, &z), kTmOk);
    EXPECT_NE(TM_GetPtXyz(p + 1, &x, &y, &z), kTmOk);
    // The project goes on as before: new records take the next numbers.
    int32_t p2 = 0, r2 = 0;
    ASSERT_EQ(TM_NewPtRec(5.0, 6.0, 7.0, layer, 0, 0, &p2, &r2), kTmOk);
    EXPECT_EQ(p2, p + 1);
    EXPECT_EQ(r2, r + 1);
}

TEST(ConvertersErrors, Refusals)
{
    Vexlo::TmEngine::reset_engine();
    int32_t lock = 0, extra = 0;
    ASSERT_EQ(TM_NewProject("/nonexistent/c.pro", &lock), kTmOk);
    EXPECT_EQ(TM_DwgOut(1.0, 5.0, 3.0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, "/tmp/never.dwg"), kTmUnsupported);
    EXPECT_FALSE(std::filesystem::exists("/tmp/never.dwg"));
    const std::string long_name(300, 'a');
    EXPECT_EQ(TM_DwgIn(1, 0, long_name.c_str()), kTmBadArgument);
    EXPECT_EQ(TM_DgnOut(0, 1, nullptr, "", "", &extra), kTmBadArgument);
    EXPECT_EQ(TM_DwgIn(1, 0, "/nonexistent/x.dxf"), kTmFileError);
    EXPECT_EQ(TM_DwgIn(0, 0, "/nonexistent/x.dwg"), kTmFileError);
    EXPECT_EQ(TM_DwgOut(1.0, 5.0, 3.0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, "/nonexistent/dir/x.dxf"), kTmFileError);
    Vexlo::TmEngine::reset_engine();
}

// A DXF file of another program comes in as it holds its values, or not at all: a 2-D polyline
// of an R12 file without handles at its elevation, texts whole (300 bytes of 100 three-byte
// characters) and with a caret before a character beyond ASCII as it is, and the project then
// exports (before: elevation 0, the long text cut inside a character and the caret applied to a
// byte, so that the import returned 0 and the export of the whole project failed with code 8). A
// file whose text cannot be decoded (its code page is not known), or with a coordinate that is not
// wholly a number, is refused and leaves the project as it was (before: imported as raw bytes,
// and at the number the coordinate begins with, with success).
TEST(ConvertersDxf, ForeignDrawingComesInWholeOrNotAtAll)
{
    Vexlo::TmEngine::reset_engine();
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_converters_dxf_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string chinese;
    for (int i = 0; i < 100; ++i) {
        chinese += "\xE4\xB8\xAD";
    }
    const std::string caret = "a^\xE0\xB8\x96" "b";
    const auto dxf = [](const std::string& version, const std::string& code_page, const std::string& entities) {
        return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n" + version + "\n9\n$DWGCODEPAGE\n3\n" + code_page +
               "\n9\n$HANDLING\n70\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
    };
    const auto text = [](const std::string& value, const std::string& x) {
        return "0\nTEXT\n8\nnotes\n10\n" + x + "\n20\n2\n30\n0\n40\n1.2345\n1\n" + value + "\n";
    };
    const std::string contour = "0\nPOLYLINE\n8\ncontours\n66\n1\n10\n0\n20\n0\n30\n20.5\n70\n0\n"
                                "0\nVERTEX\n8\ncontours\n10\n0\n20\n0\n30\n0\n0\nVERTEX\n8\ncontours\n10\n10\n20\n5\n30\n0\n"
                                "0\nSEQEND\n8\ncontours\n";
    const std::string good = (folder / "site.dxf").string();
    std::ofstream(good, std::ios::binary) << dxf("AC1021", "ANSI_1252", contour + text(chinese, "1") + text(caret, "2"));
    int32_t lock = 0;
    ASSERT_EQ(TM_NewProject((folder / "a.pro").c_str(), &lock), kTmOk);
    ASSERT_EQ(TM_DwgIn(1, 0, good.c_str()), kTmOk);
    int32_t count = 0;
    ASSERT_EQ(TM_GetObjectCount(&count), kTmOk);
    std::vector<std::string> texts;
    std::vector<double> heights, elevations;
    for (int32_t r = 1; r <= count; ++r) {
        int32_t ints[4] = {};
        double doubles[7] = {};
        std::vector<char> value(4000, '\0');
        int32_t flag = 0;
        double station = 0.0, elevation = 0.0;
        if (TM_GetTextRec(r, static_cast<int32_t>(value.size()), ints, doubles, value.data()) == kTmOk) {
            texts.emplace_back(value.data());
            heights.push_back(doubles[0]);
        } else if (TM_PlineGetHeader(r, &flag, &station, &elevation) == kTmOk) {
            elevations.push_back(elevation);
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{chinese, caret}));
    EXPECT_EQ(heights, (std::vector<double>{1.2345, 1.2345}));
    EXPECT_EQ(elevations, std::vector<double>{20.5});
    ASSERT_EQ(TM_SelectByView(0, 65535, 0, 3, 0), kTmOk);
    const std::string out = (folder / "out.dxf").string();
    EXPECT_EQ(TM_DwgOut(1.0, 5.0, 3.0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, out.c_str()), kTmOk);

    const std::string bad = (folder / "unknown.dxf").string();
    std::ofstream(bad, std::ios::binary) << dxf("AC1015", "ANSI_99999", text("plain", "3") + text("caf\xE9", "4"));
    EXPECT_EQ(TM_DwgIn(1, 0, bad.c_str()), kTmFileError);
    // A coordinate written with a decimal comma, as some exporters write under their locale
    // (before: imported at x 500123, with success).
    const std::string comma = (folder / "comma.dxf").string();
    std::ofstream(comma, std::ios::binary) << dxf("AC1015", "ANSI_1252", text("plain", "3") + text("east", "500123,45"));
    EXPECT_EQ(TM_DwgIn(1, 0, comma.c_str()), kTmFileError);
    int32_t after = 0;
    ASSERT_EQ(TM_GetObjectCount(&after), kTmOk);
    EXPECT_EQ(after, count);
    Vexlo::TmEngine::reset_engine();
    std::filesystem::remove_all(folder);
}

// A drawing of kinds the import does not read (two XLINEs and a RAY, infinite lines) beside a
// LINE and a POINT: the LINE and POINT are imported, and the log at its default level names what
// was left out, with the counts. Before, they were dropped without a word.
TEST(ConvertersLeftOut, KindsTheImportDoesNotReadAreNamedInTheLog)
{
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_converters_left_out_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    Vexlo::TmEngine::reset_engine();
    const std::string xline = "0\nXLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n";
    const std::string in = (folder / "left_out.dxf").string();
    std::ofstream(in) << "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n" << xline
                      << "0\nRAY\n8\n0\n10\n0\n20\n0\n30\n0\n11\n0\n21\n1\n31\n0\n" << xline
                      << "0\nPOINT\n8\n0\n10\n5\n20\n5\n30\n0\n0\nENDSEC\n0\nEOF\n";
    int32_t lock = 0;
    ASSERT_EQ(TM_NewProject((folder / "a.pro").c_str(), &lock), kTmOk);
    std::vector<std::pair<SLog::eSeverity, std::string>> logged;
    SLog::message_signal.connect([&logged](const CVEXLOTime&, SLog::eSeverity severity, const std::string& line) {
        logged.emplace_back(severity, line);
    });
    const int32_t options = SLog::set_options(SLog::OptionSubscribers);
    const int32_t level = SLog::set_level(1); // the default: errors only
    EXPECT_EQ(TM_DwgIn(1, 0, in.c_str()), kTmOk);
    SLog::set_options(options);
    SLog::set_level(level);
    SLog::message_signal.disconnect_all_slots();
    const counts c = count_records();
    EXPECT_EQ(c.plines + c.points, 2);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, SLog::Error);
    EXPECT_NE(logged[0].second.find("1 RAY, 2 XLINE"), std::string::npos) << logged[0].second;
    EXPECT_NE(logged[0].second.find(in), std::string::npos) << logged[0].second;
    Vexlo::TmEngine::reset_engine();
    std::filesystem::remove_all(folder);
}

// A drawing as CAD programs save it: survey data in model space at (1000, 2000) and, in a
// layout, a title block (a TEXT at (10, 10)) in a 420 by 297 frame. The import brings in the
// survey data only, whether the layout's entities say where they are by their owner (the
// layout's block record), by group 67 (as R12 writes them) or by both; the control holds no
// layout. Before, the title and frame came in as records beside the survey data.
TEST(ConvertersPaperSpace, OnlyTheModelComesIn)
{
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_converters_paper_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string tables = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nBLOCK_RECORD\n"
                               "0\nBLOCK_RECORD\n5\n1F\n2\n*Model_Space\n0\nBLOCK_RECORD\n5\n1E\n2\n*Paper_Space\n"
                               "0\nENDTAB\n0\nENDSEC\n";
    const std::string model = "0\nPOINT\n5\n30\n330\n1F\n8\nsurvey\n10\n1000\n20\n2000\n30\n5.5\n"
                              "0\nLINE\n5\n31\n330\n1F\n8\nsurvey\n10\n1000\n20\n2000\n30\n5.5\n11\n1010\n21\n2005\n31\n6\n"
                              "0\nTEXT\n5\n32\n330\n1F\n8\nsurvey\n10\n1000\n20\n2000\n30\n5.5\n40\n0.5\n1\n5.5\n";
    // The layout's entities, each marked as `mark` says (its owner, its group 67 or both).
    const auto layout = [](const std::string& mark) {
        return "0\nTEXT\n5\n40\n" + mark + "8\ntitle\n10\n10\n20\n10\n30\n0\n40\n5\n1\nTITLE\n" +
               "0\nLWPOLYLINE\n5\n41\n" + mark + "8\ntitle\n90\n4\n70\n1\n10\n0\n20\n0\n10\n420\n20\n0\n10\n420\n20\n297\n10\n0\n20\n297\n";
    };
    struct paper_case {
        std::string name;
        std::string entities;
    };
    counts control;
    for (const paper_case& c : std::vector<paper_case>{{"control_model_only", model},
                                                       {"owner", model + layout("330\n1E\n")},
                                                       {"flag", model + layout("67\n1\n")},
                                                       {"owner_and_flag", layout("330\n1E\n67\n1\n") + model}}) {
        SCOPED_TRACE(c.name);
        Vexlo::TmEngine::reset_engine();
        const std::string in = (folder / (c.name + ".dxf")).string();
        std::ofstream(in, std::ios::binary) << "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n" << tables
                                            << "0\nSECTION\n2\nENTITIES\n" << c.entities << "0\nENDSEC\n0\nEOF\n";
        int32_t lock = 0;
        ASSERT_EQ(TM_NewProject((folder / (c.name + ".pro")).c_str(), &lock), kTmOk);
        ASSERT_EQ(TM_DwgIn(1, 0, in.c_str()), kTmOk);
        // The control's records: the POINT, the LINE (its ends at two heights) and the TEXT.
        const counts n = count_records();
        if (c.name == "control_model_only") {
            control = n;
            EXPECT_EQ(n.texts, 1);
            EXPECT_GT(n.points + n.sets, 1);
        }
        EXPECT_EQ(n.points, control.points);
        EXPECT_EQ(n.plines, control.plines);
        EXPECT_EQ(n.sets, control.sets);
        EXPECT_EQ(n.texts, control.texts);
        int32_t records = 0;
        ASSERT_EQ(TM_GetObjectCount(&records), kTmOk);
        for (int32_t r = 1; r <= records; ++r) {
            int32_t ints[4] = {};
            double doubles[7] = {};
            std::vector<char> value(256, '\0');
            if (TM_GetTextRec(r, static_cast<int32_t>(value.size()), ints, doubles, value.data()) == kTmOk) {
                EXPECT_EQ(std::string(value.data()), "5.5");
            }
        }
        int32_t index = -1;
        EXPECT_NE(TM_GetLayerIndex("title", &index), kTmOk) << "the layout's layer came in";
    }
    Vexlo::TmEngine::reset_engine();
    std::filesystem::remove_all(folder);
}

} // namespace tm_converters_test
