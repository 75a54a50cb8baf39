// A sound-velocity profile: one measured cast, the speed of sound at a series of depths with
// up to five further measured quantities per depth, the time and position of the cast and a
// few descriptive values. Depths are in the survey's length unit and velocities in that unit
// per second; the profile converts nothing.
//
// Archive form of a point: uint8 version 1, uint8 flags, seven doubles (depth, velocity,
// value3 .. value7).
// Archive form of a profile, version 5: uint8 5, int32 id, double time, latitude, longitude,
// setup_value, velocity_sd, int32 ref_a, ref_b, name (MFC length prefix), double extra_a,
// extra_b, span_a, span_b, int32 point count, the points, text (MFC length prefix).
// Older versions hold less: 1 id, time, position, points; 2 adds setup_value, velocity_sd,
// ref_a, ref_b after the position; 3 adds name after ref_b; 4 adds extra_a .. span_b after
// name; 5 adds text after the points.
#pragma once

#include "foundation/archive/archive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::Svp {

// Keys that select one value of a point.
enum eProfileValue : int32_t {
    PROFILE_DEPTH = 1,
    PROFILE_VELOCITY = 2,
    PROFILE_VALUE3 = 4,
    PROFILE_VALUE4 = 8,
    PROFILE_VALUE5 = 16,
    PROFILE_VALUE6 = 32,
    PROFILE_VALUE7 = 64,
};

class CVelocityProfileItem : public ISerializable {
public:
    enum : uint8_t { depth_valid = 0x01, velocity_valid = 0x02 };

    CVelocityProfileItem() = default;
    CVelocityProfileItem(double depth, bool depth_is_valid, double velocity, bool velocity_is_valid,
                         double value3 = 0.0, double value4 = 0.0, double value5 = 0.0, double value6 = 0.0,
                         double value7 = 0.0);

    void serialize_to(IArchive& archive, int32_t version) const override;
    // Fails the archive with code 7 and "CVelocityProfileItem" for a version other than 1.
    void serialize_from(IArchive& archive) override;
    void CopyFrom(const CVelocityProfileItem& other) { *this = other; }
    // The value of a key; a key outside eProfileValue gives 0.
    double Value(int32_t key) const;

    uint8_t flags = 0;
    double depth = 0.0;
    double velocity = 0.0;
    double value3 = 0.0;
    double value4 = 0.0;
    double value5 = 0.0;
    double value6 = 0.0;
    double value7 = 0.0;
};

class CVelocityProfile : public ISerializable {
public:
    CVelocityProfile() = default;
    ~CVelocityProfile() override = default;
    CVelocityProfile(const CVelocityProfile&) = default;
    CVelocityProfile& operator=(const CVelocityProfile&) = default;

    void serialize_to(IArchive& archive, int32_t version) const override;
    // Reads versions 1 to 5 (any but 5 clears first); another version fails the archive with
    // code 7 and "CVelocityProfile", as does a negative point count. The fields read before
    // a failure stay.
    void serialize_from(IArchive& archive) override;
    // Every default back, no points.
    virtual void Clear();
    // The velocity at a depth by linear interpolation over the points in their current order
    // (callers keep them sorted by depth); above the first point the first velocity, below
    // the last the last. index receives the point the answer was taken from or started at;
    // with no points the answer is 0 and index is untouched.
    virtual double GetVelocityAtDepth(double depth, int32_t& index) const;
    virtual double GetVelocityAtDepth(double depth) const;

    // Unix seconds; a negative value or one after 2037 (above 2145916799) stores 0.
    void SetTime(double seconds);
    // Ascending by the key's value (depth for an unknown key).
    void Sort(int32_t key);
    // Kind 1 minimum, 2 maximum, 3 mean, anything else the last point's value; 0 with no
    // points.
    double GetStatistic(int32_t key, int32_t kind) const;

    std::vector<CVelocityProfileItem> items;
    int32_t id = -1;
    double time = 0.0;
    double latitude = 0.0;  // decimal degrees
    double longitude = 0.0; // decimal degrees
    double extra_a = 0.0;
    double extra_b = 0.0;
    double setup_value = 0.0;
    double velocity_sd = 0.0; // standard deviation of the velocity, unit per second
    int32_t ref_a = -1;
    int32_t ref_b = -1;
    std::string name;
    std::string text;
    double span_a = 43200.0;
    double span_b = 43200.0;
};

} // namespace Vexlo::Svp
