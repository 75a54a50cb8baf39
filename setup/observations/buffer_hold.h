// Holds a shared buffer's lock for a scope (CIpcRecordBuffer::Lock: shared for a reader, which
// fails while the buffer has no blocks; exclusive for a writer) and releases it on the way out,
// also when an exception leaves the scope.
#pragma once

#include "channel/ipc_record_buffer.h"

class CIpcBufferHold {
public:
    explicit CIpcBufferHold(CIpcRecordBuffer& buffer) : m_buffer(buffer), m_locked(buffer.Lock()) {}
    ~CIpcBufferHold()
    {
        if (m_locked) {
            m_buffer.Unlock();
        }
    }
    CIpcBufferHold(const CIpcBufferHold&) = delete;
    CIpcBufferHold& operator=(const CIpcBufferHold&) = delete;

    bool IsLocked() const { return m_locked; }

private:
    CIpcRecordBuffer& m_buffer;
    bool m_locked;
};
