/*
 * Holds the layout knowledge of the host's observation records as switches over the record type:
 * which type an observation uses, where ids, time and counts lie, and how long a record is. The
 * functions keep no state and read the record at fixed offsets without knowing its length. A
 * caller must therefore check the slot against RecordHeadSize before asking for a key, time or
 * size. The tables depend on one another, so an offset changed in one lookup may need a larger
 * head size. The last functions shift a time to one of three reference points.
 */
#include "setup/observations/obs_record_types.h"

#include "foundation/time/time_conversions.h"
#include "setup/records/record_bytes.h"

#include <cstdlib>
#include <initializer_list>

using namespace setup_record;

namespace {

CVEXLOTime system_time_at(const void* record, size_t offset)
{
    SYSTEMTIME t;
    // Some types keep the time at offset 2, so the 16 bytes are copied out instead of read through
    // a cast pointer.
    std::memcpy(&t, static_cast<const uint8_t*>(record) + offset, sizeof t);
    return CVEXLOTime(SystemTimeToTimeValue(t));
}

} // namespace

int32_t ObsTypeToRecordType(int32_t t)
{
    if (t <= 0 || t > 114) {
        return 0;
    }
    // These types must be turned away before the switch, whose default would otherwise give them
    // record type 11: type 58 yields 0, while the equally unlisted type 1 yields 11.
    if (in(t, 14, 19) || in(t, 24, 29) || in(t, 37, 39) || one_of(t, {58, 62, 77, 89})) {
        return 0;
    }
    switch (t) {
    case 20: return 9;
    case 30: case 31: case 32: case 68: case 69: return 35;
    case 33: return 10;
    case 34: return 23;
    case 35: return 6;
    case 36: return 26;
    case 41: return 7;
    case 42: return 8;
    case 43: case 44: case 45: return 39;
    case 46: case 47: case 48: return 40;
    case 50: case 80: return 48;
    case 53: return 54;
    case 54: case 64: case 65: return 55;
    case 55: return 59;
    case 60: return 69;
    case 63: case 98: case 112: case 114: return 73;
    case 73: return 83;
    case 74: return 84;
    case 75: return 87;
    case 76: return 91;
    case 78: case 79: return 89;
    case 90: return 100;
    case 96: return 110;
    case 110: return 115;
    case 111: return 116;
    case 113: return 123;
    default: return 11;
    }
}

// Gives ids to records that carry none of their own. The fixed ones are negative, which keeps them
// apart from positive observation ids; type 6 with n = 3 gives -1000003 and type 26 with a = 5
// gives -5. RecordObsId does not use the entries for 26 and 64: it reads the first from the record
// and answers 0 for the second.
int32_t PseudoObsId(int32_t type, int32_t a, int32_t n)
{
    switch (type) {
    case 6: return -n - 1000000;
    case 7: return -10003;
    case 8: return -10004;
    case 23: return -10001;
    case 26: return -a;
    case 41: return -10006;
    case 64: return -10007;
    case 68: return -10002;
    case 99: return -10005;
    default: return 0;
    }
}

int32_t RecordObsId(int32_t type, const void* r, int32_t n)
{
    switch (type) {
    case 6: case 7: case 8: case 23: case 41: case 68: case 99:
        return PseudoObsId(type, 0, n);
    case 64:
        return 0;
    case 26:
    case 9: case 10: case 11: case 24: case 25: case 39: case 40: case 49: case 54: case 59: case 69: case 73:
    case 84: case 86: case 89: case 110:
        return get_i32(r, 16);
    case 35:
        return get_i32(r, 32);
    case 48: case 55: case 83: case 91: case 100: case 123:
        return get_i32(r, 20);
    case 87:
        return get_i32(r, 8);
    case 115: case 116:
        return get_i32(r, 4);
    default:
        return 0;
    }
}

void CollectRecordIds(std::set<int32_t>& ids, int32_t type, const void* r, int32_t n)
{
    auto add = [&](std::initializer_list<size_t> offsets) {
        for (size_t o : offsets) {
            // The set drops repeated ids, but nothing else is filtered: a slot holding zero adds
            // the id 0.
            ids.insert(get_i32(r, o));
        }
    };
    switch (type) {
    case 11: case 86: add({16}); break;
    case 35: add({32, 48, 64}); break;
    case 39: add({16, 32, 48}); break;
    case 40: case 49: add({16, 36, 52}); break;
    default: ids.insert(RecordObsId(type, r, n)); break;
    }
}

CVEXLOTime RecordTime(int32_t type, const void* r)
{
    if (in(type, 6, 11) || in(type, 23, 26) || one_of(type, {35, 39, 40, 49, 54, 59, 64, 68, 69, 73, 84, 86, 89, 99,
                                                                 110, 132})) {
        return system_time_at(r, 0);
    }
    if (one_of(type, {48, 55, 83, 91, 100, 123})) {
        // In these types two bytes precede the time, which therefore ends at byte 18, ahead of the
        // id at offset 20.
        return system_time_at(r, 2);
    }
    switch (type) {
    case 116: return system_time_at(r, 24);
    case 41: return system_time_at(r, 32);
    case 115: return system_time_at(r, 40);
    case 87: {
        // Type 87 stores its time as a day number and a double of seconds, not as a SYSTEMTIME.
        sDaySeconds value{};
        value.day = get_i32(r, 16);
        value.seconds = get_f64(r, 24);
        return CVEXLOTime(value);
    }
    default: return CVEXLOTime();
    }
}

