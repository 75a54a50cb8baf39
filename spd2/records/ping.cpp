/*
 * Holds one ping with its beams and per-beam side records, decodes it from stored packets, edits
 * it and writes it back. DecodePackets hands each packet to the part that owns it; the ping's own
 * packet goes through serialize_from, which then normally rebuilds the beam id index and settles
 * the flags. While a node sample is linked, the two stored positions are differences from it: the
 * getters add the sample back and the setters take it off. A beam's position is the sum of its own
 * offset, a raw offset and the ping's position. Side records that few pings need live in a block
 * made on demand.
 */
#include "spd2/records/ping.h"

#include "foundation/time/vexlo_time.h"
#include "serialization/byte_vector_archive.h"
#include "serialization/genbin2/file_pool.h"
#include "serialization/genbin2/record_modifier.h"
#include "spd2/records/packed_offsets.h"
#include "spd2/records/record_io.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Vexlo::Spd2 {

namespace {

constexpr const char* kPingTag = "SPD PING";

// Smallest stored beam of each packet version (combined record version 1 for 1 to 5).
uint64_t min_beam_bytes(int32_t version)
{
    switch (version) {
    case 6: return 12;
    case 7: return 16;
    // In version 9 the 19 bytes are 2 of beam id, 9 of offsets and 8 of status words. The quality
    // and intensity columns are not counted, because a packet may leave them out.
    default: return 19;
    }
}

// Maps a value onto 0 to 65535, where the added 0.5 makes the truncating cast round to nearest.
// With minimum 10 and scale 6553.5, the value 15 becomes 32768. Both ends are tested before the
// cast, since converting a float outside the target range is undefined.
uint16_t intensity_step(float value, float minimum, float scale)
{
    const float step = (value - minimum) * scale + 0.5f;
    if (!(step >= 0.0f)) { // negative or NaN
        return 0;
    }
    if (step >= 65535.0f) {
        return 65535;
    }
    return static_cast<uint16_t>(step);
}

void read_raw_offset(IArchive& archive, sRawOffset& o)
{
    archive.read_int16(o.dx).read_int16(o.dy).read_int16(o.dz).read_int16(o.angle1).read_int16(o.angle2);
}

void write_tpu_input(IArchive& archive, const sTpuInput& t)
{
    archive.write_uint32(t.sound_velocity).write_uint16(t.horizontal_tpu).write_uint16(t.vertical_tpu);
    archive.write_int16(t.roll).write_int16(t.pitch).write_uint16(t.heading).write_uint16(t.reserved);
}

void read_tpu_input(IArchive& archive, sTpuInput& t)
{
    archive.read_uint32(t.sound_velocity).read_uint16(t.horizontal_tpu).read_uint16(t.vertical_tpu);
    archive.read_int16(t.roll).read_int16(t.pitch).read_uint16(t.heading).read_uint16(t.reserved);
}

void write_triple(IArchive& archive, const int32_t (&v)[3])
{
    archive.write_int32(v[0]).write_int32(v[1]).write_int32(v[2]);
}

void read_triple(IArchive& archive, int32_t (&v)[3])
{
    archive.read_int32(v[0]).read_int32(v[1]).read_int32(v[2]);
}

// Adds through unsigned, where overflow wraps round instead of being undefined: 2147483647 plus 1
// gives -2147483648.
int32_t wrapping_add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Positions are compared as whole millionths, so 1.0000001 equals 1.0. Two values on either side
// of a half step still differ, however close they are.
double round6(double v)
{
    return std::round(v * 1e6);
}

Position3 plus(const Position3& a, const Position3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// Removes row of a one-attribute column table.
void erase_row(AttributeTable& table, uint32_t row)
{
    const uint32_t rows = table.Rows();
    if (row >= rows) {
        return;
    }
    const size_t size = table.Set().Empty() ? 0 : table.Set().At(0).size;
    // The table has a single attribute, so its size is the length of a row. Removing row 1 of 5
    // moves three rows down by one; source and target overlap, hence memmove. The last row needs
    // no move and is simply cut off by the resize.
    if (row + 1 < rows && size != 0) {
        std::memmove(table.Value(row), table.Value(row + 1), size_t(rows - row - 1) * size);
    }
    table.Resize(rows - 1);
}

// GetBeamStatus returns a reference, so the answer for an index past the end needs an object that
// outlives the call.
const FootprintStatus kNoStatus;

} // namespace

CPing::CPing(std::shared_ptr<RawPingMemory> raw_memory, bool post_process)
    : skip_post_processing(!post_process), raw_memory_(std::move(raw_memory))
{
    // skip_post_processing is already set at this point, which matters because serialize_from,
    // reached from here, tests it.
    DecodePackets();
}

// ---- writing --------------------------------------------------------------------------------

void CPing::serialize_to(IArchive& archive, int32_t version) const
{
    // Version 0 asks for the current layout. Versions 6 to 9 store the positions as doubles, while
    // version 5 packs them and has no room for ping_number, which reads back as the ping id.
    // Positions are written as the members hold them, so a ping with an attached node has to be
    // detached first, as WriteBack does, for absolute positions to reach the file.
    if (version == 0) {
        version = CurrentVersion();
    }
    if (version < 5 || version > 9) {
        archive.fail(7, kPingTag);
    }
    archive.write_uint8(static_cast<uint8_t>(version));
    archive.write_double(time_);
    if (version == 5) {
        // One resolution reads both positions back: pack the reduced position, the validated
        // one from there, and the reduced one again when the validated one needed coarser.
        PackedOffsets32 r = PackOffsets32(reduced[0], reduced[1], reduced[2], flags & Resolution::kMask);
        const PackedOffsets32 v = PackOffsets32(validated[0], validated[1], validated[2], r.resolution);
        // The second packing starts at the unit the first one ended in, so it can only match it or
        // be coarser. A reduced position that fitted the finer unit also fits the coarser one, so
        // the repacking cannot step again and both end up in one unit.
        if (v.resolution != r.resolution) {
            r = PackOffsets32(reduced[0], reduced[1], reduced[2], v.resolution);
        }
        archive.write_int32(r.x).write_int32(r.y).write_int32(r.z);
        archive.write_int32(v.x).write_int32(v.y).write_int32(v.z);
        write_triple(archive, applied_shift);
        archive.write_int16(tide);
        // The reader unpacks both positions with the resolution found in these flags, so the unit
        // actually used replaces the ping's own bits. The member itself stays unchanged.
        archive.write_uint32((flags & Resolution::kClear) | v.resolution);
        archive.write_uint32(ping_id_);
    } else {
        for (double c : reduced) {
            archive.write_double(c);
        }
        for (double c : validated) {
            archive.write_double(c);
        }
        write_triple(archive, applied_shift);
        archive.write_int16(tide);
        archive.write_uint32(flags);
        archive.write_uint32(ping_id_);
        archive.write_uint32(ping_number);
    }
    archive.write_uint16(sound_velocity).write_uint16(sound_velocity2);
    archive.write_float(first_value).write_float(second_value);
    const std::vector<sRawOffset>& raw_offsets = RawOffsets();
    archive.write_int32(static_cast<int32_t>(raw_offsets.size()));
    // read_legacy takes this repeated count only when the first one is above zero, so an empty
    // list must not write it.
    if (version == 5 && !raw_offsets.empty()) {
        write_mfc_count(archive, static_cast<uint32_t>(raw_offsets.size()));
    }
    // The five int16 fields of each offset in turn: the offsets' own bytes where the archive
    // takes numbers as their little-endian bytes (the record has no padding).
    if (archive.numbers_are_raw_bytes()) {
        write_byte_rows(archive, raw_offsets.size(), sizeof(sRawOffset), [&](size_t i) { return &raw_offsets[i]; });
    } else {
        write_column<int16_t>(archive, 5 * raw_offsets.size(), [&](size_t k) {
            // Entry k is field k % 5 of offset k / 5: entry 7 is dz of the second offset.
            const sRawOffset& o = raw_offsets[k / 5];
            const int16_t fields[5] = {o.dx, o.dy, o.dz, o.angle1, o.angle2};
            return fields[k % 5];
        });
    }
    if (version <= 7) {
        if (const std::shared_ptr<FootPrintInfo::Container>& info = PipeMarkerInfo()) {
            info->serialize_to(archive, 0);
        } else {
            // Readers of these versions take a container without asking, so a ping that has none
            // must still write an empty one to keep the following fields in place.
            FootPrintInfo::Container().serialize_to(archive, 0);
        }
    } else {
        archive.write_float(ping_value);
    }
    write_tpu_input(archive, tpu_input);
    // Version 5 stores each beam together with its raw footprint. In the later versions the raw
    // footprints have a packet of their own, type 2011, and only the beams are written here.
    if (version == 5) {
        archive.write_int32(static_cast<int32_t>(beams.size()));
        for (size_t j = 0; j < beams.size(); ++j) {
            WriteLegacyBeam(archive, beams[j], raw_footprints.At(j));
        }
        return;
    }
    write_beam_block(archive, version);
}

// Version 9 writes the beams by column, first the ids, then the offsets, then the status pairs;
// versions 6 to 8 write beam after beam. Two optional columns follow, quality and intensity, each
// behind a bool that says whether it is there. read_beam_block has to take everything in exactly
// this order.
void CPing::write_beam_block(IArchive& archive, int32_t version) const
{
    archive.write_int32(static_cast<int32_t>(beams.size()));
    const size_t n = beams.size();
    if (version == 9) {
        write_column<int16_t>(archive, n, [&](size_t i) { return beams[i].BeamId(); });
        write_byte_rows(archive, n, 9, [&](size_t i) { return beams[i].Offsets().bytes; });
        // Status and extended word of each beam, in turn: the pair's own bytes where the
        // archive takes numbers as their little-endian bytes.
        if (archive.numbers_are_raw_bytes()) {
            write_byte_rows(archive, n, sizeof(FootprintStatus), [&](size_t i) { return &beams[i].Status(); });
        } else {
            write_column<uint32_t>(archive, 2 * n, [&](size_t k) {
                const FootprintStatus& s = beams[k / 2].Status();
                return k % 2 == 0 ? s.status : s.extended;
            });
        }
    } else {
        for (const BeamFootprint& beam : beams) {
            beam.serialize_to(archive, version);
        }
    }
    // One nonzero quality brings in the column for the whole ping; if all are zero, a single false
    // byte stands for them.
    bool any_quality = false;
    for (const BeamFootprint& beam : beams) {
        any_quality = any_quality || beam.Quality() != 0;
    }
    archive.write_bool(any_quality);
    if (any_quality) {
        write_column<uint8_t>(archive, n, [&](size_t i) { return beams[i].Quality(); });
    }
    float minimum = FLT_MAX;
    float maximum = -FLT_MAX;
    for (const BeamFootprint& beam : beams) {
        const float v = beam.Intensity();
        if (v < minimum) {
            minimum = v;
        }
        if (v > maximum) {
            maximum = v;
        }
    }
    const bool any_intensity = !(minimum == 0.0f && maximum == 0.0f);
    archive.write_bool(any_intensity);
    if (any_intensity) {
        // The stored scale is steps per intensity unit: a range from 10 to 20 gives 65535 / 10 =
        // 6553.5. When all values are equal the range is 0, so the scale is set to 0 instead of
        // dividing by it, and the reader then returns the minimum for each beam.
        const float scale = maximum == minimum ? 0.0f : 65535.0f / (maximum - minimum);
        archive.write_float(minimum).write_float(scale);
        write_column<uint16_t>(archive, n, [&](size_t i) { return intensity_step(beams[i].Intensity(), minimum, scale); });
    }
}

// ---- reading --------------------------------------------------------------------------------

void CPing::serialize_from(IArchive& archive)
{
    // The version byte chooses between the packed layouts, 1 to 5, and those with double
    // positions, 6 to 9. Once the body is in, the id and time are copied into the side records
    // that repeat them.
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version < 1 || version > 9) {
        archive.fail(7, kPingTag);
    }
    if (version <= 5) {
        read_legacy(archive, version);
    } else {
        read_current(archive, version);
    }
    // Without the rare block the TPU record's header is the ping's id and time (see Tpu).
    if (version >= 3) {
        // Layouts 1 and 2 hold no ping id, so for them the ids in the side records are left as
        // they were.
        raw_footprints.ping_id = ping_id_;
        if (rare_) {
            rare_->tpu.ping_id = ping_id_;
        }
    }
    raw_footprints.time = time_;
    if (rare_) {
        rare_->tpu.time = time_;
    }
    // When this is skipped, FindBeam works from whatever the index held before and the active bit
    // stays as stored, until RebuildBeamIndex and RecomputeFlags are run.
    if (!skip_post_processing) {
        RebuildBeamIndex();
        RecomputeFlags();
    }
}

