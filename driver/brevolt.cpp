#include "driver/brevolt.h"
#include "driver/stop_signals.h"
#include "driver/session_listener.h"
#include "driver/event_threads.h"

#include "driver/file_io.h"
#include "foundation/files/path_helpers.h"
#include "foundation/files/path_text.h"
#include "foundation/base/format.h"
#include "foundation/logging/output_failures.h"
#include "foundation/logging/slog.h"
#include "foundation/settings/registry_settings.h"
#include "platform/registry/registry.h"
#include "foundation/text/memory_text.h"
#include "foundation/time/time_conversions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace {

// Levels of the driver's log lines.
constexpr int32_t kDebug = 0;
constexpr int32_t kInfo = 1;
constexpr int32_t kError = 4;
// Longest wait for the writer to finish its files after the Exit event before it is reported.
constexpr auto kWriterReportAfter = std::chrono::seconds(10);
// The command wait of a loop without idle work: a host that has gone is noticed within it.
constexpr DWORD kIdleWaitMs = 100;
// How often the loop looks whether the host still exists.
constexpr auto kHostCheckInterval = std::chrono::milliseconds(200);
// How long a driver waits for its host's first sign (a command, or the settings buffer laid
// out) before it ends: a "Prefix" that names no host would otherwise keep it waiting for ever.
// A host lays its settings buffer out before or right after it starts the driver.
constexpr double kDefaultHostWaitSeconds = 30.0;
constexpr const char* kHostWaitVariable = "VEXLO_HOST_WAIT_SECONDS";

// The wait for the host from the environment: a positive number of seconds; anything else is
// reported and the default taken.
std::chrono::milliseconds host_wait_from_environment()
{
    double seconds = kDefaultHostWaitSeconds;
    if (const char* text = std::getenv(kHostWaitVariable); text && *text) {
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(text, &end);
        if (errno == 0 && end != text && *end == '\0' && value > 0.0 && value <= 86400.0) {
            seconds = value;
        } else {
            std::fprintf(stderr, "brevolt: %s=\"%s\" is not a number of seconds from above 0 to 86400; the driver "
                                 "waits %.0f s for its host\n",
                         kHostWaitVariable, text, kDefaultHostWaitSeconds);
        }
    }
    return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(seconds * 1000.0)));
}
// A result buffer name of block 2 fits 16 bytes with its terminating NUL.
constexpr int kBufferNameSize = 16;
// The host names three result buffers (adjustment, IE, fix); more records are not read.
constexpr int kBufferNameCount = 3;
// Computation k: its definition in block 20 + 2k, its observation entries in block 21 + 2k.
constexpr int kFirstComputationBlock = 20;
// Kinds of host records whose oversize is reported (bits of m_reportedOversize).
constexpr uint32_t kOversizeAdjustment = 1;
constexpr uint32_t kOversizeObservation = 2;
constexpr uint32_t kOversizeFixHeader = 4;
constexpr uint32_t kOversizeNode = 8;
constexpr uint32_t kOversizeIe = 16;
constexpr uint32_t kOversizeIeNode = 32;

const char* oversize_name(uint32_t what)
{
    switch (what) {
    case kOversizeAdjustment:
        return "adjustment result";
    case kOversizeObservation:
        return "observation result";
    case kOversizeFixHeader:
        return "fix header";
    case kOversizeNode:
        return "node result";
    case kOversizeIe:
        return "IE record";
    default:
        return "IE node result";
    }
}

// The host's process id from a prefix made with "%08X_%04d"; 0 when it has another form.
pid_t host_pid_of_prefix(const std::string& prefix)
{
    if (prefix.size() < 9 || prefix[8] != '_') {
        return 0;
    }
    const std::string hex = prefix.substr(0, 8);
    char* end = nullptr;
    const unsigned long value = std::strtoul(hex.c_str(), &end, 16);
    return end && *end == '\0' ? static_cast<pid_t>(value) : 0;
}

// The lock of a shared buffer (shared for a reader) for one reading, released on every way out
// of the scope. Taking it may throw; then nothing is held.
class BufferLock {
public:
    explicit BufferLock(CIpcRecordBuffer* buffer) : m_buffer(buffer), m_locked(buffer && buffer->Lock()) {}
    ~BufferLock()
    {
        if (m_locked) {
            m_buffer->Unlock();
        }
    }
    BufferLock(const BufferLock&) = delete;
    BufferLock& operator=(const BufferLock&) = delete;
    bool Locked() const { return m_locked; }

private:
    CIpcRecordBuffer* m_buffer;
    bool m_locked;
};

} // namespace

