// The keyed, append-only record file: a 254-byte file header, a directory of at most 254 keys
// in a reserved area right behind it, and records appended at the end. Every record carries a
// key (two int32), a type, a version, a time and an opaque payload; records of one key form a
// chain linked both ways, and the directory keeps each key's first and last record and the
// earliest and latest record time.
//
// File layout (little-endian, offsets in bytes):
//   0      254    FileHeader: bytes 0-27 from FillHeader, int64 directory offset (254) at 28
//   254    72     RecordHeader of the directory record (key 2/0, type 2, version 1)
//   326    4      uint32 number of keys
//   330    18288  254 DirectoryEntry slots
//   18618         records, in the order written
//
// Crash safety: a record is written (header, payload) before the previous record of its key is
// linked to it, and a new key is entered into the directory on disk at once, so a process that
// dies at any point leaves a file whose every record that WriteRecord reported written is
// reachable again: reopening follows the links behind each key's listed last record. Otherwise
// the directory is written only by Flush(true) and Close, so after a crash it lags behind the
// chains it lists.
//
// Damage on disk (bytes zeroed, changed or cut off): a file opened for writing has every key's
// chain checked first, from its first record along its links to its real end (past the last
// record a stale directory lists), so that nothing is appended where no reader reaches it. A
// record is whole only when its header fits in the file and its payload reads as the records of
// its type are read (PayloadReads), one judgement that the walk along the chains, the search
// behind damage and the cut of the file's tail share. A chain broken anywhere is joined past
// each damaged part to the whole records of its key behind it (found by walking the file's
// records from the damage on, and byte by byte where no record starts), or, when none follow,
// ends at its last whole record; a key with no whole record left is taken out of the directory,
// and so is a key whose records all lie past the end of a file cut short. A record found behind
// damage joins a chain only when it reads whole, overlaps no record of a chain (nor, found byte
// by byte, a record the search reached walking from record to record), and its links agree with
// those of the records it is joined between (linked to each other, or both naming records lost
// between them), so that header-shaped bytes inside a damaged record's payload never become a
// record; where such records contradict each other, the joining that keeps the most whole
// records wins. The directory is rewritten whole, over the file's first five 4 KiB pages, and a
// power loss may keep some of those pages and not others: an entry moves one slot on when a key
// that sorts before it is entered, so such a mix can lack a key whose records were on the disk
// long before (from the 53rd entry on, the second page). A key the directory lacks whose whole
// records lie on no chain, are named by no entry nor by a link of a chain, and start a chain (a
// record that links back to none) is entered again with them. Every record that was whole stays
// on its chain; each repair is named in
// Repairs(), with the key, the offsets and the records left out. The writes are ordered so that
// a crash in between leaves no chain shorter than the damage did: the back link first, then the
// forward link, then the directory. Last, bytes behind every chain that hold no whole record (a
// record cut short, records zeroed by a power loss that kept the file's size, a record whose
// payload did not reach the disk) are cut off, so that the file ends with its last whole record
// again.
#pragma once

#include "foundation/time/vexlo_time.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace GenBin {

// A time in records and directory entries: day number (Modified Julian Day), 4 zero bytes,
// seconds of day. An unset time is 16 zero bytes.
struct PackedTime {
    int32_t day;
    uint32_t zero;
    double seconds;
};
static_assert(sizeof(PackedTime) == 16 && offsetof(PackedTime, seconds) == 8);

PackedTime PackTime(const CVEXLOTime& time);
// As stored: 16 zero bytes become day 0 at 0 seconds.
CVEXLOTime UnpackTime(const PackedTime& packed);

struct RecordHeader {
    int32_t key1;
    int32_t key2;
    int32_t type;
    int32_t version;
    int64_t next;     // offset of the next record of the key, -1 when none
    int64_t previous; // offset of the previous record of the key, -1 when none
    uint32_t length;  // payload bytes
    uint32_t free;    // unused bytes after the payload
    PackedTime time;
    uint8_t zero[16];
};
static_assert(sizeof(RecordHeader) == 72 && offsetof(RecordHeader, next) == 16 && offsetof(RecordHeader, length) == 32 &&
              offsetof(RecordHeader, time) == 40 && offsetof(RecordHeader, zero) == 56);

struct DirectoryEntry {
    int32_t key1;
    int32_t key2;
    int64_t first;
    int64_t last;
    PackedTime earliest;
    PackedTime latest;
    uint8_t zero[16];
};
static_assert(sizeof(DirectoryEntry) == 72 && offsetof(DirectoryEntry, first) == 8 && offsetof(DirectoryEntry, earliest) == 24 &&
              offsetof(DirectoryEntry, latest) == 40);

