// The survey's dynamic surface grid, as the host prepares it before recording: an empty grid
// file with one depth layer (created by the grid tests' independent writer of the file format,
// run with Python) and its surface configuration XML beside it. After the survey the simulator
// bins the soundings it published while recording by itself and checks the grid's level-0 cells
// (count, mean, minimum and maximum) against that binning, reading the grid with the project's
// grid reader.
#pragma once

#include "tools/host_simulator/ping_publisher.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host_sim {

// Cell size of the survey's grid, metres.
constexpr double kSurveyGridCellSize = 2.0;

// Creates `grid_file` (its folder too) and its surface configuration; false with the reason.
bool CreateSurveyGrid(const std::string& grid_file, std::string& error);

// Whether the grid opens with the project's grid reader (after the driver was killed while it
// recorded into it); false with the reason.
bool SurveyGridOpens(const std::string& grid_file, std::string& error);

// Checks that the grid file is whole as the recording's close leaves it (its records whole up to
// its end record, its block chains read to their ends), the grid against the binning of the
// accepted beams of `pings` (ping indices, every head), with no level-0 cell beyond the binned
// ones, and that its surface configuration is well-formed XML with the grid's origin whose file
// list names exactly `data_files` (the recorded Spd2 files' paths, in order) as the format stores
// them, relative to the project folder, each of the vessel `vessel`, under a count that agrees;
// prints a report; the number of failures.
int CheckSurveyGrid(const std::string& grid_file, const SyntheticSwath& swath, const std::vector<int64_t>& pings,
                    const std::vector<std::string>& data_files, const std::string& vessel);

} // namespace host_sim
