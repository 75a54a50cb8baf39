// The five storage files of one result name and the assembly of the ".res" result file.
//
// Storage files are written through a buffer. A record is linked from its predecessor only once
// both are on disk together: a link between two buffered records is patched in the buffer and
// written with them, a link to a record that a short write left behind is taken back (set to -1
// on disk) until the record follows, and a link from a record already on disk is written after
// the record it points at, by the flush that writes that record, also when a later write of the
// flush fails. Where the device refuses even a link, the file is cut back before the record
// concerned, which stays in memory. So every prefix that reaches the disk is consistent (links
// never point past its end) and every record on disk is reached from the first record of its
// chain, also when the disk fills. A driver killed outright leaves storage files that a reader
// can follow up to the last flush.
//
// A file that cannot be written keeps its failure (Error) and at most kMaxFailingBuffer bytes in
// memory; records beyond are refused and counted (Dropped, and with those still in memory when
// the files are closed, LostRecords). The next successful flush clears the failure, so writing
// goes on when space returns.
//
// Files are created only new (O_EXCL, O_NOFOLLOW): storage files that a killed run left under the
// same name are moved aside, never truncated, and a planted link is never followed. The result
// file is assembled under "<name>.res.part", held under an exclusive lock while it is written,
// and renamed when it is complete: a ".res" is whole or absent. A ".res.part" that no process
// holds is left by a killed assembly and is removed when storage files are opened in its folder;
// so are empty storage files that no storage holds (each is held locked while open), and Close
// removes the files of its own that never took a record.
//
// Record positions are 32-bit in the file format, so a storage file refuses records that would
// start beyond its position limit; the assembly refuses storage files longer than a block can
// describe.
#pragma once

#include "driver/result_lists.h"
#include "foundation/files/own_folders.h"
#include "platform/mfc/cstring.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CObsDefList;
class CNodeDefList;
class CSysDefList;
class CObjDefList;

class CStorageFile {
public:
    // Bytes kept in memory while the file cannot be written; what does not fit is refused.
    static constexpr size_t kMaxFailingBuffer = 256 * 1024;

    CStorageFile() = default;
    ~CStorageFile() { Close(); }
    CStorageFile(const CStorageFile&) = delete;
    CStorageFile& operator=(const CStorageFile&) = delete;

    // Creates the file, which must not exist yet and is not followed when it is a link; false
    // with errno kept (Error) when it cannot be created.
    // All records of the file are `record_size` bytes: a failed write keeps only whole ones.
    // `shown`: the path named in messages when `path` reaches the file through a held folder
    // (own_folder::reach); empty: `path` itself.
    bool Create(const std::string& path, size_t record_size, const std::string& shown = std::string());
    bool IsOpen() const { return m_fd >= 0; }
    // The file as it is named in messages, and the path it is reached by.
    const std::string& Path() const { return m_shown.empty() ? m_path : m_shown; }
    const std::string& OpenPath() const { return m_path; }
    // The device and inode of the file created, which stay after it is closed: whether the file
    // under its name is still this one.
    struct Identity {
        uint64_t device = 0;
        uint64_t inode = 0;
    };
    Identity FileIdentity() const { return m_identity; }
    // Bytes written so far, buffered ones included.
    int64_t Size() const { return m_flushed + static_cast<int64_t>(m_buffer.size()); }
    // Whole records on disk, and records held in memory: once the file is closed, those that
    // never reached the disk.
    int64_t RecordsOnDisk() const { return m_flushed / static_cast<int64_t>(m_recordSize); }
    int64_t RecordsInMemory() const { return static_cast<int64_t>(m_buffer.size() / m_recordSize); }
    // False, nothing appended, while the file has failed and its buffer is full.
    bool Accepting() const { return m_error == 0 || m_buffer.size() < kMaxFailingBuffer; }
    bool Append(const void* data, size_t length);
    // Writes `value` as the 4-byte link at byte `position`: the link of a whole record to the
    // record that was appended last. False, nothing changed, when `position` does not hold a
    // whole link before `value` or `value` is not a position inside the file.
    bool Link(int64_t position, int32_t value);
    // Writes the buffer, then the links into it; false on a write error (the error is kept until
    // a flush succeeds).
    bool Flush();
    bool HasError() const { return m_error != 0; }
    int Error() const { return m_error; }
    // Copies the whole file, in 64 KiB chunks, to `out` (a CFile positioned by the caller).
    uint64_t CopyTo(class CFile& out);
    // Flushes and closes; false when either failed (Error says why): the file on disk is then
    // not whole, and RecordsInMemory says how many records it lacks.
    // Closes the file and forgets its name (Remove then removes nothing).
    void Forget();
    bool Close();
    // Closes and deletes the file.
    void Remove();

private:
    struct PendingLink {
        int64_t position;      // of the link word
        int32_t value;         // the linked record's position
        int64_t end;           // the end of the linked record
        bool written = false;  // on disk (while a flush settles the links)
    };
    bool WriteLink(int64_t position, int32_t value);
    // After a flush that wrote from `start` to `end`: takes back the links from records on disk
    // to records that are not, and writes the links that wait for records now on disk. Where a
    // link cannot be written, cuts the file back before the record concerned (kept in memory);
    // returns the end of the file. `failure` gets the first error when it has none.
    int64_t SettleLinks(int64_t start, int64_t end, int& failure);

