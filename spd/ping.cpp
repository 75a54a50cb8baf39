/*
 * Keeps a ping and its footprints as scaled integers and turns them to and from metric positions.
 * A footprint's position is a sum: the node data's reference, the ping's offset from it, an
 * optional delta per footprint and the footprint's own offset. Resolution bits in the flags give
 * the scale of the integers, so a change of code must come with a conversion of the offsets
 * already stored under it. The beam map and the outer beam indices are derived from the footprint
 * array and are rebuilt after it is loaded, interpolated or cut. Loading settles the footprints'
 * flags to the ping's while they are read, so the ping's flags must come first.
 */
#include "spd/ping.h"

#include "foundation/base/memory_advice.h"
#include "numerics/numeric_helpers.h"
#include "spd/record.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

// The schema numbers equal the version bytes that store_to and CPing::serialize write. The loaders
// decide by that byte which fields to expect.
IMPLEMENT_SERIAL(CFootPrint, CObject, 4)
IMPLEMENT_SERIAL(CPing, CObject, 5)

namespace {
constexpr const char* kFootPrintTag = "Foot Print";
constexpr const char* kPingTag = "Ping";
constexpr int32_t kFootLimit = 32767;
constexpr int32_t kPingLimit = 2147483647;
// The shortest stored footprint is a version byte and the 18 bytes of a version-1 body.
constexpr uint32_t kMinFootPrintBytes = 19;
constexpr uint32_t kPropagatedBits = 0x1000u | 0x2000u | 0x4000u | 0x8000u | 0x10000u | 0x20000u | 0x100000u;

// A footprint's flags as its ping's flags leave them: the tide bit as the ping's, the ping's
// propagated bits added, and the valid bit from the footprint's old-data and no-data bits. None
// of these bits is a resolution bit or the ping's valid bit.
uint32_t settled_flags(uint32_t footprint, uint32_t ping)
{
    static_assert(((SpdFlag::kTideApplied | kPropagatedBits | SpdFlag::kValid) & SpdResolution::kMask) == 0);
    const uint32_t f = (footprint & ~SpdFlag::kTideApplied) | (ping & (SpdFlag::kTideApplied | kPropagatedBits));
    // The valid bit is recomputed from the merged word, so a no-data bit that has just come from
    // either side already counts. A valid bit that was set or clear in the footprint beforehand
    // has no influence.
    return (f & (SpdFlag::kOldData | SpdFlag::kNoData)) ? f & ~SpdFlag::kValid : f | SpdFlag::kValid;
}

// Units per metre. The large-height code must not get here, since it would fall to the default of
// 1; encode16 handles it first.
double footprint_scale(uint32_t code)
{
    switch (code & SpdResolution::kMask) {
    case SpdResolution::kMillimetre: return 1000.0;
    case SpdResolution::kCentimetre: return 100.0;
    case SpdResolution::kDecimetre: return 10.0;
    default: return 1.0;
    }
}

int16_t clamp16(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    return static_cast<int16_t>(RoundToInt(std::clamp(v, -32767.0, 32767.0)));
}

SpdPoint unpack16(const int16_t* v, uint32_t flags)
{
    SpdPoint p;
    UnpackOffsetXYZ(v[0], v[1], v[2], flags, p.x, p.y, p.z);
    return p;
}

SpdPoint unpack32(const int32_t* v, uint32_t flags)
{
    SpdPoint p;
    UnpackOffsetXYZ(v[0], v[1], v[2], flags, p.x, p.y, p.z);
    return p;
}

// Writes a metric offset under a given code. The large-height form gives up y: x stays in
// centimetres, and the height in centimetres is split over the other two integers.
void encode16(const SpdPoint& p, uint32_t code, int16_t* out)
{
    if ((code & SpdResolution::kMask) == SpdResolution::kLargeHeight) {
        const int32_t cm = RoundToInt(std::clamp(p.z * 100.0, -1.0e9, 1.0e9));
        out[0] = clamp16(p.x * 100.0);
        // Quotient and remainder by 32767, both cut toward zero, so they carry the same sign. A
        // height of 400 m is 40000 cm and gives 1 and 7233; -400 m gives -1 and -7233.
        out[1] = static_cast<int16_t>(std::clamp(cm / 32767, -32767, 32767));
        out[2] = static_cast<int16_t>(cm % 32767);
        return;
    }
    const double s = footprint_scale(code);
    out[0] = clamp16(p.x * s);
    out[1] = clamp16(p.y * s);
    out[2] = clamp16(p.z * s);
}

double interpolate_value(double ta, double tb, double va, double vb, double t)
{
    return InterpolateLinear(ta, tb, va, vb, t, true);
}

int16_t truncate16(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}
} // namespace

// ---- SpdFootPrint, CFootPrint -------------------------------------------------------------

void SpdFootPrint::recode_other(int kinds, uint32_t old_code, uint32_t new_code)
{
    // Raw and validated offsets share the one code in m_nFlags. When it changes, the offset that
    // is not being written would be read at the wrong scale unless it is converted too.
    if ((old_code & SpdResolution::kMask) == (new_code & SpdResolution::kMask)) {
        return;
    }
    // The kind not written now keeps its metric offset under the new code.
    if (!(kinds & kRaw)) {
        // Goes through metres: a raw x of 1234 in millimetres is 1.234 m and becomes 123 in
        // centimetres. Precision lost here does not come back if a finer code is chosen later.
        encode16(unpack16(m_Raw, old_code), new_code, m_Raw);
    }
    if (!(kinds & kValidated)) {
        encode16(unpack16(m_Validated, old_code), new_code, m_Validated);
    }
}

