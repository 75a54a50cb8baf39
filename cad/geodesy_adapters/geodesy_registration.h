// What the CAD adapters register with the geodesy libraries below them, once at program start and
// before any height model loads:
// - the TIN model loaders "sgf" and "pro" (register_cad_tin_loaders) with the grid loader
//   registry, the latter reading CAD project files through the CAD engine;
// - the line height models' CAD projects (InstallCadGeoidLineProjects) for the program
//   `application`, whose settings key the river-profile import reads.
// Names already registered are kept; the line projects of a later call replace the earlier ones.
#pragma once

#include <string>

namespace Vexlo::cad {

void register_geodesy_adapters(const std::string& application);

} // namespace Vexlo::cad