    int m_fd = -1;
    Identity m_identity;
    std::string m_path;
    std::string m_shown;
    size_t m_recordSize = sizeof(int32_t);
    int64_t m_flushed = 0;
    std::vector<uint8_t> m_buffer;
    // Links patched inside the buffer (both records buffered) and links waiting for the disk.
    std::vector<PendingLink> m_bufferLinks;
    std::vector<PendingLink> m_diskLinks;
    int m_error = 0;
};

// What the result file is assembled from, as the bytes of its blocks: the definition blocks 40,
// 38, 43 and 5, and the index blocks 9, 10, 11, 12 and 12.
struct ResultFileSources {
    std::vector<uint8_t> definitions;
    std::vector<uint8_t> indexes;
};

// The definition blocks of the result file, taken from the lists.
std::vector<uint8_t> DefinitionBlocks(CObsDefList& observations, CNodeDefList& nodes, CSysDefList& systems,
                                      CObjDefList& objects);
// The index blocks of the result file: a snapshot of the indexes as they are now.
std::vector<uint8_t> IndexBlocks(const CResFix& fix, const CResAdjList& adjustments, const CResObsList& observations,
                                 const CResNodeList& nodes, const CResNodeList& ie_nodes);

class CResultStorage {
public:
    enum FileIndex { kFix = 0, kAdj, kObs, kNode, kNodeIE, kFileCount };
    static constexpr const char* kExtensions[kFileCount] = {".Fix", ".Adj", ".Obs", ".Node", ".NodeIE"};
    // A record may start at most here: positions are signed 32-bit in the file format.
    static constexpr int64_t kMaxRecordPosition = INT32_MAX;

    CResultStorage() = default;
    CResultStorage(const CResultStorage&) = delete;
    CResultStorage& operator=(const CResultStorage&) = delete;

    // Creates the five storage files beside `result_name` (its folder is created when missing).
    // Storage files of the same name that are there already (left by a run that was killed) are
    // renamed to "<name> (interrupted <local time>[ n])<extension>" first (one name for all of
    // them), a result file of the name that is there already (an earlier recording's) to
    // "<name> (earlier <local time>[ n]).res", never replacing a file under the new name, and
    // ".res.part" files of killed assemblies in the folder are removed; `notes` gets a line for
    // each, marked `unfinished` where it names what a recording that did not end left (its
    // storage files: the results it had not put on the disk are lost). Every one of these steps
    // works in the held folder (below); the new files' names are on the disk (the folder
    // synced) before Open returns, so that a power loss leaves them to be found.
    // `folder_root` (the project folder, which others may be allowed to write to): when given,
    // the result name's folder must lie in it, and every folder below it is made or checked
    // without following a link and must belong to this user (own_folders.h). The folder is held
    // open until Close: the storage files, the result file and its part are opened in it by
    // name, so a folder swapped for a link after the check leads none of them elsewhere.
    // False, with `error` set, when the name is empty, a folder is refused or a file cannot be
    // created; files created before the failure are closed and deleted again.
    struct Note {
        std::string text;
        bool unfinished = false;
    };
    bool Open(const CString& result_name, std::string& error, std::vector<Note>& notes,
              const std::string& folder_root = std::string());
    bool IsOpen() const { return m_open; }
    const CString& ResultName() const { return m_resultName; }

