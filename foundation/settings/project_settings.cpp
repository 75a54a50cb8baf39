/*
 * Keeps a project's settings in memory, read from a binary settings file and the XML project file
 * beside it, and turns folder ids into paths. A change copies the current data, edits the copy
 * under m_loadMutex and publishes it as the new snapshot, so readers hold a consistent state
 * without waiting for file access. Loading runs from load() through OpenArchive,
 * SerializeProjectSettings and read_project_file to publish and CloseArchive. A single watcher
 * thread per process waits on a named event and reloads the subscribed objects. An object must
 * unsubscribe without holding its load lock, because a running reload needs that lock.
 */
#include "foundation/settings/project_settings.h"

#include "foundation/files/file_operations.h"
#include "foundation/files/path_text.h"
#include "foundation/files/regular_file.h"
#include "foundation/settings/crs_deriver.h"
#include "foundation/settings/project_file.h"
#include "foundation/settings/registry_settings.h"
#include "foundation/system/file_version.h"
#include "foundation/system/os_environment.h"
#include "foundation/text/mbcs.h"
#include "platform/ipc/objects.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include <unistd.h>

IMPLEMENT_DYNCREATE(CProjectSettings, CObject)

namespace {

struct FolderName {
    DWORD id;
    const char* name;
};
// Looked up by exact id, not by bit, and several ids may share one name. Each name begins with a
// slash because folder_path appends it to a folder directly.
constexpr FolderName kFolders[] = {
    {kFolderDatabase, "/Database"},
    {kFolderDxfToSxf, "/DxfToSxf"},
    {kFolderGridData, "/GridData"},
    {kFolderLineData, "/LineData"},
    {kFolderTide, "/Tide"},
    {kFolderMapping, "/Mapping"},
    {kFolderSupport, "/Support"},
    {kFolderGraphics, "/Graphics"},
    {kFolderDtmData, "/DtmData"},
    {kFolderExport, "/Export"},
    {kFolderImport, "/Import"},
    {kFolderLogFiles, "/LogFiles"},
    {kFolderResults, "/Results"},
    {kFolderTemp, "/TEMP"},
    {0x4000, "/Database"},
    {0x8000, "/DxfToSxf"},
    {kFolderExportPro, "/Export/PRO"},
    {kFolderExportDonar, "/Export/Donar"},
    {kFolderExportSms, "/Export/SMS"},
    {kFolderGeoid, "/Geoid"},
    {kFolderSettings, "/Settings"},
    {kFolderSettingsDisplay, "/Settings/Display"},
    {kFolderSettingsLogFile, "/Settings/LogFile"},
    {kFolderSettingsExport, "/Settings/Export"},
    {kFolderAnnotations, "/Annotations"},
    {kFolderRecordings, "/Recordings"},
    {kFolderSettingsVesselTypes, "/Settings/VesselTypes"},
    {kFolderTideDefinition, "/Tide/TideDefinition"},
    {kFolderTideData, "/Tide/TideData"},
    {kFolderAnnotationIcons, "/Annotations/Icons"},
    {kFolderSnc, "/SNC"},
};

// Reset folder masks: which shareable sub-folders lie under the project folder nevertheless.
// The suite's projects keep every one there; Pelorn's keep only some.
constexpr uint32_t kFolderMaskSuite = 0xF9FFFFFFu;
constexpr uint32_t kFolderMaskPelorn = 0x0710A85Bu;

// Indexed by record integer, not by file position: entry 4 is 24 and entry 1 is 2. The values must
// pass the range checks at the end of SerializeProjectSettings, or a freshly reset record could be
// stored but not loaded again.
constexpr int32_t kResetValues[12] = {0, 2, 0, 1, 24, 1, 0, 1, 0, 0, 0, 0};
// File order of the thirteen integers: record integers by index, then the record flag (-1).
constexpr int kFileOrder[13] = {6, 7, 9, 0, 5, 3, 2, 8, 1, 4, 10, 11, -1};

// The two values lie 86400 apart, which is the width of the default range of entry 3 in every
// group.
constexpr double kT1 = 1136073600.0;
constexpr double kT2 = 1136160000.0;
// Default low and high of [entry][group].
constexpr double kRangeDefaults[kRangeEntries][kRangeGroups][2] = {
    {{-25, 0}, {0, 655}, {0, 655}, {0, 100}, {-128, 0}},
    {{-2, 2}, {0, 10}, {0, 10}, {0, 1}, {0, 1}},
    {{0, 1}, {0, 100}, {0, 100}, {0, 100}, {-128, 0}},
    {{kT1, kT2}, {kT1, kT2}, {kT1, kT2}, {kT1, kT2}, {kT1, kT2}},
    {{0, 10}, {0, 10}, {0, 10}, {0, 10}, {-128, 0}},
    {{-5, 5}, {-5, 5}, {-5, 5}, {-5, 5}, {-128, 127}},
    {{0, 5}, {0, 5}, {0, 5}, {0, 5}, {0, 5}},
};

constexpr const char* kGlobalSettingsEvent = "Console_Global_Settings";
// Pause after a reload that failed while the event stays set.
constexpr DWORD kRetryPauseMs = 1000;
constexpr DWORD kResetDelayMs = 100;
// How long the last unsubscribe waits for the thread to finish before it lets the thread go.
constexpr auto kStopWait = std::chrono::milliseconds(1000);

// Both bounds belong to the range.
bool in_range(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

// A negative index stands for the record flag, so one loop over kFileOrder can store or load all
// thirteen integers through the returned reference.
int32_t& record_int(ProjectSettingsData& d, int index)
{
    return index < 0 ? d.m_Record.m_nFlag : d.m_Record.m_nValues[index];
}

[[noreturn]] void bad_index(const CArchive& ar) { AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName); }

// Clears the whole block first, so nothing of a longer earlier text stays behind the new one, and
// keeps the last byte zero. In a block of 4 bytes "ABCDE" becomes "ABC" and a zero.
void copy_block(char* block, size_t size, const CString& text)
{
    std::memset(block, 0, size);
    std::memcpy(block, text.GetString(), std::min(static_cast<size_t>(text.GetLength()), size - 1));
}

// The search for the end stops at the block size, so a block without a zero byte is not read past
// its end.
CString block_text(const char* block, size_t size) { return CString(block, static_cast<int>(strnlen(block, size))); }

// UTF-8 from the project file into the ANSI code page; a text that is not valid UTF-8 counts as
// absent.
bool to_mbcs(const std::optional<std::string>& value, CString& out)
{
    if (!value) {
        return false;
    }
    try {
        out = utf8_to_mbcs(*value);
        return true;
    } catch (...) {
        return false;
    }
}

std::filesystem::path to_path(const CString& path) { return std::filesystem::path(mbcs_to_utf8(path)); }

// False means that there is no file. A file that exists but cannot be parsed gives true and leaves
// d as it was, so load() does not mistake it for a missing one and write a new one. A property
// absent from the file also leaves its value in d alone.
bool read_project_file(const CString& path, ProjectSettingsData& d)
{
    if (path.IsEmpty() || !FindFile(path)) {
        return false;
    }
    // No property is changed through this handle, so its destructor saves nothing.
    ProjectFile file(to_path(path));
    CString text;
    if (to_mbcs(file.GetUser(), text)) {
        d.m_strUser = text;
    }
    if (to_mbcs(file.GetSurveyType(), text)) {
        copy_block(d.m_Record.m_szSurveyType, sizeof(d.m_Record.m_szSurveyType), text);
    }
    if (to_mbcs(file.GetDescription(), text)) {
        copy_block(d.m_Record.m_szDescription, sizeof(d.m_Record.m_szDescription), text);
    }
    if (to_mbcs(file.GetCrsWkt(), text)) {
        d.m_strCrsWkt = text;
    }
    if (to_mbcs(file.GetJobNumber(), text)) {
        d.m_strJobNumber = text;
    }
    return true;
}

// The handle reads the present file first, and each setter marks its property only when the text
// differs, so the save keeps other properties as they are on disk. An empty text removes its
// property. False also comes back when an existing file cannot be read or parsed.
bool write_project_file(const CString& path, const ProjectSettingsData& d)
{
    ProjectFile file(to_path(path));
    file.SetUser(mbcs_to_utf8(d.m_strUser));
    file.SetSurveyType(mbcs_to_utf8(block_text(d.m_Record.m_szSurveyType, sizeof(d.m_Record.m_szSurveyType))));
    file.SetDescription(mbcs_to_utf8(block_text(d.m_Record.m_szDescription, sizeof(d.m_Record.m_szDescription))));
    file.SetCrsWkt(mbcs_to_utf8(d.m_strCrsWkt));
    file.SetJobNumber(mbcs_to_utf8(d.m_strJobNumber));
    CFileVersion version;
    CString program;
    program.Format("%s %s", version.GetProductName().GetString(), version.GetProductVersion().GetString());
    file.SetLastOpened(mbcs_to_utf8(program));
    return file.Save();
}

} // namespace

