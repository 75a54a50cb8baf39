// A turning track: the planned line that leads the vessel from its present pose through a
// run-out, a Dubins turn and a run-in into a target line, and then along the target line with
// KPs that run on into it.
#pragma once

#include "session/auto_survey.h"
#include "session/survey_line.h"

#include <cstdint>

class CTurningTrack : public Vexlo::CSurveyLine {
public:
    // Rebuilds the track from the settings. Modes 0 to 2 start from the vessel; mode 3 is
    // checked and refused. False (the track reset and empty) when the inputs are missing or no
    // point was made; true when rebuilt, or with an empty target line and nothing to build.
    bool Build(const Vexlo::TurningTrack::Settings& settings);

    double m_dVesselX = 0.0;
    double m_dVesselY = 0.0;
    double m_dVesselHeading = 0.0; // degrees
    bool m_bVesselValid = false;
    bool m_bSecondValid = false;
    Vexlo::CSurveyLine m_PreviousLine;
    Vexlo::CSurveyLine m_TargetLine;
};
