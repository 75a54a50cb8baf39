// The chart-datum reduction against PROJ's vgridshift on Debian's egm96_15.gtx (the geoid
// model read through the geo2 grid library), the loading and release of models with their
// private copies, and the failures that are reported instead of counted as 0 m.
#include "geodesy/chart_datum.h"
#include "foundation/settings/project_settings.h"
#include "geo2/grids/grid_shift_operation.h"
#include "geo2/items/position_item.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace chart_datum_test {

constexpr const char* kEgm = "/usr/share/proj/egm96_15.gtx";
constexpr double kRad = 3.14159265358979323846 / 180.0;

// A geoid model read from a GTX file through the geo2 grid library (heights in degrees).
class GtxModel final : public CHeightModel {
public:
    explicit GtxModel(const std::string& file)
        : op_(0x0212, 0, -1, "gtx", std::array<double, 3>{1.0, 1.0, 1.0}, 0.0, file)
    {
    }
    bool IsFileBased() const override { return false; }
    double GetHeight(double latitude, double longitude, double) override
    {
        const Vexlo::geo2::position_item in("", Vexlo::geo2::kind_geographic_radians,
                                            Vexlo::geo2::point3{longitude * kRad, latitude * kRad, 0.0});
        const Vexlo::geo2::position_item& out = op_.forward(in);
        if ((out.valid_mask & 0x0300) != 0) {
            return -999.0;
        }
        return -out.point.z; // the operation gives z - N
    }

private:
    Vexlo::geo2::grid_height_operation op_;
};

// A constant model, with no value north of 60 degrees.
class FlatModel final : public CHeightModel {
public:
    explicit FlatModel(double value) : value_(value) {}
    bool IsFileBased() const override { return false; }
    double GetHeight(double latitude, double, double) override { return latitude > 60.0 ? -999.0 : value_; }

private:
    double value_;
};

class Models final : public CHeightModelSource {
public:
    int32_t FileDatum(int32_t) const override { return 0; }
    std::string CatalogueFile(int32_t id) const override
    {
        return id == 5 ? kEgm : (id == 7 ? project_file : (id == 1003 ? "level.dat" : ""));
    }
    bool ResolveFile(int32_t, std::string& file, const CProjectSettings* settings) const override
    {
        resolved_with = settings;
        return std::filesystem::exists(file);
    }
    int32_t CheckFile(int32_t, std::string& file, const CProjectSettings*) const override
    {
        return std::filesystem::exists(file) ? 0 : 0x400;
    }
    std::string TempFolder(const CProjectSettings*) const override { return temp; }
    std::unique_ptr<CHeightModel> Load(int32_t id, bool, const std::string& file, double, double) const override
    {
        if (id == 5) {
            return std::make_unique<GtxModel>(file);
        }
        if (id == 7) {
            loaded_from = file;
            return std::make_unique<FlatModel>(30.0);
        }
        return nullptr;
    }
    std::string project_file;
    std::string temp;
    mutable std::string loaded_from;
    mutable const CProjectSettings* resolved_with = nullptr;
};

sGeodeticSetup Wgs84Geographic()
{
    sGeodeticSetup block{};
    block.projection_kind = 1000;
    sDatumRecord& d = block.datums[0];
    d.number = 1;
    std::strcpy(d.datum_name, "WGS 84");
    std::strcpy(d.ellipsoid_name, "WGS 84");
    d.a = 6378137.0;
    d.unit = 1.0;
    d.inverse_flattening = 298.257223563;
    block.height_models[0].level_id = 1000;
    return block;
}

