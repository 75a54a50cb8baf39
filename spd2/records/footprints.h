// The two footprints of every beam of a ping: where the validated sounding lies relative to the
// ping's validated position (BeamFootprint, with its status), and where the raw sounding lies
// relative to the beam's reduced transducer position (RawFootprint, with the beam's angles and
// travel time). Both keep their offsets as three 24-bit floats (9 bytes: x, y, z, metres).
//
// Per-beam stored layouts (little-endian, in this order):
//   beam 6      int16 beam id; int16 x, y, z packed offsets; uint32 status word     (12 bytes)
//   beam 7      as beam 6, then uint32 extended status                               (16 bytes)
//   beam 8      int16 beam id; 9 bytes 24-bit offsets; uint32 status; uint32 extended (19 bytes)
//   raw 1       uint8 resolution code; int16 x, y, z packed; int16 beam angle, tilt angle,
//               roll; uint32 travel time                                             (17 bytes)
//   raw 2       9 bytes 24-bit offsets; three int16 angles; uint32 travel time         (19 bytes)
//   combined 1  uint8 version; int16 beam id; int16 x, y, z packed raw offsets; int16 x, y, z
//               packed validated offsets; uint32 status word                          (19 bytes)
//   combined 2, 3  as combined 1, then uint8 quality                                  (20 bytes)
//   combined 4  as combined 2, then three int16 raw angles and uint32 travel time     (30 bytes)
// The packed offsets of beam layouts 6 and 7 use the resolution bits of the stored status word;
// those of raw layout 1 the stored code; both sets of a combined record the status word's bits.
#pragma once

