/*
 * Keeps the list of sObsDef records: it loads them from three block forms, searches and counts
 * them by system, type, node or number, builds sub-lists, and converts values by a record's
 * calibration. Records are paired by number, a partner carrying the negated number of the other.
 * Methods that fill a target list empty it first, so the target must not be the list itself. The
 * Copy methods give the target its own records, while CollectByNodes and CollectByNode lend it
 * this list's records, which must outlive that use. Apply and Remove methods come in inverse
 * pairs.
 */
#include "setup/deflists/obs_def_list.h"

#include "foundation/text/string_compare.h"
#include "setup/deflists/node_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/setup_enums.h"

#include <cmath>
#include <cstring>

using namespace setup_record;

namespace {

constexpr int32_t kBlock37 = 37;
constexpr int32_t kBlock4 = 4;
constexpr UINT kSize37 = 200;
constexpr UINT kSize4 = 192;

// Up to byte 151 the offsets are unchanged; the current record has 8 more bytes there, so
// everything after moves up by 8: 152 to 160, 160 to 168, 196 to 204. The old record ends at 196 +
// 4 = 200.
void convert37(const uint8_t* old, sObsDef& r)
{
    auto* t = reinterpret_cast<uint8_t*>(&r);
    copy_bytes(t, 0, old, 0, 12);
    copy_text(t, 12, 60, old, 12, 61);
    copy_bytes(t, 74, old, 74, 2);
    copy_bytes(t, 76, old, 76, 24);
    copy_bytes(t, 104, old, 104, 48);
    copy_bytes(t, 160, old, 152, 4);
    copy_bytes(t, 164, old, 156, 4);
    copy_text(t, 168, 10, old, 160, 11);
    copy_text(t, 179, 10, old, 171, 11);
    copy_text(t, 190, 13, old, 182, 14);
    copy_bytes(t, 204, old, 196, 4);
}

void convert4(const uint8_t* old, sObsDef& r)
{
    auto* t = reinterpret_cast<uint8_t*>(&r);
    copy_bytes(t, 0, old, 0, 12);
    copy_text(t, 12, 60, old, 12, 61);
    // Block 4 brings 16 bytes here where block 37 brings 24; the remainder keeps its initial
    // value.
    copy_bytes(t, 76, old, 76, 16);
    copy_bytes(t, 104, old, 104, 48);
    copy_bytes(t, 160, old, 152, 4);
    // The texts move up by 12 in this form (156 to 168, 178 to 190), and the last one ends the
    // record at 178 + 14 = 192.
    copy_text(t, 168, 10, old, 156, 11);
    copy_text(t, 179, 10, old, 167, 11);
    copy_text(t, 190, 13, old, 178, 14);
    // The old record has no such value, so it is derived from the type. This must follow the
    // copies, which supply nType.
    r.fTypeValue = GetDefaultObsTimeLimit(r.nType);
}

int32_t observation_key(const sObsDef& r) { return r.nId; }

bool nodes_match(const sObsDef& r, int32_t a, int32_t b)
{
    // A node id of 0 or less matches any node at that end: `a` 12 with `b` 0 accepts every
    // observation whose node A is 12. The ends are not interchangeable.
    return (a <= 0 || r.nNodeA == a) && (b <= 0 || r.nNodeB == b);
}

bool is_sounder(int32_t type)
{
    return type == 50 || type == 54 || type == 73 || type == 76 || type == 80 || type == 113 || type == 62 ||
           type == 74;
}

} // namespace

sObsDef* CObsDefList::Find(int32_t id) const { return find_key(id, observation_key); }

int CObsDefList::Compare(const CObsDefList& other) const { return compare_lists(other, observation_key); }

int CObsDefList::WriteBlock(CFile& file)
{
    // The transient mark is cleared on writing, here and in WriteToIpc, so it does not travel with
    // the record.
    return write_block(file, kBlockId, [](sObsDef& r) { r.bTransient = 0; });
}

int CObsDefList::WriteToIpc(CRecordBlocks& buffer, int block)
{
    return write_ipc(buffer, block, [](sObsDef& r) { r.bTransient = 0; });
}

int CObsDefList::ReadFromIpc(CRecordBlocks& buffer, int block)
{
    return read_ipc(buffer, block, [](sObsDef&) {});
}

