/*
 * Moves the validated and raw footprints of a beam between memory, where offsets are 24-bit
 * floats, and several stored layouts, some of which hold 16-bit packed offsets. Packed values mean
 * nothing without their resolution, so each packed layout also stores it, in the status word or as
 * a code, and the read and write order of the two must match. Status setters pass through
 * SetFootprintStatus, while the readers store the words exactly as they find them. The combined
 * record shares one resolution between both footprints, which is why its writer may pack twice.
 */
#include "spd2/records/footprints.h"

#include "numerics/numeric_helpers.h"
#include "spd2/records/float24.h"
#include "spd2/records/packed_offsets.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace Vexlo::Spd2 {

namespace {

// Leaves out the resolution; the caller has to store packed.resolution itself or the three values
// cannot be scaled back.
void write_packed(IArchive& archive, const PackedOffsets16& packed)
{
    archive.write_int16(packed.x).write_int16(packed.y).write_int16(packed.z);
}

// Usable only where the resolution is known before the offsets are read, as in raw layout 1. Beam
// layouts 6 and 7 and the combined record store it afterwards and hold the integers in locals
// until then.
PackedOffsets16 read_packed(IArchive& archive, uint32_t bits)
{
    PackedOffsets16 packed;
    archive.read_int16(packed.x).read_int16(packed.y).read_int16(packed.z);
    packed.resolution = bits & Resolution::kMask;
    return packed;
}

Offsets24 offsets_from(const PackedOffsets16& packed)
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    UnpackOffsets(packed, x, y, z);
    Offsets24 offsets;
    offsets.Set(x, y, z);
    return offsets;
}

// The bits are the resolution asked for; callers write the resolution found in the result, not the
// one they passed in.
PackedOffsets16 pack_from(const Offsets24& offsets, uint32_t bits)
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    offsets.Get(x, y, z);
    return PackOffsets16(x, y, z, bits);
}

} // namespace

// ---- BeamFootprint --------------------------------------------------------------------------

void BeamFootprint::SetHeightOnly(double z)
{
    offsets_.Set(0.0, 0.0, z);
    // Written past the status rule, which is sound because only resolution bits change and the
    // rule tests none of them.
    status_.status = (status_.status & Resolution::kClear) | Resolution::kLargeHeight;
}

bool BeamFootprint::SetStatusWord(uint32_t s)
{
    // Passing the stored E back in keeps a modified marker once it is set; SetStatus replaces E
    // and so can drop it.
    return SetFootprintStatus(status_, s, status_.extended);
}

bool BeamFootprint::SetExtendedStatus(uint32_t e)
{
    // Clearing the forced bit here does not lift a rejection, as the rejection bits already in S
    // are passed back in and the rule does not remove them.
    return SetFootprintStatus(status_, status_.status, e);
}

bool BeamFootprint::SetStatus(uint32_t s, uint32_t e)
{
    return SetFootprintStatus(status_, s, e);
}

bool BeamFootprint::SetStatus(const FootprintStatus& status)
{
    return SetFootprintStatus(status_, status.status, status.extended);
}

bool BeamFootprint::ResetStatus(const FootprintStatus& status)
{
    const FootprintStatus before = status_;
    // Starting from (0, 0) keeps the rule from adding the modified marker. The argument is read
    // after this line, so it must not refer to this footprint's own status.
    status_ = FootprintStatus();
    SetFootprintStatus(status_, status.status, status.extended);
    // The rule's own result would compare against the zeroed pair, so the change is judged against
    // the saved copy.
    return !(status_ == before);
}

bool BeamFootprint::ApplyChange(const FootprintStatusChange& change)
{
    return ApplyStatusChange(status_, change);
}

void BeamFootprint::serialize_to(IArchive& archive, int32_t layout) const
{
    switch (layout) {
    case 6:
    case 7: {
        const PackedOffsets16 packed = pack_from(offsets_, status_.status);
        archive.write_int16(beam_id_);
        write_packed(archive, packed);
        // The stored word must carry the resolution the offsets were really packed at, which
        // replaces whatever the status held. Layout 6 has no room for E and drops it.
        archive.write_uint32((status_.status & Resolution::kClear) | packed.resolution);
        if (layout == 7) {
            archive.write_uint32(status_.extended);
        }
        break;
    }
    case 8:
        archive.write_int16(beam_id_);
        archive.write_bytes(offsets_.bytes, 9);
        archive.write_uint32(status_.status).write_uint32(status_.extended);
        break;
    default:
        archive.fail(7, "SPD FOOTPRINT");
    }
}

