/*
 * Keeps bounding boxes and footprint counts per system and transducer, stores them, and totals
 * them over the entries. Each total box takes the same path: a small function picks one box per
 * entry, total() unites those that qualify, and rect_of() drops z for the rectangle forms. Because
 * an empty box is all zeros rather than flagged, code that unites boxes must keep it out, or the
 * result would stretch to the origin.
 */
#include "spd2/records/system_extents.h"

#include "spd2/records/record_io.h"

#include <algorithm>

namespace Vexlo::Spd2 {

namespace {

void write_box(IArchive& archive, const Box& box)
{
    for (double v : box) {
        archive.write_double(v);
    }
}

void read_box(IArchive& archive, Box& box)
{
    for (double& v : box) {
        archive.read_double(v);
    }
}

Box union_of(const Box& a, const Box& b)
{
    return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::min(a[2], b[2]),
            std::max(a[3], b[3]), std::max(a[4], b[4]), std::max(a[5], b[5])};
}

bool all_zero(const Box& box)
{
    return std::all_of(box.begin(), box.end(), [](double v) { return v == 0.0; });
}

template <typename Pick> Box total(const std::vector<SystemExtents>& entries, Pick pick)
{
    Box result{};
    bool any = false;
    for (const SystemExtents& entry : entries) {
        const Box box = pick(entry);
        // A box around a single point, or along one axis, has no extent in x or y and is skipped,
        // as is one whose x or y extent is NaN.
        if (box[3] - box[0] > 0.0 && box[4] - box[1] > 0.0) {
            // The first qualifying box replaces the zero start value: uniting a box from x 500 to
            // 600 with it would give 0 to 600.
            result = any ? union_of(result, box) : box;
            any = true;
        }
    }
    return result;
}

CRealRectPosUp rect_of(const Box& box)
{
    // When no entry qualifies, this is the rectangle of the all-zero box, at the origin.
    return RectFromBoxCorners(box[0], box[1], box[2], box[3], box[4], box[5]);
}

} // namespace

CRealRectPosUp RectFromBoxCorners(double x1, double y1, double, double x2, double y2, double)
{
    return CRealRectPosUp(x1, y1, x2, y2);
}

void SystemExtents::Include(double x, double y, double z)
{
    const double p[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        // Starting from an all-zero box, x = 500 would only raise the maximum and leave the
        // minimum at 0, which is why the box must already hold a point. A NaN coordinate fails
        // both tests and changes nothing.
        if (p[i] < raw_box[static_cast<size_t>(i)]) {
            raw_box[static_cast<size_t>(i)] = p[i];
        } else if (p[i] > raw_box[static_cast<size_t>(i) + 3]) {
            raw_box[static_cast<size_t>(i) + 3] = p[i];
        }
    }
}

Box SystemExtents::CombinedBox() const
{
    // Without validated footprints the validated box means nothing, so the inactive box stands
    // alone.
    if (validated_count == 0) {
        return inactive_box;
    }
    // An all-zero inactive box is left out even when its count is above 0, since the union would
    // pull the validated box to the origin.
    if (inactive_count == 0 || all_zero(inactive_box)) {
        return validated_box;
    }
    return union_of(validated_box, inactive_box);
}

void SystemExtents::serialize_to(IArchive& archive, int32_t) const
{
    // Fixed once, so that the version byte and the fields written after it agree. An entry with
    // version 1 is written without its inactive box and count.
    const uint8_t layout = version == 1 ? 1 : 2;
    archive.write_uint8(layout);
    archive.write_int32(system_id).write_int32(transducer_id);
    write_box(archive, raw_box);
    write_box(archive, validated_box);
    if (layout == 2) {
        write_box(archive, inactive_box);
        archive.write_uint32(inactive_count);
    }
    archive.write_uint32(raw_count).write_uint32(validated_count);
}

void SystemExtents::serialize_from(IArchive& archive)
{
    archive.read_uint8(version);
    if (version != 1 && version != 2) {
        archive.fail(7, "System EXTENTS");
    }
    archive.read_int32(system_id).read_int32(transducer_id);
    read_box(archive, raw_box);
    read_box(archive, validated_box);
    // The inactive box and count lie between the validated box and the raw count, so this must
    // stay in the same place as in serialize_to.
    if (version == 2) {
        read_box(archive, inactive_box);
        archive.read_uint32(inactive_count);
    }
    archive.read_uint32(raw_count).read_uint32(validated_count);
}

