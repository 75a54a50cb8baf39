/*
 * Keeps the system definitions of a setup: loads and stores them as a file block or a record
 * buffer block, finds them by id, type, name or key fields, and compares and merges single
 * records. The searches written out here walk from the head and stop at the first match; those
 * returning a record give null for no match, and those returning an id give -1. Loading from a
 * file passes the type codes through two conversions, on which the look-ups by type depend.
 * DiffMask and CopyByMask share one set of bits, so the result of the first can steer the second.
 */
#include "setup/deflists/sys_def_list.h"

#include "foundation/data/system_type_upgrade.h"
#include "setup/records/record_bytes.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

using namespace setup_record;

namespace {

constexpr int32_t kBlock27 = 27;
constexpr int32_t kBlock2 = 2;

int32_t system_key(const sSysDef& r) { return r.nSystemId; }

// An other of -1 means that there is no second type to accept.
bool of_type(const sSysDef& r, int32_t type, int32_t other) { return r.nType == type || (other != -1 && r.nType == other); }

// NaN differs from everything, another NaN included, so DiffMask flags a record holding NaN even
// against an exact copy.
bool float_differs(float a, float b) { return std::isnan(a) || std::isnan(b) || a != b; }

} // namespace

sSysDef* CSysDefList::Find(int32_t id) const { return find_key(id, system_key); }
int CSysDefList::Compare(const CSysDefList& other) const { return compare_lists(other, system_key); }

int CSysDefList::WriteBlock(CFile& file)
{
    // The size and version fields are set here, so callers need not maintain them; WriteToIpc
    // passes an empty step and sets none of them.
    return write_block(file, kBlockId, [](sSysDef& r) {
        r.nSize = sizeof(sSysDef);
        r.byVersion = 2;
        r.bySubVersion = 0;
    });
}

int CSysDefList::WriteToIpc(CRecordBlocks& buffer, int block)
{
    return write_ipc(buffer, block, [](sSysDef&) {});
}

int CSysDefList::ReadFromIpc(CRecordBlocks& buffer, int block)
{
    return read_ipc(buffer, block, [](sSysDef&) {});
}

int CSysDefList::ReadBlock(CFile& file)
{
    if (SeekFileBlock(file, kBlockId)) {
        sFileBlockHeader h{};
        ULONGLONG end = 0;
        if (!read_block_header(file, h, end)) {
            return 0;
        }
        while (file.GetPosition() < end) {
            auto* r = new sSysDef{};
            if (!ReadExact(file, r, sizeof *r)) {
                // Not yet handed to AddOwned, so it must be freed here. Records added earlier stay
                // in the list although the result is 0.
                delete r; // the file ends inside the block
                return 0;
            }
            UpgradeSystemTypeCode(reinterpret_cast<uint8_t*>(r));
            AddOwned(r);
        }
    } else if (SeekFileBlock(file, kBlock27) || SeekFileBlock(file, kBlock2)) {
        return 0; // an older system layout that this program cannot convert
    }
    // This second conversion runs over the list once all records are in, and a failed read returns
    // before it. A file with none of the three blocks also gets here, so a result of 1 does not
    // prove that a block was read.
    for (POSITION p = GetHeadPosition(); p;) {
        RemapSystemTypeCodes(reinterpret_cast<uint8_t*>(GetNextRecord(p)), 1, sizeof(sSysDef));
    }
    return 1;
}

// Gives 0 for an unknown id, a value that FindByType treats as no type.
int32_t CSysDefList::TypeOf(int32_t id) const
{
    const sSysDef* r = Find(id);
    return r ? r->nType : 0;
}

sSysDef* CSysDefList::FindByType(int32_t type) const
{
    if (type <= 0) {
        return nullptr;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        if (sSysDef* r = GetNextRecord(p); r->nType == type) {
            return r;
        }
    }
    return nullptr;
}

int CSysDefList::HasType(int32_t type) const { return FindByType(type) ? 1 : 0; }

