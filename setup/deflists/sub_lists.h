// Four small lists of the database setup: the sub-list of raw record copies, the set-up file's
// history, the anchor definitions and the output definitions.
#pragma once

#include "platform/mfc/archive.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/file.h"
#include "platform/win32/win32_types.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

class CHdrList;
class CRecordBlocks;

// A list of raw record copies: the header records of one or two RecIds, or the records of one
// block of a record buffer. Every element is a byte buffer that the list owns; its size is kept
// beside it, so that copies out of it never read past an element.
class CHdrSubList : public CPtrList {
public:
    CHdrSubList() = default;
    // Each record of the other copied with `record_size` bytes (zero-filled past its own size).
    CHdrSubList(const CHdrSubList& other, uint32_t record_size);
    CHdrSubList(int32_t rec_id, const CHdrList& headers, uint32_t record_size) { Fill(rec_id, headers, record_size); }
    CHdrSubList(int32_t rec_id, int32_t second_rec_id, const CHdrList& headers, uint32_t record_size)
    {
        FillTwo(rec_id, second_rec_id, headers, record_size);
    }
    CHdrSubList(const CHdrSubList&) = delete;
    CHdrSubList& operator=(const CHdrSubList&) = delete;
    ~CHdrSubList() override { RemoveAll(); }

    // Copies of `record_size` bytes of the data of every header record of the RecId, in list
    // order; a record shorter than that is zero-filled after its data.
    void Fill(int32_t rec_id, const CHdrList& headers, uint32_t record_size);
    void FillTwo(int32_t rec_id, int32_t second_rec_id, const CHdrList& headers, uint32_t record_size);
    // Appends the block's records (at most as many as the block holds); returns TRUE.
    BOOL ReadFromIpc(CRecordBlocks& buffer, int block);
    BOOL WriteToIpc(CRecordBlocks& buffer, int block);
    void RemoveAll();

    // Appends a copy of `size` bytes; returns it.
    uint8_t* AddCopy(const void* data, uint32_t size);
    uint8_t* GetNextRecord(POSITION& position) const { return static_cast<uint8_t*>(GetNext(position)); }
    // The element at index (from 0), null past the end.
    uint8_t* GetRecord(int index) const;
    uint32_t GetRecordSize(const void* element) const;
    // The first element whose int32 at each offset equals its key (a key of -1 matches every
    // value when `any` is set); null when none.
    uint8_t* FindByKeys(const size_t* offsets, const int32_t* keys, int count, bool any = false) const;

private:
    std::unordered_map<const void*, uint32_t> m_sizes;
};

// One history entry (564 bytes; set-up file block 35 and the archive form).
struct sHisEntry {
    int32_t nSet;        // 1 when set by SetEntry or SetEntryTexts
    int32_t nSlot;       // 1 to 19; 0 for an empty slot
    int32_t nValue;      // in slot 0: the number of used slots
    SYSTEMTIME tFirst;   // UTC
    SYSTEMTIME tSecond;  // UTC
    char szFirst[260];
    char szSecond[260];
};
static_assert(sizeof(sHisEntry) == 564 && offsetof(sHisEntry, tFirst) == 12 && offsetof(sHisEntry, tSecond) == 28 &&
              offsetof(sHisEntry, szFirst) == 44 && offsetof(sHisEntry, szSecond) == 304);

// The set-up file's history: 20 slots; slot 0 counts the used slots 1 to 19.
class CHisList : public CArray<sHisEntry, const sHisEntry&> {
public:
    static constexpr int kSlots = 20;
    CHisList();
    CHisList(const CHisList& other) : CArray() { Assign(other); }
    CHisList& operator=(const CHisList& other)
    {
        if (this != &other) {
            Assign(other);
        }
        return *this;
    }

