// The parts of the coordinate manager that act inside the current datum: the projection, the
// engineering datum with its local grid, the vertical datums with their height models, and the
// map measurements on top of the conversions.
#include "geo2/manager/coordinate_manager.h"

#include "geo2/projections/projection_math.h"
#include "geo2/projections/transverse_mercator.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace Vexlo::geo2 {

namespace {

// Marks a geodesic result that could not be computed. NaN compares unequal even to itself, so
// callers have to test for it with std::isnan.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Offsets at or below the double's epsilon count as none.
constexpr double tiny = std::numeric_limits<double>::epsilon();

// The local grid's axis scales, a zero factor counting as 1 and a zero second factor as the first.
std::pair<double, double> grid_scales(const local_grid_interface& g)
{
    const double first = g.grid_scale_x() == 0.0 ? 1.0 : g.grid_scale_x();
    // first has already had its zero replaced here, so factors (0, 0) give (1, 1), (0.9998, 0)
    // gives (0.9998, 0.9998) and (0, 2) gives (1, 2).
    const double second = g.grid_scale_y() == 0.0 ? first : g.grid_scale_y();
    return {first, second};
}

// Brings an angle in radians into the half-open range from -pi up to but not including pi, so pi
// itself becomes -pi. For 3.5 the sum with pi is 6.6416, the remainder 0.3584 and the result
// -2.7832. NaN fails both comparisons and comes back unchanged.
double wrap_to_pi(double a)
{
    constexpr double pi = std::numbers::pi;
    if (a < -pi || a >= pi) {
        a = std::fmod(a + pi, 2.0 * pi);
        // std::fmod keeps the sign of its first argument, so angles below -pi leave a negative
        // remainder. For -4 it is -0.8584; adding 2 pi gives 5.4248, and the final shift gives
        // 2.2832.
        if (a < 0.0) {
            a += 2.0 * pi;
        }
        a -= pi;
    }
    return a;
}

} // namespace

// The projection and the engineering datum are stored once, for the current datum, and the lookups
// by index or name use this test to answer for that datum alone. The check on c matters when there
// is no current datum: a negative index from an unknown name could otherwise compare equal to it.
bool coordinate_manager::is_current_index(int32_t index) const
{
    const int32_t c = current_datum_index();
    return c >= 0 && index == c;
}

bool coordinate_manager::is_current_name(const std::string& datum_name_text) const
{
    return is_current_index(datum_index(datum_name_text));
}

// --- Projection --------------------------------------------------------------------------------

projection& coordinate_manager::set_projection(const geo2::projection& p)
{
    // The compound identity is reset whenever the projection or the engineering datum is replaced
    // through this method, set_utm_zone or set_engineering_datum, so that it does not outlive the
    // combination it was set for.
    compound_identity_ = authorized_alias_item();
    compound_identity_.authority.code = -1;
    // The assignment replaces the projection's operation, which a conversion may point to.
    unlink_operations();
    projection_def_.clear();
    projection_def_ = p;
    return projection_def_;
}

void coordinate_manager::set_map_projection(std::unique_ptr<geo2::map_projection> p)
{
    projection_def_.set_map_projection(std::move(p));
}

const geo2::map_projection* coordinate_manager::set_utm_zone(int32_t zone, bool north)
{
    // The zone's projection is built on the current datum's ellipsoid, so a current datum has to
    // be in place first. If there is still none, the projection already held is returned and
    // neither it nor the compound identity is touched.
    ensure_current_datum();
    const geodetic_datum* c = current_by_index_or_name();
    if (!c) {
        return projection_def_.get_map_projection();
    }
    compound_identity_ = authorized_alias_item();
    compound_identity_.authority.code = -1;
    projection_def_.clear();
    // Central meridian in degrees, in steps of 6 from -177: zone 1 gives -177, zone 31 gives 30 *
    // 6 - 177 = 3 and zone 60 gives 177. A zone outside 1 to 60 is not rejected; it gets the
    // meridian 0.
    const double central = zone >= 1 && zone <= 60 ? (zone - 1) * 6.0 - 177.0 : 0.0;
    // The origin is handed over in radians, hence the division. The false easting of 500000 keeps
    // eastings positive west of the central meridian, and the false northing of 10000000 does the
    // same for northings south of the equator. 0.9996 is the UTM scale on the central meridian.
    auto tm = std::make_unique<transverse_mercator>(
        c->ellipsoid, geographic_origin{central / degrees_per_radian, 0.0},
        grid_origin{500000.0, north ? 0.0 : 10000000.0}, 0.9996);
    tm->set_linear_unit(unit_meter());
    tm->set_angular_unit(unit_degree());
    tm->set_scale_unit(unit_unity());
    projection_def_.set_map_projection(std::move(tm));
    return projection_def_.get_map_projection();
}

