/*
 * Keeps a list of sObjDef records: it loads them from several file layouts, finds them by id, type
 * or order, and spreads shared settings over them. ReadBlock picks a layout for each record, fills
 * a defaulted record through the matching converter and hands it to the list. Questions about
 * nodes or systems are answered by joining ids through the lists passed in, from observation to
 * node and from node to object. Searches walk in list order, so the first match wins. ReadStream
 * differs from ReadBlock in that it only updates objects already present, so the list must be
 * filled before it is called.
 */
#include "setup/deflists/obj_def_list.h"

#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/records/record_helpers.h"
#include "setup/deflists/sub_lists.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

using namespace setup_record;

namespace {

int32_t object_key(const sObjDef& r) { return r.nObjectId; }
bool is_vessel(int32_t type) { return type == 0 || type == 10; }
// Accepts null, so the result of a node lookup can be passed straight in; fixed_kind below does
// not, and its caller must test the pointer first.
bool moves(const sNodeDef* n) { return n && (n->nType == 3 || n->nType == 4); }
bool fixed_kind(const sNodeDef* n) { return n->nType == 1 || n->nType == 2 || n->nType == 5; }

uint8_t* bytes(sObjDef& r) { return reinterpret_cast<uint8_t*>(&r); }

// Fields common to layouts 1 to 4: id at 8, name at 12 (36 bytes), reference node at 48.
void head(const uint8_t* old, sObjDef& r)
{
    // The source and target offsets are equal here because these layouts also begin with 8 bytes
    // of header. Layout 0 has none and cannot use this helper.
    copy_bytes(bytes(r), 8, old, 8, 4);
    copy_bytes(bytes(r), 12, old, 12, 36);
    copy_bytes(bytes(r), 48, old, 48, 4);
}

// Layouts 3 and 4 from the offset of their attributes 1 to 4 (`a`), their order (`o`), and
// their lists (`lists`); the rest follows at fixed distances.
void tail34(const uint8_t* old, sObjDef& r, size_t lists, size_t a, size_t d, size_t o)
{
    // Only `lists`, `a`, `d` and `o` differ between the two layouts. `d` is passed separately
    // because layout 3 leaves 4 bytes after the attributes (29252 + 16 = 29268, doubles at 29272),
    // while layout 4 leaves none (1248 + 16 = 1264).
    uint8_t* t = bytes(r);
    copy_bytes(t, 6, old, 6, 2);
    head(old, r);
    copy_bytes(t, 52, old, lists, 120);
    copy_bytes(t, 212, old, a, 16);
    copy_bytes(t, 232, old, d, 16);
    copy_bytes(t, 248, old, o, 20);      // order, attributes 5 to 8
    copy_bytes(t, 268, old, o + 20, 40); // bytes
    copy_bytes(t, 308, old, o + 60, 12); // type, attributes 9 and 10
    copy_bytes(t, 320, old, o + 72, 4);  // air pressure
    // A single byte in the old record, so it is assigned through the field; the three bytes after
    // it, up to the density at o + 80, are not carried over.
    r.nAttr11 = get_u8(old, o + 76);
    copy_bytes(t, 328, old, o + 80, 4);  // water density
    copy_bytes(t, 332, old, o + 84, 20); // values
    r.nSize = sizeof(sObjDef);
    r.byVersion = 5;
    r.bySubVersion = 0;
}

} // namespace

void ConvertObjDefLayout0(const uint8_t* old, sObjDef& r)
{
    // Without a header the id sits at 0, so these three fields lie 8 bytes lower than in the later
    // layouts.
    copy_bytes(bytes(r), 8, old, 0, 4);
    copy_bytes(bytes(r), 12, old, 4, 36);
    copy_bytes(bytes(r), 48, old, 40, 4);
    r.anList1[0] = get_i32(old, 28048);
    r.anList2[0] = get_i32(old, 28056);
    r.anList3[0] = get_i32(old, 28056) + 2;
}

