// The geoid and level model fields of the vertical record (RecId 228) on synthetic GTX model
// files: the reader attaches both models to the survey datum, their operations give the heights
// the files hold, and the formatter writes the record back byte for byte.
#include "geo2/setup_records/sdb_formatter.h"
#include "geo2/setup_records/sdb_reader.h"
#include "record_builders.h"

#include "geo2/grids/id128.h"
#include "geo2/grids/tests/scoped_geoid_directory.h"
#include "geo2/grids/vertical_model.h"
#include "geo2/manager/coordinate_manager.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/shift_model_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace height_model_test {

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::db;
namespace b = setup_record_builders;

// A plane over the grid: bilinear interpolation reproduces it exactly, so the expected height
// of any point inside comes from the formula, not from our reader.
struct plane {
    // Height at 2 degrees east, 50 degrees north, the south-west corner of the grid that write_gtx
    // lays out.
    double at_origin;
    double per_degree_east;
    double per_degree_north;
    double operator()(double lon, double lat) const
    {
        // For the geoid plane at 3.3 E, 51.1 N: 47.25 + 0.75 * 1.3 - 1.5 * 1.1 = 46.575.
        return at_origin + per_degree_east * (lon - 2.0) + per_degree_north * (lat - 50.0);
    }
};

// The argument's type fixes how many bytes are written: 8 for a double, 4 for an int32_t or a
// float. Callers must therefore pass exactly the type the format asks for, since a double in place
// of a float would shift everything after it.
template <typename T>
void put_big_endian(std::ofstream& out, T value)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::little) {
        std::reverse(std::begin(bytes), std::end(bytes));
    }
    out.write(reinterpret_cast<const char*>(bytes), sizeof(T));
}

// GTX: big-endian header of south latitude, west longitude, latitude step, longitude step
// (float64 degrees), rows, columns (int32), then float32 values row by row from the south.
void write_gtx(const std::filesystem::path& file, const plane& heights)
{
    // Five rows and seven columns at half a degree cover 50 to 52 north and 2 to 5 east. The file
    // is 180 bytes long: 32 for the four doubles, 8 for the two counts and 140 for 35 floats.
    constexpr int32_t rows = 5;
    constexpr int32_t columns = 7;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    put_big_endian(out, 50.0);
    put_big_endian(out, 2.0);
    put_big_endian(out, 0.5);
    put_big_endian(out, 0.5);
    put_big_endian(out, rows);
    put_big_endian(out, columns);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            // The cast to float is what makes each value take 4 bytes. At the grid nodes it loses
            // nothing for the two planes used here, whose node heights are multiples of 1/32.
            put_big_endian(out, static_cast<float>(heights(2.0 + 0.5 * c, 50.0 + 0.5 * r)));
        }
    }
}

// Describes one model file for the geoid list. The two models of the fixture differ in id, method,
// file and accuracy and share the rest. The accuracies, 0.05 and 0.02, come back in the vertical
// record, so they must agree with the numbers in vertical_record.
std::shared_ptr<wkt::geoid_model_info> model_info(int32_t id, const std::string& method, const std::string& file,
                                                  double accuracy)
{
    auto info = std::make_shared<wkt::geoid_model_info>();
    info->id = id128_from_int(id);
    info->id_is_number = true;
    info->name = file;
    info->geoid_file = file;
    info->method_name = method;
    info->file_format = "gtx";
    info->interpolation_method = "bilinear";
    info->has_accuracy = true;
    info->accuracy = accuracy;
    return info;
}