// The layouts grow with the version: the applied shift comes with 2, the ping id with 3 and the
// TPU input with 4. Version 5 adds the sound velocities, raw offsets and pipe-marker info, and
// moves the TPU input behind them.
void CPing::read_legacy(IArchive& archive, int32_t version)
{
    archive.read_double(time_);
    int32_t r[3] = {};
    int32_t v[3] = {};
    read_triple(archive, r);
    read_triple(archive, v);
    if (version >= 2) {
        read_triple(archive, applied_shift);
    }
    archive.read_int16(tide);
    archive.read_uint32(flags);
    if (version >= 3) {
        archive.read_uint32(ping_id_);
        ping_number = ping_id_;
    }
    if (version == 4) {
        read_tpu_input(archive, tpu_input);
    }
    // Unpacking has to wait until the flags are read, because their resolution bits give the unit
    // of both positions: 12345 is 123.45 m in centimetres but 1234.5 m in decimetres.
    UnpackOffsets(r[0], r[1], r[2], flags, reduced[0], reduced[1], reduced[2]);
    UnpackOffsets(v[0], v[1], v[2], flags, validated[0], validated[1], validated[2]);
    if (version == 5) {
        archive.read_uint16(sound_velocity).read_uint16(sound_velocity2);
        archive.read_float(first_value).read_float(second_value);
        int32_t m = 0;
        archive.read_int32(m);
        if (m > 0) {
            read_mfc_count(archive); // repeats m
        }
        std::vector<sRawOffset>& raw_offsets = MutableRawOffsets(); // the pipe-marker info needs the block
        raw_offsets.resize(CheckedCount(archive, m, 10, kPingTag));
        for (sRawOffset& o : raw_offsets) {
            read_raw_offset(archive, o);
        }
        rare_->pipe_marker = std::make_shared<FootPrintInfo::Container>();
        rare_->pipe_marker->serialize_from(archive);
        read_tpu_input(archive, tpu_input);
    }
    int32_t n = 0;
    archive.read_int32(n);
    const size_t count = CheckedCount(archive, n, min_beam_bytes(version), kPingTag);
    // Beams and raw footprints alternate in these layouts, so both lists get their full length
    // before the loop fills them in step.
    beams.resize(count);
    raw_footprints.footprints.resize(count);
    for (size_t j = 0; j < count; ++j) {
        ReadLegacyBeam(archive, beams[j], raw_footprints.footprints[j]);
    }
}