CBrevolt::CBrevolt(int driver_index) : m_projectSettings(false, 0)
{
    SetThreadNameApplication();
    m_parentPid = getppid();
    m_nDriverIndex = driver_index;
    m_hostWait = host_wait_from_environment();
    LoadRegistrySettings();
    m_processLogger.write(kInfo, "Starting.");
    Vexlo::MultiThreading::QueueConsumer<LogMessage>::Start(LogConsumer(&m_logQueue, &m_processLogger));
    m_pLogger = std::make_shared<LogWrapper>(&m_logQueue);
    if (const std::string refusal = m_projectSettings.LoadRefusal(); !refusal.empty()) {
        // A FIFO, a device or a link where the project's settings file belongs (the project
        // folder may be others' to write): refused without a wait, and the run goes on as for a
        // project without one.
        m_pLogger->write(kError, "The project settings file " + refusal +
                                     ": it is not read, and the project's settings keep their defaults");
    }
    // Every failure to reach the host ends the driver with its cause on stderr and in the log
    // and a failure status: a driver without its channel would only wait for ever.
    std::string failure;
    if (const char* prefix = std::getenv("Prefix"); prefix && *prefix) {
        try {
            m_pChannel = std::make_unique<CChildProcess>(CString(prefix));
            if (!m_pChannel->IsComplete()) {
                failure = format_string("The host channel \"%s\" could not be opened: %s", prefix,
                                        m_pChannel->Failure().c_str());
            }
        } catch (const std::exception& e) {
            failure = format_string("The host channel \"%s\" could not be opened: %s", prefix, e.what());
        }
        m_hostPid = host_pid_of_prefix(prefix);
    } else {
        failure = "The environment variable \"Prefix\" is empty: there is no host channel";
    }
    if (!failure.empty()) {
        m_pChannel.reset();
        m_exitStatus = 1;
        std::fprintf(stderr, "brevolt: %s\n", failure.c_str());
        m_pLogger->write(kError, failure);
    }
    m_nRunning = m_pChannel ? 1 : 0;
    m_pFileIO = std::make_unique<CFileIO>(*m_pLogger, m_nWriteBadNodes != 0);
    try {
        m_writerThread = std::thread([this] {
            m_pFileIO->Run();
            m_writerDone = true;
        });
    } catch (const std::system_error& e) {
        m_pLogger->write(kError, format_string("CBrevolt::CBrevolt: the result-file writer thread could not start: %s",
                                               e.what()));
        m_exitStatus = 1;
        m_nRunning = 0;
    }
    // The event-database writer and the fired-event monitor, which need the host's objects too.
    if (m_pChannel) {
        try {
            AddListener(std::make_unique<CEventThreads>(*this, CEventSharedData::GetInstance()));
        } catch (const std::exception& e) {
            const std::string cause = format_string("The event threads could not be started: %s", e.what());
            std::fprintf(stderr, "brevolt: %s\n", cause.c_str());
            m_pLogger->write(kError, cause);
            m_exitStatus = 1;
            m_nRunning = 0;
        }
    }
    // The session reader: the recording writers take its active line as their survey line.
    auto session = std::make_unique<CSessionListener>(m_pLogger);
    m_pSession = session.get();
    AddListener(std::move(session));
    // The recording object with its grid and point-file writers joins here through AddListener.
}

CBrevolt::~CBrevolt()
{
    StopWriter();
    m_pLogger->write(kInfo, "Shutting Down.");
    m_listeners.clear();
    Vexlo::MultiThreading::QueueConsumer<LogMessage>::StopAndJoin(m_logQueue);
    m_processLogger.write(kDebug, "Cleared FiFo buffers.");
    m_pAdjResults.reset();
    m_pFixResults.reset();
    m_pIeResults.reset();
    m_pEventSettings.reset();
    m_pChannel.reset();
    m_processLogger.write(kDebug, "Cleaned Main process.");
    m_pFileIO.reset();
    m_sysDefs.RemoveAll();
    m_objDefs.RemoveAll();
    m_obsDefs.RemoveAll();
    m_nodeDefs.RemoveAll();
    m_hdrList.RemoveAll();
    m_adjDefs.RemoveAll();
    m_processLogger.write(kDebug, "Cleaned Lists");
    CVEXLORegistry store(CString("Brevolt"), 2, 3, HKEY_CURRENT_USER, 0);
    store.WriteValue("SPD SurveyLine (-1=global, 0=true, 1=grid)", static_cast<int>(m_nSurveyLineMode));
    m_processLogger.write(kDebug, "shutdown Done.");
}