const geo2::map_projection* coordinate_manager::map_projection() const { return projection_def_.get_map_projection(); }

const geo2::map_projection* coordinate_manager::map_projection(int32_t index) const
{
    // Null has two meanings here: the index is not that of the current datum, or it is but no map
    // projection has been set.
    return is_current_index(index) ? projection_def_.get_map_projection() : nullptr;
}

const geo2::map_projection* coordinate_manager::map_projection(const std::string& datum_name_text) const
{
    return is_current_name(datum_name_text) ? projection_def_.get_map_projection() : nullptr;
}

// Unlike map_projection(), this returns the holder itself, so for the current datum the result is
// non-null even while no map projection is set in it.
const geo2::projection* coordinate_manager::projection(int32_t index) const
{
    return is_current_index(index) ? &projection_def_ : nullptr;
}

const geo2::projection* coordinate_manager::projection(const std::string& datum_name_text) const
{
    return is_current_name(datum_name_text) ? &projection_def_ : nullptr;
}

// --- Engineering -------------------------------------------------------------------------------

geo2::engineering_datum& coordinate_manager::set_engineering_datum(const geo2::engineering_datum& e)
{
    compound_identity_ = authorized_alias_item();
    compound_identity_.authority.code = -1;
    // As in set_projection, links to the operations go before the assignment replaces the datum's
    // own operation.
    unlink_operations();
    engineering_.release_grid();
    // The datum's assignment leaves its three identities out, so the returned reference is not a
    // full duplicate of e.
    engineering_ = e;
    return engineering_;
}

void coordinate_manager::set_local_grid(std::unique_ptr<geo2::transform> grid) { engineering_.set_grid(std::move(grid)); }

const geo2::transform* coordinate_manager::local_grid(int32_t index) const
{
    // A null result does not tell a datum that is not current from a current one without a grid;
    // engineering_datum(index) separates the two.
    return is_current_index(index) ? engineering_.grid() : nullptr;
}

const geo2::transform* coordinate_manager::local_grid(const std::string& datum_name_text) const
{
    return is_current_name(datum_name_text) ? engineering_.grid() : nullptr;
}

const geo2::engineering_datum* coordinate_manager::engineering_datum(int32_t index) const
{
    return is_current_index(index) ? &engineering_ : nullptr;
}

const geo2::engineering_datum* coordinate_manager::engineering_datum(const std::string& datum_name_text) const
{
    return is_current_name(datum_name_text) ? &engineering_ : nullptr;
}

// --- Vertical datums ---------------------------------------------------------------------------

void coordinate_manager::clear_vertical_datums()
{
    // The file names are reachable only through the models, so the files have to be taken out of
    // model_files_ before the vertical datums are cleared below.
    for (const geo2::vertical_datum& vd : vertical_datums_) {
        for (const auto& model : vd.models()) {
            const std::string file = model->file_name();
            if (!file.empty()) {
                model_files_.remove(file);
            }
        }
    }
    // Clearing destroys the vertical datums together with their operations, so the links to them
    // must be dropped first.
    unlink_operations();
    vertical_datums_.clear();
}

