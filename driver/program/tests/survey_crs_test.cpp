// The survey's coordinate system from the set-up to the writers: the host's CMD_INIT carries the
// set-up's geodetic header records; the driver's recording builds the survey's WKT from them, the
// DTM writer's configuration puts it into the Spd2 metadata, and the geodesy library's transform
// that the Grid5 writer uses converts positions with it as PROJ does.
#include "driver/program/recording_listener.h"

#include "geo2/resources/geo2_initializer.h"
#include "geo2/setup_records/setup_crs.h"
#include "geo2/startup/library_registration.h"
#include "recording/grid5_writer/geo2_grid_transform.h"
#include "platform/ipc/tests/ipc_test_support.h"
#include "recording/dtm/dtm_configuration.h"
#include "testing/oracle.h"
#include "testing/scoped_variable.h"
#include "tools/host_simulator/survey_setup.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// ED50 / UTM zone 31N as a host's set-up editor would store it.
const char* const ed50_utm31 =
    R"(PROJCS["ED50 / UTM zone 31N",GEOGCS["ED50",DATUM["European_Datum_1950",SPHEROID["International 1924",6378388,297]],)"
    R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],)"
    R"(PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",3],PARAMETER["scale_factor",0.9996],)"
    R"(PARAMETER["false_easting",500000],PARAMETER["false_northing",0],UNIT["metre",1]])";

class SurveyCrs : public ipc_test::PrivateFolder {
protected:
    void SetUp() override
    {
        PrivateFolder::SetUp();
        Vexlo::geo2::register_library_services();
        settings_dir = std::filesystem::temp_directory_path() / ("survey_crs_" + std::to_string(::getpid()));
        std::filesystem::create_directories(settings_dir);
        settings_env = std::make_unique<vexlo_test::ScopedVariable>("VEXLO_SETTINGS_DIR", settings_dir.string());
        setup.Build();
    }
    void TearDown() override
    {
        settings_env.reset();
        std::error_code ignored;
        std::filesystem::remove_all(settings_dir, ignored);
        PrivateFolder::TearDown();
    }
    // The host's CMD_INIT settings of the survey, taken by the driver's recording.
    std::string survey_wkt_after_init()
    {
        CIpcRecordBuffer buffer(CString("SURVEY_CRS_SETTINGS"), 1);
        EXPECT_TRUE(buffer.Lock());
        setup.WriteSettings(buffer, {"ADJ", "IE", "FIX"}, "Line 0001.db");
        buffer.Unlock();
        Vexlo::Recording::RecordingListener listener(false, nullptr, settings_dir.string());
        listener.OnInit(buffer);
        const Vexlo::Recording::CDTMConfiguration dtm(listener.Configuration(), "metre", 1.0);
        EXPECT_EQ(dtm.CreateMetaData().geodetic.wkt, listener.Configuration().GetCrsWkt());
        return listener.Configuration().GetCrsWkt();
    }

    host_sim::SurveySetup setup;
    std::filesystem::path settings_dir;
    std::unique_ptr<vexlo_test::ScopedVariable> settings_env;
};

TEST_F(SurveyCrs, TheSetupsGeodeticRecordsReachTheWriters)
{
    Vexlo::geo2::db::geodetic_record_map records;
    ASSERT_TRUE(Vexlo::geo2::db::ConvertWktToGeodeticRecords(ed50_utm31, records));
    Vexlo::geo2::db::ReplaceGeodeticRecords(setup.headers, records);

    const std::string wkt = survey_wkt_after_init();
    ASSERT_FALSE(wkt.empty());
    EXPECT_NE(wkt.find("International 1924"), std::string::npos) << wkt;

    // The Grid5 writer's transform on that text: grid to geographic on the survey's datum.
    auto transform = Vexlo::Grid5::geo2_grid_transform_factory(0)(wkt);
    ASSERT_NE(transform, nullptr);
    double x = 512345.25;
    double y = 5701234.75;
    double z = 0.0;
    ASSERT_TRUE(transform->transform_point(x, y, z));
    if (vexlo_test::oracle_present(vexlo_test::program_available("/usr/bin/invproj"), "invproj (package proj-bin)")) {
        bool ok = false;
        std::istringstream degrees(oracle::run(
            "echo '512345.25 5701234.75' | /usr/bin/invproj -f %.12f +proj=utm +zone=31 +ellps=intl", ok));
        ASSERT_TRUE(ok);
        double lon = 0.0;
        double lat = 0.0;
        degrees >> lon >> lat;
        // 1e-8 degrees: about a millimetre.
        EXPECT_NEAR(x, lon, 1e-8);
        EXPECT_NEAR(y, lat, 1e-8);
    }
}

TEST_F(SurveyCrs, ASetupWithoutGeodeticRecordsGivesNoCoordinateSystem)
{
    EXPECT_EQ(survey_wkt_after_init(), "");
}

} // namespace
