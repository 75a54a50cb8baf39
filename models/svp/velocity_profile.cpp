/*
 * Keeps the points of a sound-velocity cast, answers velocity and statistics queries over them,
 * and reads and writes the whole in a versioned archive form. The profile writes its own fields
 * and lets each point write itself, and reading follows the same order, with the stored version
 * deciding which fields are present. Value maps a key to a point's number, and both Sort and
 * GetStatistic work through it. The velocity lookup expects points ascending by depth, so Sort by
 * depth comes before it when the order is not known.
 */
#include "models/svp/velocity_profile.h"

#include <algorithm>

namespace Vexlo::Svp {

namespace {

constexpr double last_time = 2145916799.0; // 2037-12-31 23:59:59 UTC

} // namespace

CVelocityProfileItem::CVelocityProfileItem(double depth_, bool depth_is_valid, double velocity_, bool velocity_is_valid,
                                           double value3_, double value4_, double value5_, double value6_,
                                           double value7_)
    : flags(static_cast<uint8_t>((depth_is_valid ? depth_valid : 0) | (velocity_is_valid ? velocity_valid : 0))),
      depth(depth_), velocity(velocity_), value3(value3_), value4(value4_), value5(value5_), value6(value6_),
      value7(value7_)
{
}

// The version argument is ignored: the form written is version 1 whatever is asked for.
void CVelocityProfileItem::serialize_to(IArchive& archive, int32_t) const
{
    archive.write_uint8(1).write_uint8(flags);
    for (double v : {depth, velocity, value3, value4, value5, value6, value7}) {
        archive.write_double(v);
    }
}

// The order of the pointers in the loop has to match the order of the values in serialize_to,
// since the archive holds no field names.
void CVelocityProfileItem::serialize_from(IArchive& archive)
{
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version != 1) {
        archive.fail(7, "CVelocityProfileItem");
    }
    archive.read_uint8(flags);
    for (double* v : {&depth, &velocity, &value3, &value4, &value5, &value6, &value7}) {
        archive.read_double(*v);
    }
}

// The keys are single bits but are matched whole, so a combination such as PROFILE_DEPTH |
// PROFILE_VELOCITY gives 0.
double CVelocityProfileItem::Value(int32_t key) const
{
    switch (key) {
    case PROFILE_DEPTH: return depth;
    case PROFILE_VELOCITY: return velocity;
    case PROFILE_VALUE3: return value3;
    case PROFILE_VALUE4: return value4;
    case PROFILE_VALUE5: return value5;
    case PROFILE_VALUE6: return value6;
    case PROFILE_VALUE7: return value7;
    default: return 0.0;
    }
}

void CVelocityProfile::serialize_to(IArchive& archive, int32_t) const
{
    archive.write_uint8(5)
        .write_int32(id)
        .write_double(time)
        .write_double(latitude)
        .write_double(longitude)
        .write_double(setup_value)
        .write_double(velocity_sd)
        .write_int32(ref_a)
        .write_int32(ref_b);
    write_mfc_string(archive, name);
    archive.write_double(extra_a).write_double(extra_b).write_double(span_a).write_double(span_b);
    archive.write_int32(static_cast<int32_t>(items.size()));
    for (const CVelocityProfileItem& item : items) {
        item.serialize_to(archive, 0);
    }
    write_mfc_string(archive, text);
}

void CVelocityProfile::serialize_from(IArchive& archive)
{
    uint8_t version = 0;
    archive.read_uint8(version);
    // Older versions lack some fields, and clearing first gives those their defaults instead of
    // what the object held before. Version 5 needs no clearing because each field is overwritten
    // below.
    if (version != 5) {
        Clear();
    }
    if (version < 1 || version > 5) {
        archive.fail(7, "CVelocityProfile");
    }
    double stored_time = 0.0;
    archive.read_int32(id).read_double(stored_time).read_double(latitude).read_double(longitude);
    // Goes through SetTime so that an archived time outside the accepted range becomes 0, as it
    // does for a time set by a caller.
    SetTime(stored_time);
    if (version >= 2) {
        archive.read_double(setup_value).read_double(velocity_sd).read_int32(ref_a).read_int32(ref_b);
    }
    if (version >= 3) {
        read_mfc_string(archive, name);
    }
    if (version >= 4) {
        archive.read_double(extra_a).read_double(extra_b).read_double(span_a).read_double(span_b);
    }
    int32_t count = 0;
    archive.read_int32(count);
    if (count < 0) {
        archive.fail(7, "CVelocityProfile");
    }
    // The points are appended as they are read, so a count larger than the record ends in
    // the archive's failure instead of an allocation of that size.
    items.clear();
    for (int32_t i = 0; i < count; ++i) {
        CVelocityProfileItem item;
        item.serialize_from(archive);
        items.push_back(item);
    }
    if (version >= 5) {
        read_mfc_string(archive, text);
    }
}

