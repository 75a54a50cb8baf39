// The survey session's CAD engine services in the driver: the host's session images are read
// into a session whose line databases (CAD project and SGF files), CAD elements and sideways
// offsets of main lines go through the engine's project adapter. The offset works in a scratch
// project of its own, so it runs while the CAD project DTM writer keeps its project open for a
// whole recording file.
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