int CObsDefList::ReadBlock(CFile& file)
{
    sFileBlockHeader h{};
    ULONGLONG end = 0;
    if (!read_block_header(file, h, end)) {
        return 0;
    }
    // The block id alone decides the form of all records in the block, so an unknown id is refused
    // before anything is read.
    if (h.nId != kBlockId && h.nId != kBlock37 && h.nId != kBlock4) {
        return 0;
    }
    while (file.GetPosition() < end) {
        auto* r = new sObsDef{};
        bool whole = false;
        if (h.nId == kBlockId) {
            whole = ReadExact(file, r, sizeof *r);
        } else {
            // One buffer sized for the larger form serves both; block 4 fills only 192 of its 200
            // bytes.
            uint8_t old[kSize37] = {};
            const UINT size = h.nId == kBlock37 ? kSize37 : kSize4;
            whole = ReadExact(file, old, size);
            if (whole) {
                (h.nId == kBlock37 ? convert37 : convert4)(old, *r);
            }
        }
        if (!whole) {
            // The record has not been handed to the list yet and must be freed here. Records added
            // before it stay in the list.
            delete r; // the file ends inside the block
            return 0;
        }
        AddOwned(r);
    }
    return 1;
}

sObsDef* CObsDefList::FindByNumber(int32_t number) const
{
    // 0 counts as no number. Negative numbers are accepted, so -7 finds the partner of observation
    // 7.
    if (number == 0) {
        return nullptr;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        sObsDef* r = GetNextRecord(p);
        if (r->nNumber == number) {
            return r;
        }
    }
    return nullptr;
}

// Returns the n-th match in list order, counting from 1; an `n` of 0 or less finds nothing. A type
// of 0 or less accepts every type.
sObsDef* CObsDefList::FindBySystem(int32_t system, int32_t type, int n) const
{
    if (system <= 0) {
        return nullptr;
    }
    int k = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        sObsDef* r = GetNextRecord(p);
        // The counter stands last in the condition so that it advances only for records that pass
        // the other tests.
        if (r->nSystemId == system && (type <= 0 || r->nType == type) && ++k == n) {
            return r;
        }
    }
    return nullptr;
}

sObsDef* CObsDefList::FindByType(int32_t type, int n) const
{
    int k = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        sObsDef* r = GetNextRecord(p);
        // Here the type is compared as given, without the wildcard that FindBySystem allows.
        if (r->nType == type && ++k == n) {
            return r;
        }
    }
    return nullptr;
}

namespace {

// The predicate carries all conditions, and null means that no record met them.
template <typename List, typename Match> sObsDef* first_match(const List& list, Match match)
{
    for (POSITION p = list.GetHeadPosition(); p;) {
        sObsDef* r = list.GetNextRecord(p);
        if (match(*r)) {
            return r;
        }
    }
    return nullptr;
}

} // namespace

sObsDef* CObsDefList::FindBySystemAndNodes(int32_t system, int32_t type, int32_t a, int32_t b) const
{
    if (system <= 0) {
        return nullptr;
    }
    return first_match(*this, [&](const sObsDef& r) {
        return r.nSystemId == system && (type <= 0 || r.nType == type) && nodes_match(r, a, b);
    });
}

sObsDef* CObsDefList::FindByTypeAndNodes(int32_t type, int32_t a, int32_t b) const
{
    return first_match(*this, [&](const sObsDef& r) { return r.nType == type && nodes_match(r, a, b); });
}

// As FindBySystemAndNodes, but limited to records with a negative number, the partner side of a
// pair.
sObsDef* CObsDefList::FindPartnerBySystemAndNodes(int32_t system, int32_t type, int32_t a, int32_t b) const
{
    if (system <= 0) {
        return nullptr;
    }
    return first_match(*this, [&](const sObsDef& r) {
        return r.nNumber < 0 && r.nSystemId == system && (type <= 0 || r.nType == type) && nodes_match(r, a, b);
    });
}

sObsDef* CObsDefList::FindPartnerByTypeAndNodes(int32_t type, int32_t a, int32_t b) const
{
    return first_match(*this,
                       [&](const sObsDef& r) { return r.nNumber < 0 && r.nType == type && nodes_match(r, a, b); });
}