// Sets the coordinate system text from the geodetic database file. On false d is unchanged: either
// a text was already there and only_if_empty was set, or nothing could be derived or converted.
bool CProjectSettings::derive_into(ProjectSettingsData& d, bool only_if_empty)
{
    if (only_if_empty && !d.m_strCrsWkt.IsEmpty()) {
        return false;
    }
    // The folder comes from d and not from the published snapshot, because load() calls this
    // before it publishes the new project folder. Without a file name the path stays empty instead
    // of naming just the folder.
    const CString db = d.m_strGeodeticDbFile.IsEmpty() ? CString() : folder_path(d, kFolderDatabase, true) + d.m_strGeodeticDbFile;
    std::string wkt;
    try {
        wkt = derive_crs_wkt(mbcs_to_utf8(db));
        if (wkt.empty()) {
            return false;
        }
        d.m_strCrsWkt = utf8_to_mbcs(wkt);
    } catch (...) {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The settings file body.

void SetRangeDefaults(SettingsRecord& record)
{
    // The array goes to the settings file as raw bytes, so bytes the loop does not set must be
    // zero too.
    std::memset(record.m_Ranges, 0, sizeof(record.m_Ranges));
    for (int g = 0; g < kRangeGroups; ++g) {
        for (int e = 0; e < kRangeEntries; ++e) {
            // The table is indexed by entry and then group, the record by group and then entry. So
            // m_Ranges[1][0] gets kRangeDefaults[0][1], which is 0 to 655.
            record.m_Ranges[g][e].m_dLow = kRangeDefaults[e][g][0];
            record.m_Ranges[g][e].m_dHigh = kRangeDefaults[e][g][1];
        }
    }
}

// With keep_record only what belongs to one project is cleared: folder, name, geodetic file,
// coordinate system text and the schema 10 block. The folder mask, shared root, user, job number
// and the record then stay.
void ResetProjectSettingsData(ProjectSettingsData& d, int32_t mode, bool keep_record)
{
    d.m_strProjectFolder.Empty();
    d.m_strProjectName.Empty();
    d.m_strGeodeticDbFile.Empty();
    d.m_strCrsWkt.Empty();
    std::memset(d.m_nSchema10, 0, sizeof(d.m_nSchema10));
    if (!keep_record) {
        d.m_nFolderMask = static_cast<int32_t>(mode == 1 ? kFolderMaskPelorn : kFolderMaskSuite);
        d.m_strSharedRoot.Empty();
        d.m_strSecondText.Empty();
        d.m_strUser.Empty();
        d.m_nProjectSwitch = 1;
        SettingsRecord& r = d.m_Record;
        std::memset(r.m_szText1, 0, sizeof(r.m_szText1));
        std::memset(r.m_szText2, 0, sizeof(r.m_szText2));
        std::memset(r.m_szText3, 0, sizeof(r.m_szText3));
        // Clears by offset everything from m_Ranges through m_nSchema9, including whatever is
        // declared between them, so moving a field of SettingsRecord into or out of that span
        // changes what a reset clears. The range defaults have to be set after this, or they would
        // be wiped.
        auto* block = reinterpret_cast<char*>(&r.m_Ranges);
        std::memset(block, 0, offsetof(SettingsRecord, m_nSchema9) + sizeof(r.m_nSchema9) - offsetof(SettingsRecord, m_Ranges));
        std::copy(std::begin(kResetValues), std::end(kResetValues), r.m_nValues);
        r.m_nFlag = 1;
        SetRangeDefaults(r);
        d.m_strJobNumber.Empty();
    }
    d.m_nSchemaState = 1;
}

// Stores or loads the body in one fixed order, so both branches must change together. A new field
// goes at the end, read only from the schema that introduced it, as with the fields for schemas 9,
// 10 and 11. The project folder, project name and coordinate system text are not part of the body.
void SerializeProjectSettings(CArchive& ar, ProjectSettingsData& d, bool force)
{
    SettingsRecord& r = d.m_Record;
    if (ar.IsStoring()) {
        ar << kProjectSettingsSchema;
        // The empty third text holds the place of the one the reader takes into `reserved` and
        // drops.
        ar << d.m_strSharedRoot << d.m_strSecondText << CString() << d.m_strGeodeticDbFile;
        ar << d.m_nFolderMask;
        ar << d.m_strUser;
        ar << d.m_nProjectSwitch;
        // The first integer written is m_nValues[6], the fifth is m_nValues[5] and the last is the
        // flag. The fifth is written although the reader ignores it, because it keeps the later
        // ones in place.
        for (const int index : kFileOrder) {
            ar << record_int(d, index);
        }
        ar.Write(r.m_szText1, sizeof(r.m_szText1));
        ar.Write(r.m_szText3, sizeof(r.m_szText3));
        ar.Write(r.m_szText2, sizeof(r.m_szText2));
        ar.Write(r.m_Ranges, sizeof(r.m_Ranges));
        ar.Write(r.m_szSurveyType, sizeof(r.m_szSurveyType));
        ar.Write(r.m_szDescription, sizeof(r.m_szDescription));
        ar << r.m_nSchema9;
        ar.Write(d.m_nSchema10, sizeof(d.m_nSchema10));
        ar << d.m_strJobNumber;
        if (d.m_nSchemaState != 1) {
            d.m_nSchemaState = 3;
        }
        return;
    }

    BYTE schema = 0;
    ar >> schema;
    // The schema byte has been read in either case, which moves the archive on to the body. With
    // force its value is ignored and the body is read in the current layout, job number included.
    if (force) {
        d.m_nSchemaState = 3;
        schema = kProjectSettingsSchema;
    } else {
        // Schema 9 gives state 2 and is read, while 7 also gives state 2 but is refused by the
        // next check. The state is set before that check, so it shows after a refusal too, since
        // load() publishes its copy even then.
        d.m_nSchemaState = schema == kProjectSettingsSchema ? 1 : schema <= 10 ? 2 : 0;
        if (schema < 8 || schema > kProjectSettingsSchema) {
            CString text;
            text.Format("File %s", ar.m_strFileName.GetString());
            AfxThrowArchiveException(CArchiveException::badSchema, text);
        }
    }
    CString reserved;
    ar >> d.m_strSharedRoot >> d.m_strSecondText >> reserved >> d.m_strGeodeticDbFile;
    ar >> d.m_nFolderMask;
    ar >> d.m_strUser;
    ar >> d.m_nProjectSwitch;
    for (int i = 0; i < 13; ++i) {
        int32_t v = 0;
        ar >> v;
        // The fifth integer (record integer 5) is read and not taken.
        if (i != 4) {
            record_int(d, kFileOrder[i]) = v;
        }
    }
    ar.EnsureRead(r.m_szText1, sizeof(r.m_szText1));
    ar.EnsureRead(r.m_szText3, sizeof(r.m_szText3));
    ar.EnsureRead(r.m_szText2, sizeof(r.m_szText2));
    ar.EnsureRead(r.m_Ranges, sizeof(r.m_Ranges));
    ar.EnsureRead(r.m_szSurveyType, sizeof(r.m_szSurveyType));
    ar.EnsureRead(r.m_szDescription, sizeof(r.m_szDescription));
    // The fixed text blocks always end with a zero, whatever the file holds.
    r.m_szSurveyType[sizeof(r.m_szSurveyType) - 1] = '\0';
    r.m_szDescription[sizeof(r.m_szDescription) - 1] = '\0';
    // d starts as a copy of the earlier settings, so fields that an older file lacks are cleared
    // here and below. Otherwise a schema 8 file would keep these values from the project loaded
    // before it.
    r.m_nSchema9 = 0;
    if (schema >= 9) {
        ar >> r.m_nSchema9;
    }
    std::memset(d.m_nSchema10, 0, sizeof(d.m_nSchema10));
    if (schema >= 10) {
        ar.EnsureRead(d.m_nSchema10, sizeof(d.m_nSchema10));
    }
    d.m_strJobNumber.Empty();
    if (schema >= 11) {
        ar >> d.m_strJobNumber;
    }

    // The checks run after the whole body is read, so d already holds the file's values when one
    // fails. For v[5] the value checked is the one d had before, as the file's was not taken; v[4]
    // has no range. For v[0], 14 passes and 15 throws.
    const int32_t* v = r.m_nValues;
    if (!in_range(d.m_nProjectSwitch, 0, 1) || !in_range(v[6], 0, 1) || !in_range(v[7], 0, 1) ||
        !in_range(r.m_nFlag, 0, 1) || !in_range(v[5], 0, 3) || !in_range(v[8], 0, 3) || !in_range(v[9], 0, 3) ||
        !in_range(v[0], -1, 14) || !in_range(v[3], 0, 1) || !in_range(v[2], 0, 1) || !in_range(v[1], 0, 12) ||
        !in_range(v[10], 0, 2) || !in_range(v[11], -12, 14)) {
        bad_index(ar);
    }
}

// An unknown id, such as two ids combined that have no entry of their own, gives an empty text,
// which folder_path takes as the project folder itself.
CString ProjectFolderName(DWORD id)
{
    for (const auto& f : kFolders) {
        if (f.id == id) {
            return CString(f.name);
        }
    }
    return CString();
}

// ---------------------------------------------------------------------------------------------
// The process's one watcher.

class SettingsWatcher {
public:
    static SettingsWatcher& instance()
    {
        // Never destroyed: objects of static lifetime may still unsubscribe during exit.
        static SettingsWatcher* watcher = new SettingsWatcher;
        return *watcher;
    }

    // The first subscriber starts the thread, and the lock keeps two first subscribers from
    // starting two. If an event cannot be created nothing is kept, so a later call can try again.
    bool subscribe(CProjectSettings* settings)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread) {
            auto state = std::make_shared<ThreadState>();
            state->global = ipc::Event::Create(kGlobalSettingsEvent);
            state->stop = ipc::Event::Create("");
            if (!state->global || !state->stop) {
                return false;
            }
            m_state = state;
            // The thread holds its own reference to the state, so the state outlives m_state even
            // when the thread is detached.
            m_thread = std::make_unique<std::thread>([this, state] { run(*state); });
        }
        m_subscribers.insert(settings);
        return true;
    }

    // Waits for a running reload pass, so the object is not touched by the watcher after the
    // return. Must not be called from within a reload, whose thread already holds m_passMutex, nor
    // by a thread holding a load lock that the pass is waiting for.
    void unsubscribe(CProjectSettings* settings)
    {
        std::shared_ptr<ThreadState> state;
        std::unique_ptr<std::thread> thread;
        {
            std::lock_guard<std::mutex> pass(m_passMutex);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_subscribers.erase(settings);
            if (!m_subscribers.empty() || !m_thread) {
                return;
            }
            // Moved out under the lock, so a new subscriber meanwhile gets a fresh thread with its
            // own events, and the wait below blocks nobody else.
            state = std::move(m_state);
            thread = std::move(m_thread);
        }
        state->stop->Set();
        std::unique_lock<std::mutex> done_lock(state->done_mutex);
        // The condition is tested before waiting, so a thread that has already finished is not
        // missed. Once done is set the join is short.
        if (state->done_cv.wait_for(done_lock, kStopWait, [&] { return state->done; })) {
            done_lock.unlock();
            thread->join();
        } else {
            // A reload that hangs (a stalled file system) keeps its thread; process exit ends it.
            thread->detach();
        }
    }

private:
    struct ThreadState {
        std::unique_ptr<ipc::Event> global;
        std::unique_ptr<ipc::Event> stop;
        std::mutex done_mutex;
        std::condition_variable done_cv;
        bool done = false;
    };

    // Works on a copy of the list, so a new subscriber need not wait while files are read. Such a
    // subscriber is not part of the current pass.
    bool reload_all()
    {
        std::lock_guard<std::mutex> pass(m_passMutex);
        std::vector<CProjectSettings*> subscribers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            subscribers.assign(m_subscribers.begin(), m_subscribers.end());
        }
        bool ok = true;
        for (CProjectSettings* s : subscribers) {
            try {
                // The load stands before `&& ok` so that it runs for every object even after an
                // earlier one failed. The null path means the object's current file.
                ok = s->LoadProjectSettingsFile(nullptr) != 0 && ok;
            } catch (...) {
                // An exception that left the thread function would end the process, so it counts
                // as a failed reload instead.
                ok = false;
            }
        }
        return ok;
    }

    void run(ThreadState& state)
    {
        // The stop event comes first, so that a stop request is seen even while the global
        // event stays set.
        ipc::Event* events[2] = {state.stop.get(), state.global.get()};
        while (true) {
            const DWORD r = ipc::WaitForEvents(events, 2, INFINITE);
            // Index 1 is the global event. A stop request, and equally a failed wait, ends the
            // thread rather than spinning.
            if (r != WAIT_OBJECT_0 + 1) {
                break;
            }
            const bool ok = reload_all();
            // After success the event is cleared after a short pause; after a failure it stays
            // set for the other processes and this one tries again after a longer pause.
            if (state.stop->Wait(ok ? kResetDelayMs : kRetryPauseMs) == WAIT_OBJECT_0) {
                break;
            }
            if (ok) {
                state.global->Reset();
            }
        }
        state.stop->Reset();
        std::lock_guard<std::mutex> lock(state.done_mutex);
        state.done = true;
        state.done_cv.notify_all();
    }

    // Guards the subscriber set, the state pointer and the thread pointer. Where both locks are
    // needed, m_passMutex is taken first.
    std::mutex m_mutex;
    // Held for a whole reload pass, so that an object is never reloaded while it goes away.
    std::mutex m_passMutex;
    // Not owned: an object takes itself out in its destructor.
    std::set<CProjectSettings*> m_subscribers;
    std::shared_ptr<ThreadState> m_state;
    std::unique_ptr<std::thread> m_thread;
};