void CBrevolt::LoadRegistrySettings()
{
    CVEXLORegistry store(CString("Brevolt"), 2, 3, HKEY_CURRENT_USER, 0);
    int value = 0;
    if (store.ReadValue("Write Bad Nodes", value)) {
        m_nWriteBadNodes = value;
    } else {
        store.WriteValue("Write Bad Nodes", static_cast<int>(m_nWriteBadNodes));
    }
    if (store.ReadValue("SPD SurveyLine (-1=global, 0=true, 1=grid)", value)) {
        m_nSurveyLineMode = value;
    }
    if (store.ReadValue("Report Memory Usage [min]", value)) {
        m_nMemoryReportMinutes = value;
    }
    if (store.ReadValue("Grid Cache Mode [0-3]", value)) {
        m_nGridCacheMode = value;
    }
    if (store.ReadValue("Grid Cache Interval [sec]", value)) {
        m_nGridCacheInterval = value;
    }
    m_processLogger.Configure("Brevolt\\Brevolt", &store, true, 5);
    if (SLog::detail::level.load() != 0 && !SLog::file_open()) {
        // Without its file every later line reaches only the console: say where it should be
        // and why it is not (the folder, usually: a project folder that cannot be made).
        const std::filesystem::path path(m_processLogger.LogFilePath());
        if (path.empty()) {
            std::fprintf(stderr, "brevolt: no log folder (no project folder and no home folder: set HOME); "
                                 "log lines go to the console only\n");
        } else {
            // What follows the file's quoted name: the refused folder, or what is in the file's
            // place (a FIFO, a device: refused without a wait) or the system's error.
            std::string cause;
            if (const std::string& folder = m_processLogger.LogFolderRefusal(); !folder.empty()) {
                cause = "could not be opened: " + folder;
            } else {
                cause = SLog::file_refusal();
                if (cause.empty()) {
                    cause = "could not be opened";
                }
            }
            std::fprintf(stderr, "brevolt: the log file '%s' %s; log lines go to the console only\n", path.c_str(),
                         cause.c_str());
            // The log is output too: the run's record of what happened is not where it belongs.
            Vexlo::Logging::NoteOutputFailure("the log file '" + path.string() + "' " + cause +
                                              "; log lines went to the console only");
        }
    }
    m_processLogger.write(kInfo, m_nDriverIndex != 0 ? "Detected Mode: Online" : "Detected Mode: Replay");
    m_processLogger.write(kInfo, m_nWriteBadNodes != 0 ? "Writing bad nodes: Enabled" : "Writing bad nodes: Disabled");
}

CString CBrevolt::GetResultName() const { return m_strResultName; }

CString ResultFileNameIn(const CString& folder, const CString& host_name)
{
    std::string file = host_name.str();
    if (const size_t sep = file.find_last_of("\\/"); sep != std::string::npos) {
        file.erase(0, sep + 1);
    }
    if (const size_t dot = file.find_last_of('.'); dot != std::string::npos) {
        file.erase(dot);
    }
    if (file.empty() || file == "." || file == "..") {
        file = "Result";
    }
    return folder + CString(file + ".res");
}

CString CBrevolt::GetResultFileName(const CString& host_name)
{
    const CString folder = m_projectSettings.GetFolderPath(kFolderResults, true);
    // The project folder, or the fallback folder that stands in for it (a folder id of no
    // sub-folder names the project's own folder).
    m_strResultRoot = m_projectSettings.GetFolderPath(0, false);
    if (m_projectSettings.GetProjectFolder().IsEmpty() && !m_reportedNoProject) {
        // Results still go somewhere, but the user must learn where and why; the recording's
        // files, which must lie in the project, cannot be written at all.
        m_reportedNoProject = true;
        const std::string cause =
            format_string("No project folder is set in the settings store '%s' (it may be missing, refused or "
                          "unreadable): results go to '%s'",
                          registry::store_path(HKEY_CURRENT_USER).c_str(), folder.GetString());
        m_pLogger->write(kError, cause);
        Vexlo::Logging::NoteOutputFailure(cause);
    }
    return ResultFileNameIn(folder, host_name);
}

bool CBrevolt::HostLaidOutSettings()
{
    CIpcRecordBuffer* settings = m_pChannel->SettingsBuffer();
    if (!settings) {
        return false;
    }
    // Never waits: a host that holds the lock is there, and is looked at again next time.
    try {
        auto& buffer = settings->Buffer();
        if (!buffer.LockShared(0)) {
            return false;
        }
        const bool laid_out = buffer.GetBlockCount() > 0;
        buffer.Unlock();
        return laid_out;
    } catch (const std::exception&) {
        return false; // a layout that cannot be mapped is no host's yet
    }
}

bool CBrevolt::HostAlive() const
{
    if (getppid() != m_parentPid) {
        return false;
    }
    if (m_hostPid > 0 && kill(m_hostPid, 0) != 0 && errno == ESRCH) {
        return false;
    }
    return true;
}

void CBrevolt::ReportMemoryUsage()
{
    m_pLogger->write(kDebug, "Current memory usage:" + FormatMemorySize(GetProcessMemoryUsage()));
}

void CBrevolt::PostControl(WriterCommandKind kind)
{
    WriterCommand command;
    command.kind = kind;
    command.resultName = GetResultName();
    command.folderRoot = m_strResultRoot;
    m_pFileIO->Post(std::move(command));
}