// Packs a metric offset and stores it as raw, validated or both, since kinds is a set of bits. The
// result is the stored z integer in the units of the code chosen, not metres.
int16_t SpdFootPrint::SetOffsets(int kinds, double x, double y, double z)
{
    int32_t X = 0, Y = 0, Z = 0;
    uint32_t start = m_nFlags & SpdResolution::kMask;
    // Packing starts from the footprint's present code. The large-height form is no plain scale to
    // start from, and neither is a code that ResolutionSteps does not map onto itself, so both
    // start again at centimetres.
    if (start == SpdResolution::kLargeHeight || ResolutionSteps(start, start) != 0) {
        start = SpdResolution::kCentimetre;
    }
    const uint32_t code = PackOffsetXYZ(x, y, z, X, Y, Z, start, kFootLimit);
    // The old flags are kept because recode_other must read the other offset with the code it was
    // stored under, after m_nFlags has already changed.
    const uint32_t old_flags = m_nFlags;
    m_nFlags = ApplyPackedCode(m_nFlags, code);
    recode_other(kinds, old_flags, m_nFlags);
    const int16_t packed[3] = {static_cast<int16_t>(X), static_cast<int16_t>(Y), static_cast<int16_t>(Z)};
    for (int axis = 0; axis < 3; ++axis) {
        if (kinds & kRaw) {
            m_Raw[axis] = packed[axis];
        }
        if (kinds & kValidated) {
            m_Validated[axis] = packed[axis];
        }
    }
    if (code == SpdResolution::kOverflow) {
        UpdateValidFlag();
    }
    return packed[2];
}

// Stores a height alone: x of the written kind becomes 0 and y holds the multiple of 32767. For
// 100000 cm, y is 3 and z is 1699, as 3 * 32767 + 1699 = 100000. The result is just that
// remainder.
int16_t SpdFootPrint::SetLargeHeight(int kinds, int32_t cm)
{
    const uint32_t old_flags = m_nFlags;
    m_nFlags = (m_nFlags & SpdResolution::kKeep) | SpdResolution::kLargeHeight;
    recode_other(kinds, old_flags, m_nFlags);
    const int16_t y = static_cast<int16_t>(std::clamp(cm / 32767, -32767, 32767));
    const int16_t z = static_cast<int16_t>(cm % 32767);
    if (kinds & kRaw) {
        m_Raw[0] = 0, m_Raw[1] = y, m_Raw[2] = z;
    }
    if (kinds & kValidated) {
        m_Validated[0] = 0, m_Validated[1] = y, m_Validated[2] = z;
    }
    return z;
}

void SpdFootPrint::UpdateValidFlag()
{
    if (m_nFlags & (SpdFlag::kOldData | SpdFlag::kNoData)) {
        m_nFlags &= ~SpdFlag::kValid;
    } else {
        m_nFlags |= SpdFlag::kValid;
    }
}

SpdPoint SpdFootPrint::RawOffset() const
{
    return unpack16(m_Raw, m_nFlags);
}

SpdPoint SpdFootPrint::ValidatedOffset() const
{
    return unpack16(m_Validated, m_nFlags);
}

// On false the object may already hold the flags or the beam of a, so the caller must discard it.
// Quality, angles and travel time are not touched; they stay as the object had them before the
// call.
bool SpdFootPrint::Interpolate(const SpdFootPrint& a, const SpdFootPrint& b, double ta, double tb, double t)
{
    // Equal flags imply an equal resolution code, which is what lets the stored integers be
    // blended below without going through metres. Any other differing flag also refuses the pair.
    if (a.m_nFlags != b.m_nFlags) {
        return false;
    }
    m_nFlags = a.m_nFlags;
    UpdateValidFlag();
    if (a.m_nBeam != b.m_nBeam) {
        return false;
    }
    m_nBeam = a.m_nBeam;
    for (int axis = 0; axis < 3; ++axis) {
        m_Raw[axis] = truncate16(interpolate_value(ta, tb, a.m_Raw[axis], b.m_Raw[axis], t));
        m_Validated[axis] = truncate16(interpolate_value(ta, tb, a.m_Validated[axis], b.m_Validated[axis], t));
    }
    return true;
}

namespace {
// The stored footprint after its version byte: 29 bytes in version 4, 18 in version 1 (beam,
// two offsets and the flags), 19 in versions 2 and 3 (and the quality).
constexpr size_t kFootPrintBody = 29;
// Expects a version already checked to be 1 to 4, since other values would get the size 19. The 18
// bytes are 2 for the beam, 6 for each of the two offsets and 4 for the flags.
size_t footprint_body_size(uint8_t version)
{
    return version == 4 ? 29 : version == 1 ? 18 : 19;
}
template <class T>
void put_le(uint8_t*& at, T value)
{
    // Copied by memcpy because the fields are packed without gaps and so may lie at odd addresses.
    // The pointer is taken by reference and moves on, so the order of the calls is the stored
    // layout.
    std::memcpy(at, &value, sizeof value);
    at += sizeof value;
}
template <class T>
void get_le(const uint8_t*& at, T& value)
{
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
}

// A version-4 footprint's fields after its version byte. They lie in memory order,
// little-endian as in memory: three blocks around the two gaps of the struct (offsets checked
// in ping.h).
inline void load_stored_v4(SpdFootPrint& f, const uint8_t* body)
{
    static_assert(std::endian::native == std::endian::little);
    auto* out = reinterpret_cast<uint8_t*>(&f);
    // The blocks add up to the body: 14 + 5 + 10 = 29 bytes. A field added to the stored form or
    // moved in the struct changes these numbers and the words of decoded_v4 alike.
    std::memcpy(out + offsetof(SpdFootPrint, m_nBeam), body, 14);          // beam, raw, validated
    std::memcpy(out + offsetof(SpdFootPrint, m_nFlags), body + 14, 5);     // flags, quality
    std::memcpy(out + offsetof(SpdFootPrint, m_nBeamAngle), body + 19, 10); // angles, travel time
}
// The same footprint made whole in four 64-bit words, its flags settled to a ping's, the gaps
// of the struct zero as a value-initialised footprint has them: one write of 32 bytes where it
// goes, without a footprint assembled in memory piece by piece and read back (a read of bytes
// stored in several pieces just before waits for the stores to finish).
inline SpdFootPrint decoded_v4(const uint8_t* body, uint32_t ping_flags)
{
    static_assert(std::endian::native == std::endian::little);
    uint64_t q[4];
    uint64_t flags_on = 0;
    uint16_t beam_angle = 0;
    std::memcpy(&q[0], body, 8);                   // beam, raw offset (x, y, z)
    // Takes eight bytes where six are wanted. The last two are the start of the flags, which would
    // land in the struct's gap, so the mask below clears them.
    std::memcpy(&q[1], body + 8, 8);               // validated offset (x, y, z: 6 bytes), the gap after it
    // Reads three bytes past the quality, which is still inside the body: 14 + 8 = 22 of 29. The
    // shifts and the cast below pick out the five that count.
    std::memcpy(&flags_on, body + 14, 8);          // flags, quality (5 bytes)
    std::memcpy(&beam_angle, body + 19, 2);        // beam angle
    std::memcpy(&q[3], body + 21, 8);              // tilt angle, roll, travel time
    q[1] &= 0x0000FFFFFFFFFFFFu;
    const uint64_t quality = (flags_on >> 32) & 0xFFu;
    const uint32_t flags = settled_flags(static_cast<uint32_t>(flags_on), ping_flags);
    // Lays out bytes 16 to 23 of the struct: flags in the low four, quality in the next, a zero
    // gap byte, then the beam angle in the top two.
    q[2] = flags | (quality << 32) | (uint64_t{beam_angle} << 48);
    SpdFootPrint f;
    std::memcpy(&f, q, sizeof f);
    return f;
}
} // namespace