// The bulk branches and the field-by-field branches must consume the same bytes in the same order;
// a change to the layout has to be made in both, and in serialize_to.
void CPing::read_current(IArchive& archive, int32_t version)
{
    // Where the archive's numbers are their little-endian bytes, runs of fixed fields and
    // records without padding are taken in one read each instead of one call per field.
    const bool raw = archive.numbers_are_raw_bytes();
    if (raw) {
        // time, reduced, validated, applied shift, tide, flags, ping id, ping number, the two
        // sound velocities, first and second value: the layout's bytes 1 to 94.
        constexpr size_t kFixed = 8 + 3 * 8 + 3 * 8 + 3 * 4 + 2 + 4 + 4 + 4 + 2 + 2 + 4 + 4;
        static_assert(kFixed == 94);
        uint8_t fixed[kFixed];
        // serialize_from has already taken the version byte, so offset 0 of the buffer is byte 1
        // of the layout.
        archive.read_bytes(fixed, static_cast<int32_t>(kFixed));
        time_ = StoredNumber<double>(fixed, 0);
        // The three arrays lie one after another in the buffer although they are filled together:
        // reduced at 8, 16 and 24, validated at 32, 40 and 48, the shift at 56, 60 and 64. The
        // tide therefore starts at 68.
        for (size_t k = 0; k < 3; ++k) {
            reduced[k] = StoredNumber<double>(fixed, 8 + 8 * k);
            validated[k] = StoredNumber<double>(fixed, 32 + 8 * k);
            applied_shift[k] = StoredNumber<int32_t>(fixed, 56 + 4 * k);
        }
        tide = StoredNumber<int16_t>(fixed, 68);
        flags = StoredNumber<uint32_t>(fixed, 70);
        ping_id_ = StoredNumber<uint32_t>(fixed, 74);
        ping_number = StoredNumber<uint32_t>(fixed, 78);
        sound_velocity = StoredNumber<uint16_t>(fixed, 82);
        sound_velocity2 = StoredNumber<uint16_t>(fixed, 84);
        first_value = StoredNumber<float>(fixed, 86);
        second_value = StoredNumber<float>(fixed, 90);
    } else {
        archive.read_double(time_);
        for (double& c : reduced) {
            archive.read_double(c);
        }
        for (double& c : validated) {
            archive.read_double(c);
        }
        read_triple(archive, applied_shift);
        archive.read_int16(tide);
        archive.read_uint32(flags);
        archive.read_uint32(ping_id_).read_uint32(ping_number);
        archive.read_uint16(sound_velocity).read_uint16(sound_velocity2);
        archive.read_float(first_value).read_float(second_value);
    }
    int32_t m = 0;
    archive.read_int32(m);
    const size_t offsets = CheckedCount(archive, m, 10, kPingTag);
    // Most pings have no raw offsets: the rare block is made only for those that do (or for
    // the pipe-marker info of the older versions), and emptied when the ping holds one.
    if (offsets > 0 || rare_ || version <= 7) {
        std::vector<sRawOffset>& raw_offsets = MutableRawOffsets();
        raw_offsets.resize(offsets);
        if (raw) {
            static_assert(sizeof(sRawOffset) == 10); // five int16 without padding, as stored
            if (!raw_offsets.empty()) {
                archive.read_bytes(raw_offsets.data(), static_cast<int32_t>(raw_offsets.size() * sizeof(sRawOffset)));
            }
        } else {
            for (sRawOffset& o : raw_offsets) {
                read_raw_offset(archive, o);
            }
        }
    }
    if (version <= 7) {
        // The block exists here even when there are no raw offsets, because a version up to 7 is
        // one of the conditions that made it above.
        rare_->pipe_marker = std::make_shared<FootPrintInfo::Container>();
        rare_->pipe_marker->serialize_from(archive);
    } else {
        archive.read_float(ping_value);
    }
    if (raw) {
        static_assert(sizeof(sTpuInput) == 16); // the stored 16 bytes, field by field
        // The size check does not notice members that change places. They must stay in the order
        // in which read_tpu_input reads them, or the two branches would fill the record
        // differently.
        archive.read_bytes(&tpu_input, static_cast<int32_t>(sizeof tpu_input));
    } else {
        read_tpu_input(archive, tpu_input);
    }
    read_beam_block(archive, version);
}

// Counterpart of write_beam_block. Beams kept by the resize may still hold values from an earlier
// read, so the quality and intensity are assigned for each beam even when their columns are
// absent.
void CPing::read_beam_block(IArchive& archive, int32_t version)
{
    int32_t n = 0;
    archive.read_int32(n);
    beams.resize(CheckedCount(archive, n, min_beam_bytes(version), kPingTag));
    if (version == 9 && archive.numbers_are_raw_bytes()) {
        // The columns through a small buffer: one read per chunk of beams instead of one call
        // per value.
        constexpr size_t kChunk = 128;
        static_assert(sizeof(FootprintStatus) == 8); // status then extended word, as stored
        uint8_t buffer[kChunk * 9];
        // Reads one column over all beams, at most 128 items at a time: 300 beams take three reads
        // of 128, 128 and 44 items. The buffer is sized for the widest of the three columns, the 9
        // offset bytes.
        const auto chunks = [&](size_t item_bytes, auto&& take) {
            for (size_t at = 0; at < beams.size(); at += kChunk) {
                const size_t count = std::min(kChunk, beams.size() - at);
                archive.read_bytes(buffer, static_cast<int32_t>(count * item_bytes));
                for (size_t j = 0; j < count; ++j) {
                    take(beams[at + j], buffer + j * item_bytes);
                }
            }
        };
        chunks(2, [](BeamFootprint& beam, const uint8_t* bytes) { beam.SetBeamId(StoredNumber<int16_t>(bytes, 0)); });
        chunks(9, [](BeamFootprint& beam, const uint8_t* bytes) {
            Offsets24 offsets;
            std::memcpy(offsets.bytes, bytes, 9);
            beam.SetOffsetBytes(offsets);
        });
        chunks(8, [](BeamFootprint& beam, const uint8_t* bytes) {
            FootprintStatus& status = beam.MutableStatus();
            status.status = StoredNumber<uint32_t>(bytes, 0);
            status.extended = StoredNumber<uint32_t>(bytes, 4);
        });
    } else if (version == 9) {
        // The same three columns, value by value. Each loop has to finish all beams before the
        // next begins, because the ids, offsets and status words are stored as separate runs.
        for (BeamFootprint& beam : beams) {
            int16_t id = 0;
            archive.read_int16(id);
            beam.SetBeamId(id);
        }
        for (BeamFootprint& beam : beams) {
            Offsets24 offsets;
            archive.read_bytes(offsets.bytes, 9);
            beam.SetOffsetBytes(offsets);
        }
        for (BeamFootprint& beam : beams) {
            FootprintStatus& status = beam.MutableStatus();
            archive.read_uint32(status.status).read_uint32(status.extended);
        }
    } else {
        for (BeamFootprint& beam : beams) {
            beam.serialize_from(archive, version);
        }
    }
    bool any_quality = false;
    archive.read_bool(any_quality);
    // Without the column the quality becomes 0, which is what its absence stands for.
    for (BeamFootprint& beam : beams) {
        uint8_t quality = 0;
        if (any_quality) {
            archive.read_uint8(quality);
        }
        beam.SetQuality(quality);
    }
    bool any_intensity = false;
    archive.read_bool(any_intensity);
    float minimum = 0.0f;
    float scale = 0.0f;
    if (any_intensity) {
        archive.read_float(minimum).read_float(scale);
    }
    // Undoes the scaling of write_beam_block. With minimum 10 and scale 6553.5, step 32768 comes
    // back as about 15.00008, so an intensity survives only to within the width of a step. A scale
    // of 0 is kept from being divided by and yields the minimum.
    const float inverse = scale != 0.0f ? 1.0f / scale : 0.0f;
    for (BeamFootprint& beam : beams) {
        float value = 0.0f;
        if (any_intensity) {
            uint16_t step = 0;
            archive.read_uint16(step);
            value = static_cast<float>(step) * inverse + minimum;
        }
        beam.SetIntensity(value);
    }
}