// Besides emptying the points this puts id, ref_a and ref_b back to -1 and both spans back to
// 43200.
void CVelocityProfile::Clear()
{
    *this = CVelocityProfile();
}

// The ends are handled first, so the search deals only with depths strictly between the first and
// the last point.
double CVelocityProfile::GetVelocityAtDepth(double depth, int32_t& index) const
{
    if (items.empty()) {
        return 0.0;
    }
    index = 0;
    if (depth <= items.front().depth) {
        return items.front().velocity;
    }
    const int32_t last = static_cast<int32_t>(items.size()) - 1;
    index = last;
    if (depth >= items.back().depth) {
        return items.back().velocity;
    }
    int32_t i = 0;
    // Looks at the upper end of one interval at a time. For depths 0, 10, 20 and a query of 15, i
    // = 0 sees 10 and moves on, and i = 1 sees 20 and stops. An exact hit returns that point's
    // velocity, while index names the point before it. The test on last keeps i + 1 inside the
    // vector.
    for (;;) {
        const CVelocityProfileItem& b = items[static_cast<size_t>(i) + 1];
        if (depth == b.depth) {
            index = i;
            return b.velocity;
        }
        if (b.depth > depth || i + 1 >= last) {
            break;
        }
        ++i;
    }
    index = i;
    const CVelocityProfileItem& a = items[static_cast<size_t>(i)];
    const CVelocityProfileItem& b = items[static_cast<size_t>(i) + 1];
    // Keeps the division below from a zero divisor.
    if (a.depth == b.depth) {
        return b.velocity;
    }
    // Between 1500 at depth 10 and 1510 at depth 20, a depth of 15 gives 1500 + 0.5 * 10 = 1505.
    return a.velocity + (depth - a.depth) / (b.depth - a.depth) * (b.velocity - a.velocity);
}

double CVelocityProfile::GetVelocityAtDepth(double depth) const
{
    int32_t index = 0;
    return GetVelocityAtDepth(depth, index);
}

// The limit itself, 2145916799, is still accepted.
void CVelocityProfile::SetTime(double seconds)
{
    time = (seconds < 0.0 || seconds > last_time) ? 0.0 : seconds;
}

void CVelocityProfile::Sort(int32_t key)
{
    switch (key) {
    case PROFILE_DEPTH:
    case PROFILE_VELOCITY:
    case PROFILE_VALUE3:
    case PROFILE_VALUE4:
    case PROFILE_VALUE5:
    case PROFILE_VALUE6:
    case PROFILE_VALUE7: break;
    // An unknown key would make Value return 0 for each point and leave the order as it was, so
    // depth is used instead.
    default: key = PROFILE_DEPTH; break;
    }
    // The sort is stable: points with equal keys keep their order, so repeated depths stay in the
    // order they were added.
    std::stable_sort(items.begin(), items.end(), [key](const CVelocityProfileItem& a, const CVelocityProfileItem& b) {
        return a.Value(key) < b.Value(key);
    });
}

// Flags are not consulted, so a point marked invalid counts in each kind. Points at 2, 4 and 9
// give 2, 9 and 5 for kinds 1, 2 and 3.
double CVelocityProfile::GetStatistic(int32_t key, int32_t kind) const
{
    if (items.empty()) {
        return 0.0;
    }
    switch (kind) {
    case 1: {
        double v = items.front().Value(key);
        for (const auto& item : items) {
            v = std::min(v, item.Value(key));
        }
        return v;
    }
    case 2: {
        double v = items.front().Value(key);
        for (const auto& item : items) {
            v = std::max(v, item.Value(key));
        }
        return v;
    }
    case 3: {
        double sum = 0.0;
        for (const auto& item : items) {
            sum += item.Value(key);
        }
        return sum / static_cast<double>(items.size());
    }
    default: return items.back().Value(key);
    }
}

} // namespace Vexlo::Svp