// Searches in two passes: the first looks for a vertical datum linked to this index, the second
// for an unlinked one carrying the datum's name. A linked entry therefore wins even when an
// unlinked one of the same name stands before it.
const geo2::vertical_datum* coordinate_manager::find_vertical_datum(int32_t index) const
{
    // Unlinked entries hold a negative index themselves, so without this exit a failed datum
    // lookup could match one of them in the first pass.
    if (index < 0) {
        return nullptr;
    }
    for (const geo2::vertical_datum& vd : vertical_datums_) {
        if (vd.datum_index() == index) {
            return &vd;
        }
    }
    // A vertical datum not linked yet is found by the datum's name.
    const std::string datum_name_text = index_name(index);
    for (const geo2::vertical_datum& vd : vertical_datums_) {
        // The test for an empty name keeps a nameless unlinked entry from matching an index that
        // has no name.
        if (vd.datum_index() < 0 && !datum_name_text.empty() && vd.datum_name() == datum_name_text) {
            return &vd;
        }
    }
    return nullptr;
}

// The reverse order of the index lookup: the stored name decides first, whether or not the entry
// is linked, and the index is tried only when no name matches. A name unknown to the manager gives
// a negative index and so null.
const geo2::vertical_datum* coordinate_manager::find_vertical_datum(const std::string& datum_name_text) const
{
    for (const geo2::vertical_datum& vd : vertical_datums_) {
        if (vd.datum_name() == datum_name_text) {
            return &vd;
        }
    }
    return find_vertical_datum(datum_index(datum_name_text));
}

const geo2::vertical_datum* coordinate_manager::current_vertical_datum() const
{
    return find_vertical_datum(current_datum_index());
}

geo2::vertical_datum* coordinate_manager::find_vertical_datum(int32_t index)
{
    // std::as_const selects the const overload; without it this method would call itself without
    // end. Casting const away is sound because this overload runs only on a non-const manager,
    // whose elements are not const either.
    return const_cast<geo2::vertical_datum*>(std::as_const(*this).find_vertical_datum(index));
}

geo2::vertical_datum* coordinate_manager::find_vertical_datum(const std::string& datum_name_text)
{
    return const_cast<geo2::vertical_datum*>(std::as_const(*this).find_vertical_datum(datum_name_text));
}

geo2::vertical_datum* coordinate_manager::current_vertical_datum()
{
    return const_cast<geo2::vertical_datum*>(std::as_const(*this).current_vertical_datum());
}

geo2::vertical_datum* coordinate_manager::ensure_vertical_datum(const std::string& vertical_name,
                                                               const std::string& datum_name_text)
{
    // An entry that already exists is returned as it stands, and vertical_name is then ignored.
    // The name is used only for a new entry.
    if (geo2::vertical_datum* found = find_vertical_datum(datum_name_text)) {
        return found;
    }
    geo2::vertical_datum vd(vertical_name);
    vd.set_datum_name(datum_name_text);
    const int32_t index = datum_index(datum_name_text);
    vd.set_datum_index(index);
    // A new vertical datum takes over the linear unit of the map projection, but only for the
    // current datum, since the projection belongs to that one. In other cases it keeps the unit it
    // was constructed with.
    if (const geo2::map_projection* p = projection_def_.get_map_projection(); p && is_current_index(index)) {
        vd.set_unit(p->linear_unit);
    }
    vertical_datums_.push_back(vd);
    // The result has to point at the stored element, because the local vd ends with this call.
    return &vertical_datums_.back();
}

// Replaces the vertical datum found for the same datum name, or appends one when there is none, so
// adding twice for one datum leaves a single entry holding the later content.
geo2::vertical_datum* coordinate_manager::add_vertical_datum(const geo2::vertical_datum& vd)
{
    // Copied first: the argument may be the element that is about to be replaced.
    const geo2::vertical_datum copy(vd);
    geo2::vertical_datum* r = ensure_vertical_datum(copy.name, copy.datum_name());
    if (!r) {
        return nullptr;
    }
    // The assignment replaces the element's operation, which a conversion may point to.
    unlink_operations();
    r->clear();
    *r = copy;
    // The indices that came with the copy need not fit this manager's datums, so they are looked
    // up again from the names.
    link_vertical_datum(*r);
    return r;
}

