/*
 * Answers distance, azimuth, convergence and grid coordinates for one coordinate system given as
 * WKT. The constructor takes a library reference and keeps a transform only if the text yields a
 * grid and geographic pair; otherwise the helper exists but is unusable. Grid points first go
 * forward to degrees, are turned into radians and are then handed to the active set-up for the
 * geodesic or the convergence, while geographic points go through the inverse transform. Results
 * are zero when the helper is unusable and NaN when a point fails to convert, so callers can tell
 * the two apart.
 */
#include "geo2/startup/line_transformation_helper.h"

#include "foundation/base/numeric_basics.h"
#include "geo2/manager/transform_manager.h"
#include "geo2/resources/geo2_initializer.h"
#include "geo2/wkt/wkt_reader.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kLineHelperNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLineHelperDegrees = 57.29577951308232;

// A conversion that cannot be made gives (0, 0, 0), which is also a possible answer: a failure is
// told by a non-finite value or by the origin for a point that does not map onto it.
bool Converted(const Vexlo::geo2::point3& in, const Vexlo::geo2::point3& out)
{
    // Only the horizontal coordinates are tested, so a non-finite height alone does not count as a
    // failure.
    if (!std::isfinite(out.x) || !std::isfinite(out.y)) {
        return false;
    }
    return !(out.x == 0.0 && out.y == 0.0 && out.z == 0.0) || (in.x == 0.0 && in.y == 0.0);
}

} // namespace

Geo2TransformationHelper::Geo2TransformationHelper(const std::string& wkt)
{
    // The library as the driver's other transforms start it (level 4), held while the helper lives.
    Vexlo::geo2::geo2_initialize(4);
    Vexlo::geo2::wkt_reader reader;
    Vexlo::geo2::transform_manager managers;
    auto transform = std::make_unique<Vexlo::geo2::coordinate_transform>();
    // Forward: the system's grid (kind 0x802C) to its geographic degrees (kind 0x8212).
    if (!wkt.empty() && reader.read_transform_manager(wkt, managers, true) &&
        transform->set_transform_manager(managers) != nullptr && transform->select_grid_to_geographic()) {
        // Reached only when every step above succeeded. Otherwise the local transform is dropped
        // and the member stays null, which IsUsable reports; the library reference is kept either
        // way and given back by the destructor.
        m_pTransform = std::move(transform);
    }
}

Geo2TransformationHelper::~Geo2TransformationHelper()
{
    // Members are destroyed after the destructor body, so without this reset the transform would
    // outlive the library reference taken for it.
    m_pTransform.reset();
    Vexlo::geo2::geo2_shutdown();
}

bool Geo2TransformationHelper::IsUsable() const
{
    return m_pTransform != nullptr && m_pTransform->is_usable();
}

// Dereferences the transform unchecked, so callers test IsUsable first. The output is overwritten
// even when the result is false.
bool Geo2TransformationHelper::ToGeographic(double e, double n, double h, Vexlo::geo2::point3& out) const
{
    const Vexlo::geo2::point3 in{e, n, h};
    out = m_pTransform->transform_point(in);
    return Converted(in, out);
}

void Geo2TransformationHelper::GetDistanceAndAzimuth(double e0, double n0, double h0, double e1, double n1, double h1,
                                                     double& distance, double& azimuth) const
{
    distance = azimuth = 0.0;
    if (!IsUsable()) {
        return;
    }
    Vexlo::geo2::point3 g0;
    Vexlo::geo2::point3 g1;
    const Vexlo::geo2::coordinate_manager* setup = m_pTransform->active_set_up();
    if (setup == nullptr || !ToGeographic(e0, n0, h0, g0) || !ToGeographic(e1, n1, h1, g1)) {
        distance = azimuth = kLineHelperNaN;
        return;
    }
    // The geodesic takes radians and gets height 0 at both ends, so the distance runs along the
    // ellipsoid. The given heights only take part in the conversion to degrees.
    const auto [d, a] = setup->geodesic_inverse(Vexlo::geo2::point3{g0.x / kLineHelperDegrees, g0.y / kLineHelperDegrees, 0.0},
                                                Vexlo::geo2::point3{g1.x / kLineHelperDegrees, g1.y / kLineHelperDegrees, 0.0});
    distance = d;
    // The azimuth comes back in radians and may be negative: -90 degrees becomes 270. A non-finite
    // one is passed on without normalising.
    azimuth = std::isfinite(a) ? NormalizeAngle360(a * kLineHelperDegrees) : a;
}

double Geo2TransformationHelper::GetConvergence(double e, double n, double h) const
{
    if (!IsUsable()) {
        return 0.0;
    }
    Vexlo::geo2::point3 g;
    const Vexlo::geo2::coordinate_manager* setup = m_pTransform->active_set_up();
    if (setup == nullptr || !ToGeographic(e, n, h, g)) {
        return kLineHelperNaN;
    }
    // The point goes in as radians, and the angle that comes back is turned into degrees.
    return setup->grid_convergence(Vexlo::geo2::point3{g.x / kLineHelperDegrees, g.y / kLineHelperDegrees, 0.0}) *
           kLineHelperDegrees;
}

void Geo2TransformationHelper::GeographicToGrid(double lon, double lat, double h, double& e, double& n, double& z) const
{
    e = n = z = 0.0;
    if (!IsUsable()) {
        return;
    }
    const Vexlo::geo2::point3 in{lon, lat, h};
    // The transform's forward direction is grid to geographic, so this way needs the inverse, with
    // longitude first and in degrees.
    const Vexlo::geo2::point3 out = m_pTransform->transform_point_inverse(in);
    if (!Converted(in, out)) {
        e = n = z = kLineHelperNaN;
        return;
    }
    e = out.x;
    n = out.y;
    z = out.z;
}

namespace Vexlo::geo2 {

void register_line_transformation_helper()
{
    // The factory returns a helper even for unreadable text, so whoever receives it has to ask
    // IsUsable rather than test for null.
    SetGeo2HelperFactory([](const std::string& wkt) -> std::unique_ptr<ITransformationHelper> {
        return std::make_unique<Geo2TransformationHelper>(wkt);
    });
}

} // namespace Vexlo::geo2