// Each test gets its own folder with a geoid file and a level file, a directory scope that points
// to it and a geoid list describing both. A record that names ids 5 and 1005 can then be resolved
// to files whose heights are known from the two planes.
class HeightModelRecords : public testing::Test {
protected:
    void SetUp() override
    {
        // Seed and object address go into the name to keep the folders of different runs and
        // fixtures apart.
        folder_ = std::filesystem::temp_directory_path() /
                  ("height_model_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                   std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(folder_);
        write_gtx(folder_ / "synthetic_geoid.gtx", geoid_plane);
        write_gtx(folder_ / "synthetic_level.gtx", level_plane);
        directory_ = std::make_unique<grid_test::scoped_geoid_directory>(folder_.string());
        geoids_.load([] {
            return std::vector<std::shared_ptr<wkt::geoid_model_info>>{
                model_info(5, "Geoid_Height_Model", "synthetic_geoid.gtx", 0.05),
                model_info(1005, "Height_Correction_Model", "synthetic_level.gtx", 0.02)};
        });
    }
    void TearDown() override
    {
        // The directory scope ends before the folder is deleted, so it does not outlive the folder
        // it was set to.
        directory_.reset();
        // With an error code, a failed deletion is reported there instead of being thrown out of
        // the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The vertical record as the formatter writes it for WGS 84 with both models.
    static std::string vertical_record(int32_t geoid, int32_t level)
    {
        std::string r = b::no_height_models();
        // Offsets are relative to the first block. The level model's fields are the geoid's moved
        // by 272 bytes: 4, 8 and 12 become 276, 280 and 284.
        constexpr size_t block = 16;
        if (geoid != 0) {
            put_field(r, block + 4, int32_t{-2});
            put_field(r, block + 8, geoid);
            put_text(r, block + 12, 261, "synthetic_geoid.gtx");
        }
        if (level != 0) {
            put_field(r, block + 276, int32_t{-2});
            // Replaces the 1000 that a record without a level model has in this field.
            put_field(r, block + 280, level);
            put_text(r, block + 284, 261, "synthetic_level.gtx");
        }
        // With both models the accuracies combine to sqrt(0.0025 + 0.0004), about 0.0539. A geoid
        // alone gives 0.05. A level model alone adds a further 0.1 m term: sqrt(0.0004 + 0.01),
        // about 0.102. At least one id must be nonzero, as in each call here.
        const double s = geoid != 0 && level != 0 ? std::sqrt(0.05 * 0.05 + 0.02 * 0.02) : geoid != 0 ? 0.05 : 0.02;
        put_field(r, block + 560, level != 0 && geoid == 0 ? std::sqrt(s * s + 0.01) : s);
        if (level != 0 && geoid == 0) {
            put_field(r, block + 8, int32_t{1});
        }
        // The block at 592 is a copy of the one at 16, so this has to come after the last field is
        // filled in.
        std::memcpy(r.data() + 592, r.data() + 16, 576);
        return r;
    }

    geodetic_record_map records(int32_t geoid, int32_t level) const
    {
        geodetic_record_map m;
        m[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
        m[rec_datum].push_back(b::datum(1, "WGS 84", "WGS 84", 6378137.0, 298.257223563));
        m[rec_chart_datum].push_back(vertical_record(geoid, level));
        return m;
    }

    const plane geoid_plane{47.25, 0.75, -1.5};
    const plane level_plane{-0.5, 0.125, 0.0625};
    std::filesystem::path folder_;
    std::unique_ptr<grid_test::scoped_geoid_directory> directory_;
    wkt::geoid_model_list geoids_{nullptr};
    wkt::shift_model_list shifts_;
};

TEST_F(HeightModelRecords, BothModelsAttachToTheSurveyDatumAndComeBack)
{
    // Geoid and level model together, each alone: the same record comes back.
    for (const auto& [geoid, level] : {std::pair{5, 1005}, std::pair{5, 0}, std::pair{0, 1005}}) {
        const geodetic_record_map in = records(geoid, level);
        coordinate_manager manager;
        init(geoids_, shifts_, in, manager, false);
        const auto* models = manager.vertical_models(0);
        ASSERT_NE(models, nullptr) << geoid << " " << level;
        // The order is compared too: the geoid model, kind 11, comes before the level model, kind
        // 12.
        std::vector<int32_t> kinds;
        for (const auto& m : *models) {
            kinds.push_back(m->model_kind());
        }
        std::vector<int32_t> want;
        if (geoid != 0) {
            want.push_back(11);
        }
        if (level != 0) {
            want.push_back(12);
        }
        EXPECT_EQ(kinds, want) << geoid << " " << level;

        sdb_formatter formatter(geoids_, shifts_);
        geodetic_record_map out;
        formatter.convert_geo_hdrlist(manager, out);
        ASSERT_EQ(out[rec_chart_datum].size(), 1u);
        const std::string& got = out.at(rec_chart_datum)[0];
        const std::string& expected = in.at(rec_chart_datum)[0];
        ASSERT_EQ(got.size(), expected.size());
        // Going byte by byte names the offset of the first difference, which leads straight to the
        // field. The equal sizes checked above keep the index inside both strings.
        for (size_t k = 0; k < got.size(); ++k) {
            ASSERT_EQ(got[k], expected[k]) << geoid << " " << level << " byte " << k;
        }
    }
}

// Each model's operation is run on its own from a height of 100, not chained after the other. At 2
// E, 50 N the geoid gives 100 - 47.25 = 52.75, and the level model gives 100 + 0.5 = 100.5.
TEST_F(HeightModelRecords, ModelOperationsGiveTheHeightsOfTheirFiles)
{
    coordinate_manager manager;
    init(geoids_, shifts_, records(5, 1005), manager, false);
    const auto* models = manager.vertical_models(0);
    ASSERT_NE(models, nullptr);
    ASSERT_EQ(models->size(), 2u);
    constexpr double deg = 0.017453292519943295;
    // The first and last points are the south-west and north-east corners of the grid, so its
    // border has to count as inside. The two others fall between nodes and need interpolation.
    const std::vector<std::array<double, 2>> points{{2.0, 50.0}, {3.3, 51.1}, {4.75, 51.9}, {5.0, 52.0}};
    for (size_t k = 0; k < 2; ++k) {
        const auto* g = dynamic_cast<const geoid_model*>((*models)[k].get());
        ASSERT_NE(g, nullptr) << k;
        ASSERT_TRUE(g->is_valid()) << k;
        // The manager's models are reached through a const pointer, so the operation is made from
        // a copy and the manager stays unchanged.
        geoid_model copy = *g;
        const std::unique_ptr<operation> op = copy.create_operation();
        ASSERT_NE(op, nullptr) << k;
        const plane& heights = k == 0 ? geoid_plane : level_plane;
        for (const auto& p : points) {
            const position_item& out =
                op->forward(position_item(op->input().name, op->input().node_id, 274, {p[0] * deg, p[1] * deg, 100.0}));
            // float32 grid values: a few micrometres of rounding.
            EXPECT_NEAR(out.point.z, 100.0 - heights(p[0], p[1]), 1e-5) << k << " " << p[0] << " " << p[1];
        }
    }
}

// The record still names the two files that exist in the folder, but ids 7 and 1007 are not in the
// list. The id therefore decides, and an unknown one is passed over without an exception. Both a
// null pointer and an empty list count as no model.
TEST_F(HeightModelRecords, UnknownModelIdsAddNoModel)
{
    coordinate_manager manager;
    init(geoids_, shifts_, records(7, 1007), manager, false);
    const auto* models = manager.vertical_models(0);
    EXPECT_TRUE(models == nullptr || models->empty());
}

} // namespace height_model_test