// ---------------------------------------------------------------------------------------------

CProjectSettings::CProjectSettings() : CProjectSettings(true, 0) {}

// Defaults are in place before the load, so there is always a snapshot and a failed load leaves a
// usable object. The watcher starts last, because a reload may come from its thread at once.
CProjectSettings::CProjectSettings(bool watch, int32_t mode) : m_nMode(mode)
{
    auto d = std::make_shared<ProjectSettingsData>();
    ResetProjectSettingsData(*d, mode, false);
    m_data = d;
    CString path;
    if (mode == 1) {
        CVEXLORegistry store(CString("Project"), 3, 0, HKEY_CURRENT_USER, 0);
        store.ReadValue("Last Project", path);
    } else {
        CVEXLORegistry store(0, 0, HKEY_CURRENT_USER, 0);
        store.ReadValue("ProjectSettingsFile 9", path);
    }
    m_strSettingsFile = path;
    LoadProjectSettingsFile(nullptr);
    StartWatcher(watch);
}

CProjectSettings::CProjectSettings(const CProjectSettings& other, bool watch, int32_t mode)
    : CObject(), m_nMode(mode)
{
    m_bShowErrors = other.m_bShowErrors;
    // Both objects share one snapshot. Changing either replaces only its own pointer, so no data
    // needs to be copied.
    m_data = other.Snapshot();
    StartWatcher(watch);
}

