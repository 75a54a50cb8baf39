#include "session/project_line_modes.h"

#include "foundation/settings/project_settings.h"

namespace {

// The reset values of the two modes, for settings that have no state yet.
constexpr int32_t kDefaultKpMode = 1;
constexpr int32_t kDefaultBearingMode = 0;

int32_t RecordInteger(const CProjectSettings& settings, int index, int32_t fallback)
{
    const auto data = settings.Snapshot();
    return data ? data->m_Record.m_nValues[index] : fallback;
}

} // namespace

int32_t ProjectSurveyLineModes::GetKpMode() const
{
    return RecordInteger(m_settings, kKpModeIndex, kDefaultKpMode);
}

int32_t ProjectSurveyLineModes::GetBearingMode() const
{
    return RecordInteger(m_settings, kBearingModeIndex, kDefaultBearingMode);
}
