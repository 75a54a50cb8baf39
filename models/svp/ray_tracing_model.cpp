#include "models/svp/ray_tracing_model.h"

#include "foundation/units/length_unit.h"
#include "numerics/numeric_helpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vexlo::Svp {

namespace {

constexpr double merge_depth_m = 0.2;       // points closer in depth are merged
constexpr double smooth_velocity_m = 0.02;  // neighbours closer in velocity are averaged
constexpr double redundant_velocity_m = 0.02;
constexpr double standard_depths_m[] = {100.0, 500.0, 1000.0, 5000.0, 10000.0, 15000.0};
constexpr double flat_tolerance = 1e-6; // below this change in depth or velocity a layer is constant
constexpr uint8_t both_valid = CVelocityProfileItem::depth_valid | CVelocityProfileItem::velocity_valid;

bool usable_factor(double f)
{
    return std::isfinite(f) && f > 0.0;
}

bool usable_velocity(double v)
{
    return std::isfinite(v) && v > 0.0;
}

} // namespace

CVelocityProfileLimits::CVelocityProfileLimits(double f)
    : depth{0.0 / f, 15000.0 / f}, velocity{1200.0 / f, 2200.0 / f}
{
}

bool CVelocityProfileLimits::Contains(const CVelocityProfileItem& item) const
{
    return depth.Contains(item.depth) && velocity.Contains(item.velocity);
}

namespace {

// The link from a point at (depth, velocity) towards a neighbour: thickness, whether the
// velocity is linear between them, the gradient (neighbour minus own velocity over the
// thickness) with its inverse, and the vertical one-way travel time.
struct LayerLink {
    double thickness;
    bool linear;
    double gradient;
    double inverse_gradient;
    double time;
};

LayerLink link(double depth, double velocity, double other_depth, double other_velocity)
{
    const double dz = std::fabs(other_depth - depth);
    const double dc = other_velocity - velocity;
    if (dz < flat_tolerance || std::fabs(dc) < flat_tolerance) {
        return {dz, false, 0.0, 0.0, dz / velocity};
    }
    const double s = dc / dz;
    return {dz, true, s, 1.0 / s, std::log(other_velocity / velocity) * (1.0 / s)};
}

} // namespace

void RayTracingModelContainer::AddLayer(RayTracingLayer rec)
{
    if (layers_.empty()) {
        layers_.push_back(rec);
        return;
    }
    RayTracingLayer& last = layers_.back();
    const LayerLink below = link(last.depth, last.velocity, rec.depth, rec.velocity);
    last.thickness_below = below.thickness;
    last.linear_below = below.linear;
    last.gradient_below = below.gradient;
    last.inverse_gradient_below = below.inverse_gradient;
    last.time_below = below.time;

    const LayerLink above = link(rec.depth, rec.velocity, last.depth, last.velocity);
    rec.thickness_above = above.thickness;
    rec.linear_above = above.linear;
    rec.gradient_above = above.gradient;
    rec.inverse_gradient_above = above.inverse_gradient;
    rec.time_above = above.time;
    layers_.push_back(rec);
}

int32_t CRayTracingModelBase::FilterAndSort(double f, bool filter)
{
    if (items.empty()) {
        return 0;
    }
    if (filter) {
        const CVelocityProfileLimits limits(f);
        std::erase_if(items, [&limits](const CVelocityProfileItem& item) { return !limits.Contains(item); });
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const CVelocityProfileItem& a, const CVelocityProfileItem& b) { return a.depth < b.depth; });
    return static_cast<int32_t>(items.size());
}