TEST(ChartDatumOracle, GeoidReductionAgainstVgridshift)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available("/usr/bin/cct"), "cct (package proj-bin)");
    VEXLO_REQUIRE_ORACLE(std::filesystem::exists(kEgm), "egm96_15.gtx (package proj-data)");
    Models models;
    sGeodeticSetup block = Wgs84Geographic();
    block.height_models[0].geoid_id = 5;
    CChartDatum chart(&models);
    chart.Setup(&block, -1, -1);
    EXPECT_EQ(chart.Reinitialise(&block, false, true), (1000 << 16) | 5);
    ASSERT_TRUE(chart.HasGeoidModel());
    std::string input;
    std::vector<std::array<double, 3>> points;
    for (double lat = -70; lat <= 75; lat += 17.3) {
        for (double lon = -170; lon <= 175; lon += 41.7) {
            points.push_back({lon, lat, 100.0});
            char line[80];
            std::snprintf(line, sizeof line, "%.6f %.6f 100 0\n", lon, lat);
            input += line;
        }
    }
    bool ok = false;
    const std::string out = oracle::run_with_input(std::string("/usr/bin/cct -d 6 +proj=vgridshift +grids=") + kEgm,
                                                   input, ok);
    ASSERT_TRUE(ok);
    const auto lines = oracle::lines(out);
    ASSERT_EQ(lines.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        double lon = 0;
        double lat = 0;
        double h = 0;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf %lf %lf", &lon, &lat, &h), 3);
        double p[3] = {points[i][1], points[i][0], 100.0};
        const double t = chart.ConvertToChartDatum(p, 0, 0, 0, 0, 0);
        EXPECT_NEAR(p[2], h, 1e-3) << lat << " " << lon;
        EXPECT_NEAR(t, 100.0 - h, 1e-3);
        EXPECT_NEAR(p[0], points[i][1], 1e-12);
        // And back to the ellipsoid.
        chart.ConvertFromChartDatum(p, 0, 0, 0, 0, 0);
        EXPECT_NEAR(p[2], 100.0, 1e-9);
    }
}

