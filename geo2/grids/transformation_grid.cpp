/*
 * Holds the definition of a grid-based datum transformation and turns it into a working step. The
 * factory functions at the end fill in a grid model, a variant and, where needed, projections or a
 * Helmert part; create_operation then builds the step from these members. The members are owned
 * copies or objects taken over, so callers may drop or change what they passed by pointer. A grid
 * that cannot be used still gives a step, but one that refuses its points with a reason.
 */
#include "geo2/grids/transformation_grid.h"

#include "geo2/grids/grid_shift_operation.h"
#include "geo2/operations/transformation_grid_operation.h"
#include "geo2/projections/projection_operation.h"

#include "foundation/text/string_compare.h"

namespace Vexlo::geo2 {

namespace {

constexpr int32_t grid_type = 2;

// Null and identity both come back as null, so a helmert_ that is set has an effect. The clone is
// released from its first owner only after the cast succeeds; a clone of another type is destroyed
// with that owner.
std::unique_ptr<transformation_matrix> helmert_copy(const geo2::transformation* t)
{
    if (t == nullptr || t->is_identity()) {
        return nullptr;
    }
    std::unique_ptr<geo2::transformation> copy = t->clone();
    if (auto* matrix = dynamic_cast<transformation_matrix*>(copy.get())) {
        copy.release();
        return std::unique_ptr<transformation_matrix>(matrix);
    }
    return nullptr;
}

// The refusal of a grid whose files gave no grid: the model's files by name.
std::string unloadable_text(const shift_grid& model)
{
    // Empty names are skipped and the rest joined: "a.los" and "a.las" give "a.los and a.las", and
    // a lone first file stands without "and".
    std::string files;
    for (const std::string* f : {&model.first_file, &model.second_file}) {
        if (!f->empty()) {
            files += (files.empty() ? "" : " and ") + *f;
        }
    }
    return files.empty() ? std::string("the shift grid names no file")
                         : "the shift grid file " + files + " cannot be found or read";
}

} // namespace

transformation_grid::transformation_grid(int32_t variant)
{
    set_type(grid_type, false);
    set_kind(0, false);
    set_variant(variant, false);
}

transformation_grid::transformation_grid(int32_t variant, const shift_grid* model,
                                         const transformation_matrix* helmert)
{
    set_type(grid_type, false);
    // This kind is only a starting value: set_grid_model below replaces it with the model's
    // form_flags, so it must come first. It stays when the model is null.
    set_kind(kind_geographic_degrees, false);
    set_variant(variant, false);
    set_grid_model(model);
    set_helmert(helmert);
}

transformation_grid::transformation_grid(int32_t variant, std::unique_ptr<map_projection> source_projection,
                                         std::unique_ptr<shift_grid> model,
                                         std::unique_ptr<map_projection> target_projection,
                                         std::unique_ptr<transformation_matrix> helmert)
    : source_projection_(std::move(source_projection)), target_projection_(std::move(target_projection))
{
    set_type(grid_type, false);
    set_kind(kind_geographic_degrees, false);
    set_variant(variant, false);
    set_grid_model(std::move(model));
    set_helmert(std::move(helmert));
}

// The copy is deep, so changing one object's grid, projections or Helmert part leaves the other
// alone. The refusal reason goes along too, so a clone of an unavailable transformation refuses as
// well.
transformation_grid::transformation_grid(const transformation_grid& other)
    : transformation(other), grid_model_(clone_shift_grid(other.grid_model_.get())),
      source_projection_(clone_map_projection(other.source_projection_.get())),
      target_projection_(clone_map_projection(other.target_projection_.get())),
      helmert_(helmert_copy(other.helmert_.get())), unavailable_(other.unavailable_)
{
}

void transformation_grid::set_grid_model(const shift_grid* model)
{
    // Handing back the model already held changes nothing and saves a clone.
    if (model != nullptr && model == grid_model_.get()) {
        return;
    }
    set_grid_model(clone_shift_grid(model));
}

void transformation_grid::set_grid_model(std::unique_ptr<shift_grid> model)
{
    grid_model_ = std::move(model);
    // Removing the model leaves the kind as the last model set it.
    if (grid_model_) {
        set_kind(grid_model_->form_flags, true);
    }
}

void transformation_grid::set_source_projection(const transform* t) { source_projection_ = clone_map_projection(t); }

void transformation_grid::set_target_projection(const transform* t) { target_projection_ = clone_map_projection(t); }

void transformation_grid::set_helmert(const geo2::transformation* t) { helmert_ = helmert_copy(t); }

void transformation_grid::set_helmert(std::unique_ptr<transformation_matrix> t)
{
    // An identity handed over is not kept; it is destroyed with the parameter, and any earlier
    // part is released.
    helmert_ = t && !t->is_identity() ? std::move(t) : nullptr;
}

std::unique_ptr<geo2::operation> transformation_grid::create_operation()
{
    if (!grid_model_) {
        return nullptr;
    }
    // Tested before the projections, so an unavailable projected grid gets a step that gives the
    // reason, even where missing projections would otherwise have led to null.
    if (!unavailable_.empty()) {
        // Nothing to load: the step only refuses.
        auto refusing = std::make_unique<transformation_grid_operation>(nullptr, nullptr);
        refusing->set_nodes(source_datum.index, target_datum.index, false);
        refusing->refuse_points(unavailable_);
        return refusing;
    }
    std::unique_ptr<transformation_matrix_operation> approximation;
    if (helmert_) {
        // The step receives this object as a plain pointer and it is destroyed when the function
        // returns, so the step's constructor must take what it needs from it.
        approximation = std::make_unique<transformation_matrix_operation>(*helmert_);
    }
    std::unique_ptr<transformation_grid_operation> made;
    if (grid_model_->form_flags & kind_projected) {
        if (!source_projection_ || !target_projection_) {
            return nullptr;
        }
        // A projected grid works in map coordinates, so its shift runs between two projection
        // steps: the source projection before it and the target projection after it.
        made = std::make_unique<transformation_grid_operation>(
            std::make_unique<projection_operation>(*source_projection_), grid_model_->create_operation(),
            std::make_unique<projection_operation>(*target_projection_), approximation.get());
    } else {
        made = std::make_unique<transformation_grid_operation>(grid_model_->create_operation(), approximation.get());
    }
    made->set_nodes(source_datum.index, target_datum.index, false);
    // A grid whose files gave no grid at all shifts no point: each is refused, naming the files,
    // rather than passed on with its coordinates unshifted or with the Helmert part's result in
    // the grid's place (that stands in only for a point outside a grid that is there).
    const auto* shift = dynamic_cast<const grid_shift_operation*>(made->middle());
    if (shift != nullptr && shift->shifts().empty()) {
        // The loader's own account of the problem is preferred; the text built from the file names
        // is used only when there is none.
        made->refuse_points(shift->load_problem().empty() ? unloadable_text(*grid_model_) : shift->load_problem());
    }
    return made;
}

std::unique_ptr<transform> transformation_grid::make_transform() const
{
    // Null tells the caller that the grid must be run through create_operation; without a model
    // nothing is shifted, which matches is_identity.
    return grid_model_ ? nullptr : std::make_unique<identity>();
}

int32_t transformation_grid::epsg_method() const
{
    switch (variant()) {
    case 1:
    case 2:
        return 9613;
    case 3:
    case 9282:
        return 9615;
    case 7952:
    case 7953:
        return 9633;
    default:
        return -1;
    }
}

std::string transformation_grid::default_method_name() const
{
    switch (variant()) {
    case 1:
    case 2:
        return "NADCON";
    case 3:
    case 9282:
        return "NTv2";
    case 7952:
    case 7953:
        return "OSTN";
    default:
        return "unknown transformation";
    }
}

std::unique_ptr<transformation_grid> make_nadcon_transformation(const std::string& base_name)
{
    if (base_name.empty()) {
        return nullptr;
    }
    // For the base name "conus" the files are conus.los and conus.las and the variant is 1;
    // "nmhpgn" gives variant 2. The test covers the whole string, so a folder name holding "hpgn"
    // counts too. The model may live on the stack because the constructor clones it.
    shift_nadcon model;
    model.first_file = base_name + ".los";
    model.second_file = base_name + ".las";
    return std::make_unique<transformation_grid>(contains(base_name, "hpgn", true) ? 2 : 1, &model, nullptr);
}

std::unique_ptr<transformation_grid> make_ntv2_transformation(const std::string& file_name)
{
    if (file_name.empty()) {
        return nullptr;
    }
    shift_ntv2 model;
    // The extension may stand anywhere in the name: "rdtrans2018" becomes "rdtrans2018.gsb", while
    // "grid.gsb" and "grid.gsb.old" are used as they are.
    model.first_file = contains(file_name, ".gsb", true) ? file_name : file_name + ".gsb";
    return std::make_unique<transformation_grid>(3, &model, nullptr);
}

namespace {

// One projection serves both sides, since only the ellipsoid differs. Each side needs its own
// clone: setting the ellipsoid on a shared object would change the other side and the caller's
// projection as well.
std::unique_ptr<transformation_grid> make_ostn(const map_projection* projection, int32_t variant,
                                               std::unique_ptr<shift_grid> model)
{
    if (projection == nullptr) {
        return nullptr;
    }
    std::unique_ptr<map_projection> source = clone_map_projection(projection);
    std::unique_ptr<map_projection> target = clone_map_projection(projection);
    if (!source || !target) {
        return nullptr;
    }
    source->set_ellipsoid(grs_1980());
    target->set_ellipsoid(airy_1830());
    return std::make_unique<transformation_grid>(variant, std::move(source), std::move(model), std::move(target),
                                                 nullptr);
}

} // namespace

std::unique_ptr<transformation_grid> make_ostn02_transformation(const map_projection* projection)
{
    return make_ostn(projection, 7952, std::make_unique<shift_ostn02>());
}

std::unique_ptr<transformation_grid> make_ostn15_transformation(const map_projection* projection)
{
    return make_ostn(projection, 7953, std::make_unique<shift_ostn15>());
}

std::unique_ptr<transformation_grid> make_rdnaptrans_transformation(const std::string& file_name,
                                                                    const transformation_matrix* helmert,
                                                                    const geodetic_datum* source,
                                                                    const geodetic_datum* target)
{
    std::unique_ptr<transformation_grid> grid = make_ntv2_transformation(file_name.empty() ? "rdtrans2018" : file_name);
    if (!grid) {
        return nullptr;
    }
    // make_ntv2_transformation set variant 3; the new number keeps the NTv2 method code and name
    // but tells this grid apart.
    grid->set_variant(9282, true);
    auto result = std::make_unique<transformation_grid>(*grid);
    const std::unique_ptr<transformation_matrix> reference = make_reference_height_variant(helmert, source, target);
    if (reference && !reference->is_identity()) {
        // set_helmert copies, so the local reference may end with this function. When there is no
        // reference, or it is an identity, the result has no Helmert part.
        result->set_helmert(reference.get());
    }
    return result;
}

std::array<std::string, 3> transformation_grid::grid_files() const
{
    // Without a model the array still has three entries, each an empty string.
    if (!grid_model_) {
        return {};
    }
    return {grid_model_->first_file, grid_model_->second_file, grid_model_->height_file};
}

} // namespace Vexlo::geo2