CProjectSettings::~CProjectSettings()
{
    // Comes before the load lock is taken: unsubscribing waits for a running reload, and that
    // reload may be waiting for this lock.
    StartWatcher(false);
    std::lock_guard<std::recursive_mutex> lock(m_loadMutex);
    if (m_pArchive) {
        AbortArchive();
    }
}

// The lock covers just the copying of the pointer. The data stays valid while the caller holds it,
// so values that belong together should be read from one snapshot.
std::shared_ptr<const ProjectSettingsData> CProjectSettings::Snapshot() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_data;
}

void CProjectSettings::publish(std::shared_ptr<const ProjectSettingsData> data)
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    m_data = std::move(data);
}

// The caller must hold m_loadMutex from here until publish. Otherwise two changes could start from
// the same snapshot and the later one would undo the earlier.
std::shared_ptr<ProjectSettingsData> CProjectSettings::working_copy() const
{
    return std::make_shared<ProjectSettingsData>(*Snapshot());
}

void CProjectSettings::StartWatcher(bool watch)
{
    // Not under the load lock: the watcher takes that lock while it reloads.
    std::lock_guard<std::mutex> lock(m_watchMutex);
    // Repeated calls with the same value do nothing. A failed subscription leaves the flag false,
    // so the next call tries again.
    if (watch && !m_bWatching) {
        m_bWatching = SettingsWatcher::instance().subscribe(this);
    } else if (!watch && m_bWatching) {
        m_bWatching = false;
        SettingsWatcher::instance().unsubscribe(this);
    }
}