sObsDef* CObsDefList::FindByNode(int32_t node, BOOL as_a, BOOL as_b) const
{
    // With both flags off nothing can match and the result is null.
    return first_match(*this,
                       [&](const sObsDef& r) { return (as_a && r.nNodeA == node) || (as_b && r.nNodeB == node); });
}

sObsDef* CObsDefList::FindPartner(const sObsDef* o) const
{
    if (!o) {
        return nullptr;
    }
    // Works from either side of a pair: number 7 leads to -7, and -7 back to 7.
    return first_match(*this, [&](const sObsDef& r) { return r.nNumber == -o->nNumber; });
}

sObsDef* CObsDefList::FindPartnerOfPressure(const sObsDef* o) const
{
    if (!o) {
        return nullptr;
    }
    auto partner_of_type = [&](std::initializer_list<int32_t> types) {
        return first_match(*this, [&](const sObsDef& r) {
            return r.nNumber == -o->nNumber && std::find(types.begin(), types.end(), r.nType) != types.end();
        });
    };
    if (o->nType == 91) { // Pressure
        // Two passes give types 51 and 88 precedence over type 11 wherever they stand in the list.
        // If a type 11 partner comes before a type 88 one, the type 88 record is still returned.
        if (sObsDef* r = partner_of_type({51, 88})) {
            return r;
        }
        return partner_of_type({11});
    }
    if (o->nType == 97) { // Layback
        return partner_of_type({11});
    }
    return nullptr;
}

sObsDef* CObsDefList::FindSounderBySystem(int32_t system, int n) const
{
    if (system <= 0) {
        return nullptr;
    }
    int k = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        sObsDef* r = GetNextRecord(p);
        // Numbered from 1 like FindBySystem, but counting only the types that is_sounder accepts.
        if (r->nSystemId == system && is_sounder(r->nType) && ++k == n) {
            return r;
        }
    }
    return nullptr;
}

int CObsDefList::CountByType(int32_t type) const
{
    // -1 reports an unusable argument, as in the two counts below, and differs from 0 for no
    // matches. Type 0 is accepted here, whereas system 0 and node 0 are refused.
    if (type < 0) {
        return -1;
    }
    int n = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        n += GetNextRecord(p)->nType == type ? 1 : 0;
    }
    return n;
}

int CObsDefList::CountBySystem(int32_t system) const
{
    if (system <= 0) {
        return -1;
    }
    int n = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        n += GetNextRecord(p)->nSystemId == system ? 1 : 0;
    }
    return n;
}

int CObsDefList::CountByNodes(int32_t a, int32_t b) const
{
    if (a <= 0) {
        return -1;
    }
    int n = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        const sObsDef* r = GetNextRecord(p);
        // Node A is required, while a `b` of 0 or less accepts any node B.
        n += r->nNodeA == a && (b <= 0 || r->nNodeB == b) ? 1 : 0;
    }
    return n;
}

void CObsDefList::CopyBySystem(CObsDefList& target, int32_t system) const
{
    target.RemoveAll();
    for (POSITION p = GetHeadPosition(); p;) {
        if (const sObsDef* r = GetNextRecord(p); r->nSystemId == system) {
            target.AddCopy(*r);
        }
    }
}

void CObsDefList::CopyByType(CObsDefList& target, int32_t type) const
{
    target.RemoveAll();
    for (POSITION p = GetHeadPosition(); p;) {
        if (const sObsDef* r = GetNextRecord(p); r->nType == type) {
            target.AddCopy(*r);
        }
    }
}

void CObsDefList::CopyByCode3(CObsDefList& target, const CString& code) const
{
    target.RemoveAll();
    for (POSITION p = GetHeadPosition(); p;) {
        // Compares the 14-byte text at offset 190 by plain string equality, unlike codes 1 and 2,
        // which go through equals().
        if (const sObsDef* r = GetNextRecord(p); get_text(r, 190, 14) == code.str()) {
            target.AddCopy(*r);
        }
    }
}