#include "foundation/archive/archive.h"
#include "spd2/records/float24.h"
#include "spd2/records/footprint_status.h"
#include "foundation/base/fill_arena.h"
#include "spd2/records/packed_offsets.h"

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Vexlo::Spd2 {

class RawFootprint;

// Double to float without the undefined conversion of values beyond the float range.
inline float clamped_to_float(double value)
{
    if (value > FLT_MAX) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -FLT_MAX) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

// The lanes of Offsets24::Set below 2^-15, through the scalar encoder (out of line: rare).
template <class F4>
[[gnu::noinline]] void set_small_lanes(const F4& f, bool sx, bool sy, bool sz, uint32_t& cx, uint32_t& cy, uint32_t& cz,
                                       double& stored_x, double& stored_y, double& stored_z)
{
    auto lane = [](float value, uint32_t& code, double& stored) {
        const Float24Stored both = pack_float24_stored(value);
        code = both.code;
        stored = both.stored;
    };
    if (sx) {
        lane(f[0], cx, stored_x);
    }
    if (sy) {
        lane(f[1], cy, stored_y);
    }
    if (sz) {
        lane(f[2], cz, stored_z);
    }
}

// Nine bytes: three 24-bit floats x, y, z (metres), each low byte first. Inline: set and read
// for every beam; the nine bytes move as one 8-byte word and the last byte.
struct Offsets24 {
    static_assert(std::endian::native == std::endian::little, "the 8-byte word holds the bytes in stored order");

    uint8_t bytes[9] = {};
    void Set(double x, double y, double z)
    {
        const uint64_t cx = pack_float24(clamped_to_float(x));
        const uint64_t cy = pack_float24(clamped_to_float(y));
        const uint32_t cz = pack_float24(clamped_to_float(z));
        const uint64_t word = cx | (cy << 24) | (uint64_t{cz & 0xFFFF} << 48);
        std::memcpy(bytes, &word, 8);
        bytes[8] = static_cast<uint8_t>(cz >> 16);
    }
    // Set, and gives back what Get would then read (without unpacking the bytes again). The
    // three values are encoded side by side in one 4-lane vector (the integer steps of
    // pack_float24 and pack_float24_stored, lane by lane); a lane below 2^-15, rare in offsets of
    // metres, takes the scalar encoder.
    void Set(double x, double y, double z, double& stored_x, double& stored_y, double& stored_z)
    {
#if defined(__SSE2__) && defined(__x86_64__) // the 64-bit moves out of the vector
        // The hardware's conversions (two instructions instead of two compares per value): a
        // double beyond the float range becomes the largest float or infinity there, where
        // clamped_to_float gives infinity. Both are magnitudes of 2^16 and more, which take the
        // infinity code and read back as infinity, so the bytes and stored values are the same;
        // every other double (NaN included) converts as static_cast does. Lane 3 is 0.
        const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(_mm_set_pd(y, x)), _mm_cvtpd_ps(_mm_set_sd(z)));
        // Magnitudes are below 2^31, so signed lanes compare them as unsigned ones would.
        const __m128i bits = _mm_castps_si128(f);
        const __m128i sign_bit = _mm_and_si128(bits, _mm_set1_epi32(INT32_MIN));
        const __m128i magnitude = _mm_xor_si128(bits, sign_bit);
        __m128i code = _mm_sub_epi32(_mm_srli_epi32(magnitude, 5), _mm_set1_epi32(111 << 18));
        // A true lane is -1: e = 31, m = 0 becomes m = 1.
        code = _mm_sub_epi32(code, _mm_cmpeq_epi32(code, _mm_set1_epi32(31 << 18)));
        const __m128i infinite = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(((127 + 16) << 23) - 1));
        code = _mm_or_si128(_mm_andnot_si128(infinite, code), _mm_and_si128(infinite, _mm_set1_epi32(31 << 18)));
        // The code's e and m moved back into a float's fields under the input's sign; the
        // infinity code (e = 31, m = 0) gives exponent field 142 and an empty mantissa there,
        // whose exponent bits all lie within infinity's, so ORing infinity's in reads as it.
        const __m128i stored_bits = _mm_or_si128(
            _mm_or_si128(sign_bit, _mm_add_epi32(_mm_slli_epi32(code, 5), _mm_set1_epi32(111 << 23))),
            _mm_and_si128(infinite, _mm_set1_epi32(0x7F800000)));
        code = _mm_or_si128(code, _mm_srli_epi32(sign_bit, 8));
        const int small =
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(magnitude, _mm_set1_epi32((127 - 15) << 23)))) & 7;
        const __m128d stored_xy = _mm_cvtps_pd(_mm_castsi128_ps(stored_bits));
        _mm_storel_pd(&stored_x, stored_xy);
        _mm_storeh_pd(&stored_y, stored_xy);
        stored_z = _mm_cvtsd_f64(_mm_cvtps_pd(_mm_castsi128_ps(_mm_unpackhi_epi64(stored_bits, stored_bits))));
        // Lanes 0 and 1 as one 64-bit word (x low, y from bit 32), lane 2 apart.
        const auto xy = static_cast<uint64_t>(_mm_cvtsi128_si64(code));
        uint32_t cx = static_cast<uint32_t>(xy);
        uint32_t cy = static_cast<uint32_t>(xy >> 32);
        uint32_t cz = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(code, 2)));
        if (small != 0) {
            float lanes[4];
            _mm_storeu_ps(lanes, f);
            set_small_lanes(lanes, (small & 1) != 0, (small & 2) != 0, (small & 4) != 0, cx, cy, cz, stored_x,
                            stored_y, stored_z);
        }
