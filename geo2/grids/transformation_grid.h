// Datum transformations whose correction comes from a shift grid file: NADCON (and its HPGN
// variant), NTv2, the British OSTN02 and OSTN15 grids and the Dutch RDNAPTRANS 2018 grid. The
// transformation owns its grid model, the source and target map projections of a grid given in
// projected coordinates, and an optional Helmert part that gives every result its height and
// stands in where the grid has no value. Its operation is a transformation_grid_operation.
//
//   variant  grid                    EPSG method  method name
//   1        NADCON                  9613         "NADCON"
//   2        NADCON, HPGN grid       9613         "NADCON"
//   3        NTv2                    9615         "NTv2"
//   7952     OSTN02                  9633         "OSTN"
//   7953     OSTN15                  9633         "OSTN"
//   9282     RDNAPTRANS 2018         9615         "NTv2"
//   other                            -1           "unknown transformation"
//
// An NTv1 grid (EPSG method 9614) is variant 3 as well: its one file is read by the loader that
// the file's header chooses (loader_registry). The WKT reader gives it the method authority EPSG
// 9614, which the writer keeps; epsg_method and default_method_name still answer NTv2's.
#pragma once

#include "geo2/grids/shift.h"
#include "geo2/operations/geodetic_datum.h"
#include "geo2/operations/grid_files.h"
#include "geo2/operations/transformation.h"
#include "geo2/operations/transformation_matrix.h"
#include "geo2/projections/map_projection.h"

#include <array>
#include <memory>
#include <string>
#include <utility>

namespace Vexlo::geo2 {

class transformation_grid : public transformation, public grid_file_source {
public:
    // Type 2, kind 0; nothing set.
    explicit transformation_grid(int32_t variant);
    // Type 2, kind 530; copies of the model (the kind then follows it) and of the Helmert part
    // (unless it is none or an identity).
    transformation_grid(int32_t variant, const shift_grid* model, const transformation_matrix* helmert);
    // Type 2, kind 530; takes all four over (the kind follows the model).
    transformation_grid(int32_t variant, std::unique_ptr<map_projection> source_projection,
                        std::unique_ptr<shift_grid> model, std::unique_ptr<map_projection> target_projection,
                        std::unique_ptr<transformation_matrix> helmert);
    transformation_grid(const transformation_grid& other);
    ~transformation_grid() override = default;

    // A copy of the model (kept only when it is a grid shift definition), or none; the kind then
    // follows the model's coordinate kind.
    void set_grid_model(const shift_grid* model);
    void set_grid_model(std::unique_ptr<shift_grid> model);
    // A copy when the transform is a map projection, else none.
    void set_source_projection(const transform* t);
    void set_target_projection(const transform* t);
    // None, or an identity, releases the part; otherwise a copy of a Helmert definition.
    void set_helmert(const geo2::transformation* t);
    void set_helmert(std::unique_ptr<transformation_matrix> t);
    const shift_grid* grid_model() const { return grid_model_.get(); }
    const map_projection* source_projection() const { return source_projection_.get(); }
    const map_projection* target_projection() const { return target_projection_.get(); }
    const transformation_matrix* helmert() const { return helmert_.get(); }
    // Why the grid cannot be had (the catalogue entry that should name it is missing, say):
    // every point through the transformation's step is then refused with this text. Empty
    // when nothing is known against the grid.
    void set_unavailable(std::string reason) { unavailable_ = std::move(reason); }
    const std::string& unavailable() const { return unavailable_; }

    // None without a model, or for a projected grid without both projections; otherwise the
    // grid step between the transformation's datums. The step refuses every point, naming the
    // grid, when the transformation is marked unavailable or when its grid files cannot be
    // loaded, whether or not it has a Helmert part (which stands in only for a point outside a
    // grid that is there).
    std::unique_ptr<geo2::operation> create_operation() override;
    int32_t operation_kind() const override { return grid_model_ ? operation_transformation_grid : 0; }
    std::unique_ptr<geo2::transformation> clone() const override
    {
        return std::make_unique<transformation_grid>(*this);
    }
    // A grid cannot be one transform: none with a model, an identity without.
    std::unique_ptr<transform> make_transform() const override;
    bool is_identity() const override { return !grid_model_; }
    int32_t epsg_method() const override;
    std::string default_method_name() const override;
    // The model's first, second and height file; empty texts without a model.
    std::array<std::string, 3> grid_files() const override;

private:
    std::unique_ptr<shift_grid> grid_model_;
    std::unique_ptr<map_projection> source_projection_;
    std::unique_ptr<map_projection> target_projection_;
    std::unique_ptr<transformation_matrix> helmert_;
    std::string unavailable_;
};

// NADCON from a base name: files base.los and base.las; variant 2 when the name holds "hpgn" in
// any case, else 1. None for an empty name.
std::unique_ptr<transformation_grid> make_nadcon_transformation(const std::string& base_name);
// NTv2 from a file name, ".gsb" appended unless the name holds it in any case. None for an
// empty name.
std::unique_ptr<transformation_grid> make_ntv2_transformation(const std::string& file_name);
// OSTN02 / OSTN15 on a projection: its copy on GRS 1980 projects the source, its copy on Airy
// 1830 the target. None without a projection.
std::unique_ptr<transformation_grid> make_ostn02_transformation(const map_projection* projection);
std::unique_ptr<transformation_grid> make_ostn15_transformation(const map_projection* projection);
// RDNAPTRANS 2018: the NTv2 grid of the file ("rdtrans2018" for an empty name) with the Helmert
// transformation in its reference-height form for the two datums.
std::unique_ptr<transformation_grid> make_rdnaptrans_transformation(const std::string& file_name,
                                                                    const transformation_matrix* helmert,
                                                                    const geodetic_datum* source,
                                                                    const geodetic_datum* target);

} // namespace Vexlo::geo2