void CBrevolt::QueueResults(WriterCommandKind kind, std::unique_ptr<sFiFoRecord> record)
{
    WriterCommand command;
    command.kind = kind;
    command.record = std::move(record);
    m_pFileIO->Post(std::move(command));
}

void CBrevolt::FailChannel(const std::string& cause)
{
    m_pLogger->write(kError, cause);
    std::fprintf(stderr, "brevolt: %s\n", cause.c_str());
    m_exitStatus = 1;
    if (m_nRecording != 0 || m_nPaused != 0) {
        OnCommandStop();
    }
    OnCommandExit();
}

void CBrevolt::MainLoop()
{
    m_lastReport = GetCurrentUtcTime();
    ReportMemoryUsage();
    const auto started = std::chrono::steady_clock::now();
    auto last_host_check = started;
    // Until the host's first command or its laid-out settings buffer, the channel may name no
    // host at all.
    bool host_seen = false;
    while (m_nRunning != 0) {
        const CVEXLOTime now = GetCurrentUtcTime();
        if (now - m_lastReport >= m_nMemoryReportMinutes * 60.0) {
            ReportMemoryUsage();
            m_lastReport = now;
        }
        DWORD result = WAIT_TIMEOUT;
        // The listeners' idle passes as often as the most eager asks (the recording, 5 to 100 ms
        // by how busy the host's ping rings are); with none asking, only the host's liveness is
        // looked at between commands, kIdleWaitMs apart.
        DWORD wait = kIdleWaitMs;
        for (const auto& l : m_listeners) {
            wait = std::min<DWORD>(wait, l->IdleWaitMs());
        }
        m_pChannel->WaitEvent(EVT_NEW_SETTINGS, wait, &result);
        if (result == WAIT_OBJECT_0) {
            host_seen = true;
            m_pChannel->ResetEventByIndex(EVT_NEW_SETTINGS);
            int code = CMD_UNDEFINED;
            try {
                code = m_pChannel->ReadCommand();
            } catch (const std::exception& e) {
                FailChannel(format_string("The host's command could not be read: %s", e.what()));
                break;
            }
            for (auto& l : m_listeners) {
                l->OnCommandTaken(code);
            }
            Dispatch(code);
            if (code == CMD_TRIGGER || code == CMD_RES_UPDATE || code == CMD_FIX_UPDATE) {
                m_pChannel->SignalEvent(EVT_UPDATE_READY);
            }
            m_pChannel->SignalEvent(EVT_SETTINGS_READ);
        } else if (result != WAIT_TIMEOUT) {
            FailChannel("The host channel's command event failed");
            break;
        } else if (const auto t = std::chrono::steady_clock::now(); t - last_host_check >= kHostCheckInterval) {
            last_host_check = t;
            host_seen = host_seen || HostLaidOutSettings();
            if (!host_seen && (t - started >= m_hostWait || !HostAlive())) {
                // Nothing of the driver's was written; it ends, and its named objects with it.
                FailChannel(format_string(
                    "No host answered on the channel \"%s\" within %.1f s (no command came, and no host laid out "
                    "its settings buffer%s): the driver ends. Its host starts it and names the channel in "
                    "\"Prefix\"; %s sets the wait",
                    m_pChannel->Prefix().GetString(),
                    std::chrono::duration<double>(t - started).count(),
                    HostAlive() ? "" : "; the host process that the channel names has ended", kHostWaitVariable));
                break;
            }
            if (!HostAlive()) {
                m_pLogger->write(kError, "The host process has ended without CMD_EXIT: finishing the result files");
                if (m_nRecording != 0 || m_nPaused != 0) {
                    OnCommandStop();
                }
                OnCommandExit();
            }
        }
        for (auto& l : m_listeners) {
            l->OnIdle();
        }
        // Taken also in the pass whose command ended the loop: the driver then still ends by the
        // signal, as its parent expects of a process it signalled.
        if (const int signal_number = take_stop_signal(); signal_number != 0) {
            // Asked to end (by a user, a service manager, a closed terminal): the files are
            // finished as when the host goes, and the named objects go with the driver.
            m_stopSignal = signal_number;
            const std::string cause = format_string("The driver was asked to end by %s: %s",
                                                    stop_signal_name(signal_number),
                                                    m_nRecording != 0 || m_nPaused != 0 ? "finishing the result files"
                                                                                        : "it ends");
            m_pLogger->write(kError, cause);
            std::fprintf(stderr, "brevolt: %s\n", cause.c_str());
            if (m_nRunning != 0) {
                if (m_nRecording != 0 || m_nPaused != 0) {
                    OnCommandStop();
                }
                OnCommandExit();
            }
        }
    }
    ReportOutputFailures();
}