const std::vector<std::unique_ptr<vertical_model>>* coordinate_manager::vertical_models(
    const std::string& datum_name_text) const
{
    const geo2::vertical_datum* vd = find_vertical_datum(datum_name_text);
    // An empty list is reported as null too, so a non-null result holds at least one model.
    return vd && !vd->models().empty() ? &vd->models() : nullptr;
}

const std::vector<std::unique_ptr<vertical_model>>* coordinate_manager::vertical_models(int32_t index) const
{
    const geo2::vertical_datum* vd = find_vertical_datum(index);
    return vd && !vd->models().empty() ? &vd->models() : nullptr;
}

const std::vector<std::unique_ptr<vertical_model>>* coordinate_manager::vertical_models() const
{
    return vertical_models(current_datum_index());
}

// Index -1 stands for the current datum. The result is 0.0 both when there is no vertical datum or
// model and when the offset itself is zero, so it cannot serve to test whether an offset exists.
double coordinate_manager::height_offset(int32_t index, int32_t i) const
{
    const geo2::vertical_datum* vd = find_vertical_datum(index == -1 ? current_datum_index() : index);
    return vd && !vd->models().empty() ? vd->fixed_offset_value(i) : 0.0;
}

double coordinate_manager::height_offset(int32_t index, int32_t i, const unit_of_measure& u) const
{
    // Dividing by the unit's factor expresses the stored value in that unit: an offset of 3.0 with
    // a factor of 0.5 reads as 6.0.
    return height_offset(index, i) / u.factor;
}

const vertical_model* coordinate_manager::find_vertical_model(const std::string& datum_name_text, int32_t code,
                                                              const std::string& file_name,
                                                              const std::string& other_datum_name_text) const
{
    const geo2::vertical_datum* vd = find_vertical_datum(datum_name_text);
    // Both ends have to be known: the datum that owns the vertical datum and the other datum the
    // model refers to. An unknown other name ends the search even if code and file name would
    // match.
    const int32_t other = index_of(other_datum_name_text);
    if (!vd || other < 0) {
        return nullptr;
    }
    return vd->find_model(code, file_name, other_datum_name_text, other);
}

const vertical_model* coordinate_manager::find_vertical_model(const std::string& datum_name_text, int32_t code,
                                                              const std::string& file_name,
                                                              int32_t other_datum_index) const
{
    const geo2::vertical_datum* vd = find_vertical_datum(datum_name_text);
    const int32_t other = resolve_datum_index(other_datum_index);
    if (!vd || other < 0) {
        return nullptr;
    }
    // The name is taken from the resolved index, not from the argument, so that name and index
    // describe the same datum when the models are compared.
    return vd->find_model(code, file_name, index_name(other), other);
}

const vertical_model* coordinate_manager::find_height_offset(const std::string& datum_name_text, double offset) const
{
    // A zero offset counts as no offset and is not searched for; add_height_offset likewise
    // refuses to store one.
    if (offset == 0.0) {
        return nullptr;
    }
    const geo2::vertical_datum* vd = find_vertical_datum(datum_name_text);
    return vd ? vd->find_fixed_offset(offset, datum_name_text, datum_index(datum_name_text)) : nullptr;
}

const vertical_model* coordinate_manager::find_height_offset(const std::string& datum_name_text, double offset,
                                                             const unit_of_measure& u) const
{
    // The threshold is applied to the offset as given, in the caller's unit and before any
    // conversion. It is about 2.2e-16, so it filters out only values that are practically zero.
    if (std::fabs(offset) <= tiny) {
        return nullptr;
    }
    const geo2::vertical_datum* vd = find_vertical_datum(datum_name_text);
    return vd ? vd->find_fixed_offset(offset, u, datum_name_text, datum_index(datum_name_text)) : nullptr;
}