int32_t CProjectSettings::LoadProjectSettingsFile(const char* path) { return load(path, false, false); }

// Returns 1 on success and 0 on failure, with file and archive exceptions handled here. The copy
// is published after those failures too, so the project folder and name follow the requested path
// even when its file cannot be opened.
int32_t CProjectSettings::load(const char* path, bool force, bool derive)
{
    std::lock_guard<std::recursive_mutex> lock(m_loadMutex);
    const CString file = path ? CString(path) : m_strSettingsFile;
    auto w = working_copy();
    w->m_strProjectFolder = GetFolderOfPath(file, true);
    w->m_strProjectName = GetFileNameFromPath(w->m_strProjectFolder, true);
    try {
        if (!OpenArchive(file, 1)) {
            publish(w);
            return 0;
        }
        try {
            SerializeProjectSettings(*m_pArchive, *w, force);
        } catch (CArchiveException*) {
            AbortArchive();
            throw;
        }
        // OpenArchive has just set m_strSettingsFile to the opened file, so this is the project
        // file beside it.
        const CString project_file = GetFolderOfPath(m_strSettingsFile, false) + "vexlo.project";
        // A missing project file is created only in mode 0, from the settings just read. Whether
        // that write succeeds does not affect the result of the load.
        if (!read_project_file(project_file, *w) && m_nMode == 0) {
            if (derive) {
                derive_into(*w, true);
            }
            write_project_file(project_file, *w);
        }
        publish(w);
        // The new settings are already published, so they stay in effect even if closing fails and
        // the result is 0.
        return CloseArchive();
    } catch (CFileException* e) {
        if (m_bShowErrors) {
            e->ReportError();
        }
        e->Delete();
    } catch (CArchiveException* e) {
        if (m_bShowErrors) {
            char message[260] = {};
            e->GetErrorMessage(message, sizeof(message));
            std::string text(message);
            if (e->m_cause == CArchiveException::badSchema) {
                text += "\nIncompatible file version detected.\n";
            } else if (e->m_cause == CArchiveException::badIndex) {
                text += "\nCorrupt SCN file detected.\n";
            }
            std::fprintf(stderr, "%s\n", text.c_str());
        }
        e->Delete();
        AbortArchive();
    }
    publish(w);
    return 0;
}

