// The node definitions of the database setup: one sNodeDef per point of the survey's geometry
// (a reference station, a fixed point, a point on a vessel or towed object, a satellite), with
// the object that carries it and its offsets from the object's reference point.
//
// Set-up file blocks: 38 (current, 128-byte records) and 6 (112-byte records: offsets 0, 4, 8,
// the name cut to 60 characters, type, object and the three offsets copied; nAttr1 -1). Every
// record read from either gets the display defaults (bytes 73-75: 1, 25, 2 when 73 is 0).
#pragma once

#include "setup/deflists/def_list.h"
#include "setup/records/def_records.h"

class CObjDefList;
class CHdrList;

class CNodeDefList : public CSetupRecordList<sNodeDef> {
public:
    static constexpr int32_t kBlockId = 38;

    CNodeDefList() = default;
    CNodeDefList(const CNodeDefList& other, BOOL append = FALSE) { CopyFrom(&other, append); }
    // Only the nodes of an object.
    CNodeDefList(int32_t object, const CNodeDefList& other, BOOL append = FALSE) { CopyObjectFrom(object, &other, append); }
    CNodeDefList& operator=(const CNodeDefList& other)
    {
        if (this != &other) {
            CopyFrom(&other, FALSE);
        }
        return *this;
    }

    void CopyFrom(const CNodeDefList* other, BOOL append = FALSE) { copy_records(other, append != FALSE); }
    void CopyObjectFrom(int32_t object, const CNodeDefList* other, BOOL append);
    sNodeDef* Find(int32_t id) const;
    int Compare(const CNodeDefList& other) const;
    int WriteBlock(CFile& file);
    int ReadBlock(CFile& file);
    int WriteToIpc(CRecordBlocks& buffer, int block);
    int ReadFromIpc(CRecordBlocks& buffer, int block);

    sNodeDef* FindByNumber(int32_t number) const;
    sNodeDef* FindReferenceNode(int32_t object) const;
    int IsReferenceNode(int32_t id) const;
    sNodeDef* ReferenceNodeOf(int32_t id, const CObjDefList* objects) const;
    int CountByObject(int32_t object) const;
    int32_t ObjectOf(int32_t id) const;
    int32_t SatelliteNumberOf(int32_t id) const;
    int32_t FindSatelliteNode(int32_t satellite, int32_t observation_type) const;
    int32_t IdByNumber(int32_t number) const;
    // Other nodes of the same object within one millimetre along the two axes other than `axis`
    // (0 x, 1 y, 2 z).
    sNodeDef* FindAlignedNode(int32_t id, int axis) const;
    int CountAlignedNodes(int32_t id, int axis) const;
    int SortByOffset(int axis, BOOL ascending);
    int CollectDredgingNodes(CNodeDefList& target, int32_t dredge, const CHdrList& headers) const;
    int32_t LinkedNodeOn(int32_t object, const CHdrList& headers) const;
    sNodeDef* FindLinkedNodeOn(int32_t object, const CHdrList& headers) const;
    int CountLinksTo(int32_t object, const CHdrList& headers) const;
    // On this (target) list: nodes of the source linked to a node given by id (above 9999) or number.
    int AddLinkedNodes(int32_t node, const CNodeDefList& source, const CHdrList& headers, BOOL append);
    int AddByType(int32_t type, const CNodeDefList& source, BOOL append);
    int AddByObject(int32_t object, const CNodeDefList& source, BOOL append);
    int AddByObjectShared(int32_t object, const CNodeDefList& source, BOOL append);
    int OrderByObject(const CObjDefList& objects, int axis, BOOL ascending);
    void NamesOfObject(int32_t object, CStringArray& names, CDWordArray& ids) const;

private:
    bool holds(int32_t id) const;
};