vertical_model* coordinate_manager::add_vertical_model(const std::string& datum_name_text, const vertical_model& model)
{
    // Checked before ensure_vertical_datum, which would otherwise append an entry for a datum the
    // manager does not know. After that the result can be used directly, since
    // ensure_vertical_datum returns either a found or a newly stored element.
    if (index_of(datum_name_text) < 0) {
        return nullptr;
    }
    return ensure_vertical_datum(std::string(), datum_name_text)->add_model(model);
}

vertical_model* coordinate_manager::add_height_offset(const std::string& datum_name_text, double offset)
{
    // Unlike set_height_offset, adding creates the vertical datum when the datum has none, with an
    // empty vertical name. The two checks come first so that a refused call leaves no empty entry
    // behind.
    if (offset == 0.0 || index_of(datum_name_text) < 0) {
        return nullptr;
    }
    return ensure_vertical_datum(std::string(), datum_name_text)
        ->add_fixed_offset(offset, datum_name_text, datum_index(datum_name_text));
}

vertical_model* coordinate_manager::add_height_offset(const std::string& datum_name_text, double offset,
                                                      const unit_of_measure& u)
{
    if (std::fabs(offset) <= tiny || index_of(datum_name_text) < 0) {
        return nullptr;
    }
    return ensure_vertical_datum(std::string(), datum_name_text)
        ->add_fixed_offset(offset, u, datum_name_text, datum_index(datum_name_text));
}

bool coordinate_manager::replace_height_offset(const std::string& datum_name_text, double new_offset,
                                               double old_offset)
{
    geo2::vertical_datum* vd = find_vertical_datum(datum_name_text);
    const bool done =
        vd && vd->replace_fixed_offset(new_offset, old_offset, datum_name_text, datum_index(datum_name_text));
    // A new offset of zero reports success even when there is no vertical datum or no matching old
    // offset. True therefore does not prove that anything was changed.
    return done || new_offset == 0.0;
}

bool coordinate_manager::replace_height_offset(const std::string& datum_name_text, double new_offset,
                                               double old_offset, const unit_of_measure& u)
{
    geo2::vertical_datum* vd = find_vertical_datum(datum_name_text);
    // Here a zero offset gets no special treatment: the result is true only when the vertical
    // datum exists and reports the replacement as done.
    return vd && vd->replace_fixed_offset(new_offset, old_offset, u, datum_name_text, datum_index(datum_name_text));
}

bool coordinate_manager::set_height_offset(const std::string& datum_name_text, double offset)
{
    // Works on an existing vertical datum only. With none, nothing is stored and the result is
    // true just for a zero offset; add_height_offset is the call that creates one.
    geo2::vertical_datum* vd = find_vertical_datum(datum_name_text);
    const bool done = vd && vd->set_fixed_offset(offset, datum_name_text, datum_index(datum_name_text));
    return done || offset == 0.0;
}

bool coordinate_manager::set_height_offset(const std::string& datum_name_text, double offset,
                                           const unit_of_measure& u)
{
    geo2::vertical_datum* vd = find_vertical_datum(datum_name_text);
    return vd && vd->set_fixed_offset(offset, u, datum_name_text, datum_index(datum_name_text));
}

// Refreshes the indices of a vertical datum and its models from the names they carry. It has to
// run again when the names or the order of the datums change, because the indices are plain
// positions in the manager's list.
void coordinate_manager::link_vertical_datum(geo2::vertical_datum& vd)
{
    vd.set_datum_index(datum_index(vd.datum_name()));
    const geodetic_datum* c = current_by_index_or_name();
    for (const auto& model : vd.models()) {
        // A model without a datum name is assigned to the current datum. The name is written into
        // the model, so it stays with that datum even if another one becomes current later. This
        // must precede the index lookup, which reads the name.
        if (model->position.name.empty() && c) {
            model->position.name = c->name;
        }
        model->position.index = datum_index(model->position.name);
    }
}

std::vector<std::string> coordinate_manager::model_file_names(int32_t index) const
{
    std::vector<std::string> names;
    if (const geo2::vertical_datum* vd = find_vertical_datum(index)) {
        for (const auto& model : vd->models()) {
            // Both tests are needed for a name to be listed: the model must be of a grid kind and
            // must name a file. clear_vertical_datums, in contrast, goes by the file name alone.
            if (is_grid_model_kind(model->model_kind()) && !model->file_name().empty()) {
                names.push_back(model->file_name());
            }
        }
    }
    return names;
}