constexpr size_t kFileHeaderSize = 254;
constexpr size_t kSubclassHeaderSize = 28;
constexpr int64_t kDirectoryOffset = 254;
constexpr uint32_t kDirectorySlots = 254;
constexpr uint32_t kDirectoryLength = 4 + 72 * kDirectorySlots;                      // 18292
constexpr int64_t kFirstRecordOffset = kDirectoryOffset + 72 + kDirectoryLength;     // 18618
constexpr int32_t kDirectoryKey1 = 2;
constexpr int32_t kDirectoryType = 2;

// Open modes.
constexpr int32_t kModeReadWrite = 1; // created when missing; other writers are kept out
constexpr int32_t kModeRead = 2;
constexpr int32_t kModeSharedRead = 3; // no directory read, no sharing restriction

class File {
public:
    File() = default;
    // Closes the file as Close does.
    virtual ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens in mode 1, 2 or 3; closes a file already open first. An existing file opened in mode
    // 1 or 2 must carry this class's header (FillHeader's bytes, the directory at 254, a whole
    // directory area): any other file is refused (false) and never written. An existing empty
    // file opened in mode 1 is laid out as a new one. In mode 1 damaged chains are repaired
    // before anything is appended (see Repairs); a file whose repair cannot be written is
    // refused (Refusal says why).
    bool Open(const CString& path, int32_t mode);
    // What the last Open in mode 1 found damaged and how each chain was repaired, one line each
    // naming the key and the offsets; empty when every chain was whole.
    const std::vector<std::string>& Repairs() const { return m_repairs; }
    // Why the last Open refused a file that carries this class's header; empty otherwise.
    const std::string& Refusal() const { return m_refusal; }
    // Whether the file at `path` (a regular file; a link in its place is not followed) holds
    // nothing but parts of what this class lays out in a new file and no whole record of `type`
    // (any type: -1): its first 330 bytes (all, in a shorter file) are each zero or the byte a new
    // file holds there (the header, the directory record's header at any time; its count of keys
    // at most 254, whatever keys the directory lists), and no record of `type` that is whole (a
    // header that fits the file, a payload that reads: PayloadReads) starts anywhere behind them,
    // searched byte by byte. A new file whose layout a power loss took in part before its first
    // sync is one; a file of other bytes, one holding such a record, and a file whose layout is
    // whole (an event database, which Open refuses for another cause) are not. False when the
    // file cannot be read or this object holds a file open.
    bool HoldsNoRecordOf(const CString& path, int32_t type);
    // In mode 1 writes the directory; closes the file; empties the key map.
    void Close();
    bool IsOpen() const;
    CString GetFilePath() const;
    int32_t GetOpenMode() const { return m_mode; }
    // Optionally writes the directory, then flushes the file. False when a write failed.
    bool Flush(bool write_directory);

    // Appends a record and links it behind the last record of its key. False when the file is
    // closed or not writable, when a new key would be the 255th, or when a write failed.
    bool WriteRecord(int32_t key1, int32_t key2, int32_t type, int32_t version, const CVEXLOTime& time,
                     const uint8_t* payload, uint32_t length);
    // Keeps one record per key: rewrites it in place when the payload fits in the old payload
    // and free bytes, else turns the old place into a hole and appends. False for a key with
    // several records (nothing written) and when a write failed.
    bool StoreRecord(int32_t key1, int32_t key2, int32_t type, int32_t version, const CVEXLOTime& time,
                     const uint8_t* payload, uint32_t length);

    bool WriteHeader();
    // Bytes 0 to 27 of the zeroed header; the base class leaves them zero.
    virtual void FillHeader(uint8_t* header) const;
    // Whether a record's payload reads as the records of its type are read: `payload` is a file
    // of exactly the payload's bytes. The base class keeps payloads opaque (every payload reads);
    // a subclass that knows its records' forms loads the payload and says whether it read whole,
    // without a byte left over. A record whose payload does not read is not whole: the repair at
    // an open in mode 1 leaves it off its chain, and cuts it off at the end of the file.
    virtual bool PayloadReads(int32_t type, int32_t version, CFile& payload) const;
    bool WriteDirectory();
    // Loads the key map from the file; true when at least one key was loaded.
    bool ReadDirectory();
    bool WriteBytes(const void* data, int64_t n);
    bool ReadBytes(void* buffer, uint32_t n);

    // Reader and maintenance operations.
    bool ReadFileHeader(uint8_t* buffer);
    bool ReadFirstRecordHeader(int32_t key1, int32_t key2, RecordHeader& header);
    bool ReadRecordHeader(RecordHeader& header);
    bool SeekToDirectory();
    bool SeekRelative(int64_t n);
    bool SeekBackHeader();
    bool SeekToNext(const RecordHeader& header);
    bool SeekToPrevious(const RecordHeader& header);
    bool SetLink(int64_t offset, bool is_next);
    bool ClearRecord();
    bool WriteZeros(int64_t n);
    bool WriteDirectoryOffset(int64_t offset);

