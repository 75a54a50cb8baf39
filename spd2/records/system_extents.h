// The boxes that the footprints written so far occupy, per system and transducer, with their
// footprint counts; the container is the file's "Extents" packet.
//
// Entry layout (little-endian; 165 bytes in version 2, 113 in version 1):
//   0 uint8 version   1 int32 system id   5 int32 transducer id   9 raw box (6 doubles)
//   57 validated box (6 doubles)   105 inactive box (6 doubles, version 2 only)
//   153 uint32 inactive count (version 2 only)   157 uint32 raw count (105 in version 1)
//   161 uint32 validated count (109 in version 1)
// A box is min x, min y, min z, max x, max y, max z; all zero stands for an empty box.
// Container: uint8 version (1 or 2); uint32 count; the entries.
#pragma once

#include "numerics/real_rect.h"
#include "foundation/archive/archive.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Vexlo::Spd2 {

using Box = std::array<double, 6>;

class SystemExtents : public ISerializable {
public:
    static uint8_t Version() { return 2; }

    SystemExtents() = default;
    SystemExtents(int32_t system, int32_t transducer) : system_id(system), transducer_id(transducer) {}

    void Reset() { *this = SystemExtents(); }
    // Widens the raw box by the point, per axis (below the minimum replaces it, else above the
    // maximum replaces that). The box must hold a point already; the count is the caller's.
    void Include(double x, double y, double z);
    // The validated box including the inactive footprints.
    Box CombinedBox() const;

    // The entry's own stored layout (version 1 or 2; any other is written as 2). The version
    // argument is not used.
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Keeps the version byte read; one other than 1 or 2 fails with code 7, "System EXTENTS".
    // Version 1 leaves the inactive box and count as they were.
    void serialize_from(IArchive& archive) override;

    uint8_t version = 2;
    int32_t system_id = 0;
    int32_t transducer_id = 0;
    Box raw_box{};
    Box validated_box{};
    Box inactive_box{};
    uint32_t raw_count = 0;
    uint32_t validated_count = 0;
    uint32_t inactive_count = 0;
};

class SystemExtentsContainer : public ISerializable {
public:
    static uint8_t Version() { return 2; }

    void Clear();
    // The first entry with the system id (and transducer id); null when there is none.
    SystemExtents* Find(int32_t system);
    SystemExtents* Find(int32_t system, int32_t transducer);

    // Its own version byte (2 for anything but 1 and 2) and every entry. Version argument
    // not used.
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Keeps the version byte read; one other than 1 or 2 fails with code 7,
    // "System EXTENTS CONTAINER", leaving the entries as they were. The list becomes exactly
    // the stored count long; a count the packet cannot hold fails with the same code and text.
    void serialize_from(IArchive& archive) override;

    // Unions over the entries of boxes whose x and y extents are both above 0; the all-zero
    // box when none qualifies.
    Box TotalBoundsA() const;        // raw
    Box TotalBoundsB() const;        // validated
    Box TotalBoundsInactive() const;
    Box TotalBoundsCombined() const;
    CRealRectPosUp RawRect() const;
    CRealRectPosUp ValidatedRect() const;
    CRealRectPosUp InactiveRect() const;
    CRealRectPosUp CombinedRect() const;
    uint64_t RawCount() const;
    uint64_t ValidatedCount() const;
    uint64_t InactiveCount() const;
    uint64_t ValidatedAndInactiveCount() const;

    uint8_t version = 2;
    std::vector<SystemExtents> entries;
};

// The rectangle of the x and y of two box corners, normalised (top the larger y).
CRealRectPosUp RectFromBoxCorners(double x1, double y1, double z1, double x2, double y2, double z2);

} // namespace Vexlo::Spd2
