#include "driver/result_storage.h"

#include "foundation/files/move_aside.h"
#include "foundation/files/own_folders.h"
#include "foundation/files/path_helpers.h"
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
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kFlushSize = 64 * 1024;
constexpr size_t kCopyChunk = 65536;
constexpr size_t kLinkSize = sizeof(int32_t);
constexpr const char* kPartSuffix = ".part";
// Record sizes of the five storage files, in the order of CResultStorage::FileIndex.
constexpr size_t kRecordSizes[CResultStorage::kFileCount] = {sizeof(sFixStoreRecord), sizeof(sAdjStoreRecord),
                                                              sizeof(sObsStoreRecord), sizeof(sNodeStoreRecord),
                                                              sizeof(sNodeStoreRecord)};

std::string errno_text(int e) { return std::strerror(e); }

[[noreturn]] void throw_file_error(int e, const std::string& path)
{
    AfxThrowFileException(CFileException::OsErrorToException(e), e, path.c_str());
}

// The bytes a memory file holds.
std::vector<uint8_t> bytes_of(CMemFile& file)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    if (!bytes.empty()) {
        file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    }
    return bytes;
}

// The ".part" files this process is creating or writing. A storage opening the next line sweeps
// the folder for parts of killed assemblies while another storage may be assembling the previous
// line: a part is created and locked in two steps, so the sweep skips the parts listed here, and
// both sides take the list's mutex around their step.
std::mutex g_partsInProgressMutex;
std::set<std::string> g_partsInProgress;

class PartInProgress {
public:
    explicit PartInProgress(std::string path) : path_(std::move(path))
    {
        std::lock_guard lock(g_partsInProgressMutex);
        g_partsInProgress.insert(path_);
    }
    ~PartInProgress()
    {
        std::lock_guard lock(g_partsInProgressMutex);
        g_partsInProgress.erase(path_);
    }
    PartInProgress(const PartInProgress&) = delete;
    PartInProgress& operator=(const PartInProgress&) = delete;

private:
    std::string path_;
};

// True when the file open as `fd` is still the one linked under `path` (a sweep may have
// unlinked it, and another file been made under the name, since it was opened).
bool still_linked(int fd, const std::string& path)
{
    struct stat held {};
    struct stat linked {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &linked) == 0 && held.st_ino == linked.st_ino &&
           held.st_dev == linked.st_dev;
}

// Removes `path` when it is a ".part" left by a killed assembly: a regular file that no process
// holds locked, or anything else that is not a regular file. True when it was removed.
bool remove_if_abandoned(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        const bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const bool removed = abandoned && ::unlink(path.c_str()) == 0;
        ::close(fd);
        return removed;
    }
    return !S_ISDIR(st.st_mode) && ::unlink(path.c_str()) == 0;
}

