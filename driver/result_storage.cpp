#include "driver/result_storage.h"

#include "platform/mfc/file.h"
#include "setup/blocks/block_file.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/deflists/sys_def_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t kFlushSize = 64 * 1024;
constexpr size_t kCopyChunk = 65536;

std::string errno_text(int e) { return std::strerror(e); }

bool write_all(int fd, const uint8_t* data, size_t length, int64_t offset)
{
    while (length > 0) {
        const ssize_t n = pwrite(fd, data, length, offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

} // namespace

std::string StorageFilePath(const CString& result_name, const char* extension)
{
    std::string name = result_name.str();
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        name.erase(dot);
    }
    return name + extension;
}

bool CStorageFile::Create(const std::string& path)
{
    Close();
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        m_error = errno;
        return false;
    }
    m_path = path;
    m_flushed = 0;
    m_buffer.clear();
    m_links.clear();
    m_error = 0;
    return true;
}

void CStorageFile::Append(const void* data, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    m_buffer.insert(m_buffer.end(), p, p + length);
    if (m_buffer.size() >= kFlushSize) {
        Flush();
    }
}

void CStorageFile::Link(int64_t position, int32_t value)
{
    if (position >= m_flushed) {
        std::memcpy(m_buffer.data() + (position - m_flushed), &value, sizeof value);
    } else {
        m_links.emplace_back(position, value);
    }
}

bool CStorageFile::Flush()
{
    if (m_fd < 0) {
        return false;
    }
    // Data first, then the links that point into it: the file never links past its end.
    if (!m_buffer.empty()) {
        if (!write_all(m_fd, m_buffer.data(), m_buffer.size(), m_flushed)) {
            m_error = errno;
            return false;
        }
        m_flushed += static_cast<int64_t>(m_buffer.size());
        m_buffer.clear();
    }
    for (const auto& [position, value] : m_links) {
        if (!write_all(m_fd, reinterpret_cast<const uint8_t*>(&value), sizeof value, position)) {
            m_error = errno;
            return false;
        }
    }
    m_links.clear();
    return true;
}

uint64_t CStorageFile::CopyTo(CFile& out)
{
    if (!Flush()) {
        AfxThrowFileException(CFileException::OsErrorToException(m_error), m_error, m_path.c_str());
    }
    std::vector<uint8_t> chunk(kCopyChunk);
    uint64_t copied = 0;
    const uint64_t size = static_cast<uint64_t>(m_flushed);
    while (copied < size) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyChunk, size - copied));
        const ssize_t n = pread(m_fd, chunk.data(), want, static_cast<off_t>(copied));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            {
                const int e = n < 0 ? errno : EIO;
                AfxThrowFileException(CFileException::OsErrorToException(e), e, m_path.c_str());
            }
        }
        out.Write(chunk.data(), static_cast<UINT>(n));
        copied += static_cast<uint64_t>(n);
    }
    return copied;
}

void CStorageFile::Close()
{
    if (m_fd >= 0) {
        Flush();
        ::close(m_fd);
        m_fd = -1;
    }
}

void CStorageFile::Remove()
{
    Close();
    if (!m_path.empty()) {
        std::remove(m_path.c_str());
        m_path.clear();
    }
}

bool CResultStorage::Open(const CString& result_name, std::string& error)
{
    m_open = false;
    m_limitReached = false;
    if (result_name.IsEmpty()) {
        error = "no result name";
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(StorageFilePath(result_name, "")).parent_path();
    std::error_code ec;
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
    }
    for (int i = 0; i < kFileCount; ++i) {
        const std::string path = StorageFilePath(result_name, kExtensions[i]);
        if (!m_files[i].Create(path)) {
            error = "Unable to create result file '" + path + "': " + errno_text(m_files[i].Error());
            for (int j = 0; j < i; ++j) {
                m_files[j].Remove();
            }
            return false;
        }
    }
    m_resultName = result_name;
    m_open = true;
    return true;
}

