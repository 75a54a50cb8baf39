// The program's handle on the host's session buffer "CTRL_SESSION_BUFFER": block 1 holds the
// session image (an MFC archive, written with every part) and is stamped by the writer after
// each write; bytes behind the image are never interpreted.
//
// The host is an untrusted peer: an image is parsed on a private copy into a scratch session
// and handed over only when it was read to its end, so a damaged or cut-off image never
// replaces the caller's session; no exception of the parse leaves ReadSession.
#pragma once

#include "channel/ipc_record_buffer.h"
#include "platform/win32/win32_types.h"
#include "session/session.h"
#include "session/session_image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kControlSessionBufferName = "CTRL_SESSION_BUFFER";

class CControlSessionBuffer {
public:
    static constexpr int32_t kBlockSize = 51200;

    // A buffer name other than the host's serves tests.
    explicit CControlSessionBuffer(std::string name = kControlSessionBufferName) : m_name(std::move(name)) {}
    ~CControlSessionBuffer() { Close(); }
    CControlSessionBuffer(const CControlSessionBuffer&) = delete;
    CControlSessionBuffer& operator=(const CControlSessionBuffer&) = delete;

    // Discards a handle and the last stamp, then opens a reader or a writer (which lays out block
    // 1 with 51200 bytes). Callers test IsOpen afterwards.
    void Open(bool read_only);
    bool IsOpen() const { return m_pBuffer != nullptr; }
    void Close();

    // Takes over the published session when block 1 was rewritten since the last call: its time
    // stamp or its change counter moved (a rewrite within the same millisecond still counts).
    // False when the buffer cannot be opened or has no block; true otherwise. *changed is set
    // false once the lock is held and true only when a complete image replaced the session. A
    // faulty image is not parsed again until the writer's next write.
    bool ReadSession(CSession* session, bool* changed = nullptr);
    // The reason the last image taken over was refused; empty when it was read.
    const std::string& LastRefusal() const { return m_lastRefusal; }

    // Writer side: serialises the session with every part into block 1 (grown when the image is
    // longer) and stamps it with the current UTC time.
    bool WriteSession(CSession* session);
    bool WriteData(const std::vector<uint8_t>& image);

private:
    bool WriteImage(const std::vector<uint8_t>& image);

    std::string m_name;
    std::unique_ptr<CIpcRecordBuffer> m_pBuffer;
    SYSTEMTIME m_stLastUpdate{};
    int32_t m_nLastCounter = 0;
    std::string m_lastRefusal;
};

namespace Vexlo {

// The recording side's view of the session road: each Poll reads the buffer and keeps a copy
// of the session's active line for the writers; a failed poll drops it, a refused image keeps
// the previous one.
class SessionLineSource {
public:
    explicit SessionLineSource(std::string buffer_name = kControlSessionBufferName) : m_buffer(std::move(buffer_name)) {}
    // Returns whether the active line changed.
    bool Poll();
    // The active line, or null when the session has none or the buffer is unreachable.
    const CSurveyLine* GetSurveyLine() const { return m_line ? &*m_line : nullptr; }
    CSession& Session() { return m_session; }
    // Why the last image taken over was refused; empty when it was read.
    const std::string& LastRefusal() const { return m_buffer.LastRefusal(); }

private:
    CControlSessionBuffer m_buffer;
    CSession m_session;
    std::optional<CSurveyLine> m_line;
};

} // namespace Vexlo