void ConvertObjDefLayout1(const uint8_t* old, sObjDef& r)
{
    head(old, r);
    // The three lists are copied as one run of 120 bytes, ten 4-byte entries each.
    copy_bytes(bytes(r), 52, old, 28056, 120);
    copy_bytes(bytes(r), 212, old, 29256, 16);
    copy_bytes(bytes(r), 232, old, 29272, 16);
}

void ConvertObjDefLayout2(const uint8_t* old, sObjDef& r)
{
    // Layout 2 is layout 1 with 8 bytes added at the end (29288 + 8 = 29296), so only the order
    // and attribute 5 are left to fetch.
    ConvertObjDefLayout1(old, r);
    r.nOrder = get_i32(old, 29288);
    r.nAttr5 = get_i32(old, 29292);
}

namespace {

constexpr size_t kLegacyTideBytes = 1076;

void legacy_tide(const uint8_t* old, size_t offset, sLegacyTideRecord* legacy)
{
    // A null pointer means the caller does not want the tide settings. Otherwise the record is
    // reset first, because the old data covers only its first 1076 bytes and the rest must hold
    // defaults.
    if (legacy) {
        *legacy = sLegacyTideRecord{};
        copy_bytes(legacy, 0, old, offset, kLegacyTideBytes);
    }
}

} // namespace

void ConvertObjDefLayout3(const uint8_t* old, sObjDef& r, sLegacyTideRecord* legacy)
{
    tail34(old, r, 28056, 29252, 29272, 29288);
    // The tide bytes fill the gap between the lists and the attributes exactly: 28056 + 120 =
    // 28176, and 28176 + 1076 = 29252.
    legacy_tide(old, 28176, legacy);
}

void ConvertObjDefLayout4(const uint8_t* old, sObjDef& r, sLegacyTideRecord* legacy)
{
    tail34(old, r, 52, 1248, 1264, 1280);
    // The same arrangement at lower offsets: 52 + 120 = 172, and 172 + 1076 = 1248, where the
    // attributes start.
    legacy_tide(old, 172, legacy);
}

sObjDef* CObjDefList::Find(int32_t id) const { return find_key(id, object_key); }
int CObjDefList::Compare(const CObjDefList& other) const { return compare_lists(other, object_key); }

int CObjDefList::WriteBlock(CFile& file)
{
    // Each record is stamped with the current size and version before it is written, since
    // ReadBlock recognises layout 5 only by version 5 together with size 384.
    return write_block(file, kBlockId, [](sObjDef& r) {
        r.nSize = sizeof(sObjDef);
        r.byVersion = 5;
        r.bySubVersion = 0;
    });
}

int CObjDefList::WriteToIpc(CRecordBlocks& buffer, int block)
{
    return write_ipc(buffer, block, [](sObjDef&) {});
}

int CObjDefList::ReadFromIpc(CRecordBlocks& buffer, int block)
{
    // The version bytes of received records are set to 0; WriteBlock stamps them again when the
    // list goes to a file.
    return read_ipc(buffer, block, [](sObjDef& r) { r.byVersion = r.bySubVersion = 0; });
}