// ---- raw memory -----------------------------------------------------------------------------

void CPing::Reset(std::shared_ptr<RawPingMemory> raw_memory, bool post_process)
{
    // Clear sets skip_post_processing back to false, so the member has to be assigned after it and
    // before the decoding that tests it. The memory is passed by value, which keeps it alive while
    // Clear drops the ping's own reference, even if both are the same.
    Clear();
    raw_memory_ = std::move(raw_memory);
    skip_post_processing = !post_process;
    DecodePackets();
}

void CPing::Clear()
{
    file_offset = 0;
    raw_memory_.reset();
    std::fill(std::begin(reduced), std::end(reduced), 0.0);
    std::fill(std::begin(validated), std::end(validated), 0.0);
    time_ = 0.0;
    std::fill(std::begin(applied_shift), std::end(applied_shift), 0);
    flags = 0;
    ping_id_ = 0;
    ping_number = 0;
    ping_value = 0.0f;
    sound_velocity = 0;
    sound_velocity2 = 0;
    first_value = 0.0f;
    second_value = 0.0f;
    tide = 0;
    mark_counter = 0;
    beams.clear();
    raw_footprints.Clear();
    angles_ping_id_ = 0;
    angles_time_ = 0.0;
    if (rare_) {
        // Kept, reset field by field, so that the per-beam lists keep their storage for the
        // next ping.
        rare_->tpu.Clear();
        // Taken from a fresh record, so that the version goes back to its default and not to that
        // of the last packet read.
        rare_->launch_angles.version = LaunchAngles().version;
        rare_->launch_angles.time = 0.0;
        rare_->launch_angles.ping_id = 0;
        rare_->launch_angles.beams.clear();
        rare_->raw_offsets.clear();
        rare_->pipe_marker.reset();
    }
    beam_index_.Clear();
    tpu_input = sTpuInput();
    // The sample is dropped, not detached: DetachNodeData would add its positions and tide to
    // fields that have just been zeroed.
    node_.reset();
    skip_post_processing = false;
    if (AttributeParts* parts = attributes_.Get()) {
        // Emptied in place: a caller's reference to the columns stays valid.
        parts->columns.clear();
        // Gives up only this ping's share of the set; another holder of the same set is not
        // affected.
        parts->set.reset();
    }
}

// Takes the packets in stored order. Type 2010 is the ping itself, 2011 the raw footprints, 2012
// the TPU record, 2013 the launch angles, and 3000 upward are attribute columns; other types below
// 3000 are passed over. A ping without raw memory stays as it is.
void CPing::DecodePackets()
{
    if (!raw_memory_) {
        return;
    }
    for (const StoredPacket& packet : raw_memory_->packets) {
        // The archive only reads: the shared packet bytes are not changed.
        ByteVectorArchive archive(const_cast<ByteVector&>(packet.bytes));
        switch (packet.packet_type) {
        case 2010:
            // The position of the first packet is kept whichever packet is being decoded, because
            // WriteBack pairs it with the header data of that first packet.
            file_offset = raw_memory_->packets.front().position;
            serialize_from(archive);
            break;
        case 2011:
            raw_footprints.serialize_from(archive);
            break;
        case 2012:
            MutableTpu().serialize_from(archive);
            break;
        case 2013:
            MutableAngles().serialize_from(archive);
            break;
        default: {
            if (packet.packet_type < 3000) {
                break;
            }
            // The packet names its attribute only by an index into the table of its file, so a
            // missing table or an index outside it throws before anything is looked up.
            const SharedFileInfo* info = raw_memory_->file_info.get();
            if (info == nullptr || packet.attribute_index < 0 ||
                static_cast<size_t>(packet.attribute_index) >= info->attributes.size()) {
                throw std::out_of_range("attempting to access attribute not included");
            }
            const FileAttribute& attribute = info->attributes[static_cast<size_t>(packet.attribute_index)];
            // Tested before the set is touched, so an unwanted attribute leaves neither a
            // definition nor a column behind.
            if (!attribute.wanted) {
                break;
            }
            AttributeSet& set = writable_attributes();
            // A column is appended only when the set takes the definition, which keeps column n
            // paired with entry n of the set. For a definition already there, the existing column
            // is found by IndexOf and read again.
            if (set.Add(attribute.definition)) {
                add_column(set.At(set.Count() - 1));
            }
            const int32_t column = set.IndexOf(attribute.definition);
            std::vector<AttributeContainer>& columns = attributes_.Made().columns;
            if (column < 0 || static_cast<size_t>(column) >= columns.size()) {
                throw std::out_of_range("attempting to access attribute not included");
            }
            columns[static_cast<size_t>(column)].Read(
                archive, static_cast<int32_t>(packet.packet_version), set.At(column));
            break;
        }
        }
    }
}

// Raw memory can be shared between holders, so it is copied before a key changes while someone
// else holds it; the others keep their keys. When the keys are already the given ones no copy is
// made. A ping without raw memory gets an empty one with file information of its own.
void CPing::SetStreamKeys(uint32_t system_id, uint32_t transducer_id)
{
    if (!raw_memory_) {
        raw_memory_ = std::make_shared<RawPingMemory>();
        raw_memory_->file_info = std::make_shared<SharedFileInfo>();
    } else if (raw_memory_.use_count() > 1 &&
               (raw_memory_->system_id != system_id || raw_memory_->transducer_id != transducer_id)) {
        raw_memory_ = std::make_shared<RawPingMemory>(*raw_memory_);
    }
    raw_memory_->system_id = system_id;
    raw_memory_->transducer_id = transducer_id;
}

// ---- setters --------------------------------------------------------------------------------

void CPing::SetPingId(uint32_t id)
{
    // The id is repeated in several side records, and this keeps them in step. Assigning ping_id_
    // alone would leave the old id in the raw footprints, the rare block and the attribute
    // columns.
    ping_id_ = id;
    raw_footprints.ping_id = id;
    if (rare_) {
        rare_->tpu.ping_id = id;
        rare_->launch_angles.ping_id = static_cast<int32_t>(id);
    } else {
        // The launch-angle header needs its own fields while there is no rare block, because it
        // can differ from the ping's: serialize_from changes the ping id and time without touching
        // it. The TPU header needs none, since Tpu takes the ping's values.
        angles_ping_id_ = static_cast<int32_t>(id);
    }
    for (AttributeContainer& column : attribute_columns()) {
        column.owner_ping_id = id;
    }
}

void CPing::SetTime(const CVEXLOTime& t)
{
    SetTime(t.GetTotalSeconds());
}

