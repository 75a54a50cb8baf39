// TIN model loaders over CAD drawings. The "sgf" loader reads an SGF drawing and takes the first
// triangle mesh under the direct child group named by "geoid_layer_name" and every area under
// the one named by "area_layer_name". The "pro" loader converts a CAD project through a
// project_converter and takes the last mesh and area under the last group of those names
// anywhere in the tree. Layer names and link limits are read from the library parameters at
// every load (defaults "GEOIDPOINTS", "GEOIDAREA", 1010 m, 160 degrees).
//
// Both report success only when a mesh was taken: a file that cannot be read, or that holds no
// geoid layer, loads nothing and answers false. No exception leaves `load`.
#pragma once

#include "cad/model/primitives.h"
#include "geo2/grids/tin_loader.h"

#include <memory>
#include <string>
#include <vector>

namespace Vexlo::cad::pro {

// What the project loader needs of the reader of CAD project files, which stands on the CAD
// project engine adapter: convert the project at `path` into `root` (layers become groups named
// after them, triangulated points meshes). Links between points longer than link_distance_m or
// with an angle wider than link_angle_deg are dropped. False when the project cannot be read.
class project_converter {
public:
    virtual ~project_converter() = default;
    virtual bool convert(const std::string& path, group& root, double link_distance_m, double link_angle_deg) = 0;
};

} // namespace Vexlo::cad::pro

namespace Vexlo::geo2 {

// The first direct child group whose name is `name`; throws std::runtime_error
// "no group element named '<name>' found".
const cad::group& find_child_group(const cad::group& g, const std::string& name);

// The area's edges as rings (x, y of 2-D polylines, hole = inner edge); an empty list when any
// edge holds another kind of curve.
cg::area_rings area_to_rings(const cad::area& a);

namespace sgf {

class sgf_loader : public tin_loader {
public:
    void register_format() override;
    std::unique_ptr<tin_loader> create() const override { return std::make_unique<sgf_loader>(); }
    bool load(tin_model& model, std::vector<tin_area>& areas) override;
};

} // namespace sgf

namespace pro {

class pro_loader : public tin_loader {
public:
    // Without a converter every load fails.
    explicit pro_loader(std::shared_ptr<cad::pro::project_converter> converter = nullptr)
        : converter_(std::move(converter))
    {
    }
    void register_format() override;
    std::unique_ptr<tin_loader> create() const override { return std::make_unique<pro_loader>(converter_); }
    bool load(tin_model& model, std::vector<tin_area>& areas) override;

private:
    std::shared_ptr<cad::pro::project_converter> converter_;
};

} // namespace pro

// Registers the "sgf" loader, and the "pro" loader over the given converter when there is one;
// names already registered are kept. Called by the program's start-up.
void register_cad_tin_loaders(std::shared_ptr<cad::pro::project_converter> converter);

} // namespace Vexlo::geo2
