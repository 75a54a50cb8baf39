// The CAD project writer's project (ICadProject) over the CAD engine's project adapter.
#pragma once

#include "recording/dtm/dtm_writer_fau.h"

namespace Vexlo::Recording {

// Opens (or creates, with the "SURVEYLINES" layer) the project of a path without attribute
// definitions, as the DTM writer for CAD projects does. The project is the writer's own: other
// projects may be open at the same time, on this thread or on others.
CadProjectFactory MakeCadProjectFactory();

} // namespace Vexlo::Recording
