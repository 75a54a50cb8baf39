// The current survey project as every process sees it: its folder and sub-folders, user,
// description and coordinate reference system, loaded from the binary project settings file
// named in the settings store and from "vexlo.project" beside it.
//
// Readers never wait for a reload: each load builds a new state and publishes it whole
// (Snapshot), so a reader sees either the old state or the new one. The objects that watch for
// "Console_Global_Settings" share one watcher thread per process; it reloads every watching
// object when the event is set, pauses after a failed reload instead of spinning, and stops
// cooperatively when the last watching object goes.
#pragma once

#include "platform/mfc/archive.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/file.h"
#include "platform/mfc/object.h"
#include "platform/win32/win32_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

// One entry of the range table (288 bytes, copied byte for byte into the file).
struct RangeEntry {
    int32_t m_nValue = 0;
    int32_t m_nPadding = 0;
    double m_dLow = -25.0;
    double m_dHigh = 0.0;
    char m_szText[260] = {};
    char m_padding[4] = {};
};
static_assert(sizeof(RangeEntry) == 288);
static_assert(offsetof(RangeEntry, m_dLow) == 8 && offsetof(RangeEntry, m_szText) == 24);

constexpr int kRangeGroups = 5;
constexpr int kRangeEntries = 7;

// The settings record in memory order; its meaning beyond the checks is not used here.
struct SettingsRecord {
    int32_t m_nValues[12];
    char m_szText1[260];
    char m_szText2[260];
    char m_szText3[260];
    int32_t m_nFlag;
    RangeEntry m_Ranges[kRangeGroups][kRangeEntries];
    char m_szSurveyType[260];
    char m_szDescription[2048];
    int32_t m_nSchema9;
};
static_assert(sizeof(RangeEntry[kRangeGroups][kRangeEntries]) == 10080);
static_assert(offsetof(SettingsRecord, m_nFlag) == 828 && offsetof(SettingsRecord, m_Ranges) == 832);
static_assert(offsetof(SettingsRecord, m_szSurveyType) == 10912 && offsetof(SettingsRecord, m_nSchema9) == 13220);

constexpr BYTE kProjectSettingsSchema = 11;

// Everything a load fills: the record, the settings stored beside it and the project's place.
struct ProjectSettingsData {
    CString m_strProjectFolder;  // without a trailing separator
    CString m_strProjectName;
    SettingsRecord m_Record{};
    int32_t m_nProjectSwitch = 1;
    CString m_strUser;
    CString m_strSharedRoot;
    CString m_strSecondText;
    CString m_strGeodeticDbFile;
    int32_t m_nFolderMask = 0;
    int32_t m_nSchema10[4] = {};
    CString m_strJobNumber;
    CString m_strCrsWkt;
    // 1 current schema, 2 older schema (8 to 10), 3 forced load or written after an older one,
    // 0 a schema above the current one.
    int32_t m_nSchemaState = 1;
};

// Reads or writes the settings file body through the archive. Reading: a schema below 8 or
// above 11 is badSchema ("File <path>"), an integer out of its range badIndex (the path); the
// fields read before a failure keep their new values.
void SerializeProjectSettings(CArchive& ar, ProjectSettingsData& data, bool force);
// The reset state of a source mode (0: the suite's project, 1: the last project of Pelorn).
void ResetProjectSettingsData(ProjectSettingsData& data, int32_t mode, bool keep_record);
void SetRangeDefaults(SettingsRecord& record);

// Folder ids of the project's sub-folders, one bit each, named by their sub-folder. 0x4000 and
// 0x8000 are second ids of "/Database" and "/DxfToSxf" (the first never lies under the shared
// root, the second may) and have no names of their own.
enum ProjectFolderId : DWORD {
    kFolderDatabase = 0x1,
    kFolderDxfToSxf = 0x2,
    kFolderGridData = 0x4,
    kFolderLineData = 0x8,
    kFolderTide = 0x10,
    kFolderMapping = 0x20,
    kFolderSupport = 0x40,
    kFolderGraphics = 0x80,
    kFolderDtmData = 0x100,
    kFolderExport = 0x200,
    kFolderImport = 0x400,
    kFolderLogFiles = 0x800,
    kFolderResults = 0x1000,
    kFolderTemp = 0x2000,
    kFolderExportPro = 0x10000,
    kFolderExportDonar = 0x20000,
    kFolderExportSms = 0x40000,
    kFolderGeoid = 0x80000,
    kFolderSettings = 0x100000,
    kFolderSettingsDisplay = 0x200000,
    kFolderSettingsLogFile = 0x400000,
    kFolderSettingsExport = 0x800000,
    kFolderAnnotations = 0x1000000,
    kFolderRecordings = 0x2000000,
    kFolderSettingsVesselTypes = 0x4000000,
    kFolderTideDefinition = 0x8000000,
    kFolderTideData = 0x10000000,
    kFolderAnnotationIcons = 0x20000000,
    kFolderSnc = 0x40000000,
};