void BeamFootprint::serialize_from(IArchive& archive, int32_t layout)
{
    switch (layout) {
    case 6:
    case 7: {
        archive.read_int16(beam_id_);
        int16_t a = 0;
        int16_t b = 0;
        int16_t c = 0;
        archive.read_int16(a).read_int16(b).read_int16(c);
        uint32_t s = 0;
        uint32_t e = 0;
        archive.read_uint32(s);
        if (layout == 7) {
            archive.read_uint32(e);
        }
        // The resolution arrives with the status word, after the offsets, so unpacking waits until
        // here.
        offsets_ = offsets_from({a, b, c, s & Resolution::kMask});
        // Assigned directly so that loading neither derives bits nor sets the modified marker. The
        // resolution bits stay in S and serve as the request when the offsets are next packed. For
        // layout 6, E becomes 0.
        status_.status = s;
        status_.extended = e;
        break;
    }
    case 8:
        archive.read_int16(beam_id_);
        archive.read_bytes(offsets_.bytes, 9);
        archive.read_uint32(status_.status).read_uint32(status_.extended);
        break;
    default:
        archive.fail(7, "SPD FOOTPRINT");
    }
}

bool BeamFootprint::Interpolate(const BeamFootprint& a, const BeamFootprint& b, double t0, double t1, double t)
{
    // The whole word is compared, resolution bits included; differences in E between a and b go
    // unnoticed.
    if (a.status_.status != b.status_.status) {
        return false;
    }
    // The rule works with this footprint's own E, so the result can differ from a's word: S
    // 0x00040001, active in a through a waive, becomes 0x00030001 here when E is 0.
    SetFootprintStatus(status_, a.status_.status, status_.extended);
    if (a.beam_id_ != b.beam_id_) {
        return false;
    }
    beam_id_ = a.beam_id_;
    double ax = 0.0;
    double ay = 0.0;
    double az = 0.0;
    double bx = 0.0;
    double by = 0.0;
    double bz = 0.0;
    a.offsets_.Get(ax, ay, az);
    b.offsets_.Get(bx, by, bz);
    // Times outside the interval extrapolate: with t0 10, t1 20 and t 25, offsets 1 and 3 give 4.
    // Quality and intensity are left as they were.
    offsets_.Set(InterpolateLinear(t0, t1, ax, bx, t, true), InterpolateLinear(t0, t1, ay, by, t, true),
                 InterpolateLinear(t0, t1, az, bz, t, true));
    return true;
}

bool BeamFootprint::operator==(const BeamFootprint& other) const
{
    // Offsets are compared as stored bytes. Quality and intensity count as well, though beam
    // layouts 6 to 8 store neither, so a footprint read back into a fresh object can compare
    // unequal.
    return beam_id_ == other.beam_id_ && offsets_ == other.offsets_ && status_ == other.status_ &&
           quality_ == other.quality_ && intensity_ == other.intensity_;
}

// ---- RawFootprint ---------------------------------------------------------------------------

void RawFootprint::SetResolution(uint32_t bits)
{
    code_ = CodeFromResolution(bits);
}

void RawFootprint::SetOffsetBytes(const Offsets24& bytes)
{
    offsets_ = bytes;
    code_ = 2;
}

void RawFootprint::SetHeightOnly(double z)
{
    offsets_.Set(0.0, 0.0, z);
    code_ = 5;
}

void RawFootprint::serialize_to(IArchive& archive, int32_t layout) const
{
    switch (layout) {
    case 1: {
        const PackedOffsets16 packed = pack_from(offsets_, ResolutionFromCode(code_));
        // The code goes first because the reader needs it to unpack, and it is taken from the
        // packed result, so it may differ from code_, which stays unchanged.
        archive.write_uint8(CodeFromResolution(packed.resolution));
        write_packed(archive, packed);
        break;
    }
    case 2:
        archive.write_bytes(offsets_.bytes, 9);
        break;
    default:
        archive.fail(7, "SPD FOOTPRINT RAW");
    }
    archive.write_int16(beam_angle).write_int16(tilt_angle).write_int16(roll).write_uint32(travel_time);
}