void CObsDefList::CollectByNodes(CObsDefList& target, int32_t a, int32_t b) const
{
    target.RemoveAll();
    for (POSITION p = GetHeadPosition(); p;) {
        // Both ends must match exactly; 0 is no wildcard here, so it finds only records that hold
        // 0 themselves.
        if (sObsDef* r = GetNextRecord(p); r->nNodeA == a && r->nNodeB == b) {
            target.AddBorrowed(r);
        }
    }
}

void CObsDefList::CollectByNode(CObsDefList& target, int32_t node, BOOL as_a, BOOL as_b) const
{
    target.RemoveAll();
    for (POSITION p = GetHeadPosition(); p;) {
        if (sObsDef* r = GetNextRecord(p); (as_a && r->nNodeA == node) || (as_b && r->nNodeB == node)) {
            target.AddBorrowed(r);
        }
    }
}

void CObsDefList::CopyByTypeOnObject(CObsDefList& target, const CNodeDefList& nodes, int32_t type,
                                     int32_t object) const
{
    target.RemoveAll();
    for (POSITION p = GetHeadPosition(); p;) {
        const sObsDef* r = GetNextRecord(p);
        if (r->nType != type || r->nNodeA <= 0) {
            continue;
        }
        // Only node A places the observation on an object. A node id missing from `nodes` drops
        // the record.
        if (const sNodeDef* n = nodes.Find(r->nNodeA); n && n->nObjectId == object) {
            target.AddCopy(*r);
        }
    }
}

namespace {

// Records with both nodes on different objects, the chosen end on the object.
void copy_crossing(const CObsDefList& list, CObsDefList& target, const CNodeDefList& nodes, int32_t object,
                   bool leaving)
{
    target.RemoveAll();
    for (POSITION p = list.GetHeadPosition(); p;) {
        const sObsDef* r = list.GetNextRecord(p);
        if (r->nNodeA <= 0 || r->nNodeB <= 0) {
            continue;
        }
        const sNodeDef* a = nodes.Find(r->nNodeA);
        const sNodeDef* b = nodes.Find(r->nNodeB);
        // Both nodes must be known, since otherwise it cannot be told whether the observation
        // crosses between objects.
        if (!a || !b || a->nObjectId == b->nObjectId) {
            continue;
        }
        // With node A on object 1 and node B on object 3, the record is leaving for object 1 and
        // entering for object 3.
        if ((leaving ? a : b)->nObjectId == object) {
            target.AddCopy(*r);
        }
    }
}

} // namespace

void CObsDefList::CopyLeavingObject(CObsDefList& target, const CNodeDefList& nodes, int32_t object) const
{
    copy_crossing(*this, target, nodes, object, true);
}

void CObsDefList::CopyEnteringObject(CObsDefList& target, const CNodeDefList& nodes, int32_t object) const
{
    copy_crossing(*this, target, nodes, object, false);
}

// Counts uses of a code in the two code fields within one system, leaving out the records with ids
// `e1`, `e2` and `e3`. Returns -1 for an empty code or a system of 0 or less.
int CObsDefList::CountCodeUse(int32_t system, const CString& code, int32_t e1, int32_t e2, int32_t e3) const
{
    if (system <= 0 || code.IsEmpty()) {
        return -1;
    }
    int n = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        const sObsDef* r = GetNextRecord(p);
        if (r->nSystemId != system || r->nId == e1 || r->nId == e2 || r->nId == e3) {
            continue;
        }
        // The fields are counted separately, so a record holding the code in both adds 2.
        n += equals(get_text(r, 168, 11), code.str(), true) ? 1 : 0;
        n += equals(get_text(r, 179, 11), code.str(), true) ? 1 : 0;
    }
    return n;
}

void CObsDefList::ClearCode(int32_t system, const CString& code)
{
    for (POSITION p = GetHeadPosition(); p;) {
        sObsDef* r = GetNextRecord(p);
        if (r->nSystemId != system) {
            continue;
        }
        if (equals(get_text(r, 168, 11), code.str(), true)) {
            // Zeroes the whole field rather than its first byte, so nothing of the old code
            // remains in the stored record. The second field is tested independently.
            std::memset(r->szCode1, 0, sizeof r->szCode1);
        }
        if (equals(get_text(r, 179, 11), code.str(), true)) {
            std::memset(r->szCode2, 0, sizeof r->szCode2);
        }
    }
}

