#include "recording/nivra_recording.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace Vexlo::Recording {

CNivraRecording::CNivraRecording(bool online, std::function<void(int, const std::string&)> log,
                                 const std::string& ping_buffer, const std::string& fix_buffer)
    : m_online(online), m_fixReader(std::make_unique<DtmFixReader>(CString(fix_buffer.c_str()))), m_log(std::move(log))
{
    // Read mode 0: the first read that finds blocks takes only the newest ping of each ring.
    Open(ping_buffer, false);
}

CNivraRecording::~CNivraRecording()
{
    m_fixReader.reset();
    // Pings still held back for a full queue are handed on (waiting for room) before the end.
    if (!m_held.empty()) {
        ReadPings();
    }
    // Each wrapper lets its writer work off its queue (its last close among it) and stops it.
    for (auto& w : m_writers) {
        w.reset();
    }
    m_writers.clear();
    m_pending.clear();
}

void CNivraRecording::AddWriter(std::unique_ptr<INivraQueuedRecordingWriter> writer)
{
    if (writer) {
        m_writers.push_back(std::move(writer));
    }
}

void CNivraRecording::ReadAllPings()
{
    // The pass's pings and fixes wake each writer once.
    const WriterBatch batch(m_writers);
    ReadPings(true);
    ReadFixes();
}

void CNivraRecording::HoldNewData()
{
    // Into memory only: the writers get them on the next read, in the order they came.
    BufferReader::ReadPings(m_held, false, m_blockFilter);
    if (!m_fixReader) {
        return; // being destroyed: the pings still held are handed on, no fix is read
    }
    for (auto& fix : m_fixReader->ReadNewFixes()) {
        m_heldFixes.push_back(std::move(fix));
    }
}

void CNivraRecording::WaitForRoom()
{
    for (auto& w : m_writers) {
        while (w->QueueRoom() == 0) {
            HoldNewData();
            // Room, or a stopping writer that holds no caller: go on.
            if (w->WaitForRoom(kHoldPass) && w->QueueRoom() == 0) {
                break;
            }
        }
    }
}

bool CNivraRecording::AfterMark(const PingPtr& ping) const
{
    if (!m_marked || !ping->from_ring) {
        return false;
    }
    const auto mark = m_recordMark.find(ping->ring_key);
    // A source that had written nothing when the command was taken: all of its pings are later.
    // The counters wrap: the signed difference tells later from earlier.
    return mark == m_recordMark.end() || static_cast<int32_t>(ping->ring_count - mark->second) > 0;
}

bool CNivraRecording::ReadPings(bool hold_when_full, Vexlo::MbeResult::PingQueue* after_mark)
{
    // Pings held while the loop waited for the writers come first, then the ring's new ones.
    m_pending.swap(m_held);
    BufferReader::ReadPings(m_pending, false, m_blockFilter);
    // Records that were no pings arrive as empty pointers: they are dropped here.
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), nullptr), m_pending.end());
    if (after_mark != nullptr) {
        const auto later = std::stable_partition(m_pending.begin(), m_pending.end(),
                                                 [this](const PingPtr& p) { return !AfterMark(p); });
        after_mark->insert(after_mark->end(), std::make_move_iterator(later), std::make_move_iterator(m_pending.end()));
        m_pending.erase(later, m_pending.end());
    }
    if (m_pending.empty()) {
        return false;
    }
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const PingPtr& a, const PingPtr& b) { return a->time < b->time; });
    if (hold_when_full) {
        // A writer whose queue is full would hold the loop, and the host would lap its rings:
        // only what every queue takes now (one task for the batch notice, one per ping written)
        // is handed on, the rest stays in memory, oldest first, for the next pass.
        size_t room = std::numeric_limits<size_t>::max();
        for (auto& w : m_writers) {
            room = std::min(room, w->QueueRoom());
        }
        const size_t fit = room == 0 ? 0 : m_paused ? m_pending.size() : std::min(m_pending.size(), room - 1);
        if (fit < m_pending.size()) {
            m_held.assign(m_pending.begin() + static_cast<std::ptrdiff_t>(fit), m_pending.end());
            m_pending.resize(fit);
        }
        if (m_pending.empty()) {
            return false;
        }
    }
    const WriterBatch batch(m_writers);
    for (auto& w : m_writers) {
        w->OnNewPings();
    }
    if (!m_paused) {
        for (const PingPtr& ping : m_pending) {
            if (!hold_when_full) {
                WaitForRoom();
            }
            for (auto& w : m_writers) {
                w->WritePing(ping);
            }
        }
    }
    m_pingsRead += m_pending.size();
    m_pending.clear();
    return true;
}

