/*
 * Searches, sorts, copies and stores the node records, each of which belongs to an object and
 * carries three offsets from it. Lookups walk the list from its head, so the first match wins. A
 * node with all three offsets zero acts as its object's reference node. Reading accepts the
 * current block and an older 112-byte layout, and both end in the same record type. Sorting moves
 * record pointers within the list, while ordering by object rebuilds the list from a sorted
 * scratch copy.
 */
#include "setup/deflists/node_def_list.h"

#include "foundation/units/units_library.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/sub_lists.h"

#include <cmath>
#include <vector>

using namespace setup_record;

namespace {

constexpr int32_t kBlock6 = 6;
constexpr UINT kSize6 = 112;

int32_t node_key(const sNodeDef& r) { return r.nId; }

// Rebuilds a current record from the 112-byte layout. Old bytes 84 to 87 are not carried over, so
// the target must arrive zeroed, as ReadBlock passes it.
void convert6(const uint8_t* old, sNodeDef& r)
{
    auto* t = reinterpret_cast<uint8_t*>(&r);
    copy_bytes(t, 0, old, 0, 12);
    copy_text(t, 12, 60, old, 12, 61);
    copy_bytes(t, 76, old, 76, 8);
    copy_bytes(t, 88, old, 88, 24);
    r.nAttr1 = -1;
}

// The display defaults of a record whose first display byte is unset.
void apply_display_defaults(sNodeDef& r)
{
    // The first byte decides for all three: when it is 0 the other two are overwritten even if
    // set, and when it is not 0 they stay as read, zeros included.
    if (r.byAttr1 == 0) {
        r.byAttr1 = 1;
        r.byAttr2 = 25;
        r.byAttr3 = 2;
    }
}

double offset(const sNodeDef& r, int axis)
{
    // Callers pass axis + 1 or axis + 2 without wrapping, so the index is reduced here. Axis 4
    // gives 1 (Y); -1 gives -1 % 3 = -1, then 2 (Z).
    switch (((axis % 3) + 3) % 3) {
    case 0: return r.dOffsetX;
    case 1: return r.dOffsetY;
    default: return r.dOffsetZ;
    }
}

// The test is exact, with no millimetre tolerance: a node a fraction of a millimetre away is not a
// reference node.
bool at_origin(const sNodeDef& r) { return r.dOffsetX == 0.0 && r.dOffsetY == 0.0 && r.dOffsetZ == 0.0; }

// The axis along which two nodes are compared: the requested one unless they agree along it
// within the tolerance, then the next ones in turn.
int compare_axis(const sNodeDef& a, const sNodeDef& b, int axis, double tolerance)
{
    // For axis 1 the order is Y, Z, X. The result may exceed 2, which offset() wraps.
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(offset(b, axis + k) - offset(a, axis + k)) >= tolerance) {
            return axis + k;
        }
    }
    // All three offsets agree within the tolerance, so the requested axis decides, even by a
    // difference smaller than that.
    return axis;
}

// True when `first` must come after `second`.
bool out_of_order(const sNodeDef& first, const sNodeDef& second, int axis, bool ascending, double tolerance)
{
    const int k = compare_axis(first, second, axis, tolerance);
    // Both comparisons are strict, so nodes with equal offsets on the chosen axis count as in
    // order in either direction.
    return ascending ? offset(first, k) > offset(second, k) : offset(first, k) < offset(second, k);
}

// Offsets are held in the survey unit, so the tolerance has to be converted to it before
// comparing.
double millimetre() { return MetersToUnits(0.001); }

void bubble_sort(CNodeDefList& list, int axis, bool ascending)
{
    const double tolerance = millimetre();
    bool swapped = true;
    while (swapped) {
        swapped = false;
        POSITION p = list.GetHeadPosition();
        while (p) {
            POSITION q = p;
            list.GetNext(q);
            if (!q) {
                break;
            }
            sNodeDef* a = list.GetRecordAt(p);
            sNodeDef* b = list.GetRecordAt(q);
            if (out_of_order(*a, *b, axis, ascending, tolerance)) {
                // Only the pointers change places; the records stay where they are in memory.
                list.SetAt(p, b);
                list.SetAt(q, a);
                swapped = true;
            }
            // Position q now holds the later node of the pair, so one pass carries it on towards
            // the tail.
            p = q;
        }
    }
}

} // namespace

void CNodeDefList::CopyObjectFrom(int32_t object, const CNodeDefList* other, BOOL append)
{
    // A missing source leaves the list as it was, even when append is FALSE.
    if (!other) {
        return;
    }
    if (!append) {
        RemoveAll();
    }
    for (POSITION p = other->GetHeadPosition(); p;) {
        if (const sNodeDef* r = other->GetNextRecord(p); r->nObjectId == object) {
            // Ids are not checked against those already present, unlike in AddByObject, so
            // appending the same object twice gives duplicate ids.
            AddCopy(*r);
        }
    }
}