// Adds to `systems` without emptying it and skips ids already held, so calls on several lists
// gather the union of their systems.
void CObsDefList::CollectSystems(CUIntArray& systems) const
{
    for (POSITION p = GetHeadPosition(); p;) {
        const UINT id = static_cast<UINT>(GetNextRecord(p)->nSystemId);
        bool held = false;
        for (INT_PTR i = 0; i < systems.GetSize() && !held; ++i) {
            held = systems[i] == id;
        }
        if (!held) {
            systems.Add(id);
        }
    }
}

// Adds both addends, multiplies the sum by the scale, then adds the quadratic term taken from the
// raw `x`. With x 10, addends 1 and 0.5, scale 2 and quadratic 0.1 this gives 11.5 * 2 + 0.1 * 100
// = 33. A scale of 0 means none, and the quadratic term is then ignored as well.
double CObsDefList::ApplyCalibration(double x, double addend1, double addend2, double scale, double quadratic)
{
    double y = x + addend1 + addend2;
    if (scale != 0.0) {
        y *= scale;
        if (quadratic != 0.0) {
            y += quadratic * x * x;
        }
    }
    return y;
}

double CObsDefList::ApplyCalibration(double x, const sObsDef* r)
{
    // Without a record the value passes through unchanged, which also covers an unknown id in the
    // overload below.
    return r ? ApplyCalibration(x, r->dAddend1, r->dAddend2, r->dScale, r->dQuadratic) : x;
}

double CObsDefList::ApplyCalibration(double x, int32_t id) const { return ApplyCalibration(x, Find(id)); }

// Inverts ApplyCalibration and must follow the same cases: a scale of 0 leaves only the addends to
// take off, whatever the quadratic term is.
double CObsDefList::RemoveCalibration(double y, double addend1, double addend2, double s, double q)
{
    const double b = addend1 + addend2;
    if (s == 0.0) {
        return y - b;
    }
    if (q == 0.0) {
        return y / s - b;
    }
    // Discriminant of q * x * x + s * x + b * s - y = 0. For y 33, b 1.5, s 2 and q 0.1 it is 4 +
    // 0.4 * 30 = 16, so the roots are 10 and -30.
    const double d = s * s + 4.0 * q * (y - b * s);
    const double r = std::sqrt(d); // a negative discriminant gives NaN
    const double x1 = -(s - r) / (2.0 * q);
    const double x2 = -(s + r) / (2.0 * q);
    // Both roots satisfy the equation; the one nearer to the calibrated value is taken, which
    // suits a calibration that changes the value little. In the example 10 lies 23 from 33 and -30
    // lies 63 away, so 10 is returned.
    return std::fabs(x1 - y) < std::fabs(x2 - y) ? x1 : x2;
}

double CObsDefList::RemoveCalibration(double y, const sObsDef* r)
{
    return r ? RemoveCalibration(y, r->dAddend1, r->dAddend2, r->dScale, r->dQuadratic) : y;
}

// Uses the scale alone, without addends or quadratic term; 0 again means no scaling.
double CObsDefList::ApplyScale(double x, double scale) { return scale != 0.0 ? x * scale : x; }
double CObsDefList::ApplyScale(double x, const sObsDef* r) { return r ? ApplyScale(x, r->dScale) : x; }
double CObsDefList::ApplyScale(double x, int32_t id) const { return ApplyScale(x, Find(id)); }

// Multiplies by new over base: 100 with base 1500 and new 1530 becomes 102. If either is 0 the
// ratio counts as unset and the value is unchanged.
double CObsDefList::ApplyRatio(double x, const sObsDef* r)
{
    if (!r || r->dRatioBase == 0.0 || r->dRatioNew == 0.0) {
        return x;
    }
    return x * r->dRatioNew / r->dRatioBase;
}

double CObsDefList::RemoveRatio(double x, const sObsDef* r)
{
    // Tests the same conditions as ApplyRatio, so a value left unchanged there is left unchanged
    // here; dRatioNew must not be 0 because it is now the divisor.
    if (!r || r->dRatioBase == 0.0 || r->dRatioNew == 0.0) {
        return x;
    }
    return x * r->dRatioBase / r->dRatioNew;
}
