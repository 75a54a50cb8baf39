// The queries of the definition lists that read the header-record list: the sub-list of the
// header records of one kind, the node and object links (records 217 and 230), the objects'
// reference and squat records (197, 213), the system of a header record, and the check of the
// echosounder DTM definitions against the sound-velocity record (193). The lists themselves
// (setup/deflists) sit below the header records and only name CHdrList; these members live
// here, beside the header list they read.
#include "setup/deflists/es_dtm_def_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/sub_lists.h"
#include "setup/deflists/sys_def_list.h"
#include "setup/headers/hdr_list.h"
#include "setup/records/record_bytes.h"
#include "setup/records/record_helpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace setup_record;

namespace {

constexpr uint32_t kSoundVelocityFlag = 0x8000;
constexpr int32_t kSoundVelocityRecId = 193;
constexpr int32_t kDredgingRecId = 207;
constexpr int32_t kDredgingNodeRecId = 217;
constexpr uint32_t kDredgingNodeSize = 200;

bool is_vessel_object(int32_t type) { return type == 0 || type == 10; }

// Visits the node links whose two ends exist in the list on different objects.
template <typename Visit> void visit_links(const CNodeDefList& list, const CHdrList& headers, Visit visit)
{
    const CHdrSubList links(kNodeLinkRecId, headers, kNodeLinkSize);
    for (POSITION p = links.GetHeadPosition(); p;) {
        const uint8_t* link = links.GetNextRecord(p);
        const int32_t first = get_i32(link, 0);
        const int32_t second = get_i32(link, 4);
        // Node numbers start at 1, so a link with a smaller number at either end is left out
        // before the search.
        if (first < 1 || second < 1) {
            continue;
        }
        const sNodeDef* a = list.FindByNumber(first);
        const sNodeDef* b = list.FindByNumber(second);
        // A link whose two nodes sit on the same object joins nothing and is skipped. The visitors
        // rely on this: at most one end can lie on the object they ask for.
        if (a && b && a->nObjectId != b->nObjectId) {
            visit(*a, *b);
        }
    }
}

} // namespace

// ---- CHdrSubList ----

void CHdrSubList::Fill(int32_t rec_id, const CHdrList& headers, uint32_t record_size)
{
    // With the same id given twice the test in FillTwo still adds a matching entry only once.
    FillTwo(rec_id, rec_id, headers, record_size);
}

void CHdrSubList::FillTwo(int32_t rec_id, int32_t second_rec_id, const CHdrList& headers, uint32_t record_size)
{
    // Old contents go first, so a list can be filled again for another kind of record.
    RemoveAll();
    for (POSITION p = headers.GetHeadPosition(); p;) {
        const sHdrEntry* e = headers.GetNextEntry(p);
        if (e->RecId != rec_id && e->RecId != second_rec_id) {
            continue;
        }
        // An entry gets its record even if it has no data, so the number of records equals the
        // number of matching headers.
        uint8_t* copy = AddCopy(nullptr, record_size);
        if (e->pData) {
            // The smaller of the two sizes limits the copy. With a record size of 200, an entry of
            // 300 bytes is cut to its first 200, and one of 120 bytes fills only the first 120
            // without reading past its end.
            std::memcpy(copy, e->pData, std::min(record_size, e->Size));
        }
    }
}

// ---- CEsDtmDefList ----

void CEsDtmDefList::Validate(const CHdrList* headers)
{
    // A missing header list counts the same as one without record 193: the flag is then cleared in
    // the definitions below.
    const bool sound_velocity = headers && headers->HasRecord(kSoundVelocityRecId);
    for (POSITION p = GetHeadPosition(); p;) {
        sEsDtmDef* r = GetNextRecord(p);
        if (!sound_velocity) {
            r->dwFlags &= ~kSoundVelocityFlag;
        }
        // The cast turns a negative nColor1 into a very large number, so -1 fails the test just
        // like 256. One part out of range resets all three, as the remaining two would give an
        // unrelated colour.
        if (static_cast<uint32_t>(r->nColor1) > 255 || r->nColor2 > 255 || r->nColor3 > 255) {
            r->nColor1 = r->nColor2 = r->nColor3 = 0;
        }
        // The condition is written as a negated range so that NaN, for which both comparisons are
        // false, also gets the default. The upper limit itself is accepted: 10000 stays, while 0
        // becomes 1.
        if (!(r->dFactor1 > 0.0 && r->dFactor1 <= 10000.0)) {
            r->dFactor1 = 1.0;
        }
        if (!(r->dFactor2 > 0.0 && r->dFactor2 <= 1000.0)) {
            r->dFactor2 = 0.5;
        }
    }
}