void CBrevolt::ReportOutputFailures()
{
    const uint64_t count = Vexlo::Logging::OutputFailureCount();
    if (count == 0) {
        return;
    }
    // A full disk or a failing device, a file or folder that could not be opened or was refused,
    // data the host overwrote before it was read: the files are whole up to what was written,
    // but output was lost; the driver ends with status 1.
    for (const std::string& what : Vexlo::Logging::OutputFailures()) {
        m_pLogger->write(kError, "Output was lost: " + what);
    }
    const std::string summary =
        format_string("%llu failure%s lost output; the driver ends with status 1", static_cast<unsigned long long>(count),
                      count == 1 ? "" : "s");
    m_pLogger->write(kError, summary);
    std::fprintf(stderr, "brevolt: %s\n", summary.c_str());
    m_exitStatus = 1;
}

void CBrevolt::Dispatch(int code)
{
    switch (code) {
    case CMD_INIT:
        m_pLogger->write(kDebug, "CMD_INIT");
        OnCommandInit();
        break;
    case CMD_PLAY:
        OnCommandPlay();
        break;
    case CMD_SETTINGS:
        m_pLogger->write(kDebug, "CMD_SETTINGS");
        OnCommandSettings();
        break;
    case CMD_STOP:
        OnCommandStop();
        break;
    case CMD_PAUSE:
        OnCommandPause();
        break;
    case CMD_EXIT:
        OnCommandExit();
        break;
    case CMD_RES_UPDATE:
        OnCommandResUpdate();
        for (auto& l : m_listeners) {
            l->OnResultsUpdated();
        }
        break;
    case CMD_RECORD:
        OnCommandRecord();
        break;
    case CMD_FIX_UPDATE:
        OnCommandFixUpdate();
        break;
    case CMD_SPLIT:
        OnCommandSplit();
        break;
    case CMD_TRIGGER:
    case CMD_RESET:
    case CMD_RAW_UPDATE:
        break;
    default:
        m_pLogger->write(kDebug, format_string("Ignored command code %d", code));
        break;
    }
}

CString CBrevolt::ReadBlockText(int block)
{
    CIpcRecordBuffer* settings = m_pChannel->SettingsBuffer();
    auto& m = settings->Buffer();
    if (block > m.GetBlockCount()) {
        return CString();
    }
    // The whole block, whatever its record count says; the text ends at its first NUL or at the
    // block's end.
    const int size = m.GetBlockSize(block - 1);
    const uint8_t* data = m.GetBlockData(block - 1);
    if (size <= 0 || !data) {
        return CString();
    }
    std::string text;
    std::string shown;
    if (!PathFieldText(reinterpret_cast<const char*>(data), static_cast<size_t>(size), text, shown)) {
        // A name cut to its field names another file than the host meant: refused, and the
        // results under the host's name are lost (noted once for each cut name).
        if (m_refusedNames.insert(shown).second) {
            const std::string cause = format_string(
                "The host's result name fills its %d-byte field without an end ('%s'): it is refused, and the "
                "results are recorded under the name that stands in for a missing one",
                size, shown.c_str());
            m_pLogger->write(kError, cause);
            Vexlo::Logging::NoteOutputFailure(cause);
        }
        return CString();
    }
    return CString(text.c_str());
}

template <class Read> CBrevolt::SettingsRead CBrevolt::ReadSettings(const char* command, Read read)
{
    CIpcRecordBuffer* settings = m_pChannel->SettingsBuffer();
    if (!settings) {
        return SettingsRead::kNotLocked;
    }
    try {
        BufferLock lock(settings);
        if (!lock.Locked()) {
            return SettingsRead::kNotLocked;
        }
        read(*settings);
        return SettingsRead::kRead;
    } catch (const std::exception& e) {
        m_pLogger->write(kError, format_string("%s: the settings buffer could not be read: %s", command, e.what()));
        return SettingsRead::kFailed;
    }
}