sNodeDef* CNodeDefList::Find(int32_t id) const { return find_key(id, node_key); }
int CNodeDefList::Compare(const CNodeDefList& other) const { return compare_lists(other, node_key); }

int CNodeDefList::WriteBlock(CFile& file)
{
    return write_block(file, kBlockId, [](sNodeDef&) {});
}

int CNodeDefList::WriteToIpc(CRecordBlocks& buffer, int block)
{
    return write_ipc(buffer, block, [](sNodeDef&) {});
}

int CNodeDefList::ReadFromIpc(CRecordBlocks& buffer, int block)
{
    return read_ipc(buffer, block, [](sNodeDef&) {});
}

int CNodeDefList::ReadBlock(CFile& file)
{
    sFileBlockHeader h{};
    ULONGLONG end = 0;
    if (!read_block_header(file, h, end)) {
        return 0;
    }
    if (h.nId != kBlockId && h.nId != kBlock6) {
        return 0;
    }
    while (file.GetPosition() < end) {
        auto* r = new sNodeDef{};
        bool whole = false;
        if (h.nId == kBlockId) {
            // The current layout is read straight into the struct, so the order and size of its
            // fields are the file format.
            whole = ReadExact(file, r, sizeof *r);
        } else {
            uint8_t old[kSize6] = {};
            whole = ReadExact(file, old, kSize6);
            if (whole) {
                convert6(old, *r);
            }
        }
        if (!whole) {
            // The record is not in the list yet and must be freed here. Records read before it
            // stay in the list although the result is 0.
            delete r;
            return 0;
        }
        apply_display_defaults(*r);
        AddOwned(r);
    }
    return 1;
}

sNodeDef* CNodeDefList::FindByNumber(int32_t number) const
{
    // Zero and negative numbers match nothing, so a node holding number 0 cannot be found by it.
    if (number <= 0) {
        return nullptr;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        if (sNodeDef* r = GetNextRecord(p); r->nNumber == number) {
            return r;
        }
    }
    return nullptr;
}

sNodeDef* CNodeDefList::FindReferenceNode(int32_t object) const
{
    if (object <= 0) {
        return nullptr;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        if (sNodeDef* r = GetNextRecord(p); r->nObjectId == object && at_origin(*r)) {
            return r;
        }
    }
    return nullptr;
}

int CNodeDefList::IsReferenceNode(int32_t id) const
{
    const sNodeDef* r = Find(id);
    return r && at_origin(*r) ? 1 : 0;
}

sNodeDef* CNodeDefList::ReferenceNodeOf(int32_t id, const CObjDefList* objects) const
{
    if (id <= 0 || !objects || objects->IsEmpty()) {
        return nullptr;
    }
    sNodeDef* node = Find(id);
    if (!node) {
        return nullptr;
    }
    // A reference node is its own answer. For other nodes the id stored in the object record
    // decides, not a search for zero offsets as in FindReferenceNode.
    if (at_origin(*node)) {
        return node;
    }
    const sObjDef* object = objects->Find(node->nObjectId);
    return object ? Find(object->nRefNodeId) : nullptr;
}

int CNodeDefList::CountByObject(int32_t object) const
{
    if (object <= 0) {
        // -1 marks an invalid object id, while 0 means a valid id without nodes.
        return -1;
    }
    int n = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        n += GetNextRecord(p)->nObjectId == object ? 1 : 0;
    }
    return n;
}

int32_t CNodeDefList::ObjectOf(int32_t id) const
{
    const sNodeDef* r = Find(id);
    return r ? r->nObjectId : -1;
}

int32_t CNodeDefList::SatelliteNumberOf(int32_t id) const
{
    if (id <= 0) {
        return 0;
    }
    const sNodeDef* r = Find(id);
    // A node that is missing or not of type 5 gives -1, whereas an id of 0 or below gave 0 above.
    return r && r->nType == 5 ? r->nExternalNumber : -1;
}

int32_t CNodeDefList::FindSatelliteNode(int32_t satellite, int32_t observation_type) const
{
    if (!((observation_type >= 20 && observation_type <= 23) || observation_type == 33)) {
        return -1;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        if (const sNodeDef* r = GetNextRecord(p); r->nType == 5 && r->nExternalNumber == satellite) {
            return r->nId;
        }
    }
    return -1;
}

int32_t CNodeDefList::IdByNumber(int32_t number) const
{
    if (number > 9999) {
        // Keeps the last four digits: 12345 looks up 2345. 20000 becomes 0, which FindByNumber
        // rejects, so the result is -1.
        number %= 10000;
    }
    const sNodeDef* r = FindByNumber(number);
    return r ? r->nId : -1;
}

