// The backup definition's settings in a private settings tree: the round trip, the older
// single-folder values, and a rewrite that deletes nothing but its own key.
#include "foundation/settings/registry_settings.h"
#include "platform/registry/tests/store_fixture.h"
#include "session/auto_survey.h"

#include <gtest/gtest.h>

namespace backup_settings_test {

using BackupSettings = registry_test::PrivateStore;

TEST_F(BackupSettings, RoundTripRewritesOnlyItsOwnKey)
{
    CVEXLORegistry session(CString("Session"), 2, 3, HKEY_CURRENT_USER, 0);
    ASSERT_TRUE(session.WriteValue("Version", 8));
    CVEXLORegistry old_key(CString("Session"), CString("Backup"), 2, 3, HKEY_CURRENT_USER, 0);
    ASSERT_TRUE(old_key.WriteValue("Stale", 1));

    CBackup backup;
    backup.m_nMethod = 2;
    backup.m_bVerbose = 0;
    backup.m_nFlags = 1 | 4 | 16;
    backup.SetFolder(1, "/data/db");
    backup.SetFolder(5, "/data/xtf");
    backup.QueueTransfer("/x/a.db", 1);
    backup.WriteSettings(&session);

    int32_t value = 0;
    EXPECT_TRUE(session.ReadValue("Version", value));
    CVEXLORegistry key(CString("Session"), CString("Backup"), 2, 3, HKEY_CURRENT_USER, 0);
    EXPECT_FALSE(key.ReadValue("Stale", value));
    // Neither the older values nor the queue are written.
    EXPECT_FALSE(key.ReadValue("BackupType", value));
    CString text;
    EXPECT_FALSE(key.ReadValue("BackupFolder", text));
    EXPECT_TRUE(key.ReadValue("BackupFolderDtm", text));
    EXPECT_STREQ(text, "");

    CBackup back;
    back.m_nMethod = 1;
    EXPECT_EQ(back.ReadSettings(&session), 1);
    EXPECT_EQ(back.m_nMethod, 2);
    EXPECT_EQ(back.m_bVerbose, 0);
    EXPECT_EQ(back.m_nFlags, 1 | 4 | 16);
    EXPECT_STREQ(back.GetFolder(1), "/data/db");
    EXPECT_STREQ(back.GetFolder(5), "/data/xtf");
    EXPECT_STREQ(back.GetFolder(2), "");
    EXPECT_TRUE(back.m_Queue.empty());
}

TEST_F(BackupSettings, OlderSingleFolderValues)
{
    CVEXLORegistry session(CString("Old"), 2, 3, HKEY_CURRENT_USER, 0);
    CVEXLORegistry key(CString("Old"), CString("Backup"), 2, 3, HKEY_CURRENT_USER, 0);
    const int32_t type = 8;
    const int32_t method = 1;
    ASSERT_TRUE(key.WriteValue("BackupType", &type, sizeof type));
    ASSERT_TRUE(key.WriteValue("BackupMethod", &method, sizeof method));
    ASSERT_TRUE(key.WriteValue("BackupFolder", "/logs"));

    CBackup backup;
    backup.ReadSettings(&session);
    EXPECT_EQ(backup.m_nMethod, 1);
    EXPECT_EQ(backup.m_nType, 8);
    EXPECT_EQ(backup.m_nFlags, 8); // the generic-log kind
    EXPECT_STREQ(backup.GetFolder(4), "/logs");
    EXPECT_STREQ(backup.GetFolder(1), "");
    EXPECT_EQ(backup.m_bVerbose, 1); // missing: the reset value

    // Newer flags and a kind's own folder win over the older values.
    const int32_t flags = 2;
    ASSERT_TRUE(key.WriteValue("BackupFlag", &flags, sizeof flags));
    ASSERT_TRUE(key.WriteValue("BackupFolderGenericLog", "/new-logs"));
    backup.ReadSettings(&session);
    EXPECT_EQ(backup.m_nFlags, 2);
    EXPECT_STREQ(backup.GetFolder(4), "/new-logs");

    // No store at all: the reset definition.
    CBackup none;
    none.m_nMethod = 2;
    EXPECT_EQ(none.ReadSettings(nullptr), 1);
    EXPECT_EQ(none, CBackup());
}

} // namespace backup_settings_test
