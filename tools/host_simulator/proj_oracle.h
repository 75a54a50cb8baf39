// PROJ (its C API) as the simulator's oracle of the driver's geodesy: the survey's grid
// positions in WGS 84 and the grid convergence there, from the survey system's PROJ definition
// (SurveyProjDefinition).
#pragma once

#include <string>

typedef struct pj_ctx PJ_CONTEXT;
typedef struct PJconsts PJ;

namespace host_sim {

class ProjOracle {
public:
    ProjOracle();
    ~ProjOracle();
    ProjOracle(const ProjOracle&) = delete;
    ProjOracle& operator=(const ProjOracle&) = delete;

    bool Ready() const { return m_toWgs84 != nullptr && m_projection != nullptr; }
    const std::string& Error() const { return m_error; }
    // The grid position (easting, northing, metres) as WGS 84 latitude and longitude (degrees),
    // and the grid convergence at it (degrees, positive where grid north lies west of true
    // north, as east of the central meridian in the northern hemisphere).
    bool GridToWgs84(double easting, double northing, double& latitude, double& longitude, double& convergence) const;
    // The grid position as latitude and longitude (degrees) on the survey's own datum.
    bool GridToSurveyGeographic(double easting, double northing, double& latitude, double& longitude) const;
    // The WGS 84 position (degrees) as a grid position of the survey's system (metres).
    bool Wgs84ToGrid(double latitude, double longitude, double& easting, double& northing) const;

private:
    PJ_CONTEXT* m_context = nullptr;
    PJ* m_toWgs84 = nullptr;     // survey grid -> WGS 84 longitude, latitude
    PJ* m_projection = nullptr;  // the survey's map projection alone (its own datum)
    std::string m_error;
};

} // namespace host_sim
