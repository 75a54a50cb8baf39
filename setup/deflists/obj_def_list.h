// The object definitions of the database setup: one sObjDef per carrier of nodes (vessel,
// streamer, gun array, towed object, ROV, dredging tool, pipe bundle, benchmark, anchor, and the
// pseudo-objects earth and space).
//
// Block 5 holds records of several layouts side by side; with the record-header flag each
// record's first 8 bytes (uint32 size, uint8 version, uint8 sub-version) tell the layout:
//
//   layout  size    fields (old offset)
//   2       29296   id 8, name 12, ref node 48, lists 1-3 28056..28175, attributes 1-4 29256,
//                   doubles 29272, order 29288, attribute 5 29292
//   3       29432   flags 6, 7; id 8; name 12; ref node 48; lists 28056; attributes 1-4 29252;
//                   doubles 29272; order and attributes 5-8 29288; bytes 29308; type 29348;
//                   attributes 9, 10 29352; air pressure 29360; attribute 11 (byte) 29364;
//                   water density 29368; values 29372
//   4       1424    as 3 with lists at 52, attributes 1-4 at 1248, doubles 1264, order 1280,
//                   bytes 1300, type 1340, attributes 9, 10 1344, air pressure 1352,
//                   attribute 11 (byte) 1356, water density 1360, values 1364
//   5       384     the record whole
//
// Layouts 0 (28060) and 1 (29288) are converted by ConvertObjDefLayout0/1 only.
//
// Layouts 3 and 4 carry the object's legacy tide settings right after the three lists (1076
// bytes at 28176 and at 172: the first 1076 bytes of a legacy tide record); with a converter the
// reader turns them into the object's tide strategy (anList4[0]).
#pragma once

#include "setup/deflists/def_list.h"
#include "setup/records/def_records.h"

#include <vector>

class CNodeDefList;
class CObsDefList;
class CHdrList;

// Record sizes of the older layouts.
constexpr uint32_t kObjDefLayoutSize[6] = {28060, 29288, 29296, 29432, 1424, 384};
// Conversions of the older layouts into an initialised record; those of layouts 3 and 4 also
// give the legacy tide settings when asked.
void ConvertObjDefLayout0(const uint8_t* old, sObjDef& record);
void ConvertObjDefLayout1(const uint8_t* old, sObjDef& record);
void ConvertObjDefLayout2(const uint8_t* old, sObjDef& record);
void ConvertObjDefLayout3(const uint8_t* old, sObjDef& record, sLegacyTideRecord* legacy = nullptr);
void ConvertObjDefLayout4(const uint8_t* old, sObjDef& record, sLegacyTideRecord* legacy = nullptr);

class CObjDefList : public CSetupRecordList<sObjDef> {
public:
    static constexpr int32_t kBlockId = 5;

    CObjDefList() = default;
    CObjDefList(const CObjDefList& other) { CopyFrom(&other); }
    CObjDefList& operator=(const CObjDefList& other)
    {
        if (this != &other) {
            CopyFrom(&other);
        }
        return *this;
    }

    void CopyFrom(const CObjDefList* other) { copy_records(other, false); }
    sObjDef* Find(int32_t id) const;
    int Compare(const CObjDefList& other) const;
    int WriteBlock(CFile& file);
    // Reads one block at the file's position; the block id is not examined. 0 when the file
    // ends inside a record or a layout 4 or 5 record carries a sub-version other than 0.
    int ReadBlock(CFile& file, BOOL record_header, ILegacyTideConverter* converter = nullptr);
    int WriteToIpc(CRecordBlocks& buffer, int block);
    int ReadFromIpc(CRecordBlocks& buffer, int block);

    sObjDef* ObjectOfNode(int32_t node, const CNodeDefList& nodes) const;
    sObjDef* ObjectOfSystem(int32_t system, const CObsDefList& observations, const CNodeDefList& nodes) const;
    sObjDef* ObjectOfSystem(const sSysDef* system, const CObsDefList& observations, const CNodeDefList& nodes) const;
    sObjDef* MasterObject() const;
    sObjDef* FirstPipeBundle() const;
    sObjDef* FindByOrder(int32_t order) const;
    int32_t MaxOrder() const;
    int32_t MinOrder() const;
    int CountByType(int32_t type) const;
    int IsReferenceNodeUsed(int32_t node) const;
    const sNodeDef* ReferenceNodeOfObject(int32_t object, const CNodeDefList& nodes) const;
    int32_t RefNodeIdOf(int32_t object) const;
    int32_t TypeOf(int32_t object) const;
    void RenumberOrder();
    int ShareList4(const sObjDef* object);
    int ShareSettings(const sObjDef* object);
    void ApplyHeaderRecords(const CHdrList& headers);
    int32_t FindObservedNode(int32_t object_a, int32_t object_b, const CNodeDefList& nodes,
                             const CObsDefList& observations) const;
    int CountLinkedObjects(int32_t object, const CNodeDefList& nodes, const CHdrList& headers) const;
    int AddLinkedObjects(int32_t object, const CObjDefList& source, const CNodeDefList& nodes, const CHdrList& headers,
                         BOOL append);
    int AddObjectsObserving(int32_t object, const CObjDefList& source, const CNodeDefList& nodes,
                            const CObsDefList& observations, BOOL append);
    int AddPipeBundles(const CObjDefList& source, const CNodeDefList& nodes, const CHdrList& headers, BOOL append);
    int AddByType(int32_t type, const CObjDefList& source, BOOL append);
    void NamesAndIds(CStringArray& names, CDWordArray& ids) const;

    // The field stream, version 5: uint8 5, int32 count, then per object the bytes 8..11,
    // 52..227 and 232..383 of its record.
    void WriteStream(CFile& file) const;
    // Reads a field stream into the objects already in the list (by id; entries of unknown ids
    // are read and dropped, nothing is added). Versions 5 and 0 are read; the fields of
    // versions 1 to 4 are not known here, so such a stream returns 0, as does one that ends
    // early. 1 on success.
    int ReadStream(CFile& file, BOOL has_version);

private:
    // Other objects joined to the object by a node link, each once, in link order.
    std::vector<int32_t> linked_objects(int32_t object, const CNodeDefList& nodes, const CHdrList& headers) const;
};