std::vector<std::string> coordinate_manager::model_file_names() const
{
    // Gathers over the vertical datums in stored order and does not filter repeats, so a file used
    // by two models appears twice.
    std::vector<std::string> names;
    for (const geo2::vertical_datum& vd : vertical_datums_) {
        for (const auto& model : vd.models()) {
            if (is_grid_model_kind(model->model_kind()) && !model->file_name().empty()) {
                names.push_back(model->file_name());
            }
        }
    }
    return names;
}

void coordinate_manager::collect_model_files(model_file_list& list) const
{
    for (const std::string& file : model_file_names()) {
        list.add(file, model_file_third);
    }
}

double coordinate_manager::vertical_separation(const point3& p, const std::string& datum_name_text, uint16_t form,
                                               bool flip)
{
    const int32_t node = datum_index(datum_name_text);
    if (node < 0) {
        return 0.0;
    }
    // The separation comes from running the datum's vertical operation on the point and comparing
    // heights before and after. Without a known datum or such an operation it is 0.0, the same as
    // for a point whose height does not change.
    operation* op = find_operation(operation_vertical_datum, node);
    if (!op) {
        return 0.0;
    }
    position_item copy(datum_name_text, node, form, p);
    copy.set_kind(effective_form(node, form));
    // The conversion changes copy.point in place and returns the form it is then in, so the kind
    // has to be set a second time to stay in step with the coordinates.
    copy.set_kind(to_internal_units(copy.kind, copy.point));
    point3 result = op->apply(copy).point;
    // Goes back to the caller's form, not the effective one, so that result.z and p.z are in the
    // same unit when subtracted.
    from_internal_units(form, result);
    // The sign turns only when flip is set and the form carries a vertical height. With p.z = 100
    // and a result of 55 the method returns 45, or -45 when turned.
    if (flip && (form & kind_vertical_height)) {
        return result.z - p.z;
    }
    return p.z - result.z;
}

double coordinate_manager::vertical_separation(const position_item& position, bool flip)
{
    // The node id takes precedence and the name is only a fallback. The name passed on is then
    // read back from the index, so a position with a node id but no name works as well.
    const int32_t node = position.node_id >= 0 ? position.node_id : datum_index(position.name);
    return vertical_separation(position.point, index_name(node), position.kind, flip);
}

// --- Map measurements --------------------------------------------------------------------------

point3 coordinate_manager::origin(uint16_t form) const
{
    const geo2::map_projection* mp = projection_def_.get_map_projection();
    // With none of the upper four bits set the origin is wanted as angles: x is the longitude and
    // y the latitude. Any of those bits leads to the linear origin below.
    if (!(form & 0xF000)) {
        point3 o{};
        if (mp) {
            o = {mp->origin().longitude, mp->origin().latitude, 0.0};
        } else if (const geodetic_datum* c = current_by_index_or_name()) {
            // Without a projection the datum's own meridian serves as the longitude, with latitude
            // 0. If there is no current datum either, the origin stays at zero.
            o = {c->meridian.longitude, 0.0, 0.0};
        }
        const double f = angular_factor(form);
        return {o.x / f, o.y / f, 0.0};
    }
    point3 o{};
    const local_grid_interface* grid = engineering_.grid_definition();
    // The local grid's origin applies only to forms without the projected bit. A projected form,
    // or any linear form when no grid is defined, gets the projection's false origin, and zeros
    // remain when there is no projection.
    if (!(form & kind_projected) && grid) {
        const point3 g = grid->grid_origin();
        o = {g.x, g.y, 0.0};
    } else if (mp) {
        o = {mp->false_origin().easting, mp->false_origin().northing, 0.0};
    }
    const double f = linear_factor(form);
    // Both values are divided by the unit's factor: a false easting of 500000 with a factor of
    // 0.3048 comes out as about 1640419.95.
    return {o.x / f, o.y / f, 0.0};
}

