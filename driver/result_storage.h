// The five storage files of one result name and the assembly of the ".res" result file.
//
// Storage files are written through a buffer: a record's link to its successor is patched in
// the buffer when the predecessor is still there, else after the buffer has reached the file,
// so at every flush the file on disk is a consistent prefix (links never point past its end).
// A driver killed outright leaves storage files that a reader can follow up to the last flush.
//
// The result file is assembled under a temporary name ("<name>.res.part") and renamed when it is
// complete: a ".res" is whole or absent. Record positions are 32-bit in the file format, so a
// storage file refuses records that would start beyond its position limit; the assembly refuses
// storage files longer than a block can describe.
#pragma once

#include "driver/result_lists.h"
#include "platform/mfc/cstring.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CObsDefList;
class CNodeDefList;
class CSysDefList;
class CObjDefList;

class CStorageFile {
public:
    CStorageFile() = default;
    ~CStorageFile() { Close(); }
    CStorageFile(const CStorageFile&) = delete;
    CStorageFile& operator=(const CStorageFile&) = delete;

    // Creates (truncating) the file; false with errno kept when it cannot be created.
    bool Create(const std::string& path);
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }
    // Bytes written so far, buffered ones included.
    int64_t Size() const { return m_flushed + static_cast<int64_t>(m_buffer.size()); }
    void Append(const void* data, size_t length);
    // Writes `value` as the 4-byte link at byte `position` of the file.
    void Link(int64_t position, int32_t value);
    // Writes the buffer, then the pending links; false on a write error (the error is kept).
    bool Flush();
    bool HasError() const { return m_error != 0; }
    bool HasBuffered() const { return !m_buffer.empty() || !m_links.empty(); }
    int Error() const { return m_error; }
    // Copies the whole file, in 64 KiB chunks, to `out` (a CFile positioned by the caller).
    uint64_t CopyTo(class CFile& out);
    void Close();
    // Closes and deletes the file.
    void Remove();

private:
    int m_fd = -1;
    std::string m_path;
    int64_t m_flushed = 0;
    std::vector<uint8_t> m_buffer;
    std::vector<std::pair<int64_t, int32_t>> m_links;
    int m_error = 0;
};

// What the result file is assembled from: the setup's definition lists and the five indexes.
struct ResultFileSources {
    CObsDefList* observations = nullptr;
    CNodeDefList* nodes = nullptr;
    CSysDefList* systems = nullptr;
    CObjDefList* objects = nullptr;
    CResFix* fixIndex = nullptr;
    CResAdjList* adjIndex = nullptr;
    CResObsList* obsIndex = nullptr;
    CResNodeList* nodeIndex = nullptr;
    CResNodeList* ieNodeIndex = nullptr;
};

class CResultStorage {
public:
    enum FileIndex { kFix = 0, kAdj, kObs, kNode, kNodeIE, kFileCount };
    static constexpr const char* kExtensions[kFileCount] = {".Fix", ".Adj", ".Obs", ".Node", ".NodeIE"};
    // A record may start at most here: positions are signed 32-bit in the file format.
    static constexpr int64_t kMaxRecordPosition = INT32_MAX;

    // Creates the five storage files beside `result_name` (its folder is created when missing).
    // False, with `error` set, when the name is empty or a file cannot be created; files created
    // before the failure are closed and deleted again.
    bool Open(const CString& result_name, std::string& error);
    bool IsOpen() const { return m_open; }
    const CString& ResultName() const { return m_resultName; }

    // Appends one record to its chain: links it from the chain's last record, updates first and
    // last. False, nothing written, when the record would start beyond the position limit.
    bool Store(FileIndex file, sResChain& chain, const void* record, size_t length);

    bool Flush();
    // True while written records wait in a buffer.
    bool HasBuffered() const;
    // Assembles the result file from the sources and the storage files; true when the result
    // file is complete under its own name. On failure nothing of it is left and `error` says why.
    bool Assemble(const ResultFileSources& sources, std::string& error);
    // Closes and deletes the storage files.
    void Remove();

    // Tests lower the limit to show the overflow without a 2 GiB file.
    void SetPositionLimit(int64_t limit) { m_limit = limit; }
    bool LimitReached() const { return m_limitReached; }

private:
    CStorageFile m_files[kFileCount];
    CString m_resultName;
    bool m_open = false;
    bool m_limitReached = false;
    int64_t m_limit = kMaxRecordPosition;
};

// The storage file path of a result name: everything from the last dot of its file part
// replaced by the extension (the extension appended when there is no dot).
std::string StorageFilePath(const CString& result_name, const char* extension);