void SpdFootPrint::store_to(uint8_t* out) const
{
    static_assert(1 + kFootPrintBody == kStoredFootPrintBytes);
    uint8_t* at = out;
    // The order of the fields from here on is the file format. load_stored_v4, decoded_v4 and
    // load_from depend on it, and a change needs a new version number and a branch in the readers.
    put_le(at, uint8_t{4});
    put_le(at, m_nBeam);
    for (int16_t v : m_Raw) {
        put_le(at, v);
    }
    for (int16_t v : m_Validated) {
        put_le(at, v);
    }
    put_le(at, m_nFlags);
    put_le(at, m_nQuality);
    put_le(at, m_nBeamAngle);
    put_le(at, m_nTiltAngle);
    put_le(at, m_nRoll);
    put_le(at, m_nTravelTime);
}

void CFootPrint::Serialize(CArchive& ar)
{
    // One block each way: a ping carries hundreds of footprints.
    uint8_t block[kStoredFootPrintBytes];
    if (ar.IsStoring()) {
        store_to(block);
        ar.Write(block, sizeof block);
        return;
    }
    uint8_t version = 0;
    ar >> version;
    if (version < 1 || version > 4) {
        Spd::ThrowBadSchema(ar, kFootPrintTag);
    }
    // The version byte has been consumed, so just the body follows. It is at most 29 bytes and the
    // block holds 30. The version is checked first because the size depends on it.
    ar.EnsureRead(block, static_cast<UINT>(footprint_body_size(version)));
    load_from(block, version);
}

// Fills the fields that the version has and leaves the others as they are, so an object used twice
// keeps old angles and travel time when versions 1 to 3 are read. The flags are taken as stored;
// read_footprints settles them afterwards.
void SpdFootPrint::load_from(const uint8_t* body, uint8_t version)
{
    if (version == 4) {
        load_stored_v4(*this, body);
        return;
    }
    const uint8_t* at = body;
    get_le(at, m_nBeam);
    for (int16_t& v : m_Raw) {
        get_le(at, v);
    }
    for (int16_t& v : m_Validated) {
        get_le(at, v);
    }
    get_le(at, m_nFlags);
    if (version >= 2) {
        get_le(at, m_nQuality);
    }
}

// ---- CPing ---------------------------------------------------------------------------------

void CPing::read_footprints(CArchive& ar, int32_t count)
{
    // Runs of version-4 footprints are decoded where they lie in the archive's buffer, with no
    // copy in between, each made whole in registers with its flags settled to the ping's and
    // written once into the array's fresh memory (the array holds the count's capacity, so it
    // never moves). Growing the array by a run at once cleared that memory only for it to be
    // written again, and a pass for the flags walked it once more. Anything else (another
    // version, a bad version byte, a file that ends) is read one footprint at a time as
    // CFootPrint::Serialize reads it, so that a bad version or a file that ends too soon fails
    // at the same footprint, with the same exception. Looking ahead only fills the buffer:
    // nothing beyond the footprints taken counts as read.
    const uint32_t ping_flags = m_nFlags;
    constexpr size_t kV4 = SpdFootPrint::kStoredFootPrintBytes;
    constexpr size_t kLookAhead = 64 * 1024;
    for (int32_t left = count; left > 0;) {
        const BYTE* data = nullptr;
        // With 30 bytes a footprint, the look-ahead of 65536 bytes covers 2184 whole footprints;
        // longer pings take several rounds.
        const size_t want = std::min(static_cast<size_t>(left) * kV4, kLookAhead);
        const size_t have = ar.Peek(static_cast<UINT>(want), data);
        // Counts whole footprints: 100 bytes in the buffer give 3. The 10 left over are not
        // consumed and are seen again in the next round.
        const size_t fit = std::min(have / kV4, static_cast<size_t>(left));
        size_t k = 0;
        // The step of 30 bytes holds just as long as the footprints before are version 4, so the
        // run must end at the first other version byte.
        while (k < fit && data[k * kV4] == 4) {
            ++k;
        }
        if (k > 0) {
            for (size_t i = 0; i < k; ++i) {
                m_FootPrints.push_back(decoded_v4(data + i * kV4 + 1, ping_flags));
            }
            // Tells the archive that the run is used up. It comes after the decoding because data
            // points into the archive's buffer, and the next round asks for a new pointer.
            ar.Advance(static_cast<UINT>(k * kV4));
            left -= static_cast<int32_t>(k);
            continue;
        }
        // Reached when no whole version-4 footprint lies at the front. This path takes one
        // footprint or throws, so the loop cannot stand still.
        uint8_t version = 0;
        ar >> version;
        if (version < 1 || version > 4) {
            Spd::ThrowBadSchema(ar, kFootPrintTag);
        }
        uint8_t body[kFootPrintBody];
        ar.EnsureRead(body, static_cast<UINT>(footprint_body_size(version)));
        // A fresh footprint for each round, so that fields missing from an older version do not
        // carry over from the footprint before.
        SpdFootPrint f;
        f.load_from(body, version);
        f.m_nFlags = settled_flags(f.m_nFlags, ping_flags);
        m_FootPrints.push_back(f);
        --left;
    }
}

// The range check for access by index: a negative or too large index throws. RemoveFootprintAt
// calls it for the check alone.
const SpdFootPrint& CPing::footprint(int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= m_FootPrints.size()) {
        AfxThrowInvalidArgException();
    }
    return m_FootPrints[static_cast<size_t>(i)];
}

SpdFootPrint& CPing::footprint(int i)
{
    return const_cast<SpdFootPrint&>(static_cast<const CPing*>(this)->footprint(i));
}

CVEXLOTime CPing::GetTime() const
{
    CVEXLOTime t;
    t.SetTotalSeconds(m_dTime);
    return t;
}

