// The survey-line KP transformation's helper over the geodesy library: the geodesics, grid
// convergence and geographic-to-grid conversion of one coordinate system given as WKT, through a
// coordinate transform whose forward direction runs from the system's grid coordinates to its
// geographic coordinates in degrees.
#pragma once

#include "geo2/resources/coordinate_transform.h"
#include "session/line_transformation.h"

#include <memory>
#include <string>

class Geo2TransformationHelper final : public ITransformationHelper {
public:
    // Reads the WKT text into a transform; the helper is not usable when the text cannot be read
    // or gives no grid and geographic pair. Holds a reference to the geodesy library while it
    // lives.
    explicit Geo2TransformationHelper(const std::string& wkt);
    ~Geo2TransformationHelper() override;
    Geo2TransformationHelper(const Geo2TransformationHelper&) = delete;
    Geo2TransformationHelper& operator=(const Geo2TransformationHelper&) = delete;

    bool IsUsable() const override;
    // Distance (metres) and azimuth (degrees, [0, 360)) on the system's ellipsoid; NaN when a
    // point cannot be converted (a conversion that fails is never taken for the origin).
    void GetDistanceAndAzimuth(double e0, double n0, double h0, double e1, double n1, double h1, double& distance,
                               double& azimuth) const override;
    // Degrees: the angle from true north clockwise to grid north (a true azimuth is the grid
    // bearing plus the convergence); NaN when the point cannot be converted.
    double GetConvergence(double e, double n, double h) const override;
    // NaN coordinates when the point cannot be converted.
    void GeographicToGrid(double lon, double lat, double h, double& e, double& n, double& z) const override;

private:
    // Grid (easting, northing, height) to longitude and latitude in degrees; false on failure.
    bool ToGeographic(double e, double n, double h, Vexlo::geo2::point3& out) const;

    std::unique_ptr<Vexlo::geo2::coordinate_transform> m_pTransform;
};

namespace Vexlo::geo2 {

// Lets CSurveyLineTransformation::CreateGeo2Helper make Geo2TransformationHelper (part of
// register_library_services).
void register_line_transformation_helper();

} // namespace Vexlo::geo2