// Direction 1 opens for loading; any other value creates or empties the file for storing. 0 means
// a null path, and a file that cannot be opened throws a CFileException. There is one m_File, so
// an archive still open is closed first.
int32_t CProjectSettings::OpenArchive(const char* path, int32_t direction)
{
    std::lock_guard<std::recursive_mutex> lock(m_loadMutex);
    if (path == nullptr) {
        return 0;
    }
    if (m_pArchive) {
        CloseArchive();
    }
    CFileException error;
    const UINT flags = direction == 1 ? (CFile::modeRead | CFile::shareDenyWrite | CFile::modeNoFollow)
                                      : (CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::modeNoFollow);
    std::string why;
    if (!open_regular_cfile(m_File, path, flags, &error, &why)) {
        // A missing file leaves the refusal text empty, which lets a caller tell "not there" from
        // "there but refused".
        m_strLoadRefusal = error.m_lOsError == ENOENT ? std::string() : "'" + std::string(path) + "' " + why;
        AfxThrowFileException(error.m_cause, error.m_lOsError, path);
    }
    m_strLoadRefusal.clear();
    m_pArchive = std::make_unique<CArchive>(&m_File, direction == 1 ? CArchive::load : CArchive::store, 4096);
    m_pArchive->m_strFileName = path;
    // Reached only after a successful open, so a failed one keeps the previous settings file name.
    m_strSettingsFile = path;
    return 1;
}