// Without node data the reference is the origin, so the stored integers then stand for the
// position itself. Attaching or replacing the node data therefore moves the positions read back,
// though the integers stay the same.
SpdPoint CPing::reference(bool raw) const
{
    if (m_pNodeData == nullptr) {
        return {};
    }
    SpdPoint p;
    if (raw) {
        m_pNodeData->GetRawPosition(p.x, p.y, p.z);
    } else {
        m_pNodeData->GetValidatedPosition(p.x, p.y, p.z);
    }
    return p;
}

// Stores a position relative to the raw or validated reference. If it does not fit the present
// code, packing may settle on a coarser one, which then holds for all three triples of the ping.
void CPing::store_position(int kinds, double x, double y, double z, bool raw_reference)
{
    const SpdPoint ref = reference(raw_reference);
    int32_t packed[3] = {0, 0, 0};
    const uint32_t old_code = m_nFlags & SpdResolution::kMask;
    const uint32_t code =
        PackOffsetXYZ(x - ref.x, y - ref.y, z - ref.z, packed[0], packed[1], packed[2], old_code, kPingLimit);
    // On overflow the older triples are coarsened as if to metres, because the overflow code is no
    // scale that ResolutionSteps could measure to.
    const uint32_t effective = code == SpdResolution::kOverflow ? SpdResolution::kMetre : code;
    const int32_t steps = ResolutionSteps(old_code, effective);
    // This must run before the new integers are stored, or they would be coarsened as well,
    // although they are already in the new code.
    if (steps > 0) {
        // Triples stored under the finer code are re-encoded, so that they keep their meaning.
        for (int32_t* triple : {m_RawPos, m_ValidatedPos, m_ValidatedShift}) {
            for (int axis = 0; axis < 3; ++axis) {
                triple[axis] = CoarsenInteger(triple[axis], steps);
            }
        }
    }
    m_nFlags = ApplyPackedCode(m_nFlags, code);
    for (int axis = 0; axis < 3; ++axis) {
        if (kinds & kRaw) {
            m_RawPos[axis] = packed[axis];
        }
        if (kinds & kValidated) {
            m_ValidatedPos[axis] = packed[axis];
        }
    }
    if (code == SpdResolution::kOverflow) {
        UpdateValidFlag();
    }
}

int32_t CPing::SetPosition(int kinds, double x, double y, double z)
{
    store_position(kinds, x, y, z, kinds == kRaw);
    // The stored z integer relative to the reference, in units of the present code, not metres. If
    // both kinds were written, the validated one is returned.
    return (kinds & kValidated) ? m_ValidatedPos[2] : m_RawPos[2];
}

SpdPoint CPing::GetRawPosition() const
{
    const SpdPoint ref = reference(true);
    const SpdPoint p = unpack32(m_RawPos, m_nFlags);
    return {p.x + ref.x, p.y + ref.y, p.z + ref.z};
}

SpdPoint CPing::GetValidatedPosition() const
{
    const SpdPoint ref = reference(false);
    const SpdPoint p = unpack32(m_ValidatedPos, m_nFlags);
    return {p.x + ref.x, p.y + ref.y, p.z + ref.z};
}

// Deltas are kept in hundredths, so a dx of 250 gives 2.5. A ping without deltas yields zero for
// every index, even one out of range; once there are deltas the index must lie within them.
SpdPoint CPing::delta_at(int i) const
{
    if (m_Deltas.empty()) {
        return {};
    }
    if (i < 0 || static_cast<size_t>(i) >= m_Deltas.size()) {
        AfxThrowInvalidArgException();
    }
    const sDeltaTd& d = m_Deltas[static_cast<size_t>(i)];
    return {d.dx * 0.01, d.dy * 0.01, d.dz * 0.01};
}

SpdPoint CPing::GetRawPositionAt(int i) const
{
    SpdPoint p = GetRawPosition();
    const SpdPoint d = delta_at(i);
    return {p.x + d.x, p.y + d.y, p.z + d.z};
}

SpdPoint CPing::GetValidatedPositionAt(int i) const
{
    SpdPoint p = GetValidatedPosition();
    const SpdPoint d = delta_at(i);
    return {p.x + d.x, p.y + d.y, p.z + d.z};
}

// Needed after every change to the order, the number or the beam numbers of the footprints,
// because the map holds array indices. Removal, interpolation and loading call it once the array
// is final.
void CPing::RebuildBeamMap()
{
    // Beams numbered one after another from the first footprint on (as sonars deliver them)
    // make one run: nothing is spelled out for them.
    const size_t n = m_FootPrints.size();
    if (n > 0) {
        const uint32_t key_0 = static_cast<uint16_t>(m_FootPrints[0].m_nBeam);
        bool run = true;
        for (size_t i = 1; i < n; ++i) {
            // The sum is 32 bits wide, so a sequence that wraps from 65535 to 0 is not taken for a
            // run: the next key would be 65536. Such pings go through the list of pairs below.
            run &= static_cast<uint16_t>(m_FootPrints[i].m_nBeam) == key_0 + i;
        }
        if (run) {
            m_BeamMap.assign_run(static_cast<uint16_t>(key_0), 0, static_cast<uint32_t>(n));
            return;
        }
    }
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    pairs.reserve(m_FootPrints.size());
    for (size_t i = 0; i < m_FootPrints.size(); ++i) {
        pairs.emplace_back(static_cast<uint16_t>(m_FootPrints[i].m_nBeam), static_cast<uint16_t>(i));
    }
    m_BeamMap.assign(std::move(pairs));
}

int CPing::FindBeam(int beam) const
{
    // Beam numbers are compared as unsigned 16-bit values, so -1 and 65535 name the same beam. An
    // index beyond the array is treated as not found, which lets callers use the result without a
    // further check.
    const int i = m_BeamMap.find(static_cast<uint16_t>(beam));
    if (i < 0 || static_cast<size_t>(i) >= m_FootPrints.size()) {
        return -1;
    }
    return i;
}

void CPing::set_footprint_offset(int i, int kind, double dx, double dy, double dz, bool largeHeight)
{
    SpdFootPrint& f = footprint(i);
    if (largeHeight) {
        // For a large height dx and dy are ignored. The limit of 2.0e9 keeps the rounded
        // centimetres inside 32 bits, and NaN, which passes through the clamp, is stored as 0.
        const double cm = std::clamp(dz * 100.0, -2.0e9, 2.0e9);
        f.SetLargeHeight(kind, std::isnan(cm) ? 0 : RoundToInt(cm));
    } else {
        f.SetOffsets(kind, dx, dy, dz);
    }
}

