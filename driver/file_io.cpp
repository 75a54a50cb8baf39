#include "driver/file_io.h"

#include "channel/child_process.h"
#include "foundation/base/format.h"
#include "foundation/files/own_folders.h"
#include "foundation/logging/output_failures.h"
#include "foundation/time/time_conversions.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/deflists/sys_def_list.h"

#include <chrono>
#include <cstring>

namespace {

// Levels of the log lines.
constexpr int32_t kLogDebug = 0;
constexpr int32_t kLogInfo = 1;
constexpr int32_t kLogWarning = 3;
constexpr int32_t kLogError = 4;
// Stored results reach the disk within this time (at most one flush per interval at full rate),
// so a killed driver loses no more than the results of the last moments.
constexpr auto kFlushInterval = std::chrono::milliseconds(2);
// The wait of an idle writer: commands wake it, this only bounds a missed wake-up.
constexpr auto kIdleWait = std::chrono::milliseconds(1000);

bool has_date(const SYSTEMTIME& t) { return t.wYear != 0 || t.wMonth != 0 || t.wDay != 0; }

// Node results of these states are stored; others only with "Write Bad Nodes".
bool good_node_status(int32_t status)
{
    return status == 0 || status == 1 || (static_cast<uint32_t>(status) & 0x10000000u) != 0;
}

// Notes the records of a result name that never reached its storage files as lost output.
void note_lost_records(Vexlo::Logging::ILogger& log, const CResultStorage& storage)
{
    const int64_t lost = storage.LostRecords();
    if (lost == 0) {
        return;
    }
    std::string causes;
    if (storage.LostError() != 0) {
        causes = std::string("its storage files could not be written: ") + std::strerror(storage.LostError());
    }
    if (storage.LimitReached()) {
        causes += std::string(causes.empty() ? "" : "; ") + "its storage files reached the largest size a result file can hold";
    }
    const std::string what = format_string("%lld result records of '%s' were lost%s", static_cast<long long>(lost),
                                           storage.ResultName().GetString(),
                                           causes.empty() ? "" : (" (" + causes + ")").c_str());
    log.write(kLogError, what);
    Vexlo::Logging::NoteOutputFailure(what);
}

// Closes for good the storage files of a result file that could not be made: the log names those
// that keep its results (or says that none does), and the result file and the records that never
// reached the disk are noted as lost output.
void give_up(Vexlo::Logging::ILogger& log, CResultStorage& storage)
{
    std::string error;
    if (!storage.Close(error)) {
        log.write(kLogError, error);
    }
    const char* name = storage.ResultName().GetString();
    const auto listed = [](const std::vector<CResultStorage::KeptFile>& files) {
        std::string text;
        for (const CResultStorage::KeptFile& file : files) {
            text += format_string("%s'%s' (%lld records)", text.empty() ? "" : ", ", file.path.c_str(),
                                  static_cast<long long>(file.records));
        }
        return text;
    };
    const std::string kept = listed(storage.KeptFiles());
    const std::string removed = listed(storage.RemovedFiles());
    if (!removed.empty()) {
        // Written into files that were removed (with their folder) or replaced meanwhile.
        log.write(kLogError, format_string("The storage files %s of '%s' were removed while they were written: their "
                                           "records are lost",
                                           removed.c_str(), name));
    }
    if (kept.empty() && !removed.empty()) {
        log.write(kLogError, format_string("The result file '%s' could not be made, and none of its records is kept",
                                           name));
    } else if (kept.empty()) {
        log.write(kLogError, format_string("The result file '%s' could not be made, and none of its records reached its "
                                           "storage files: none of them is kept",
                                           name));
    } else {
        log.write(kLogError, format_string("The result file '%s' could not be made; its records on disk stay in the "
                                           "storage files %s",
                                           name, kept.c_str()));
    }
    const std::string lost_with =
        removed.empty() ? std::string() : "; its storage files " + removed + " were removed while they were written";
    Vexlo::Logging::NoteOutputFailure(
        format_string("the result file '%s' could not be made%s", name, lost_with.c_str()));
    note_lost_records(log, storage);
}

std::shared_ptr<const std::vector<uint8_t>> empty_definitions()
{
    CObsDefList observations;
    CNodeDefList nodes;
    CSysDefList systems;
    CObjDefList objects;
    return std::make_shared<const std::vector<uint8_t>>(DefinitionBlocks(observations, nodes, systems, objects));
}

} // namespace

