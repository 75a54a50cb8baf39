// The driver's session reader: at CMD_INIT and every CMD_SETTINGS it reads the host's session
// buffer and keeps the session's active line, which the recording writers take as their survey
// line (the KP of each ping). A refused image is logged once per image and keeps the previous
// line; an unreachable buffer drops it.
#pragma once

#include "driver/driver_listener.h"
#include "foundation/logging/logger_interface.h"
#include "session/host/control_session_buffer.h"

#include <memory>
#include <mutex>
#include <string>

class CSessionListener : public IDriverListener {
public:
    explicit CSessionListener(std::shared_ptr<Vexlo::Logging::ILogger> logger,
                              std::string buffer_name = kControlSessionBufferName);

    void OnInit(CIpcRecordBuffer& /*settings*/) override { Poll(); }
    void OnSettings(CIpcRecordBuffer& /*settings*/) override { Poll(); }

    // A snapshot of the active line, safe to keep on any thread; null when there is none.
    std::shared_ptr<const Vexlo::CSurveyLine> GetSurveyLine() const;

    // The CAD engine's services of the session that the host's images are read into (not owned;
    // they outlive the listener): line databases, CAD elements and offset main lines. Installed
    // before the first Poll.
    void SetSessionServices(Vexlo::ISessionLineDatabases* databases, Vexlo::ISessionCadElements* elements,
                            Vexlo::ISessionLineOffsetter* offsetter);

    void Poll();

    // The KP transformation of the recording's chart datum (not owned; it must outlive this
    // listener). The session takes it on the first poll at which it is usable, that is once the
    // chart datum has been set up from a geodetic set-up; until then the session keeps none.
    void SetLineTransformation(Vexlo::ISessionLineTransformation* transformation);
    CSession& Session() { return m_source.Session(); }

private:
    std::shared_ptr<Vexlo::Logging::ILogger> m_pLogger;
    Vexlo::SessionLineSource m_source;
    mutable std::mutex m_mutex;
    std::shared_ptr<const Vexlo::CSurveyLine> m_line;
    std::string m_lastRefusal;
    Vexlo::ISessionLineTransformation* m_pLineTransformation = nullptr;
};