void CPing::SetTime(double total_seconds)
{
    time_ = total_seconds;
    raw_footprints.time = total_seconds;
    if (rare_) {
        rare_->tpu.time = total_seconds;
        rare_->launch_angles.time = total_seconds;
    } else {
        angles_time_ = total_seconds;
    }
}

// The given point is absolute. With a node linked the members hold differences, so the sample's
// position comes off first: for which = 2, a node at x 100 and a point at 103 store 3, and
// GetValidatedPosition returns 103 again.
void CPing::SetPosition(uint32_t which, double x, double y, double z)
{
    if (node_) {
        const double* base = which == 1 ? node_->reduced : node_->validated;
        x -= base[0];
        y -= base[1];
        z -= base[2];
    }
    if (which & 1) {
        reduced[0] = x;
        reduced[1] = y;
        reduced[2] = z;
    }
    if (which & 2) {
        validated[0] = x;
        validated[1] = y;
        validated[2] = z;
    }
}

// Keeps the lists that run parallel to the beams at one length. Raw offsets are left alone, as a
// ping may have fewer of them than beams. The id index is not touched either, so RebuildBeamIndex
// has to follow once the new beams have their ids.
void CPing::ResizeBeams(uint32_t n)
{
    beams.resize(n);
    raw_footprints.footprints.resize(n);
    // Shrinking to nothing is no reason to create the rare block, but an existing one must shrink
    // too.
    if (n > 0 || rare_) {
        RareParts& rare = Rare();
        rare.tpu.horizontal.resize(n, 0.0f);
        rare.tpu.vertical.resize(n, 0.0f);
        rare.launch_angles.beams.resize(n);
    }
    for (AttributeContainer& column : attribute_columns()) {
        // The old row count has to be read before the resize, since the defaults go only into the
        // added rows: growing from 3 to 5 fills from row 3 on and keeps the first three.
        const uint32_t old_rows = column.table.Rows();
        column.table.Resize(n);
        if (old_rows < n) {
            column.table.FillDefaults(old_rows);
        }
    }
}

// The new block takes over the headers that Tpu and Angles were returning without it, so creating
// it does not change what they report.
CPing::RareParts& CPing::make_rare()
{
    auto parts = std::make_unique<RareParts>();
    parts->tpu.ping_id = ping_id_;
    parts->tpu.time = time_;
    parts->launch_angles.ping_id = angles_ping_id_;
    parts->launch_angles.time = angles_time_;
    rare_.Make(std::move(parts));
    return *rare_.Get();
}

// Returns a copy, so edits to the result do not reach the ping. Without the rare block it builds a
// record that has only the ping's id and time.
CTpuContainer CPing::Tpu() const
{
    if (rare_) {
        return rare_->tpu;
    }
    CTpuContainer record;
    record.ping_id = ping_id_;
    record.time = time_;
    return record;
}

LaunchAngles CPing::Angles() const
{
    if (rare_) {
        return rare_->launch_angles;
    }
    LaunchAngles record;
    record.ping_id = angles_ping_id_;
    record.time = angles_time_;
    return record;
}

const std::vector<sRawOffset>& CPing::RawOffsets() const
{
    // The function returns a reference, so a ping without the block needs an empty list that lives
    // on after the call.
    static const std::vector<sRawOffset> none;
    return rare_ ? rare_->raw_offsets : none;
}

const std::shared_ptr<FootPrintInfo::Container>& CPing::PipeMarkerInfo() const
{
    static const std::shared_ptr<FootPrintInfo::Container> none;
    return rare_ ? rare_->pipe_marker : none;
}

void CPing::SetPipeMarkerInfo(std::shared_ptr<FootPrintInfo::Container> info)
{
    // Setting a null pointer on a ping without the rare block changes nothing, so no block is made
    // for it.
    if (info || rare_) {
        Rare().pipe_marker = std::move(info);
    }
}

// Maps each beam id to its place in the list. Ids are keyed by their unsigned bits, so a beam id
// of -1 is found as 65535. This has to run after beams are added, removed or renumbered: FindBeam
// catches an entry past the end of the list, but not one that now points to a different beam.
void CPing::RebuildBeamIndex()
{
    beam_index_.Clear();
    for (size_t i = 0; i < beams.size(); ++i) {
        beam_index_.Set(static_cast<uint16_t>(beams[i].BeamId()), static_cast<uint32_t>(i));
    }
}

// Turns the stored positions into differences from the sample: a validated x of 105 with the node
// at 100 becomes 5. A second call while a sample is attached does nothing, as subtracting twice
// would move the ping. The ping's own tide is zeroed, since GetTide reads the sample's from then
// on.
void CPing::AttachNodeData(std::shared_ptr<const CSPDNodeData> sample)
{
    if (node_) {
        return;
    }
    node_ = std::move(sample);
    if (node_) {
        for (int k = 0; k < 3; ++k) {
            reduced[k] -= node_->reduced[k];
            validated[k] -= node_->validated[k];
        }
    }
    tide = 0;
}

// Reverses AttachNodeData, making the positions absolute and the tide the ping's own again. The
// sample is released last because both steps read it.
void CPing::DetachNodeData()
{
    if (!node_) {
        return;
    }
    for (int k = 0; k < 3; ++k) {
        reduced[k] += node_->reduced[k];
        validated[k] += node_->validated[k];
    }
    const float metres = node_->tide * 0.01f;
    // Rounding is needed on the way back to centimetres: 29 becomes 0.29f, which times 100 is
    // about 28.999999 and would be cut to 28.
    tide = RoundToInt16(static_cast<double>(metres) * 100.0);
    node_.reset();
}

// Only adds flags; a bit that the sample lacks is not cleared from the ping. An inactive mark may
// have arrived this way, so the active bit has to be worked out again afterwards.
void CPing::TakeNodeFlags()
{
    if (!node_) {
        return;
    }
    flags |= node_->status & PingFlags::kNodeFlags;
    RecomputeFlags();
}

void CPing::RecomputeFlags()
{
    if (flags & PingFlags::kInactive) {
        flags &= ~PingFlags::kActive;
    } else {
        flags |= PingFlags::kActive;
    }
    FootprintStatusChange change;
    change.status = (flags & PingFlags::kCopiedToBeams) | (flags & PingFlags::kTideContained);
    // A copied flag enters the mask only when the ping has it set, so a clear one is not imposed
    // on the beams. The tide-contained bit is in the mask either way, so that the beams follow the
    // ping in both directions.
    change.status_mask = (flags & PingFlags::kCopiedToBeams) | PingFlags::kTideContained;
    for (BeamFootprint& beam : beams) {
        FootprintStatus copy = beam.Status();
        if (ApplyStatusChange(copy, change)) {
            beam.SetStatus(copy);
        }
    }
}

// Marks the ping and its beams and counts the call. The counter takes part in operator==, so pings
// with equal flags but different counts are unequal.
void CPing::SetMark()
{
    flags |= PingFlags::kMark;
    for (BeamFootprint& beam : beams) {
        beam.MutableStatus().status |= PingFlags::kMark;
    }
    ++mark_counter;
}

void CPing::ClearMark()
{
    flags &= ~PingFlags::kMark;
    for (BeamFootprint& beam : beams) {
        beam.MutableStatus().status &= ~PingFlags::kMark;
    }
    // Clearing a ping that has no marks counted leaves the counter at 0.
    if (mark_counter > 0) {
        --mark_counter;
    }
}

uint32_t CPing::CountActiveBeams() const
{
    uint32_t n = 0;
    for (const BeamFootprint& beam : beams) {
        if (beam.Status().status & StatusBits::kActive) {
            ++n;
        }
    }
    return n;
}

