#include "driver/file_io.h"

#include "driver/brevolt.h"
#include "foundation/base/format.h"

#include <unistd.h>

CFileIO::CFileIO(CBrevolt* driver) : m_driver(driver) {}

CFileIO::~CFileIO() = default;

void CFileIO::Run()
{
    SetRoleThreadName("FileIO");
    for (int i = 0; i < kControlEventCount; ++i) {
        m_events[i] = std::make_unique<CIpcEvent>(ControlEventName(i, static_cast<unsigned>(getpid())));
    }
    MainLoop();
    for (auto& e : m_events) {
        e.reset();
    }
}

void CFileIO::MainLoop()
{
    ipc::Event* handles[kControlEventCount];
    for (int i = 0; i < kControlEventCount; ++i) {
        handles[i] = m_events[i]->Handle();
    }
    for (;;) {
        size_t pending = 0;
        // Results waiting in the queues are stored here, one epoch of each queue per pass.
        const DWORD timeout = pending != 0 ? 0 : 5;
        const DWORD r = ipc::WaitForEvents(handles, kControlEventCount, timeout);
        if (r == WAIT_TIMEOUT) {
            // Idle: what is buffered reaches the disk, so a killed driver loses nothing stored.
            if (m_storage.IsOpen()) {
                m_storage.Flush();
            }
            continue;
        }
        if (r < WAIT_OBJECT_0 || r >= WAIT_OBJECT_0 + kControlEventCount) {
            continue;
        }
        // The event only wakes the writer; the commands come in the order they were given.
        handles[r - WAIT_OBJECT_0]->Reset();
        for (CBrevolt::WriterCommand command; m_driver->TakeWriterCommand(command);) {
            if (!OnControlEvent(command.index, command.resultName)) {
                return;
            }
        }
    }
}

bool CFileIO::OnControlEvent(int index, const CString& result_name)
{
    switch (index) {
    case kRecordEvent:
        if (!m_paused && !m_storage.IsOpen() && !OnCommandRecord(result_name)) {
            m_driver->LogError("Failed to start/continue recording");
        }
        m_paused = false;
        break;
    case kStopEvent:
        if (m_storage.IsOpen()) {
            OnCommandStop(true);
        }
        m_paused = false;
        break;
    case kPauseEvent:
        m_paused = true;
        break;
    case kSplitEvent:
        // Results queued before the split belong to the file of the old name.
        if (m_storage.IsOpen()) {
            OnCommandStop(true);
        }
        ResetIndexes();
        if (!OnCommandRecord(result_name)) {
            m_driver->LogError("Failed to continue recording after a split");
        }
        break;
    case kExitEvent:
        if (m_storage.IsOpen()) {
            OnCommandStop(true);
        }
        m_paused = false;
        return false;
    default:
        break;
    }
    return true;
}

void CFileIO::ResetIndexes()
{
    std::lock_guard<std::mutex> lock(m_driver->m_indexMutex);
    m_driver->m_resAdj.Reset();
    m_driver->m_resObs.Reset();
    m_driver->m_resNode.Reset();
    m_driver->m_resNodeIE.Reset();
    m_driver->m_resFix.Reset();
}

bool CFileIO::OnCommandRecord(const CString& name)
{
    std::string error;
    if (!m_storage.Open(name, error)) {
        m_driver->LogError(format_string("Failed to open the result files belonging to '%s': %s", name.GetString(),
                                         error.c_str()));
        return false;
    }
    m_active = true;
    m_limitReported = false;
    m_driver->Log().write(0, format_string("Opened result files belonging to '%s'", name.GetString()));
    return true;
}

void CFileIO::OnCommandStop(bool /*drain*/)
{
    ResultFileSources sources;
    sources.observations = &m_driver->m_obsDefs;
    sources.nodes = &m_driver->m_nodeDefs;
    sources.systems = &m_driver->m_sysDefs;
    sources.objects = &m_driver->m_objDefs;
    sources.fixIndex = &m_driver->m_resFix;
    sources.adjIndex = &m_driver->m_resAdj;
    sources.obsIndex = &m_driver->m_resObs;
    sources.nodeIndex = &m_driver->m_resNode;
    sources.ieNodeIndex = &m_driver->m_resNodeIE;
    std::string error;
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(m_driver->m_indexMutex);
        ok = m_storage.Assemble(sources, error);
    }
    if (!ok) {
        // The storage files keep the only copy of the results: they stay for a later attempt.
        m_driver->LogError(error + "; the storage files are kept");
        return;
    }
    m_driver->Log().write(1, format_string("Closed result file '%s'", m_storage.ResultName().GetString()));
    m_storage.Remove();
    m_active = false;
}

void CFileIO::LimitCheck()
{
    if (m_storage.LimitReached() && !m_limitReported) {
        m_limitReported = true;
        m_driver->LogError(format_string("The storage files of '%s' reached the largest size a result file can hold; "
                                         "further results are dropped until the next split or stop",
                                         m_storage.ResultName().GetString()));
    }
}