// ---- CResultAssembler

CResultAssembler::CResultAssembler(Vexlo::Logging::ILogger& log) : m_log(log)
{
    m_thread = std::thread([this] { Run(); });
}

CResultAssembler::~CResultAssembler()
{
    Finish();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void CResultAssembler::SetHook(std::function<void(const CString&)> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hook = std::move(hook);
}

void CResultAssembler::Add(std::unique_ptr<CResultStorage> storage, ResultFileSources sources)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.push_back(Job{std::move(storage), std::move(sources)});
    }
    m_changed.notify_all();
}

void CResultAssembler::Run()
{
    SetRoleThreadName("ResultAssembler");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
        if (m_pending.empty()) {
            return;
        }
        Job job = std::move(m_pending.front());
        m_pending.pop_front();
        m_running = job.storage->ResultName();
        const auto hook = m_hook;
        lock.unlock();
        if (hook) {
            hook(job.storage->ResultName());
        }
        const bool done = Assemble(job, true);
        lock.lock();
        if (!done) {
            m_failed.push_back(std::move(job));
        }
        m_running = CString();
        m_changed.notify_all();
    }
}

bool CResultAssembler::Assemble(Job& job, bool again)
{
    std::string error;
    if (!job.storage->Assemble(job.sources, error)) {
        // The storage files keep the only copy of the results: they stay open for a later
        // attempt, or GiveUp says what is left of them.
        m_log.write(kLogError, again ? error + "; it is tried again later" : error);
        return false;
    }
    m_log.write(kLogInfo, format_string("Closed result file '%s'", job.storage->ResultName().GetString()));
    note_lost_records(m_log, *job.storage);
    job.storage->Remove();
    return true;
}

void CResultAssembler::GiveUp(Job& job) { give_up(m_log, *job.storage); }

void CResultAssembler::WaitFor(const CString& result_name)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] {
        if (m_running == result_name) {
            return false;
        }
        for (const Job& job : m_pending) {
            if (job.storage->ResultName() == result_name) {
                return false;
            }
        }
        return true;
    });
    for (auto it = m_failed.begin(); it != m_failed.end();) {
        if (it->storage->ResultName() == result_name) {
            if (!Assemble(*it, false)) {
                GiveUp(*it);
            }
            it = m_failed.erase(it);
        } else {
            ++it;
        }
    }
}

void CResultAssembler::Finish()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_pending.empty() && m_running.IsEmpty(); });
    for (Job& job : m_failed) {
        if (!Assemble(job, false)) {
            GiveUp(job);
        }
    }
    m_failed.clear();
}

// ---- CFileIO

CFileIO::CFileIO(Vexlo::Logging::ILogger& log, bool write_bad_nodes)
    : m_log(log), m_writeBadNodes(write_bad_nodes), m_storage(std::make_unique<CResultStorage>()),
      m_definitions(empty_definitions()), m_assembler(log)
{
}

CFileIO::~CFileIO() = default;

void CFileIO::Post(WriterCommand command)
{
    // The writer sleeps only on an empty queue. A command wakes it at once; a result wakes it
    // only from its idle wait: while it holds stored results for the next flush it wakes by
    // itself within 2 ms and takes what queued meanwhile, so at full rate the command loop pays
    // no wake-up per epoch and the writer works in batches.
    const bool result = command.kind == WriterCommandKind::kFixResults || command.kind == WriterCommandKind::kIeResults;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        wake = !result || (m_queue.empty() && m_writerIdle);
        m_queue.push_back(std::move(command));
    }
    if (wake) {
        m_queueChanged.notify_one();
    }
}