int64_t RecordSize(int32_t type, const void* r)
{
    // Counts are widened to 64 bits before the multiplication, so a huge count gives a huge size
    // that fails the caller's check and does not wrap to a small one.
    auto i = [r](size_t o) { return static_cast<int64_t>(get_i32(r, o)); };
    switch (type) {
    case 6: return 240;
    case 7: return 152;
    case 8: return 32;
    case 9: case 11: case 86: case 116: return 56;
    case 10: return 160;
    case 23: case 132: return 72;
    case 24: case 69: return 64;
    case 25: case 41: return 128;
    case 26: case 68: case 99: return 20;
    case 35: return 256;
    case 39: return 96;
    case 40: case 49: case 91: return 120;
    case 48: return 80;
    case 54: return 232;
    case 55: case 83: return 128 + 48 * i(124);
    case 59: return 112 + 4 * (9 * i(56) + i(52));
    case 64: return 28;
    case 73: case 110: return 104 + i(56);
    case 84: return 32 + i(28);
    case 87: return 40 + i(32);
    case 89: return 28 + i(24);
    // The sign of the value at 104 is ignored: -16 there and 10 at 100 give 280 + 16 x 10 = 440.
    case 100: return 280 + std::llabs(i(104)) * i(100);
    case 115: return 176;
    case 117: return 24;
    case 123: return 60 + 120 * i(52);
    default: return 0;
    }
}

// Each listed value reaches the end of the last field that the key, time and size lookups read.
// Type 100 needs 108 because its size uses the int32 at 104, and type 40 needs 56 because
// CollectRecordIds reads an id at 52. An unlisted type gives 0, which lets a slot of any length
// pass.
size_t RecordHeadSize(int32_t type)
{
    switch (type) {
    case 6: case 7: case 8: case 23: case 64: case 68: case 99: case 132: return 16;
    case 26: return 20;
    case 9: case 10: case 11: case 24: case 25: case 54: case 69: case 86: return 20;
    case 39: return 52;
    case 40: case 49: return 56;
    case 59: case 73: case 110: return 60;
    case 84: return 32;
    case 89: return 28;
    case 35: return 68;
    case 48: return 76;
    case 55: case 83: return 128;
    case 91: return 24;
    case 100: return 108;
    case 123: return 60;
    case 87: return 36;
    case 115: return 56;
    case 116: return 40;
    case 41: return 48;
    default: return 0;
    }
}

// These counts are not the ones that RecordSize uses: type 55 has this one at 120 and its size
// count at 124. They must not serve to compute a record's length.
int32_t RecordItemCount(int32_t type, const void* r)
{
    switch (type) {
    case 48: return get_i32(r, 72);
    case 55: case 83: return get_i32(r, 120);
    case 73: case 110: return get_i32(r, 36);
    case 100: return get_i32(r, 28);
    case 123: return get_i32(r, 56);
    default: return 0;
    }
}

// The type is tested first, so the flags at offset 20 are read only from type 73 records.
bool IsType73Bit5Set(int32_t type, const void* r) { return type == 73 && (get_u32(r, 20) & (1u << 5)) != 0; }
bool IsType73Bit8Set(int32_t type, const void* r) { return type == 73 && (get_u32(r, 20) & (1u << 8)) != 0; }

bool RecordTypeTest(int32_t type, const void* r)
{
    // The listed types pass without the record being touched; for the others only a type 73 record
    // with bit 5 set does.
    if (in(type, 6, 11) || one_of(type, {26, 35, 39, 40, 41, 49, 68, 69, 86, 89, 115, 116})) {
        return true;
    }
    return IsType73Bit5Set(type, r);
}

namespace {

// shifts[k] is the move in units of step for a time taken at point k.
int32_t shift_time(CVEXLOTime& out, int16_t k, const CVEXLOTime& in, double latency, double step, int target)
{
    // Copying first gives the caller an unshifted time when k is refused, and also allows out and
    // in to be the same object.
    out = in;
    if (k < 0 || k > 2) {
        // The result is never 0 for a refused k: 3 gives 1, and -1 gives 65533 after the cut to 16
        // bits.
        return static_cast<uint16_t>(k - 2);
    }
    // With latency 0.1 and step 0.5, k = 2 and target 0 add 0.1 - 1.0 = -0.9, while k = 0 and
    // target 1 add 0.6. When k equals the target only the latency is added.
    out += latency + (k - target) * -step;
    return 0;
}

} // namespace

int32_t ShiftTimeToRef0(CVEXLOTime& out, int16_t k, const CVEXLOTime& in, const double& latency, const double& step)
{
    return shift_time(out, k, in, latency, step, 0);
}

int32_t ShiftTimeToRef1(CVEXLOTime& out, int16_t k, const CVEXLOTime& in, const double& latency, const double& step)
{
    return shift_time(out, k, in, latency, step, 1);
}

int32_t ShiftTimeToRef2(CVEXLOTime& out, int16_t k, const CVEXLOTime& in, const double& latency, const double& step)
{
    return shift_time(out, k, in, latency, step, 2);
}