// The object number is compared with nKey1, and numbers of 0 or below are refused before the
// search, so records with an unset nKey1 are not returned for them.
sSysDef* CSysDefList::first_of_type_with_key1(int32_t type, int32_t object) const
{
    if (object <= 0) {
        return nullptr;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        if (sSysDef* r = GetNextRecord(p); r->nType == type && r->nKey1 == object) {
            return r;
        }
    }
    return nullptr;
}

sSysDef* CSysDefList::FindOffsetSystem(int32_t object) const { return first_of_type_with_key1(16, object); }
sSysDef* CSysDefList::FindComputedAttitude(int32_t object) const { return first_of_type_with_key1(41, object); }
sSysDef* CSysDefList::FindComputedHeight(int32_t object) const { return first_of_type_with_key1(46, object); }
int CSysDefList::HasSatelliteNavigation() const { return HasType(11); }

// Changes every matching record of type 12, not just the first. If new_value is already in use,
// both groups share it afterwards and cannot be told apart by nKey1.
void CSysDefList::RenumberPositionDevice(int32_t old_value, int32_t new_value)
{
    for (POSITION p = GetHeadPosition(); p;) {
        if (sSysDef* r = GetNextRecord(p); r->nType == 12 && r->nKey1 == old_value) {
            r->nKey1 = new_value;
        }
    }
}

int32_t CSysDefList::IdByName(const char* name) const
{
    for (POSITION p = GetHeadPosition(); p;) {
        if (const sSysDef* r = GetNextRecord(p); get_text(r, 80, sizeof r->szName) == name) {
            return r->nSystemId;
        }
    }
    return -1;
}

// Unlike FindByType this does not refuse types of 0 or below, so type 0 can match a record.
int32_t CSysDefList::FirstIdOfType(int32_t type) const
{
    for (POSITION p = GetHeadPosition(); p;) {
        if (const sSysDef* r = GetNextRecord(p); r->nType == type) {
            return r->nSystemId;
        }
    }
    return -1;
}

// The id is taken from the int32 at byte 4 of data, so at least 8 bytes must be readable;
// IdIfTypeOfHeader relies on the same position.
int32_t CSysDefList::IdIfExists(const void* data) const
{
    const int32_t id = get_i32(data, 4);
    return Find(id) ? id : -1;
}

int32_t CSysDefList::IdIfType(int32_t id, int32_t type, int32_t other_type) const
{
    const sSysDef* r = Find(id);
    return r && of_type(*r, type, other_type) ? id : -1;
}

int32_t CSysDefList::IdIfTypeOfHeader(const void* data, int32_t type, int32_t other_type) const
{
    return IdIfType(get_i32(data, 4), type, other_type);
}

// The keys lie one after another in data from offset on. Two are always compared, and the third is
// read only for a key_count of 3 or more: with offset 12 the keys are at 12, 16 and, if wanted,
// 20.
int32_t CSysDefList::FindByKeys(const void* data, size_t offset, int key_count, int32_t type, int32_t other_type) const
{
    const int32_t k1 = get_i32(data, offset);
    const int32_t k2 = get_i32(data, offset + 4);
    const int32_t k3 = key_count >= 3 ? get_i32(data, offset + 8) : 0;
    for (POSITION p = GetHeadPosition(); p;) {
        const sSysDef* r = GetNextRecord(p);
        if (of_type(*r, type, other_type) && r->nKey1 == k1 && r->nKey2 == k2 && (key_count < 3 || r->nKey3 == k3)) {
            return r->nSystemId;
        }
    }
    return -1;
}