// The position given is absolute. Subtracting the ping's position at this index, delta included,
// leaves the offset that GetFootprintRawPosition adds back.
void CPing::SetFootprintRaw(int i, double x, double y, double z, bool largeHeight)
{
    const SpdPoint p = GetRawPositionAt(i);
    set_footprint_offset(i, kRaw, x - p.x, y - p.y, z - p.z, largeHeight);
}

void CPing::SetFootprintValidated(int i, double x, double y, double z, bool largeHeight)
{
    const SpdPoint p = GetValidatedPositionAt(i);
    set_footprint_offset(i, kValidated, x - p.x, y - p.y, z - p.z, largeHeight);
}

void CPing::SetFootprintValidatedOffset(int i, double dx, double dy, double dz, bool largeHeight)
{
    set_footprint_offset(i, kValidated, dx, dy, dz, largeHeight);
}

bool CPing::SetBeamValidated(int beam, double x, double y, double z, bool largeHeight)
{
    const int i = FindBeam(beam);
    if (i < 0) {
        return false;
    }
    SetFootprintValidated(i, x, y, z, largeHeight);
    return true;
}

SpdPoint CPing::GetFootprintRawPosition(int i) const
{
    const SpdPoint p = GetRawPositionAt(i);
    const SpdPoint o = footprint(i).RawOffset();
    return {p.x + o.x, p.y + o.y, p.z + o.z};
}

SpdPoint CPing::GetFootprintValidatedPosition(int i) const
{
    const SpdPoint p = GetValidatedPositionAt(i);
    const SpdPoint o = footprint(i).ValidatedOffset();
    return {p.x + o.x, p.y + o.y, p.z + o.z};
}

bool CPing::GetBeamRawPosition(int beam, SpdPoint& out) const
{
    const int i = FindBeam(beam);
    if (i < 0) {
        return false;
    }
    out = GetFootprintRawPosition(i);
    return true;
}

bool CPing::GetBeamValidatedPosition(int beam, SpdPoint& out) const
{
    const int i = FindBeam(beam);
    if (i < 0) {
        return false;
    }
    out = GetFootprintValidatedPosition(i);
    return true;
}

bool CPing::SetFootprintFlags(int beam, int32_t flags)
{
    const int i = FindBeam(beam);
    if (i < 0) {
        return false;
    }
    // Replaces the whole word, resolution bits included, without converting the offsets. Callers
    // that mean to keep the position must pass the present code back. The valid bit passed in is
    // overruled by the next call.
    m_FootPrints[static_cast<size_t>(i)].m_nFlags = static_cast<uint32_t>(flags);
    m_FootPrints[static_cast<size_t>(i)].UpdateValidFlag();
    return true;
}

int32_t CPing::GetFootprintFlags(int beam) const
{
    const int i = FindBeam(beam);
    // The -1 for an unknown beam has the same bits as a flags word with every bit set, so the two
    // cannot be told apart here.
    return i < 0 ? -1 : static_cast<int32_t>(m_FootPrints[static_cast<size_t>(i)].m_nFlags);
}

bool CPing::SetFootprintQuality(int beam, int quality)
{
    const int i = FindBeam(beam);
    if (i < 0) {
        return false;
    }
    // Keeps the low eight bits: 256 is stored as 0. GetFootprintQuality can use -1 for an unknown
    // beam because a stored quality lies between 0 and 255.
    m_FootPrints[static_cast<size_t>(i)].m_nQuality = static_cast<uint8_t>(quality);
    return true;
}

int CPing::GetFootprintQuality(int beam) const
{
    const int i = FindBeam(beam);
    return i < 0 ? -1 : m_FootPrints[static_cast<size_t>(i)].m_nQuality;
}

int CPing::GetValidFootprintCount() const
{
    int n = 0;
    for (const SpdFootPrint& f : m_FootPrints) {
        n += (f.m_nFlags & SpdFlag::kValid) ? 1 : 0;
    }
    return n;
}

bool CPing::RemoveFootprintAt(int i)
{
    footprint(i);
    m_FootPrints.erase(m_FootPrints.begin() + i);
    // Deltas belong to footprints by index, so the entry at the same place must go too, or the
    // later footprints would take their neighbour's delta.
    if (!m_Deltas.empty()) {
        if (static_cast<size_t>(i) >= m_Deltas.size()) {
            AfxThrowInvalidArgException();
        }
        m_Deltas.erase(m_Deltas.begin() + i);
    }
    // The removal shifts the later footprints down by one, which makes the indices in the beam map
    // and the two outer beam members stale.
    RebuildBeamMap();
    UpdateOuterBeams();
    return true;
}

bool CPing::RemoveBeam(int beam)
{
    const int i = FindBeam(beam);
    return i < 0 ? false : RemoveFootprintAt(i);
}

