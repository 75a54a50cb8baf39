// The project's KP and bearing modes as the survey-line KP transformation reads them: record
// integer 3 of the project settings is the KP mode (0 true lengths, 1 grid lengths), record
// integer 2 the bearing mode (0 true azimuths, 1 grid bearings); the settings reader keeps both
// in 0..1, and a reset gives 1 and 0. Read from the settings' current state on every call, so a
// reload of the settings file is followed.
#pragma once

#include "session/line_transformation.h"

class CProjectSettings;

class ProjectSurveyLineModes final : public ISurveyLineModes {
public:
    // Not owned; must outlive this object.
    explicit ProjectSurveyLineModes(const CProjectSettings& settings) : m_settings(settings) {}
    int32_t GetKpMode() const override;
    int32_t GetBearingMode() const override;

    static constexpr int kKpModeIndex = 3;
    static constexpr int kBearingModeIndex = 2;

private:
    const CProjectSettings& m_settings;
};
