// Helpers shared by the session's selection files: the case-blind database-name comparison
// and the selection entry of a line.
#pragma once

#include "session/session.h"

#include <string>

namespace Vexlo::SessionSelection {

// Database names compare without regard to case.
bool SameDatabase(const std::string& a, const std::string& b);
// The entry for the line at index; the name is cut to its 256-byte field.
CSession::PRIORITY EntryFor(const CSurveyLine& line, int32_t index);

} // namespace Vexlo::SessionSelection