// Passes an empty SwathEnds, whose count cannot match a ping that has beams, so the ends come from
// the raw offsets or from a walk over the beams.
bool CPing::GetSwathEdges(Position3& first, Position3& second, uint32_t* first_status,
                          uint32_t* second_status) const
{
    return GetSwathEdges(first, second, SwathEnds(), first_status, second_status);
}

// Picks two end beams and returns their absolute positions. A ping without beams or without the
// active bit gives false and leaves the outputs untouched, so callers must test the result. The
// ends come from one of three sources: a short raw-offset list, the ends passed in, or a walk over
// the beam offsets.
bool CPing::GetSwathEdges(Position3& first, Position3& second, const SwathEnds& ends, uint32_t* first_status,
                          uint32_t* second_status) const
{
    if (beams.empty() || !(flags & PingFlags::kActive)) {
        return false;
    }
    size_t a = 0;
    size_t b = 0;
    const std::vector<sRawOffset>& raw_offsets = RawOffsets();
    // With 1 to 49 raw offsets the ends are the first beam and the last one that has an offset:
    // 400 beams with 2 offsets give beams 0 and 1. Neither list is empty here, so subtracting 1
    // cannot wrap.
    if (!raw_offsets.empty() && raw_offsets.size() < 50) {
        b = std::min(beams.size(), raw_offsets.size()) - 1;
    } else if (ends.Count() == beams.size()) {
        // The beam count is the only thing checked, so the caller has to pass ends that were taken
        // from this ping's current beams.
        a = ends.First();
        b = ends.Second();
    } else {
        SwathEnds walked;
        for (size_t i = 0; i < beams.size(); ++i) {
            double x = 0.0, y = 0.0, z = 0.0;
            beams[i].GetOffsets(x, y, z);
            walked.Take(static_cast<uint32_t>(i), x, y);
        }
        a = walked.First();
        b = walked.Second();
    }
    first = GetBeamPosition(static_cast<uint32_t>(a));
    second = GetBeamPosition(static_cast<uint32_t>(b));
    if (first_status != nullptr) {
        *first_status = beams[a].Status().status;
    }
    if (second_status != nullptr) {
        *second_status = beams[b].Status().status;
    }
    return true;
}

void CPing::add_column(const AttributeDefinition& definition)
{
    // The column starts with one row for each beam present now, so beams should be in place before
    // attributes are added. It goes to the end of the list to match the definition just added to
    // the set.
    AttributeContainer column(definition, static_cast<uint32_t>(beams.size()));
    column.owner_ping_id = ping_id_;
    attributes_.Made().columns.push_back(std::move(column));
}

bool CPing::AddAttribute(const AttributeDefinition& definition)
{
    AttributeSet& set = writable_attributes();
    if (!set.Add(definition)) {
        return false;
    }
    add_column(set.At(set.Count() - 1));
    return true;
}

// A ping without attributes answers with one shared empty set, so that reading does not create the
// attribute parts.
const AttributeSet& CPing::Attributes() const
{
    static const AttributeSet empty(AttributeSet::Kind::Ping);
    const AttributeParts* parts = attributes_.Get();
    return parts != nullptr && parts->set ? *parts->set : empty;
}

const std::vector<AttributeContainer>& CPing::AttributeColumns() const
{
    static const std::vector<AttributeContainer> none;
    const AttributeParts* parts = attributes_.Get();
    return parts != nullptr ? parts->columns : none;
}

// The set may be shared, so it is copied before the caller edits it and the other holders keep
// theirs. Changes to the set have to go through here; the columns belong to the ping itself and
// need no such step.
AttributeSet& CPing::writable_attributes()
{
    std::shared_ptr<AttributeSet>& set = attributes_.Made().set;
    if (!set) {
        set = std::make_shared<AttributeSet>(AttributeSet::Kind::Ping);
    } else if (set.use_count() > 1) {
        set = std::make_shared<AttributeSet>(*set);
    }
    return *set;
}

// ---- lookups by beam id ---------------------------------------------------------------------

int64_t CPing::FindBeam(uint16_t beam_id) const
{
    const uint32_t* found = beam_index_.Find(beam_id);
    // The index can be older than the beam list, for example after ResizeBeams has shortened it,
    // so a position past the end counts as not found. The wider signed result keeps -1 apart from
    // all uint32 positions.
    if (found == nullptr || *found >= beams.size()) {
        return -1;
    }
    return *found;
}

std::optional<FootprintStatus> CPing::GetBeamStatusById(uint16_t beam_id) const
{
    const int64_t i = FindBeam(beam_id);
    if (i < 0) {
        return std::nullopt;
    }
    return beams[static_cast<size_t>(i)].Status();
}

bool CPing::SetBeamStatusById(uint16_t beam_id, const FootprintStatus& status)
{
    const int64_t i = FindBeam(beam_id);
    if (i < 0) {
        return false;
    }
    beams[static_cast<size_t>(i)].SetStatus(status);
    return true;
}

int32_t CPing::GetBeamQualityById(uint16_t beam_id) const
{
    const int64_t i = FindBeam(beam_id);
    // A quality is 0 to 255, so -1 can only mean that the id is unknown; GetBeamQuality, which
    // goes by position, answers 0 instead.
    return i < 0 ? -1 : beams[static_cast<size_t>(i)].Quality();
}

bool CPing::SetBeamQualityById(uint16_t beam_id, uint8_t quality)
{
    const int64_t i = FindBeam(beam_id);
    if (i < 0) {
        return false;
    }
    beams[static_cast<size_t>(i)].SetQuality(quality);
    return true;
}

float CPing::GetBeamIntensityById(uint16_t beam_id) const
{
    const int64_t i = FindBeam(beam_id);
    return i < 0 ? -1.0f : beams[static_cast<size_t>(i)].Intensity();
}

bool CPing::SetBeamIntensityById(uint16_t beam_id, float intensity)
{
    const int64_t i = FindBeam(beam_id);
    if (i < 0) {
        return false;
    }
    beams[static_cast<size_t>(i)].SetIntensity(intensity);
    return true;
}

bool CPing::SetBeamPositionById(uint16_t beam_id, double x, double y, double z, bool z_only)
{
    const int64_t i = FindBeam(beam_id);
    if (i < 0) {
        return false;
    }
    SetBeamPosition(static_cast<uint32_t>(i), x, y, z, z_only);
    return true;
}

bool CPing::RemoveBeamById(uint16_t beam_id)
{
    const int64_t found = FindBeam(beam_id);
    if (found < 0) {
        return false;
    }
    // The same row leaves each of the parallel lists, otherwise later beams would be paired with
    // their neighbour's data. The position is checked against the raw footprints and raw offsets
    // first, because those lists can be shorter than the beams.
    const size_t i = static_cast<size_t>(found);
    beams.erase(beams.begin() + static_cast<ptrdiff_t>(i));
    if (i < raw_footprints.footprints.size()) {
        raw_footprints.EraseAt(i);
    }
    if (rare_) {
        rare_->tpu.RemoveBeam(i);
        rare_->launch_angles.RemoveBeam(i);
        std::vector<sRawOffset>& raw_offsets = rare_->raw_offsets;
        if (i < raw_offsets.size()) {
            raw_offsets.erase(raw_offsets.begin() + static_cast<ptrdiff_t>(i));
        }
    }
    for (AttributeContainer& column : attribute_columns()) {
        erase_row(column.table, static_cast<uint32_t>(i));
    }
    // Later beams have moved down by one, so their index entries are now one too high.
    RebuildBeamIndex();
    return true;
}

