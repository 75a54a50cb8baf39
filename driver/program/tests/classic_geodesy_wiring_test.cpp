// What the driver installs for the classic geodesy: the recording's chart datum reduces heights
// with the geoid code's models (checked against PROJ's vgridshift on egm96_15.gtx), and the
// session takes the chart datum's survey-line KP transformation once a set-up makes it usable.
#include "session/project_line_modes.h"
#include "driver/program/recording_listener.h"
#include "driver/session_listener.h"
#include "foundation/settings/project_settings.h"
#include "geo2/resources/geo2_initializer.h"
#include "geo2/startup/library_registration.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geodesy/heights/classic_catalogues.h"
#include "geodesy/heights/geoid_info.h"
#include "platform/ipc/tests/ipc_test_support.h"
#include "recording/classic_chart_datum.h"
#include "testing/oracle.h"
#include "testing/scoped_variable.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace classic_geodesy_wiring_test {

constexpr const char* kEgm = "/usr/share/proj/egm96_15.gtx";
constexpr const char* kCct = "/usr/bin/cct";
// The library's geoid model that the set-up names.
constexpr int32_t kEgmModelId = 77;

void SetDatum(sGeodeticSetup& block, int number, const char* name, const char* ellipsoid, double a, double rf)
{
    sDatumRecord& d = block.datums[number - 1];
    d.number = number;
    std::strncpy(d.datum_name, name, sizeof d.datum_name - 1);
    std::strncpy(d.ellipsoid_name, ellipsoid, sizeof d.ellipsoid_name - 1);
    d.a = a;
    d.unit = 1.0;
    d.inverse_flattening = rf;
}

using Vexlo::Recording::kGeodeticSetupSize;

std::array<uint8_t, kGeodeticSetupSize> Bytes(const sGeodeticSetup& block)
{
    std::array<uint8_t, kGeodeticSetupSize> bytes{};
    std::memcpy(bytes.data(), &block, sizeof block);
    return bytes;
}

class ClassicGeodesyWiring : public ipc_test::PrivateFolder {
protected:
    void SetUp() override
    {
        PrivateFolder::SetUp();
        Vexlo::geo2::register_library_services();
        settings_dir = std::filesystem::temp_directory_path() / ("classic_wiring_" + std::to_string(::getpid()));
        std::filesystem::create_directories(settings_dir);
        settings_env = std::make_unique<vexlo_test::ScopedVariable>("VEXLO_SETTINGS_DIR", settings_dir.string());
    }
    void TearDown() override
    {
        settings_env.reset();
        std::error_code ignored;
        std::filesystem::remove_all(settings_dir, ignored);
        PrivateFolder::TearDown();
    }
    std::filesystem::path settings_dir;
    std::unique_ptr<vexlo_test::ScopedVariable> settings_env;
};

// EGM96 as a model of the geodesy library's geoid model list, found in PROJ's data folder.
void AddEgmToTheLibrarysModels()
{
    SetGeoidCatalogueSource(1);
    EnsureGeo2Initialised();
    auto& models = Vexlo::geo2::geo2_get_resources().get_geoid_model_list();
    const std::string text =
        R"wkt(TRANSFORM["EGM96 (World)",PARAM_MT["Geoid_Height_Model",PARAMETER["geoid_model_file","egm96_15.gtx"],)wkt"
        R"wkt(PARAMETER["geoid_model_name","EGM96 (World)"],)wkt"
        R"wkt(PARAMETER["file_format","gtx"]],GEOGCS["WGS 84",DATUM["D",SPHEROID["WGS 84",6378137,298.257223563]],)wkt"
        R"wkt(AUTHORITY["EPSG","4326"]],VERT_CS["MSL height",VERT_DATUM["Mean Sea Level",2005],AUTHORITY["EPSG","5714"]],)wkt"
        R"wkt(AUTHORITY["VEXLO","77"]])wkt";
    models.clear();
    models.load([&text]() {
        std::vector<std::shared_ptr<Vexlo::geo2::wkt::geoid_model_info>> list;
        list.push_back(std::make_shared<Vexlo::geo2::wkt::geoid_model_info>(text));
        return list;
    });
}