// ---- CSysDefList ----

int32_t CSysDefList::SystemOfHeader(const sHdrEntry* e) const
{
    if (!e || !e->pData) {
        return -1;
    }
    const uint8_t* d = e->pData;
    const int32_t rec = e->RecId;
    // Fields read must lie inside the record's data.
    auto at = [e, d](size_t offset) { return offset + 4 <= e->Size ? get_i32(d, offset) : -1; };
    // The whole run of keys must fit: three keys from offset 8 need a record of at least 20 bytes.
    auto keys = [&](size_t offset, int count, int32_t type, int32_t other = -1) {
        return offset + 4 * static_cast<size_t>(count) <= e->Size ? FindByKeys(d, offset, count, type, other) : -1;
    };
    int32_t id = -1;
    if (one_of(rec, {69, 77, 126, 138, 140, 141, 143, 147, 155, 157, 171, 173, 177, 185, 187, 189, 200, 207, 248, 253,
                     256})) {
        id = at(0);
    } else if (one_of(rec, {174, 208, 209, 210, 212, 220, 221, 225, 231, 238, 240, 241, 243, 249, 251, 254, 257, 265,
                            266})) {
        id = at(4);
    } else if (one_of(rec, {70, 217, 244, 245})) {
        id = at(8);
    } else if (rec == 78) {
        id = at(12);
    } else if (rec == 65) {
        id = at(44);
    } else if (rec == 73 || rec == 205) {
        return keys(0, 3, 12);
    } else if (rec == 258) {
        return keys(8, 3, 12);
    } else if (one_of(rec, {128, 195, 202})) {
        return keys(0, 2, 2);
    } else if (rec == 260) {
        return keys(4, 2, 2);
    } else if (rec == 219) {
        return keys(4, 2, 1, 35);
    } else if (rec == 226) {
        return keys(4, 2, 3);
    } else if (rec == 234) {
        return keys(4, 2, 1);
    } else if (rec == 262 || rec == 273) {
        // The id is stored directly here, but it passes through IdIfType with the type that
        // belongs to the record, 45 for 262 and 47 for 273.
        return IdIfType(at(4), rec == 262 ? 45 : 47);
    } else {
        return -1;
    }
    return id;
}

// ---- CNodeDefList ----

int CNodeDefList::CollectDredgingNodes(CNodeDefList& target, int32_t dredge, const CHdrList& headers) const
{
    // The target is emptied before this list is searched, so it must be a different list.
    target.RemoveAll();
    // A dredge of -1 asks for no particular one; other values are compared with the integer at
    // offset 0 of the dredging records.
    const uint8_t* record = dredge == -1 ? headers.FindRecord(kDredgingRecId, 1)
                                         : headers.FindRecordByInt(kDredgingRecId, 0, dredge);
    if (!record) {
        return static_cast<int>(target.GetCount());
    }
    const int32_t first = get_i32(record, 8);
    if (first > 0) {
        if (const sNodeDef* n = FindByNumber(first)) {
            target.AddCopy(*n);
        }
    }
    if (const sNodeDef* n = FindByNumber(get_i32(record, 12))) {
        target.AddCopy(*n);
    }
    // The extra nodes from records 217 are read only if the integer at offset 44 is above zero.
    if (get_i32(record, 44) > 0) {
        const CHdrSubList sensors(kDredgingNodeRecId, headers, kDredgingNodeSize);
        for (POSITION p = sensors.GetHeadPosition(); p;) {
            const uint8_t* s = sensors.GetNextRecord(p);
            if (get_i32(s, 0) > 0) {
                if (const sNodeDef* n = FindByNumber(get_i32(s, 0))) {
                    target.AddCopy(*n);
                }
            }
        }
    }
    return static_cast<int>(target.GetCount());
}

