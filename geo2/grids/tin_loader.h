// The base of the TIN model loaders (triangulated geoid and height-correction models in SGF and
// project files) and the model data they deliver. The loader registry keeps their prototypes by
// format name beside the grid loaders; a TIN height operation asks it for a loader of its model's
// format, opens the model file and loads it.
#pragma once

#include "numerics/geometry/area_measures.h"
#include "geo2/grids/loader.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vexlo::geo2 {

// One TIN vertex: x and y in projected metres, the value (a geoid separation or a height
// correction) in metres.
struct tin_vertex {
    double x = 0.0;
    double y = 0.0;
    double value = 0.0;
    bool operator==(const tin_vertex&) const = default;
};

// Vertex indices of one triangle.
using tin_triangle = std::array<uint32_t, 3>;

// The points of a model and, when the file holds them, its triangles (none: the TIN triangulates
// the points itself).
struct tin_model {
    std::vector<tin_vertex> vertices;
    std::vector<tin_triangle> triangles;
};

// A boundary area of a model: rings of (x, y) points, each an outer ring or a hole.
using tin_area = cg::area_rings;

class tin_loader : public loader {
public:
    // A new loader of the same class, owned by the caller.
    virtual std::unique_ptr<tin_loader> create() const = 0;
    // Reads the opened model file into the model and its areas (both replaced). False when the
    // file cannot be read or is not a model; never throws.
    virtual bool load(tin_model& model, std::vector<tin_area>& areas) = 0;

    // Registers a clone of the prototype under the format name unless the registry already
    // makes a loader of that name.
    static void register_prototype(const std::string& format_name, const tin_loader& prototype);
};

} // namespace Vexlo::geo2