void CPing::UpdateOuterBeams()
{
    const int n = static_cast<int>(m_FootPrints.size());
    const int d = static_cast<int>(m_Deltas.size());
    // With 1 to 49 deltas the ends are taken by index, with no look at the offsets. For 10
    // footprints and 8 deltas the last is 7; with no footprints it is -1.
    if (d >= 1 && d <= 49) {
        m_nFirstOuterBeam = 0;
        m_nLastOuterBeam = static_cast<int16_t>(std::min(n - 1, d - 1));
        return;
    }
    // The first footprint of the smallest value and the last of the largest, among values
    // strictly inside (lo, hi) for the smallest and at least hi for the largest; -1 for none.
    const auto ends = [n](auto lo, auto hi, const auto& value) {
        int first = -1;
        int last = -1;
        for (int i = 0; i < n; ++i) {
            const auto v = value(static_cast<size_t>(i));
            // The strict test keeps the earliest of equal minima, and the test below the latest of
            // equal maxima: the values 3, 3, 7, 7 give 0 and 3.
            if (v < lo) {
                lo = v;
                first = i;
            }
            if (v >= hi) {
                hi = v;
                last = i;
            }
        }
        return std::pair<int, int>(first, last);
    };
    auto scan = [&](bool use_x) {
        const auto [first, last] = ends(2147483647.0, -2147483647.0, [&](size_t i) {
            const SpdPoint o = m_FootPrints[i].ValidatedOffset();
            return use_x ? o.x : o.y;
        });
        m_nFirstOuterBeam = static_cast<int16_t>(first);
        m_nLastOuterBeam = static_cast<int16_t>(last);
    };
    // Under one resolution code of a positive scale the metric x offsets order exactly as their
    // integers (16-bit integers stay apart and equal when scaled), so the scan compares those;
    // footprints of different codes, or one outer footprint for both ends, take the scan above.
    const uint32_t code = n > 0 ? m_FootPrints[0].m_nFlags & SpdResolution::kMask : 0;
    if (n > 0 && (code == SpdResolution::kMillimetre || code == SpdResolution::kCentimetre ||
                  code == SpdResolution::kDecimetre || code == SpdResolution::kMetre ||
                  code == SpdResolution::kLargeHeight)) {
        bool same = true;
        const auto [first, last] =
            ends(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), [&](size_t i) {
                const SpdFootPrint& f = m_FootPrints[i];
                // The codes are checked during the same pass as the search, so the result counts
                // only once same has been tested after it.
                same &= (f.m_nFlags & SpdResolution::kMask) == code;
                return int32_t{f.m_Validated[0]};
            });
        // Equal values give index 0 and the last index, so first and last coincide here just when
        // there is a single footprint.
        if (same && first != last) {
            m_nFirstOuterBeam = static_cast<int16_t>(first);
            m_nLastOuterBeam = static_cast<int16_t>(last);
            return;
        }
    }
    scan(true);
    // When x puts both ends on the same footprint, the ends are searched again along y, and that
    // result stands even if they coincide once more.
    if (m_nFirstOuterBeam == m_nLastOuterBeam) {
        scan(false);
    }
}

bool CPing::GetOuterBeams(SpdPoint& first, SpdPoint& last, int32_t* firstFlags, int32_t* lastFlags) const
{
    // Returns false and leaves the outputs untouched if the ping is not valid or an end is
    // missing. The indices are checked against the present size because they are stored apart from
    // the array. The two flag pointers may be null.
    if (m_nFirstOuterBeam < 0 || m_nLastOuterBeam < 0 || m_FootPrints.empty() || !(m_nFlags & SpdFlag::kValid) ||
        static_cast<size_t>(m_nFirstOuterBeam) >= m_FootPrints.size() ||
        static_cast<size_t>(m_nLastOuterBeam) >= m_FootPrints.size()) {
        return false;
    }
    first = GetFootprintValidatedPosition(m_nFirstOuterBeam);
    last = GetFootprintValidatedPosition(m_nLastOuterBeam);
    if (firstFlags != nullptr) {
        *firstFlags = static_cast<int32_t>(m_FootPrints[static_cast<size_t>(m_nFirstOuterBeam)].m_nFlags);
    }
    if (lastFlags != nullptr) {
        *lastFlags = static_cast<int32_t>(m_FootPrints[static_cast<size_t>(m_nLastOuterBeam)].m_nFlags);
    }
    return true;
}

