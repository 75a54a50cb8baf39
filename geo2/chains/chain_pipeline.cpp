// The chain's own pipeline (unprojection, datum step, projection) and the area-bound datum steps
// that a point takes by its position, with the pivot choices of the sides.
#include "geo2/chains/collection_graph.h"
#include "geo2/chains/reference_chain.h"
#include "geo2/epsg/sql_statement.h"
#include "geo2/grids/transformation_grid.h"
#include "geo2/operations/elementary_transforms.h"
#include "geo2/operations/geodetic_datum.h"
#include "geo2/operations/transformation_matrix.h"
#include "geo2/projections/map_projection.h"
#include "geo2/wkt/wkt_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <string>
#include <typeinfo>

namespace Vexlo::geo2 {

namespace {

constexpr double pipeline_degree = 0.017453292519943295; // radians
// A side's own coordinates and the pipeline's must agree this closely (metres, or degrees).
constexpr double pipeline_tolerance = 1e-6;

// A box whose east bound lies west of its west bound crosses 180 degrees: its east bound is
// taken one turn further east.
area_of_use<double> unwrapped(area_of_use<double> box)
{
    if (box.east < box.west) {
        box.east += 360.0;
    }
    return box;
}

} // namespace

bool shared_area_of_use(const area_of_use<double>& first, const area_of_use<double>& second,
                        area_of_use<double>& shared)
{
    // A box across 180 degrees first reaches one turn east; when the two then do not overlap, a
    // box reaching past 180 is moved one turn west.
    area_of_use<double> a = unwrapped(first);
    area_of_use<double> b = unwrapped(second);
    auto overlaps = [&a, &b] { return std::max(a.west, b.west) < std::min(a.east, b.east); };
    if (!overlaps()) {
        for (area_of_use<double>* one : {&a, &b}) {
            if (one->east > 180) {
                one->west -= 360;
                one->east -= 360;
            }
        }
    }
    const double west = std::max(a.west, b.west);
    const double east = std::min(a.east, b.east);
    const double south = std::max(a.south, b.south);
    const double north = std::min(a.north, b.north);
    if (!(west < east && south < north)) {
        return false;
    }
    shared = area_of_use<double>("", west, east, south, north);
    return true;
}

void wkt_transformation_chain::select_pivot(bool source_side, const std::string& name, uint16_t requested_form)
{
    const wkt_reference_system& side = source_side ? source_ : target_;
    bool& passes = source_side ? source_passes_ : target_passes_;
    const coordinate_manager* manager = side.manager();
    if (manager == nullptr || name.empty()) {
        passes = false;
        return;
    }
    // Heights above a vertical datum (a compound system's) need the side's own model, so such a
    // side never passes.
    const uint16_t form = side.form();
    passes = manager->datum_name() == name && (form & 0x0F) == (requested_form & 0x0F) &&
             (form & kind_vertical_height) == 0 && !side.compound() && !side.is_engineering();
}

bool wkt_transformation_chain::has_time_dependent_transformation(const wkt_reference_system& side, bool passes) const
{
    if (passes || side.definition() == nullptr) {
        return false;
    }
    const wkt::wkt_object& root = *side.definition();
    return root.find_named("PARAM_MT", "time_dependent_coordinate_frame") != nullptr ||
           root.find_named("PARAM_MT", "time_dependent_position_vector") != nullptr;
}

bool wkt_transformation_chain::make_projections(bool other_meridians)
{
    source_unprojection_.reset();
    target_projection_.reset();
    source_by_manager_ = target_by_manager_ = false;
    source_factor_ = target_factor_ = pipeline_degree;
    // No engineering grids, no heights a geoid model relates to the ellipsoid (a compound side
    // without one takes part: its horizontal part converts, its height keeps its value but for
    // units and direction); prime meridians other than Greenwich only where the caller's datum
    // steps rotate longitudes themselves.
    if (source_.is_engineering() || target_.is_engineering() ||
        (!other_meridians && (source_.prime_meridian() != 0.0 || target_.prime_meridian() != 0.0))) {
        return false;
    }
    for (const bool source_side : {true, false}) {
        wkt_reference_system& side = source_side ? source_ : target_;
        coordinate_manager* manager = side.manager();
        if (manager == nullptr) {
            return false;
        }
        const uint16_t form = side.form();
        if ((form & kind_vertical_height) != 0) {
            return false;
        }
        if ((form & 0x0F) == kind_geographic && manager->local_grid() == nullptr) {
            continue;
        }
        if (side.geocentric()) {
            // Geocentric metres on the side's own ellipsoid, to and from the pipeline's geographic
            // radians with the ellipsoidal height.
            const geodetic_datum* datum = manager->find_datum(manager->datum_name());
            if (datum == nullptr) {
                return false;
            }
            if (source_side) {
                source_unprojection_ = std::make_unique<geocentric_to_geographic>(datum->ellipsoid);
                source_factor_ = 1.0;
            } else {
                target_projection_ = std::make_unique<geographic_to_geocentric>(datum->ellipsoid);
                target_factor_ = 1.0;
            }
            continue;
        }
        area_of_use<double> area("", -180, 180, -90, 90);
        const int64_t extent = side.identification().extent_code;
        if (extent == 0 || epsg_ == nullptr || !epsg_->get_area_of_use(extent, area)) {
            // No area to check the projection in: the side's own manager.
            (source_side ? source_by_manager_ : target_by_manager_) = true;
            (source_side ? source_factor_ : target_factor_) = 1.0;
            continue;
        }
        const area_of_use<double> box = unwrapped(area);
        double lon = (box.west + box.east) / 2;
        lon = lon > 180 ? lon - 360 : lon;
        const double lat = (box.south + box.north) / 2;
        // The side's coordinates at a point of its area, through its own manager (the longitude
        // counted from the side's meridian).
        point3 own;
        try {
            manager->set_source(point3{lon - side.prime_meridian(), lat, 0}, manager->current_datum_index(),
                                kind_geographic_degrees);
            own = manager->target(manager->current_datum_index(), form);
        } catch (const std::exception&) {
            return false;
        }
        if (!std::isfinite(own.x) || !std::isfinite(own.y)) {
            return false;
        }
        // The map projection alone where it gives the same coordinates (this also gives the
        // factor of its unit); else the side's own manager between its coordinates and its
        // geographic ones (Cassini-Soldner, the American Polyconic, local grids, prime meridians
        // other than Greenwich).
        const map_projection* projection = manager->local_grid() == nullptr ? manager->map_projection() : nullptr;
        const double factor = side.horizontal_unit().factor;
        bool by_projection = projection != nullptr && side.prime_meridian() == 0.0 &&
                             projection->epsg_method() != 9818 && projection->epsg_method() != 9806 && factor > 0;
        if (by_projection) {
            const point3 metres = projection->apply(point3{lon * pipeline_degree, lat * pipeline_degree, 0});
            by_projection = std::isfinite(metres.x) && std::fabs(own.x * factor - metres.x) <= pipeline_tolerance &&
                            std::fabs(own.y * factor - metres.y) <= pipeline_tolerance;
        }
        if (source_side) {
            source_unprojection_ = by_projection ? projection->inverse() : nullptr;
            source_by_manager_ = !by_projection;
            source_factor_ = by_projection ? factor : 1.0;
        } else {
            target_projection_ = by_projection ? projection->clone() : nullptr;
            target_by_manager_ = !by_projection;
            target_factor_ = by_projection ? factor : 1.0;
        }
    }
    // A geocentric side always has its conversion; a projected one has its projection or its
    // manager.
    return !(source_.geocentric() && source_unprojection_ == nullptr) &&
           !(target_.geocentric() && target_projection_ == nullptr);
}

bool wkt_transformation_chain::step_from_node()
{
    bool source_single = true;
    bool target_single = true;
    const wkt::wkt_object* source_node = source_.datum_transformation_node(source_single);
    const wkt::wkt_object* target_node = target_.datum_transformation_node(target_single);
    // One side links its datum by one node of its own; the other has no link of its own at all.
    if (!source_single || !target_single || (source_node == nullptr) == (target_node == nullptr)) {
        return false;
    }
    const bool source_own = source_node != nullptr;
    const wkt_reference_system& own = source_own ? source_ : target_;
    const wkt_reference_system& other = source_own ? target_ : source_;
    const wkt::wkt_object* node = source_own ? source_node : target_node;
    if (other.has_transformations() || other.definition()->find("TOWGS84") != nullptr || own.manager() == nullptr ||
        other.manager() == nullptr) {
        return false;
    }
    const std::string own_name = own.manager()->datum_name();
    const std::string other_name = other.manager()->datum_name();
    const geodetic_datum* own_datum = own.manager()->find_datum(own_name);
    const geodetic_datum* other_datum = other.manager()->find_datum(other_name);
    if (own_datum == nullptr || other_datum == nullptr) {
        return false;
    }
    auto equal_names = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    // The node's transformation and whether it runs from the own datum to the other's.
    std::unique_ptr<transformation> owned_read;
    transformation_definition definition;
    coordinate_manager temporary;
    const transformation* read = nullptr;
    bool own_to_other = true;
    try {
        wkt_reader reader;
        if (node->keyword == "TOWGS84") {
            // The seven parameters end on WGS 84: the other side must be on it (or an equivalent).
            if (!is_wgs84_equivalent(other.identification().geographic_code)) {
                return false;
            }
            owned_read = reader.read_towgs84(*node);
            read = owned_read.get();
        } else if (node->keyword == "TRANSFORM" && reader.read_transformation(*node, definition, &temporary)) {
            read = definition.transformation();
            if (equal_names(definition.source_datum_name(), own_name) &&
                equal_names(definition.target_datum_name(), other_name)) {
                own_to_other = true;
            } else if (equal_names(definition.source_datum_name(), other_name) &&
                       equal_names(definition.target_datum_name(), own_name)) {
                own_to_other = false;
            } else {
                return false;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    if (read == nullptr || !make_projections(false)) {
        return false;
    }
    // The chain runs from the source: the node forward when it already runs that way.
    const bool forward = source_own == own_to_other;
    const auto* matrix = dynamic_cast<const transformation_matrix*>(read);
    if (matrix != nullptr && typeid(*read) == typeid(transformation_matrix) && !matrix->uses_reference_heights) {
        std::unique_ptr<geo2::transform> geocentric;
        try {
            geocentric = matrix->make_transform();
            if (geocentric != nullptr && !forward) {
                geocentric = geocentric->inverse();
            }
        } catch (const std::exception&) {
            return false;
        }
        if (geocentric == nullptr) {
            return false;
        }
        const geodetic_datum& from = source_own ? *own_datum : *other_datum;
        const geodetic_datum& to = source_own ? *other_datum : *own_datum;
        auto step = std::make_unique<combine>();
        step->append_clone(geographic_to_geocentric(from.ellipsoid));
        step->append_clone(*geocentric);
        step->append_clone(geocentric_to_geographic(to.ellipsoid));
        datum_transform_ = std::move(step);
    } else if (node->keyword == "TRANSFORM" && take_grid(read)) {
        // A grid of the node's own: applied inversely when the node runs towards the source.
        datum_transform_.reset();
        grid_inverse_ = !forward;
        grid_chosen_ = true;
    } else {
        return false;
    }
    operation_ = 0;
    transformation_text_ = node->to_text();
    built_ = direct_ = true;
    return true;
}

bool wkt_transformation_chain::step_through_shared_datum()
{
    bool source_single = true;
    bool target_single = true;
    const wkt::wkt_object* source_node = source_.datum_transformation_node(source_single);
    const wkt::wkt_object* target_node = target_.datum_transformation_node(target_single);
    if (!source_single || !target_single || source_node == nullptr || target_node == nullptr ||
        source_.manager() == nullptr || target_.manager() == nullptr) {
        return false;
    }
    auto equal_names = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    // One side's node as a geocentric step from its own datum to the datum at the node's far end
    // (named in `far`); null when it is no plain Helmert-type step from or to the side's datum.
    auto read_side = [&equal_names](wkt_reference_system& side, const wkt::wkt_object& node,
                                    std::string& far) -> std::unique_ptr<geo2::transform> {
        const std::string own = side.manager()->datum_name();
        std::unique_ptr<transformation> owned;
        transformation_definition definition;
        coordinate_manager temporary;
        const transformation* read = nullptr;
        bool from_own = true;
        try {
            wkt_reader reader;
            if (node.keyword == "TOWGS84") {
                const geodetic_datum* wgs84 = side.manager()->wgs84_datum();
                if (wgs84 == nullptr) {
                    return nullptr;
                }
                far = wgs84->name;
                owned = reader.read_towgs84(node);
                read = owned.get();
            } else if (node.keyword == "TRANSFORM" && reader.read_transformation(node, definition, &temporary)) {
                read = definition.transformation();
                from_own = equal_names(definition.source_datum_name(), own);
                if (!from_own && !equal_names(definition.target_datum_name(), own)) {
                    return nullptr;
                }
                far = from_own ? definition.target_datum_name() : definition.source_datum_name();
            }
            const auto* matrix = dynamic_cast<const transformation_matrix*>(read);
            if (matrix == nullptr || typeid(*read) != typeid(transformation_matrix) || matrix->uses_reference_heights) {
                return nullptr;
            }
            std::unique_ptr<geo2::transform> step = matrix->make_transform();
            return step != nullptr && !from_own ? step->inverse() : std::move(step);
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    std::string source_far;
    std::string target_far;
    std::unique_ptr<geo2::transform> up = read_side(source_, *source_node, source_far);
    std::unique_ptr<geo2::transform> down = read_side(target_, *target_node, target_far);
    const geodetic_datum* from = source_.manager()->find_datum(source_.manager()->datum_name());
    const geodetic_datum* to = target_.manager()->find_datum(target_.manager()->datum_name());
    if (up == nullptr || down == nullptr || from == nullptr || to == nullptr || source_far.empty() ||
        !equal_names(source_far, target_far) || !make_projections(false)) {
        return false;
    }
    std::unique_ptr<geo2::transform> back;
    try {
        back = down->inverse();
    } catch (const std::exception&) {
        return false;
    }
    if (back == nullptr) {
        return false;
    }
    auto step = std::make_unique<combine>();
    step->append_clone(geographic_to_geocentric(from->ellipsoid));
    step->append_clone(*up);
    step->append_clone(*back);
    step->append_clone(geocentric_to_geographic(to->ellipsoid));
    datum_transform_ = std::move(step);
    pivot_ = source_far;
    operation_ = 0;
    transformation_text_ = source_node->to_text() + "," + target_node->to_text();
    built_ = direct_ = true;
    return true;
}

bool wkt_transformation_chain::take_grid(const transformation* read)
{
    grid_operation_.reset();
    std::unique_ptr<geo2::operation> made;
    try {
        const auto* grid = dynamic_cast<const transformation_grid*>(read);
        // Grids given in geographic coordinates only; a projected grid needs its own projections.
        if (grid == nullptr || grid->grid_model() == nullptr || grid->source_projection() != nullptr ||
            grid->target_projection() != nullptr) {
            return false;
        }
        made = clone_shift_grid(grid->grid_model())->create_operation();
    } catch (const std::exception&) {
        return false;
    }
    auto* position = dynamic_cast<grid_position_operation*>(made.get());
    if (position == nullptr || position->shifts().empty()) {
        return false;
    }
    made.release();
    grid_operation_.reset(position);
    grid_point_.set_kind(kind_geographic_radians);
    return true;
}

bool wkt_transformation_chain::run_pipeline(const geo2::transform* step, double& x, double& y, double& z)
{
    point3 p;
    return unproject(x, y, z, p) && finish_pipeline(step, p, x, y, z);
}

bool wkt_transformation_chain::unproject(double x, double y, double z, point3& p)
{
    try {
        if (source_by_manager_) {
            coordinate_manager& manager = *source_.manager();
            const int32_t own = manager.current_datum_index();
            manager.set_source(point3{x, y, 0}, own, side_form(source_));
            uint16_t valid = 0;
            const point3 geographic = manager.target(own, kind_geographic_radians, &valid);
            if (valid == 0 || !std::isfinite(geographic.x) || !std::isfinite(geographic.y)) {
                const std::string why = manager.last_refusal_text();
                note_step_refusal(why.empty() ? "the source system gives no longitude and latitude for the point"
                                              : why.c_str());
                return false;
            }
            p = point3{geographic.x, geographic.y, z * source_vertical_factor_ * source_vertical_direction_};
        } else {
            p = point3{x * source_factor_, y * source_factor_,
                       z * source_vertical_factor_ * source_vertical_direction_};
            if (source_unprojection_) {
                p = source_unprojection_->apply(p);
            }
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                note_step_refusal("the source system gives no longitude and latitude for the point");
                return false;
            }
        }
        // Where a vertical operation between two datums takes the point's position.
        source_lon_ = std::remainder(p.x / pipeline_degree + source_.prime_meridian(), 360.0);
        source_lat_ = p.y / pipeline_degree;
        return true;
    } catch (const std::exception& e) {
        note_step_refusal(e.what());
        return false;
    }
}

bool wkt_transformation_chain::finish_pipeline(const geo2::transform* step, point3 p, double& x, double& y,
                                               double& z, const double* shifted_height)
{
    try {
        const double given_height = p.z;
        bool shifted = false;
        if (grid_operation_ != nullptr && mode_ != 2) {
            try {
                grid_point_.point = p;
                grid_point_.valid_mask = 0x000F;
                const position_item& q =
                    grid_inverse_ ? grid_operation_->inverse(grid_point_) : grid_operation_->forward(grid_point_);
                if (q.is_valid() && std::isfinite(q.point.x) && std::isfinite(q.point.y)) {
                    p.x = q.point.x;
                    p.y = q.point.y;
                    shifted = true;
                }
            } catch (const std::exception&) {
                shifted = false; // no grid result: the datum step below stands in
            }
            if (!shifted) {
                grid_status_ = 2;
                if (step == nullptr) {
                    // Outside the grid with nothing else to convert the point.
                    note_step_refusal("the point lies outside the grid of the datum shift");
                    return false;
                }
            }
        }
        if (step != nullptr && !shifted) {
            p = step->apply(p);
        }
        // An ellipsoidal height follows the datum step (through the geocentric form) when both
        // systems hold ellipsoidal heights (three-dimensional or geocentric). Otherwise the height
        // keeps its value: a datum step between two ellipsoids does not move a depth or a height
        // of a two-dimensional system, and a two-dimensional side's height is taken as it is (only
        // the vertical units differ).
        // In the horizontal mode (1) the height is never converted.
        const bool follows = source_.ellipsoidal_heights() && target_.ellipsoidal_heights() && mode_ != 1;
        const double height = !follows ? given_height : shifted_height != nullptr ? *shifted_height : p.z;
        p.z = height;
        if (target_by_manager_) {
            coordinate_manager& manager = *target_.manager();
            const int32_t own = manager.current_datum_index();
            manager.set_source(point3{p.x, p.y, 0}, own, kind_geographic_radians);
            uint16_t valid = 0;
            const point3 q = manager.target(own, side_form(target_), &valid);
            if (valid == 0) {
                const std::string why = manager.last_refusal_text();
                note_step_refusal(why.empty() ? "the target system gives no coordinates for the point" : why.c_str());
                return false;
            }
            p.x = q.x * target_factor_;
            p.y = q.y * target_factor_;
        } else if (target_projection_) {
            p = target_projection_->apply(p);
        }
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || (target_.geocentric() && !std::isfinite(p.z))) {
            note_step_refusal("the target system gives no finite coordinates for the point");
            return false;
        }
        // A geocentric target takes Z; any other the height in its own unit and direction (a
        // depth axis counts down); between two vertical datums through the operation chosen at
        // the source point (or refused, the point unchanged).
        double out_z = z;
        if (target_.geocentric()) {
            out_z = p.z / target_factor_;
        } else if (follows || source_.geocentric()) {
            out_z = height / target_vertical_factor_ * target_vertical_direction_;
        } else if (!convert_height(source_lon_, source_lat_, true, out_z)) {
            return false;
        }
        x = p.x / target_factor_;
        y = p.y / target_factor_;
        z = out_z;
        return true;
    } catch (const std::exception& e) {
        note_step_refusal(e.what());
        return false;
    }
}

int64_t wkt_transformation_chain::operations_code(const wkt_reference_system& side) const
{
    const int64_t code = side.identification().geographic_code;
    if (!side.ellipsoidal_heights() || epsg_ == nullptr || code == 0) {
        return code;
    }
    // The geographic 2D system on a 3D one, else the one (not deprecated) of the datum: a 3D or
    // geocentric system may carry more than one system of the next kind (e.g. a longitude-first
    // twin), so the datum decides.
    const std::string table = "epsg_coordinatereferencesystem";
    const std::string kind = epsg_->get_crs_kind(code);
    if (kind == "geographic 2D") {
        return code;
    }
    int64_t twin = kind == "geographic 3D" ? epsg_->find_code("base_crs_code", code, "coord_ref_sys_code", table,
                                                              "COORD_REF_SYS_KIND='geographic 2D'")
                                           : 0;
    if (twin == 0) {
        twin = epsg_->find_code("datum_code", epsg_->get_crs_datum_code(code), "coord_ref_sys_code", table,
                                "COORD_REF_SYS_KIND='geographic 2D' AND DEPRECATED=0");
    }
    return twin != 0 ? twin : code;
}

int64_t wkt_transformation_chain::geocentric_code(const wkt_reference_system& side) const
{
    const int64_t code = side.identification().geographic_code;
    if (epsg_ == nullptr || code == 0) {
        return 0;
    }
    std::vector<std::pair<int64_t, int64_t>> pairs;
    return epsg_->geocentric_crs_of(code, epsg_->get_crs_kind(code), pairs);
}

bool wkt_transformation_chain::use_candidates(bool& built)
{
    built = false;
    // The dataset registers a datum's operations between its two-dimensional geographic systems;
    // a three-dimensional or geocentric side takes those of its two-dimensional twin (as PROJ
    // does), its heights following the datum step.
    const int64_t a = operations_code(source_);
    const int64_t b = operations_code(target_);
    if (epsg_ == nullptr || a == 0 || b == 0 || source_.has_transformations() || target_.has_transformations() ||
        source_.definition()->find("TOWGS84") != nullptr || target_.definition()->find("TOWGS84") != nullptr ||
        !make_projections(true)) {
        return false;
    }
    // The same datum: the projections and units do the conversion.
    if (a == b) {
        built = built_ = direct_ = true;
        return true;
    }
    collect_candidates(a, b);
    candidates_.keep_rotating(source_.prime_meridian() != 0.0, target_.prime_meridian() != 0.0);
    if (candidates_.empty()) {
        // Two WGS 84 equivalents with no operation between them count as one datum; otherwise
        // there is no operation the chain can apply, and it is not built.
        built = built_ = direct_ = is_wgs84_equivalent(a) && is_wgs84_equivalent(b);
        return true;
    }
    const operation_candidates::candidate& first = candidates_.at(0);
    operation_ = first.code != 0 ? first.code : first.steps.front();
    transformation_text_ = steps_text(first.steps);
    built = built_ = direct_ = true;
    return true;
}

std::string wkt_transformation_chain::steps_text(const std::vector<int64_t>& steps) const
{
    std::string joined;
    for (const int64_t step : steps) {
        std::string errors;
        const std::string text = epsg_->get_transformation_wkt(step, 0, 0, errors, 0);
        if (!text.empty()) {
            joined += (joined.empty() ? "" : ",") + wkt::wkt_object(text.data(), text.size()).to_text();
        }
    }
    return joined;
}

bool wkt_transformation_chain::interest_area(area_of_use<double>& interest) const
{
    // The smaller of the two systems' areas of use.
    bool found = false;
    for (const wkt_reference_system* side : {&source_, &target_}) {
        area_of_use<double> area("", -180, 180, -90, 90);
        const int64_t extent = side->identification().extent_code;
        if (epsg_ == nullptr || extent == 0 || !epsg_->get_area_of_use(extent, area)) {
            continue;
        }
        if (!found || pseudo_area(area) < pseudo_area(interest)) {
            interest = area;
            found = true;
        }
    }
    return found;
}

bool wkt_transformation_chain::use_named_operation(int64_t code)
{
    if (epsg_ == nullptr || code == 0 || !make_projections(true)) {
        return false;
    }
    area_of_use<double> interest("", -180, 180, -90, 90);
    const bool have_interest = interest_area(interest);
    if (!candidates_.collect_named(*epsg_, code, operations_code(source_), operations_code(target_),
                                   have_interest ? &interest : nullptr)) {
        missing_grid_ = candidates_.missing_grid();
        return false;
    }
    candidates_.keep_rotating(source_.prime_meridian() != 0.0, target_.prime_meridian() != 0.0);
    if (candidates_.empty() || !candidates_.at(0).named) {
        return false; // the named operation does not bring the longitudes between the meridians
    }
    transformation_text_ = steps_text(candidates_.at(0).steps);
    operation_ = code;
    built_ = direct_ = true;
    return true;
}

bool wkt_transformation_chain::convert_by_candidates(double& x, double& y, double& z)
{
    point3 p;
    if (epsg_ == nullptr || !unproject(x, y, z, p)) {
        return false;
    }
    bool grid_missed = false;
    double shifted_height = p.z;
    const bool converted =
        candidates_.convert(*epsg_, p, source_.prime_meridian(), last_candidate_, grid_missed, &shifted_height);
    if (grid_missed) {
        grid_status_ = 2;
    }
    if (!converted) {
        // No operation's area holds the point, or what refused it there.
        if (candidates_.refusal().empty()) {
            refusal_ = refusal_outside_areas;
        } else {
            refusal_ = refusal_step;
            refusal_reason_.assign(candidates_.refusal());
        }
        return false;
    }
    const operation_candidates::candidate& used = candidates_.at(last_candidate_);
    double ox = x;
    double oy = y;
    double oz = z;
    if (!finish_pipeline(nullptr, p, ox, oy, oz, &shifted_height)) {
        return false;
    }
    x = ox;
    y = oy;
    z = oz;
    // Through an intermediate system the first step, passing over a longitude rotation.
    last_area_operation_ = used.code != 0 ? used.code
                           : used.steps.size() > 1 && used.methods.front() == 9601 ? used.steps[1]
                                                                                   : used.steps.front();
    return true;
}

std::string wkt_transformation_chain::last_area_operation_name() const
{
    return last_area_operation_ != 0 && last_candidate_ < candidates_.size() ? candidates_.at(last_candidate_).name
                                                                            : std::string();
}

} // namespace Vexlo::geo2
