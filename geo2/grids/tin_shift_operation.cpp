/*
 * Applies a triangulated height model to one position at a time. load_model fills tin_ from a file
 * through a loader, and forward and inverse then work from tin_ without the loader. Both convert
 * the incoming position into work_, check it against the stored side of the input_/output_ pair,
 * and run height_at only when it has changed. The result goes to the other side of the pair, so
 * those two members cache the last calculation, and a returned reference shows new values after a
 * later call.
 */
#include "geo2/grids/tin_shift_operation.h"

#include "geo2/grids/loader_registry.h"
#include "geo2/items/position_item.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace Vexlo::geo2 {

namespace {

// Degrees become radians: the chain carries angles in radians.
constexpr uint16_t height_failure = 0x0200;

} // namespace

tin_shift_operation::tin_shift_operation(uint16_t kind_flags, int32_t kind_code, std::string format_name,
                                         const std::array<double, 3>& model_triple, double model_value)
    : operation(kind_in_radians(kind_flags), kind_in_radians(kind_flags), {}, {}, kind_code),
      format_name_(std::move(format_name)), shift_flags_(kind_flags), model_triple_(model_triple),
      model_value_(model_value)
{
}

tin_shift_operation::tin_shift_operation(const tin_shift_operation& other)
    : operation(other), format_name_(other.format_name_), shift_flags_(other.shift_flags_),
      model_triple_(other.model_triple_), model_value_(other.model_value_), model_file_(other.model_file_),
      tin_(other.tin_)
{
}

tin_shift_operation::~tin_shift_operation() = default;

void tin_shift_operation::set_kind(uint16_t flags)
{
    shift_flags_ = flags;
    input_.set_kind(kind_in_radians(flags));
    output_.set_kind(kind_in_radians(flags));
}

void tin_shift_operation::recreate_loader() { loader_ = loader_registry::create_tin_loader(format_name_); }

void tin_shift_operation::load_model(const std::string& file_name)
{
    model_file_ = file_name;
    recreate_loader();
    if (!loader_) {
        return;
    }
    loader_->open(file_name);
    if (loader_->is_loaded()) {
        return;
    }
    // The file is read into locals first, so a read that fails or throws halfway puts nothing
    // partial into tin_.
    tin_model model;
    std::vector<tin_area> areas;
    bool loaded = false;
    try {
        loaded = loader_->load(model, areas);
    } catch (const std::exception&) {
        // A loader reports failure as false; one that throws all the same leaves no network.
        loaded = false;
    }
    if (!loaded) {
        return;
    }
    // An area goes only when all its rings are empty, which includes an area without rings; a
    // single ring with points keeps the whole area.
    std::erase_if(areas, [](const tin_area& area) {
        return std::all_of(area.begin(), area.end(), [](const cg::area_ring& ring) { return ring.points.empty(); });
    });
    tin_.set_model(model, areas);
    if (!tin_.has_triangles()) {
        tin_.rebuild_triangles(true);
    }
}

bool tin_shift_operation::height_at(double& h)
{
    // The search takes its point by reference, so it gets a copy: the outside policy below still
    // needs work_.point as it came in.
    point3 p = work_.point;
    bool found = false;
    try {
        if (tin_.prepare_for(p)) {
            // apply returns the shifted point, so the difference recovers the plane value: z = 50
            // with a result of 47 gives h = 3. A value that is not finite counts as not found.
            h = p.z - tin_.apply(p).z;
            found = std::isfinite(h);
        }
    } catch (const std::exception&) {
        found = false;
    }
    if (found) {
        work_.valid_mask = static_cast<uint16_t>((work_.valid_mask & ~height_failure) | 0x000F);
        return true;
    }
    work_.valid_mask |= height_failure;
    work_.point = outside_policy().apply(work_.point, true);
    work_.valid_mask |= 0x000F;
    return false;
}

const position_item& tin_shift_operation::forward(const position_item& position)
{
    work_ = position;
    if (!convert(work_, input_)) {
        output_.point = compute_or_refuse_point(position, input_);
        output_.valid_mask |= 0x000F;
        return output_;
    }
    if (!input_changed(work_.point)) {
        return output_;
    }
    input_.store(work_.point);
    work_.valid_mask = 0x000F;
    double h = 0.0;
    if (height_at(h)) {
        work_.point.z -= h;
    } else {
        // A failed pair is no cache: the same point asked again either way is computed again.
        input_.valid_mask |= height_failure;
    }
    output_.point = work_.point;
    output_.valid_mask = work_.valid_mask;
    return output_;
}

const position_item& tin_shift_operation::inverse(const position_item& position)
{
    work_ = position;
    if (!convert(work_, output_)) {
        input_.point = compute_or_refuse_point(position, output_);
        input_.valid_mask |= 0x000F;
        return input_;
    }
    if (!output_changed(work_.point)) {
        return input_;
    }
    output_.store(work_.point);
    work_.valid_mask = 0x000F;
    double h = 0.0;
    if (height_at(h)) {
        // This undoes forward: with h = 3, forward took 50 to 47, and here 47 goes back to 50.
        work_.point.z += h;
    } else {
        output_.valid_mask |= height_failure;
    }
    input_.point = work_.point;
    input_.valid_mask = work_.valid_mask;
    return input_;
}

tin_height_operation::tin_height_operation(uint16_t kind_flags, std::string format_name,
                                           const std::array<double, 3>& model_triple, double model_value,
                                           const std::string& file_name)
    : tin_shift_operation(kind_flags, operation_grid_height, std::move(format_name), model_triple, model_value)
{
    // Only the low byte is replaced, so 0x0212 becomes 0x02F0. The base constructor has already
    // set the kinds of input_ and output_ from the original flags, and this assignment leaves them
    // alone.
    shift_flags_ = static_cast<uint16_t>((shift_flags_ & 0xFF00) | 0x00F0);
    load_model(file_name);
}

} // namespace Vexlo::geo2
