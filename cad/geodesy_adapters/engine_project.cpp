/*
 * Joins the reader to the engine's opener, which the reader co-owns, and returns both behind the
 * converter interface.
 */
#include "cad/geodesy_adapters/engine_project.h"

#include "cad/geodesy_adapters/cad_project_opener.h"
#include "cad/geodesy_adapters/project_reader.h"

namespace Vexlo::cad::pro {

std::shared_ptr<project_converter> make_engine_project_converter()
{
    return std::make_shared<reader>(std::make_shared<engine_project_opener>());
}

} // namespace Vexlo::cad::pro
