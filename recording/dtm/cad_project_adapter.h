// The CAD project writer's project (ICadProject) over the CAD engine's project adapter.
#pragma once

#include "recording/dtm/dtm_writer_fau.h"

namespace Vexlo::Recording {

// Opens (or creates, with the "SURVEYLINES" layer) the project of a path without attribute
// definitions, as the DTM writer for CAD projects does. Only one project may be open per process
// at a time.
CadProjectFactory MakeCadProjectFactory();

} // namespace Vexlo::Recording