bool coordinate_manager::cache_is_current(const point3& p, uint16_t form) const
{
    // The cached values carry no point of their own; they count as current only while the
    // manager's source position is still this point in this form on the current datum. Another
    // conversion that moves the source position makes the next call compute again.
    return source_position_.is_valid() && source_position_.is_near_scaled(p, 1000000.0) &&
           source_position_.is_at(current_, form);
}

// Computes both caches from one conversion to geographic radians, so asking for convergence and
// then for scale factors at the same point converts once. The manager's source and target
// positions are overwritten on the way.
void coordinate_manager::compute_map_caches(const point3& p, uint16_t form)
{
    set_source(p, current_, form);
    compute_target(current_, kind_geographic_radians);
    if (!target_position_.is_valid()) {
        reset_caches();
        return;
    }
    convergence_cache_ = grid_convergence(target_position_.point);
    scale_cache_ = point_scale_factors(target_position_.point);
}

double coordinate_manager::convergence(const point3& p, uint16_t form)
{
    if (!std::isnan(convergence_cache_) && cache_is_current(p, form)) {
        return convergence_cache_;
    }
    compute_map_caches(p, form);
    // NaN here means that the conversion failed or the projection gave no value. Callers receive
    // 0.0 and cannot tell this from a true convergence of zero.
    if (std::isnan(convergence_cache_)) {
        reset_caches();
        return 0.0;
    }
    return convergence_cache_;
}

scale_pair coordinate_manager::scale_factors(const point3& p, uint16_t form)
{
    // One usable component is enough for the pair to count as cached, so a returned pair may still
    // hold NaN in the other one. The fallback of 1 and 1 applies only when both are NaN.
    const bool cached = !std::isnan(scale_cache_.first) || !std::isnan(scale_cache_.second);
    if (cached && cache_is_current(p, form)) {
        return scale_cache_;
    }
    compute_map_caches(p, form);
    if (std::isnan(scale_cache_.first) && std::isnan(scale_cache_.second)) {
        return {1.0, 1.0};
    }
    return scale_cache_;
}

double coordinate_manager::cached_convergence() const
{
    // Reads the value of the last computation without converting anything, so the source and
    // target positions stay untouched. It does not check that the source position is still the
    // point the value was computed for.
    return std::isnan(convergence_cache_) ? 0.0 : convergence_cache_;
}

scale_pair coordinate_manager::cached_scale_factors() const
{
    if (std::isnan(scale_cache_.first) && std::isnan(scale_cache_.second)) {
        return {1.0, 1.0};
    }
    return scale_cache_;
}

double coordinate_manager::grid_convergence(const point3& geographic) const
{
    const geo2::map_projection* mp = projection_def_.get_map_projection();
    // Without a map projection the result is 0.0 even when a local grid with a rotation is
    // defined.
    if (!mp) {
        return 0.0;
    }
    double c = mp->convergence(geographic);
    if (const local_grid_interface* grid = engineering_.grid_definition()) {
        // The sum can leave the range of the two parts: 0.02 plus a rotation of 3.13 is 3.15,
        // which wraps to -3.1332. Without a grid the projection's value is returned as it is, not
        // wrapped.
        c = wrap_to_pi(c + grid->grid_rotation());
    }
    return c;
}

double coordinate_manager::line_convergence(const point3& p1, const point3& p2) const
{
    const geo2::map_projection* mp = projection_def_.get_map_projection();
    if (!mp) {
        return 0.0;
    }
    // Same composition as grid_convergence, but with the projection's value for the line between
    // the two points in place of that for a single point.
    double c = mp->convergence(p1, p2);
    if (const local_grid_interface* grid = engineering_.grid_definition()) {
        c = wrap_to_pi(c + grid->grid_rotation());
    }
    return c;
}