void CFileIO::Run()
{
    SetRoleThreadName("FileIO");
    auto last_flush = std::chrono::steady_clock::now() - kFlushInterval;
    // Results stored since the last flush: they reach the disk within kFlushInterval of being
    // stored. A file that cannot be written is tried again at the same pace.
    bool unflushed = false;
    for (;;) {
        std::deque<WriterCommand> batch;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            const auto has_work = [this] { return !m_queue.empty(); };
            if (m_storage->IsOpen() && (unflushed || m_storage->FailedFile() != nullptr)) {
                m_queueChanged.wait_until(lock, last_flush + kFlushInterval, has_work);
            } else {
                m_writerIdle = true;
                m_queueChanged.wait_for(lock, kIdleWait, has_work);
                m_writerIdle = false;
            }
            batch.swap(m_queue);
        }
        for (WriterCommand& command : batch) {
            if (!Execute(command)) {
                return;
            }
            unflushed = unflushed || command.kind == WriterCommandKind::kFixResults ||
                        command.kind == WriterCommandKind::kIeResults;
        }
        if (!m_storage->IsOpen()) {
            unflushed = false;
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if ((unflushed || m_storage->FailedFile() != nullptr) && now - last_flush >= kFlushInterval) {
            last_flush = now;
            unflushed = false;
            m_storage->Flush();
            ReportStorageState();
        }
    }
}

bool CFileIO::Execute(WriterCommand& command)
{
    switch (command.kind) {
    case WriterCommandKind::kSetup:
        if (command.definitions) {
            m_definitions = command.definitions;
        }
        m_resFix.Create();
        break;
    case WriterCommandKind::kIndexKeys:
        if (command.keys) {
            AddKeys(*command.keys);
        }
        break;
    case WriterCommandKind::kRecord:
        OnRecord(command.resultName, command.folderRoot);
        break;
    case WriterCommandKind::kStop:
        if (m_storage->IsOpen()) {
            m_stopFailed = !FinishFiles(true);
        }
        m_paused = false;
        break;
    case WriterCommandKind::kPause:
        m_paused = true;
        break;
    case WriterCommandKind::kSplit:
        OnSplit(command.resultName, command.folderRoot);
        break;
    case WriterCommandKind::kExit:
        if (m_storage->IsOpen() && !FinishFiles(false)) {
            // The last chance to make it has passed: the driver's exit status says so.
            give_up(m_log, *m_storage);
        }
        m_assembler.Finish();
        m_paused = false;
        return false;
    case WriterCommandKind::kFixResults:
    case WriterCommandKind::kIeResults:
        if (command.record) {
            WriteFifoRecord(command.kind, *command.record);
        }
        break;
    }
    return true;
}

void CFileIO::OnRecord(const CString& result_name, const CString& folder_root)
{
    // After a Pause, or while recording, the recording goes on in the same storage files with
    // the same chains.
    if (!m_paused && (!m_storage->IsOpen() || m_stopFailed)) {
        if (m_storage->IsOpen()) {
            // The result file of the last Stop could not be made. It is tried again; when it still
            // cannot be made, the indexes are kept and the recording goes on in its storage files,
            // so that the next Stop assembles the earlier results with the new ones.
            m_stopFailed = !FinishFiles(true);
            if (m_stopFailed) {
                m_log.write(kLogError, format_string("The recording goes on in the storage files of '%s' with their "
                                                     "indexes, so that their results stay in the next result file",
                                                     m_storage->ResultName().GetString()));
                m_stopFailed = false;
                m_paused = false;
                return;
            }
        }
        ResetIndexes();
        if (!OpenFiles(result_name, folder_root)) {
            m_log.write(kLogError, "Failed to start/continue recording");
        }
    }
    m_paused = false;
}