// Records are added one at a time, so those read before a failure stay in the list when 0 is
// returned.
int CObjDefList::ReadBlock(CFile& file, BOOL record_header, ILegacyTideConverter* converter)
{
    sFileBlockHeader h{};
    ULONGLONG end = 0;
    if (!read_block_header(file, h, end)) {
        return 0;
    }
    std::vector<uint8_t> old;
    while (file.GetPosition() < end) {
        uint32_t size = 0;
        uint8_t version = 0;
        uint8_t sub = 0;
        // Without the record-header flag, size and version stay 0 and every record of the block is
        // taken as layout 2.
        if (record_header) {
            uint8_t head8[8] = {};
            if (!ReadExact(file, head8, sizeof head8)) {
                return 0;
            }
            // Steps back over the 8 bytes just examined, because the converters count their
            // offsets from the start of the record.
            file.Seek(-8, CFile::current);
            size = get_u32(head8, 0);
            version = head8[4];
            sub = head8[5];
        }
        // Below version 4, byte 5 is not judged as a sub-version, so a nonzero value there does
        // not reject the record.
        if (version < 4) {
            sub = 0;
        }
        int layout = 2;
        // Version and size must agree before a layout is chosen; anything else falls back to
        // layout 2. Version 4 with size 1424 gives layout 4, but version 4 with size 384 is read
        // as 29296 bytes of layout 2. The fallback also drops the sub-version, so the rejection
        // below concerns only layouts 4 and 5.
        if ((version == 5 && size == 384) || (version == 4 && size == 1424) || (version == 3 && size == 29432)) {
            layout = version;
        } else {
            sub = 0;
        }
        if (sub != 0) {
            return 0; // a sub-version this program does not know
        }
        old.assign(kObjDefLayoutSize[layout], 0);
        if (!ReadExact(file, old.data(), static_cast<UINT>(old.size()))) {
            return 0;
        }
        auto r = std::make_unique<sObjDef>();
        // Defaults go in before the conversion because the older layouts fill only part of the
        // record; layout 2, for one, brings no type, air pressure or water density.
        InitObjectDefinition(*r);
        sLegacyTideRecord legacy{};
        switch (layout) {
        case 2: ConvertObjDefLayout2(old.data(), *r); break;
        case 3: ConvertObjDefLayout3(old.data(), *r, &legacy); break;
        case 4: ConvertObjDefLayout4(old.data(), *r, &legacy); break;
        default: std::memcpy(r.get(), old.data(), sizeof(sObjDef)); break;
        }
        // Only layouts 3 and 4 have filled `legacy`; for layout 2 it is still empty and for layout
        // 5 the record already has its own anList4.
        if (converter && (layout == 3 || layout == 4)) {
            r->anList4[0] = static_cast<int32_t>(converter->ConvertTideSettings(legacy));
        }
        ResetObjectDefinitionHeader(*r);
        // The list takes ownership here; until then the unique_ptr frees the record if a step
        // throws.
        AddOwned(r.release());
    }
    return 1;
}

sObjDef* CObjDefList::ObjectOfNode(int32_t node, const CNodeDefList& nodes) const
{
    if (node <= 0) {
        return nullptr;
    }
    // Goes from node id to node to object id. A node missing from `nodes`, or one without a
    // positive object id, gives null.
    const sNodeDef* n = nodes.Find(node);
    if (!n || n->nObjectId <= 0) {
        return nullptr;
    }
    return Find(n->nObjectId);
}

// Takes the first observation of the system whose node A is known and not of a fixed kind. The
// search ends there, so the result is null if that node's object is not in this list, even when
// later observations would lead to one.
sObjDef* CObjDefList::ObjectOfSystem(int32_t system, const CObsDefList& observations, const CNodeDefList& nodes) const
{
    if (system <= 0) {
        return nullptr;
    }
    for (POSITION p = observations.GetHeadPosition(); p;) {
        const sObsDef* o = observations.GetNextRecord(p);
        if (o->nSystemId != system || o->nNodeA <= 0) {
            continue;
        }
        const sNodeDef* n = nodes.Find(o->nNodeA);
        if (n && !fixed_kind(n)) {
            return Find(n->nObjectId);
        }
    }
    return nullptr;
}

sObjDef* CObjDefList::ObjectOfSystem(const sSysDef* system, const CObsDefList& observations,
                                     const CNodeDefList& nodes) const
{
    return system ? ObjectOfSystem(system->nSystemId, observations, nodes) : nullptr;
}

// Prefers the vessel with id 1 wherever it stands, then the first vessel in list order, then the
// first record of any type. Null is returned only for an empty list, which RenumberOrder relies
// on.
sObjDef* CObjDefList::MasterObject() const
{
    sObjDef* first_vessel = nullptr;
    for (POSITION p = GetHeadPosition(); p;) {
        sObjDef* r = GetNextRecord(p);
        if (is_vessel(r->nType)) {
            if (r->nObjectId == 1) {
                return r;
            }
            if (!first_vessel) {
                first_vessel = r;
            }
        }
    }
    if (first_vessel) {
        return first_vessel;
    }
    return IsEmpty() ? nullptr : GetRecordAt(GetHeadPosition());
}