    void Assign(const CHisList& other);
    void Clear();
    // time null: both times become now (UTC).
    void SetEntry(int slot, int32_t value, const SYSTEMTIME* time, BOOL second_time);
    void SetEntryTexts(int slot, const char* first_text, const char* second_text);
    void ClearEntry(int slot);
    // Throws CInvalidArgException* for an index outside 0 to 19.
    const sHisEntry& GetEntry(int index) const;
    // The block id read (35 or 8), 0 when neither is in the file.
    int32_t ReadBlock(CFile& file);
    int32_t WriteBlock(CFile& file);
    void Serialize(CArchive& archive) override;

private:
    void put(const sHisEntry& entry);
};

// One anchor definition (284 bytes; block 39 and record buffers). The six doubles at 116 are
// packed, not aligned to 8.
struct sAnchorDef {
    char szName[76];
    int32_t nId;            // only ids above 0 are found
    uint8_t aby80[4];
    int32_t anValues[8];
    uint8_t abyDoubles[48];
    int32_t anCounts1[5];   // tested by HasAnchorData
    uint8_t aby184[32];
    int32_t anCounts2[7];   // tested by HasAnchorData
    uint8_t aby244[40];
};
static_assert(sizeof(sAnchorDef) == 284 && offsetof(sAnchorDef, nId) == 76 && offsetof(sAnchorDef, anValues) == 84 &&
              offsetof(sAnchorDef, abyDoubles) == 116 && offsetof(sAnchorDef, anCounts1) == 164 &&
              offsetof(sAnchorDef, anCounts2) == 216 && offsetof(sAnchorDef, aby244) == 244);

class CAnchorDefList : public CPtrList {
public:
    CAnchorDefList() = default;
    CAnchorDefList(const CAnchorDefList& other) : CPtrList() { Assign(other); }
    CAnchorDefList& operator=(const CAnchorDefList& other)
    {
        if (this != &other) {
            Assign(other);
        }
        return *this;
    }
    ~CAnchorDefList() override { RemoveAll(); }

    void Assign(const CAnchorDefList& other);
    void RemoveAll();
    sAnchorDef* Find(int32_t id) const;
    bool IsEqual(const CAnchorDefList& other) const;
    bool IsDifferent(const CAnchorDefList& other) const { return !IsEqual(other); }
    int WriteBlock(CFile& file);
    // Block 29 (168-byte older records) or any other id (284-byte records); 0 when the file
    // ends inside the block.
    int ReadBlock(CFile& file);
    int ReadFromIpc(CRecordBlocks& buffer, int block);
    int WriteToIpc(CRecordBlocks& buffer, int block);
    static bool HasAnchorData(const sAnchorDef& record);
    sAnchorDef* GetNextRecord(POSITION& position) const { return static_cast<sAnchorDef*>(GetNext(position)); }
};

// One output definition: key (the field that look-ups compare), two values and a kind.
class COutputDef : public CObject {
public:
    COutputDef() = default;
    COutputDef(const COutputDef& other) : CObject() { Assign(other); }
    COutputDef& operator=(const COutputDef& other)
    {
        Assign(other);
        return *this;
    }
    void Assign(const COutputDef& other);
    bool IsEqual(const COutputDef& other) const;
    // Version byte (when has_version_byte) 0: three values and kind 0; 1: four values; another
    // version reads nothing more and leaves the definition unchanged. Throws CFileException*
    // (end of file) when the file ends inside the values.
    void Read(CFile& file, BOOL has_version_byte);
    void Write(CFile& file) const;

    int32_t m_nKey = 0;
    int32_t m_nValue1 = 0;
    int32_t m_nValue2 = 0;
    int32_t m_nKind = 0;
};

class COutputDefList : public CArray<COutputDef, const COutputDef&> {
public:
    COutputDef* Find(int32_t key);
    void Assign(const COutputDefList& other);
    bool IsEqual(const COutputDefList& other) const;
    bool IsDifferent(const COutputDefList& other) const { return !IsEqual(other); }
    void WriteToFile(CFile& file) const;
    // The count read. A negative count, or one larger than the rest of the file can hold,
    // throws CInvalidArgException*.
    int32_t ReadFromFile(CFile& file, BOOL has_version_byte);
    void Serialize(CArchive& archive) override;
};