void RawFootprint::serialize_from(IArchive& archive, int32_t layout)
{
    switch (layout) {
    case 1: {
        archive.read_uint8(code_);
        offsets_ = offsets_from(read_packed(archive, ResolutionFromCode(code_)));
        break;
    }
    case 2:
        // This layout stores no code, so code_ keeps its earlier value, which is 2 in a fresh
        // object.
        archive.read_bytes(offsets_.bytes, 9);
        break;
    default:
        archive.fail(7, "SPD FOOTPRINT RAW");
    }
    archive.read_int16(beam_angle).read_int16(tilt_angle).read_int16(roll).read_uint32(travel_time);
}

bool RawFootprint::operator==(const RawFootprint& other) const
{
    return code_ == other.code_ && offsets_ == other.offsets_ && beam_angle == other.beam_angle &&
           tilt_angle == other.tilt_angle && roll == other.roll && travel_time == other.travel_time;
}

// ---- combined record ------------------------------------------------------------------------

namespace {

// Unknown resolution bits count as centimetres, the unit a reader could not unpack otherwise.
uint32_t known(uint32_t bits)
{
    // The trip through the code turns any bits into a resolution that has a code, which the
    // comparison by rank in WriteLegacyBeam relies on.
    return ResolutionFromCode(CodeFromResolution(bits));
}

} // namespace

void ReadLegacyBeam(IArchive& archive, BeamFootprint& beam, RawFootprint& raw)
{
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version < 1 || version > 4) {
        archive.fail(7, "SPD FOOTPRINT RAW");
    }
    // Both sets of offsets come before the status word that holds their shared resolution, so they
    // wait in arrays, raw first.
    archive.read_int16(beam.beam_id_);
    int16_t raw_packed[3] = {};
    int16_t validated[3] = {};
    archive.read_int16(raw_packed[0]).read_int16(raw_packed[1]).read_int16(raw_packed[2]);
    archive.read_int16(validated[0]).read_int16(validated[1]).read_int16(validated[2]);
    uint32_t s = 0;
    archive.read_uint32(s);
    const uint32_t bits = s & Resolution::kMask;
    // The record has no extended status, so E is zeroed rather than left from earlier use; S is
    // then stored without the rule.
    beam.status_ = {};
    beam.status_.status = s;
    beam.offsets_ = offsets_from({validated[0], validated[1], validated[2], bits});
    raw.offsets_ = offsets_from({raw_packed[0], raw_packed[1], raw_packed[2], bits});
    raw.code_ = CodeFromResolution(bits);
    if (version >= 2) {
        archive.read_uint8(beam.quality_);
    }
    // Versions 2 and 3 end after the quality byte and leave the raw angles and travel time
    // untouched.
    if (version == 4) {
        archive.read_int16(raw.beam_angle).read_int16(raw.tilt_angle).read_int16(raw.roll);
        archive.read_uint32(raw.travel_time);
    }
}

void WriteLegacyBeam(IArchive& archive, const BeamFootprint& beam, const RawFootprint& raw)
{
    // This first pass finds the resolution each set gets by itself; the results are written only
    // if the two agree.
    PackedOffsets16 raw_packed = pack_from(raw.Offsets(), ResolutionFromCode(raw.Code()));
    PackedOffsets16 validated = pack_from(beam.Offsets(), known(beam.Status().status));
    if (raw_packed.resolution != validated.resolution) {
        // One status word carries the resolution of both: pack both at the coarser unit.
        // Codes rank the units from millimetre (1) to large height (5).
        const uint32_t common = CodeFromResolution(raw_packed.resolution) > CodeFromResolution(validated.resolution)
                                    ? raw_packed.resolution
                                    : validated.resolution;
        // Packing again is needed because the integers depend on the unit: 1.5 m is 1500 in
        // millimetres but 150 in centimetres, and the reader applies one unit to both sets.
        raw_packed = pack_from(raw.Offsets(), common);
        validated = pack_from(beam.Offsets(), common);
    }
    archive.write_uint8(4);
    archive.write_int16(beam.BeamId());
    write_packed(archive, raw_packed);
    write_packed(archive, validated);
    // Only S is written, so a waive or forced rejection held in E does not survive this record.
    archive.write_uint32((beam.Status().status & Resolution::kClear) | validated.resolution);
    archive.write_uint8(beam.Quality());
    archive.write_int16(raw.beam_angle).write_int16(raw.tilt_angle).write_int16(raw.roll);
    archive.write_uint32(raw.travel_time);
}

} // namespace Vexlo::Spd2
