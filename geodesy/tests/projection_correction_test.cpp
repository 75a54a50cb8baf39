// A projection's easting/northing correction grid (the projection record's shift id and type)
// read by both geodesy libraries: the correction is added after the projection and taken off
// before its inverse; type 15 grids are stored by rows from the north, type 13 grids by columns
// from the east; the files are found whatever the case of their names; and a correction that
// cannot be applied (its files missing, its model unknown, a point outside its grid) refuses the
// point with the reason instead of handing it on uncorrected.
//
// The oracle: PROJ's Transverse Mercator for the projection, and the fixture grid's planes for the
// correction, which bilinear interpolation reproduces exactly.
#include "both_libraries.h"
#include "foundation/base/unicode.h"
#include "geo2/grids/settings.h"
#include "geo2/setup_records/sdb_formatter.h"
#include "geo2/setup_records/tests/record_builders.h"
#include "grid_fixtures.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace projection_correction_test {

using namespace geodesy_both_libraries;
namespace b = setup_record_builders;

constexpr const char* kCct = "/usr/bin/cct";
constexpr const char* kBng = "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +ellps=";
constexpr int32_t kModel = 700;
constexpr int32_t kBareModel = 701;

// OSGB 1936 on the British National Grid whose projection record names the correction grid of
// shift id `id` and type `type`, surveyed in a unit of `survey_unit` metres.
geodetic_record_map CorrectedGridRecords(int32_t id, int32_t type, double survey_unit = 1.0)
{
    geodetic_record_map m;
    m[rec_survey_unit].push_back(b::survey_unit("survey unit", survey_unit));
    m[rec_chart_datum].push_back(b::no_height_models());
    m[rec_datum].push_back(b::datum(1, "OSGB 1936", "Airy 1830", 6377563.396, 299.3249646));
    b::british_national_grid(m);
    put_field(m[rec_projection].back(), 76, static_cast<int16_t>(id));
    put_field(m[rec_projection].back(), 78, static_cast<int16_t>(type));
    return m;
}

// Longitude and latitude through PROJ's British National Grid on the ellipsoid (+ellps value).
std::vector<point3> Projected(const std::vector<point3>& points, const char* ellipsoid = "airy")
{
    std::string input;
    for (const point3& p : points) {
        char line[96];
        std::snprintf(line, sizeof line, "%.12f %.12f 0 0\n", p.x, p.y);
        input += line;
    }
    bool ok = false;
    const std::string out = oracle::run_with_input(std::string(kCct) + " -d 6 " + kBng + ellipsoid, input, ok);
    EXPECT_TRUE(ok);
    std::vector<point3> result;
    for (const std::string& line : oracle::lines(out)) {
        point3 p;
        std::istringstream fields(line);
        if (fields >> p.x >> p.y) {
            result.push_back(p);
        }
    }
    EXPECT_EQ(result.size(), points.size());
    return result;
}

// geo2 finds a grid file named without a folder in its model folders, the classic in the suite's
// "Shift" folder: here the same folder, for the test's time.
class ModelFolders {
public:
    explicit ModelFolders(const std::string& shift_folder)
    {
        settings::set_directory(2, u"Shift");
        settings::set_extra_model_folders({utf8_to_utf16(shift_folder)});
    }
    ~ModelFolders()
    {
        settings::set_directories(directories_);
        settings::set_extra_model_folders(folders_);
    }
    ModelFolders(const ModelFolders&) = delete;
    ModelFolders& operator=(const ModelFolders&) = delete;

private:
    settings::entry_list directories_ = settings::directories();
    std::vector<std::u16string> folders_ = settings::extra_model_folders();
};

using CorrectionGrids = geodesy_grid_fixtures::TemporarySuiteFolders;