uint32_t CSysDefList::DiffMask(const sSysDef& a, const sSysDef& b)
{
    uint32_t mask = 0;
    if (a.nType != b.nType || a.nSystemId != b.nSystemId || a.nKey1 != b.nKey1 || a.nKey2 != b.nKey2 ||
        a.nKey3 != b.nKey3) {
        mask |= kIdentity;
    }
    if (a.nDriverId != b.nDriverId) {
        mask |= kDriver;
    }
    if (a.nSetting5 != b.nSetting5) {
        mask |= kSetting5;
    }
    // A change of nSetting5 sets this bit as well as its own. An nSetting4 of -1 on either side is
    // left out of the comparison: 7 against -1 sets nothing, 7 against 8 sets kSettings.
    if (a.nSetting5 != b.nSetting5 || a.nSetting1 != b.nSetting1 || a.nSetting2 != b.nSetting2 ||
        a.nSetting3 != b.nSetting3 || (a.nSetting4 != -1 && b.nSetting4 != -1 && a.nSetting4 != b.nSetting4)) {
        mask |= kSettings;
    }
    if (a.nAttr1 != b.nAttr1 || a.nAttr2 != b.nAttr2) {
        mask |= kAttr12;
    }
    if (float_differs(a.fAttr2, b.fAttr2)) {
        mask |= kFloat2;
    }
    if (float_differs(a.fAttr1, b.fAttr1)) {
        mask |= kFloat1;
    }
    if (get_text(&a, 80, sizeof a.szName) != get_text(&b, 80, sizeof b.szName)) {
        mask |= kName;
    }
    if (a.nAttr3 != b.nAttr3) {
        mask |= kAttr3;
    }
    if (a.byAttr1 != b.byAttr1) {
        mask |= kByte1;
    }
    return mask;
}

// Copies whole groups, so kSettings brings over all five settings, including an nSetting4 of -1
// that DiffMask would pass over. Fields outside the mask keep their values in t.
void CSysDefList::CopyByMask(sSysDef& t, const sSysDef& s, uint32_t mask)
{
    if (mask & kIdentity) {
        t.nType = s.nType;
        t.nSystemId = s.nSystemId;
        t.nKey1 = s.nKey1;
        t.nKey2 = s.nKey2;
        t.nKey3 = s.nKey3;
    }
    if (mask & kDriver) {
        t.nDriverId = s.nDriverId;
    }
    if (mask & kSetting5) {
        t.nSetting5 = s.nSetting5;
    }
    if (mask & kSettings) {
        t.nSetting1 = s.nSetting1;
        t.nSetting2 = s.nSetting2;
        t.nSetting3 = s.nSetting3;
        t.nSetting4 = s.nSetting4;
        t.nSetting5 = s.nSetting5;
    }
    if (mask & kAttr12) {
        t.nAttr1 = s.nAttr1;
        t.nAttr2 = s.nAttr2;
    }
    if (mask & kFloat2) {
        t.fAttr2 = s.fAttr2;
    }
    if (mask & kFloat1) {
        t.fAttr1 = s.fAttr1;
    }
    if (mask & kName) {
        // Cleared first so that no rest of a longer old name remains. With kName set, t and s must
        // be different records, or the name is gone before it is copied.
        std::memset(t.szName, 0, sizeof t.szName);
        copy_text(&t, 80, 75, &s, 80, sizeof s.szName);
    }
    if (mask & kAttr3) {
        t.nAttr3 = s.nAttr3;
    }
    if (mask & kByte1) {
        t.byAttr1 = s.byAttr1;
    }
}

// Makes this list a copy of the other while reusing its records. Going from 5 records to 3 drops
// two at the head, then all 3 are overwritten in order, so a pointer kept from an earlier Find may
// now show another system.
int CSysDefList::Resize(const CSysDefList& other)
{
    while (GetCount() > other.GetCount()) {
        RemoveRecordAt(GetHeadPosition());
    }
    while (GetCount() < other.GetCount()) {
        AddOwned(new sSysDef{});
    }
    POSITION mine = GetHeadPosition();
    for (POSITION p = other.GetHeadPosition(); p;) {
        *GetNextRecord(mine) = *other.GetNextRecord(p);
    }
    return 1;
}
