#include "events/event_file_io.h"

#include "events/event_shared_data.h"
#include "foundation/files/move_aside.h"
#include "foundation/files/own_folders.h"
#include "foundation/files/path_text.h"
#include "foundation/logging/output_failures.h"
#include "foundation/logging/slog.h"
#include "foundation/system/os_environment.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

CEventFileIO::CEventFileIO(CEventSharedData& shared) : CEventThread("EventIO"), m_shared(shared)
{
    m_shared.Lock();
    m_shared.FiredEventsQueued = [this] { Wake(); };
    m_shared.Unlock();
}

CEventFileIO::~CEventFileIO()
{
    m_shared.Lock();
    m_shared.FiredEventsQueued = nullptr;
    m_shared.Unlock();
    close_database();
    m_lock.Release();
}

void CEventFileIO::OnCommand(EventThreadCommand command)
{
    switch (command) {
    case kEventRecord:
        m_recording = true;
        break;
    case kEventStop:
        m_recording = false;
        break;
    case kEventPause:
        DebugTrace("%s EVENT PAUSE\n", "CEventFileIO::MainLoop");
        m_recording = false;
        break;
    case kEventSettings:
        OnCommandSettings();
        break;
    default:
        break;
    }
}

void CEventFileIO::MainLoop()
{
    // Waiting for the lock: the next try after the asking process's head start, or after 1 ms
    // when the last try failed (each try itself lasts up to kLockTryMs). Holding the file: the
    // request of another process ends the wait.
    DWORD wait = kIdleWaitMs;
    ipc::Event* watched = nullptr;
    if (m_openPending) {
        const auto now = std::chrono::steady_clock::now();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_notBefore - now).count();
        wait = left > 1 ? static_cast<DWORD>(std::min<int64_t>(left, kIdleWaitMs)) : 1;
    } else if (m_db.IsOpen() && m_lock.Held()) {
        watched = m_lock.RequestEvent();
    }
    TakeCommands(wait, watched);
    // Hand-over: another process asks for the file.
    if (m_db.IsOpen() && m_lock.Held() && m_lock.Requested()) {
        close_database();
        m_lock.Release();
        m_openPending = true;
        m_notBefore = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOverMs);
    }
    open_pending();
    drain();
    publish_state();
}

void CEventFileIO::publish_state()
{
    m_recordingSeen = m_recording;
    m_openSeen = m_db.IsOpen();
    m_heldSeen = m_lock.Held();
}

void CEventFileIO::open_pending()
{
    if (!m_openPending || std::chrono::steady_clock::now() < m_notBefore) {
        return;
    }
    if (m_path.empty()) {
        m_openPending = false;
        return;
    }
    // The lock first; the file is opened only while it is held.
    if (!m_lock.Acquire(kLockTryMs)) {
        return;
    }
    m_openPending = false;
    // The folder the settings name, as named (the host's choice), held open: the database (and
    // the check of what is in its place) is reached through it.
    const std::filesystem::path named(m_path);
    const std::string folder = named.has_parent_path() ? named.parent_path().string() : std::string(".");
    std::string folder_refusal;
    if (!m_folder.open(folder, folder, folder_refusal, 0755, false)) {
        m_lock.Release();
        report_open_failure(0, folder_refusal);
        return;
    }
    m_shared.Lock();
    const std::string reached = m_folder.reach(named.filename().string());
    errno = 0;
    bool opened = m_db.Open(CString(reached.c_str()), GenBin::kModeReadWrite);
    int open_errno = errno;
    std::string refusal;
    if (!opened && set_aside(reached, refusal)) {
        errno = 0;
        opened = m_db.Open(CString(reached.c_str()), GenBin::kModeReadWrite);
        open_errno = errno;
    }
    if (opened && m_collectionsPending) {
        store_collections(true);
    }
    m_shared.Unlock();
    if (!opened) {
        // Not an event database, or not openable: nothing is written to it; the lock goes back.
        m_lock.Release();
        report_open_failure(open_errno, refusal);
    } else {
        m_failedPath.clear();
        m_writtenAtOpen = m_written;
        // The database's name (made by this open, or freed by a set-aside) on the disk before any
        // event is counted as stored: a power loss must not take the file with its synced events.
        if (!sync_folder(m_folder.fd())) {
            const std::string what = "the folder of the event database '" + m_path +
                                     "' could not be put on the disk (" + std::strerror(errno) +
                                     "): a power loss may take the database with every event written to it";
            SLog::log_plain(SLog::Error, "%s", what.c_str());
            Vexlo::Logging::NoteOutputFailure(what);
        }
        // Damage found on disk and repaired before the first append: whatever it had taken is
        // named (whatever the log level), and the events of this run go where readers reach them.
        for (const std::string& repair : m_db.Repairs()) {
            SLog::log_plain(SLog::Error, "The event database '%s' was damaged on disk: %s", m_path.c_str(),
                            repair.c_str());
        }
    }
}

