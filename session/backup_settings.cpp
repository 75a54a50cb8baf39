// The backup definition's settings values, in the sub-key "Backup" below the session's key.
#include "foundation/settings/registry_settings.h"
#include "session/auto_survey.h"
#include "session/definitions.h"

namespace {

struct BackupFolderValue {
    int32_t kind;
    const char* name;
};
constexpr BackupFolderValue kBackupFolderValues[] = {
    {1, "BackupFolderDb"},         {2, "BackupFolderDtm"}, {3, "BackupFolderResult"},
    {4, "BackupFolderGenericLog"}, {5, "BackupFolderXtf"},
};

// Kind 4 (generic log files) for the older type 8, the storage database for any other type.
int32_t BackupKindOfType(int32_t type) { return type == 8 ? 4 : 1; }

} // namespace

int32_t CBackup::ReadSettings(CVEXLORegistry* session)
{
    Reset();
    auto key = Vexlo::SessionArchive::OpenDefinitionKey(session, "Backup");
    if (!key) {
        return 1;
    }
    key->ReadValue("BackupMethod", &m_nMethod, sizeof m_nMethod);
    key->ReadValue("BackupVerbose", m_bVerbose);
    if (key->ReadValue("BackupType", &m_nType, sizeof m_nType)) {
        m_nFlags = m_nType == 8 ? 8 : 1;
    }
    if (key->ReadValue("BackupFolder", m_sFolder)) {
        SetFolder(BackupKindOfType(m_nType), m_sFolder);
    }
    key->ReadValue("BackupFlag", &m_nFlags, sizeof m_nFlags);
    for (const BackupFolderValue& value : kBackupFolderValues) {
        CString folder;
        if (key->ReadValue(value.name, folder)) {
            SetFolder(value.kind, folder);
        }
    }
    return 1;
}

void CBackup::WriteSettings(CVEXLORegistry* session) const
{
    Vexlo::SessionArchive::DeleteDefinitionKey(session, "Backup");
    auto key = Vexlo::SessionArchive::OpenDefinitionKey(session, "Backup");
    if (!key) {
        return;
    }
    key->WriteValue("BackupMethod", &m_nMethod, sizeof m_nMethod);
    key->WriteValue("BackupVerbose", m_bVerbose);
    key->WriteValue("BackupFlag", &m_nFlags, sizeof m_nFlags);
    for (const BackupFolderValue& value : kBackupFolderValues) {
        key->WriteValue(value.name, GetFolder(value.kind));
    }
}
