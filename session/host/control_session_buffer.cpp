/*
 * Passes a session between processes through one block of a shared record buffer. The write side
 * serialises the session, then stores and stamps it under the buffer's lock; ReadSession compares
 * stamp and change counter with the last ones it took, copies the block under the lock and parses
 * it afterwards. Handles are opened on first use. SessionLineSource polls the reader and holds its
 * own copy of the active line.
 */
#include "session/host/control_session_buffer.h"

#include "foundation/files/byte_array_file.h"
#include "foundation/time/time_conversions.h"
#include "platform/mfc/exceptions.h"

#include <cstring>
#include <exception>
#include <new>

void CControlSessionBuffer::Close()
{
    m_pBuffer.reset();
    m_stLastUpdate = SYSTEMTIME{};
    m_nLastCounter = 0;
}

// A failed construction leaves no handle and throws nothing for a std::exception.
void CControlSessionBuffer::Open(bool read_only)
{
    Close();
    try {
        m_pBuffer = std::make_unique<CIpcRecordBuffer>(CString(m_name.c_str()), read_only ? 0 : 1);
    } catch (const std::exception&) {
        m_pBuffer.reset();
        return;
    }
    if (!read_only && m_pBuffer->Lock()) {
        // Blocks are added only to an empty buffer, so opening a second writer keeps an image that
        // is already there.
        if (m_pBuffer->Buffer().GetBlockCount() == 0) {
            const int id = 0;
            const int size = kBlockSize;
            m_pBuffer->AddBlocks(1, &id, &size, &size);
        }
        m_pBuffer->Unlock();
    }
}

bool CControlSessionBuffer::ReadSession(CSession* session, bool* changed)
{
    if (!m_pBuffer) {
        Open(true);
    }
    if (!m_pBuffer || !m_pBuffer->Lock()) {
        return false;
    }
    if (changed != nullptr) {
        *changed = false;
    }
    std::vector<uint8_t> image;
    bool fresh = false;
    try {
        SYSTEMTIME stamp{};
        // Calls on m_pBuffer number the blocks from 1, those on Buffer() from 0; both mean the
        // same block here.
        m_pBuffer->GetBlockTime(1, &stamp);
        const int32_t counter = m_pBuffer->Buffer().GetBlockChangeCounter(0);
        static const SYSTEMTIME zero{};
        const bool stamped = std::memcmp(&stamp, &zero, sizeof stamp) != 0;
        // An all-zero stamp counts as nothing published yet, as when a block has been laid out but
        // not written.
        if (stamped
            && (std::memcmp(&stamp, &m_stLastUpdate, sizeof stamp) != 0 || counter != m_nLastCounter)) {
            const int32_t size = m_pBuffer->Buffer().GetBlockSize(0);
            const uint8_t* data = m_pBuffer->Buffer().GetBlockData(0);
            // Copies the whole block, whose size may exceed the image's length.
            image.assign(data, data + size);
            // Recorded only after the copy succeeded, so an exception above leaves the image due
            // for the next call.
            m_stLastUpdate = stamp;
            m_nLastCounter = counter;
            fresh = true;
        }
    } catch (const std::exception&) {
        // A block descriptor outside the buffer, or no room for the copy: nothing is taken.
        m_pBuffer->Unlock();
        m_lastRefusal = "session buffer unreadable";
        return true;
    }
    // Parsing works on the copy, so the writer is not kept waiting for it.
    m_pBuffer->Unlock();
    if (!fresh) {
        return true;
    }
    CSession scratch;
    scratch.CopyServicesFrom(*session);
    if (!ParseSessionImage(image.data(), image.size(), scratch, &m_lastRefusal)) {
        return true;
    }
    session->Swap(scratch);
    if (changed != nullptr) {
        *changed = true;
    }
    return true;
}

bool CControlSessionBuffer::WriteSession(CSession* session)
{
    // A handle opened for reading is replaced by a writer, which also forgets the last stamp and
    // counter.
    if (!m_pBuffer || !m_pBuffer->IsWriter()) {
        Open(false);
    }
    if (!m_pBuffer) {
        return false;
    }
    std::vector<unsigned char> image;
    {
        ByteVectorFile file(image, 4096);
        CArchive ar(&file, CArchive::store, 4096);
        // This changes the caller's session, and the mask is not restored.
        session->m_nPartMask = 0xFFFF;
        session->Serialize(ar);
        // Closing flushes the archive's buffer into the file, so it has to come before the detach
        // and before image is used.
        ar.Close();
        file.Detach();
    }
    return WriteImage(image);
}

bool CControlSessionBuffer::WriteData(const std::vector<uint8_t>& image)
{
    if (!m_pBuffer || !m_pBuffer->IsWriter()) {
        Open(false);
    }
    return m_pBuffer && WriteImage(image);
}

// Needs an open handle; both callers check for it first.
bool CControlSessionBuffer::WriteImage(const std::vector<uint8_t>& image)
{
    if (image.size() > static_cast<size_t>(INT32_MAX) || !m_pBuffer->Lock()) {
        return false;
    }
    bool written = false;
    try {
        auto& buffer = m_pBuffer->Buffer();
        const auto length = static_cast<int32_t>(image.size());
        // The block grows but never shrinks: after 60000 bytes, an image of 40000 leaves the last
        // 20000 old bytes in place.
        if (buffer.GetBlockSize(0) < length) {
            buffer.ResizeBlock(0, length, true);
        }
        m_pBuffer->WriteBlockData(1, image.data(), length);
        // Stamped after the data and under the same lock, so a reader holding the lock does not
        // meet a new stamp with half-written data.
        m_pBuffer->SetBlockTimeNow(1);
        buffer.SetRecordCount(0, 1);
        written = true;
    } catch (const std::exception&) {
        written = false;
    }
    m_pBuffer->Unlock();
    return written;
}

namespace Vexlo {

// Losing a line that was held also counts as a change; having none before and after does not.
bool SessionLineSource::Poll()
{
    bool changed = false;
    if (!m_buffer.ReadSession(&m_session, &changed)) {
        const bool had = m_line.has_value();
        m_line.reset();
        return had;
    }
    if (!changed) {
        return false;
    }
    const CSurveyLine* active = m_session.GetActiveLine();
    if (active == nullptr) {
        const bool had = m_line.has_value();
        m_line.reset();
        return had;
    }
    // A republished session with an equal active line is not reported as a change.
    if (m_line && *m_line == *active) {
        return false;
    }
    // A copy is kept because the next accepted image replaces the contents of m_session, where
    // active points.
    m_line = *active;
    return true;
}

} // namespace Vexlo