std::string CProjectSettings::LoadRefusal() const
{
    std::lock_guard<std::recursive_mutex> lock(m_loadMutex);
    return m_strLoadRefusal;
}

// The archive is closed before the file, because closing it writes out its buffer. Returns 1 also
// when nothing was open; after an error both are aborted and the result is 0.
int32_t CProjectSettings::CloseArchive()
{
    std::lock_guard<std::recursive_mutex> lock(m_loadMutex);
    try {
        if (m_pArchive) {
            m_pArchive->Close();
        }
        if (m_File.m_hFile != CFile::hFileNull) {
            m_File.Close();
        }
        m_pArchive.reset();
        return 1;
    } catch (CFileException* e) {
        if (m_bShowErrors) {
            e->ReportError();
        }
        e->Delete();
    } catch (CArchiveException* e) {
        if (m_bShowErrors) {
            e->ReportError();
        }
        e->Delete();
    }
    AbortArchive();
    return 0;
}

// Drops the archive without writing what it still buffers, and may be called when nothing is open.
// The lock is recursive, so callers already holding it can come here.
void CProjectSettings::AbortArchive()
{
    std::lock_guard<std::recursive_mutex> lock(m_loadMutex);
    if (m_pArchive) {
        m_pArchive->Abort();
        m_pArchive.reset();
    }
    m_File.Abort();
}