bool CResultStorage::Store(FileIndex file, sResChain& chain, const void* record, size_t length)
{
    CStorageFile& f = m_files[file];
    const int64_t position = f.Size();
    if (position > m_limit) {
        m_limitReached = true;
        return false;
    }
    const auto pos32 = static_cast<int32_t>(position);
    if (chain.nFirst == -1) {
        chain.nFirst = pos32;
    }
    // The new record ends its chain.
    uint8_t copy[sizeof(sNodeStoreRecord)];
    length = std::min(length, sizeof copy);
    std::memcpy(copy, record, length);
    const int32_t none = -1;
    std::memcpy(copy, &none, sizeof none);
    f.Append(copy, length);
    if (chain.nLast != -1) {
        f.Link(chain.nLast, pos32);
    }
    chain.nLast = pos32;
    return true;
}

bool CResultStorage::Flush()
{
    bool ok = true;
    for (auto& f : m_files) {
        if (f.IsOpen()) {
            ok = f.Flush() && ok;
        }
    }
    return ok;
}

bool CResultStorage::HasBuffered() const
{
    for (const auto& f : m_files) {
        if (f.HasBuffered()) {
            return true;
        }
    }
    return false;
}

bool CResultStorage::Assemble(const ResultFileSources& s, std::string& error)
{
    for (auto& f : m_files) {
        if (!f.Flush()) {
            error = "write error in '" + f.Path() + "': " + errno_text(f.Error());
            return false;
        }
        // A block's length is 32-bit (record positions were bounded when they were stored).
        if (f.Size() > static_cast<int64_t>(UINT32_MAX)) {
            error = "storage file '" + f.Path() + "' is too large for a result file block";
            return false;
        }
    }
    const std::string final_path = m_resultName.str();
    const std::string part_path = final_path + ".part";
    // A read-only result file of an earlier run is replaced.
    std::error_code ec;
    std::filesystem::permissions(final_path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
    CFile out;
    CFileException open_error;
    if (!out.Open(part_path.c_str(), CFile::modeCreate | CFile::modeReadWrite, &open_error)) {
        error = "Unable to create file '" + part_path + "'";
        return false;
    }
    try {
        const uint32_t count = result_block::kBlockCount;
        out.Write(&count, sizeof count);
        s.observations->WriteBlock(out);
        s.nodes->WriteBlock(out);
        s.systems->WriteBlock(out);
        s.objects->WriteBlock(out);
        s.fixIndex->WriteBlock(out);
        s.adjIndex->WriteBlock(out);
        s.obsIndex->WriteBlock(out);
        s.nodeIndex->WriteBlock(out);
        s.ieNodeIndex->WriteBlock(out);
        const sFileBlockHeader version{result_block::kVersion, 4};
        out.Write(&version, sizeof version);
        const uint32_t version_value = result_block::kVersionValue;
        out.Write(&version_value, sizeof version_value);
        const int32_t ids[kFileCount] = {result_block::kFixEvents, result_block::kAdjEvents, result_block::kObsEvents,
                                         result_block::kNodeEvents, result_block::kNodeEvents};
        for (int i = 0; i < kFileCount; ++i) {
            const ULONGLONG start = BeginFileBlock(out);
            const uint64_t copied = m_files[i].CopyTo(out);
            EndFileBlock(out, start, copied, ids[i]);
        }
        out.Flush();
        if (::fsync(out.m_hFile) != 0) {
            {
            const int e = errno;
            AfxThrowFileException(CFileException::OsErrorToException(e), e, part_path.c_str());
        }
        }
        out.Close();
    } catch (CFileException* e) {
        error = "Unable to write result file '" + final_path + "': " + e->message();
        e->Delete();
        out.Abort();
        std::remove(part_path.c_str());
        return false;
    }
    if (std::rename(part_path.c_str(), final_path.c_str()) != 0) {
        error = "Unable to rename '" + part_path + "': " + errno_text(errno);
        std::remove(part_path.c_str());
        return false;
    }
    return true;
}

void CResultStorage::Remove()
{
    for (auto& f : m_files) {
        f.Remove();
    }
    m_open = false;
}
