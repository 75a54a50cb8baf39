// The CAD project writer's project (ICadProject) over the CAD engine's project adapter.
#pragma once

#include "recording/dtm/dtm_writer_fau.h"

#include <string>
#include <vector>

namespace Vexlo::Recording {

// Opens (or creates, with the "SURVEYLINES" layer) the project of a path without attribute
// definitions, as the DTM writer for CAD projects does. The project is the writer's own: other
// projects may be open at the same time, on this thread or on others.
CadProjectFactory MakeCadProjectFactory();

// Before a recording into the CAD project file at `path`: what a save of it that ended before it
// was done left beside it (a driver killed in the middle of a save) is cleared, as the next save
// would find it: its lock file (of this host and user, held by no process) is taken over and
// removed, and its temporary file kept as "<name> (interrupted <local time>).pro" when whole,
// else removed. One line for the log per file in `notes`. False with `failure` when a file that
// was left could not be cleared. Nothing is touched while another process, host or user holds
// the project's lock (the save at the close then names it).
bool ClearInterruptedCadSave(const std::string& path, std::vector<std::string>& notes, std::string& failure);

} // namespace Vexlo::Recording
