// The smallest and largest values of cell attributes over one layer at one level of detail,
// optionally within an area, and the value range of a layer that the grid's settings carry.
#pragma once

#include "foundation/data/progress.h"
#include "grid5/cell_geometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace Vexlo::Grid5 {

class grid;

inline constexpr const char* min_max_progress_text = "Determining Minimum and Maximum...";
inline constexpr const char* min_max_progress_title = "Calculating Minimum and Maximum...";

// An IProgress around a function of the percentage; it always answers go on.
class sMinMaxProgress : public IProgress {
public:
    explicit sMinMaxProgress(std::function<void(double)> function) : function_(std::move(function)) {}
    bool Progress(double progress, const std::string&, const std::string&) override
    {
        if (function_) {
            function_(progress);
        }
        return true;
    }

private:
    std::function<void(double)> function_;
};

// (minimum, maximum) over the valid cells; (0, 0) when none. An empty area means the whole layer.
range2 grid_min_max(grid& g, int32_t layer, int32_t attribute, int32_t level, const bounds2& area, IProgress& progress);
range2 grid_min_max(grid& g, int32_t layer, int32_t attribute, int32_t level, const bounds2& area,
                    const std::function<void(double)>& progress);
std::map<int32_t, range2> grid_min_max_list(grid& g, int32_t layer, const std::vector<int32_t>& attributes,
                                            int32_t level, const bounds2& area, IProgress& progress);
std::map<int32_t, range2> grid_min_max_list(grid& g, int32_t layer, const std::vector<int32_t>& attributes,
                                            int32_t level, const bounds2& area,
                                            const std::function<void(double)>& progress);

// The value range of a layer at a level: the smallest "Minimum" and largest "Maximum" when the
// layer's cells have both, else the range of the means. Nothing is written, and false returned,
// when the layer has no configuration or a record of it cannot be read (a damaged file).
// Partitions unchanged since the last call on this grid are not read again: their own ranges are
// remembered (per partition, with the partition's write serial).
bool layer_value_range(grid& g, double& minimum, double& maximum, int32_t level, int32_t layer);

} // namespace Vexlo::Grid5
