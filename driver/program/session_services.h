// The survey session's CAD engine services in the driver: the host's session images are read
// into a session whose line databases (CAD project and SGF files) and CAD elements go through the
// engine's project adapter.
//
// The engine's sideways offset of main lines is not installed: the engine holds one project per
// process, and the CAD project DTM writer keeps its project open for a whole recording file. The
// offset's scratch project, opened while a settings command is read, would either be refused or,
// opened first, make the writer's file fail to open. The driver's writers use the active line
// only, so its session keeps main lines unshifted.
#pragma once

#include "cad/surveylines/cad_project_lines.h"

class CSessionListener;

namespace Vexlo::Recording {

struct SessionCadServices {
    cad::SessionLineDatabases databases;
    cad::SessionCadElements elements;
};

// Installs the services (which must outlive the listener) into the listener's session.
void InstallSessionCadServices(CSessionListener& listener, SessionCadServices& services);

} // namespace Vexlo::Recording
