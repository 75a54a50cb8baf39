// The echosounder DTM definitions (one sEsDtmDef of DTM processing settings per echosounder)
// and the height definitions (sHeightDef, a system paired with a height setting).
//
// Block 23 holds echosounder DTM records in the layout that the caller's set-up version picks
// (compared unsigned, so a negative version counts as large): up to 14 the 568-byte layout,
// 15 to 21 the 768-byte layout, 22 and above the current 968 bytes.
//
// Block 31 holds 16-byte height records. The older height blocks 24 (336-byte records), 25
// (400), 28 (2368) and 30 (3456) are merged into the object definitions when read
// (ReadOldHeightBlock).
#pragma once

#include "setup/deflists/def_list.h"
#include "setup/records/def_records.h"

class CHdrList;
class CNodeDefList;
class CObjDefList;
class CObsDefList;

class CEsDtmDefList : public CSetupRecordList<sEsDtmDef> {
public:
    static constexpr int32_t kBlockId = 23;

    CEsDtmDefList() = default;
    CEsDtmDefList(const CEsDtmDefList& other) { CopyFrom(&other); }
    CEsDtmDefList& operator=(const CEsDtmDefList& other)
    {
        if (this != &other) {
            CopyFrom(&other);
        }
        return *this;
    }

    void CopyFrom(const CEsDtmDefList* other) { copy_records(other, false); }
    sEsDtmDef* Find(int32_t key) const;
    int Compare(const CEsDtmDefList& other) const;
    int WriteBlock(CFile& file, int32_t version);
    // Reads one block at the file's position in the layout of the version; 0 when the file
    // ends inside a record.
    int ReadBlock(CFile& file, int32_t version);
    int WriteToIpc(CRecordBlocks& buffer, int block);
    int ReadFromIpc(CRecordBlocks& buffer, int block);
    // Repairs out-of-range settings of every record; bit 0x8000 of the flags stays only when
    // the header list has a "Sound Velocity" record (193).
    void Validate(const CHdrList* headers);
    static void ResetIds(sEsDtmDef* record, BOOL all);
};

class CHeightDefList : public CSetupRecordList<sHeightDef> {
public:
    static constexpr int32_t kBlockId = 31;

    CHeightDefList() = default;
    CHeightDefList(const CHeightDefList& other) { CopyFrom(&other); }
    CHeightDefList& operator=(const CHeightDefList& other)
    {
        if (this != &other) {
            CopyFrom(&other);
        }
        return *this;
    }

    void CopyFrom(const CHeightDefList* other) { copy_records(other, false); }
    sHeightDef* Find(int32_t system) const;
    int Compare(const CHeightDefList& other) const;
    int WriteBlock(CFile& file);
    // 16-byte records of any block id; 0 when the file ends inside a record.
    int ReadBlock(CFile& file);
    int WriteToIpc(CRecordBlocks& buffer, int block);
    int ReadFromIpc(CRecordBlocks& buffer, int block);
    // Reads a height block of id 24, 25, 28, 30 or 31 at the file's position, appends a height
    // record per old record and moves the old settings into the object that carries the
    // system's first moving node. Block 30 carries legacy tide settings: with a converter, the
    // object's tide strategy (anList4[0]) becomes the strategy it makes; without one that value
    // is left as it is. 0 for another block id (nothing read) or a file that ends early.
    int ReadOldHeightBlock(CFile& file, int32_t block, CObjDefList* objects, const CObsDefList* observations,
                           const CNodeDefList* nodes, ILegacyTideConverter* converter);
};
