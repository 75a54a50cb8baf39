#include "geo2/cad_loaders/engine_project.h"

#include "geo2/cad_loaders/cad_project_opener.h"
#include "geo2/cad_loaders/project_reader.h"

namespace Vexlo::cad::pro {

std::shared_ptr<project_converter> make_engine_project_converter()
{
    return std::make_shared<reader>(std::make_shared<engine_project_opener>());
}

} // namespace Vexlo::cad::pro