// The mean runs over every footprint, whatever its valid bit says. An empty ping gives 0.0, which
// looks like a true height of zero, so callers that care must check for footprints first.
double CPing::GetMeanHeight() const
{
    if (m_FootPrints.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (size_t i = 0; i < m_FootPrints.size(); ++i) {
        sum += GetFootprintValidatedPosition(static_cast<int>(i)).z;
    }
    return sum / static_cast<double>(m_FootPrints.size());
}

double CPing::GetNadirHeight(bool validated) const
{
    if (m_FootPrints.empty()) {
        return 0.0;
    }
    size_t best = 0;
    double best_d = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < m_FootPrints.size(); ++i) {
        const SpdPoint o = validated ? m_FootPrints[i].ValidatedOffset() : m_FootPrints[i].RawOffset();
        // The squared horizontal distance is enough for comparing: offsets (3, 4) and (1, 1) give
        // 25 and 2, and the second wins. Of equal distances the first footprint is kept.
        const double d = o.x * o.x + o.y * o.y;
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    const SpdPoint p = validated ? GetValidatedPosition() : GetRawPosition();
    const SpdPoint o = validated ? m_FootPrints[best].ValidatedOffset() : m_FootPrints[best].RawOffset();
    return p.z + o.z;
}

// Moves the validated position and adds the same amount to m_ValidatedShift, which is what
// RemoveValidatedShift later takes off. The arguments are differences, so no reference is
// subtracted. The result is the z shift in units of the code now in force.
int32_t CPing::AddValidatedShift(double dx, double dy, double dz)
{
    int32_t packed[3] = {0, 0, 0};
    const uint32_t old_code = m_nFlags & SpdResolution::kMask;
    const uint32_t code = PackOffsetXYZ(dx, dy, dz, packed[0], packed[1], packed[2], old_code, kPingLimit);
    const uint32_t effective = code == SpdResolution::kOverflow ? SpdResolution::kMetre : code;
    const int32_t steps = ResolutionSteps(old_code, effective);
    // The raw position is converted as well, though it is not shifted, because it is read with the
    // same code.
    for (int32_t* triple : {m_RawPos, m_ValidatedPos, m_ValidatedShift}) {
        for (int axis = 0; axis < 3; ++axis) {
            if (steps > 0) {
                triple[axis] = CoarsenInteger(triple[axis], steps);
            }
        }
    }
    m_nFlags = ApplyPackedCode(m_nFlags, code);
    for (int axis = 0; axis < 3; ++axis) {
        // The shift is packed in the new code, so it may be added just after the triples have been
        // brought to that code. The sum is formed in 64 bits to avoid signed overflow in the
        // addition.
        m_ValidatedPos[axis] = static_cast<int32_t>(static_cast<int64_t>(m_ValidatedPos[axis]) + packed[axis]);
        m_ValidatedShift[axis] = static_cast<int32_t>(static_cast<int64_t>(m_ValidatedShift[axis]) + packed[axis]);
    }
    if (code == SpdResolution::kOverflow) {
        UpdateValidFlag();
    }
    return packed[2];
}

// Undoes all shifts added since the last removal in one go: 1000 shifted by 30 and 20 stands at
// 1050 with a shift of 50, and returns to 1000. A second call changes nothing, as the shift is
// then zero.
void CPing::RemoveValidatedShift()
{
    for (int axis = 0; axis < 3; ++axis) {
        m_ValidatedPos[axis] = static_cast<int32_t>(static_cast<int64_t>(m_ValidatedPos[axis]) - m_ValidatedShift[axis]);
        m_ValidatedShift[axis] = 0;
    }
}

void CPing::UpdateValidFlag()
{
    if (m_nFlags & (SpdFlag::kOldData | SpdFlag::kNoData)) {
        m_nFlags &= ~SpdFlag::kValid;
    } else {
        m_nFlags |= SpdFlag::kValid;
    }
}

void CPing::TakeNodeDataFlags()
{
    if (m_pNodeData == nullptr) {
        return;
    }
    // Bits are added and not taken away: a flag that the node data has dropped since stays set on
    // the ping.
    m_nFlags |= m_pNodeData->m_nFlags & (SpdFlag::kOldData | SpdFlag::kNoData | SpdFlag::kTideApplied);
    PropagateFlags();
}

void CPing::PropagateFlags()
{
    UpdateValidFlag();
    for (SpdFootPrint& f : m_FootPrints) {
        // Propagated bits are added to the footprints, so clearing one on the ping later does not
        // clear it there. The tide bit follows the ping both ways.
        f.m_nFlags = settled_flags(f.m_nFlags, m_nFlags);
    }
}

int CPing::Mark()
{
    m_nFlags |= SpdFlag::kMarked;
    for (SpdFootPrint& f : m_FootPrints) {
        f.m_nFlags |= SpdFlag::kMarked;
        ++m_nMarkedCount;
    }
    // The number of footprints, not of those whose mark has changed.
    return static_cast<int>(m_FootPrints.size());
}

int CPing::Unmark()
{
    m_nFlags &= ~SpdFlag::kMarked;
    for (SpdFootPrint& f : m_FootPrints) {
        f.m_nFlags &= ~SpdFlag::kMarked;
        // Stops at zero, so unmarking footprints that were not counted before cannot make the
        // count negative.
        if (m_nMarkedCount > 0) {
            --m_nMarkedCount;
        }
    }
    return static_cast<int>(m_FootPrints.size());
}

int CPing::FlagAll()
{
    m_nFlags |= SpdFlag::kFlagged;
    for (SpdFootPrint& f : m_FootPrints) {
        f.m_nFlags |= SpdFlag::kFlagged;
    }
    return static_cast<int>(m_FootPrints.size());
}

int CPing::UnflagAll()
{
    m_nFlags &= ~SpdFlag::kFlagged;
    for (SpdFootPrint& f : m_FootPrints) {
        f.m_nFlags &= ~SpdFlag::kFlagged;
    }
    return static_cast<int>(m_FootPrints.size());
}

// Brings the footprints of other into this ping at their absolute positions. It rewrites the
// offsets inside other on the way, so the footprints of other no longer give their former
// positions there afterwards.
void CPing::Merge(CPing* other, bool takeTime)
{
    if (other == nullptr) {
        return;
    }
    if (takeTime) {
        m_dTime = other->m_dTime;
    }
    const SpdPoint p_raw = GetRawPosition();
    const SpdPoint q_raw = other->GetRawPosition();
    const SpdPoint p_val = GetValidatedPosition();
    const SpdPoint q_val = other->GetValidatedPosition();
    for (size_t j = 0; j < other->m_FootPrints.size(); ++j) {
        const int i = static_cast<int>(j);
        // Read before the offsets are rewritten. Without it a footprint in the large-height form
        // would be packed again starting from centimetres.
        const bool large = (other->m_FootPrints[j].m_nFlags & SpdResolution::kMask) == SpdResolution::kLargeHeight;
        const SpdPoint fr = other->GetFootprintRawPosition(i);
        // SetFootprintRaw subtracts q_raw again, which leaves the offset from this ping. With
        // p_raw 100, q_raw 103 and a footprint at 110, 113 is passed in and 10 is stored, and 100
        // + 10 is 110 again. The validated offset goes the same way.
        other->SetFootprintRaw(i, q_raw.x - p_raw.x + fr.x, q_raw.y - p_raw.y + fr.y, q_raw.z - p_raw.z + fr.z, large);
        const SpdPoint fv = other->GetFootprintValidatedPosition(i);
        other->SetFootprintValidated(i, q_val.x - p_val.x + fv.x, q_val.y - p_val.y + fv.y, q_val.z - p_val.z + fv.z,
                                     large);
        const SpdFootPrint& f = other->m_FootPrints[j];
        const int here = FindBeam(f.m_nBeam);
        // A beam found here is replaced by the one from other, unless its flags have every bit
        // set; then, as for an unknown beam, the footprint is appended.
        if (here >= 0 && m_FootPrints[static_cast<size_t>(here)].m_nFlags != 0xFFFFFFFFu) {
            m_FootPrints[static_cast<size_t>(here)] = f;
        } else {
            m_FootPrints.push_back(f);
            // Enters the new index at once, so that a later footprint of the same beam finds this
            // one during the same loop.
            SetBeamMapping(static_cast<int>(m_FootPrints.size() - 1), f.m_nBeam);
        }
    }
    m_SourceInfo = other->m_SourceInfo;
    UpdateOuterBeams();
}

// Starts as a copy of a, so whatever is not blended below comes from a. This object must not be b,
// because the copy would overwrite b before it is read.
void CPing::Interpolate(const CPing& a, const CPing& b, double ta, double tb, double t)
{
    *this = a;
    m_dTime = interpolate_value(ta, tb, a.m_dTime, b.m_dTime, t);
    const SpdPoint va = a.GetValidatedPosition();
    const SpdPoint vb = b.GetValidatedPosition();
    const SpdPoint v{interpolate_value(ta, tb, va.x, vb.x, t), interpolate_value(ta, tb, va.y, vb.y, t),
                     interpolate_value(ta, tb, va.z, vb.z, t)};
    // The raw position is set to the interpolated validated one as well. It takes two calls
    // because each kind is stored relative to its own reference.
    store_position(kValidated, v.x, v.y, v.z, false);
    store_position(kRaw, v.x, v.y, v.z, true);
    // The node data's tide has precedence over the ping's own. Both are in hundredths: 150 and 170
    // blend halfway to 1.6, and the factor of 100 below makes that 160.
    const double tide_a = a.m_pNodeData ? a.m_pNodeData->m_nTide * 0.01 : a.m_nTide * 0.01;
    const double tide_b = b.m_pNodeData ? b.m_pNodeData->m_nTide * 0.01 : b.m_nTide * 0.01;
    const double tide = interpolate_value(ta, tb, tide_a, tide_b, t) * 100.0;
    m_nTide = static_cast<int16_t>(std::isnan(tide) ? 0 : RoundToInt(std::clamp(tide, -32768.0, 32767.0)));
    FootPrints result;
    for (const SpdFootPrint& fa : a.m_FootPrints) {
        // Only beams present in both pings survive, and of those just the pairs with equal flags,
        // since SpdFootPrint::Interpolate refuses the others.
        const int j = b.FindBeam(fa.m_nBeam);
        if (j < 0) {
            continue;
        }
        // Copied from fa so that the fields the interpolation does not set, such as quality and
        // angles, have defined values.
        SpdFootPrint f = fa;
        if (f.Interpolate(fa, b.m_FootPrints[static_cast<size_t>(j)], ta, tb, t)) {
            result.push_back(f);
        }
    }
    m_FootPrints = std::move(result);
    RebuildBeamMap();
    UpdateOuterBeams();
}

void CPing::Serialize(CArchive& ar)
{
    serialize(ar, nullptr);
}

// Loads with the footprint array taken from the given allocator. An archive opened for storing is
// refused, as the allocator has a use only when reading.
void CPing::Load(CArchive& ar, const FootPrintAllocator& place)
{
    if (ar.IsStoring()) {
        AfxThrowInvalidArgException();
    }
    serialize(ar, &place);
}

void CPing::serialize(CArchive& ar, const FootPrintAllocator* place)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint8_t>(5) << m_dTime;
        for (const int32_t* triple : {m_RawPos, m_ValidatedPos, m_ValidatedShift}) {
            ar << triple[0] << triple[1] << triple[2];
        }
        ar << m_nTide << m_nFlags << m_nPingNumber << m_nValueA << m_nValueB << m_fValueC << m_fValueD
           << static_cast<int32_t>(m_Deltas.size());
        // The count goes out twice when there are deltas: once as a plain integer above and once
        // in the archive's own count form. The reader uses the first to see whether the second is
        // there, so both must stay.
        if (!m_Deltas.empty()) {
            ar.WriteCount(m_Deltas.size());
            for (const sDeltaTd& d : m_Deltas) {
                ar << d.dx << d.dy << d.dz << d.angle << d.heading;
            }
        }
        m_SourceInfo.Serialize(ar);
        ar << m_Motion.soundVelocity << m_Motion.horizontalTpu << m_Motion.verticalTpu << m_Motion.roll
           << m_Motion.pitch << m_Motion.heading << m_Motion.spare;
        ar << static_cast<int32_t>(m_FootPrints.size());
        // The footprints leave in blocks of 64, the same bytes as one archive call each.
        uint8_t block[64 * SpdFootPrint::kStoredFootPrintBytes];
        size_t used = 0;
        for (const SpdFootPrint& f : m_FootPrints) {
            f.store_to(block + used);
            used += SpdFootPrint::kStoredFootPrintBytes;
            if (used == sizeof block) {
                ar.Write(block, static_cast<UINT>(used));
                used = 0;
            }
        }
        // Writes what the last full block left over: 100 footprints make one block of 64 and a
        // rest of 36, or 1080 bytes. The rest may be zero bytes long.
        ar.Write(block, static_cast<UINT>(used));
        return;
    }
    uint8_t version = 0;
    ar >> version;
    if (version < 1 || version > 5) {
        Spd::ThrowBadSchema(ar, kPingTag);
    }
    ar >> m_dTime >> m_RawPos[0] >> m_RawPos[1] >> m_RawPos[2] >> m_ValidatedPos[0] >> m_ValidatedPos[1] >>
        m_ValidatedPos[2];
    // Older versions lack fields: the shift comes with version 2, the ping number with 3, the
    // motion with 4, and the values, deltas and source information with 5. Members that are not in
    // the file keep what they held before the load.
    if (version >= 2) {
        ar >> m_ValidatedShift[0] >> m_ValidatedShift[1] >> m_ValidatedShift[2];
    }
    ar >> m_nTide >> m_nFlags;
    if (version >= 3) {
        ar >> m_nPingNumber;
    }
    if (version == 5) {
        ar >> m_nValueA >> m_nValueB >> m_fValueC >> m_fValueD;
        int32_t n = 0;
        ar >> n;
        m_Deltas.clear();
        if (n > 0) {
            const uint32_t count = Spd::ReadGenericCount(ar, sizeof(sDeltaTd));
            m_Deltas.resize(count);
            for (sDeltaTd& d : m_Deltas) {
                ar >> d.dx >> d.dy >> d.dz >> d.angle >> d.heading;
            }
        }
        m_SourceInfo.Serialize(ar);
    }
    if (version >= 4) {
        ar >> m_Motion.soundVelocity >> m_Motion.horizontalTpu >> m_Motion.verticalTpu >> m_Motion.roll >>
            m_Motion.pitch >> m_Motion.heading >> m_Motion.spare;
    }
    const int32_t m = Spd::ReadCount(ar, kPingTag, kMinFootPrintBytes);
    // The array takes its whole size once, so that it never moves while it fills.
    m_FootPrints.clear();
    if (place != nullptr && m > 0) {
        // A new array from the arena: its huge pages fault in as the footprints are written.
        FootPrints fresh(*place);
        fresh.reserve(static_cast<size_t>(m));
        // After the swap the former array belongs to fresh and is released at the end of this
        // block, before the footprints are read.
        m_FootPrints.swap(fresh); // the allocators change places too, without counting
    } else if (m_FootPrints.capacity() < static_cast<size_t>(m)) {
        m_FootPrints.reserve(static_cast<size_t>(m));
        // A new array is fresh memory: its pages fault in with one call, not one fault each.
        const size_t bytes = static_cast<size_t>(m) * sizeof(SpdFootPrint);
        Vexlo::AdviseFilledAtOnce(m_FootPrints.data(), bytes);
        Vexlo::FaultInWholePages(m_FootPrints.data(), bytes);
    }
    // The order matters: the ping's flags and the array's capacity must be in place before the
    // footprints are read, and the beam map and outer beams can be derived only from the full
    // array.
    read_footprints(ar, m);
    RebuildBeamMap();
    UpdateOuterBeams();
    // The footprints' flags were settled as they were read: what PropagateFlags leaves to do.
    UpdateValidFlag();
}
