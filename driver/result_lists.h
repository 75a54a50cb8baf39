// The result database's indexes and storage records.
//
// While recording, the writer thread appends fixed-size records to five storage files (".Fix",
// ".Adj", ".Obs", ".Node", ".NodeIE"); all records of one key are chained through the link
// word at their start. The indexes below remember, per key, the first and last record of the
// chain and a copy of the last record (its time decides whether the next one is newer). At stop
// or split the indexes become blocks 9 to 12 of the ".res" file and the storage files its
// blocks 13 to 16; positions are byte offsets from the start of the storage file.
//
// Every on-disk form is little-endian with the layout asserted below.
#pragma once

#include "platform/mfc/file.h"
#include "platform/win32/win32_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// The 24 bytes that begin every storage record.
struct sStoreHeader {
    int32_t nNext;       // position of the next record of the same key, -1 for none
    SYSTEMTIME tTime;    // epoch time
    int32_t nFixNumber;  // number of the epoch's fix
};
static_assert(sizeof(sStoreHeader) == 24 && offsetof(sStoreHeader, tTime) == 4 &&
              offsetof(sStoreHeader, nFixNumber) == 20);

struct sFixStoreRecord {
    sStoreHeader hdr;
};
static_assert(sizeof(sFixStoreRecord) == 24);

// A run of bytes that a storage record carries unchanged from the host's record: `size` bytes
// from `source` (offset in the host's record) to `target` (offset in the storage record).
struct CarriedBytes {
    uint16_t target;
    uint16_t source;
    uint16_t size;
};

// The adjustment storage record: the header and eight 4-byte values of the host's adjustment
// result, placed by kAdjCarried.
struct sAdjStoreRecord {
    sStoreHeader hdr;
    uint8_t abyHostValues[32];
};
static_assert(sizeof(sAdjStoreRecord) == 56 && offsetof(sAdjStoreRecord, abyHostValues) == 24);
inline constexpr CarriedBytes kAdjCarried[] = {{24, 4, 4},  {28, 8, 4},  {32, 48, 4}, {36, 56, 4},
                                               {40, 64, 4}, {44, 68, 4}, {48, 72, 4}, {52, 80, 4}};

// Bytes 4 to 39 of the observation result (everything after its observation id).
struct sObsStoreRecord {
    sStoreHeader hdr;
    uint8_t abyValues[36];
};
static_assert(sizeof(sObsStoreRecord) == 60);

// The node storage record: the header, the node's status word, and the host's result values
// from which a node's position is interpolated, placed by kNodeCarried (the 4 bytes after the
// status and the last 4 stay zero).
struct sNodeStoreRecord {
    sStoreHeader hdr;
    int32_t nStatus;
    uint8_t abyZero[4];
    uint8_t abyHostValues[140];
    uint8_t abyZeroEnd[4];
};
static_assert(sizeof(sNodeStoreRecord) == 176 && offsetof(sNodeStoreRecord, nStatus) == 24 &&
              offsetof(sNodeStoreRecord, abyHostValues) == 32 && offsetof(sNodeStoreRecord, abyZeroEnd) == 172);
inline constexpr CarriedBytes kNodeCarried[] = {
    {24, 12, 4},                                                 // status word
    {32, 160, 8},  {40, 168, 8},  {48, 296, 8},  {56, 176, 8},  {64, 184, 8},  // doubles
    {72, 192, 48},                                               // a run of values
    {120, 312, 8}, {128, 320, 8}, {136, 328, 8}, {144, 336, 8},  // doubles
    {152, 368, 4}, {156, 364, 4}, {160, 376, 4}, {164, 384, 4}, {168, 380, 4},  // 4-byte values
};

// Sizes of the host's records that the storage records are taken from.
constexpr size_t kAdjResultSourceSize = 88;   // the host's part of an adjustment result
constexpr size_t kObsResultSourceSize = 40;
constexpr size_t kNodeResultSourceSize = 496;

// Fill a storage record's fields (not its header) from the host's record bytes.
void FillAdjStoreRecord(sAdjStoreRecord& record, const uint8_t* adjustment_result);
void FillObsStoreRecord(sObsStoreRecord& record, const uint8_t* observation_result);
void FillNodeStoreRecord(sNodeStoreRecord& record, const uint8_t* node_result);

// One chain: first and last record positions and the last record written (zero when none was
// written since the last reset).
struct sResChain {
    int32_t nFirst = -1;
    int32_t nLast = -1;
};