bool CEventFileIO::set_aside(const std::string& reached, std::string& refusal)
{
    // Only a regular file that Open refused by its bytes (not a repair it could not write), and
    // only one that holds nothing but parts of a new database's layout and no fired event: the
    // database of a power loss before its first sync. One holding an event is never taken for
    // it, nor any other file.
    struct stat st {};
    const std::string name = std::filesystem::path(m_path).filename().string();
    if (!m_db.Refusal().empty() || ::fstatat(m_folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || !m_db.HoldsNoRecordOf(CString(reached.c_str()), Vexlo::Event::kFiredEventRecordType)) {
        return false;
    }
    std::string moved_to;
    int move_error = 0;
    if (!move_aside(reached, "damaged", moved_to, move_error)) {
        refusal = "it holds no event but what a new database lays out (lost before it reached the disk), and it could not "
                  "be set aside: " +
                  std::string(std::strerror(move_error));
        return false;
    }
    // Named whatever the log level; no event is lost with it (none had reached the disk).
    SLog::log_plain(SLog::Error,
                    "The event database '%s' could not be opened and holds no event, only parts of a new database's "
                    "layout (a power loss before it first reached the disk): it was kept as '%s' and a new one is "
                    "started",
                    m_path.c_str(), m_folder.named(std::filesystem::path(moved_to).filename().string()).c_str());
    return true;
}

void CEventFileIO::close_database()
{
    if (!m_db.IsOpen()) {
        return;
    }
    m_db.Close();
    // Writes into a database whose folder (or the file itself) was removed meanwhile all
    // succeed, and the file is gone at its close: everything written since it was opened is lost.
    struct stat st {};
    if (m_folder.is_open() &&
        ::fstatat(m_folder.fd(), std::filesystem::path(m_path).filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT) {
        const std::string what = "the event database '" + m_path +
                                 "' was removed (the file or its folder) while it was open: the " +
                                 std::to_string(m_written - m_writtenAtOpen) +
                                 " fired events written to it since it was opened are lost";
        SLog::log_plain(SLog::Error, "%s", what.c_str());
        Vexlo::Logging::NoteOutputFailure(what);
    }
}

void CEventFileIO::report_open_failure(int open_errno, const std::string& refusal)
{
    // Once per file: the settings of every later CMD_SETTINGS try the same file again.
    if (m_failedPath == m_path) {
        return;
    }
    m_failedPath = m_path;
    std::string cause;
    struct stat st {};
    const bool exists = refusal.empty() &&
                        ::fstatat(m_folder.fd(), std::filesystem::path(m_path).filename().c_str(), &st,
                                  AT_SYMLINK_NOFOLLOW) == 0;
    if (!refusal.empty()) {
        cause = refusal;
    } else if (exists && S_ISLNK(st.st_mode)) {
        cause = "it is a symbolic link, which is never followed";
    } else if (exists && !S_ISREG(st.st_mode)) {
        cause = "it is not a regular file";
    } else if (!m_db.Refusal().empty()) {
        cause = m_db.Refusal() + "; nothing is appended to it";
    } else if (open_errno != 0) {
        cause = std::strerror(open_errno);
    } else if (exists) {
        cause = "it is not an event database, and is left as it is";
    } else {
        cause = "it could not be made";
    }
    // Level 4, as every other failure to write output.
    SLog::log_plain(SLog::Error,
                    "The event database '%s' could not be opened: %s; fired events are dropped until the eventing "
                    "settings name a database that opens",
                    m_path.c_str(), cause.c_str());
    Vexlo::Logging::NoteOutputFailure("the event database '" + m_path + "' could not be opened (" + cause +
                                      "); fired events were dropped");
}

void CEventFileIO::OnCommandSettings()
{
    DebugTrace("S: %s, New OnCmdSettings\n", "CEventFileIO::OnCommandSettings");
    m_shared.Lock();
    std::string path;
    std::string shown;
    // A path that fills its field without an end was cut to it: it names another file than the
    // host meant, and is refused (no database: the events are lost, reported once per path).
    const auto& field = m_shared.EventSettings.m_record.eventDatabasePath;
    if (m_shared.EventSettings.m_record.writeMode != 2 && !PathFieldText(field, sizeof field, path, shown) &&
        m_refusedPaths.insert(shown).second) {
        const std::string cause = "The event database's path fills its " + std::to_string(sizeof field) +
                                  "-byte field without an end ('" + shown +
                                  "'): it is refused; fired events are dropped until the eventing settings name "
                                  "a database that fits";
        SLog::log_plain(SLog::Error, "%s", cause.c_str());
        Vexlo::Logging::NoteOutputFailure(cause);
    }
    // An open database is the one m_path names (opened through its held folder).
    const std::string open_path = m_db.IsOpen() ? m_path : std::string();
    // A path that failed to open before is tried again.
    const bool differ = m_db.IsOpen() ? path != open_path : (path != m_path || !m_openPending);
    if (differ) {
        close_database();
        m_lock.Release();
        m_path = path;
        m_openPending = !path.empty();
        m_notBefore = {};
        m_collectionsPending = m_openPending;
    } else if (m_db.IsOpen()) {
        store_collections(false);
    } else {
        m_collectionsPending = true;
    }
    m_shared.Unlock();
    if (m_openPending) {
        open_pending();
    }
}

void CEventFileIO::store_collections(bool write_directory)
{
    for (sEventingWrapper& set : m_shared.EventSettings) {
        m_db.WriteClassCollection(set.id, set.classes);
        m_db.WriteTemplateCollection(set.id, set.templates);
    }
    m_db.Flush(write_directory);
    m_collectionsPending = false;
}

void CEventFileIO::drain()
{
    m_shared.Lock();
    if (m_openPending) {
        // Waiting for the file: the events stay queued.
        m_shared.Unlock();
        return;
    }
    const int32_t mode = m_shared.EventSettings.m_record.writeMode;
    while (!m_shared.FiredEvents.empty()) {
        const Vexlo::Event::CFiredEvent& event = m_shared.FiredEvents.front();
        const bool wanted = mode == 1 || (mode == 0 && m_recording);
        if (m_db.IsOpen() && wanted && m_db.WriteFiredEvent(event)) {
            ++m_written;
        } else {
            if (m_db.IsOpen() && wanted && m_failedWrites++ == 0) {
                // A full disk or a failing device: the event is lost, which the program reports.
                Vexlo::Logging::NoteOutputFailure("an event could not be written to the event database");
            }
            ++m_dropped;
        }
        m_shared.FiredEvents.pop_front();
    }
    m_shared.Unlock();
}