sObjDef* CObjDefList::FirstPipeBundle() const
{
    for (POSITION p = GetHeadPosition(); p;) {
        if (sObjDef* r = GetNextRecord(p); r->nType == 13) {
            return r;
        }
    }
    return nullptr;
}

sObjDef* CObjDefList::FindByOrder(int32_t order) const
{
    // Negative orders mean that no place is assigned, so they are never searched for.
    if (order < 0) {
        return nullptr;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        if (sObjDef* r = GetNextRecord(p); r->nOrder == order) {
            return r;
        }
    }
    return nullptr;
}

int32_t CObjDefList::MaxOrder() const
{
    // Unlike MinOrder, this takes unassigned orders of -1 into account, and an empty list returns
    // INT32_MIN.
    int32_t m = INT32_MIN;
    for (POSITION p = GetHeadPosition(); p;) {
        m = std::max(m, GetNextRecord(p)->nOrder);
    }
    return m;
}

int32_t CObjDefList::MinOrder() const
{
    int32_t m = -1;
    for (POSITION p = GetHeadPosition(); p;) {
        const int32_t order = GetNextRecord(p)->nOrder;
        // -1 serves both as an unassigned order, which is skipped, and as the mark that nothing
        // has been found yet. Orders -1, 4, 2 give 2; with no assigned order the result is -1.
        if (order != -1 && (m == -1 || order < m)) {
            m = order;
        }
    }
    return m;
}

int CObjDefList::CountByType(int32_t type) const
{
    int n = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        n += GetNextRecord(p)->nType == type ? 1 : 0;
    }
    return n;
}

int CObjDefList::IsReferenceNodeUsed(int32_t node) const
{
    if (node < 0) {
        return 0;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        if (GetNextRecord(p)->nRefNodeId == node) {
            return 1;
        }
    }
    return 0;
}

const sNodeDef* CObjDefList::ReferenceNodeOfObject(int32_t object, const CNodeDefList& nodes) const
{
    if (nodes.IsEmpty() || object <= 0) {
        return nullptr;
    }
    const sObjDef* r = Find(object);
    // The reference node id is held by the object, but the node itself comes from `nodes`, so null
    // can mean an unknown object or an unknown node.
    return r ? nodes.Find(r->nRefNodeId) : nullptr;
}

int32_t CObjDefList::RefNodeIdOf(int32_t object) const
{
    const sObjDef* r = Find(object);
    return r ? r->nRefNodeId : -1;
}

int32_t CObjDefList::TypeOf(int32_t object) const
{
    const sObjDef* r = Find(object);
    // -1 marks an unknown object; 0 could not, as it is a vessel type.
    return r ? r->nType : -1;
}

// Leaves a usable numbering alone and rebuilds it otherwise. With three objects, orders 0, 7, 2
// become 0, -1, 2 and stay so, because the values kept are distinct. Orders 0, 1, 1 clash, so the
// master object gets 0 and the others 1 and 2 in list order.
void CObjDefList::RenumberOrder()
{
    const int64_t count = GetCount();
    if (count == 1) {
        GetRecordAt(GetHeadPosition())->nOrder = 0;
        return;
    }
    std::set<int32_t> kept;
    int64_t kept_count = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        sObjDef* r = GetNextRecord(p);
        if (r->nOrder < 0 || r->nOrder >= count) {
            r->nOrder = -1;
        } else {
            kept.insert(r->nOrder);
            ++kept_count;
        }
    }
    // The set drops repeats while the counter does not, so unequal sizes reveal a duplicate. An
    // empty set means no order was in range and also leads to a full renumbering.
    if (!kept.empty() && kept_count == static_cast<int64_t>(kept.size())) {
        return;
    }
    sObjDef* master = MasterObject();
    if (!master) {
        return;
    }
    master->nOrder = 0;
    int32_t next = 1;
    for (POSITION p = GetHeadPosition(); p;) {
        if (sObjDef* r = GetNextRecord(p); r != master) {
            r->nOrder = next++;
        }
    }
}

