/*
 * Makes the CAD-backed converter and hands it to the loader registration, then installs the line
 * projects under the given application name.
 */
#include "cad/geodesy_adapters/geodesy_registration.h"

#include "cad/geodesy_adapters/cad_tin_loaders.h"
#include "cad/geodesy_adapters/engine_project.h"
#include "cad/geodesy_adapters/geoid_line_cad.h"

namespace Vexlo::cad {

void register_geodesy_adapters(const std::string& application)
{
    geo2::register_cad_tin_loaders(pro::make_engine_project_converter());
    InstallCadGeoidLineProjects(application);
}

} // namespace Vexlo::cad