TEST_F(ClassicGeodesyWiring, TheRecordingsChartDatumReducesWithTheGeoidModelsAsVgridshift)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "cct (package proj-bin)");
    VEXLO_REQUIRE_ORACLE(std::filesystem::exists(kEgm), "egm96_15.gtx (package proj-data)");
    AddEgmToTheLibrarysModels();
    const CClassicHeightServices services;
    Vexlo::Recording::RecordingListener listener(false, nullptr, settings_dir.string(), -1, {}, 1, -1, &services);

    sGeodeticSetup block{};
    block.projection_kind = 1000; // geographic
    SetDatum(block, 1, "WGS 84", "WGS 84", 6378137.0, 298.257223563);
    block.metres_per_unit = 1.0;
    for (sHeightModelBlock& models : block.height_models) {
        models.geoid_id = kEgmModelId;
        models.level_id = 1000;
    }
    listener.ChartDatum().Setup(Bytes(block));
    CChartDatum& chart = listener.ChartDatum().Datum();
    ASSERT_TRUE(chart.HasGeoidModel()) << chart.Status();

    std::string input;
    std::vector<std::array<double, 2>> points; // lon, lat
    for (double lat = -71.3; lat <= 76; lat += 18.9) {
        for (double lon = -177.7; lon <= 178; lon += 47.3) {
            points.push_back({lon, lat});
            char line[80];
            std::snprintf(line, sizeof line, "%.6f %.6f 50 0\n", lon, lat);
            input += line;
        }
    }
    bool ok = false;
    const auto lines =
        oracle::lines(oracle::run_with_input(std::string(kCct) + " -d 6 +proj=vgridshift +grids=" + kEgm, input, ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        double lon = 0.0;
        double lat = 0.0;
        double h = 0.0;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf %lf %lf", &lon, &lat, &h), 3);
        double p[3] = {points[i][1], points[i][0], 50.0};
        chart.ConvertToChartDatum(p, 0, 0, 0, 0, 0);
        EXPECT_NEAR(p[2], h, 1e-3) << points[i][1] << ' ' << points[i][0];
    }
    Vexlo::geo2::geo2_get_resources().get_geoid_model_list().clear();
    SetGeoidCatalogueSource(-1);
}

// KP mode 0: true lengths.
class TrueModes final : public ISurveyLineModes {
public:
    int32_t GetKpMode() const override { return 0; }
    int32_t GetBearingMode() const override { return 0; }
};

TEST_F(ClassicGeodesyWiring, TheSessionTakesTheLineTransformationOnceUsable)
{
    const TrueModes modes;
    Vexlo::Recording::RecordingListener listener(false, nullptr, settings_dir.string(), -1, {}, 1, -1, nullptr,
                                                 &modes);
    CSessionListener session(nullptr, "CLASSIC_WIRING_NO_SESSION");
    session.SetLineTransformation(&listener.LineTransformation());

    std::vector<Vexlo::sSectionDef> defs(1);
    defs[0].start_x = 600000.0;
    defs[0].start_y = 5800000.0;
    defs[0].end_x = 612000.0;
    defs[0].end_y = 5809000.0;
    defs[0].end_kp = 15000.0; // the grid length
    Vexlo::CSurveyLine line;
    line.SetSections(defs);
    // No set-up yet: the session has no transformation.
    session.Poll();
    EXPECT_EQ(session.Session().UpdateLine(&line), 0);

    // ED50 / UTM 31 north.
    sGeodeticSetup block{};
    block.projection_kind = 1;
    block.parameters[1] = 3.0 * 3.14159265358979323846 / 180.0;
    block.parameters[2] = 500000.0;
    block.parameters[4] = 0.9996;
    SetDatum(block, 1, "ED50", "International 1924", 6378388.0, 297.0);
    block.metres_per_unit = 1.0;
    block.height_models[0].level_id = 1000;
    listener.ChartDatum().Setup(Bytes(block));
    session.Poll();
    Vexlo::CSurveyLine expected = line;
    ASSERT_TRUE(listener.ChartDatum().TransformLine(expected, 0));
    ASSERT_EQ(session.Session().UpdateLine(&line), 1);
    // The project's KP mode (true lengths) through the chart datum: the KPs of the geodesic.
    EXPECT_NEAR(line.sections[0].end.kp, expected.sections[0].end.kp, 1e-9);
    EXPECT_GT(std::abs(line.sections[0].end.kp - 15000.0), 1.0);
}

// Settings without a loaded file are in their reset state: grid KPs and true azimuths.
TEST_F(ClassicGeodesyWiring, ProjectModesOfResetSettings)
{
    const CProjectSettings settings(false, 0);
    const ProjectSurveyLineModes modes(settings);
    EXPECT_EQ(modes.GetKpMode(), 1);
    EXPECT_EQ(modes.GetBearingMode(), 0);
}

} // namespace classic_geodesy_wiring_test
