#include "driver/program/session_services.h"

#include "driver/session_listener.h"

namespace Vexlo::Recording {

void InstallSessionCadServices(CSessionListener& listener, SessionCadServices& services)
{
    listener.SetSessionServices(&services.databases, &services.elements, &services.offsetter);
}

} // namespace Vexlo::Recording
