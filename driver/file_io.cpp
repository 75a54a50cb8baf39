#include "driver/file_io.h"

#include "driver/brevolt.h"
#include "foundation/base/format.h"
#include "foundation/time/time_conversions.h"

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
        // Everything queued, in the order it was given: control events and epochs of results.
        for (CBrevolt::WriterCommand command; m_driver->TakeWriterCommand(command);) {
            if (command.kind == 0) {
                if (!OnControlEvent(command.index, command.resultName)) {
                    return;
                }
            } else if (command.record) {
                WriteFifoRecord(command.kind, *command.record);
            }
        }
        // While the files are open, results are taken from the queue every 2 ms (they do not wake
        // the writer); otherwise only the control events wake it, so an idle driver costs no
        // processor time.
        const DWORD r = ipc::WaitForEvents(handles, kControlEventCount, m_storage.IsOpen() ? 2 : 1000);
        if (r == WAIT_TIMEOUT) {
            // Idle: what is buffered reaches the disk, so a killed driver loses nothing stored.
            if (m_storage.IsOpen()) {
                m_storage.Flush();
            }
            continue;
        }
        if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + kControlEventCount) {
            // The events only wake the writer; the queue says what to do.
            handles[r - WAIT_OBJECT_0]->Reset();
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
    m_droppedReported = false;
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

namespace {

bool has_date(const SYSTEMTIME& t) { return t.wYear != 0 || t.wMonth != 0 || t.wDay != 0; }

// Node results of these states are stored; others only with "Write Bad Nodes".
bool good_node_status(int32_t status)
{
    return status == 0 || status == 1 || (static_cast<uint32_t>(status) & 0x10000000u) != 0;
}

} // namespace

template <class Record, class Fill>
void CFileIO::Store(CResultStorage::FileIndex file, sResChain& chain, Record& cache, const SYSTEMTIME& time,
                    int32_t fix_number, Fill fill)
{
    // Only a record later than the last one of its key is stored.
    if (has_date(cache.hdr.tTime) &&
        CVEXLOTime(SystemTimeToTimeValue(time)) <= CVEXLOTime(SystemTimeToTimeValue(cache.hdr.tTime))) {
        return;
    }
    cache.hdr.nNext = -1;
    cache.hdr.tTime = time;
    cache.hdr.nFixNumber = fix_number;
    fill(cache);
    if (!m_storage.Store(file, chain, &cache, sizeof cache)) {
        LimitCheck();
    }
}

void CFileIO::WriteFifoRecord(int fifo, const sFiFoRecord& record)
{
    if (!m_storage.IsOpen()) {
        if (!m_droppedReported) {
            m_droppedReported = true;
            m_driver->LogError("Results arrived while no result files are open; they are not stored");
        }
        return;
    }
    std::lock_guard<std::mutex> lock(m_driver->m_indexMutex);
    const SYSTEMTIME& time = record.header.tTime;
    const int32_t fix = record.header.nFixNumber;
    if (fifo == 1) {
        if (CResFix::State* state = m_driver->m_resFix.GetState()) {
            Store(CResultStorage::kFix, state->chain, state->cache, time, fix, [](sFixStoreRecord&) {});
        } else if (!m_fixReported) {
            m_fixReported = true;
            m_driver->LogError(format_string("Unable to store fix %d: no CMD_INIT came before the recording", fix));
        }
    }
    const bool bad_nodes = m_driver->WriteBadNodes();
    for (const sAdjResults& a : record.adjustments) {
        const int32_t id = a.AdjustmentId();
        if (id <= 0) {
            continue;
        }
        auto* entry = m_driver->m_resAdj.FindOrAdd(id);
        if (fifo == 1) {
            const auto* host = reinterpret_cast<const uint8_t*>(&a.head);
            Store(CResultStorage::kAdj, entry->chain, entry->cache, time, fix,
                  [host](sAdjStoreRecord& r) { FillAdjStoreRecord(r, host); });
            for (const sAdjObsResult& o : a.obsResults) {
                auto* e = m_driver->m_resObs.FindOrAdd(id, o.nValue0);
                const auto* bytes = reinterpret_cast<const uint8_t*>(&o);
                Store(CResultStorage::kObs, e->chain, e->cache, time, fix,
                      [bytes](sObsStoreRecord& r) { FillObsStoreRecord(r, bytes); });
            }
        }
        CResNodeList& nodes = fifo == 1 ? m_driver->m_resNode : m_driver->m_resNodeIE;
        const SYSTEMTIME& node_time = fifo == 1 ? time : a.head.ie.tTime;
        const auto file = fifo == 1 ? CResultStorage::kNode : CResultStorage::kNodeIE;
        for (const sFiltNodeResult& n : a.nodeResults) {
            if (!bad_nodes && !good_node_status(n.nStatus)) {
                continue;
            }
            auto* e = nodes.FindOrAdd(id, n.nNodeId);
            const auto* bytes = reinterpret_cast<const uint8_t*>(&n);
            Store(file, e->chain, e->cache, node_time, fix, [bytes](sNodeStoreRecord& r) { FillNodeStoreRecord(r, bytes); });
        }
    }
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