// Copies the ten entries of anList4 from one object to all others. With a null argument the source
// is the first object whose first entry is not -1, or the last object if none has one. Returns 0
// only for an empty list.
int CObjDefList::ShareList4(const sObjDef* object)
{
    if (IsEmpty()) {
        return 0;
    }
    const sObjDef* source = object;
    if (!source) {
        for (POSITION p = GetHeadPosition(); p && !source;) {
            const sObjDef* r = GetNextRecord(p);
            if (r->anList4[0] != -1) {
                source = r;
            }
        }
        if (!source) {
            source = GetRecordAt(GetTailPosition());
        }
    }
    int32_t list[10];
    std::memcpy(list, source->anList4, sizeof list);
    for (POSITION p = GetHeadPosition(); p;) {
        if (sObjDef* r = GetNextRecord(p); r != source) {
            std::memcpy(r->anList4, list, sizeof list);
        }
    }
    return 1;
}

// With a null argument the source is the first object that has any of the four settings away from
// its defaults. If there is none, nothing changes and 0 is returned.
int CObjDefList::ShareSettings(const sObjDef* object)
{
    if (IsEmpty()) {
        return 0;
    }
    const sObjDef* source = object;
    for (POSITION p = GetHeadPosition(); p && !source;) {
        const sObjDef* r = GetNextRecord(p);
        // The comparison is exact and needs the float literal: 1.01325 as a double differs from
        // the same value stored in a float, so a default would look like a changed setting.
        const bool pressure = r->fAirPressure != 0.0f && r->fAirPressure != 1.01325f;
        const bool density = r->fWaterDensity != 0.0f && r->fWaterDensity != 1.0f && r->fWaterDensity != 1000.0f;
        if (pressure || density || r->nAttr10 != 0 || r->nAttr11 != 0) {
            source = r;
        }
    }
    if (!source) {
        return 0;
    }
    const sObjDef copy = *source;
    for (POSITION p = GetHeadPosition(); p;) {
        if (sObjDef* r = GetNextRecord(p); r != source) {
            r->nAttr10 = copy.nAttr10;
            r->fAirPressure = copy.fAirPressure;
            r->nAttr11 = copy.nAttr11;
            r->fWaterDensity = copy.fWaterDensity;
        }
    }
    return 1;
}

int32_t CObjDefList::FindObservedNode(int32_t a, int32_t b, const CNodeDefList& nodes,
                                      const CObsDefList& observations) const
{
    if (IsEmpty() || Find(a) || (b > 0 && !Find(b))) {
        return 0;
    }
    for (POSITION p = observations.GetHeadPosition(); p;) {
        const sObsDef* o = observations.GetNextRecord(p);
        const sNodeDef* na = nodes.Find(o->nNodeA);
        const sNodeDef* nb = nodes.Find(o->nNodeB);
        if (!moves(na) || !nb || na->nObjectId == nb->nObjectId) {
            continue;
        }
        // Node A must be on object `b`, or on any other object when `b` is 0 or less, and node B
        // on object `a`. The result is the id of node A, or -1 when no observation fits.
        if ((b <= 0 || na->nObjectId == b) && nb->nObjectId == a) {
            return na->nId;
        }
    }
    return -1;
}

// Copies the objects whose node of type 3 or 4 is node A of an observation towards `object`. The
// result tells whether anything was added, not how many. Without `append` this list is emptied
// before `source` is read, so `source` must then be another list.
int CObjDefList::AddObjectsObserving(int32_t object, const CObjDefList& source, const CNodeDefList& nodes,
                                     const CObsDefList& observations, BOOL append)
{
    if (!append) {
        RemoveAll();
    }
    if (source.GetCount() < 2 || object <= 0) {
        return 0;
    }
    int added = 0;
    for (POSITION p = observations.GetHeadPosition(); p;) {
        const sObsDef* o = observations.GetNextRecord(p);
        const sNodeDef* na = nodes.Find(o->nNodeA);
        const sNodeDef* nb = nodes.Find(o->nNodeB);
        if (!moves(na) || !nb || nb->nObjectId != object || na->nObjectId == object) {
            continue;
        }
        const sObjDef* r = source.Find(na->nObjectId);
        // Looks in this list, not the source, so an object with several such observations is
        // copied once and one already present before an append is not repeated.
        if (r && !Find(r->nObjectId)) {
            AddCopy(*r);
            added = 1;
        }
    }
    return added;
}