void CBrevolt::OnCommandInit()
{
    CString host_name;
    const SettingsRead read = ReadSettings("CMD_INIT", [&](CIpcRecordBuffer& settings) {
        // Names of the three result buffers: adjustment, IE, fix; each at most 16 bytes with its
        // NUL. A longer record is refused rather than cut into another buffer's name. Only the
        // first 16 bytes of a record are read, whatever record size the host states.
        std::vector<CString> names;
        auto& m = settings.Buffer();
        if (m.GetBlockCount() >= 2) {
            const int count = std::min(kBufferNameCount, std::max(0, m.GetRecordCount(1)));
            const int size = m.GetRecordSize(1);
            for (int r = 1; r <= count && size > 0; ++r) {
                char record[kBufferNameSize + 1] = {};
                if (!settings.ReadRecord(2, r, record, kBufferNameSize)) {
                    break;
                }
                const size_t length = strnlen(record, static_cast<size_t>(std::min(size, kBufferNameSize)));
                if (length >= static_cast<size_t>(kBufferNameSize)) {
                    m_pLogger->write(kError, format_string("CMD_INIT: result buffer name %d is longer than %d bytes "
                                                           "and is refused",
                                                           r, kBufferNameSize - 1));
                    names.emplace_back();
                    continue;
                }
                names.emplace_back(record);
            }
        }
        m_pAdjResults.reset();
        m_pIeResults.reset();
        m_pFixResults.reset();
        if (names.size() >= 3 && !names[0].IsEmpty() && !names[1].IsEmpty() && !names[2].IsEmpty()) {
            m_pAdjResults = std::make_unique<CIpcRecordBuffer>(names[0], 0);
            m_pIeResults = std::make_unique<CIpcRecordBuffer>(names[1], 0);
            m_pFixResults = std::make_unique<CIpcRecordBuffer>(names[2], 0);
        } else {
            m_pLogger->write(kError, "CMD_INIT: the settings do not name the three result buffers; "
                                     "no results will be read");
        }
        // A repeated CMD_INIT replaces the set-up rather than appending it a second time.
        m_nodeDefs.RemoveAll();
        m_obsDefs.RemoveAll();
        m_objDefs.RemoveAll();
        m_sysDefs.RemoveAll();
        m_hdrList.RemoveAll();
        const int blocks = m.GetBlockCount();
        if (blocks >= 3) {
            m_nodeDefs.ReadFromIpc(settings, 3);
        }
        if (blocks >= 4) {
            m_obsDefs.ReadFromIpc(settings, 4);
        }
        if (blocks >= 5) {
            m_objDefs.ReadFromIpc(settings, 5);
        }
        if (blocks >= 6) {
            m_sysDefs.ReadFromIpc(settings, 6);
        }
        if (blocks >= 7) {
            m_hdrList.ReadFromIpc(settings, 7);
        }
        host_name = ReadBlockText(8);
    });
    if (read == SettingsRead::kNotLocked) {
        return;
    }
    // The writer gets the definition blocks as they are now; later changes of these lists do
    // not reach a result file it is assembling.
    WriterCommand setup;
    setup.kind = WriterCommandKind::kSetup;
    setup.definitions = std::make_shared<const std::vector<uint8_t>>(
        DefinitionBlocks(m_obsDefs, m_nodeDefs, m_sysDefs, m_objDefs));
    m_pFileIO->Post(std::move(setup));
    if (read == SettingsRead::kRead) {
        m_strResultName = GetResultFileName(host_name);
    }
    try {
        m_pEventSettings = std::make_unique<CIpcRecordBuffer>(CString("SEvtSettings"), 0);
    } catch (const std::exception& e) {
        m_pEventSettings.reset();
        m_pLogger->write(kError, format_string("CMD_INIT: the event settings buffer could not be opened: %s", e.what()));
    }
    m_pLogger->write(kDebug, format_string("New result file '%s'", GetResultName().GetString()));
    for (auto& l : m_listeners) {
        l->OnInit(*m_pChannel->SettingsBuffer());
    }
}

void CBrevolt::OnCommandSettings()
{
    CString host_name;
    const SettingsRead read = ReadSettings("CMD_SETTINGS", [&](CIpcRecordBuffer& settings) {
        host_name = ReadBlockText(8);
        WriterCommand command;
        command.kind = WriterCommandKind::kIndexKeys;
        command.keys = ReadIndexKeys(settings);
        m_pFileIO->Post(std::move(command));
        m_adjDefs.RemoveAll();
        m_adjDefs.ReadFromIpc(settings, kFirstComputationBlock, &m_obsDefs, &m_nodeDefs);
    });
    if (read == SettingsRead::kNotLocked) {
        return;
    }
    m_strResultName = GetResultFileName(host_name);
    m_pLogger->write(kDebug, format_string("New result file '%s'", GetResultName().GetString()));
    for (auto& l : m_listeners) {
        l->OnSettings(*m_pChannel->SettingsBuffer());
    }
}

void CBrevolt::OnCommandRecord()
{
    m_pLogger->write(kDebug, "CMD_RECORD");
    ReportMemoryUsage();
    m_lastReport = GetCurrentUtcTime();
    // The writer starts new chains unless this Record ends a Pause; it does so in the order of
    // its queue, after the files of an earlier Stop are finished.
    PostControl(WriterCommandKind::kRecord);
    m_nRecording = 1;
    m_nPaused = 0;
    for (auto& l : m_listeners) {
        l->OnRecord();
    }
}

void CBrevolt::OnCommandStop()
{
    m_pLogger->write(kDebug, "CMD_STOP");
    ReportMemoryUsage();
    PostControl(WriterCommandKind::kStop);
    m_nRecording = 0;
    m_nPaused = 0;
    for (auto& l : m_listeners) {
        l->OnStop();
    }
    ReportMemoryUsage();
    m_lastReport = GetCurrentUtcTime();
}