// ---- comparison -----------------------------------------------------------------------------

bool CPing::operator==(const CPing& other) const
{
    // Compares the positions as stored, so a ping with a node attached does not equal the same
    // ping detached. The index counts too: a ping read without post-processing differs from an
    // indexed one that has beams. Left out are the TPU record, the launch angles, the attributes,
    // the pipe-marker info and ping_value.
    for (int k = 0; k < 3; ++k) {
        if (round6(reduced[k]) != round6(other.reduced[k]) || round6(validated[k]) != round6(other.validated[k])) {
            return false;
        }
    }
    if (time_ != other.time_ || std::memcmp(applied_shift, other.applied_shift, sizeof applied_shift) != 0 ||
        flags != other.flags || ping_id_ != other.ping_id_ || ping_number != other.ping_number ||
        sound_velocity != other.sound_velocity || sound_velocity2 != other.sound_velocity2 ||
        first_value != other.first_value || second_value != other.second_value) {
        return false;
    }
    if (beams != other.beams || raw_footprints != other.raw_footprints || tide != other.tide ||
        RawOffsets() != other.RawOffsets() || mark_counter != other.mark_counter ||
        beam_index_ != other.beam_index_ || tpu_input != other.tpu_input) {
        return false;
    }
    if (!node_ || !other.node_) {
        return !node_ && !other.node_;
    }
    // Samples are compared by content, so two pings may be equal while holding separate copies.
    return *node_ == *other.node_;
}

// ---- IPing ----------------------------------------------------------------------------------

int32_t CPing::GetFileIndex() const
{
    return raw_memory_ && raw_memory_->file_info ? raw_memory_->file_info->file_index : 0;
}

CVEXLOTime CPing::GetTime() const
{
    CVEXLOTime t;
    t.SetTotalSeconds(time_);
    return t;
}

double CPing::GetUnixTime() const
{
    return time_ - kMjdUnixEpoch * 86400.0;
}

// Centimetres to metres: 250 gives 2.5. A beam without an entry gets a zero offset and so is
// placed from the ping's position alone.
Position3 CPing::raw_offset(uint32_t i) const
{
    const std::vector<sRawOffset>& raw_offsets = RawOffsets();
    if (i >= raw_offsets.size()) {
        return {};
    }
    const sRawOffset& o = raw_offsets[i];
    return {o.dx * 0.01, o.dy * 0.01, o.dz * 0.01};
}

// Adds back the sample that AttachNodeData and SetPosition take off. The raw beam positions are
// built on this result, so code that reads the reduced member directly gets only a difference
// while a node is linked.
Position3 CPing::GetReducedPosition() const
{
    Position3 p{reduced[0], reduced[1], reduced[2]};
    if (node_) {
        p = plus(p, {node_->reduced[0], node_->reduced[1], node_->reduced[2]});
    }
    return p;
}

Position3 CPing::GetValidatedPosition() const
{
    Position3 p{validated[0], validated[1], validated[2]};
    if (node_) {
        p = plus(p, {node_->validated[0], node_->validated[1], node_->validated[2]});
    }
    return p;
}

Position3 CPing::GetReducedTransducerPosition(uint32_t i) const
{
    return plus(GetReducedPosition(), raw_offset(i));
}

Position3 CPing::GetTransducerPosition(uint32_t i) const
{
    return plus(GetValidatedPosition(), raw_offset(i));
}

// The caller provides room for six values. The first three are stored in hundredths, so 150000
// gives 1500, and the last three in ten-thousandths, so 1234 gives 0.1234. The reserved field is
// not returned.
void CPing::GetTpuInput(double values[6]) const
{
    values[0] = tpu_input.sound_velocity / 100.0;
    values[1] = tpu_input.horizontal_tpu / 100.0;
    values[2] = tpu_input.vertical_tpu / 100.0;
    values[3] = tpu_input.roll / 10000.0;
    values[4] = tpu_input.pitch / 10000.0;
    values[5] = tpu_input.heading / 10000.0;
}

float CPing::GetTide() const
{
    // With a node linked its tide counts and the ping's own field is ignored. Both are in
    // centimetres.
    return (node_ ? node_->tide : tide) * 0.01f;
}

Position3 CPing::GetRawBeamOffset(uint32_t i) const
{
    Position3 p;
    raw_footprints.At(i).GetOffsets(p.x, p.y, p.z);
    return p;
}

Position3 CPing::GetBeamOffset(uint32_t i) const
{
    Position3 p;
    if (i < beams.size()) {
        beams[i].GetOffsets(p.x, p.y, p.z);
    }
    return p;
}

Position3 CPing::GetLoweredTransducerPosition(uint32_t i) const
{
    Position3 p = GetTransducerPosition(i);
    p.z -= second_value;
    return p;
}

void BeamPositions::Fill(const IPing& ping)
{
    const uint32_t n = ping.GetBeamCount();
    raw.resize(n);
    validated.resize(n);
    // The cast also succeeds for a class derived from CPing, so an override of the position
    // getters there would not be seen on this path.
    if (const auto* own = dynamic_cast<const CPing*>(&ping)) {
        // GetRawBeamPosition and GetBeamPosition with the ping's two positions taken once and
        // the per-beam parts inline; the same sums in the same order, so the same values.
        const Position3 reduced = own->GetReducedPosition();
        const Position3 reference = own->GetValidatedPosition();
        const size_t offsets = own->RawOffsets().size();
        const size_t raws = own->raw_footprints.footprints.size();
        for (uint32_t i = 0; i < n; ++i) {
            const Position3 transducer = i < offsets ? own->raw_offset(i) : Position3{};
            const RawFootprint& footprint = i < raws ? own->raw_footprints.footprints[i] : own->raw_footprints.At(i);
            Position3 raw_offset;
            footprint.GetOffsets(raw_offset.x, raw_offset.y, raw_offset.z);
            Position3 beam_offset;
            own->beams[i].GetOffsets(beam_offset.x, beam_offset.y, beam_offset.z);
            raw[i] = plus(raw_offset, plus(reduced, transducer));
            validated[i] = plus(beam_offset, plus(reference, transducer));
        }
        return;
    }
    // Other kinds of ping are known only by their interface and are asked beam by beam.
    for (uint32_t i = 0; i < n; ++i) {
        raw[i] = ping.GetRawBeamPosition(i);
        validated[i] = ping.GetBeamPosition(i);
    }
}

Position3 CPing::GetRawBeamPosition(uint32_t i) const
{
    return plus(GetRawBeamOffset(i), GetReducedTransducerPosition(i));
}

// For a position past the last beam the beam offset is zero, so the result is the transducer
// position and not an error.
Position3 CPing::GetBeamPosition(uint32_t i) const
{
    return plus(GetBeamOffset(i), GetTransducerPosition(i));
}

uint16_t CPing::GetBeamId(uint32_t i) const
{
    return i < beams.size() ? static_cast<uint16_t>(beams[i].BeamId()) : 0;
}

const FootprintStatus& CPing::GetBeamStatus(uint32_t i) const
{
    return i < beams.size() ? beams[i].Status() : kNoStatus;
}

uint8_t CPing::GetBeamQuality(uint32_t i) const
{
    return i < beams.size() ? beams[i].Quality() : 0;
}

float CPing::GetBeamIntensity(uint32_t i) const
{
    return i < beams.size() ? beams[i].Intensity() : 0.0f;
}