// Returns the key nId of the node, not its number. -1 means that there are no link records at all,
// 0 that none of the links reaches the object.
int32_t CNodeDefList::LinkedNodeOn(int32_t object, const CHdrList& headers) const
{
    if (!headers.HasRecord(kNodeLinkRecId)) {
        return -1;
    }
    int32_t found = 0;
    visit_links(*this, headers, [&](const sNodeDef& a, const sNodeDef& b) {
        // Keeps the first match, since the visits go on to the end of the links.
        if (found == 0) {
            if (a.nObjectId == object) {
                found = a.nId;
            } else if (b.nObjectId == object) {
                found = b.nId;
            }
        }
    });
    return found;
}

sNodeDef* CNodeDefList::FindLinkedNodeOn(int32_t object, const CHdrList& headers) const
{
    const int32_t id = LinkedNodeOn(object, headers);
    // Covers both failure values, -1 and 0, with one test.
    return id > 0 ? Find(id) : nullptr;
}

int CNodeDefList::CountLinksTo(int32_t object, const CHdrList& headers) const
{
    int n = 0;
    visit_links(*this, headers, [&](const sNodeDef& a, const sNodeDef& b) {
        // Counts links, not objects: two links between the same two objects give 2 here, but 1 in
        // CountLinkedObjects.
        n += a.nObjectId == object || b.nObjectId == object ? 1 : 0;
    });
    return n;
}

int CNodeDefList::AddLinkedNodes(int32_t node, const CNodeDefList& source, const CHdrList& headers, BOOL append)
{
    // Without append this list is emptied even if the node is then not found. The source must then
    // be another list, or the search would run on an empty one.
    if (!append) {
        RemoveAll();
    }
    // Values above 9999 are taken as the key nId, smaller ones as the node number, so 12 is
    // searched by number and 10012 by key.
    const sNodeDef* given = node > 9999 ? source.Find(node) : source.FindByNumber(node);
    if (!given) {
        return 0;
    }
    int added = 0;
    const CHdrSubList links(kNodeLinkRecId, headers, kNodeLinkSize);
    for (POSITION p = links.GetHeadPosition(); p;) {
        const uint8_t* link = links.GetNextRecord(p);
        int32_t other = 0;
        // The given node may stand at either end of a link; the other end is the one to add.
        if (get_i32(link, 0) == given->nNumber) {
            other = get_i32(link, 4);
        } else if (get_i32(link, 4) == given->nNumber) {
            other = get_i32(link, 0);
        } else {
            continue;
        }
        const sNodeDef* n = source.FindByNumber(other);
        // A node reached through two links is added once. The return value is a flag and not a
        // count: two new nodes also give 1.
        if (n && !holds(n->nId)) {
            AddCopy(*n);
            added = 1;
        }
    }
    return added;
}

// ---- CObjDefList ----