void CBrevolt::OnCommandPause()
{
    m_pLogger->write(kDebug, "CMD_PAUSE");
    PostControl(WriterCommandKind::kPause);
    m_nRecording = 0;
    m_nPaused = 1;
    for (auto& l : m_listeners) {
        l->OnPause();
    }
}

void CBrevolt::OnCommandPlay()
{
    m_pLogger->write(kDebug, "CMD_PLAY");
    ReportMemoryUsage();
    m_lastReport = GetCurrentUtcTime();
    for (auto& l : m_listeners) {
        l->OnPlay();
    }
}

void CBrevolt::OnCommandSplit()
{
    m_pLogger->write(kDebug, "CMD_SPLIT");
    CString host_name;
    const SettingsRead read =
        ReadSettings("CMD_SPLIT", [&](CIpcRecordBuffer&) { host_name = ReadBlockText(8); });
    if (read == SettingsRead::kRead) {
        m_strResultName = GetResultFileName(host_name);
        m_pLogger->write(kDebug, format_string("New result file '%s'", GetResultName().GetString()));
        PostControl(WriterCommandKind::kSplit);
        m_nRecording = 1;
        m_nPaused = 0;
    }
    if (CIpcRecordBuffer* settings = m_pChannel->SettingsBuffer()) {
        for (auto& l : m_listeners) {
            l->OnSplit(*settings);
        }
    }
}

void CBrevolt::OnCommandExit()
{
    m_pLogger->write(kDebug, "CMD_EXIT");
    ReportMemoryUsage();
    m_nRecording = 0;
    StopWriter();
    m_nPaused = 0;
    m_nRunning = 0;
    for (auto& l : m_listeners) {
        l->OnExit();
    }
}