void CFileIO::OnSplit(const CString& result_name, const CString& folder_root)
{
    // Results queued before the split belong to the file of the old name: they are stored by
    // now. That file is assembled beside the new storage files.
    m_stopFailed = false;
    if (m_storage->IsOpen()) {
        m_storage->Flush();
        ResultFileSources sources = Sources();
        m_assembler.Add(std::move(m_storage), std::move(sources));
        m_storage = std::make_unique<CResultStorage>();
    }
    ResetIndexes();
    if (!OpenFiles(result_name, folder_root)) {
        m_log.write(kLogError, "Failed to continue recording after a split");
    }
}

bool CFileIO::OpenFiles(const CString& name, const CString& folder_root)
{
    // Storage files of this name may still be assembled from an earlier split.
    m_assembler.WaitFor(name);
    // The held project folder was moved, and what is at its path now (another project, a link
    // to one) is none of this driver's: the line's files go into the held folder, where the
    // host that named them will not find them, so the run fails. (A removed folder takes no
    // file at all: the opens below report that.)
    if (std::string now; !held_root_named_by_its_path(now) && !now.empty()) {
        const std::string text = format_string("the files of '%s' are made in the project folder this driver holds, "
                                               "now at '%s', not where the host named them: the project folder was "
                                               "moved, and its path leads elsewhere",
                                               name.GetString(), now.c_str());
        m_log.write(kLogError, text);
        Vexlo::Logging::NoteOutputFailure(text);
    }
    std::string error;
    std::vector<CResultStorage::Note> notes;
    const bool opened = m_storage->Open(name, error, notes, folder_root.str());
    // Notes say what was kept aside: a whole file of an earlier recording loses nothing (a
    // warning); what a recording that did not end left lost what it had not put on the disk (at
    // the errors' level, which the default log level shows).
    for (const CResultStorage::Note& note : notes) {
        m_log.write(note.unfinished ? kLogError : kLogWarning, note.text);
    }
    if (!opened) {
        m_log.write(kLogError, format_string("Failed to open the result files belonging to '%s': %s", name.GetString(),
                                          error.c_str()));
        // Every result of this recording is dropped until the next Record or Split opens files.
        Vexlo::Logging::NoteOutputFailure(format_string("the result files of '%s' could not be opened (%s); its "
                                                        "results are not stored",
                                                        name.GetString(), error.c_str()));
        return false;
    }
    m_limitReported = false;
    m_droppedReported = false;
    m_writeFailureReported = false;
    m_dropped = 0;
    m_log.write(kLogDebug, format_string("Opened result files belonging to '%s'", name.GetString()));
    return true;
}

ResultFileSources CFileIO::Sources() const
{
    return ResultFileSources{*m_definitions, IndexBlocks(m_resFix, m_resAdj, m_resObs, m_resNode, m_resNodeIE)};
}

bool CFileIO::FinishFiles(bool again)
{
    std::string error;
    if (!m_storage->Assemble(Sources(), error)) {
        // The storage files keep the only copy of the results: they stay open for a later
        // attempt, or give_up says what is left of them.
        m_log.write(kLogError, again ? error + "; it is tried again later" : error);
        return false;
    }
    m_log.write(kLogInfo, format_string("Closed result file '%s'", m_storage->ResultName().GetString()));
    note_lost_records(m_log, *m_storage);
    m_storage->Remove();
    return true;
}

void CFileIO::ResetIndexes()
{
    m_resAdj.Reset();
    m_resObs.Reset();
    m_resNode.Reset();
    m_resNodeIE.Reset();
    m_resFix.Reset();
}

void CFileIO::AddKeys(const IndexKeys& keys)
{
    for (const IndexKeys::Adjustment& a : keys.adjustments) {
        auto* entry = m_resAdj.FindOrAdd(a.id);
        std::memcpy(entry->szName, a.name, sizeof entry->szName);
        entry->szName[sizeof entry->szName - 1] = '\0';
    }
    for (const IndexKeys::Key& k : keys.observations) {
        m_resObs.FindOrAdd(k.adjustment, k.key);
    }
    for (const IndexKeys::Key& k : keys.nodes) {
        m_resNode.FindOrAdd(k.adjustment, k.key);
        m_resNodeIE.FindOrAdd(k.adjustment, k.key);
    }
}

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
    m_storage->Store(file, chain, &cache, sizeof cache);
}