#else
        using F4 = float __attribute__((vector_size(16)));
        using I4 = int32_t __attribute__((vector_size(16)));
        const F4 f = {clamped_to_float(x), clamped_to_float(y), clamped_to_float(z), 1.0f};
        // Magnitudes are below 2^31, so signed lanes compare them as unsigned ones would.
        const I4 bits = std::bit_cast<I4>(f);
        const I4 sign = (bits >> 8) & 0x800000;
        const I4 magnitude = bits & 0x7FFFFFFF;
        I4 code = (magnitude >> 5) - (111 << 18);
        code -= code == (31 << 18); // a true lane is -1: e = 31, m = 0 becomes m = 1
        const I4 infinite = magnitude >= ((127 + 16) << 23);
        code = (code & ~infinite) | ((31 << 18) & infinite);
        I4 stored_bits = (sign << 8) | (((code << 5) + (111 << 23)) & ~infinite) | (0x7F800000 & infinite);
        code |= sign;
        const I4 small = magnitude < ((127 - 15) << 23);
        uint32_t cx = static_cast<uint32_t>(code[0]);
        uint32_t cy = static_cast<uint32_t>(code[1]);
        uint32_t cz = static_cast<uint32_t>(code[2]);
        const F4 stored = std::bit_cast<F4>(stored_bits);
        stored_x = stored[0];
        stored_y = stored[1];
        stored_z = stored[2];
        if ((small[0] | small[1] | small[2]) != 0) {
            set_small_lanes(f, small[0] != 0, small[1] != 0, small[2] != 0, cx, cy, cz, stored_x, stored_y, stored_z);
        }
#endif
        const uint64_t word = uint64_t{cx} | (uint64_t{cy} << 24) | (uint64_t{cz & 0xFFFF} << 48);
        std::memcpy(bytes, &word, 8);
        bytes[8] = static_cast<uint8_t>(cz >> 16);
    }
    [[gnu::always_inline]] void Get(double& x, double& y, double& z) const
    {
        uint64_t word = 0;
        std::memcpy(&word, bytes, 8);
        x = unpack_float24(static_cast<uint32_t>(word & 0xFFFFFF));
        y = unpack_float24(static_cast<uint32_t>((word >> 24) & 0xFFFFFF));
        z = unpack_float24(static_cast<uint32_t>(word >> 48) | (uint32_t{bytes[8]} << 16));
    }
    bool operator==(const Offsets24&) const = default;
};

class BeamFootprint {
public:
    int16_t BeamId() const { return beam_id_; }
    void SetBeamId(int16_t id) { beam_id_ = id; }
    const Offsets24& Offsets() const { return offsets_; }
    void GetOffsets(double& x, double& y, double& z) const { offsets_.Get(x, y, z); }
    // Stores the offsets and clears the resolution bits of the status word.
    void SetOffsets(double x, double y, double z)
    {
        offsets_.Set(x, y, z);
        status_.status &= Resolution::kClear;
    }
    // As SetOffsets, giving back what GetOffsets would then read.
    void SetOffsets(double x, double y, double z, double& stored_x, double& stored_y, double& stored_z)
    {
        offsets_.Set(x, y, z, stored_x, stored_y, stored_z);
        status_.status &= Resolution::kClear;
    }
    // Stores (0, 0, z) and marks the status word's resolution as large height.
    void SetHeightOnly(double z);
    // Stores nine stored bytes as they are; the status is not touched.
    void SetOffsetBytes(const Offsets24& bytes) { offsets_ = bytes; }
    uint8_t Quality() const { return quality_; }
    void SetQuality(uint8_t quality) { quality_ = quality; }
    float Intensity() const { return intensity_; }
    void SetIntensity(float intensity) { intensity_ = intensity; }

    // Every status write goes through the status rule; each returns whether anything changed.
    const FootprintStatus& Status() const { return status_; }
    bool SetStatusWord(uint32_t s);
    bool SetExtendedStatus(uint32_t e);
    bool SetStatus(uint32_t s, uint32_t e);
    bool SetStatus(const FootprintStatus& status);
    // Resets to (0, 0), then sets from status.
    bool ResetStatus(const FootprintStatus& status);
    bool ApplyChange(const FootprintStatusChange& change);
    // Transitions of the status (footprint_status.h) act on this reference.
    FootprintStatus& MutableStatus() { return status_; }

    // Per-beam layout 6, 7 or 8; any other fails the archive with code 7, "SPD FOOTPRINT".
    void serialize_to(IArchive& archive, int32_t layout) const;
    void serialize_from(IArchive& archive, int32_t layout);

