// The converter of CAD project files that the "pro" TIN loader uses: the project reader over the
// CAD engine's projects (cad_project_opener.h).
#pragma once

#include "cad/geodesy_adapters/cad_tin_loaders.h"

#include <memory>

namespace Vexlo::cad::pro {

// A project reader over the engine, for register_cad_tin_loaders.
std::shared_ptr<project_converter> make_engine_project_converter();

} // namespace Vexlo::cad::pro