void CBrevolt::StopWriter()
{
    if (!m_writerThread.joinable()) {
        return;
    }
    PostControl(WriterCommandKind::kExit);
    // The writer finishes its files before it ends; a long assembly is reported, never cut.
    const auto start = std::chrono::steady_clock::now();
    bool reported = false;
    while (!m_writerDone.load()) {
        if (!reported && std::chrono::steady_clock::now() - start > kWriterReportAfter) {
            reported = true;
            m_pLogger->write(kError, "The result-file writer is still finishing its files; waiting for it");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_writerThread.join();
}

std::unique_ptr<IndexKeys> CBrevolt::ReadIndexKeys(CIpcRecordBuffer& settings)
{
    auto keys = std::make_unique<IndexKeys>();
    auto& m = settings.Buffer();
    for (int b = kFirstComputationBlock; b < m.GetBlockCount(); b += 2) {
        sAdjDef def{};
        CAdjustDef::InitParameters(def);
        if (!settings.ReadRecord(b, 1, &def, sizeof def)) {
            continue;
        }
        IndexKeys::Adjustment adjustment;
        adjustment.id = def.nId;
        static_assert(sizeof adjustment.name <= sizeof def.szName);
        std::memcpy(adjustment.name, def.szName, sizeof adjustment.name);
        adjustment.name[sizeof adjustment.name - 1] = '\0';
        keys->adjustments.push_back(adjustment);
        const int count = ReadableRecordCount(settings, b + 1);
        for (int k = 1; k <= count; ++k) {
            sAdjObsEntry obs{};
            obs.SetDefault();
            if (!settings.ReadRecord(b + 1, k, &obs, sizeof obs)) {
                continue;
            }
            keys->observations.push_back({def.nId, obs.nObsId});
            if (const sObsDef* o = m_obsDefs.Find(obs.nObsId)) {
                for (int32_t node : {o->nNodeA, o->nNodeB}) {
                    if (node > 0) {
                        keys->nodes.push_back({def.nId, node});
                    }
                }
            }
        }
    }
    return keys;
}

void CBrevolt::ReportOversize(CIpcRecordBuffer& buffer, int block, size_t size, uint32_t what)
{
    const int32_t record_size = buffer.Buffer().GetRecordSize(block - 1);
    if (record_size > static_cast<int32_t>(size) && (m_reportedOversize & what) == 0) {
        m_reportedOversize |= what;
        m_pLogger->write(kError, format_string("The host's %s records are %d bytes, more than the %d bytes of the "
                                               "record; the bytes beyond are ignored",
                                               oversize_name(what), record_size, static_cast<int>(size)));
    }
}

template <class T> void CBrevolt::ReadRecords(CIpcRecordBuffer& buffer, int block, std::vector<T>& out, uint32_t what)
{
    if (block > buffer.Buffer().GetBlockCount()) {
        out.clear();
        return;
    }
    ReportOversize(buffer, block, sizeof(T), what);
    const int count = ReadableRecordCount(buffer, block);
    out.resize(static_cast<size_t>(count));
    for (int r = 1; r <= count; ++r) {
        buffer.ReadRecord(block, r, &out[static_cast<size_t>(r - 1)], sizeof(T));
    }
}


namespace {

// The first index below `count` for which `matches` (which may read as it goes) is true; -1 when
// none is.
template <class Match> int first_match(int count, Match matches)
{
    for (int j = 0; j < count; ++j) {
        if (matches(j)) {
            return j;
        }
    }
    return -1;
}

} // namespace

template <class Fill>
void CBrevolt::ReadEpoch(CIpcRecordBuffer* keyed, WriterCommandKind kind, const char* command, Fill fill)
{
    // Only while recording; the adjustment buffer holds three blocks per computation, the fix and
    // IE buffers (`keyed`) two: a head record and the node results.
    if (m_nRecording != 1) {
        return;
    }
    std::unique_ptr<sFiFoRecord> record;
    try {
        BufferLock adj_lock(m_pAdjResults.get());
        if (!adj_lock.Locked()) {
            return;
        }
        const int n = m_pAdjResults->Buffer().GetBlockCount() / 3;
        if (n == 0) {
            return;
        }
        BufferLock keyed_lock(keyed);
        if (!keyed_lock.Locked()) {
            return;
        }
        record = std::make_unique<sFiFoRecord>();
        record->adjustments.resize(static_cast<size_t>(n));
        fill(*record, n, keyed->Buffer().GetBlockCount());
    } catch (const std::exception& e) {
        m_pLogger->write(kError, format_string("%s: a result buffer could not be read: %s", command, e.what()));
        return;
    }
    QueueResults(kind, std::move(record));
}

void CBrevolt::OnCommandFixUpdate()
{
    ReadEpoch(m_pFixResults.get(), WriterCommandKind::kFixResults, "CMD_FIX_UPDATE",
              [this](sFiFoRecord& record, int n, int fix_blocks) {
                  ReportOversize(*m_pAdjResults, 1, sizeof(sAdjResultsWire), kOversizeAdjustment);
                  ReportOversize(*m_pFixResults, 1, sizeof(FixHeader), kOversizeFixHeader);
                  // Fix entry i names its computation; element i takes that computation's result
                  // (or, when none matches, keeps the last one read, without observations or nodes).
                  for (int i = 0; i < n; ++i) {
                      sAdjResults& element = record.adjustments[static_cast<size_t>(i)];
                      m_pFixResults->ReadRecord(2 * i + 1, 1, &record.header, sizeof record.header);
                      if (record.header.nAdjId == 0) {
                          continue;
                      }
                      const int j = first_match(n, [&](int k) {
                          sAdjResultsWire wire{};
                          m_pAdjResults->ReadRecord(3 * k + 1, 1, &wire, sizeof wire);
                          element.AssignHost(wire);
                          return wire.nAdjId == record.header.nAdjId;
                      });
                      if (j < 0) {
                          continue;
                      }
                      ReadRecords(*m_pAdjResults, 3 * j + 2, element.obsResults, kOversizeObservation);
                      if (2 * i + 2 <= fix_blocks) {
                          ReadRecords(*m_pFixResults, 2 * i + 2, element.nodeResults, kOversizeNode);
                      }
                  }
              });
}

void CBrevolt::OnCommandResUpdate()
{
    // The node-result cache of the fired-event monitor is updated here once that monitor joins.
    ReadEpoch(m_pIeResults.get(), WriterCommandKind::kIeResults, "CMD_RES_UPDATE",
              [this](sFiFoRecord& record, int n, int ie_blocks) {
                  ReportOversize(*m_pIeResults, 1, sizeof(IeRecord), kOversizeIe);
                  {
                      BufferLock fix_lock(m_pFixResults.get());
                      if (fix_lock.Locked() && m_pFixResults->Buffer().GetBlockCount() > 0) {
                          m_pFixResults->ReadRecord(1, 1, &record.header, sizeof record.header);
                      }
                  }
                  // Element i is computation i; its IE entry is found by the computation's id.
                  for (int i = 0; i < n; ++i) {
                      sAdjResults& element = record.adjustments[static_cast<size_t>(i)];
                      sAdjResultsWire wire{};
                      m_pAdjResults->ReadRecord(3 * i + 1, 1, &wire, sizeof wire);
                      element.AssignHost(wire);
                      IeRecord ie{};
                      const int j = first_match(std::min(n, (ie_blocks + 1) / 2), [&](int k) {
                          ie.Init();
                          m_pIeResults->ReadRecord(2 * k + 1, 1, &ie, sizeof ie);
                          return ie.nAdjId == element.AdjustmentId();
                      });
                      if (j < 0) {
                          continue;
                      }
                      element.obsResults.clear();
                      element.head.ie = ie;
                      if (2 * j + 2 <= ie_blocks) {
                          ReadRecords(*m_pIeResults, 2 * j + 2, element.nodeResults, kOversizeIeNode);
                      }
                  }
              });
}