TEST_F(CorrectionGrids, AddedAfterTheProjectionOrRefusedWithTheReason)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "PROJ's cct (package proj-bin)");
    // Longitude and latitude on OSGB 1936: three inside the correction grid (easting 300 to
    // 500 km, northing 100 to 400 km), the last inside the projection but north of the grid.
    const std::vector<point3> points = {{-1.5, 51.5, 0.0}, {-2.7, 52.3, 0.0}, {-1.0, 50.9, 0.0}, {-2.0, 57.0, 0.0}};
    const std::vector<point3> plain = Projected(points);
    ASSERT_EQ(plain.size(), points.size());
    std::vector<point3> corrected = plain;
    for (point3& p : corrected) {
        const point3 at = p;
        p.x += geodesy_grid_fixtures::PlaneEastShift(at.x, at.y);
        p.y += geodesy_grid_fixtures::PlaneNorthShift(at.x, at.y);
    }
    const ModelFolders folders(shift_folder_);
    const std::string base = shift_folder_ + "corr";
    // The model names the grid by its path, the bare one by its name alone.
    wkt::shift_model_list models;
    models.load([&] {
        std::vector<std::shared_ptr<wkt::shift_model_info>> list;
        for (const auto& [id, file] : {std::pair{kModel, base}, std::pair{kBareModel, std::string("corr")}}) {
            auto m = std::make_shared<wkt::shift_model_info>();
            m->id = id128_from_int(id);
            m->name = "correction grid";
            m->shift_file = file;
            m->method_code = 9656;
            list.push_back(m);
        }
        return list;
    });

    struct Row {
        int32_t type;      // the projection record's correction type
        int32_t id;        // its shift id
        const char* files; // the extension the grid files are written with; null: none written
        // Null: every point inside the grid converted, the one outside refused. Otherwise every
        // point refused, the reason holding this text in both libraries.
        const char* refusal;
        double survey_unit = 1.0; // metres; the grids hold metres whatever the survey's unit
        bool upper_name = false;  // the files written as "CORRE" and "CORRN" (the model says "corr")
    };
    const Row rows[] = {
        {15, kModel, ".bin", nullptr},
        {15, kModel, ".BIN", nullptr},
        {13, kModel, ".bin", nullptr},
        {13, kModel, ".BIN", nullptr},
        {13, kModel, ".Bin", nullptr},
        {15, kBareModel, ".bin", nullptr},
        {13, kBareModel, ".BIN", nullptr},
        {15, kModel, nullptr, "corrE"},
        {13, kModel, nullptr, "corrE"},
        {15, 709, ".bin", "shift id 709"},
        {15, kModel, ".bin", nullptr, 0.3048},
        {13, kModel, ".BIN", nullptr, 1200.0 / 3937.0},
        {15, kModel, nullptr, "corrE", 0.3048},
        // Found whatever the case of the whole name.
        {15, kModel, ".BIN", nullptr, 1.0, true},
        {13, kBareModel, ".bin", nullptr, 1.0, true},
    };
    for (const Row& row : rows) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(shift_folder_)) {
            std::filesystem::remove(entry.path(), ec);
        }
        if (row.files != nullptr) {
            for (const bool easting : {true, false}) {
                geodesy_grid_fixtures::WritePlaneEastNorth((row.upper_name ? shift_folder_ + "CORR" : base) +
                                                               (easting ? "E" : "N") + row.files,
                                                           easting, row.type == 13);
            }
        }
        BothLibraries both(CorrectedGridRecords(row.id, row.type, row.survey_unit), models, row.survey_unit, 1);
        ASSERT_TRUE(both.classic_set_up());
        for (size_t i = 0; i < points.size(); ++i) {
            const bool inside = i + 1 < points.size();
            for (const bool forward : {true, false}) {
                std::ostringstream what;
                what << "type " << row.type << " id " << row.id << " files " << (row.files ? row.files : "none")
                     << (row.upper_name ? " named CORR" : "") << ", survey unit " << row.survey_unit
                     << " m, point " << i << (forward ? " projected" : " back");
                // Back: from the corrected position inside the grid, from the uncorrected one
                // (also outside the grid) for the point outside.
                const point3 given = forward ? points[i] : inside ? corrected[i] : plain[i];
                const Form from = forward ? Form::geographic : Form::projected;
                const Form to = forward ? Form::projected : Form::geographic;
                const Reading g = both.geo2(given, 1, from, 1, to);
                const Reading k = both.classic(given, 1, from, 1, to);
                for (const Reading* r : {&g, &k}) {
                    const std::string library = r == &g ? " geo2: " : " classic: ";
                    if (row.refusal == nullptr && inside) {
                        EXPECT_TRUE(r->converted) << what.str() << library << r->why;
                        if (!r->converted) {
                            continue;
                        }
                        EXPECT_LT(Distance(r->p, forward ? corrected[i] : points[i], to), 0.001)
                            << what.str() << library;
                        continue;
                    }
                    EXPECT_FALSE(r->converted) << what.str() << library;
                    const std::string reason = row.refusal != nullptr ? row.refusal : "outside the correction grid";
                    EXPECT_NE(r->why.find(reason), std::string::npos) << what.str() << library << r->why;
                }
            }
        }
    }
}

// The formatter writes a correction back with its shift id and type (13 for a grid stored by
// columns); without the grid's shift model it writes the projection alone and says that it
// did not write everything.
TEST_F(CorrectionGrids, FormatterWritesTheCorrectionBackOrSaysItIsLost)
{
    // A model naming its grid without a folder, as installed models do.
    const ModelFolders folders(shift_folder_);
    const std::string base = shift_folder_ + "corr";
    wkt::shift_model_list models;
    models.load([&] {
        auto m = std::make_shared<wkt::shift_model_info>();
        m->id = id128_from_int(kBareModel);
        m->shift_file = "corr";
        m->method_code = 9656;
        return std::vector<std::shared_ptr<wkt::shift_model_info>>{m};
    });
    const wkt::shift_model_list no_models;
    const wkt::geoid_model_list geoids(nullptr);
    for (const int32_t type : {15, 13}) {
        for (const bool easting : {true, false}) {
            geodesy_grid_fixtures::WritePlaneEastNorth(base + (easting ? "E.bin" : "N.bin"), easting, type == 13);
        }
        BothLibraries both(CorrectedGridRecords(kBareModel, type), models, 1.0, 1);
        const wkt::shift_model_list* const lists[] = {&models, &no_models};
        for (const wkt::shift_model_list* list : lists) {
            sdb_formatter formatter(geoids, *list);
            geodetic_record_map written;
            (void)formatter.convert_geo_hdrlist(both.manager(), written);
            const std::string* projection = first_record(written, rec_projection);
            ASSERT_NE(projection, nullptr) << type;
            const bool known = list == &models;
            EXPECT_EQ(field<int16_t>(*projection, 76), known ? kBareModel : 0) << type;
            EXPECT_EQ(field<int16_t>(*projection, 78), known ? type : 0) << type;
            EXPECT_EQ(formatter.converted_everything(), known) << type;
        }
    }
}