    // Appends one record to its chain: links it from the chain's last record, updates first and
    // last. False, nothing written, when the record would start beyond the position limit, when
    // the file refuses it while it cannot be written (counted in Dropped), or when the chain's
    // last record is not in the file.
    bool Store(FileIndex file, sResChain& chain, const void* record, size_t length);

    bool Flush();
    // The first storage file that has failed (null when none), and the records refused since
    // the last call of TakeDropped.
    const CStorageFile* FailedFile() const;
    int64_t TakeDropped();
    // Records lost since Open: those refused (while a file could not be written, or beyond the
    // position limit) and, once closed, those that never left memory. LostError is the write
    // error that cost records (0 when only the position limit did).
    int64_t LostRecords() const;
    int LostError() const { return m_lostError; }
    // Assembles the result file from the block bytes and the storage files; true when the result
    // file is complete under its own name. On failure nothing of it is left and `error` says why.
    bool Assemble(const ResultFileSources& sources, std::string& error);
    // Flushes and closes the storage files, which stay, but those that hold no record on disk;
    // false with `error` when one of them could not be written whole. KeptFiles lists those that
    // stay, with the whole records on disk.
    bool Close(std::string& error);
    struct KeptFile {
        std::string path;
        int64_t records = 0;
    };
    const std::vector<KeptFile>& KeptFiles() const { return m_kept; }
    // The storage files that held records on disk and were gone from their folder at Close
    // (removed with their folder, or replaced): their records are lost with them.
    const std::vector<KeptFile>& RemovedFiles() const { return m_removed; }
    // Closes and deletes the storage files.
    void Remove();

    // Tests lower the limit to show the overflow without a 2 GiB file.
    void SetPositionLimit(int64_t limit) { m_limit = limit; }
    bool LimitReached() const { return m_limitReached; }

private:
    CStorageFile m_files[kFileCount];
    CString m_resultName;
    // The result name's folder, held from Open to Close.
    own_folder m_folder;
    bool m_open = false;
    bool m_limitReached = false;
    int64_t m_limit = kMaxRecordPosition;
    int64_t m_dropped = 0;
    int64_t m_refused = 0;    // since Open, not taken by TakeDropped
    int64_t m_unwritten = 0;  // records left in memory by Close
    int m_lostError = 0;
    std::vector<KeptFile> m_kept;
    std::vector<KeptFile> m_removed;
};

// The storage file path of a result name: everything from the last dot of its file part
// replaced by the extension (the extension appended when there is no dot).
std::string StorageFilePath(const CString& result_name, const char* extension);

// Creates `part_path` (".res.part") new, without following a link, and returns its descriptor
// holding the exclusive lock that marks it as being written; -1 with errno set when it cannot.
// A part that RemoveAbandonedResultParts unlinked between its creation and its lock is made again.
int CreateLockedResultPart(const std::string& part_path);

// Removes the "*.res.part" files in `folder` that no process is writing (left by a killed
// assembly); returns their paths.
// `shown`: the folder as it is named (the paths returned and the parts in progress are named
// in it) when `folder` reaches it through a held descriptor; empty: `folder` itself.
std::vector<std::string> RemoveAbandonedResultParts(const std::string& folder, const std::string& shown = std::string());
// Removes the empty storage files (".Fix", ".Adj", ".Obs", ".Node", ".NodeIE") in `folder` that no
// storage of any process holds open (left by a killed run); returns their paths.
std::vector<std::string> RemoveEmptyStorageFiles(const std::string& folder, const std::string& shown = std::string());