double CPing::GetTravelTime(uint32_t i) const
{
    // The stored count is in units of 1e-7, so 1000000 gives 0.1.
    return raw_footprints.At(i).travel_time * 1e-7;
}

float CPing::GetHorizontalTpu(uint32_t i) const
{
    return rare_ && i < rare_->tpu.horizontal.size() ? rare_->tpu.horizontal[i] : 0.0f;
}

float CPing::GetVerticalTpu(uint32_t i) const
{
    return rare_ && i < rare_->tpu.vertical.size() ? rare_->tpu.vertical[i] : 0.0f;
}

double CPing::GetLaunchAngle1(uint32_t i) const
{
    // A stored 16384 gives 90 degrees here, but 45 in GetLaunchAngle2, whose full scale is 90 and
    // not 180.
    return rare_ && i < rare_->launch_angles.beams.size() ? rare_->launch_angles.beams[i].azimuth * (180.0 / 32768.0)
                                                          : 0.0;
}

double CPing::GetLaunchAngle2(uint32_t i) const
{
    return rare_ && i < rare_->launch_angles.beams.size()
               ? rare_->launch_angles.beams[i].depression * (90.0 / 32768.0)
               : 0.0;
}

// Averages every step-th beam: 10 beams with step 4 use beams 0, 4 and 8. Without raw offsets the
// ping's height is the same for each beam and is added once at the end, so offsets of -10, -12 and
// -14 under a validated z of -2 give -14. With raw offsets it differs by beam and goes into the
// sum. No beams give 0.
double CPing::GetMeanBeamHeight(uint32_t step) const
{
    // A step of 0 would never advance the loop.
    if (step == 0) {
        step = 1;
    }
    const bool no_offsets = RawOffsets().empty();
    double sum = 0.0;
    size_t k = 0;
    for (size_t i = 0; i < beams.size(); i += step) {
        double x = 0.0, y = 0.0, z = 0.0;
        beams[i].GetOffsets(x, y, z);
        sum += no_offsets ? z : z + GetTransducerPosition(static_cast<uint32_t>(i)).z;
        ++k;
    }
    if (k == 0) {
        return 0.0;
    }
    return no_offsets ? sum / static_cast<double>(k) + GetValidatedPosition().z : sum / static_cast<double>(k);
}

void CPing::SetBeamStatus(uint32_t i, const FootprintStatus& status)
{
    if (i < beams.size()) {
        beams[i].SetStatus(status);
    }
}

void CPing::ApplyBeamStatusMask(const FootprintStatusChange& change)
{
    for (BeamFootprint& beam : beams) {
        beam.ApplyChange(change);
    }
}

// Takes an absolute position and stores what remains after subtracting the same base that
// GetRawBeamPosition adds. With z_only the horizontal offsets stay as they are. An index without a
// raw footprint is ignored.
void CPing::SetRawBeamPosition(uint32_t i, double x, double y, double z, bool z_only)
{
    if (i >= raw_footprints.footprints.size()) {
        return;
    }
    const Position3 base = GetReducedTransducerPosition(i);
    RawFootprint& raw = raw_footprints.footprints[i];
    if (z_only) {
        raw.SetHeightOnly(z - base.z);
    } else {
        raw.SetOffsets(x - base.x, y - base.y, z - base.z);
    }
}

void CPing::SetBeamPosition(uint32_t i, double x, double y, double z, bool z_only)
{
    if (i >= beams.size()) {
        return;
    }
    // This is the base that GetBeamPosition adds, node sample included, so the position reads back
    // as given, up to the precision of the beam's stored offset.
    const Position3 base = GetTransducerPosition(i);
    SetBeamOffset(i, x - base.x, y - base.y, z - base.z, z_only);
}

void CPing::SetBeamOffset(uint32_t i, double x, double y, double z, bool z_only)
{
    if (i >= beams.size()) {
        return;
    }
    if (z_only) {
        beams[i].SetHeightOnly(z);
    } else {
        beams[i].SetOffsets(x, y, z);
    }
}

// Adds a shift to the validated position and to the running total kept in packed integers. The
// packing may need a coarser unit than the ping's, and the flags then take that unit over.
void CPing::ApplyShift(double dx, double dy, double dz)
{
    const uint32_t before = flags & Resolution::kMask;
    const PackedOffsets32 packed = PackOffsets32(dx, dy, dz, before);
    flags = (flags & Resolution::kClear) | packed.resolution;
    if (packed.resolution != before) {
        // The shift applied so far is kept in the unit of the new resolution, so that the
        // sum below adds integers of one unit.
        double x = 0.0, y = 0.0, z = 0.0;
        // The old total has to be read with the bits saved in before, as the flags already hold
        // the new unit. A total of 1500 millimetres becomes 150 when the unit changes to
        // centimetres.
        UnpackOffsets(applied_shift[0], applied_shift[1], applied_shift[2], before, x, y, z);
        const PackedOffsets32 moved = PackOffsets32(x, y, z, packed.resolution);
        applied_shift[0] = moved.x;
        applied_shift[1] = moved.y;
        applied_shift[2] = moved.z;
    }
    applied_shift[0] = wrapping_add(applied_shift[0], packed.x);
    applied_shift[1] = wrapping_add(applied_shift[1], packed.y);
    applied_shift[2] = wrapping_add(applied_shift[2], packed.z);
    double x = 0.0, y = 0.0, z = 0.0;
    // The shift is unpacked again so that the position moves by exactly what was recorded: in
    // centimetres a dx of 1.234 is stored as 123 and moves the ping by 1.23.
    UnpackOffsets(packed, x, y, z);
    validated[0] += x;
    validated[1] += y;
    validated[2] += z;
}

// Unlike AttachNodeData this leaves the positions alone, so they must already be differences from
// the given sample. Passing null drops the link without adding the old sample back.
void CPing::SetNodeLink(std::shared_ptr<const CSPDNodeData> sample)
{
    node_ = std::move(sample);
    if (node_) {
        TakeNodeFlags();
    }
}

// Replaces the ping's stored record with its present state. It refuses, before changing anything,
// when there is no stored packet, the file index is outside the pool, or the file is not open in
// mode 1.
bool CPing::WriteBack(IPingFileAccess& files)
{
    if (!raw_memory_ || raw_memory_->packets.empty()) {
        return false;
    }
    GenBin2::FilePool& pool = files.GetFilePool();
    const int32_t index = GetFileIndex();
    if (index < 0 || static_cast<uint32_t>(index) >= pool.Size()) {
        return false;
    }
    GenBin2::File* file = pool.GetFile(static_cast<uint32_t>(index));
    if (file == nullptr || !file->is_open() || file->mode() != 1) {
        return false;
    }
    // The record must hold absolute positions, so the sample is folded in first. This comes after
    // the checks, so a refused call keeps its node, but the ping stays detached afterwards even if
    // the modification fails.
    DetachNodeData();
    // The header data describes the record as it was stored, with its old length, type and
    // version, and so must come from the same packet as file_offset, the first one.
    const StoredPacket& stored = raw_memory_->packets.front();
    GenBin2::RecordModification modification;
    modification.file_index = static_cast<uint32_t>(index);
    modification.position = file_offset;
    modification.header.stream_id = stored.stream_id;
    modification.header.length = static_cast<uint32_t>(stored.bytes.size());
    modification.header.key1 = stored.packet_type;
    modification.header.version = stored.packet_version;
    modification.version = static_cast<uint16_t>(stored.packet_version);
    modification.object = this;
    return files.GetRecordModifier().ModifyRecord(modification, true);
}

} // namespace Vexlo::Spd2
