#include "driver/session_listener.h"

namespace {
constexpr int32_t kSessionInfo = 1;
constexpr int32_t kSessionWarning = 3;
} // namespace

CSessionListener::CSessionListener(std::shared_ptr<Vexlo::Logging::ILogger> logger, std::string buffer_name)
    : m_pLogger(std::move(logger)), m_source(std::move(buffer_name))
{
}

void CSessionListener::SetLineTransformation(Vexlo::ISessionLineTransformation* transformation)
{
    m_pLineTransformation = transformation;
    m_source.Session().SetLineTransformation(transformation);
}

void CSessionListener::Poll()
{
    // The session refuses a transformation that is not usable yet (no geodetic set-up).
    if (m_pLineTransformation != nullptr) {
        m_source.Session().SetLineTransformation(m_pLineTransformation);
    }
    const bool changed = m_source.Poll();
    const std::string& refusal = m_source.LastRefusal();
    if (refusal != m_lastRefusal) {
        m_lastRefusal = refusal;
        if (!refusal.empty() && m_pLogger) {
            m_pLogger->write(kSessionWarning, "The host's survey session was not taken over: " + refusal);
        }
    }
    if (!changed) {
        return;
    }
    const Vexlo::CSurveyLine* line = m_source.GetSurveyLine();
    std::shared_ptr<const Vexlo::CSurveyLine> copy =
        line != nullptr ? std::make_shared<const Vexlo::CSurveyLine>(*line) : nullptr;
    if (m_pLogger) {
        m_pLogger->write(kSessionInfo, line != nullptr ? "Active survey line: " + line->description
                                                       : std::string("No active survey line"));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_line = std::move(copy);
}

void CSessionListener::SetSessionServices(Vexlo::ISessionLineDatabases* databases,
                                          Vexlo::ISessionCadElements* elements,
                                          Vexlo::ISessionLineOffsetter* offsetter)
{
    // Each image is parsed into a scratch session that takes the services of this one.
    CSession& session = m_source.Session();
    session.SetLineDatabases(databases);
    session.SetCadElements(elements);
    session.SetLineOffsetter(offsetter);
}

std::shared_ptr<const Vexlo::CSurveyLine> CSessionListener::GetSurveyLine() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_line;
}
