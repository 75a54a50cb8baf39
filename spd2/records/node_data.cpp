/*
 * Stores, reads, blends and edits one node sample. Writing and reading follow the same field order
 * per layout: layout 5 holds positions as doubles and the attribute values as raw bytes, while the
 * older ones hold positions as integers in a unit kept in the status flags. Both Read overloads
 * end in read_body, which first prepares the attribute row, then sets defaults, reads the fields
 * and finally derives the active flag. The tide methods share a rule: while kTideContained is set,
 * validated[2] includes the tide, which is kept in hundredths.
 */
#include "spd2/records/node_data.h"

#include "numerics/numeric_helpers.h"
#include "spd2/records/packed_offsets.h"
#include "spd2/records/record_io.h"

#include <algorithm>
#include <cstring>

namespace Vexlo::Spd2 {

namespace {

const char* const kNodeDataWriteTag = "SPDNODEDATA";
const char* const kNodeDataReadTag = "SPD NODE DATA";

void write_triple(IArchive& archive, int32_t x, int32_t y, int32_t z)
{
    archive.write_int32(x).write_int32(y).write_int32(z);
}

// Difference of two packed integers as the stored layout takes it: modulo 2^32.
int32_t wrapped_difference(int32_t a, int32_t b)
{
    // Subtracting as unsigned wraps where signed overflow would be undefined: 2147483647 minus -1
    // gives -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Layout 5's fixed part: bytes before the attribute values.
constexpr size_t kLayout5Fixed = 99;
// The terms stand in stored order, so their running sums are the offsets used in read_body:
// reduced at 16, validated at 40, tide at 64, the floats from 66, status at 86 and update at 98.
static_assert(8 + 2 + 2 + 4 + 3 * 8 + 3 * 8 + 2 + 5 * 4 + 4 + 4 + 4 + 1 == kLayout5Fixed);

// The value row of a fresh sample, made once: copying it is cheaper than building the set.
const AttributeTable& default_node_row()
{
    // Made on the first call and kept for the whole run, so references to the row stay valid.
    static const AttributeTable row = AttributeTable::PackedRow(MakeNodeAttributeSet());
    return row;
}

// Whether the table is the packed row of a set with the same definitions as set, so that
// resetting its values gives what a new row of set would hold.
bool is_packed_row_of(const AttributeTable& table, const AttributeSet& set)
{
    // The cheap comparisons come first, and the definitions are walked only when those agree.
    // Names are compared by their text, since two equal sets may hold them at different addresses.
    const AttributeSet& held = table.Set();
    if (!table.IsPackedRow() || held.GetKind() != set.GetKind() || held.Count() != set.Count() ||
        held.ColumnsById() != set.ColumnsById() || table.Bytes().size() != set.RecordSize()) {
        return false;
    }
    const std::vector<AttributeDefinition>& a = held.Definitions();
    const std::vector<AttributeDefinition>& b = set.Definitions();
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].type != b[i].type || a[i].size != b[i].size ||
            a[i].alignment != b[i].alignment || a[i].init != b[i].init ||
            std::strcmp(a[i].name, b[i].name) != 0 || std::strcmp(a[i].type_name, b[i].type_name) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

CSPDNodeData::CSPDNodeData() : attributes(default_node_row()) {}

void CSPDNodeData::serialize_to(IArchive& archive, int32_t version) const
{
    // Layout 5 has no version byte of its own, so a reader must learn the layout elsewhere, as
    // CSPDNode does from its own.
    if (version == 0 || version == 5) {
        archive.write_double(time.GetTotalSeconds());
        archive.write_uint16(static_cast<uint16_t>(object_id));
        archive.write_int16(static_cast<int16_t>(adjustment_id));
        archive.write_int32(node_id);
        for (double v : reduced) {
            archive.write_double(v);
        }
        for (double v : validated) {
            archive.write_double(v);
        }
        archive.write_int16(tide);
        archive.write_float(heading).write_float(pitch).write_float(roll).write_float(heave);
        archive.write_float(depth_below_waterline);
        archive.write_uint32(status).write_uint32(node_status);
        archive.write_int32(position_mode);
        archive.write_uint8(update);
        // Neither the size nor the definitions of the values are stored: the reader must be given
        // a set with the same record size and meaning.
        const AttributeBytes& values = attributes.Bytes();
        if (!values.empty()) {
            archive.write_bytes(values.data(), static_cast<int32_t>(values.size()));
        }
        return;
    }
    // Layouts 1 and 2 can be read but not written. The test comes before the first byte of the
    // older layouts.
    if (version != 3 && version != 4) {
        archive.fail(7, kNodeDataWriteTag);
    }
    // The validated position starts from the resolution the reduced one ended with, because the
    // status flags have room for one unit for both.
    PackedOffsets32 r = PackOffsets32(reduced[0], reduced[1], reduced[2], status);
    const PackedOffsets32 v = PackOffsets32(validated[0], validated[1], validated[2], r.resolution);
    if (v.resolution != r.resolution) {
        // Both are read with the one resolution of the flags: the reduced position follows
        // the validated one to its coarser unit.
        r = PackOffsets32(reduced[0], reduced[1], reduced[2], v.resolution);
    }
    archive.write_uint8(static_cast<uint8_t>(version));
    archive.write_double(time.GetTotalSeconds());
    // What layout 3 leaves out here and below comes back as defaults: object and node id 0,
    // adjustment id -1, depth 0 and update 0.
    if (version == 4) {
        archive.write_uint16(static_cast<uint16_t>(object_id));
        archive.write_int16(static_cast<int16_t>(adjustment_id));
        archive.write_int32(node_id);
    }
    write_triple(archive, r.x, r.y, r.z);
    write_triple(archive, v.x, v.y, v.z);
    // Validated minus reduced, so 1500 and 1480 give 20. read_body reads these only to get past
    // them.
    write_triple(archive, wrapped_difference(v.x, r.x), wrapped_difference(v.y, r.y), wrapped_difference(v.z, r.z));
    archive.write_int16(tide);
    archive.write_float(heading).write_float(pitch).write_float(roll).write_float(heave);
    if (version == 4) {
        archive.write_float(depth_below_waterline);
    }
    // The unit in the stored flags must be the one used for packing, which may differ from the one
    // in status. The sample's own status is not changed.
    archive.write_uint32((status & Resolution::kClear) | v.resolution);
    archive.write_uint32(node_status);
    archive.write_int32(position_mode);
    if (version == 4) {
        archive.write_uint8(update);
    }
}

void CSPDNodeData::Read(IArchive& archive, int32_t version, const AttributeSet& set)
{
    read_body(archive, version, set, nullptr);
}

// row serves a whole stream: the first call fills it, and later calls copy it instead of examining
// set again. The caller must therefore keep one row per set.
void CSPDNodeData::Read(IArchive& archive, int32_t version, const AttributeSet& set, AttributeTable& row)
{
    read_body(archive, version, set, &row);
}

// A failed read does not leave the sample as it was: the attribute row and several fields are
// reset before the version is even tested.
void CSPDNodeData::read_body(IArchive& archive, int32_t version, const AttributeSet& set, AttributeTable* row)
{
    // The value block is allocated before it is read: it must fit in what the packet holds.
    // A stream's row already made is a row of set (the caller's contract): its size is the
    // set's record size without walking the definitions again.
    const bool row_made = row != nullptr && row->IsPackedRow();
    CheckedCount(archive, 1, row_made ? row->Bytes().size() : set.RecordSize(), kNodeDataReadTag);
    if (row != nullptr) {
        if (!row_made) {
            // The set is recognised once per stream, not once per sample: a set with the
            // default node definitions takes the default row itself, which every new sample
            // already holds, so that such samples match the row by the address of its set.
            const AttributeTable& fresh = default_node_row();
            *row = is_packed_row_of(fresh, set) ? fresh : AttributeTable::PackedRow(set);
        }
        // Comparing addresses is enough here, because samples made from the same row share its
        // set.
        if (&attributes.Set() == &row->Set()) {
            // The row's values are the defaulted ones (nothing writes the caller's row); the
            // sizes are equal, so the copy reuses the sample's storage.
            attributes.Bytes() = row->Bytes();
        } else {
            attributes = *row; // shares the set and the layout, copies the (defaulted) values
        }
    } else if (is_packed_row_of(attributes, set)) {
        attributes.ResetValues(); // the same row a new one would be, without its allocations
    } else {
        attributes = AttributeTable::PackedRow(set);
    }
    // Some layouts lack these fields, so a reused sample would otherwise carry over the values of
    // the one read before.
    position_mode = 0;
    object_id = 0;
    node_id = 0;
    depth_below_waterline = 0.0f;
    adjustment_id = -1;
    update = 0;
    // Version 0 is accepted for writing only; a reader has to name the layout as 5.
    if (version < 1 || version > 5) {
        RecomputeActive();
        archive.fail(7, kNodeDataReadTag);
    }
    double seconds = 0.0;
    // This branch and the next read the same layout in two ways, so a change to one must be made
    // in the other and in serialize_to.
    if (version == 5 && archive.numbers_are_raw_bytes()) {
        // The numbers are their little-endian bytes: the fixed part (offsets as in the file
        // comment) in one read instead of one call per field.
        uint8_t fixed[kLayout5Fixed];
        archive.read_bytes(fixed, static_cast<int32_t>(kLayout5Fixed));
        time.SetTotalSeconds(StoredNumber<double>(fixed, 0));
        object_id = StoredNumber<uint16_t>(fixed, 8);
        adjustment_id = StoredNumber<int16_t>(fixed, 10);
        node_id = StoredNumber<int32_t>(fixed, 12);
        for (size_t k = 0; k < 3; ++k) {
            // The three doubles of each position lie together: for k = 1 reduced is read at 24 and
            // validated at 48.
            reduced[k] = StoredNumber<double>(fixed, 16 + 8 * k);
            validated[k] = StoredNumber<double>(fixed, 40 + 8 * k);
        }
        tide = StoredNumber<int16_t>(fixed, 64);
        heading = StoredNumber<float>(fixed, 66);
        pitch = StoredNumber<float>(fixed, 70);
        roll = StoredNumber<float>(fixed, 74);
        heave = StoredNumber<float>(fixed, 78);
        depth_below_waterline = StoredNumber<float>(fixed, 82);
        status = StoredNumber<uint32_t>(fixed, 86);
        node_status = StoredNumber<uint32_t>(fixed, 90);
        position_mode = StoredNumber<int32_t>(fixed, 94);
        update = fixed[98];
    } else if (version == 5) {
        // For archives that do not store numbers as plain bytes, each field goes through its own
        // typed call, in the written order.
        archive.read_double(seconds);
        time.SetTotalSeconds(seconds);
        uint16_t object = 0;
        int16_t adjustment = 0;
        archive.read_uint16(object).read_int16(adjustment).read_int32(node_id);
        object_id = object;
        adjustment_id = adjustment;
        for (double& v : reduced) {
            archive.read_double(v);
        }
        for (double& v : validated) {
            archive.read_double(v);
        }
        archive.read_int16(tide);
        archive.read_float(heading).read_float(pitch).read_float(roll).read_float(heave);
        archive.read_float(depth_below_waterline);
        archive.read_uint32(status).read_uint32(node_status);
        archive.read_int32(position_mode);
        archive.read_uint8(update);
    }
    if (version == 5) {
        AttributeBytes& values = attributes.Bytes();
        if (!values.empty()) {
            // Overwrites the defaults the row was given above; the number of bytes comes from the
            // set.
            archive.read_bytes(values.data(), static_cast<int32_t>(values.size()));
        }
        RecomputeActive();
        return;
    }
    uint8_t layout = 0;
    archive.read_uint8(layout); // the layout number, not looked at
    archive.read_double(seconds);
    time.SetTotalSeconds(seconds);
    if (version == 4) {
        uint16_t object = 0;
        int16_t adjustment = 0;
        archive.read_uint16(object).read_int16(adjustment).read_int32(node_id);
        object_id = object;
        adjustment_id = adjustment;
    }
    int32_t r[3] = {};
    int32_t v[3] = {};
    int32_t difference[3] = {};
    archive.read_int32(r[0]).read_int32(r[1]).read_int32(r[2]);
    archive.read_int32(v[0]).read_int32(v[1]).read_int32(v[2]);
    // Read to keep the stream in step; the positions come from r and v alone.
    archive.read_int32(difference[0]).read_int32(difference[1]).read_int32(difference[2]);
    archive.read_int16(tide);
    archive.read_float(heading).read_float(pitch).read_float(roll).read_float(heave);
    if (version == 4) {
        archive.read_float(depth_below_waterline);
    }
    archive.read_uint32(status);
    // The layouts grow by fields: 67 bytes in layout 1, 71 with node status in 2, 75 with position
    // mode in 3, and 88 in 4 with the ids, depth and update.
    if (version >= 2) {
        archive.read_uint32(node_status);
    }
    if (version >= 3) {
        archive.read_int32(position_mode);
    }
    if (version == 4) {
        archive.read_uint8(update);
    }
    // Unpacking has to wait until status is read, because the unit of the integers is in its flags
    // and status is stored after them.
    UnpackOffsets(r[0], r[1], r[2], status, reduced[0], reduced[1], reduced[2]);
    UnpackOffsets(v[0], v[1], v[2], status, validated[0], validated[1], validated[2]);
    RecomputeActive();
}

// The active flag is always the opposite of kInactive, so whatever a file stored in it is
// replaced.
void CSPDNodeData::RecomputeActive()
{
    if ((status & NodeFlags::kInactive) == 0) {
        status |= NodeFlags::kActive;
    } else {
        status &= ~NodeFlags::kActive;
    }
}

CSPDNodeData CSPDNodeData::Interpolate(double t, const CSPDNodeData& a, const CSPDNodeData& b)
{
    const double ta = a.time.GetTotalSeconds();
    const double tb = b.time.GetTotalSeconds();
    // Written as a negation so that a time that is not a number also ends here, with a copy of a.
    if (!(t > ta)) {
        return a;
    }
    if (!(t < tb) || ta == tb) {
        return !(t < tb) ? b : a;
    }
    // Here ta < t < tb, so the divisor is positive and f lies between 0 and 1. For ta = 10, tb =
    // 20 and t = 12, f is 0.2, and depths of 100 and 110 give 102.
    const double f = (t - ta) / (tb - ta);
    const double g = 1.0 - f;
    // A new sample brings the default attribute row; the attribute values of a and b are not
    // blended.
    CSPDNodeData result;
    result.time.SetTotalSeconds(t);
    result.object_id = a.object_id;
    result.adjustment_id = a.adjustment_id;
    result.node_id = a.node_id;
    result.position_mode = a.position_mode;
    // A flag stays only where both samples have it. The ids and position mode above come from the
    // earlier sample, as they cannot be blended.
    result.status = a.status & b.status;
    result.node_status = a.node_status & b.node_status;
    result.update = a.update & b.update;
    for (int i = 0; i < 3; ++i) {
        result.reduced[i] = a.reduced[i] * g + b.reduced[i] * f;
        result.validated[i] = a.validated[i] * g + b.validated[i] * f;
    }
    result.tide = TruncToInt16(a.tide * g + b.tide * f);
    // Angles wrap round, so a plain weighted mean will not do: halfway between 350 and 10 degrees
    // it would give 180.
    result.heading = static_cast<float>(InterpolateAngleFraction(f, a.heading, b.heading));
    result.pitch = static_cast<float>(a.pitch * g + b.pitch * f);
    result.roll = static_cast<float>(a.roll * g + b.roll * f);
    result.heave = static_cast<float>(a.heave * g + b.heave * f);
    result.depth_below_waterline = static_cast<float>(a.depth_below_waterline * g + b.depth_below_waterline * f);
    return result;
}

CSPDNodeData CSPDNodeData::Interpolate(const CVEXLOTime& t, const CSPDNodeData& a, const CSPDNodeData& b)
{
    return Interpolate(t.GetTotalSeconds(), a, b);
}

// Differs from a new sample in keeping its attribute set and resetting only the values. The
// adjustment id becomes 0 here, whereas read_body starts from -1.
void CSPDNodeData::Reset()
{
    time = CVEXLOTime();
    object_id = 0;
    adjustment_id = 0;
    node_id = 0;
    std::fill(std::begin(reduced), std::end(reduced), 0.0);
    std::fill(std::begin(validated), std::end(validated), 0.0);
    tide = 0;
    update = 0;
    node_status = 0;
    status = 0;
    position_mode = 0;
    heading = roll = pitch = heave = depth_below_waterline = 0.0f;
    attributes.ResetValues();
}

// Bit 1 selects the reduced position and bit 2 the validated one, so 3 sets both and 0 none. The
// tide and its flag are not touched.
void CSPDNodeData::SetPosition(uint32_t mask, double x, double y, double z)
{
    if ((mask & 1) != 0) {
        reduced[0] = x;
        reduced[1] = y;
        reduced[2] = z;
    }
    if ((mask & 2) != 0) {
        validated[0] = x;
        validated[1] = y;
        validated[2] = z;
    }
}

void CSPDNodeData::SetPosition(uint32_t mask, const double point[3])
{
    SetPosition(mask, point[0], point[1], point[2]);
}

// Moves only the validated position; the reduced one stays as the base RestoreValidated returns
// to.
void CSPDNodeData::Translate(double dx, double dy, double dz)
{
    validated[0] += dx;
    validated[1] += dy;
    validated[2] += dz;
}

// Takes the contained tide out of the height again: a tide of 150 lowers validated[2] by 1.5.
// Clearing the flag makes a second call do nothing.
void CSPDNodeData::ApplyTide()
{
    if ((status & NodeFlags::kTideContained) == 0) {
        return;
    }
    validated[2] -= static_cast<float>(tide) * 0.01f;
    status &= ~NodeFlags::kTideContained;
    tide = 0;
}

void CSPDNodeData::SetTide(double value)
{
    // The old tide is removed first so that tides do not add up. From a height of 10, SetTide(1.5)
    // gives 11.5 and a later SetTide(2.0) gives 12, not 13.5.
    ApplyTide();
    validated[2] += value;
    status |= NodeFlags::kTideContained;
    tide = RoundToInt16(value * 100.0);
}

void CSPDNodeData::RestoreValidated()
{
    std::copy(std::begin(reduced), std::end(reduced), std::begin(validated));
    // The copied height has no tide in it, so while the flag is set the tide must be added back to
    // keep the two in agreement.
    if ((status & NodeFlags::kTideContained) != 0) {
        validated[2] += static_cast<float>(tide) * 0.01f;
    }
}

std::string CSPDNodeData::NodeStatusName() const
{
    // Compares the whole value, not single bits, so a combination such as 0x10001 is an unhandled
    // status.
    switch (node_status) {
    case 0: return "Ok";
    case 1: return "Bad Data";
    case 0x10000: return "Old Data";
    case 0x20000: return "No Data";
    case 0x100000: return "Bad Geoid";
    case 0x200000: return "No Rotation";
    case 0x10000000: return "Predicted";
    case 0x20000000: return "Too Old";
    default: return "Unhandled Status";
    }
}

// Numbers are compared exactly, so a sample holding a value that is not a number is unequal even
// to itself. The attribute sets count as equal by column count, columns by id and value bytes;
// names are not compared, unlike in is_packed_row_of.
bool CSPDNodeData::operator==(const CSPDNodeData& other) const
{
    const AttributeSet& s = attributes.Set();
    const AttributeSet& o = other.attributes.Set();
    return object_id == other.object_id && adjustment_id == other.adjustment_id && node_id == other.node_id &&
           time.GetDay() == other.time.GetDay() && time.GetSeconds() == other.time.GetSeconds() &&
           std::equal(std::begin(reduced), std::end(reduced), std::begin(other.reduced)) &&
           std::equal(std::begin(validated), std::end(validated), std::begin(other.validated)) &&
           tide == other.tide && heading == other.heading && pitch == other.pitch && roll == other.roll &&
           heave == other.heave && depth_below_waterline == other.depth_below_waterline &&
           status == other.status && node_status == other.node_status && update == other.update &&
           position_mode == other.position_mode && s.Count() == o.Count() && s.ColumnsById() == o.ColumnsById() &&
           attributes.Bytes() == other.attributes.Bytes();
}

} // namespace Vexlo::Spd2
