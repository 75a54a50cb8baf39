// The driver object: everything the result-output driver owns for its lifetime, its start-up and
// shutdown, and its command loop over the host's channel.
//
// Threads: the main thread runs MainLoop; the log consumer writes queued log lines; the
// result-file writer (CFileIO) turns queued results into storage files and ".res" files. The
// driver and its writer share five named control events (Exit, Record, Stop, Pause, Split,
// named with the process id), the result name, the result indexes and the result queues.
#pragma once

#include "driver/driver_listener.h"
#include "channel/child_process.h"
#include "channel/ipc_record_buffer.h"
#include "driver/log_queue.h"
#include "driver/result_lists.h"
#include "foundation/logging/nivra_logger.h"
#include "foundation/settings/project_settings.h"
#include "foundation/time/vexlo_time.h"
#include "driver/results/adjustment_results.h"
#include "setup/adjust/adjust_def_list.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/deflists/sys_def_list.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CFileIO;

// Indexes of the five control events.
enum ControlEvent { kExitEvent = 0, kRecordEvent, kStopEvent, kPauseEvent, kSplitEvent, kControlEventCount };
// "Exit Event %d", ... formatted with a process id.
CString ControlEventName(int index, unsigned process_id);

// `folder` (with its trailing separator) + the file part of `host_name` (after its last '\\' or
// '/') up to its last dot + ".res"; a file part that is empty, "." or ".." becomes "Result".
CString ResultFileNameIn(const CString& folder, const CString& host_name);

class CBrevolt {
public:
    // `driver_index`: 0 replay, any other value online. Opens the host channel named by the
    // "Prefix" environment variable; without it the command loop ends at once.
    explicit CBrevolt(int driver_index);
    virtual ~CBrevolt();
    CBrevolt(const CBrevolt&) = delete;
    CBrevolt& operator=(const CBrevolt&) = delete;

    // Runs until CMD_EXIT, or until the host process has gone (then as on CMD_STOP and CMD_EXIT).
    void MainLoop();
    void AddListener(std::unique_ptr<IDriverListener> listener) { m_listeners.push_back(std::move(listener)); }

    // The result file path for a name from the host: the Results folder of the project, the
    // name's file part (after its last '\\' or '/') up to its last dot, and ".res". A file part
    // that is empty, "." or ".." becomes "Result", so no name leaves the Results folder.
    CString GetResultFileName(const CString& host_name) const;

    // Shared with the writer thread.
    CString GetResultName() const;
    bool WriteBadNodes() const { return m_nWriteBadNodes != 0; }
    Vexlo::Logging::ILogger& Log() { return *m_pLogger; }
    void LogError(const std::string& text) { m_pLogger->write(4, text); }

    CObsDefList m_obsDefs;
    CNodeDefList m_nodeDefs;
    CSysDefList m_sysDefs;
    CObjDefList m_objDefs;
    CHdrList m_hdrList;
    CAdjDefList m_adjDefs;
    CResObsList m_resObs;
    CResAdjList m_resAdj;
    CResNodeList m_resNode;
    CResNodeList m_resNodeIE;
    CResFix m_resFix;
    // Guards the result indexes between the command loop (reset, pre-fill) and the writer.
    std::mutex m_indexMutex;

    // The control events in the order the command loop set them: the writer takes them from here
    // (a wait on the events alone would hand them over lowest index first, so an Exit set just
    // after a Split would overtake it).
    // Each carries the result name of its moment: the writer may take a Record only after the
    // loop has already read the name of a following Split. Results of an epoch travel in the
    // same queue (kind 1: fix results, 2: IE results), so each lands in the file that was open
    // when it was published.
    struct WriterCommand {
        int kind = 0;   // 0 control event, 1 or 2 results
        int index = 0;  // control event
        CString resultName;
        std::unique_ptr<sFiFoRecord> record;
    };
    bool TakeWriterCommand(WriterCommand& command);
    // Results queued and not yet taken by the writer.
    size_t PendingResults() const;

    // Reading the host's result buffers into the queue (CMD_FIX_UPDATE, CMD_RES_UPDATE).
    void OnCommandFixUpdate();
    void OnCommandResUpdate();

    bool IsRecording() const { return m_nRecording != 0; }
    bool IsRunning() const { return m_nRunning != 0; }
    bool HasChannel() const { return m_pChannel != nullptr; }
    // Host liveness: the parent and the owner named in the prefix must both still exist.
    bool HostAlive() const;

private:
    void LoadRegistrySettings();
    void ReportMemoryUsage();
    void Dispatch(int code);
    void OnCommandInit();
    void OnCommandSettings();
    void OnCommandRecord();
    void OnCommandStop();
    void OnCommandPause();
    void OnCommandPlay();
    void OnCommandSplit();
    void OnCommandExit();
    void SetControlEvent(int index);
    // Text of a whole block, NUL-terminated within the block; empty when it cannot be read.
    CString ReadBlockText(int block);
    void StopWriter();
    void QueueResults(int fifo, std::unique_ptr<sFiFoRecord> record);
    // Reads records 1.. of a block into `out` (sized to the readable record count); records
    // larger than T are cut to T and reported once per `what`.
    template <class T> void ReadRecords(CIpcRecordBuffer& buffer, int block, std::vector<T>& out, uint32_t what);
    void ReportOversize(CIpcRecordBuffer& buffer, int block, size_t size, uint32_t what);
    void PrefillIndexes(CIpcRecordBuffer& settings);

    CString m_strResultName;
    mutable std::mutex m_writerCommandMutex;
    std::deque<WriterCommand> m_writerCommands;
    size_t m_pendingResults = 0;
    // Oversized records of the host are reported once per kind.
    uint32_t m_reportedOversize = 0;
    mutable std::mutex m_nameMutex;
    std::unique_ptr<CChildProcess> m_pChannel;
    std::unique_ptr<CIpcEvent> m_pEvents[kControlEventCount];
    std::atomic<int32_t> m_nRunning{0};
    int32_t m_nPaused = 0;
    int32_t m_nDriverIndex = 0;
    std::atomic<int32_t> m_nRecording{0};
    int32_t m_nWriteBadNodes = 0;
    std::unique_ptr<CIpcRecordBuffer> m_pAdjResults;
    std::unique_ptr<CIpcRecordBuffer> m_pFixResults;
    std::unique_ptr<CIpcRecordBuffer> m_pIeResults;
    std::unique_ptr<CIpcRecordBuffer> m_pEventSettings;
    int32_t m_nMemoryReportMinutes = 5;
    int32_t m_nGridCacheMode = 1;
    int32_t m_nGridCacheInterval = -1;
    int32_t m_nSurveyLineMode = -1;
    CProjectSettings m_projectSettings;
    NivraLogger m_processLogger;
    LogQueue m_logQueue;
    std::shared_ptr<Vexlo::Logging::ILogger> m_pLogger;
    std::unique_ptr<CFileIO> m_pFileIO;
    std::thread m_writerThread;
    std::atomic<bool> m_writerDone{false};
    std::vector<std::unique_ptr<IDriverListener>> m_listeners;
    CVEXLOTime m_lastReport;
    pid_t m_parentPid = 0;
    pid_t m_hostPid = 0;
};