void SystemExtentsContainer::Clear()
{
    version = 2;
    entries.clear();
}

SystemExtents* SystemExtentsContainer::Find(int32_t system)
{
    // The pointer refers into the vector and is valid only until entries grows, shrinks or is
    // cleared. Entries for several transducers can share a system id; this form finds just the
    // first.
    for (SystemExtents& entry : entries) {
        if (entry.system_id == system) {
            return &entry;
        }
    }
    return nullptr;
}

SystemExtents* SystemExtentsContainer::Find(int32_t system, int32_t transducer)
{
    for (SystemExtents& entry : entries) {
        if (entry.system_id == system && entry.transducer_id == transducer) {
            return &entry;
        }
    }
    return nullptr;
}

void SystemExtentsContainer::serialize_to(IArchive& archive, int32_t) const
{
    // This byte is independent of the entries, each of which writes its own version.
    archive.write_uint8(version == 1 ? 1 : 2);
    archive.write_uint32(static_cast<uint32_t>(entries.size()));
    for (const SystemExtents& entry : entries) {
        entry.serialize_to(archive, 0);
    }
}

void SystemExtentsContainer::serialize_from(IArchive& archive)
{
    const char* const tag = "System EXTENTS CONTAINER";
    archive.read_uint8(version);
    if (version != 1 && version != 2) {
        archive.fail(7, tag);
    }
    uint32_t count = 0;
    // A version 1 entry takes 1 + 8 + 96 + 8 = 113 bytes, so a count of 2 is accepted only if at
    // least 226 bytes remain.
    archive.read_uint32(count);
    // The smallest stored entry is one of version 1.
    entries.resize(CheckedCount(archive, count, 113, tag));
    for (SystemExtents& entry : entries) {
        entry.serialize_from(archive);
    }
}

Box SystemExtentsContainer::TotalBoundsA() const
{
    return total(entries, [](const SystemExtents& e) { return e.raw_box; });
}

Box SystemExtentsContainer::TotalBoundsB() const
{
    return total(entries, [](const SystemExtents& e) { return e.validated_box; });
}

Box SystemExtentsContainer::TotalBoundsInactive() const
{
    return total(entries, [](const SystemExtents& e) { return e.inactive_box; });
}

Box SystemExtentsContainer::TotalBoundsCombined() const
{
    // The boxes are combined per entry before the extent test, so an entry with only inactive
    // footprints still contributes.
    return total(entries, [](const SystemExtents& e) { return e.CombinedBox(); });
}

CRealRectPosUp SystemExtentsContainer::RawRect() const
{
    return rect_of(TotalBoundsA());
}

CRealRectPosUp SystemExtentsContainer::ValidatedRect() const
{
    return rect_of(TotalBoundsB());
}

CRealRectPosUp SystemExtentsContainer::InactiveRect() const
{
    return rect_of(TotalBoundsInactive());
}

CRealRectPosUp SystemExtentsContainer::CombinedRect() const
{
    return rect_of(TotalBoundsCombined());
}

uint64_t SystemExtentsContainer::RawCount() const
{
    // Summed in 64 bits because the stored counts are 32-bit: two entries of 3000000000 already
    // exceed that range.
    uint64_t n = 0;
    for (const SystemExtents& e : entries) {
        n += e.raw_count;
    }
    return n;
}

uint64_t SystemExtentsContainer::ValidatedCount() const
{
    uint64_t n = 0;
    for (const SystemExtents& e : entries) {
        n += e.validated_count;
    }
    return n;
}

uint64_t SystemExtentsContainer::InactiveCount() const
{
    uint64_t n = 0;
    for (const SystemExtents& e : entries) {
        n += e.inactive_count;
    }
    return n;
}

uint64_t SystemExtentsContainer::ValidatedAndInactiveCount() const
{
    return ValidatedCount() + InactiveCount();
}

} // namespace Vexlo::Spd2
