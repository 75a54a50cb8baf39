#include "driver/brevolt.h"
#include "driver/event_threads.h"

#include "driver/file_io.h"
#include "foundation/base/format.h"
#include "foundation/settings/registry_settings.h"
#include "foundation/text/memory_text.h"
#include "foundation/time/time_conversions.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace {

constexpr const char* kControlEventFormats[kControlEventCount] = {"Exit Event %d", "Record Event %d", "Stop Event %d",
                                                                  "Pause Event %d", "Split Event %d"};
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
// A result buffer name of block 2 fits 16 bytes with its terminating NUL.
constexpr int kBufferNameSize = 16;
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

} // namespace

CString ControlEventName(int index, unsigned process_id)
{
    return CString(format_string(kControlEventFormats[index], static_cast<int>(process_id)));
}

CBrevolt::CBrevolt(int driver_index) : m_projectSettings(false, 0)
{
    SetThreadNameApplication();
    if (const char* prefix = std::getenv("Prefix"); prefix && *prefix) {
        m_pChannel = std::make_unique<CChildProcess>(CString(prefix));
        m_hostPid = host_pid_of_prefix(prefix);
    }
    m_parentPid = getppid();
    m_nDriverIndex = driver_index;
    LoadRegistrySettings();
    m_processLogger.write(kInfo, "Starting.");
    Vexlo::MultiThreading::QueueConsumer<LogMessage>::Start(LogConsumer(&m_logQueue, &m_processLogger));
    m_pLogger = std::make_shared<LogWrapper>(&m_logQueue);
    if (!m_pChannel) {
        m_processLogger.write(kError, "The environment variable \"Prefix\" is empty: there is no host channel");
    }
    m_nRunning = m_pChannel ? 1 : 0;
    const auto pid = static_cast<unsigned>(getpid());
    for (int i = 0; i < kControlEventCount; ++i) {
        m_pEvents[i] = std::make_unique<CIpcEvent>(ControlEventName(i, pid));
        m_pEvents[i]->Handle()->Reset();
    }
    m_pFileIO = std::make_unique<CFileIO>(this);
    try {
        m_writerThread = std::thread([this] {
            m_pFileIO->Run();
            m_writerDone = true;
        });
    } catch (const std::system_error& e) {
        m_pLogger->write(kError, format_string("CBrevolt::CBrevolt: the result-file writer thread could not start: %s",
                                               e.what()));
    }
    // The event-database writer and the fired-event monitor.
    AddListener(std::make_unique<CEventThreads>(*this, CEventSharedData::GetInstance()));
    // The recording object with its grid and point-file writers and the session reader join
    // here through AddListener.
}

CBrevolt::~CBrevolt()
{
    StopWriter();
    m_pLogger->write(kInfo, "Shutting Down.");
    m_listeners.clear();
    Vexlo::MultiThreading::QueueConsumer<LogMessage>::StopAndJoin(m_logQueue);
    for (auto& e : m_pEvents) {
        e.reset();
    }
    m_processLogger.write(kDebug, "Cleared FiFo buffers.");
    m_pAdjResults.reset();
    m_pFixResults.reset();
    m_pIeResults.reset();
    m_pEventSettings.reset();
    m_pChannel.reset();
    m_processLogger.write(kDebug, "Cleaned Main process.");
    m_resAdj.RemoveAll();
    m_resObs.RemoveAll();
    m_resNode.RemoveAll();
    m_resNodeIE.RemoveAll();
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
    m_processLogger.write(kInfo, m_nDriverIndex != 0 ? "Detected Mode: Online" : "Detected Mode: Replay");
    m_processLogger.write(kInfo, m_nWriteBadNodes != 0 ? "Writing bad nodes: Enabled" : "Writing bad nodes: Disabled");
}

CString CBrevolt::GetResultName() const
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    return m_strResultName;
}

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

