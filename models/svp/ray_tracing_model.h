// The ray-tracing model: a measured sound-velocity profile made clean and complete, and a
// table of layers in which the velocity changes linearly with depth, with what a ray path
// through constant-gradient layers needs.
//
// Preparing the profile (BuildModel): drop implausible points, sort by depth, merge points
// closer than 0.2 m, smooth velocity jitter below 0.02 m/s, drop points that add nothing,
// extend down to the standard depths (100, 500, 1000, 5000, 10000, 15000 m) with the last
// velocity, and up to the surface by extrapolating the two shallowest points. Tolerances and
// limits are fixed in metres and converted into the profile's unit with the survey's
// metres-per-unit factor.
//
// TraceRay follows one beam through the layer table. Inside a layer of constant gradient g
// the ray is a circular arc of radius 1 / (p g), where p = sin(angle) / velocity is Snell's
// constant; crossing a layer from velocity v1 (angle a1) to v2 (angle a2) takes
//   horizontal  p (v1 + v2) dz / (cos a1 + cos a2)
//   time        ln(v2 (1 + cos a1) / (v1 (1 + cos a2))) / g
// and a partial layer after time t, with m = exp(g t) - 1 and E = m + 1, reaches
//   depth       v1 (m / g) (2 cos a1 - m (1 - cos a1)) / ((1 + cos a1) + (1 - cos a1) E^2)
// (forms that stay exact for a vertical ray and tend to the straight segment as g -> 0).
// Layers whose velocity change is below 1e-6 are crossed as straight segments.
#pragma once

#include "models/svp/velocity_profile.h"

#include <cstdint>
#include <vector>

namespace Vexlo::Svp {

// The plausible ranges of the seven values of a point, inclusive; depth and velocity in the
// profile's unit (built from the metres-per-unit factor), the others as measured.
struct CVelocityProfileLimits {
    struct Range {
        double minimum;
        double maximum;
        bool Contains(double v) const { return v >= minimum && v <= maximum; }
    };

    explicit CVelocityProfileLimits(double metres_per_unit);
    // Depth and velocity both inside their ranges (the other five are not tested); a NaN lies
    // in no range.
    bool Contains(const CVelocityProfileItem& item) const;

    Range depth;
    Range velocity;
    Range value3{-2.6, 40.0};
    Range value4{0.0, 300.0};
    Range value5{0.0, 600.0};
    Range value6{1000.0, 2000.0};
    Range value7{-1.0, 1500.0};
};

// One layer record per prepared profile point. The fields towards the next point of the last
// layer and towards the previous point of the first layer stay 0 and false.
struct RayTracingLayer {
    double depth = 0.0;
    double velocity = 0.0;
    double thickness_below = 0.0;
    bool linear_below = false;          // velocity linear in depth towards the next point
    double time_below = 0.0;            // vertical one-way travel time to the next point (s)
    double gradient_below = 0.0;        // (next velocity - velocity) / thickness, 0 if not linear
    double inverse_gradient_below = 0.0;
    double thickness_above = 0.0;
    bool linear_above = false;
    double time_above = 0.0;
    double gradient_above = 0.0;        // (previous velocity - velocity) / thickness
    double inverse_gradient_above = 0.0;
};

class RayTracingModelContainer {
public:
    virtual ~RayTracingModelContainer() = default;

    void Clear() { layers_.clear(); }
    // Appends the record and completes the links between it and the previous last record.
    void AddLayer(RayTracingLayer layer);
    size_t size() const { return layers_.size(); }
    const std::vector<RayTracingLayer>& layers() const { return layers_; }

private:
    std::vector<RayTracingLayer> layers_;
};

class CRayTracingModelBase : public CVelocityProfile {
public:
    // Removes implausible points when filter is set, then sorts by depth; the point count.
    int32_t FilterAndSort(double metres_per_unit, bool filter);
    // FilterAndSort, then merge, smooth and drop redundant points; the point count. A factor
    // that is not a positive finite number prepares nothing and gives 0. The mode is unused.
    virtual int32_t ThinProfile(int32_t mode, double metres_per_unit, bool filter);
    // ThinProfile, then the standard depths and the surface point; the point count.
    virtual int32_t BuildModel(int32_t mode, double metres_per_unit, bool filter);
    // Adds a point at depth 0 extrapolated from the two shallowest points; false with fewer
    // than two points or when the first point is at or above the surface.
    bool ExtendToSurface();
};

// Why a ray could not be traced; ok when it was.
enum class RayTraceStatus {
    ok,
    too_few_layers,   // the table has fewer than two layers (no model, or a profile of one point)
    bad_velocity,     // a velocity on the path is not a positive finite number
    bad_angle,        // not finite, or at or beyond 90 degrees from the vertical
    bad_time,         // not finite, or negative
    bad_start_depth,  // not finite, or above the first layer
    ray_turns,        // the ray turns horizontal (total refraction) before its time is used
};

const char* RayTraceStatusText(RayTraceStatus status);

struct RayTraceResult {
    RayTraceStatus status = RayTraceStatus::too_few_layers;
    double depth = 0.0;      // depth of the ray's end, profile unit (0 when status is not ok)
    double horizontal = 0.0; // horizontal distance from the start, signed like the angle
};

class CRayTracingModel : public CRayTracingModelBase {
public:
    ~CRayTracingModel() override = default;

    // The profile's Clear, then mode 0 and no layers.
    void Clear() override;
    // Prepares the profile and fills the layer table; the layer count. With no points the
    // model is left as it was. A prepared point with a depth that is not finite or a velocity
    // that is not a positive finite number builds no table: the table is emptied and 0 is
    // returned (the profile has already been prepared in place).
    int32_t BuildModel(int32_t mode, double metres_per_unit, bool filter) override;

    // Traces one beam launched at start_depth (profile unit, at or below the first layer)
    // with angle_deg from the vertical (negative to port; |angle| < 90) for a one-way travel
    // time in seconds. Below the last layer the last velocity holds.
    RayTraceResult TraceRay(double start_depth, double angle_deg, double one_way_time) const;

    int32_t mode = 0;
    RayTracingModelContainer layers;
};

} // namespace Vexlo::Svp
