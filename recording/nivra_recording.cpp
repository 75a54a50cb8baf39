#include "recording/nivra_recording.h"

#include <algorithm>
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
    ReadPings();
    ReadFixes();
}

bool CNivraRecording::ReadPings()
{
    BufferReader::ReadPings(m_pending, false, m_blockFilter);
    // Records that were no pings arrive as empty pointers: they are dropped here.
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), nullptr), m_pending.end());
    if (m_pending.empty()) {
        return false;
    }
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const PingPtr& a, const PingPtr& b) { return a->time < b->time; });
    for (auto& w : m_writers) {
        w->OnNewPings();
    }
    if (!m_paused) {
        for (const PingPtr& ping : m_pending) {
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
    const auto fixes = m_fixReader->ReadNewFixes();
    for (const FixPtr& fix : fixes) {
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

void CNivraRecording::OnRecordEvent()
{
    if (m_online || m_paused) {
        SingleDrain();
        for (auto& w : m_writers) {
            w->OpenFile();
        }
    }
    m_paused = false;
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
        if (!w->WaitIdle(timeout)) {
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
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        i = 0;
    }
    for (auto& w : m_writers) {
        w->Flush();
    }
}

} // namespace Vexlo::Recording