CString CBrevolt::GetResultFileName(const CString& host_name) const
{
    return ResultFileNameIn(m_projectSettings.GetFolderPath(kFolderResults, true), host_name);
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

void CBrevolt::SetControlEvent(int index)
{
    {
        std::lock_guard<std::mutex> lock(m_writerCommandMutex);
        m_writerCommands.push_back(WriterCommand{0, index, GetResultName(), nullptr});
    }
    m_pEvents[index]->Set();
}

void CBrevolt::QueueResults(int fifo, std::unique_ptr<sFiFoRecord> record)
{
    // The writer looks at the queue every 2 ms while its files are open; waking it for every
    // epoch would cost the command loop a system call per command.
    std::lock_guard<std::mutex> lock(m_writerCommandMutex);
    m_writerCommands.push_back(WriterCommand{fifo, 0, CString(), std::move(record)});
    ++m_pendingResults;
}

size_t CBrevolt::PendingResults() const
{
    std::lock_guard<std::mutex> lock(m_writerCommandMutex);
    return m_pendingResults;
}

bool CBrevolt::TakeWriterCommand(WriterCommand& command)
{
    std::lock_guard<std::mutex> lock(m_writerCommandMutex);
    if (m_writerCommands.empty()) {
        return false;
    }
    command = std::move(m_writerCommands.front());
    m_writerCommands.pop_front();
    if (command.kind != 0) {
        --m_pendingResults;
    }
    return true;
}

void CBrevolt::MainLoop()
{
    m_lastReport = GetCurrentUtcTime();
    ReportMemoryUsage();
    auto last_host_check = std::chrono::steady_clock::now();
    while (m_nRunning != 0) {
        const CVEXLOTime now = GetCurrentUtcTime();
        if (now - m_lastReport >= m_nMemoryReportMinutes * 60.0) {
            ReportMemoryUsage();
            m_lastReport = now;
        }
        DWORD result = WAIT_TIMEOUT;
        // 5 ms between the listeners' idle passes (pings are taken from the shared rings then);
        // without listeners only the host's liveness is looked at between commands.
        m_pChannel->WaitEvent(EVT_NEW_SETTINGS, m_listeners.empty() ? kIdleWaitMs : 5, &result);
        if (result == WAIT_OBJECT_0) {
            m_pChannel->ResetEventByIndex(EVT_NEW_SETTINGS);
            const int code = m_pChannel->ReadCommand();
            Dispatch(code);
            if (code == CMD_TRIGGER || code == CMD_RES_UPDATE || code == CMD_FIX_UPDATE) {
                m_pChannel->SignalEvent(EVT_UPDATE_READY);
            }
            m_pChannel->SignalEvent(EVT_SETTINGS_READ);
        } else if (const auto t = std::chrono::steady_clock::now(); t - last_host_check >= kHostCheckInterval) {
            last_host_check = t;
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
    }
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
    const auto* text = reinterpret_cast<const char*>(data);
    return CString(text, static_cast<int>(strnlen(text, static_cast<size_t>(size))));
}

void CBrevolt::OnCommandInit()
{
    CIpcRecordBuffer* settings = m_pChannel->SettingsBuffer();
    if (!settings || !settings->Lock()) {
        return;
    }
    CString host_name;
    try {
        // Names of the three result buffers: adjustment, IE, fix; each at most 16 bytes with its
        // NUL. A longer record is refused rather than cut into another buffer's name.
        std::vector<CString> names;
        auto& m = settings->Buffer();
        if (m.GetBlockCount() >= 2) {
            const int count = std::max(0, m.GetRecordCount(1));
            const int size = m.GetRecordSize(1);
            for (int r = 1; r <= count && size > 0; ++r) {
                std::vector<char> record(static_cast<size_t>(size) + 1, '\0');
                if (!settings->ReadRecord(2, r, record.data(), static_cast<size_t>(size))) {
                    break;
                }
                const size_t length = strnlen(record.data(), static_cast<size_t>(size));
                if (length >= static_cast<size_t>(kBufferNameSize)) {
                    m_pLogger->write(kError, format_string("CMD_INIT: result buffer name %d is longer than %d bytes "
                                                           "and is refused",
                                                           r, kBufferNameSize - 1));
                    names.emplace_back();
                    continue;
                }
                names.emplace_back(record.data());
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
        // A repeated CMD_INIT replaces the set-up rather than appending it a second time; the
        // writer copies these lists into a result file under the index lock.
        std::lock_guard<std::mutex> lists_lock(m_indexMutex);
        m_nodeDefs.RemoveAll();
        m_obsDefs.RemoveAll();
        m_objDefs.RemoveAll();
        m_sysDefs.RemoveAll();
        m_hdrList.RemoveAll();
        const int blocks = m.GetBlockCount();
        if (blocks >= 3) {
            m_nodeDefs.ReadFromIpc(*settings, 3);
        }
        if (blocks >= 4) {
            m_obsDefs.ReadFromIpc(*settings, 4);
        }
        if (blocks >= 5) {
            m_objDefs.ReadFromIpc(*settings, 5);
        }
        if (blocks >= 6) {
            m_sysDefs.ReadFromIpc(*settings, 6);
        }
        if (blocks >= 7) {
            m_hdrList.ReadFromIpc(*settings, 7);
        }
        host_name = ReadBlockText(8);
    } catch (const std::exception& e) {
        m_pLogger->write(kError, format_string("CMD_INIT: the settings buffer could not be read: %s", e.what()));
    }
    settings->Unlock();
    {
        std::lock_guard<std::mutex> lock(m_indexMutex);
        m_resFix.Create();
    }
    {
        std::lock_guard<std::mutex> lock(m_nameMutex);
        m_strResultName = GetResultFileName(host_name);
    }
    m_pEventSettings = std::make_unique<CIpcRecordBuffer>(CString("SEvtSettings"), 0);
    m_pLogger->write(kDebug, format_string("New result file '%s'", GetResultName().GetString()));
    for (auto& l : m_listeners) {
        l->OnInit(*settings);
    }
}

void CBrevolt::OnCommandSettings()
{
    CIpcRecordBuffer* settings = m_pChannel->SettingsBuffer();
    if (!settings || !settings->Lock()) {
        return;
    }
    CString host_name;
    try {
        host_name = ReadBlockText(8);
        PrefillIndexes(*settings);
        m_adjDefs.RemoveAll();
        m_adjDefs.ReadFromIpc(*settings, kFirstComputationBlock, &m_obsDefs, &m_nodeDefs);
    } catch (const std::exception& e) {
        m_pLogger->write(kError, format_string("CMD_SETTINGS: the settings buffer could not be read: %s", e.what()));
    }
    settings->Unlock();
    {
        std::lock_guard<std::mutex> lock(m_nameMutex);
        m_strResultName = GetResultFileName(host_name);
    }
    m_pLogger->write(kDebug, format_string("New result file '%s'", GetResultName().GetString()));
    for (auto& l : m_listeners) {
        l->OnSettings(*settings);
    }
}

void CBrevolt::OnCommandRecord()
{
    m_pLogger->write(kDebug, "CMD_RECORD");
    ReportMemoryUsage();
    m_lastReport = GetCurrentUtcTime();
    if (m_nPaused == 0) {
        std::lock_guard<std::mutex> lock(m_indexMutex);
        m_resAdj.Reset();
        m_resObs.Reset();
        m_resNode.Reset();
        m_resNodeIE.Reset();
        m_resFix.Reset();
    }
    SetControlEvent(kRecordEvent);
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
    SetControlEvent(kStopEvent);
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
    SetControlEvent(kPauseEvent);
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
    CIpcRecordBuffer* settings = m_pChannel->SettingsBuffer();
    if (settings && settings->Lock()) {
        CString host_name;
        bool read = true;
        try {
            host_name = ReadBlockText(8);
        } catch (const std::exception& e) {
            read = false;
            m_pLogger->write(kError, format_string("CMD_SPLIT: the settings buffer could not be read: %s", e.what()));
        }
        settings->Unlock();
        if (read) {
            {
                std::lock_guard<std::mutex> lock(m_nameMutex);
                m_strResultName = GetResultFileName(host_name);
            }
            m_pLogger->write(kDebug, format_string("New result file '%s'", GetResultName().GetString()));
            SetControlEvent(kSplitEvent);
            m_nRecording = 1;
            m_nPaused = 0;
        }
    }
    if (settings) {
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
    SetControlEvent(kExitEvent);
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

void CBrevolt::PrefillIndexes(CIpcRecordBuffer& settings)
{
    auto& m = settings.Buffer();
    std::lock_guard<std::mutex> lock(m_indexMutex);
    for (int b = kFirstComputationBlock; b < m.GetBlockCount(); b += 2) {
        sAdjDef def{};
        CAdjustDef::InitParameters(def);
        if (!settings.ReadRecord(b, 1, &def, sizeof def)) {
            continue;
        }
        auto* entry = m_resAdj.FindOrAdd(def.nId);
        std::memcpy(entry->szName, def.szName, sizeof entry->szName);
        entry->szName[sizeof entry->szName - 1] = '\0';
        const int count = ReadableRecordCount(settings, b + 1);
        for (int k = 1; k <= count; ++k) {
            sAdjObsEntry obs{};
            obs.SetDefault();
            if (!settings.ReadRecord(b + 1, k, &obs, sizeof obs)) {
                continue;
            }
            m_resObs.FindOrAdd(def.nId, obs.nObsId);
            if (const sObsDef* o = m_obsDefs.Find(obs.nObsId)) {
                for (int32_t node : {o->nNodeA, o->nNodeB}) {
                    if (node > 0) {
                        m_resNode.FindOrAdd(def.nId, node);
                        m_resNodeIE.FindOrAdd(def.nId, node);
                    }
                }
            }
        }
    }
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

// Shared lock of a result buffer for one reading; released at the end of the scope.
class BufferReadLock {
public:
    explicit BufferReadLock(CIpcRecordBuffer* buffer) : m_buffer(buffer), m_locked(buffer && buffer->Lock()) {}
    ~BufferReadLock()
    {
        if (m_locked) {
            m_buffer->Unlock();
        }
    }
    BufferReadLock(const BufferReadLock&) = delete;
    BufferReadLock& operator=(const BufferReadLock&) = delete;
    bool Locked() const { return m_locked; }

private:
    CIpcRecordBuffer* m_buffer;
    bool m_locked;
};

} // namespace

void CBrevolt::OnCommandFixUpdate()
{
    if (m_nRecording != 1) {
        return;
    }
    std::unique_ptr<sFiFoRecord> record;
    try {
        BufferReadLock adj_lock(m_pAdjResults.get());
        if (!adj_lock.Locked()) {
            return;
        }
        const int n = m_pAdjResults->Buffer().GetBlockCount() / 3;
        if (n == 0) {
            return;
        }
        BufferReadLock fix_lock(m_pFixResults.get());
        if (!fix_lock.Locked()) {
            return;
        }
        ReportOversize(*m_pAdjResults, 1, sizeof(sAdjResultsWire), kOversizeAdjustment);
        ReportOversize(*m_pFixResults, 1, sizeof(FixHeader), kOversizeFixHeader);
        record = std::make_unique<sFiFoRecord>();
        record->adjustments.resize(static_cast<size_t>(n));
        const int fix_blocks = m_pFixResults->Buffer().GetBlockCount();
        for (int i = 0; i < n; ++i) {
            sAdjResults& element = record->adjustments[static_cast<size_t>(i)];
            m_pFixResults->ReadRecord(2 * i + 1, 1, &record->header, sizeof record->header);
            if (record->header.nAdjId == 0) {
                continue;
            }
            int j = 0;
            bool found = false;
            for (; j < n; ++j) {
                sAdjResultsWire wire{};
                m_pAdjResults->ReadRecord(3 * j + 1, 1, &wire, sizeof wire);
                element.AssignHost(wire);
                if (wire.nAdjId == record->header.nAdjId) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                continue;
            }
            ReadRecords(*m_pAdjResults, 3 * j + 2, element.obsResults, kOversizeObservation);
            if (2 * i + 2 <= fix_blocks) {
                ReadRecords(*m_pFixResults, 2 * i + 2, element.nodeResults, kOversizeNode);
            }
        }
    } catch (const std::exception& e) {
        m_pLogger->write(kError, format_string("CMD_FIX_UPDATE: a result buffer could not be read: %s", e.what()));
        return;
    }
    QueueResults(1, std::move(record));
}

void CBrevolt::OnCommandResUpdate()
{
    // The node-result cache of the fired-event monitor is updated here once that monitor joins.
    if (m_nRecording != 1) {
        return;
    }
    std::unique_ptr<sFiFoRecord> record;
    try {
        BufferReadLock adj_lock(m_pAdjResults.get());
        if (!adj_lock.Locked()) {
            return;
        }
        const int n = m_pAdjResults->Buffer().GetBlockCount() / 3;
        if (n == 0) {
            return;
        }
        BufferReadLock ie_lock(m_pIeResults.get());
        if (!ie_lock.Locked()) {
            return;
        }
        ReportOversize(*m_pIeResults, 1, sizeof(IeRecord), kOversizeIe);
        record = std::make_unique<sFiFoRecord>();
        record->adjustments.resize(static_cast<size_t>(n));
        {
            BufferReadLock fix_lock(m_pFixResults.get());
            if (fix_lock.Locked() && m_pFixResults->Buffer().GetBlockCount() > 0) {
                m_pFixResults->ReadRecord(1, 1, &record->header, sizeof record->header);
            }
        }
        const int ie_blocks = m_pIeResults->Buffer().GetBlockCount();
        for (int i = 0; i < n; ++i) {
            sAdjResults& element = record->adjustments[static_cast<size_t>(i)];
            sAdjResultsWire wire{};
            m_pAdjResults->ReadRecord(3 * i + 1, 1, &wire, sizeof wire);
            element.AssignHost(wire);
            int j = 0;
            bool found = false;
            IeRecord ie{};
            for (; 2 * j + 1 <= ie_blocks && j < n; ++j) {
                ie.Init();
                m_pIeResults->ReadRecord(2 * j + 1, 1, &ie, sizeof ie);
                if (ie.nAdjId == element.AdjustmentId()) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                continue;
            }
            element.obsResults.clear();
            element.head.ie = ie;
            if (2 * j + 2 <= ie_blocks) {
                ReadRecords(*m_pIeResults, 2 * j + 2, element.nodeResults, kOversizeIeNode);
            }
        }
    } catch (const std::exception& e) {
        m_pLogger->write(kError, format_string("CMD_RES_UPDATE: a result buffer could not be read: %s", e.what()));
        return;
    }
    QueueResults(2, std::move(record));
}