TEST(ChartDatum, StatesLoadingAndReportedFailures)
{
    Models models;
    const std::string dir = std::filesystem::temp_directory_path() / ("chart_datum_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir + "/temp");
    models.project_file = dir + "/model.pro";
    std::ofstream(models.project_file) << "model";
    models.temp = dir + "/temp";

    CChartDatum unset(&models);
    double p[3] = {50.0, 3.0, 10.0};
    EXPECT_EQ(unset.ReduceHeight(p, 0, 0, 0, 0, 0, 2), -999.0);
    EXPECT_EQ(unset.LoadModels(), 0); // the initial state: geoid 0, level 1000

    sGeodeticSetup block = Wgs84Geographic();
    block.height_models[0].geoid_id = 0;
    block.height_models[0].level_id = 1003;
    block.height_models[0].height_offset = 5.0;
    CChartDatum none(&models);
    none.Setup(&block, -1, -1);
    EXPECT_EQ(none.Reinitialise(&block, false, true), 0);
    EXPECT_EQ(none.State().level_id, 1000);
    EXPECT_EQ(none.State().height_offset, 0.0);

    // A constant geoid of 30 m from a project file, loaded from a private copy per object.
    block.height_models[0].geoid_id = 7;
    block.height_models[0].level_id = 1000;
    CChartDatum a(&models);
    CChartDatum b(&models);
    a.Setup(&block, -1, -1);
    b.Setup(&block, -1, -1);
    EXPECT_EQ(a.Reinitialise(&block, false, true), (1000 << 16) | 7);
    const std::string copy_a = models.loaded_from;
    EXPECT_EQ(b.Reinitialise(&block, false, true), (1000 << 16) | 7);
    const std::string copy_b = models.loaded_from;
    EXPECT_NE(copy_a, copy_b);
    EXPECT_TRUE(std::filesystem::exists(copy_a));
    b.ReleaseModels();
    EXPECT_FALSE(std::filesystem::exists(copy_b));
    EXPECT_TRUE(std::filesystem::exists(copy_a)) << "one object's release deleted another's copy";

    double q[3] = {50.0, 3.0, 10.0};
    EXPECT_EQ(a.ReduceHeight(q, 0, 0, 0, 0, 0, 2), 30.0);
    EXPECT_EQ(q[2], -20.0);
    EXPECT_EQ(a.ReduceHeight(q, 0, 0, 0, 0, 0, 1), 30.0);
    EXPECT_EQ(q[2], 10.0);
    // No model value north of 60: reported, the point left as it was, nothing converted.
    double north[3] = {65.0, 3.0, 10.0};
    EXPECT_EQ(a.ConvertToChartDatum(north, 0, 0, 0, 0, 0), -999.0);
    EXPECT_NE(a.Status() & CChartDatum::kGeoidNoValue, 0u);
    EXPECT_EQ(north[2], 10.0);

    // A copy that cannot be made: the model is unavailable.
    models.temp = dir + "/no_such_folder";
    CChartDatum c(&models);
    c.Setup(&block, -1, -1);
    EXPECT_EQ(c.Reinitialise(&block, false, true), -999);
    EXPECT_NE(c.Status() & CChartDatum::kGeoidUnavailable, 0u);
    EXPECT_EQ(c.State().geoid_id, 0);
    // A missing level model leaves the geoid loaded and reports it.
    models.temp = dir + "/temp";
    block.height_models[0].level_id = 1003;
    CChartDatum d(&models);
    d.Setup(&block, -1, -1);
    EXPECT_EQ(d.Reinitialise(&block, false, true), -999);
    EXPECT_TRUE(d.HasGeoidModel());
    EXPECT_EQ(d.State().level_id, 1000);
    EXPECT_NE(d.Status() & CChartDatum::kLevelUnavailable, 0u);
    std::error_code ec;
    a.ReleaseModels();
    d.ReleaseModels();
    std::filesystem::remove_all(dir, ec);
}

// The project settings that resolve model files: given ones are kept and survive a release of
// the models; without any, loading a model with a file takes settings of the current project,
// owned and deleted with the models; a model without a file takes none.
TEST(ChartDatum, ProjectSettingsOfTheModelFiles)
{
    Models models;
    const std::string dir = std::filesystem::temp_directory_path() / ("chart_settings_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    models.project_file = dir + "/model.pro";
    std::ofstream(models.project_file) << "model";
    models.temp = dir;
    sGeodeticSetup block = Wgs84Geographic();
    block.height_models[0].geoid_id = 7;

    const CProjectSettings given(false, 0);
    CChartDatum chart(&models);
    chart.Setup(&block, -1, -1);
    EXPECT_TRUE(chart.SetProjectSettings(&given));
    EXPECT_EQ(chart.Reinitialise(&block, false, true), (1000 << 16) | 7);
    EXPECT_EQ(models.resolved_with, &given);
    chart.ReleaseModels();
    EXPECT_TRUE(chart.ReleaseProjectSettings()); // not owned: kept
    EXPECT_EQ(chart.ProjectSettings(), &given);

    EXPECT_FALSE(chart.SetProjectSettings(nullptr));
    EXPECT_EQ(chart.Reinitialise(&block, false, true), (1000 << 16) | 7);
    const CProjectSettings* made = chart.ProjectSettings();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(models.resolved_with, made);
    chart.ReleaseModels();
    EXPECT_EQ(chart.ProjectSettings(), nullptr);

    // Manual offset (id 1): no file, no settings (the test source loads no model of id 1, so the
    // result is not the point here).
    block.height_models[0].geoid_id = 1;
    block.height_models[0].height_offset = 2.5;
    chart.Reinitialise(&block, false, true);
    EXPECT_EQ(chart.ProjectSettings(), nullptr);

    // An owned copy of the given settings, deleted on release.
    EXPECT_TRUE(chart.CreateProjectSettings(given));
    EXPECT_NE(chart.ProjectSettings(), &given);
    EXPECT_NE(chart.ProjectSettings(), nullptr);
    EXPECT_FALSE(chart.ReleaseProjectSettings());
    EXPECT_EQ(chart.ProjectSettings(), nullptr);
    EXPECT_TRUE(chart.EnsureProjectSettings());
    EXPECT_NE(chart.ProjectSettings(), nullptr);

    // The catalogue questions go to the model source, with the settings given to them.
    EXPECT_EQ(chart.ModelCatalogueFile(5), kEgm);
    std::string file = models.project_file;
    EXPECT_TRUE(chart.ModelFileResolves(7, file, &given));
    EXPECT_EQ(models.resolved_with, &given);
    EXPECT_TRUE(chart.ModelFileChecks(7, file, &given));
    file = dir + "/missing.pro";
    EXPECT_FALSE(chart.ModelFileResolves(7, file, nullptr));
    EXPECT_FALSE(chart.ModelFileChecks(7, file, nullptr));
    const CChartDatum without(nullptr);
    EXPECT_EQ(without.ModelCatalogueFile(5), "");
    EXPECT_EQ(without.ModelFileDatum(5), 0);
    EXPECT_FALSE(without.ModelFileResolves(7, file, nullptr));
    std::filesystem::remove_all(dir);
}

} // namespace chart_datum_test
