// The session's settings store in a private settings tree: a save-load round trip, the rules
// of loading (the water-column bit, old versions, skipped entries, converted grids), and the
// definitions' sub-keys, whose rewrite deletes nothing but their own key.
#include "foundation/settings/registry_settings.h"
#include "platform/registry/registry.h"
#include "session/session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using Vexlo::CSurveyLine;

namespace session_settings_test {

// Lines of one database as the line-database service reads them.
struct FakeDatabases : Vexlo::ISessionLineDatabases {
    bool ReadLineDatabase(const CString& path, std::vector<CSurveyLine>& lines) override
    {
        for (int32_t id : {1, 2, 3}) {
            CSurveyLine line(path.str(), "L" + std::to_string(id), id == 3 ? 2 : 1, id, Vexlo::color{0, 0, 0, 1});
            line.AddPoint(0, 0, 0);
            line.AddPoint(0, 100, 0);
            if (id == 3) {
                line.AddPoint(100, 100, 0);
            }
            lines.push_back(line);
        }
        ++imports;
        return true;
    }
    int imports = 0;
};

class SessionSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vexlo-session-settings-XXXXXX";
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

CSession::PRIORITY Entry(const char* db, int32_t record)
{
    CSession::PRIORITY p;
    std::strcpy(p.szLineDb, db);
    p.nRecordNr = record;
    return p;
}

TEST_F(SessionSettings, SaveAndLoadAgain)
{
    FakeDatabases databases;
    const std::string db = dir + "/a.pro";
    std::ofstream(db) << "project";
    CSession saved;
    saved.SetLineDatabases(&databases);
    ASSERT_EQ(saved.ImportLineDatabase(db.c_str(), false), 3);
    saved.m_Priorities = {Entry(db.c_str(), 3), Entry(db.c_str(), 1)};
    saved.ValidatePriorities();
    saved.m_Lines[2]->Reverse(false);
    saved.m_nFlags = CSession::kFlagWaterColumn | CSession::kFlagFlsRaw | CSession::kFlagSssRaw;
    saved.m_nSequenceNr = 12;
    saved.m_MruFiles = {"/db/old.pro"};
    saved.m_TerrainDefs[1].m_nType = 2;
    saved.m_TerrainDefs[1].m_sFileName = "/none/t.grd";
    saved.m_FixDef.m_nSOLFix = 333;
    saved.m_ClosureDef.m_nFlags = 15;
    saved.m_ReplayDef.m_nMode = 2;
    saved.m_ReplayDef.m_FromTime = CVEXLOTime(2024, 3, 5, 14, 7, 9.25);
    saved.m_nStorageNameMode = 1;
    saved.m_AutoSurvey.m_nType = 4;
    saved.m_AutoSurvey.m_bStartRecording = 1;
    saved.m_AutoSurvey.m_bStopRecording = 1;
    saved.m_AutoSurvey.m_nStartFix = 77;
    saved.m_AutoSurvey.m_AreaRules.resize(2);
    CVEXLORegistry store(CString("Session"), 2, 3, HKEY_CURRENT_USER, 0);
    saved.SaveSettings(&store);

    CSession loaded;
    loaded.SetLineDatabases(&databases);
    ASSERT_EQ(loaded.LoadSettings(&store), 1);
    EXPECT_EQ(databases.imports, 2); // the listed database imported again
    EXPECT_EQ(loaded.m_nFlags & 0x64, CSession::kFlagFlsRaw | CSession::kFlagSssRaw); // bit 4 cleared
    EXPECT_EQ(loaded.m_nSequenceNr, 12);
    ASSERT_EQ(loaded.m_Priorities.size(), 2u);
    ASSERT_NE(loaded.GetActiveLine(), nullptr);
    EXPECT_EQ(loaded.GetActiveLine()->line_id, 3);
    EXPECT_NE(loaded.GetActiveLine()->flags & Vexlo::LINE_REVERSED, 0u); // the route reversed again
    EXPECT_EQ(loaded.m_MruFiles.size(), 1u);
    EXPECT_STREQ(loaded.m_TerrainDefs[1].m_sFileName, "/none/t.grd");
    EXPECT_EQ(loaded.m_FixDef.m_nSOLFix, 333);
    EXPECT_EQ(loaded.m_ClosureDef.m_nFlags, 12); // always read back disabled
    EXPECT_EQ(loaded.m_ReplayDef.m_FromTime, saved.m_ReplayDef.m_FromTime);
    EXPECT_EQ(loaded.m_nStorageNameMode, 1);
    EXPECT_STREQ(loaded.m_MainLines[0].szTitle, "Current Route");
    // The auto-survey's values come back, but recording is never started or stopped by rules
    // carried over.
    EXPECT_EQ(loaded.m_AutoSurvey.m_nType, 4);
    EXPECT_EQ(loaded.m_AutoSurvey.m_nStartFix, 77);
    EXPECT_EQ(loaded.m_AutoSurvey.m_AreaRules.size(), 2u);
    EXPECT_EQ(loaded.m_AutoSurvey.m_bStartRecording, 0);
    EXPECT_EQ(loaded.m_AutoSurvey.m_bStopRecording, 0);

    // Without "Version" nothing loads.
    CVEXLORegistry empty(CString("Other"), 2, 3, HKEY_CURRENT_USER, 0);
    EXPECT_EQ(loaded.LoadSettings(&empty), 0);
    EXPECT_TRUE(loaded.m_Priorities.empty());
}

TEST_F(SessionSettings, LoadingRules)
{
    CVEXLORegistry store(CString("Rules"), 2, 3, HKEY_CURRENT_USER, 0);
    store.WriteValue("Version", 3);
    store.WriteValue("MainLinesCount", 2);
    CSession::sAddMainLine entry;
    entry.nRecordNr = 4;
    store.WriteValue("MainLine  1", &entry, sizeof entry);
    // A "Sel" value longer than an entry is skipped; a shorter one fills the leading bytes.
    store.WriteValue("SelectedCount", 2);
    std::vector<uint8_t> longer(300, 'a');
    store.WriteValue("Sel   0", longer.data(), static_cast<UINT>(longer.size()));
    store.WriteValue("Sel   1", "\x05\0\0\0/x", 6);
    // A grid converted since: the .statgrid beside the missing .grd, its layer id one up.
    const std::string grid = dir + "/model.statgrid";
    std::ofstream(grid) << "g";
    store.WriteValue("AdditionalTerrainCount", 12);
    store.WriteValue("Terrain  0 - Type", 2);
    store.WriteValue("Terrain  0 - FileName", CString((dir + "/model.grd").c_str()));
    store.WriteValue("Terrain  0 - Layer ID", 4);
    store.WriteValue("Terrain  1 - Type", 2);
    store.WriteValue("Terrain  1 - FileName", CString((dir + "/gone.grd").c_str()));
    store.WriteValue("Terrain 11 - Type", 1);

    CSession s;
    ASSERT_EQ(s.LoadSettings(&store), 1);
    EXPECT_EQ(s.m_MainLines[1].nRecordNr, 0); // version 3: main lines untouched
    EXPECT_TRUE(s.m_Priorities.empty());      // no databases: the selection check drops the entry
    EXPECT_STREQ(s.m_TerrainDefs[0].m_sFileName, grid.c_str());
    EXPECT_EQ(s.m_TerrainDefs[0].m_nLayerId, 5);
    EXPECT_STREQ(s.m_TerrainDefs[1].m_sFileName, (dir + "/gone.grd").c_str());
    EXPECT_EQ(s.m_TerrainDefs.size(), 10u);

    store.WriteValue("Version", 4);
    ASSERT_EQ(s.LoadSettings(&store), 1);
    EXPECT_EQ(s.m_MainLines[1].nRecordNr, 0); // read, then rebuilt: its line does not exist
    EXPECT_STREQ(s.m_MainLines[0].szTitle, "Current Point");
}

TEST_F(SessionSettings, DefinitionsRewriteOnlyTheirOwnKey)
{
    // A session store without a sub-key: the fix definition's rewrite must not delete the
    // category's tree with the session's own values.
    CVEXLORegistry session(2, 3, HKEY_CURRENT_USER, 0);
    ASSERT_TRUE(session.WriteValue("Version", 8));
    CVEXLORegistry neighbour(CString("Neighbour"), 2, 3, HKEY_CURRENT_USER, 0);
    ASSERT_TRUE(neighbour.WriteValue("Keep", 1));
    CFixDef fix;
    fix.m_nMode = 4;
    fix.m_nFlags = 1 | 2 | 8;
    fix.WriteSettings(&session);
    fix.WriteSettings(&session);
    int32_t value = 0;
    EXPECT_TRUE(session.ReadValue("Version", value));
    EXPECT_TRUE(neighbour.ReadValue("Keep", value));
    CFixDef back;
    back.ReadSettings(&session);
    EXPECT_EQ(back.m_nMode, 4);
    EXPECT_EQ(back.m_nFlags, 8); // bit 8 wins over bit 1, bit 2 cleared
    EXPECT_EQ(Vexlo::SessionArchive::DeleteDefinitionKey(&session, ""), 1010);
    EXPECT_TRUE(session.ReadValue("Version", value));
}

} // namespace session_settings_test
