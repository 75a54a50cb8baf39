// The KP transformation loads the current project's settings itself when it is given none: the
// settings file that the settings store names gives the KP and bearing modes (record integers 3
// and 2), a later attach without settings reloads it, and settings given by the caller replace
// the own ones.
#include "foundation/settings/project_settings.h"
#include "foundation/settings/registry_settings.h"
#include "platform/ipc/namespace.h"
#include "platform/registry/registry.h"
#include "session/line_transformation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace line_transformation_settings_test {

namespace fs = std::filesystem;

// True distances 1.25 times the grid chords; the azimuth a fixed 10 degrees.
class LongerHelper : public ITransformationHelper {
public:
    bool IsUsable() const override { return true; }
    void GetDistanceAndAzimuth(double e0, double n0, double, double e1, double n1, double, double& distance,
                               double& azimuth) const override
    {
        distance = 1.25 * std::hypot(e1 - e0, n1 - n0);
        azimuth = 10.0;
    }
    double GetConvergence(double, double, double) const override { return 0.0; }
    void GeographicToGrid(double, double, double, double& e, double& n, double& z) const override { e = n = z = 0.0; }
};

class Fixed : public ISurveyLineModes {
public:
    int32_t GetKpMode() const override { return 1; }
    int32_t GetBearingMode() const override { return 0; }
};

class OwnSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string t = (fs::temp_directory_path() / "vexlo_line_settings_XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir = t;
        setenv(registry::kSettingsDirEnv, (dir / "store").c_str(), 1);
        setenv(ipc::kNamespaceEnv, (dir / "ipc").c_str(), 1);
        fs::create_directories(dir / "ipc");
        fs::create_directories(dir / "project");
        file = (dir / "project" / "survey.scn").string();
        CVEXLORegistry store(0, 0, HKEY_CURRENT_USER, 0);
        ASSERT_TRUE(store.WriteValue("ProjectSettingsFile 9", CString(file.c_str())));
    }
    void TearDown() override
    {
        unsetenv(registry::kSettingsDirEnv);
        unsetenv(ipc::kNamespaceEnv);
        std::error_code e;
        fs::remove_all(dir, e);
    }
    // The project settings file with the two modes.
    void write(int32_t kp_mode, int32_t bearing_mode)
    {
        ProjectSettingsData d;
        ResetProjectSettingsData(d, 0, false);
        d.m_Record.m_nValues[3] = kp_mode;
        d.m_Record.m_nValues[2] = bearing_mode;
        CFile out(file.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&out, CArchive::store);
        SerializeProjectSettings(ar, d, false);
        ar.Close();
    }
    fs::path dir;
    std::string file;
};

Vexlo::CSurveyLine TwoSections()
{
    Vexlo::CSurveyLine line;
    line.SetProperties("db", "L", Vexlo::LINE_TYPE_ROUTE, 1, Vexlo::color{0, 0, 0, 1});
    std::vector<Vexlo::sSectionDef> defs(2);
    defs[0].end_x = 100;
    defs[0].end_kp = 100;
    defs[1].start_x = 100;
    defs[1].end_x = 100;
    defs[1].end_y = 40;
    defs[1].start_kp = 100;
    defs[1].end_kp = 140;
    line.SetSections(defs);
    line.flags |= Vexlo::LINE_KP_INCREASING;
    return line;
}

TEST_F(OwnSettings, TheProjectsModesAreLoadedWhenNoneAreGiven)
{
    write(0, 1); // true lengths, grid bearings
    CSurveyLineTransformation t;
    EXPECT_TRUE(t.IsTrueKpMode(false)) << "a query loads the settings";
    EXPECT_FALSE(t.IsTrueBearingMode(false));
    EXPECT_TRUE(t.EnsureSettings());
    ASSERT_TRUE(t.SetHelper(std::make_unique<LongerHelper>(), nullptr));
    ASSERT_TRUE(t.IsUsable());

    Vexlo::CSurveyLine line = TwoSections();
    EXPECT_DOUBLE_EQ(t.GetLength(&line, kSelectWholeLine), 175.0); // true lengths
    EXPECT_DOUBLE_EQ(t.GetDirectionAt(&line, 100, 30), 0.0);      // grid bearing of the north section
    EXPECT_DOUBLE_EQ(t.GetLengthAt(&line, 100, 30), 50.0);
    ASSERT_TRUE(t.UpdateLine(&line, false));
    EXPECT_DOUBLE_EQ(line.sections[1].end.kp, 175.0);
    EXPECT_EQ(t.m_nKpMode, 0);

    // The file changes; attaching again without settings reads it again.
    write(1, 0);
    EXPECT_FALSE(t.HasKpModeChanged(false)) << "not before a reload";
    t.SetHelper(std::make_unique<LongerHelper>(), nullptr);
    EXPECT_TRUE(t.HasKpModeChanged(true));
    EXPECT_FALSE(t.IsTrueKpMode(false));
    EXPECT_DOUBLE_EQ(t.GetLength(&line, kSelectWholeLine), 140.0);
    EXPECT_DOUBLE_EQ(t.GetDirectionAt(&line, 100, 30), 10.0); // true azimuth now

    // Settings given by the caller take over; attaching without settings again goes back to
    // the project's own, read again.
    const Fixed fixed;
    t.SetHelper(std::make_unique<LongerHelper>(), &fixed);
    write(0, 1);
    t.SetHelper(std::make_unique<LongerHelper>(), &fixed);
    EXPECT_FALSE(t.IsTrueKpMode(false));
    t.SetHelper(std::make_unique<LongerHelper>(), nullptr);
    EXPECT_TRUE(t.IsTrueKpMode(false));
}

// A settings file that cannot be read leaves the project's reset modes: grid lengths, true
// azimuths.
TEST_F(OwnSettings, AnUnreadableFileGivesTheResetModes)
{
    CSurveyLineTransformation t;
    EXPECT_TRUE(t.EnsureSettings());
    EXPECT_FALSE(t.IsTrueKpMode(false));
    EXPECT_TRUE(t.IsTrueBearingMode(false));
}

} // namespace line_transformation_settings_test