void CProjectSettings::SerializeSettings(CArchive& ar, bool force)
{
    std::lock_guard<std::recursive_mutex> lock(m_loadMutex);
    auto w = working_copy();
    try {
        SerializeProjectSettings(ar, *w, force);
    } catch (...) {
        // A failed load publishes what was read up to the error. A failed store publishes nothing,
        // and the exception goes on to the caller in both cases.
        if (ar.IsLoading()) {
            publish(w);
        }
        throw;
    }
    publish(w);
}

// Also drops an open archive and switches error reports off. The settings file name stays, so a
// later load with a null path reads the same file again.
void CProjectSettings::ResetSettings(bool keep_record)
{
    std::lock_guard<std::recursive_mutex> lock(m_loadMutex);
    if (m_pArchive) {
        AbortArchive();
    }
    m_bShowErrors = false;
    auto w = working_copy();
    ResetProjectSettingsData(*w, m_nMode, keep_record);
    publish(w);
}

void CProjectSettings::SetRangeDefaults()
{
    std::lock_guard<std::recursive_mutex> lock(m_loadMutex);
    auto w = working_copy();
    ::SetRangeDefaults(w->m_Record);
    publish(w);
}

CString CProjectSettings::fallback_folder()
{
    // Without a home folder there is no fallback: empty, never a folder at the file-system root.
    const CString base = GetLocalAppDataFolder(false);
    return base.IsEmpty() ? CString() : base + "/VEXLO/NoProject";
}

CString CProjectSettings::GetFolderPath(DWORD id, bool trailing_separator) const
{
    return folder_path(*Snapshot(), id, trailing_separator);
}

// Takes the data as an argument so that settings not yet published can be used as well. An id
// without a name gives the project folder, and an empty result means that there is no folder at
// all.
CString CProjectSettings::folder_path(const ProjectSettingsData& data, DWORD id, bool trailing_separator)
{
    const ProjectSettingsData* d = &data;
    const CString project = d->m_strProjectFolder.IsEmpty() ? fallback_folder() : d->m_strProjectFolder;
    if (project.IsEmpty()) {
        return CString(); // no project and no home folder: no folder
    }
    const CString name = ProjectFolderName(id);
    CString path;
    if (name.IsEmpty()) {
        path = project;
    } else {
        const bool may_share = (id & ~kSharedRootFolders) == 0;
        const DWORD mask = static_cast<DWORD>(d->m_nFolderMask);
        // With project "/p" and shared root "/s", a shareable "/Tide" lies at "/p/Tide" when the
        // mask holds its id, and at "/s/Tide" when it does not. Every bit of the id must be in the
        // mask. An id with a bit outside kSharedRootFolders stays under the project whatever the
        // mask says.
        const bool under_project = !may_share || d->m_strSharedRoot.IsEmpty() || (mask & id) == id;
        path = (under_project ? project : d->m_strSharedRoot) + name;
    }
    // The case without a folder has returned above, so this cannot turn an empty path into the
    // file-system root.
    if (trailing_separator) {
        path += '/';
    }
    return path;
}

CString CProjectSettings::GetProjectFolder() const { return Snapshot()->m_strProjectFolder; }

CString CProjectSettings::GetSettingsFile() const
{
    // A load changes this name, so the call waits until a running load is finished.
    std::lock_guard<std::recursive_mutex> lock(m_loadMutex);
    return m_strSettingsFile;
}

// Without with_folder the first argument is ignored. A null settings file stands for the current
// one.
CString CProjectSettings::GetProjectFileLocation(const char* settings_file, bool with_folder) const
{
    if (!with_folder) {
        return CString("vexlo.project");
    }
    const CString file = settings_file ? CString(settings_file) : GetSettingsFile();
    return GetFolderOfPath(file, false) + "vexlo.project";
}

// True means that the file exists, not that it could be parsed; see read_project_file.
bool CProjectSettings::ReadProjectFile(const char* path)
{
    std::lock_guard<std::recursive_mutex> lock(m_loadMutex);
    auto w = working_copy();
    if (!read_project_file(CString(path), *w)) {
        return false;
    }
    publish(w);
    return true;
}

bool CProjectSettings::WriteProjectFile(const char* path)
{
    // Works on a snapshot without the load lock, so a slow write does not hold up a reload.
    return write_project_file(CString(path), *Snapshot());
}

bool CProjectSettings::DeriveCrsWkt(bool only_if_empty)
{
    std::lock_guard<std::recursive_mutex> lock(m_loadMutex);
    auto w = working_copy();
    // On failure nothing is published, so readers keep the snapshot they had.
    if (!derive_into(*w, only_if_empty)) {
        return false;
    }
    publish(w);
    return true;
}