// The sub-folder of a single-bit folder id ("/Results" for kFolderResults); empty for other
// values.
CString ProjectFolderName(DWORD id);
// Folder ids whose sub-folders may lie under the shared root.
constexpr DWORD kSharedRootFolders = 0x01F880FF;

class CProjectSettings : public CObject {
    DECLARE_DYNCREATE(CProjectSettings)

public:
    // Watching on, source mode 0.
    CProjectSettings();
    CProjectSettings(bool watch, int32_t mode);
    // The other's loaded state (not its settings file path); reads neither store nor file.
    CProjectSettings(const CProjectSettings& other, bool watch, int32_t mode);
    ~CProjectSettings() override;
    CProjectSettings& operator=(const CProjectSettings&) = delete;

    // The state published by the last load; never changes once handed out.
    std::shared_ptr<const ProjectSettingsData> Snapshot() const;

    // Loads the settings file (the given path, or the settings file path) and the project file;
    // non-zero on success. A given path becomes the settings file path.
    int32_t LoadProjectSettingsFile(const char* path = nullptr);

    // The path of a project sub-folder; with no project folder, a folder under the user's data
    // folder stands in for it, never the file-system root.
    CString GetFolderPath(DWORD id, bool trailing_separator) const;
    CString GetDatabaseFolder(bool trailing_separator) const { return GetFolderPath(kFolderDatabase, trailing_separator); }
    CString GetProjectFolder() const;
    CString GetProjectFileLocation(const char* settings_file, bool with_folder) const;
    CString GetSettingsFile() const;

    bool ReadProjectFile(const char* path);
    bool WriteProjectFile(const char* path);
    bool DeriveCrsWkt(bool only_if_empty);

    // Archive on the settings file: direction 1 load, 0 store. Throws CFileException* when the
    // file does not open; 0 for a null path. The project folder may be one that others write
    // to: a link in the file's place is not followed, and a FIFO, a device or a folder there is
    // refused without waiting on it (see LoadRefusal).
    int32_t OpenArchive(const char* path, int32_t direction);
    // Why the settings file was not opened at the last load or store: "'<path>' is a FIFO, not a
    // regular file", "'<path>' could not be opened (Permission denied)". Empty when it opened
    // or does not exist (a project needs none: its folder is the settings file's).
    std::string LoadRefusal() const;
    int32_t CloseArchive();
    void AbortArchive();
    // Reads into a new state that is published (also after a failure) or writes the current one.
    void SerializeSettings(CArchive& ar, bool force);

    void ResetSettings(bool keep_record);
    void SetRangeDefaults();
    void SetShowErrors(bool show) { m_bShowErrors = show; }
    int32_t GetMode() const { return m_nMode; }

    // The watcher (shared by the process); false stops watching for this object.
    void StartWatcher(bool watch);

private:
    friend class SettingsWatcher;

    int32_t load(const char* path, bool force, bool derive);
    void publish(std::shared_ptr<const ProjectSettingsData> data);
    std::shared_ptr<ProjectSettingsData> working_copy() const;
    static CString fallback_folder();
    static CString folder_path(const ProjectSettingsData& data, DWORD id, bool trailing_separator);
    static bool derive_into(ProjectSettingsData& data, bool only_if_empty);

    int32_t m_nMode = 0;
    CString m_strSettingsFile;
    bool m_bShowErrors = false;
    std::string m_strLoadRefusal;
    CFile m_File;
    std::unique_ptr<CArchive> m_pArchive;
    std::mutex m_watchMutex;
    bool m_bWatching = false;

    // Loads and other changes of this object run one at a time.
    mutable std::recursive_mutex m_loadMutex;
    mutable std::mutex m_snapshotMutex;
    std::shared_ptr<const ProjectSettingsData> m_data;
};