    struct KeyInfo {
        int64_t first = -1;
        int64_t last = -1;
        CVEXLOTime earliest;
        CVEXLOTime latest;
    };
    using Key = std::pair<uint32_t, uint32_t>; // compared unsigned
    const std::map<Key, KeyInfo>& Keys() const { return m_keys; }
    static Key MakeKey(int32_t key1, int32_t key2)
    {
        return {static_cast<uint32_t>(key1), static_cast<uint32_t>(key2)};
    }

    // The records of a key from its first along the next links: header and payload each. True
    // when the walk reached the key's last record (as the directory, and the links found behind
    // it on opening, list it). The walk stops at the first record that is not a whole record of
    // the key linked back to the one before (wrong key, wrong back link, a length past the end
    // of the file, unreadable), or at a next link that does not lead forward before the last
    // record, so it always ends: the records before that point have been visited, and the result
    // is false with `damage` (when given) naming the offset of the damaged record or link and
    // what is wrong there. False also, with nothing visited, when the key is not known or the
    // file closed.
    bool ReadKeyRecords(int32_t key1, int32_t key2,
                        const std::function<void(const RecordHeader&, const std::vector<uint8_t>&)>& visit,
                        std::string* damage = nullptr);

    // Seam of the power-loss tests: while `journal` is set, every write that reached a record
    // file (its offset and bytes), every cut (its new size, no bytes) and every sync that returned
    // is added to it in order. What a power loss leaves is then what the syncs put on the disk and
    // any part of what was written after the last of them.
    struct JournalEntry {
        enum class Kind { Write, Cut, Sync };
        Kind what = Kind::Write;
        int64_t at = 0;
        std::vector<uint8_t> bytes;
    };
    static inline std::vector<JournalEntry>* journal = nullptr;

protected:
    int64_t FileLength() const;

private:
    // Runs a CFile call; a raised CException becomes false.
    template <class F> static bool genbin_guard(F&& call)
    {
        try {
            call();
            return true;
        } catch (CException* e) {
            e->Delete();
            return false;
        }
    }
    bool seek(int64_t offset);
    // The directory record's header as WriteDirectory writes it, at the present time.
    static RecordHeader directory_header();
    // HoldsNoRecordOf on the file this object holds.
    bool holds_no_record_of(int32_t type);
    // The file's data to the disk (fsync); false when it failed.
    bool sync();
    // Cuts the file to `end` bytes; false when it failed.
    bool cut_to(int64_t end);
    bool header_matches();
    bool read_at(int64_t offset, void* buffer, uint32_t n);
    bool write_at(int64_t offset, const void* data, uint32_t n);
    bool record_fits(int64_t offset, const RecordHeader& header, int64_t file_length) const;
    void follow_chain(const Key& key, KeyInfo& info, int64_t file_length);
    // Cuts the file back to end (the start of a record that did not reach it whole).
    void cut_back(int64_t end);

    // Reads the file's bytes for the repair through a buffer (defined with the repair).
    class Reader;
    // What stands at an offset, judged as a reader of the record reads it.
    enum class Standing { Record, Hole, Nothing };
    // The one judgement of what is whole: a record starts at `at` when its header lies in the
    // file (not all zero), carries `key` (when given), holds no more bytes than the file has
    // after it, and its payload reads (PayloadReads); a hole is a header all zero but its free
    // bytes. The header is read into `h` whatever the outcome; `why` (when given) names what is
    // wrong at `at` otherwise.
    Standing judge(Reader& reader, int64_t at, RecordHeader& h, const Key* key, std::string* why) const;
    // The repair at an open in mode 1 (see the file's comment), with its reads, writes and
    // messages.
    class Repair;
    // Mode 1: checks every key's chain and repairs the broken ones (see the file's comment).
    // False with m_refusal when a repair could not be written.
    bool repair_chains();

    std::unique_ptr<CFile> m_file;
    int32_t m_mode = 0;
    std::map<Key, KeyInfo> m_keys;
    // Entries of the directory that ReadDirectory did not load: their records lie past the end
    // of the file (cut short) or they point at none. Named and dropped by the repair in mode 1.
    std::vector<DirectoryEntry> m_unloaded;
    std::vector<std::string> m_repairs;
    std::string m_refusal;
};

// Whether `a` is earlier than `b` by the difference in seconds (day difference x 86400 plus the
// difference of the seconds of day).
bool TimeEarlier(const CVEXLOTime& a, const CVEXLOTime& b);

} // namespace GenBin