bool CNivraRecording::ReadFixes()
{
    std::vector<FixPtr> fixes;
    fixes.swap(m_heldFixes);
    for (auto& fix : m_fixReader->ReadNewFixes()) {
        fixes.push_back(std::move(fix));
    }
    const WriterBatch batch(m_writers);
    for (const FixPtr& fix : fixes) {
        WaitForRoom();
        for (auto& w : m_writers) {
            w->WriteFix(fix);
        }
    }
    m_fixesRead += fixes.size();
    return !fixes.empty();
}

void CNivraRecording::SingleDrain()
{
    ReadPings();
    ReadFixes();
}

void CNivraRecording::BoundedDrain()
{
    for (int pass = 1; pass <= kDrainPasses; ++pass) {
        if (m_log) {
            m_log(0, "Stop read loop iteration " + std::to_string(pass));
        }
        const bool pings = ReadPings();
        const bool fixes = ReadFixes();
        if (!pings && !fixes) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void CNivraRecording::MarkRecordTaken()
{
    m_recordMark = PublishedCounters();
    m_marked = true;
}

void CNivraRecording::OnRecordEvent()
{
    if (m_online || m_paused) {
        // The drain takes the pings up to the mark; those published after the command was taken
        // wait for the opened files.
        Vexlo::MbeResult::PingQueue later;
        ReadPings(false, &later);
        ReadFixes();
        for (auto& w : m_writers) {
            w->OpenFile();
        }
        // Handed on by the loop's next pass, which never waits on a writer: the writers may be
        // busy opening their files while the host keeps publishing.
        m_held.insert(m_held.begin(), std::make_move_iterator(later.begin()), std::make_move_iterator(later.end()));
    }
    m_paused = false;
    m_marked = false;
}

void CNivraRecording::OnPlayEvent()
{
    if (!m_online) {
        for (auto& w : m_writers) {
            w->OpenFile();
        }
    }
    m_paused = false;
}

void CNivraRecording::OnPauseEvent()
{
    BoundedDrain();
    for (auto& w : m_writers) {
        w->PauseFile();
    }
    m_paused = true;
}

void CNivraRecording::OnStopEvent()
{
    BoundedDrain();
    for (auto& w : m_writers) {
        w->CloseFile(false);
    }
    m_paused = false;
}

void CNivraRecording::OnSplitEvent()
{
    if (!m_online) {
        return;
    }
    SingleDrain();
    for (auto& w : m_writers) {
        w->CloseFile(true);
        w->OpenFile();
    }
}

void CNivraRecording::OnExitEvent()
{
    SingleDrain();
    for (auto& w : m_writers) {
        w->CloseFile(false);
    }
    m_paused = false;
}

void CNivraRecording::NewSettings()
{
    for (auto& w : m_writers) {
        w->NewSettings();
    }
}

bool CNivraRecording::WaitForWriters(std::chrono::milliseconds timeout)
{
    bool all = true;
    for (auto& w : m_writers) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The host's rings are read into memory between short waits: a writer that is opening
        // or closing files must not hold the reading past the 70 pings a ring keeps.
        bool idle = false;
        for (;;) {
            HoldNewData();
            const auto now = std::chrono::steady_clock::now();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            if (w->WaitIdle(std::min(kHoldPass, std::max(left, std::chrono::milliseconds(0))))) {
                idle = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            // A writer whose WaitIdle does not wait (it only looks) is looked at again after a pass.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!idle) {
            all = false;
            if (m_log) {
                std::string name;
                w->GetLoggerName(name);
                m_log(3, "WaitForWriters: " + name + " is still " + std::to_string(w->GetQueueSize()) +
                             " tasks behind; the new settings are taken anyway");
            }
        }
    }
    return all;
}

void CNivraRecording::FlushWriters()
{
    const auto deadline = std::chrono::steady_clock::now() + m_flushTimeout;
    for (size_t i = 0; i < m_writers.size();) {
        if (m_writers[i]->GetQueueSize() <= kFlushQueueLimit) {
            ++i;
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            if (m_log) {
                std::string name;
                m_writers[i]->GetLoggerName(name);
                m_log(3, "FlushWriters: " + name + " is still " + std::to_string(m_writers[i]->GetQueueSize()) +
                             " tasks behind after the wait; flushing anyway");
            }
            break;
        }
        // The rings go on being read into memory while the loop waits for the writers.
        HoldNewData();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        i = 0;
    }
    for (auto& w : m_writers) {
        w->Flush();
    }
}

} // namespace Vexlo::Recording