scale_pair coordinate_manager::point_scale_factors(const point3& geographic) const
{
    const geo2::map_projection* mp = projection_def_.get_map_projection();
    if (!mp) {
        return {1.0, 1.0};
    }
    scale_pair s = mp->scale_factor(geographic);
    if (const local_grid_interface* grid = engineering_.grid_definition()) {
        // The grid's axis scales apply on top of the projection's, component by component;
        // grid_scales has already replaced zero factors, so an unset scale cannot bring the
        // product to zero.
        const auto [first, second] = grid_scales(*grid);
        s.first *= first;
        s.second *= second;
    }
    return s;
}

double coordinate_manager::line_scale_factor(const point3& p1, const point3& p2) const
{
    const geo2::map_projection* mp = projection_def_.get_map_projection();
    if (!mp) {
        return 1.0;
    }
    double s = mp->scale_factor(p1, p2);
    if (const local_grid_interface* grid = engineering_.grid_definition()) {
        const auto [first, second] = grid_scales(*grid);
        // A line gets one factor, so the two axis scales are joined as their root mean square.
        // Equal scales of 0.9998 give 0.9998 again, while 3 and 4 give the root of 12.5, about
        // 3.5355. The direction of the line plays no part.
        s *= std::sqrt((first * first + second * second) / 2.0);
    }
    return s;
}

// Converts on the current datum through the manager's shared source and target positions, which it
// overwrites. geographic is written only on success; on false it keeps its former content.
bool coordinate_manager::convert_to_geographic(const point3& p, uint16_t form, point3& geographic)
{
    const geodetic_datum* c = current_by_index_or_name();
    if (!c) {
        return false;
    }
    const int32_t node = current_datum_index();
    set_source(p, node, form);
    compute_target(node, kind_geographic_radians);
    if (!target_position_.is_valid()) {
        return false;
    }
    geographic = target_position_.point;
    return true;
}

point3 coordinate_manager::geodesic_direct(const point3& p, uint16_t form, double distance, double azimuth)
{
    point3 g;
    if (!convert_to_geographic(p, form, g)) {
        // Only x and y are NaN on failure; z is 0.0, so testing z does not reveal it.
        return {nan, nan, 0.0};
    }
    // The argument list without a form selects the const overload. Its result is geographic and is
    // not converted back to the caller's form.
    return geodesic_direct(g, distance, azimuth);
}

point3 coordinate_manager::geodesic_direct(const point3& geographic, double distance, double azimuth) const
{
    const geodetic_datum* c = current_by_index_or_name();
    if (!c) {
        return {nan, nan, 0.0};
    }
    // The qualification is needed: inside the class the plain name finds the member functions,
    // which hide the namespace's function of the same name.
    return geo2::geodesic_direct(c->ellipsoid, geographic, distance, azimuth);
}

std::pair<double, double> coordinate_manager::geodesic_inverse(const point3& p1, const point3& p2, uint16_t form)
{
    point3 g1;
    point3 g2;
    // Each conversion reuses the same target position, so the first result has to be copied into
    // g1 before the second one runs. If the first fails, the second is not attempted.
    if (!convert_to_geographic(p1, form, g1) || !convert_to_geographic(p2, form, g2)) {
        return {nan, nan};
    }
    return geodesic_inverse(g1, g2);
}

std::pair<double, double> coordinate_manager::geodesic_inverse(const point3& g1, const point3& g2) const
{
    const geodetic_datum* c = current_by_index_or_name();
    if (!c) {
        return {nan, nan};
    }
    const arc_and_azimuth r = geo2::geodesic_inverse(c->ellipsoid, g1, g2);
    return {r.distance, r.azimuth};
}

std::pair<double, double> coordinate_manager::geodesic_inverse(const point3& g1, const point3& g2,
                                                               int32_t index) const
{
    // Takes the ellipsoid of the datum with this index instead of the current one. The points are
    // not converted, so they must already be geographic coordinates on that datum.
    const geodetic_datum* d = datum(index);
    if (!d) {
        return {nan, nan};
    }
    const arc_and_azimuth r = geo2::geodesic_inverse(d->ellipsoid, g1, g2);
    return {r.distance, r.azimuth};
}

} // namespace Vexlo::geo2
