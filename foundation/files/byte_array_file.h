// Memory files whose storage is a caller's byte container, so that an archive stores an object
// into a block of bytes and loads it back. The container is never owned: Detach hands it back
// holding exactly the file's bytes.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/file.h"

#include <cstddef>
#include <vector>

namespace detail {

// Container access for the two container kinds.
inline void resize_container(CByteArray& c, std::size_t n) { c.SetSize(static_cast<INT_PTR>(n)); }
inline std::size_t container_size(const CByteArray& c) { return static_cast<std::size_t>(c.GetSize()); }
inline BYTE* container_data(CByteArray& c) { return c.GetData(); }
inline void resize_container(std::vector<unsigned char>& c, std::size_t n) { c.resize(n); }
inline std::size_t container_size(const std::vector<unsigned char>& c) { return c.size(); }
inline BYTE* container_data(std::vector<unsigned char>& c) { return c.data(); }

template <typename Container>
class ContainerFile : public CMemFile {
public:
    explicit ContainerFile(UINT grow_bytes) : CMemFile(grow_bytes) {}
    // The container is attached for writing: the file starts empty with no buffer, so the first
    // write allocates through Alloc.
    ContainerFile(Container& container, UINT grow_bytes) : CMemFile(grow_bytes), m_container(&container) {}
    ~ContainerFile() override
    {
        if (m_lpBuffer) {
            m_bAutoDelete = TRUE;
            Close();
        }
    }

    // The container becomes the file's contents (length = its size); the position is unchanged.
    void Attach(Container& container, bool growable)
    {
        m_container = &container;
        m_growable = growable;
        m_lpBuffer = container_data(container);
        m_nBufferSize = container_size(container);
        m_nFileSize = m_nBufferSize;
        m_bAutoDelete = TRUE;
        m_written = false;
        m_written_end = 0;
    }

    // Gives the container back holding the file's bytes. When the file was written since it was
    // attached, the container ends at the last byte written, so no stale tail of its old
    // contents survives a shorter store. Null when none is attached.
    Container* Detach()
    {
        Container* container = m_container;
        if (container == nullptr) {
            return nullptr;
        }
        SIZE_T length = m_nFileSize;
        if (m_written) {
            length = m_written_end;
        }
        resize_container(*container, length);
        m_container = nullptr;
        m_lpBuffer = nullptr;
        m_nBufferSize = 0;
        m_nFileSize = 0;
        m_written = false;
        m_written_end = 0;
        return container;
    }

    void Write(const void* buffer, UINT count) override
    {
        CMemFile::Write(buffer, count);
        if (count > 0) {
            m_written = true;
            if (m_nPosition > m_written_end) {
                m_written_end = m_nPosition;
            }
        }
    }

    bool IsGrowable() const { return m_growable; }

protected:
    BYTE* Alloc(SIZE_T bytes) override
    {
        if (m_container == nullptr) {
            return nullptr;
        }
        resize_container(*m_container, bytes);
        return container_data(*m_container);
    }
    BYTE* Realloc(BYTE*, SIZE_T bytes) override
    {
        if (!m_growable || m_container == nullptr) {
            return nullptr;
        }
        resize_container(*m_container, bytes);
        return container_data(*m_container);
    }
    void Free(BYTE*) override
    {
        if (m_container != nullptr) {
            resize_container(*m_container, 0);
        }
    }

private:
    bool m_growable = true;
    Container* m_container = nullptr;
    bool m_written = false;
    SIZE_T m_written_end = 0;
};

} // namespace detail

class CByteArrayFile : public detail::ContainerFile<CByteArray> {
    DECLARE_DYNAMIC(CByteArrayFile)

public:
    explicit CByteArrayFile(UINT grow_bytes = 1024) : ContainerFile(grow_bytes) {}
    CByteArrayFile(CByteArray& array, UINT grow_bytes) : ContainerFile(array, grow_bytes) {}
};

class ByteVectorFile : public detail::ContainerFile<std::vector<unsigned char>> {
public:
    explicit ByteVectorFile(UINT grow_bytes = 1024) : ContainerFile(grow_bytes) {}
    ByteVectorFile(std::vector<unsigned char>& vector, UINT grow_bytes) : ContainerFile(vector, grow_bytes) {}
};