// True when `path` names an empty regular file that no process holds (storage files are held
// locked while they are open) and it was removed. The caller holds g_partsInProgressMutex, which
// CStorageFile::Create holds from its creation to its lock.
bool remove_if_empty_and_abandoned(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) {
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat held {};
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && held.st_size == 0 &&
                         still_linked(fd, path) && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

bool exists_no_follow(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A storage file a killed run left (a folder in its place is not one: creating fails on it).
bool left_storage_file(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string folder_of(const std::string& path)
{
    return std::filesystem::path(path).parent_path().string();
}

// `reached` (a path through a held folder) as it is named: the file part of `reached` in the
// folder of `named`.
std::string named_in(const std::string& named, const std::string& reached)
{
    return std::filesystem::path(named).replace_filename(std::filesystem::path(reached).filename()).string();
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

int CreateLockedResultPart(const std::string& part_path)
{
    // Between creating the file and locking it, a sweep for killed assemblies' parts (of another
    // process, or of this one where the caller did not list the part as in progress) may take
    // the unlocked file for an abandoned one and unlink it: the lock is then taken on a file no
    // longer in the folder, and the rename at the end would fail. Only a part that is still the
    // linked file once locked is written.
    for (int attempt = 0; attempt < 100; ++attempt) {
        remove_if_abandoned(part_path);
        const int fd = ::open(part_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return -1;
        }
        // Held while it is written: a ".part" that nobody holds was left by a killed assembly.
        ::flock(fd, LOCK_EX);
        if (still_linked(fd, part_path)) {
            return fd;
        }
        ::close(fd);
    }
    errno = EBUSY;
    return -1;
}

std::vector<std::string> RemoveAbandonedResultParts(const std::string& folder, const std::string& shown)
{
    std::vector<std::string> removed;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        const std::string suffix = std::string(".res") + kPartSuffix;
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const std::string path = entry.path().string();
        const std::string named = shown.empty() ? path : (std::filesystem::path(shown) / name).string();
        std::lock_guard lock(g_partsInProgressMutex);
        if (g_partsInProgress.count(named) == 0 && remove_if_abandoned(path)) {
            removed.push_back(named);
        }
    }
    return removed;
}

std::vector<std::string> RemoveEmptyStorageFiles(const std::string& folder, const std::string& shown)
{
    std::vector<std::string> removed;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        bool storage = false;
        for (const char* ext : CResultStorage::kExtensions) {
            const size_t n = std::strlen(ext);
            storage = storage || (name.size() > n && name.compare(name.size() - n, n, ext) == 0);
        }
        if (!storage) {
            continue;
        }
        const std::string path = entry.path().string();
        std::lock_guard lock(g_partsInProgressMutex);
        if (remove_if_empty_and_abandoned(path)) {
            removed.push_back(shown.empty() ? path : (std::filesystem::path(shown) / name).string());
        }
    }
    return removed;
}

std::vector<uint8_t> DefinitionBlocks(CObsDefList& observations, CNodeDefList& nodes, CSysDefList& systems,
                                      CObjDefList& objects)
{
    CMemFile file;
    observations.WriteBlock(file);
    nodes.WriteBlock(file);
    systems.WriteBlock(file);
    objects.WriteBlock(file);
    return bytes_of(file);
}

std::vector<uint8_t> IndexBlocks(const CResFix& fix, const CResAdjList& adjustments, const CResObsList& observations,
                                 const CResNodeList& nodes, const CResNodeList& ie_nodes)
{
    CMemFile file;
    fix.WriteBlock(file);
    adjustments.WriteBlock(file);
    observations.WriteBlock(file);
    nodes.WriteBlock(file);
    ie_nodes.WriteBlock(file);
    return bytes_of(file);
}

// ---- CStorageFile

bool CStorageFile::Create(const std::string& path, size_t record_size, const std::string& shown)
{
    Close();
    // Held locked while open: the sweep for empty storage files of killed runs removes only files
    // nobody holds. Created and locked in one step for the sweeps of this process (under their
    // mutex); a sweep of another process that unlinked it before the lock makes it be created again.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        std::lock_guard lock(g_partsInProgressMutex);
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            m_error = errno;
            return false;
        }
        ::flock(m_fd, LOCK_EX);
        if (!still_linked(m_fd, path)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    if (m_fd < 0) {
        m_error = EBUSY;
        return false;
    }
    struct stat created {};
    if (::fstat(m_fd, &created) == 0) {
        m_identity = Identity{static_cast<uint64_t>(created.st_dev), static_cast<uint64_t>(created.st_ino)};
    }
    m_path = path;
    m_shown = shown;
    m_recordSize = std::max<size_t>(record_size, kLinkSize);
    m_flushed = 0;
    m_buffer.clear();
    m_bufferLinks.clear();
    m_diskLinks.clear();
    m_error = 0;
    return true;
}

bool CStorageFile::Append(const void* data, size_t length)
{
    if (!Accepting()) {
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    m_buffer.insert(m_buffer.end(), p, p + length);
    if (m_buffer.size() >= kFlushSize && m_error == 0) {
        Flush();
    }
    return true;
}

bool CStorageFile::Link(int64_t position, int32_t value)
{
    const int64_t size = Size();
    if (position < 0 || position + static_cast<int64_t>(m_recordSize) > value || value < 0 || value >= size) {
        return false;
    }
    const PendingLink link{position, value, size};
    if (position >= m_flushed) {
        std::memcpy(m_buffer.data() + (position - m_flushed), &value, sizeof value);
        m_bufferLinks.push_back(link);
    } else {
        m_diskLinks.push_back(link);
    }
    return true;
}

bool CStorageFile::WriteLink(int64_t position, int32_t value)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    size_t done = 0;
    while (done < sizeof value) {
        const ssize_t n = ::pwrite(m_fd, p + done, sizeof value - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            m_error = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CStorageFile::Flush()
{
    if (m_fd < 0) {
        return false;
    }
    int failure = 0;
    const int64_t start = m_flushed;
    size_t written = 0;
    while (written < m_buffer.size()) {
        const ssize_t n = ::pwrite(m_fd, m_buffer.data() + written, m_buffer.size() - written,
                                   static_cast<off_t>(start + static_cast<int64_t>(written)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failure = n < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<size_t>(n);
    }
    if (failure != 0) {
        // Only whole records stay on disk; the rest is written again by the next flush.
        const size_t whole = written - written % m_recordSize;
        // A cut record that cannot be taken off stays beyond the whole ones, where the next
        // successful write covers it and readers see no whole record.
        if (whole != written) {
            (void)::ftruncate(m_fd, static_cast<off_t>(start + static_cast<int64_t>(whole)));
        }
        written = whole;
    }
    const int64_t end = SettleLinks(start, start + static_cast<int64_t>(written), failure);
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(end - start));
    m_flushed = end;
    m_error = failure;
    return failure == 0;
}

int64_t CStorageFile::SettleLinks(int64_t start, int64_t end, int& failure)
{
    // In the order of the records they link to, so that a link that cannot be written cuts off
    // only records after the ones whose links were written.
    std::sort(m_diskLinks.begin(), m_diskLinks.end(),
              [](const PendingLink& a, const PendingLink& b) { return a.value < b.value; });
    for (;;) {
        int64_t cut = end;
        // A record on disk links to one that is not: the link is taken back (-1) until that
        // record follows. So is a link written in an earlier round to a record cut off since.
        for (const PendingLink& link : m_bufferLinks) {
            if (link.position < end && link.end > end && !WriteLink(link.position, -1)) {
                cut = std::min(cut, link.position);
            }
        }
        for (PendingLink& link : m_diskLinks) {
            if (link.written && link.end > end) {
                link.written = false;
                (void)WriteLink(link.position, -1);
            }
        }
        // Every link whose record is on disk now is written, also when a write of this flush
        // failed (a disk that had room for part of the buffer): the record reached the disk, and
        // its chain cut before it would hide it, and all that follow it, from a reader.
        for (PendingLink& link : m_diskLinks) {
            if (cut < end || link.written || link.end > end) {
                continue;
            }
            if (WriteLink(link.position, link.value)) {
                link.written = true;
                continue;
            }
            if (failure == 0) {
                failure = m_error;
            }
            // A record of an earlier flush, which is no longer in memory, stays on disk: its
            // link is tried again by the next flush.
            if (link.value >= start) {
                cut = link.value;
            }
        }
        if (cut == end) {
            break;
        }
        // A device that refuses even a link (a full copy-on-write file system, a failing disk):
        // the file is cut back before the record concerned, whose bytes are still in memory,
        // and the links are settled again for the shorter file.
        if (failure == 0) {
            failure = m_error;
        }
        if (::ftruncate(m_fd, static_cast<off_t>(cut)) != 0) {
            break;  // the links stay as they are until a later flush settles them
        }
        end = cut;
    }
    std::vector<PendingLink> waiting;
    for (const PendingLink& link : m_diskLinks) {
        if (!link.written) {
            waiting.push_back(link);
        }
    }
    std::vector<PendingLink> still_buffered;
    for (const PendingLink& link : m_bufferLinks) {
        if (link.end <= end) {
            continue;  // both records are on disk
        }
        if (link.position < end) {
            waiting.push_back(link);  // taken back above
        } else {
            still_buffered.push_back(link);
        }
    }
    m_diskLinks = std::move(waiting);
    m_bufferLinks = std::move(still_buffered);
    return end;
}

uint64_t CStorageFile::CopyTo(CFile& out)
{
    if (!Flush()) {
        throw_file_error(m_error, Path());
    }
    std::vector<uint8_t> chunk(kCopyChunk);
    uint64_t copied = 0;
    const uint64_t size = static_cast<uint64_t>(m_flushed);
    while (copied < size) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyChunk, size - copied));
        const ssize_t n = ::pread(m_fd, chunk.data(), want, static_cast<off_t>(copied));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw_file_error(n < 0 ? errno : EIO, Path());
        }
        out.Write(chunk.data(), static_cast<UINT>(n));
        copied += static_cast<uint64_t>(n);
    }
    return copied;
}

bool CStorageFile::Close()
{
    if (m_fd < 0) {
        return m_error == 0;
    }
    bool ok = Flush();
    if (::close(m_fd) != 0 && ok) {
        m_error = errno;
        ok = false;
    }
    m_fd = -1;
    return ok;
}

void CStorageFile::Forget()
{
    Close();
    m_path.clear();
    m_shown.clear();
}

void CStorageFile::Remove()
{
    Close();
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
        m_path.clear();
        m_shown.clear();
    }
}

// ---- CResultStorage

bool CResultStorage::Open(const CString& result_name, std::string& error, std::vector<Note>& notes,
                          const std::string& folder_root)
{
    m_open = false;
    m_limitReached = false;
    m_dropped = 0;
    m_refused = 0;
    m_unwritten = 0;
    m_lostError = 0;
    m_kept.clear();
    m_removed.clear();
    // Files of an earlier Open are reached through the folder held then.
    for (auto& f : m_files) {
        f.Forget();
    }
    m_folder.close();
    if (result_name.IsEmpty()) {
        error = "no result name";
        return false;
    }
    const std::string folder = folder_of(StorageFilePath(result_name, ""));
    const std::string named_folder = folder.empty() ? "." : folder;
    // A link planted for a folder of the project would lead the results into a folder of
    // whoever planted it: the folders below the project are checked step by step, and the
    // result name's folder is held from here on. Without a project the folder is taken as
    // named. 0755 whatever the umask: a results folder others may write to would let them plant
    // links or files under the names of the files to come.
    if (!m_folder.open(folder_root.empty() ? named_folder : folder_root, named_folder, error, 0755)) {
        return false;
    }
    // Every file of the folder is reached through the held descriptor (named as it was in
    // messages and notes).
    const std::string held = m_folder.reach("");
    const auto at = [this](const std::string& named) {
        return m_folder.reach(std::filesystem::path(named).filename().string());
    };
    for (const std::string& part : RemoveAbandonedResultParts(held, named_folder)) {
        notes.push_back({"Removed '" + part + "', left by an assembly that did not finish", false});
    }
    // Empty storage files left by a run that was killed, lost its power or filled its disk hold
    // no result: whatever it stored did not reach the disk.
    for (const std::string& empty : RemoveEmptyStorageFiles(held, named_folder)) {
        notes.push_back({"Removed '" + empty + "', an empty storage file left by an earlier recording that did not "
                         "end: the results it held, if any, did not reach the disk",
                         true});
    }
    // Storage files of this name are the only copy of a killed run's results: they are kept,
    // all under one name of their own (the lowest " (interrupted <time>[ n])" that none of them
    // takes), by a move that never replaces what appears under that name after the check.
    bool left = false;
    for (const char* ext : kExtensions) {
        left = left || left_storage_file(at(StorageFilePath(result_name, ext)));
    }
    if (left) {
        // One time stamp for all of them: the name of the first file's, its extension taken off.
        const auto group_name = [&](long attempt) {
            const std::string first = aside_name(StorageFilePath(result_name, kExtensions[0]), "interrupted", attempt);
            return first.substr(0, first.size() - std::strlen(kExtensions[0]));
        };
        const auto taken = [&](const std::string& group) {
            for (const char* ext : kExtensions) {
                if (exists_no_follow(at(group + ext))) {
                    return true;
                }
            }
            return false;
        };
        std::string group = group_name(1);
        for (long attempt = 2; attempt <= 1000 && taken(group); ++attempt) {
            group = group_name(attempt);
        }
        bool grouped = false;
        for (const char* ext : kExtensions) {
            const std::string from = StorageFilePath(result_name, ext);
            if (!left_storage_file(at(from))) {
                continue;
            }
            int move_error = 0;
            if (rename_no_replace(at(from), at(group + ext), move_error)) {
                grouped = true;
                continue;
            }
            // A file that took the name meanwhile stays; this one goes to the next free name.
            std::string moved_to;
            if (move_error != EEXIST || !move_aside(at(from), "interrupted", moved_to, move_error)) {
                error = "Unable to move aside '" + from + "': " + errno_text(move_error);
                return false;
            }
            notes.push_back({"The storage file '" + from + "' left by an earlier recording that did not end was moved "
                             "to '" + named_in(from, moved_to) + "': the results it had not put on the disk are lost",
                             true});
        }
        if (grouped) {
            notes.push_back({"Storage files of '" + result_name.str() + "' left by an earlier recording that did not "
                             "end were moved to '" + group + ".*': the results it had not put on the disk are lost",
                             true});
        }
    }
    // A result file of an earlier recording of this name (an earlier survey, a killed run, an
    // earlier Stop of this one) is whole: the assembly's rename would replace it, so it is kept
    // under a name that says so, in the held folder like every other file. Only a regular file
    // is one; anything else in its place is left to the assembly, whose rename replaces a link
    // without following it.
    struct stat earlier {};
    const std::string result_path = result_name.str();
    if (::lstat(at(result_path).c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode)) {
        std::string moved_to;
        int move_error = 0;
        if (!move_aside(at(result_path), "earlier", moved_to, move_error)) {
            error = "Unable to move aside the result file of an earlier recording '" + result_path + "': " +
                    errno_text(move_error);
            return false;
        }
        notes.push_back({"The result file '" + result_path + "' of an earlier recording was moved to '" +
                             named_in(result_path, moved_to) + "'",
                         false});
    }
    for (int i = 0; i < kFileCount; ++i) {
        const std::string path = StorageFilePath(result_name, kExtensions[i]);
        if (!m_files[i].Create(at(path), kRecordSizes[i], path)) {
            error = "Unable to create result file '" + path + "': " + errno_text(m_files[i].Error());
            for (int j = 0; j < i; ++j) {
                m_files[j].Remove();
            }
            m_folder.close();
            return false;
        }
    }
    // The storage files' names (and the moves above) on the disk: a power loss leaves the files
    // of this recording, whatever it leaves of their records, for the next run to find.
    if (!sync_folder(m_folder.fd())) {
        error = "Unable to put the storage files of '" + result_name.str() + "' on the disk: " + errno_text(errno);
        for (auto& f : m_files) {
            f.Remove();
        }
        m_folder.close();
        return false;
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
        ++m_refused;
        return false;
    }
    if (!f.Accepting()) {
        ++m_dropped;
        ++m_refused;
        if (m_lostError == 0) {
            m_lostError = f.Error();
        }
        return false;
    }
    // A chain whose last record is not in this file (it belongs to other storage files) would
    // link into foreign bytes: refused.
    if (chain.nLast != -1 && (chain.nLast < 0 || chain.nLast + static_cast<int64_t>(length) > position)) {
        return false;
    }
    const auto pos32 = static_cast<int32_t>(position);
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
    if (chain.nFirst == -1) {
        chain.nFirst = pos32;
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

const CStorageFile* CResultStorage::FailedFile() const
{
    for (const auto& f : m_files) {
        if (f.HasError()) {
            return &f;
        }
    }
    return nullptr;
}

int64_t CResultStorage::TakeDropped()
{
    const int64_t dropped = m_dropped;
    m_dropped = 0;
    return dropped;
}

int64_t CResultStorage::LostRecords() const { return m_refused + m_unwritten; }

bool CResultStorage::Assemble(const ResultFileSources& s, std::string& error)
{
    for (auto& f : m_files) {
        if (!f.Flush()) {
            error = "Unable to write '" + f.Path() + "': " + errno_text(f.Error());
            return false;
        }
        // A block's length is 32-bit (record positions were bounded when they were stored).
        if (f.Size() > static_cast<int64_t>(UINT32_MAX)) {
            error = "storage file '" + f.Path() + "' is too large for a result file block";
            return false;
        }
    }
    // The result file replaces one of an earlier run by a rename, which needs no write access to
    // that file and never follows a link in its place.
    const std::string final_path = m_resultName.str();
    // In the folder held since Open (whatever was swapped for a link since), beside the storage
    // files; named in messages as it was named.
    if (!m_folder.is_open()) {
        error = "the folder of '" + final_path + "' is not open";
        return false;
    }
    const auto at = [this](const std::string& named) {
        return m_folder.reach(std::filesystem::path(named).filename().string());
    };
    // A folder in the result file's place cannot be replaced by it: named as what is in the way
    // (the rename below says the same when one appears while the file is written).
    const std::string in_the_way =
        "Unable to write result file '" + final_path + "': '" + final_path + "' is a folder, which is in the way";
    if (struct stat st {}; ::lstat(at(final_path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = in_the_way;
        return false;
    }
    const std::string part_path = final_path + kPartSuffix;
    const PartInProgress in_progress(part_path);
    const int fd = CreateLockedResultPart(at(part_path));
    if (fd < 0) {
        error = "Unable to create file '" + part_path + "': " + errno_text(errno);
        return false;
    }
    CFile out;
    out.m_hFile = fd;
    out.m_bCloseOnDelete = TRUE;
    out.SetFilePath(part_path.c_str());
    try {
        const uint32_t count = result_block::kBlockCount;
        out.Write(&count, sizeof count);
        out.Write(s.definitions.data(), static_cast<UINT>(s.definitions.size()));
        out.Write(s.indexes.data(), static_cast<UINT>(s.indexes.size()));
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
            throw_file_error(errno, part_path);
        }
        if (std::rename(at(part_path).c_str(), at(final_path).c_str()) != 0) {
            const int e = errno;
            if (e == EISDIR || e == ENOTEMPTY || e == EEXIST) {
                error = in_the_way;
                out.Abort();
                ::unlink(at(part_path).c_str());
                return false;
            }
            throw_file_error(e, part_path);
        }
        // Written and synchronised: closing cannot lose it.
        out.Abort();
    } catch (CFileException* e) {
        error = "Unable to write result file '" + final_path + "': " + e->message();
        e->Delete();
        out.Abort();
        ::unlink(at(part_path).c_str());
        return false;
    }
    // The new name on the disk before the result file is reported written (and its storage
    // files removed): a power loss after that keeps it.
    if (!sync_folder(m_folder.fd())) {
        error = "Unable to put the result file '" + final_path + "' on the disk: " + errno_text(errno);
        return false;
    }
    return true;
}

bool CResultStorage::Close(std::string& error)
{
    bool ok = true;
    for (auto& f : m_files) {
        const std::string path = f.Path();
        const std::string open_path = f.OpenPath();
        const bool open = f.IsOpen();
        if (!f.Close() && ok) {
            ok = false;
            error = "Unable to write '" + path + "' whole: " + errno_text(f.Error());
        }
        if (!open) {
            continue;
        }
        // Records still in memory after the last flush never reach the disk.
        m_unwritten += f.RecordsInMemory();
        if (f.RecordsInMemory() > 0 && m_lostError == 0) {
            m_lostError = f.Error();
        }
        // A storage file that holds no whole record on disk (none was stored, or none could be
        // written) is worth nothing to keep. One that is no longer under its name (removed with
        // its folder, or replaced) keeps nothing: its records went with it, and whatever is in
        // its place is left alone.
        struct stat st {};
        if (open_path.empty() || ::lstat(open_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_dev != f.FileIdentity().device || st.st_ino != f.FileIdentity().inode) {
            if (f.RecordsOnDisk() > 0) {
                m_removed.push_back(KeptFile{path, f.RecordsOnDisk()});
            }
            continue;
        }
        if (f.RecordsOnDisk() == 0) {
            ::unlink(open_path.c_str());
        } else {
            m_kept.push_back(KeptFile{path, f.RecordsOnDisk()});
        }
    }
    m_open = false;
    return ok;
}

void CResultStorage::Remove()
{
    for (auto& f : m_files) {
        f.Remove();
    }
    m_open = false;
}