    // Fills this footprint from a and b at time t of [t0, t1]. Different status words: false,
    // nothing changed. Otherwise the status word becomes a's (through the rule, the extended
    // status kept); different beam ids: false. Else the beam id is taken and each offset is
    // interpolated linearly without clamping; true.
    bool Interpolate(const BeamFootprint& a, const BeamFootprint& b, double t0, double t1, double t);

    bool operator==(const BeamFootprint& other) const;
    bool operator!=(const BeamFootprint& other) const { return !(*this == other); }

private:
    friend void ReadLegacyBeam(IArchive&, BeamFootprint&, RawFootprint&);
    friend void WriteLegacyBeam(IArchive&, const BeamFootprint&, const RawFootprint&);

    // Laid out without padding (24 bytes): a ping holds one per beam.
    FootprintStatus status_;
    float intensity_ = 0.0f;
    int16_t beam_id_ = 0;
    Offsets24 offsets_;
    uint8_t quality_ = 0;
};
static_assert(sizeof(BeamFootprint) == 24);

class RawFootprint {
public:
    uint8_t Code() const { return code_; }
    // Stores CodeFromResolution of the bits.
    void SetResolution(uint32_t bits);
    const Offsets24& Offsets() const { return offsets_; }
    Offsets24& MutableOffsets() { return offsets_; }
    void GetOffsets(double& x, double& y, double& z) const { offsets_.Get(x, y, z); }
    // Each stores the offsets and sets the code to 2 (height only: 5); the second form also
    // gives back what GetOffsets would then read.
    void SetOffsets(double x, double y, double z)
    {
        offsets_.Set(x, y, z);
        code_ = 2;
    }
    void SetOffsets(double x, double y, double z, double& stored_x, double& stored_y, double& stored_z)
    {
        offsets_.Set(x, y, z, stored_x, stored_y, stored_z);
        code_ = 2;
    }
    void SetOffsetBytes(const Offsets24& bytes);
    void SetHeightOnly(double z);

    // The one-way travel time in 0.1 microsecond; angles in 1/182 degree. With the code and the
    // offsets after them the footprint has no padding (20 bytes): a ping holds one per beam.
    uint32_t travel_time = 0;
    int16_t beam_angle = 0;
    int16_t tilt_angle = 0;
    int16_t roll = 0;

    // Raw layout 1 or 2; any other fails the archive with code 7, "SPD FOOTPRINT RAW".
    void serialize_to(IArchive& archive, int32_t layout) const;
    void serialize_from(IArchive& archive, int32_t layout);

    bool operator==(const RawFootprint& other) const;
    bool operator!=(const RawFootprint& other) const { return !(*this == other); }

private:
    friend void ReadLegacyBeam(IArchive&, BeamFootprint&, RawFootprint&);

    uint8_t code_ = 2;
    Offsets24 offsets_;
};
static_assert(sizeof(RawFootprint) == 20);

// A ping's per-beam lists: from a loaded model's arena (fill_arena.h) or the heap.
using BeamFootprints = std::vector<BeamFootprint, FillArenaAllocator<BeamFootprint>>;
using RawFootprints = std::vector<RawFootprint, FillArenaAllocator<RawFootprint>>;

// The combined record of the ping layouts up to 5. Reading takes versions 1 to 4 (others fail
// with code 7, "SPD FOOTPRINT RAW"): the status word goes into the beam with extended status
// 0, both packed offsets are unpacked with its resolution bits, and the raw code becomes the
// code of those bits; version 1 leaves quality, angles and travel time as they were.
// Writing gives version 4 with both offsets packed at one common resolution (the coarser of
// the two that each set needs) and that resolution in the status word written, so that a
// reader gets back every offset it was given.
void ReadLegacyBeam(IArchive& archive, BeamFootprint& beam, RawFootprint& raw);
void WriteLegacyBeam(IArchive& archive, const BeamFootprint& beam, const RawFootprint& raw);

} // namespace Vexlo::Spd2
