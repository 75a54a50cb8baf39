// The recording object: reads every ping the host publishes in the shared ring "MBE_Results"
// and every fix of the ring "DTM_FIX_BUFFER", and hands each, shared, to every registered
// writer in registration order; turns the driver's recording commands into writer calls,
// draining the rings first so the writers get the last pings before their files change.
//
// All operations run on the driver's main thread; the writers run on their own threads
// (RecordingThreadWrapper), so every writer call only queues a task.
#pragma once

#include "recording/mberesult/mbe_buffer_reader.h"
#include "recording/recording_writer.h"
#include "setup/observations/dtm_fix_reader.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Vexlo::Recording {

class CNivraRecording : public Vexlo::MbeResult::BufferReader {
public:
    // Writers may be behind by this many tasks when a flush is queued.
    static constexpr size_t kFlushQueueLimit = 50;
    // How long FlushWriters waits for a writer to come within the limit.
    static constexpr std::chrono::seconds kFlushTimeout{30};
    static constexpr int kDrainPasses = 10;

    // online: the driver runs online (false in replay). `log` (may be empty) gets the
    // recording's own lines (level, text).
    explicit CNivraRecording(bool online, std::function<void(int, const std::string&)> log = {},
                             const std::string& ping_buffer = "MBE_Results",
                             const std::string& fix_buffer = DtmFixReader::kBufferName);
    ~CNivraRecording() override;
    CNivraRecording(const CNivraRecording&) = delete;
    CNivraRecording& operator=(const CNivraRecording&) = delete;

    void AddWriter(std::unique_ptr<INivraQueuedRecordingWriter> writer);
    // The loop's pass: a ping batch that a writer's full queue cannot take now is kept in memory
    // (HeldPings) and handed on by later passes, so the loop never waits on a writer here.
    void ReadAllPings();
    // Hands every new ping on (waiting for queue room when needed), or with `hold_when_full`
    // only what every writer's queue takes now. False when no ping was handed on.
    // `after_mark`, when given, takes the pings published after the record mark (see
    // MarkRecordTaken) instead of handing them on.
    bool ReadPings(bool hold_when_full = false, Vexlo::MbeResult::PingQueue* after_mark = nullptr);
    bool ReadFixes();

    // The driver has taken a record command from the host: the rings' write counters now mark
    // where the recording starts. The next OnRecordEvent hands the pings up to the mark on as a
    // drain does (dropped while paused) and keeps every later ping in memory (HeldPings) for the
    // next ReadAllPings, which hands them to the writers after their opens: nothing the host
    // published after the command was taken is lost with the paused ones. Without a mark
    // OnRecordEvent treats every ping it drains as published before.
    void MarkRecordTaken();
    void OnRecordEvent();
    void OnPlayEvent();
    void OnPauseEvent();
    void OnStopEvent();
    void OnSplitEvent();
    void OnExitEvent();
    void NewSettings();
    // Waits (at most kFlushTimeout, see SetFlushTimeout) until no writer has more than 50 tasks
    // queued, then queues a flush on every writer.
    void FlushWriters();

    // Waits until every writer has run the tasks queued so far (each at most `timeout`); false,
    // logged, when one did not. The command loop calls it before the recording configuration
    // takes new output names, so that an open still queued reads the names of its own time.
    bool WaitForWriters(std::chrono::milliseconds timeout);

    bool IsPaused() const { return m_paused; }
    bool IsOnline() const { return m_online; }
    void SetFlushTimeout(std::chrono::milliseconds timeout) { m_flushTimeout = timeout; }
    // Pings and fixes read and handed on (or dropped while paused) since construction.
    uint64_t PingsRead() const { return m_pingsRead; }
    uint64_t FixesRead() const { return m_fixesRead; }
    // Pings read from the rings and not yet handed on.
    size_t HeldPings() const { return m_held.size(); }

    // Longest single wait for a writer between two reads of the rings while the loop waits.
    static constexpr std::chrono::milliseconds kHoldPass{5};

private:
    // Reads the rings' new pings and fixes into memory without calling a writer; the next
    // ReadPings / ReadFixes hands them on before what the rings hold then.
    void HoldNewData();
    // Returns once every writer's queue takes a task without holding the caller, reading the
    // rings into memory between short waits: a drain into a full queue must not leave the host
    // to lap its rings.
    void WaitForRoom();
    void SingleDrain();
    void BoundedDrain();

    std::set<int32_t> m_blockFilter; // always empty: every ring block
    Vexlo::MbeResult::PingQueue m_pending;
    Vexlo::MbeResult::PingQueue m_held;
    std::vector<FixPtr> m_heldFixes;
    std::vector<std::unique_ptr<INivraQueuedRecordingWriter>> m_writers;
    // Whether the ping lies past the record mark.
    bool AfterMark(const PingPtr& ping) const;

    bool m_paused = false;
    bool m_marked = false;
    std::map<int32_t, uint32_t> m_recordMark; // write counter by source key
    bool m_online;
    std::unique_ptr<DtmFixReader> m_fixReader;
    std::function<void(int, const std::string&)> m_log;
    std::chrono::milliseconds m_flushTimeout = kFlushTimeout;
    uint64_t m_pingsRead = 0;
    uint64_t m_fixesRead = 0;
};

} // namespace Vexlo::Recording
