/*
 * Saves a set of turning-track settings, loads it into a second object and compares the two, then
 * loads from an empty section and checks the list of threshold choices. The fixture points the
 * registry at a fresh temporary directory before each test and deletes it afterwards, so nothing
 * carries over from one test to the next.
 */
#include "foundation/settings/registry_settings.h"
#include "platform/registry/registry.h"
#include "session/auto_survey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>

namespace {

class TurningTrackRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp overwrites the six X characters in place with the name
        // it made.
        char pattern[] = "/tmp/vexlo-turning-track-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv(registry::kSettingsDirEnv, dir.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv(registry::kSettingsDirEnv);
        std::filesystem::remove_all(dir);
    }
    std::string dir;
};

TEST_F(TurningTrackRegistry, SaveLoadAndDefaults)
{
    CVEXLORegistry owner(CString("Session"), 2, 3, HKEY_CURRENT_USER, 0);
    Vexlo::TurningTrack::Settings saved;
    saved.flag = 6;
    saved.mode = 2;
    saved.node_id = 17;
    saved.min_radius = 75.5;
    saved.run_in = -12.0;
    saved.max_turn_angle = 12;
    saved.best_fit_scenario = 3;
    saved.extend_stop_of_track = 40.0;
    saved.name_specifier = "to #L now";
    saved.ExchangeRegistry(&owner, false);
    Vexlo::TurningTrack::Settings loaded;
    loaded.ExchangeRegistry(&owner, true);
    EXPECT_EQ(loaded, saved);
    // The values lie in the owner's "Turning Track" sub-key; mode is two bytes.
    CVEXLORegistry key(CString("Session"), CString("Turning Track"), 2, 3, HKEY_CURRENT_USER, 0);
    DWORD size = 0;
    ASSERT_TRUE(key.QueryValueSize("Mode", &size));
    EXPECT_EQ(size, 2u);
    // An empty section: the defaults, except that mode keeps its value.
    CVEXLORegistry other(CString("Other"), 2, 3, HKEY_CURRENT_USER, 0);
    // Reuses the object filled above, so mode 2 from the first load is what must survive.
    loaded.ExchangeRegistry(&other, true);
    Vexlo::TurningTrack::Settings expected;
    expected.mode = 2;
    EXPECT_EQ(loaded, expected);

    CStringArray texts;
    CDWordArray values;
    // One entry that must vanish: a fill that only appended would give ten texts, not nine.
    texts.Add(CString("stale"));
    Vexlo::TurningTrack::FillThresholdList(texts, values);
    ASSERT_EQ(texts.GetSize(), 9);
    ASSERT_EQ(values.GetSize(), 9);
    EXPECT_STREQ(texts[0].GetString(), "No Threshold");
    EXPECT_STREQ(texts[8].GetString(), "135 deg");
    EXPECT_EQ(values[6], 70u);
}

} // namespace