int32_t CRayTracingModelBase::ThinProfile(int32_t, double f, bool filter)
{
    if (!usable_factor(f)) {
        return 0;
    }
    const int32_t n = FilterAndSort(f, filter);
    if (n == 0) {
        return 0;
    }
    const LengthUnit unit(f);

    // Merge points closer in depth than the tolerance into the first of their group.
    const double d = unit.FromMeters(merge_depth_m);
    size_t w = 0;
    for (size_t r = 0; r < items.size(); ++r) {
        if (std::fabs(items[w].depth - items[r].depth) < d) {
            items[w].velocity = (items[r].velocity + items[w].velocity) * 0.5;
            items[w].flags |= CVelocityProfileItem::velocity_valid;
        } else {
            ++w;
            items[w] = items[r];
        }
    }
    items.resize(w + 1);

    // Average neighbours whose velocities differ by less than the tolerance.
    const double e = unit.FromMeters(smooth_velocity_m);
    for (size_t i = 1; i < items.size(); ++i) {
        CVelocityProfileItem& a = items[i - 1];
        CVelocityProfileItem& b = items[i];
        if (std::fabs(a.velocity - b.velocity) < e) {
            a.flags |= CVelocityProfileItem::velocity_valid;
            b.flags |= CVelocityProfileItem::velocity_valid;
            const double mean = (b.velocity + a.velocity) * 0.5;
            a.velocity = mean;
            b.velocity = mean;
        }
    }

    // Drop a point when both the last kept point and its successor have nearly its velocity.
    if (items.size() >= 3) {
        const double g = unit.FromMeters(redundant_velocity_m);
        std::vector<CVelocityProfileItem> kept;
        kept.reserve(items.size());
        kept.push_back(items.front());
        for (size_t m = 1; m + 1 < items.size(); ++m) {
            const CVelocityProfileItem& next = items[m + 1];
            if (std::fabs(kept.back().velocity - next.velocity) < g && std::fabs(items[m].velocity - next.velocity) < g) {
                continue;
            }
            kept.push_back(items[m]);
        }
        kept.push_back(items.back());
        items.swap(kept);
    }
    return static_cast<int32_t>(items.size());
}

int32_t CRayTracingModelBase::BuildModel(int32_t mode, double f, bool filter)
{
    if (ThinProfile(mode, f, filter) == 0) {
        return 0;
    }
    const LengthUnit unit(f);
    const CVelocityProfileItem deepest = items.back();
    for (double s : standard_depths_m) {
        const double depth = unit.FromMeters(s);
        if (depth > deepest.depth) {
            items.emplace_back(depth, true, deepest.velocity, true);
        }
    }
    ExtendToSurface();
    return static_cast<int32_t>(items.size());
}

bool CRayTracingModelBase::ExtendToSurface()
{
    if (items.size() < 2 || items.front().depth <= 0.0) {
        return false;
    }
    // The water above the shallowest measurement takes that measurement's velocity. Extending
    // the top gradient instead leaves the velocities of water within a few metres of a steep
    // top layer (1480 m/s at 50 m and 1520 m/s at 52 m would give 480 m/s at the surface, or a
    // negative velocity), and every oblique ray from the surface would then turn.
    const double v = items[0].velocity;
    items.insert(items.begin(), CVelocityProfileItem(0.0, true, v, true));
    items.front().flags = both_valid;
    return true;
}

void CRayTracingModel::Clear()
{
    CVelocityProfile::Clear();
    mode = 0;
    layers.Clear();
}

int32_t CRayTracingModel::BuildModel(int32_t new_mode, double f, bool filter)
{
    const int32_t n = CRayTracingModelBase::BuildModel(new_mode, f, filter);
    if (n == 0 || items.empty()) {
        return 0;
    }
    mode = new_mode;
    layers.Clear();
    for (const CVelocityProfileItem& item : items) {
        if (!std::isfinite(item.depth) || !usable_velocity(item.velocity)) {
            // Travel times from such a point would be infinite or NaN.
            layers.Clear();
            return 0;
        }
        RayTracingLayer layer;
        layer.depth = item.depth;
        layer.velocity = item.velocity;
        layers.AddLayer(layer);
    }
    return static_cast<int32_t>(layers.size());
}

const char* RayTraceStatusText(RayTraceStatus status)
{
    switch (status) {
    case RayTraceStatus::ok: return "ok";
    case RayTraceStatus::too_few_layers: return "the velocity model has fewer than two layers";
    case RayTraceStatus::bad_velocity: return "the velocity model holds a velocity that is not positive";
    case RayTraceStatus::bad_angle: return "the launch angle is not below 90 degrees from the vertical";
    case RayTraceStatus::bad_time: return "the travel time is negative or not a number";
    case RayTraceStatus::bad_start_depth: return "the start depth lies above the velocity model";
    case RayTraceStatus::ray_turns: return "the ray turns horizontal before its travel time is used";
    }
    return "unknown";
}