// File forms of the index entries.
struct sResAdjEntryFile {
    int32_t nAdjId;
    char szName[50];
    uint8_t abyPad[2];
    int32_t nFirst;
    int32_t nLast;
    uint32_t nReserved;
};
static_assert(sizeof(sResAdjEntryFile) == 68 && offsetof(sResAdjEntryFile, nFirst) == 56);
struct sResKeyEntryFile {
    int32_t nAdjId;
    int32_t nKey;  // observation or node id
    int32_t nFirst;
    int32_t nLast;
    uint32_t nReserved;
};
static_assert(sizeof(sResKeyEntryFile) == 20);
struct sResFixStateFile {
    int32_t nFirst;
    int32_t nLast;
    uint32_t nReserved;
};
static_assert(sizeof(sResFixStateFile) == 12);

template <class Record> struct sResEntry {
    int32_t nAdjId = 0;
    int32_t nKey = 0;
    char szName[50] = {};
    sResChain chain;
    Record cache{};  // zero-initialised

    void Reset()
    {
        chain = sResChain{};
        cache = Record{};
    }
};
using sResAdjEntry = sResEntry<sAdjStoreRecord>;
using sResObsEntry = sResEntry<sObsStoreRecord>;
using sResNodeEntry = sResEntry<sNodeStoreRecord>;

// An index of entries keyed by (adjustment id, key), in the order the keys were first added.
// Entries stay where they are until RemoveAll, so a pointer from FindOrAdd stays valid.
template <class Record> class CResKeyList {
public:
    using Entry = sResEntry<Record>;

    Entry* FindOrAdd(int32_t adj_id, int32_t key = 0)
    {
        const uint64_t k = (static_cast<uint64_t>(static_cast<uint32_t>(adj_id)) << 32) | static_cast<uint32_t>(key);
        if (auto it = m_index.find(k); it != m_index.end()) {
            return it->second;
        }
        auto entry = std::make_unique<Entry>();
        entry->nAdjId = adj_id;
        entry->nKey = key;
        Entry* raw = entry.get();
        m_entries.push_back(std::move(entry));
        m_index.emplace(k, raw);
        return raw;
    }
    void Reset()
    {
        for (auto& e : m_entries) {
            e->Reset();
        }
    }
    void RemoveAll()
    {
        m_entries.clear();
        m_index.clear();
    }
    size_t GetCount() const { return m_entries.size(); }
    const std::vector<std::unique_ptr<Entry>>& Entries() const { return m_entries; }

protected:
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::unordered_map<uint64_t, Entry*> m_index;
};

// Block 10: one 68-byte entry per computation, with its name.
class CResAdjList : public CResKeyList<sAdjStoreRecord> {
public:
    Entry* FindOrAdd(int32_t adj_id) { return CResKeyList::FindOrAdd(adj_id, 0); }
    int WriteBlock(CFile& file) const;
};
// Block 11: (computation, observation).
class CResObsList : public CResKeyList<sObsStoreRecord> {
public:
    int WriteBlock(CFile& file) const;
};
// Block 12: (computation, node); the driver has one for fix results and one for IE results.
class CResNodeList : public CResKeyList<sNodeStoreRecord> {
public:
    int WriteBlock(CFile& file) const;
};

// Block 9: the one chain of fix records. It has no state until Create.
class CResFix {
public:
    struct State {
        sResChain chain;
        sFixStoreRecord cache{};
    };
    void Create() { m_state = std::make_unique<State>(); }
    void Reset()
    {
        if (m_state) {
            *m_state = State{};
        }
    }
    State* GetState() { return m_state.get(); }
    // Writes the state; a fix index without state writes first and last -1.
    int WriteBlock(CFile& file) const;

private:
    std::unique_ptr<State> m_state;
};

// Result-file block ids.
namespace result_block {
constexpr int32_t kFixIndex = 9;
constexpr int32_t kAdjIndex = 10;
constexpr int32_t kObsIndex = 11;
constexpr int32_t kNodeIndex = 12;
constexpr int32_t kFixEvents = 13;
constexpr int32_t kAdjEvents = 14;
constexpr int32_t kObsEvents = 15;
constexpr int32_t kNodeEvents = 16;
constexpr int32_t kVersion = 26;
constexpr uint32_t kVersionValue = 70001;
constexpr uint32_t kBlockCount = 15;
} // namespace result_block
