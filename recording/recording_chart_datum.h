// What the recording needs of the survey's datum transformation with chart-datum reduction: set
// up from the geodetic set-up block (settings block 10) on CMD_INIT, it gives back its first
// set-up block, converts the current survey line's coordinates and serves the writers' point
// conversions. The classic geodesy's chart datum implements it; a configuration without one
// keeps the block as read and the line in the session's coordinates.
#pragma once

#include "session/survey_line.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Vexlo::Recording {

inline constexpr size_t kGeodeticSetupSize = 3080;

class IRecordingChartDatum {
public:
    virtual ~IRecordingChartDatum() = default;
    // Copies the block into both datum sides, rebuilds the transformation with the default side
    // selection, then rebuilds the chart-datum state with the block's height set-up.
    virtual void Setup(const std::array<uint8_t, kGeodeticSetupSize>& block) = 0;
    // Whether the transformation has been set up.
    virtual bool IsSetUp() const = 0;
    // The first geodetic set-up block as the transformation holds it.
    virtual std::array<uint8_t, kGeodeticSetupSize> GetGeodeticSetup() const = 0;
    // Converts the line's section coordinates in place: mode 0 to true, 1 to grid coordinates.
    // False, the line unchanged, for a line without sections or when it cannot convert.
    virtual bool TransformLine(CSurveyLine& line, int32_t mode) = 0;
    // Converts a point (three values) in place; mode 1 turns survey grid coordinates into
    // latitude and longitude in degrees with the height unchanged. False, the point unchanged,
    // when it cannot convert.
    virtual bool Convert(double point[3], int32_t mode) = 0;
};

} // namespace Vexlo::Recording