namespace {

RayTraceResult failed(RayTraceStatus status)
{
    RayTraceResult result;
    result.status = status;
    return result;
}

} // namespace

RayTraceResult CRayTracingModel::TraceRay(double start_depth, double angle_deg, double one_way_time) const
{
    const std::vector<RayTracingLayer>& table = layers.layers();
    if (table.size() < 2) {
        return failed(RayTraceStatus::too_few_layers);
    }
    if (!std::isfinite(angle_deg) || std::fabs(angle_deg) >= 90.0) {
        return failed(RayTraceStatus::bad_angle);
    }
    if (!std::isfinite(one_way_time) || one_way_time < 0.0) {
        return failed(RayTraceStatus::bad_time);
    }
    if (!std::isfinite(start_depth) || start_depth < table.front().depth) {
        return failed(RayTraceStatus::bad_start_depth);
    }

    // The layer that holds the start: the last one whose top is at or above it.
    const auto above = std::upper_bound(table.begin(), table.end(), start_depth,
                                        [](double z, const RayTracingLayer& layer) { return z < layer.depth; });
    size_t i = static_cast<size_t>(above - table.begin()) - 1;
    const size_t last = table.size() - 1;

    double v = table[i].velocity;
    if (i < last && table[i].linear_below) {
        v += table[i].gradient_below * (start_depth - table[i].depth);
    }
    if (!usable_velocity(v)) {
        return failed(RayTraceStatus::bad_velocity);
    }

    const double angle = std::fabs(angle_deg) * (std::numbers::pi / 180.0);
    const double p = std::sin(angle) / v; // Snell's constant, s / unit
    double c = std::cos(angle);
    double z = start_depth;
    double x = 0.0;
    double t = one_way_time;

    RayTraceResult result;
    for (;;) {
        if (i == last) {
            // Below the table the deepest velocity holds: a straight segment.
            z += v * c * t;
            x += p * v * v * t;
            break;
        }
        const RayTracingLayer& layer = table[i];
        const double v_next = table[i + 1].velocity;
        if (!usable_velocity(v_next)) {
            return failed(RayTraceStatus::bad_velocity);
        }
        const double dz = table[i + 1].depth - z;
        const double s_next = p * v_next;
        const bool crosses = s_next < 1.0;
        const double c_next = crosses ? std::sqrt((1.0 - s_next) * (1.0 + s_next)) : 0.0;

        if (!layer.linear_below) {
            // Constant velocity v down to the next point.
            const double dt = dz / (v * c);
            if (dt >= t) {
                z += v * c * t;
                x += p * v * v * t;
                break;
            }
            if (!crosses) {
                // Total reflection at the interface.
                return failed(RayTraceStatus::ray_turns);
            }
            t -= dt;
            z += dz;
            x += p * v * dz / c;
        } else {
            const double g = layer.gradient_below;
            const double inverse_g = layer.inverse_gradient_below;
            const double dt = crosses ? std::log(v_next * (1.0 + c) / (v * (1.0 + c_next))) * inverse_g : t;
            if (dt >= t) {
                // The time ends inside this layer.
                const double m = std::expm1(g * t);
                const double e = m + 1.0;
                const double tau = p * v / (1.0 + c) * e; // tan of half the end angle
                if (tau >= 1.0) {
                    return failed(RayTraceStatus::ray_turns);
                }
                const double step = v * (m * inverse_g) * (2.0 * c - m * (1.0 - c)) / ((1.0 + c) + (1.0 - c) * e * e);
                const double v_end = v + g * step;
                const double c_end = (1.0 - tau * tau) / (1.0 + tau * tau);
                z += step;
                x += p * (v + v_end) * step / (c + c_end);
                break;
            }
            t -= dt;
            z += dz;
            x += p * (v + v_next) * dz / (c + c_next);
        }
        v = v_next;
        c = c_next;
        ++i;
    }
    result.status = RayTraceStatus::ok;
    result.depth = z;
    result.horizontal = angle_deg < 0.0 ? -x : x;
    return result;
}

} // namespace Vexlo::Svp
