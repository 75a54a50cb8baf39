// The survey session's CAD engine services in the driver: the host's session images are read
// into a session whose offset main lines are built by the engine, and whose line databases
// (CAD project files) and CAD elements go through the engine's project adapter.
#pragma once

#include "cad/surveylines/cad_project_lines.h"

class CSessionListener;

namespace Vexlo::Recording {

struct SessionCadServices {
    cad::SessionLineDatabases databases;
    cad::SessionCadElements elements;
    cad::SessionLineOffsetter offsetter;
};

// Installs the services (which must outlive the listener) into the listener's session.
void InstallSessionCadServices(CSessionListener& listener, SessionCadServices& services);

} // namespace Vexlo::Recording
