// Definitions whose operations read grid or model files (grid transformations, projected shift
// grids) name those files through this interface, so that a set-up can list what it needs before
// anything is loaded.
#pragma once

#include <array>
#include <string>

namespace Vexlo::geo2 {

class grid_file_source {
public:
    grid_file_source() = default;
    grid_file_source(const grid_file_source&) = default;
    grid_file_source& operator=(const grid_file_source&) = default;
    virtual ~grid_file_source() = default;

    // The first, second and third file of the grid model as the definition names them; empty
    // texts for files it does not use.
    virtual std::array<std::string, 3> grid_files() const = 0;
};

} // namespace Vexlo::geo2
