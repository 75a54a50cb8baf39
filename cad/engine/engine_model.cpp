#include "cad/engine/engine_model.h"

namespace Vexlo::TmEngine {

Engine& engine()
{
    static Engine instance;
    return instance;
}

Project* current()
{
    return engine().project.get();
}

} // namespace Vexlo::TmEngine