void CFileIO::WriteFifoRecord(WriterCommandKind kind, const sFiFoRecord& record)
{
    if (!m_storage->IsOpen()) {
        if (!m_droppedReported) {
            m_droppedReported = true;
            m_log.write(kLogError, "Results arrived while no result files are open; they are not stored");
            Vexlo::Logging::NoteOutputFailure("results arrived while no result files were open and were not stored");
        }
        return;
    }
    const bool fix_results = kind == WriterCommandKind::kFixResults;
    const SYSTEMTIME& time = record.header.tTime;
    const int32_t fix = record.header.nFixNumber;
    if (fix_results) {
        if (CResFix::State* state = m_resFix.GetState()) {
            Store(CResultStorage::kFix, state->chain, state->cache, time, fix, [](sFixStoreRecord&) {});
        } else if (!m_fixReported) {
            m_fixReported = true;
            m_log.write(kLogError, format_string("Unable to store fix %d: no CMD_INIT came before the recording", fix));
        }
    }
    for (const sAdjResults& a : record.adjustments) {
        const int32_t id = a.AdjustmentId();
        if (id <= 0) {
            continue;
        }
        auto* entry = m_resAdj.FindOrAdd(id);
        if (fix_results) {
            const auto* host = reinterpret_cast<const uint8_t*>(&a.head);
            Store(CResultStorage::kAdj, entry->chain, entry->cache, time, fix,
                  [host](sAdjStoreRecord& r) { FillAdjStoreRecord(r, host); });
            for (const sAdjObsResult& o : a.obsResults) {
                auto* e = m_resObs.FindOrAdd(id, o.nValue0);
                const auto* bytes = reinterpret_cast<const uint8_t*>(&o);
                Store(CResultStorage::kObs, e->chain, e->cache, time, fix,
                      [bytes](sObsStoreRecord& r) { FillObsStoreRecord(r, bytes); });
            }
        }
        CResNodeList& nodes = fix_results ? m_resNode : m_resNodeIE;
        const SYSTEMTIME& node_time = fix_results ? time : a.head.ie.tTime;
        const auto file = fix_results ? CResultStorage::kNode : CResultStorage::kNodeIE;
        for (const sFiltNodeResult& n : a.nodeResults) {
            if (!m_writeBadNodes && !good_node_status(n.nStatus)) {
                continue;
            }
            auto* e = nodes.FindOrAdd(id, n.nNodeId);
            const auto* bytes = reinterpret_cast<const uint8_t*>(&n);
            Store(file, e->chain, e->cache, node_time, fix, [bytes](sNodeStoreRecord& r) { FillNodeStoreRecord(r, bytes); });
        }
    }
    ReportStorageState();
}

void CFileIO::ReportStorageState()
{
    if (m_storage->LimitReached() && !m_limitReported) {
        m_limitReported = true;
        m_log.write(kLogError, format_string("The storage files of '%s' reached the largest size a result file can hold; "
                                          "further results are dropped until the next split or stop",
                                          m_storage->ResultName().GetString()));
    }
    m_dropped += m_storage->TakeDropped();
    if (const CStorageFile* failed = m_storage->FailedFile()) {
        if (!m_writeFailureReported) {
            m_writeFailureReported = true;
            m_log.write(kLogError, format_string("Unable to write '%s': %s; up to %d KiB of its results are kept in "
                                              "memory, further ones are dropped until it can be written again",
                                              failed->Path().c_str(), std::strerror(failed->Error()),
                                              static_cast<int>(CStorageFile::kMaxFailingBuffer / 1024)));
        }
    } else if (m_writeFailureReported) {
        m_writeFailureReported = false;
        m_log.write(kLogError, format_string("The storage files of '%s' are written again; %lld results were dropped",
                                          m_storage->ResultName().GetString(), static_cast<long long>(m_dropped)));
        m_dropped = 0;
    }
}