// ---- a set-up whose datum shift the formatter cannot write ----

// The OSTN set-up of the grid-shift tests: OSGB 1936 on the British National Grid (no
// correction) and ETRS89, joined by a shift record of type and id from datum 2 to datum 1.
geodetic_record_map OstnRecords(int32_t type, int32_t id)
{
    geodetic_record_map m = CorrectedGridRecords(0, 0);
    m[rec_datum].push_back(b::datum(2, "ETRS89", "GRS 1980", 6378137.0, 298.257222101));
    std::string shift = zero_record(rec_shift);
    put_field(shift, 0, int32_t{2});
    put_field(shift, 4, int32_t{1});
    put_field(shift, 16, id);
    put_field(shift, 20, type);
    m[rec_shift].push_back(shift);
    return m;
}

TEST_F(CorrectionGrids, FormattingLeavesTheManagerAsItWas)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "PROJ's cct (package proj-bin)");
    const ModelFolders folders(shift_folder_);
    for (const bool easting : {true, false}) {
        geodesy_grid_fixtures::WritePlaneEastNorth(shift_folder_ + (easting ? "OSTN15E.BIN" : "OSTN15N.BIN"), easting);
    }
    // ETRS89 points inside the OSTN plane fixture, and where the grid puts them on the British
    // National Grid (the fixture's shifts added to the projection on GRS 1980).
    const std::vector<point3> etrs = {{-1.5, 51.5, 0.0}, {-2.7, 52.3, 0.0}, {-1.0, 50.9, 0.0}};
    std::vector<point3> want = Projected(etrs, "GRS80");
    for (point3& p : want) {
        const point3 at = p;
        p.x += geodesy_grid_fixtures::PlaneEastShift(at.x, at.y);
        p.y += geodesy_grid_fixtures::PlaneNorthShift(at.x, at.y);
    }
    ASSERT_EQ(want.size(), etrs.size());

    // Shift id 0: the type names the OSTN15 grid, and no shift model stands behind it.
    const wkt::shift_model_list models;
    BothLibraries both(OstnRecords(16, 0), models, 1.0, 2);
    // Both ways: ETRS89 to the grid and back.
    const auto converts_all = [&](BothLibraries& libraries, const char* when) {
        for (size_t i = 0; i < etrs.size(); ++i) {
            const Reading g = libraries.geo2(etrs[i], 2, Form::geographic, 1, Form::projected);
            ASSERT_TRUE(g.converted) << when << ", point " << i << ": " << g.why;
            EXPECT_LT(Distance(g.p, want[i], Form::projected), 0.001) << when << ", point " << i;
            const Reading back = libraries.geo2(want[i], 1, Form::projected, 2, Form::geographic);
            ASSERT_TRUE(back.converted) << when << ", point " << i << " back: " << back.why;
            EXPECT_LT(Distance(back.p, etrs[i], Form::geographic), 0.001) << when << ", point " << i << " back";
        }
    };
    converts_all(both, "before formatting");

    // The formatter finds no shift model for the grid, which the type alone names: it writes the
    // OSTN15 record (the type's own id), the manager it read from converts as before, and the
    // records it wrote convert as the manager does.
    const wkt::geoid_model_list geoids(nullptr);
    sdb_formatter formatter(geoids, models);
    geodetic_record_map written;
    EXPECT_TRUE(formatter.convert_geo_hdrlist(both.manager(), written));
    converts_all(both, "after formatting");
    ASSERT_EQ(written.count(rec_shift), 1u);
    ASSERT_EQ(written.at(rec_shift).size(), 1u);
    EXPECT_EQ(field<int32_t>(written.at(rec_shift).front(), 20), 16);
    EXPECT_EQ(field<int32_t>(written.at(rec_shift).front(), 16), 55);
    BothLibraries rewritten(written, models, 1.0, 2);
    ASSERT_TRUE(rewritten.classic_set_up());
    converts_all(rewritten, "the records written");
    for (size_t i = 0; i < etrs.size(); ++i) {
        const Reading k = rewritten.classic(etrs[i], 2, Form::geographic, 1, Form::projected);
        ASSERT_TRUE(k.converted) << "point " << i << " classic: " << k.why;
        EXPECT_LT(Distance(k.p, want[i], Form::projected), 0.001) << "point " << i << " classic";
    }
    converts_all(both, "after the records written were read");
}

} // namespace projection_correction_test
