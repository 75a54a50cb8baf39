/*
 * Converts between the survey's grid and geographic positions with two PROJ objects made once in
 * the constructor. One goes from the survey system to WGS 84 and includes the datum shift; the
 * other is the bare projection, used for the survey's own datum and the convergence. Conversions
 * return false and leave their outputs untouched unless both exist and the results are finite.
 */
#include "tools/host_simulator/proj_oracle.h"

#include "tools/host_simulator/survey_setup.h"

#include <proj.h>

#include <cmath>
#include <string>

namespace host_sim {

namespace {

// The projection part of the definition: "+proj=... +ellps=..." without the datum shift.
std::string projection_only(const std::string& definition)
{
    // Cuts from the shift to the end of the string, so a term placed after it is lost too.
    const auto shift = definition.find(" +towgs84=");
    return shift == std::string::npos ? definition : definition.substr(0, shift);
}

} // namespace

ProjOracle::ProjOracle()
{
    m_context = proj_context_create();
    proj_log_level(m_context, PJ_LOG_NONE);
    const std::string survey = std::string(SurveyProjDefinition()) + " +type=crs";
    PJ* operation = proj_create_crs_to_crs(m_context, survey.c_str(), "+proj=longlat +datum=WGS84 +type=crs", nullptr);
    if (operation != nullptr) {
        // Normalising fixes the axis order to longitude, latitude. It returns a new object, so the
        // first one is destroyed.
        m_toWgs84 = proj_normalize_for_visualization(m_context, operation);
        proj_destroy(operation);
    }
    m_projection = proj_create(m_context, projection_only(SurveyProjDefinition()).c_str());
    if (!Ready()) {
        m_error = proj_context_errno_string(m_context, proj_context_errno(m_context));
    }
}

ProjOracle::~ProjOracle()
{
    // The objects go before the context they were created in; PROJ accepts null here.
    proj_destroy(m_projection);
    proj_destroy(m_toWgs84);
    proj_context_destroy(m_context);
}

bool ProjOracle::GridToWgs84(double easting, double northing, double& latitude, double& longitude,
                             double& convergence) const
{
    if (!Ready()) {
        return false;
    }
    const PJ_COORD wgs84 = proj_trans(m_toWgs84, PJ_FWD, proj_coord(easting, northing, 0.0, HUGE_VAL));
    // The convergence on the survey's own datum: its geographic position from the projection.
    const PJ_COORD own = proj_trans(m_projection, PJ_INV, proj_coord(easting, northing, 0.0, HUGE_VAL));
    // The factors want a geographic position in radians, which is what the inverse of the bare
    // projection gives.
    const PJ_FACTORS factors = proj_factors(m_projection, own);
    // PROJ marks a failed transformation with infinite coordinates.
    if (!std::isfinite(wgs84.lp.lam) || !std::isfinite(wgs84.lp.phi) || !std::isfinite(factors.meridian_convergence)) {
        return false;
    }
    longitude = wgs84.xy.x;
    latitude = wgs84.xy.y;
    convergence = factors.meridian_convergence * 180.0 / M_PI;
    return true;
}

bool ProjOracle::GridToSurveyGeographic(double easting, double northing, double& latitude, double& longitude) const
{
    if (!Ready()) {
        return false;
    }
    const PJ_COORD own = proj_trans(m_projection, PJ_INV, proj_coord(easting, northing, 0.0, HUGE_VAL));
    if (!std::isfinite(own.lp.lam) || !std::isfinite(own.lp.phi)) {
        return false;
    }
    // Radians here, unlike the WGS 84 result, which is already in degrees.
    longitude = proj_todeg(own.lp.lam);
    latitude = proj_todeg(own.lp.phi);
    return true;
}

bool ProjOracle::Wgs84ToGrid(double latitude, double longitude, double& easting, double& northing) const
{
    if (!Ready()) {
        return false;
    }
    const PJ_COORD grid = proj_trans(m_toWgs84, PJ_INV, proj_coord(longitude, latitude, 0.0, HUGE_VAL));
    if (!std::isfinite(grid.xy.x) || !std::isfinite(grid.xy.y)) {
        return false;
    }
    easting = grid.xy.x;
    northing = grid.xy.y;
    return true;
}

} // namespace host_sim