void CObjDefList::ApplyHeaderRecords(const CHdrList& headers)
{
    for (POSITION p = GetHeadPosition(); p;) {
        sObjDef* r = GetNextRecord(p);
        const uint8_t* reference = headers.FindRecordByInt(197, 0, r->nObjectId);
        const uint8_t* squat = headers.FindRecordByInt(213, 0, r->nObjectId);
        // The type has to be settled first, because the branches below depend on whether the
        // object is a vessel. A reference record with 0 at offset 4 leaves the type to
        // DeriveObjectClass.
        if (reference && get_i32(reference, 4) != 0) {
            r->nType = get_i32(reference, 4);
        } else {
            DeriveObjectClass(*r);
        }
        if (is_vessel_object(r->nType) && reference) {
            // Only the mark -1 is replaced by 0; another value is a setting and is kept. Objects
            // that are no vessel or have no reference record get the mark back.
            if (r->nAttr6 == -1) {
                r->nAttr6 = 0;
            }
            r->dAttr1 = get_f32(reference, 12);
        } else {
            r->nAttr6 = -1;
        }
        if (is_vessel_object(r->nType) && squat) {
            if (r->nAttr1 != -1) {
                r->nAttr1 = get_i32(squat, 28);
            }
        } else {
            r->nAttr1 = -1;
        }
        // The list is built only while its first entry is empty, so existing codes are not
        // replaced. Entries up to 1000000 are skipped without leaving a gap, at most ten are
        // taken, and 2 is added to each: 46000000 becomes 46000002.
        if (r->anList3[0] == 0) {
            int k = 0;
            for (int32_t v : r->anList2) {
                if (v > 1000000 && k < 10) {
                    r->anList3[k++] = v + 2;
                }
            }
        }
        if (r->fWaterDensity == 0.0f) {
            r->fWaterDensity = 1000.0f;
        }
    }
}

// Gives the objects linked directly to this one, each once and in the order of the links. Links
// 1-2, 1-2 and 3-1 give 2 and 3 for object 1.
std::vector<int32_t> CObjDefList::linked_objects(int32_t object, const CNodeDefList& nodes,
                                                 const CHdrList& headers) const
{
    std::vector<int32_t> out;
    const CHdrSubList links(230, headers, 112);
    for (POSITION p = links.GetHeadPosition(); p;) {
        const uint8_t* link = links.GetNextRecord(p);
        const sNodeDef* a = nodes.FindByNumber(get_i32(link, 0));
        const sNodeDef* b = nodes.FindByNumber(get_i32(link, 4));
        if (!a || !b || a->nObjectId == b->nObjectId) {
            continue;
        }
        int32_t other = 0;
        if (a->nObjectId == object) {
            other = b->nObjectId;
        } else if (b->nObjectId == object) {
            other = a->nObjectId;
        } else {
            continue;
        }
        if (std::find(out.begin(), out.end(), other) == out.end()) {
            out.push_back(other);
        }
    }
    return out;
}

int CObjDefList::CountLinkedObjects(int32_t object, const CNodeDefList& nodes, const CHdrList& headers) const
{
    // With fewer than two objects in the list the link records are not read at all.
    if (GetCount() < 2) {
        return 0;
    }
    return static_cast<int>(linked_objects(object, nodes, headers).size());
}

int CObjDefList::AddLinkedObjects(int32_t object, const CObjDefList& source, const CNodeDefList& nodes,
                                  const CHdrList& headers, BOOL append)
{
    if (!append) {
        RemoveAll();
    }
    // This list has already been emptied at this point if append is not set, so the source must be
    // a different list in that case.
    if (source.IsEmpty() || object <= 0 || !source.Find(object)) {
        return 0;
    }
    int added = 0;
    for (int32_t id : source.linked_objects(object, nodes, headers)) {
        const sObjDef* r = source.Find(id);
        // A linked object that the source does not hold is passed over, and one already in this
        // list is not added again.
        if (r && !Find(id)) {
            AddCopy(*r);
            added = 1;
        }
    }
    return added;
}

int CObjDefList::AddPipeBundles(const CObjDefList& source, const CNodeDefList& nodes, const CHdrList& headers,
                                BOOL append)
{
    if (!append) {
        RemoveAll();
    }
    int added = 0;
    for (POSITION p = source.GetHeadPosition(); p;) {
        const sObjDef* r = source.GetNextRecord(p);
        // A bundle may already be here, from before the call or as a neighbour of an earlier
        // bundle, and is then not added twice.
        if (r->nType != 13 || Find(r->nObjectId)) {
            continue;
        }
        AddCopy(*r);
        added = 1;
        // Append must be TRUE here: otherwise this call would clear the bundles collected so far,
        // including the one just added.
        AddLinkedObjects(r->nObjectId, source, nodes, headers, TRUE);
    }
    return added;
}