sNodeDef* CNodeDefList::FindAlignedNode(int32_t id, int axis) const
{
    const sNodeDef* node = Find(id);
    if (!node) {
        return nullptr;
    }
    const double tolerance = millimetre();
    for (POSITION p = GetHeadPosition(); p;) {
        sNodeDef* r = GetNextRecord(p);
        // Aligned means the same object and agreement on the two other axes: for axis 0, Y and Z
        // must match within a millimetre. The distance along the axis itself is not tested.
        if (r->nId != node->nId && r->nObjectId == node->nObjectId &&
            std::fabs(offset(*r, axis + 1) - offset(*node, axis + 1)) < tolerance &&
            std::fabs(offset(*r, axis + 2) - offset(*node, axis + 2)) < tolerance) {
            return r;
        }
    }
    return nullptr;
}

int CNodeDefList::CountAlignedNodes(int32_t id, int axis) const
{
    const sNodeDef* node = Find(id);
    if (!node) {
        return 0;
    }
    const double tolerance = millimetre();
    int n = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        const sNodeDef* r = GetNextRecord(p);
        // Same test as in FindAlignedNode. The node itself is left out, so three nodes in one line
        // give 2.
        if (r->nId != node->nId && r->nObjectId == node->nObjectId &&
            std::fabs(offset(*r, axis + 1) - offset(*node, axis + 1)) < tolerance &&
            std::fabs(offset(*r, axis + 2) - offset(*node, axis + 2)) < tolerance) {
            ++n;
        }
    }
    return n;
}

int CNodeDefList::SortByOffset(int axis, BOOL ascending)
{
    if (GetCount() < 2) {
        return 0;
    }
    bubble_sort(*this, axis, ascending != FALSE);
    return 1;
}

bool CNodeDefList::holds(int32_t id) const { return id > 0 && Find(id) != nullptr; }

namespace {

// Adds the source records that match and returns 1 if at least one was added, not how many.
template <typename Match>
int add_matching(CNodeDefList& target, const CNodeDefList& source, BOOL append, bool shared, Match match)
{
    if (!append) {
        target.RemoveAll();
    }
    int added = 0;
    for (POSITION p = source.GetHeadPosition(); p;) {
        sNodeDef* r = source.GetNextRecord(p);
        // The target grows during the loop, so this also drops a positive id that occurs twice in
        // the source. Records with an id of 0 or below are not checked.
        if (!match(*r) || (r->nId > 0 && target.Find(r->nId))) {
            continue;
        }
        if (shared) {
            // The target receives the source's own record, so the source must keep it for as long
            // as the target uses it.
            target.AddBorrowed(r);
        } else {
            target.AddCopy(*r);
        }
        added = 1;
    }
    return added;
}

} // namespace

int CNodeDefList::AddByType(int32_t type, const CNodeDefList& source, BOOL append)
{
    return add_matching(*this, source, append, false, [type](const sNodeDef& r) { return r.nType == type; });
}

int CNodeDefList::AddByObject(int32_t object, const CNodeDefList& source, BOOL append)
{
    return add_matching(*this, source, append, false, [object](const sNodeDef& r) { return r.nObjectId == object; });
}

int CNodeDefList::AddByObjectShared(int32_t object, const CNodeDefList& source, BOOL append)
{
    return add_matching(*this, source, append, true, [object](const sNodeDef& r) { return r.nObjectId == object; });
}

int CNodeDefList::OrderByObject(const CObjDefList& objects, int axis, BOOL ascending)
{
    if (GetCount() < 2 || objects.GetCount() < 2) {
        return 0;
    }
    // The list is emptied and refilled with copies from this scratch list, so record pointers
    // taken before the call no longer refer to its records.
    CNodeDefList scratch(*this);
    bubble_sort(scratch, axis, ascending != FALSE);
    RemoveAll();
    for (POSITION o = objects.GetHeadPosition(); o;) {
        const sObjDef* object = objects.GetNextRecord(o);
        for (POSITION p = scratch.GetHeadPosition(); p;) {
            const sNodeDef* r = scratch.GetNextRecord(p);
            // The id check keeps a node from being added twice when an object occurs twice in the
            // object list.
            if (r->nObjectId == object->nObjectId && (r->nId <= 0 || !Find(r->nId))) {
                AddCopy(*r);
            }
        }
    }
    // Nodes whose object is not listed follow by type, in this order, each group keeping the
    // scratch list's order. Positive ids already placed are skipped by add_matching; append must
    // be TRUE or each call would empty the list.
    for (int32_t type : {2, 1, 5, 0}) {
        AddByType(type, scratch, TRUE);
    }
    return 1;
}

void CNodeDefList::NamesOfObject(int32_t object, CStringArray& names, CDWordArray& ids) const
{
    names.RemoveAll();
    ids.RemoveAll();
    for (POSITION p = GetHeadPosition(); p;) {
        if (const sNodeDef* r = GetNextRecord(p); r->nObjectId == object) {
            // Names and ids are filled in step, so one index refers to the same node in both. The
            // text is addressed by byte offset, as in convert6, so moving that field means
            // changing both places.
            names.Add(CString(get_text(r, 12, 61).c_str()));
            ids.Add(static_cast<DWORD>(r->nId));
        }
    }
}
