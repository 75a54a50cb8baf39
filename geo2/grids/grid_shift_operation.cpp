/*
 * Applies grid shifts to positions in both directions, for height grids and for horizontal grids.
 * Constructors turn loaders into one shift per sub-grid in shifts_, and copies rebuild theirs from
 * the first shift's loader. Each conversion brings the position into the operation's form, returns
 * the stored result when the point has not changed, and otherwise runs apply_shift on the shift
 * found for it. The working items work_ and work2_ and the stored pair input_ and output_ are
 * shared state, so a call overwrites what the previous one returned by reference. Heights are
 * inverted in one step, horizontal positions by iteration.
 */
#include "geo2/grids/grid_shift_operation.h"

#include "geo2/grids/loader_registry.h"
#include "geo2/items/position_item.h"
#include "geo2/operations/geodetic_datum.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <utility>

namespace Vexlo::geo2 {

namespace {


// The form of the operation's positions: degrees become radians.
uint16_t with_dimension(uint16_t flags, uint16_t dimension)
{
    // Keeps the high byte and replaces the whole low byte: flags 0x0203 with dimension 0x00F0 give
    // 0x02F0.
    return static_cast<uint16_t>((flags & 0xFF00) | dimension);
}

// Visits a shift and then its children, depth first. A shift of another type is skipped, but its
// children are still visited. The const_cast is there because f changes the shifts, while the
// collection is walked through const references.
template <class Shift>
void for_each_shift(const bounded_shift& s, const std::function<void(Shift&)>& f)
{
    if (auto* typed = dynamic_cast<Shift*>(const_cast<bounded_shift*>(&s))) {
        f(*typed);
    }
    for (const auto& child : s.children()) {
        for_each_shift<Shift>(*child, f);
    }
}

// The empty-cell marker and interpolation of a new shift. Without a value range in the file,
// the file's own mask value (else the definition's, which it then replaces) marks empty cells.
template <class Shift, class MaskOf>
void set_up_shift(Shift& shift, bool has_range, double file_mask, double& mask_value, MaskOf mask_of, int primary,
                  int fallback)
{
    // mask_value refers to the operation's own member, so a marker taken from the file stays in
    // force for the sub-grids set up after this one. With a value range in the file, neither mask
    // nor check is set here.
    if (!has_range) {
        if (std::fabs(file_mask) > zero_limit) {
            mask_value = file_mask;
        }
        // Zero means that no marker is defined. Using it as one would make true zero offsets count
        // as empty cells.
        if (mask_value != 0.0) {
            shift.set_mask(mask_of(mask_value));
            shift.interpolator().set_check(std::make_unique<grid_mask_check>(mask_value, 1.0));
        }
    }
    shift.interpolator().set_method(primary);
    shift.interpolator().set_fallback(fallback);
}

} // namespace

// --- grid_shift_operation ---------------------------------------------------------------------

grid_shift_operation::grid_shift_operation(uint16_t form_flags, int32_t kind_code, int32_t interpolation,
                                           int32_t fallback, std::string format_name,
                                           const std::array<double, 3>& scale, double mask_value)
    : operation(kind_in_radians(form_flags), kind_in_radians(form_flags), {}, {}, kind_code),
      format_name_(std::move(format_name)), interpolation_(interpolation), fallback_(fallback),
      definition_flags_(form_flags), scale_(scale), mask_value_(mask_value)
{
}

// Copies the settings only. The derived copy constructors fill shifts_, because the type of shift
// to build is known there.
grid_shift_operation::grid_shift_operation(const grid_shift_operation& other)
    : operation(other), format_name_(other.format_name_), interpolation_(other.interpolation_),
      fallback_(other.fallback_), definition_flags_(other.definition_flags_), scale_(other.scale_),
      mask_value_(other.mask_value_)
{
}

grid_shift_operation::~grid_shift_operation() = default;

// The definition keeps the flags as given, while both sides work in the radian form. Shifts that
// are already built are not rebuilt here.
void grid_shift_operation::set_form_flags(uint16_t flags)
{
    definition_flags_ = flags;
    input_.set_kind(kind_in_radians(flags));
    output_.set_kind(kind_in_radians(flags));
}

// Codes 0 and 1 pass through, and any other value becomes -1.
int grid_shift_operation::primary_code() const
{
    return interpolation_ == 0 ? 0 : interpolation_ == 1 ? 1 : -1;
}

// A fallback is given only when the primary code is 1 and the fallback differs from it.
// Interpolation 1 with fallback 0 gives 0; the pairs 1 and 1, or 0 and 0, give -1.
int grid_shift_operation::fallback_code() const
{
    const int code = fallback_ == 0 ? 0 : fallback_ == 1 ? 1 : -1;
    return primary_code() == 1 && code != 1 ? code : -1;
}

// An index past the end yields the first shift rather than null, so a caller cannot detect the end
// of the list by it. Null means there are no shifts.
bounded_shift* grid_shift_operation::shift_at(size_t index) const
{
    if (shifts_.empty()) {
        return nullptr;
    }
    return index < shifts_.size() ? shifts_.at(index) : shifts_.at(0);
}

// Prepares a copy, so the caller's point keeps its coordinates, though preparing may read grid
// values. Interpolation is not tried here, so apply_shift can still fail for an accepted point.
bool grid_shift_operation::point_accepted(const point3& p) const
{
    bounded_shift* s = shifts_.find(p);
    point3 copy = p;
    return s != nullptr && s->prepare_for(copy);
}

std::unique_ptr<grid_loader> grid_shift_operation::create_loader() const
{
    return loader_registry::create_grid_loader(format_name_);
}

// The grid runs from its source to its target ellipsoid; it is reversed when the first datum
// matches the target and the second matches the source.
bool grid_shift_operation::runs_reversed(const geodetic_datum& first, const geodetic_datum& second) const
{
    return target_ellipsoid_matches(first.ellipsoid, 0.001) && source_ellipsoid_matches(second.ellipsoid, 0.001);
}

// Shifts work_.point and leaves the result in work_, also on failure, when the outside policy
// decides the point and the failure bit is set. A null shift is allowed and takes the failure
// path, so callers can pass the result of a search unchecked.
bool grid_shift_operation::apply_shift(bounded_shift* shift)
{
    work2_.assign_values(work_);
    const point3 p = work2_.point;
    bool done = false;
    if (shift != nullptr) {
        point3 prepared = p;
        if (shift->prepare_for(prepared)) {
            // Preparing may wrap or snap the point onto the grid. The difference is added back
            // after the shift, so the result stays in the caller's turn. In degrees: x 190
            // prepared as -170 gives d 360, and a shifted -170.001 comes back as 189.999.
            const point3 d{p.x - prepared.x, p.y - prepared.y, p.z - prepared.z};
            point3 q;
            if (shift->try_apply(prepared, q)) {
                work2_.point = {q.x + d.x, q.y + d.y, q.z + d.z};
                work2_.valid_mask |= 0x000F;
                done = true;
            }
        }
    }
    if (!done) {
        work2_.valid_mask |= failure_bit();
        work2_.point = outside_policy().apply(p, kind_ == operation_grid_height);
        work2_.valid_mask |= 0x000F;
    }
    work_.assign_values(work2_);
    return done;
}

const position_item& grid_shift_operation::refuse_form(const position_item& given, position_item& side)
{
    side.point = compute_or_refuse_point(given, output_);
    side.valid_mask |= static_cast<uint16_t>(0x000F | failure_bit());
    return side;
}

const position_item& grid_shift_operation::forward(const position_item& position)
{
    work_ = position;
    if (!convert(work_, input_)) {
        return refuse_form(position, output_);
    }
    if (!input_changed(work_.point)) {
        return output_;
    }
    input_.store(work_.point);
    if (!apply_shift(shifts_.find(work_.point))) {
        // A failed pair is no cache: the inverse of the passed-through point must not come back
        // unmarked from the stored input.
        input_.valid_mask |= failure_bit();
    }
    output_.point = work_.point;
    output_.valid_mask = work_.valid_mask;
    return output_;
}

// Publishes work_ as the result of an inverse. A mask of zero, or one with a bit above the low
// byte, counts as failure, and then the given point t is returned instead of the last estimate.
// Callers must therefore have their answer in work_.point beforehand.
const position_item& grid_shift_operation::finish_inverse(const point3& t)
{
    const bool succeeded = work_.valid_mask != 0 && work_.valid_mask < 0x0100;
    input_.point = succeeded ? work_.point : t;
    input_.valid_mask = work_.valid_mask;
    return input_;
}

// --- grid_height_operation ----------------------------------------------------------------

grid_height_operation::grid_height_operation(uint16_t form_flags, int32_t interpolation, int32_t fallback,
                                             std::string format_name, const std::array<double, 3>& scale,
                                             double mask_value, const std::string& height_file)
    : grid_shift_operation(form_flags, operation_grid_height, interpolation, fallback, std::move(format_name), scale,
                           mask_value)
{
    // Must precede loading, since load_height_grid passes these flags to the loader.
    definition_flags_ = with_dimension(definition_flags_, 0x00F0);
    if (std::unique_ptr<grid_loader> loader = create_loader()) {
        if (load_height_grid(height_file, *loader, scale_[2], mask_value_)) {
            build_shifts(*loader);
        }
    }
}

grid_height_operation::grid_height_operation(const grid_height_operation& other) : grid_shift_operation(other)
{
    if (auto* first = dynamic_cast<grid_height_shift*>(other.shifts_.at(0))) {
        if (first->loader() != nullptr) {
            build_shifts(*first->loader());
        }
    }
}

bool grid_height_operation::load_height_grid(const std::string& file, grid_loader& loader, double height_scale,
                                             double mask) const
{
    loader.reset();
    loader.configure(definition_flags_, height_scale, mask);
    loader.open(file);
    return loader.read();
}

// The loader must not belong to one of this operation's own shifts: they are cleared first, and a
// shift owns its loader. If the read fails, the operation is left without shifts.
void grid_height_operation::build_shifts(const grid_loader& loader)
{
    shifts_.clear();
    std::unique_ptr<grid_loader> whole = loader.create();
    if (!whole->read()) {
        return;
    }
    // A file that reports no sub-grids still gives one shift, for grid 0.
    const uint32_t count = std::max<uint32_t>(1, whole->sub_grid_count());
    const bool has_range = whole->value_range().maximum > whole->value_range().minimum;
    for (uint32_t i = 0; i < count; ++i) {
        // Each sub-grid gets a loader of its own, because select_grid changes the loader it is
        // called on.
        std::unique_ptr<grid_loader> sub = whole->create();
        sub->select_grid(static_cast<int32_t>(i));
        grid_height_shift shift(*sub);
        set_up_shift(shift, has_range, whole->mask_value(), mask_value_,
                     [](double m) { return offset_height<double>{m}; }, primary_code(), fallback_code());
        shifts_.add(shift, sub->parent_name());
    }
}

const position_item& grid_height_operation::inverse(const position_item& position)
{
    work_ = position;
    if (!convert(work_, output_)) {
        return refuse_form(position, input_);
    }
    if (!output_changed(work_.point)) {
        return input_;
    }
    const point3 t = work_.point;
    output_.store(t);
    if (apply_shift(shifts_.find(t))) {
        const point3 f = work_.point;
        // Forward subtracts the offset at t, so mirroring its result about t adds the same offset.
        // With t.z 100 and offset 40, f.z is 60 and the answer is 200 - 60 = 140. No iteration is
        // needed, because the offset depends on x and y, which a height shift leaves alone.
        work_.point = {2.0 * t.x - f.x, 2.0 * t.y - f.y, 2.0 * t.z - f.z};
        work_.valid_mask |= 0x000F;
    }
    return finish_inverse(t);
}

void grid_height_operation::set_cell_edge(uint32_t n)
{
    for (const auto& top : shifts_.shifts()) {
        for_each_shift<grid_height_shift>(*top, [n](grid_height_shift& s) { s.set_window_cell_edge(n); });
    }
}

grid_height_shift* grid_height_operation::height_shift_at(size_t index) const
{
    return dynamic_cast<grid_height_shift*>(shift_at(index));
}

grid_height_shift* grid_height_operation::find_height_shift(const point3& p) const
{
    return dynamic_cast<grid_height_shift*>(find_shift(p));
}

bool grid_height_operation::source_ellipsoid_matches(const datum_ellipsoid& e, double tolerance) const
{
    const grid_height_shift* s = height_shift_at(0);
    return s != nullptr && s->loader() != nullptr && s->loader()->source_ellipsoid().axes_within(e, tolerance);
}

bool grid_height_operation::target_ellipsoid_matches(const datum_ellipsoid& e, double tolerance) const
{
    const grid_height_shift* s = height_shift_at(0);
    return s != nullptr && s->loader() != nullptr && s->loader()->target_ellipsoid().axes_within(e, tolerance);
}

// --- grid_position_operation ----------------------------------------------------------------

grid_position_operation::grid_position_operation(uint16_t form_flags, int32_t interpolation, int32_t fallback,
                                                 std::string format_name, const std::array<double, 3>& scale,
                                                 double mask_value, const std::string& first_file,
                                                 const std::string& second_file)
    : grid_shift_operation(form_flags, operation_grid_position, interpolation, fallback, std::move(format_name),
                           scale, mask_value)
{
    definition_flags_ = with_dimension(definition_flags_, 0x000F);
    grid_2d_loader front;
    front.create(format_name_, first_file, second_file);
    front.initialize(definition_flags_, scale_, mask_value_);
    build_shifts(front);
    // A file that is not there is named as the model gave it (a loader that found no file of the
    // name in the model folders holds no name to report).
    if (shifts_.empty()) {
        for (const auto& [given, l] : {std::pair{&first_file, front.first_loader()},
                                       std::pair{&second_file, front.second_loader()}}) {
            std::error_code error;
            // An empty name means that no such file was asked for, so it is not reported. The
            // error_code overload keeps a failing file check from throwing.
            if (l != nullptr && !given->empty() &&
                (l->file_name().empty() || !std::filesystem::is_regular_file(l->file_name(), error))) {
                // Replaces any text build_shifts has left, and only the first missing file is
                // named.
                load_problem_ = "grid file " + *given + " cannot be found";
                break;
            }
        }
    }
}

grid_position_operation::grid_position_operation(const grid_position_operation& other) : grid_shift_operation(other)
{
    if (auto* first = dynamic_cast<grid_position_shift*>(other.shifts_.at(0))) {
        build_shifts(first->front());
    }
}

void grid_position_operation::build_shifts(const grid_2d_loader& front)
{
    shifts_.clear();
    if (!front.has_loader()) {
        return;
    }
    grid_2d_loader whole(front);
    whole.prepare();
    // Only grids whose headers were read and fit their files give shifts.
    for (const grid_loader* l : {whole.first_loader(), whole.second_loader()}) {
        // A null loader is passed over. One unusable file of the pair is enough to leave the
        // operation without shifts.
        if (l != nullptr && (l->columns() == 0 || l->rows() == 0)) {
            load_problem_ = "grid file " + l->file_name() + " cannot be used: " +
                            (l->problem().empty() ? std::string("its header cannot be read") : l->problem());
            return;
        }
    }
    const int32_t count = std::max<int32_t>(1, whole.subgrid_count());
    const bool has_range = whole.has_value_range();
    for (int32_t i = 0; i < count; ++i) {
        grid_2d_loader sub(whole);
        sub.select_subgrid(i);
        grid_position_shift shift(sub);
        // The marker goes into both horizontal offsets; the third component stays 0.
        set_up_shift(shift, has_range, whole.mask_value(), mask_value_,
                     [](double m) { return vertex<double>{m, m, 0.0}; }, primary_code(), fallback_code());
        shifts_.add(shift, sub.parent_name());
    }
}

// Solves forward(x) = t by repeatedly subtracting the miss from the estimate. With t 10 and an
// offset of 0.5 there, forward gives 9.5, the miss is -0.5 and the next estimate 10.5. If the
// offset there is 0.52, forward gives 9.98, and the estimate moves on to 10.52.
const position_item& grid_position_operation::inverse(const position_item& position)
{
    work_ = position;
    if (!convert(work_, output_)) {
        return refuse_form(position, input_);
    }
    if (!output_changed(work_.point)) {
        return input_;
    }
    const point3 t = work_.point;
    output_.store(t);
    point3 x = t;
    bounded_shift* last = shifts_.find(t);
    const bool from_outside = last == nullptr;
    if (from_outside) {
        // The given point lies outside every grid, yet the point sought may lie inside (a shift
        // that carries the grid's border outwards): the estimate starts from the nearest point of
        // a grid, and the answer must be a point the grid serves.
        x = nearest_grid_point(t);
        last = shifts_.find(x);
        work_.point = x;
    }
    if (!apply_shift(last)) {
        return finish_inverse(t);
    }
    const double tolerance = work2_.tolerance;
    double ex = work_.point.x - t.x;
    double ey = work_.point.y - t.y;
    if (std::fabs(ex) <= tolerance && std::fabs(ey) <= tolerance) {
        if (from_outside) {
            work_.point = x;
        }
        return finish_inverse(t);
    }
    bool held_on_edge = false;
    bool converged = false;
    for (int pass = 0; pass < 19; ++pass) {
        x = {x.x - ex, x.y - ey, t.z};
        bounded_shift* found = shifts_.find(x);
        if (found == nullptr && last != nullptr) {
            // An estimate that overshoots the grid's outer edge by no more than this step (the
            // point sought is a border node, or between it and the edge's image) is held on the
            // edge, so the inverse returns border points as the forward serves them.
            const point3 held{std::clamp(x.x, last->x_minimum(), last->x_maximum()),
                              std::clamp(x.y, last->y_minimum(), last->y_maximum()), x.z};
            // Rejects a clamp longer than the last step. An x that lies a full turn away from the
            // grid's own range, for example, would otherwise be dragged to an edge it is nowhere
            // near.
            if (std::fabs(held.x - x.x) <= std::fabs(ex) && std::fabs(held.y - x.y) <= std::fabs(ey)) {
                x = held;
                found = shifts_.find(x);
                held_on_edge = true;
            }
        }
        // apply_shift reads its point from work_, which still holds the previous estimate.
        work_.point = x;
        if (!apply_shift(found)) {
            break;
        }
        last = found;
        ex = work_.point.x - t.x;
        ey = work_.point.y - t.y;
        // apply_shift left the forward image in work_. The answer is the estimate itself, so it is
        // put back for finish_inverse.
        work_.point = x;
        if (std::fabs(ex) <= tolerance && std::fabs(ey) <= tolerance) {
            converged = true;
            break;
        }
    }
    if (held_on_edge && !converged) {
        // Held on the edge without closing: the point sought lies outside the grid.
        work_.point = t;
        (void)apply_shift(nullptr);
    }
    return finish_inverse(t);
}

// Clamps p to the bounds of each top-level shift and keeps the closest result; on a tie the
// earlier shift wins. For bounds 0 to 20 by 0 to 10, the point (23, 14) gives (20, 10) at distance
// 5. x is not wrapped, and without shifts p itself comes back.
point3 grid_position_operation::nearest_grid_point(const point3& p) const
{
    point3 best = p;
    double best_distance = std::numeric_limits<double>::infinity();
    for (const auto& shift : shifts_.shifts()) {
        const point3 q{std::clamp(p.x, shift->x_minimum(), shift->x_maximum()),
                       std::clamp(p.y, shift->y_minimum(), shift->y_maximum()), p.z};
        const double d = std::hypot(q.x - p.x, q.y - p.y);
        if (d < best_distance) {
            best_distance = d;
            best = q;
        }
    }
    return best;
}

// Reaches nested sub-grids too, since for_each_shift descends into the children.
void grid_position_operation::set_cell_edge(uint32_t n)
{
    for (const auto& top : shifts_.shifts()) {
        for_each_shift<grid_position_shift>(*top, [n](grid_position_shift& s) { s.set_window_cell_edge(n); });
    }
}

grid_position_shift* grid_position_operation::position_shift_at(size_t index) const
{
    return dynamic_cast<grid_position_shift*>(shift_at(index));
}

grid_position_shift* grid_position_operation::find_position_shift(const point3& p) const
{
    return dynamic_cast<grid_position_shift*>(find_shift(p));
}

// The first shift answers for the whole operation; without shifts nothing matches.
bool grid_position_operation::source_ellipsoid_matches(const datum_ellipsoid& e, double tolerance) const
{
    const grid_position_shift* s = position_shift_at(0);
    return s != nullptr && s->front().source_ellipsoid_matches(e, tolerance);
}

bool grid_position_operation::target_ellipsoid_matches(const datum_ellipsoid& e, double tolerance) const
{
    const grid_position_shift* s = position_shift_at(0);
    return s != nullptr && s->front().target_ellipsoid_matches(e, tolerance);
}

} // namespace Vexlo::geo2