int CObjDefList::AddByType(int32_t type, const CObjDefList& source, BOOL append)
{
    if (!append) {
        RemoveAll();
    }
    int added = 0;
    for (POSITION p = source.GetHeadPosition(); p;) {
        const sObjDef* r = source.GetNextRecord(p);
        // The id test keeps an append from adding an object twice.
        if (r->nType == type && !Find(r->nObjectId)) {
            AddCopy(*r);
            added = 1;
        }
    }
    return added;
}

void CObjDefList::NamesAndIds(CStringArray& names, CDWordArray& ids) const
{
    names.RemoveAll();
    ids.RemoveAll();
    for (POSITION p = GetHeadPosition(); p;) {
        // Objects without a positive id are left out of both arrays, so equal indexes keep
        // referring to the same object.
        if (const sObjDef* r = GetNextRecord(p); r->nObjectId > 0) {
            names.Add(CString(get_text(r, 12, 36).c_str()));
            ids.Add(static_cast<DWORD>(r->nObjectId));
        }
    }
}

namespace {

// The byte ranges of a record that the version-5 field stream carries, in order.
struct Range {
    size_t offset;
    size_t size;
};
// Offsets into the record. The header, the name and reference node (12 to 51) and bytes 228 to 231
// are not carried. In an entry the ranges lie end to end: record byte 52 is entry byte 4, and
// record byte 232 is entry byte 180. The entry size below must remain their sum, 332.
constexpr Range kStreamRanges[] = {{8, 4}, {52, 176}, {232, 152}};
constexpr size_t kStreamEntrySize = 4 + 176 + 152;

// Fields of a version-5 entry that a reader drops (the object keeps its own).
constexpr Range kDroppedOnRead[] = {{224, 4}, {232, 8}, {308, 8}, {332, 20}};

} // namespace

void CObjDefList::WriteStream(CFile& file) const
{
    const uint8_t version = 5;
    file.Write(&version, 1);
    const int32_t count = static_cast<int32_t>(GetCount());
    file.Write(&count, sizeof count);
    for (POSITION p = GetHeadPosition(); p;) {
        const auto* r = reinterpret_cast<const uint8_t*>(GetNextRecord(p));
        for (const Range& range : kStreamRanges) {
            file.Write(r + range.offset, static_cast<UINT>(range.size));
        }
    }
}

int CObjDefList::ReadStream(CFile& file, BOOL has_version)
{
    uint8_t version = 0;
    if (has_version && !ReadExact(file, &version, 1)) {
        return 0;
    }
    if (version != 0 && version != 5) {
        return 0; // the fields of versions 1 to 4 are not known here
    }
    int32_t count = 0;
    if (!ReadExact(file, &count, sizeof count)) {
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Version 0 entries are 16 bytes long; they are read only to move past them and change no
        // object.
        if (version == 0) {
            int32_t entry[4];
            if (!ReadExact(file, entry, sizeof entry)) {
                return 0;
            }
            continue;
        }
        uint8_t entry[kStreamEntrySize];
        if (!ReadExact(file, entry, sizeof entry)) {
            return 0; // the stream ends early: never read further counts
        }
        sObjDef* r = Find(get_i32(entry, 0));
        // The whole entry has been read by now, so skipping an unknown id leaves the file at the
        // next entry.
        if (!r) {
            continue;
        }
        // Starting from the object's present record keeps the bytes that the stream does not
        // carry.
        sObjDef incoming = *r;
        size_t at = 0;
        for (const Range& range : kStreamRanges) {
            copy_bytes(&incoming, range.offset, entry, at, range.size);
            at += range.size;
        }
        // Puts back the object's own values after the copy above has overwritten them; `r` must
        // stay untouched until this is done. Entries applied before a later read failure remain in
        // effect.
        for (const Range& range : kDroppedOnRead) {
            copy_bytes(&incoming, range.offset, r, range.offset, range.size);
        }
        *r = incoming;
    }
    return 1;
}
