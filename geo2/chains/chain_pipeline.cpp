// The chain's own pipeline (unprojection, datum step, projection) and the area-bound datum steps
// that a point takes by its position, with the pivot choices of the sides.
#include "geo2/chains/collection_graph.h"
#include "geo2/chains/reference_chain.h"
#include "geo2/epsg/sql_statement.h"
#include "geo2/grids/transformation_grid.h"
#include "geo2/operations/elementary_transforms.h"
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

bool box_contains_box(const area_of_use<double>& outer_given, const area_of_use<double>& inner_given)
{
    const area_of_use<double> outer = unwrapped(outer_given);
    const area_of_use<double> inner = unwrapped(inner_given);
    if (inner.south < outer.south || inner.north > outer.north) {
        return false;
    }
    for (const double turn : {0.0, 360.0, -360.0}) {
        if (inner.west + turn >= outer.west && inner.east + turn <= outer.east) {
            return true;
        }
    }
    return false;
}

// The EPSG transformations between two codes (in that direction), not deprecated, with the
// accuracy (999 when unknown) and the extent of each usage.
struct pair_row {
    int64_t code = 0;
    double accuracy = 999.0;
    int64_t extent = 0;
};

// helmert_only: Helmert-type methods only (no grid is opened to weigh the others).
std::vector<pair_row> pair_rows(epsg_db::epsg_manager& epsg, int64_t from, int64_t to, bool helmert_only)
{
    std::vector<pair_row> rows;
    if (epsg.handle() == nullptr || from == 0 || to == 0) {
        return rows;
    }
    std::string text =
        "SELECT o.coord_op_code,o.coord_op_accuracy,u.extent_code FROM epsg_coordoperation o JOIN epsg_usage u ON "
        "u.object_code=o.coord_op_code AND u.object_table_name='epsg_coordoperation' WHERE "
        "o.coord_op_type='transformation' AND o.deprecated<>1 AND o.source_crs_code=" +
        std::to_string(from) + " AND o.target_crs_code=" + std::to_string(to);
    if (helmert_only) {
        std::string methods;
        for (const int64_t method : epsg_db::helmert_methods) {
            methods += (methods.empty() ? "" : ",") + std::to_string(method);
        }
        // Molodensky-Badekas (position vector and coordinate frame) is a Helmert step too.
        text += " AND o.coord_op_method_code IN (" + methods + ",9636,1034,1039,1061,1062,1063)";
    }
    text += ";";
    epsg_db::sql_statement statement(epsg.handle(), text);
    if (!statement.ok()) {
        return rows;
    }
    while (statement.step()) {
        pair_row row;
        row.code = statement.column_int(0);
        row.accuracy = statement.column_is_null(1) || statement.column_double(1) <= 0 ? 999.0
                                                                                        : statement.column_double(1);
        row.extent = statement.column_int(2);
        if (row.code != 0) {
            rows.push_back(row);
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const pair_row& a, const pair_row& b) { return a.accuracy < b.accuracy; });
    return rows;
}

// The Helmert-type transformation of an EPSG code as a geocentric transform with the ellipsoids
// of its source and target datums; false for any other method (grids, geographic offsets, time-
// dependent and height-bound ones).
bool read_helmert(epsg_db::epsg_manager& epsg, int64_t code, std::unique_ptr<geo2::transform>& geocentric,
                  ellipsoid& from, ellipsoid& to)
{
    std::string errors;
    const std::string text = epsg.get_transformation_wkt(code, 0, 0, errors, 0);
    if (text.empty()) {
        return false;
    }
    const wkt::wkt_object tree(text.data(), text.size());
    wkt_reader reader;
    transformation_definition definition;
    coordinate_manager temporary;
    try {
        if (!reader.read_transformation(tree, definition, &temporary)) {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    const transformation* read = definition.transformation();
    const auto* matrix = dynamic_cast<const transformation_matrix*>(read);
    if (matrix == nullptr || typeid(*read) != typeid(transformation_matrix) || matrix->uses_reference_heights) {
        return false;
    }
    const geodetic_datum* source = temporary.find_datum(definition.source_datum_name());
    const geodetic_datum* target = temporary.find_datum(definition.target_datum_name());
    geocentric = matrix->make_transform();
    if (source == nullptr || target == nullptr || geocentric == nullptr) {
        return false;
    }
    from = source->ellipsoid;
    to = target->ellipsoid;
    return true;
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

bool wkt_transformation_chain::make_projections()
{
    source_unprojection_.reset();
    target_projection_.reset();
    source_factor_ = target_factor_ = pipeline_degree;
    // Longitudes from Greenwich only, no engineering grids, no heights above vertical datums.
    if (source_.compound() || target_.compound() || source_.prime_meridian() != 0.0 || target_.prime_meridian() != 0.0 || source_.is_engineering() ||
        target_.is_engineering()) {
        return false;
    }
    for (const bool source_side : {true, false}) {
        wkt_reference_system& side = source_side ? source_ : target_;
        coordinate_manager* manager = side.manager();
        if (manager == nullptr || manager->local_grid() != nullptr) {
            return false;
        }
        const uint16_t form = side.form();
        if ((form & kind_vertical_height) != 0) {
            return false;
        }
        if ((form & 0x0F) == kind_geographic) {
            continue;
        }
        const map_projection* projection = manager->map_projection();
        if (projection == nullptr || projection->epsg_method() == 9818 || projection->epsg_method() == 9806) {
            return false;
        }
        // The side's coordinates through its own manager and through the projection alone agree
        // at a point of its area (this also gives the factor of its unit).
        area_of_use<double> area("", -180, 180, -90, 90);
        const int64_t extent = side.identification().extent_code;
        if (extent == 0 || epsg_ == nullptr || !epsg_->get_area_of_use(extent, area)) {
            return false;
        }
        const area_of_use<double> box = unwrapped(area);
        double lon = (box.west + box.east) / 2;
        lon = lon > 180 ? lon - 360 : lon;
        const double lat = (box.south + box.north) / 2;
        point3 own;
        try {
            manager->set_source(point3{lon, lat, 0}, manager->current_datum_index(), kind_geographic_degrees);
            own = manager->target(manager->current_datum_index(), form);
        } catch (const std::exception&) {
            return false;
        }
        const point3 metres = projection->apply(point3{lon * pipeline_degree, lat * pipeline_degree, 0});
        const double factor = side.horizontal_unit().factor;
        if (!(factor > 0) || !std::isfinite(own.x) || !std::isfinite(metres.x) ||
            std::fabs(own.x * factor - metres.x) > pipeline_tolerance ||
            std::fabs(own.y * factor - metres.y) > pipeline_tolerance) {
            return false;
        }
        if (source_side) {
            source_unprojection_ = projection->inverse();
            source_factor_ = factor;
        } else {
            target_projection_ = projection->clone();
            target_factor_ = factor;
        }
    }
    return !(source_.projected() && source_unprojection_ == nullptr) &&
           !(target_.projected() && target_projection_ == nullptr);
}

bool wkt_transformation_chain::chain_extent(area_of_use<double>& box)
{
    if (epsg_ == nullptr) {
        return false;
    }
    const int64_t source_extent = source_.identification().extent_code;
    const int64_t target_extent = target_.identification().extent_code;
    if (target_.projected() && target_extent != 0 && epsg_->get_area_of_use(target_extent, box)) {
        return true;
    }
    if (source_.projected() && source_extent != 0 && epsg_->get_area_of_use(source_extent, box)) {
        return true;
    }
    area_of_use<double> a("", -180, 180, -90, 90);
    area_of_use<double> b("", -180, 180, -90, 90);
    if (source_extent == 0 || target_extent == 0 || !epsg_->get_area_of_use(source_extent, a) ||
        !epsg_->get_area_of_use(target_extent, b) || !shared_area_of_use(a, b, box)) {
        return false;
    }
    epsg_->set_user_defined_extent(box.west, box.east, box.south, box.north);
    return true;
}

std::unique_ptr<geo2::transform> wkt_transformation_chain::datum_step(int64_t code, int64_t link) const
{
    if (epsg_ == nullptr || code == 0) {
        return nullptr;
    }
    std::unique_ptr<geo2::transform> first;
    ellipsoid first_from(6378137.0, 298.257223563);
    ellipsoid first_to = first_from;
    if (!read_helmert(*epsg_, std::llabs(code), first, first_from, first_to)) {
        return nullptr;
    }
    if (code < 0) {
        first = first->inverse();
        std::swap(first_from, first_to);
    }
    auto step = std::make_unique<combine>();
    if (link == 0) {
        step->append_clone(geographic_to_geocentric(first_from));
        step->append_clone(*first);
        step->append_clone(geocentric_to_geographic(first_to));
        return step;
    }
    // Through WGS 84: the side's own transformation to WGS 84 after (target) or before (source)
    // the pair's.
    std::unique_ptr<geo2::transform> second;
    ellipsoid second_from = first_from;
    ellipsoid second_to = first_from;
    if (!read_helmert(*epsg_, std::llabs(link), second, second_from, second_to)) {
        return nullptr;
    }
    if (link > 0) {
        // link: target to WGS 84, applied reversed after the step.
        step->append_clone(geographic_to_geocentric(first_from));
        step->append_clone(*first);
        step->append_clone(*second->inverse());
        step->append_clone(geocentric_to_geographic(second_from));
    } else {
        // link: source to WGS 84, applied first; the step (code, from the target) reversed.
        step->append_clone(geographic_to_geocentric(second_from));
        step->append_clone(*second);
        step->append_clone(*first);
        step->append_clone(geocentric_to_geographic(first_to));
    }
    return step;
}

int64_t wkt_transformation_chain::operation_containing(int64_t from, int64_t to, const area_of_use<double>& box) const
{
    if (epsg_ == nullptr) {
        return 0;
    }
    for (const pair_row& row : pair_rows(*epsg_, from, to, false)) {
        area_of_use<double> area("", -180, 180, -90, 90);
        if (row.extent != 0 && epsg_->get_area_of_use(row.extent, area) && box_contains_box(area, box)) {
            if (operation_installed(*epsg_, row.code)) {
                return row.code;
            }
        }
    }
    return 0;
}

void wkt_transformation_chain::collect_area_steps()
{
    area_steps_.clear();
    const int64_t a = source_.identification().geographic_code;
    const int64_t b = target_.identification().geographic_code;
    if (epsg_ == nullptr || a == 0 || b == 0 || a == b || (is_wgs84_equivalent(a) && is_wgs84_equivalent(b)) ||
        source_.has_transformations() || target_.has_transformations() ||
        source_.definition()->find("TOWGS84") != nullptr || target_.definition()->find("TOWGS84") != nullptr ||
        !make_projections()) {
        return;
    }
    // Only within the area the two systems share: without one, no transformation is valid for
    // both and the chain keeps its single route.
    area_of_use<double> shared("", -180, 180, -90, 90);
    if (!chain_extent(shared)) {
        return;
    }
    shared = unwrapped(shared);
    shared_area_.west = shared.west;
    shared_area_.east = shared.east;
    shared_area_.south = shared.south;
    shared_area_.north = shared.north;
    // The best transformation of a WGS 84 equivalent to WGS 84 (its accuracy adds to the steps
    // through it).
    auto wgs84_link = [this](int64_t code, double& accuracy) -> int64_t {
        accuracy = 0;
        if (code == 4326) {
            return 0;
        }
        const std::vector<pair_row> rows = pair_rows(*epsg_, code, 4326, true);
        for (const pair_row& row : rows) {
            std::unique_ptr<geo2::transform> t;
            ellipsoid e1(6378137.0, 298.257223563);
            ellipsoid e2 = e1;
            if (read_helmert(*epsg_, row.code, t, e1, e2)) {
                accuracy = row.accuracy;
                return row.code;
            }
        }
        return -1;
    };
    struct candidate {
        int64_t code;
        int64_t link;
        double accuracy;
        int64_t extent;
    };
    std::vector<candidate> candidates;
    for (const pair_row& row : pair_rows(*epsg_, a, b, true)) {
        candidates.push_back({row.code, 0, row.accuracy, row.extent});
    }
    for (const pair_row& row : pair_rows(*epsg_, b, a, true)) {
        candidates.push_back({-row.code, 0, row.accuracy, row.extent});
    }
    double link_accuracy = 0;
    if (is_wgs84_equivalent(b) && b != 4326) {
        if (const int64_t link = wgs84_link(b, link_accuracy); link > 0) {
            for (const pair_row& row : pair_rows(*epsg_, a, 4326, true)) {
                candidates.push_back({row.code, link, row.accuracy + link_accuracy, row.extent});
            }
        }
    } else if (is_wgs84_equivalent(a) && a != 4326) {
        if (const int64_t link = wgs84_link(a, link_accuracy); link > 0) {
            for (const pair_row& row : pair_rows(*epsg_, b, 4326, true)) {
                candidates.push_back({-row.code, -link, row.accuracy + link_accuracy, row.extent});
            }
        }
    }
    for (const candidate& c : candidates) {
        area_of_use<double> area("", -180, 180, -90, 90);
        if (c.extent == 0 || !epsg_->get_area_of_use(c.extent, area)) {
            continue;
        }
        area = unwrapped(area);
        const bool meets = area.south < shared.north && area.north > shared.south &&
                           ((area.west < shared.east && area.east > shared.west) ||
                            (area.west < shared.east + 360 && area.east > shared.west + 360) ||
                            (area.west < shared.east - 360 && area.east > shared.west - 360));
        if (!meets) {
            continue;
        }
        std::unique_ptr<geo2::transform> step = datum_step(c.code, c.link);
        if (step == nullptr) {
            continue;
        }
        area_step kept;
        kept.west = area.west;
        kept.east = area.east;
        kept.south = area.south;
        kept.north = area.north;
        kept.accuracy = c.accuracy;
        kept.area = (area.east - area.west) * (area.north - area.south);
        kept.code = c.code;
        kept.step = std::move(step);
        area_steps_.push_back(std::move(kept));
    }
    // The most accurate first; of two equally accurate, the smaller area.
    std::stable_sort(area_steps_.begin(), area_steps_.end(), [](const area_step& x, const area_step& y) {
        return x.accuracy != y.accuracy ? x.accuracy < y.accuracy : x.area < y.area;
    });
    // For each step, the more accurate ones whose boxes meet its own (edges included): only those
    // can hold a point of its box before it.
    auto meet = [](const area_step& a, const area_step& b) {
        if (a.south > b.north || b.south > a.north) {
            return false;
        }
        for (const double turn : {0.0, 360.0, -360.0}) {
            if (a.west + turn <= b.east && b.west <= a.east + turn) {
                return true;
            }
        }
        return false;
    };
    for (size_t i = 0; i < area_steps_.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (meet(area_steps_[i], area_steps_[j])) {
                area_steps_[i].earlier_meeting.push_back(static_cast<uint32_t>(j));
            }
        }
    }
    last_step_ = 0;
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
    if (read == nullptr || !make_projections()) {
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
        !equal_names(source_far, target_far) || !make_projections()) {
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

bool wkt_transformation_chain::build_direct()
{
    const int64_t a = source_.identification().geographic_code;
    const int64_t b = target_.identification().geographic_code;
    if (epsg_ == nullptr || a == 0 || b == 0 || source_.has_transformations() || target_.has_transformations() ||
        source_.definition()->find("TOWGS84") != nullptr || target_.definition()->find("TOWGS84") != nullptr ||
        !make_projections()) {
        return false;
    }
    area_of_use<double> box("", -180, 180, -90, 90);
    const bool bounded = chain_extent(box);
    const int64_t extent = source_.projected()   ? source_.identification().extent_code
                           : target_.projected() ? target_.identification().extent_code
                           : bounded             ? 100000
                                                 : 0;
    // The same datum, or two WGS 84 equivalents: the projections and units do the conversion.
    if (a == b || (is_wgs84_equivalent(a) && is_wgs84_equivalent(b))) {
        built_ = direct_ = true;
        return true;
    }
    // A fixed choice that is a Helmert-type transformation; grids go through the managers.
    int64_t second = 0;
    const int64_t special = special_transformation(*epsg_, a, b, extent, second);
    std::unique_ptr<geo2::transform> special_step = special != 0 ? datum_step(special, 0) : nullptr;
    if (special != 0 && special_step == nullptr && operation_installed(*epsg_, special)) {
        return false;
    }
    if (special_step != nullptr) {
        datum_transform_ = std::move(special_step);
        operation_ = special;
    } else {
        // The best transformation for the pair; where the chain keeps area-bound steps, only one
        // whose area of use contains the chain's whole area.
        auto choose = [&](int64_t from, int64_t to) -> int64_t {
            if (bounded && !area_steps_.empty()) {
                return operation_containing(from, to, box);
            }
            return epsg_->find_transformation_by_coverage(from, to, extent, epsg_db::horizontal);
        };
        int64_t code = choose(a, b);
        std::unique_ptr<geo2::transform> step = code != 0 ? datum_step(code, 0) : nullptr;
        // A grid transformation of the pair: its grid applied forward.
        if (step == nullptr && code != 0 && make_grid_step(code)) {
            operation_ = code;
            std::string errors;
            const std::string text = epsg_->get_transformation_wkt(code, 0, 0, errors, 0);
            transformation_text_ = wkt::wkt_object(text.data(), text.size()).to_text();
            built_ = direct_ = true;
            return true;
        }
        if (step == nullptr) {
            code = choose(b, a);
            step = code != 0 ? datum_step(-code, 0) : nullptr;
            code = -code;
            // A grid transformation of the reversed pair: its grid applied inversely.
            if (step == nullptr && code != 0 && make_grid_step(code)) {
                operation_ = code;
                std::string errors;
                const std::string text = epsg_->get_transformation_wkt(-code, 0, 0, errors, 0);
                transformation_text_ = wkt::wkt_object(text.data(), text.size()).to_text();
                built_ = direct_ = true;
                return true;
            }
        }
        if (step == nullptr) {
            return false;
        }
        datum_transform_ = std::move(step);
        operation_ = code;
    }
    std::string errors;
    const std::string text = epsg_->get_transformation_wkt(std::llabs(operation_), 0, 0, errors, 0);
    transformation_text_ = wkt::wkt_object(text.data(), text.size()).to_text();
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

bool wkt_transformation_chain::make_grid_step(int64_t code)
{
    grid_operation_.reset();
    datum_transform_.reset();
    grid_inverse_ = code < 0;
    // The grid is given from its transformation's source datum: reversed, from the chain's target.
    const int64_t a = grid_inverse_ ? target_.identification().geographic_code : source_.identification().geographic_code;
    const int64_t b = grid_inverse_ ? source_.identification().geographic_code : target_.identification().geographic_code;
    code = std::llabs(code);
    if (epsg_ == nullptr || code == 0 || !operation_installed(*epsg_, code)) {
        return false;
    }
    std::string errors;
    const std::string text = epsg_->get_transformation_wkt(code, 0, 0, errors, 0);
    const wkt::wkt_object tree(text.data(), text.size());
    wkt_reader reader;
    transformation_definition definition;
    coordinate_manager temporary;
    try {
        if (!reader.read_transformation(tree, definition, &temporary)) {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    if (!take_grid(definition.transformation())) {
        return false;
    }
    // The datum step for the points outside the grid: the most accurate Helmert-type
    // transformation of the grid's pair, else (towards a WGS 84 equivalent) of the grid's source
    // to WGS 84; reversed with the grid.
    for (const int64_t to : {b, is_wgs84_equivalent(b) && b != 4326 ? int64_t{4326} : int64_t{0}}) {
        if (to == 0 || datum_transform_ != nullptr) {
            continue;
        }
        for (const pair_row& row : pair_rows(*epsg_, a, to, true)) {
            const int64_t oriented = grid_inverse_ ? -row.code : row.code;
            if (auto step = datum_step(oriented, 0); step != nullptr) {
                datum_transform_ = std::move(step);
                grid_fallback_ = oriented;
                break;
            }
        }
    }
    grid_chosen_ = true;
    return true;
}

bool wkt_transformation_chain::run_pipeline(const geo2::transform* step, double& x, double& y, double& z)
{
    point3 p;
    return unproject(x, y, z, p) && finish_pipeline(step, p, x, y, z);
}

bool wkt_transformation_chain::unproject(double x, double y, double z, point3& p) const
{
    try {
        p = point3{x * source_factor_, y * source_factor_, z * source_vertical_factor_};
        if (source_unprojection_) {
            p = source_unprojection_->apply(p);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool wkt_transformation_chain::finish_pipeline(const geo2::transform* step, point3 p, double& x, double& y,
                                               double& z)
{
    try {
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
                    return false; // outside the grid with nothing else to convert the point
                }
            }
        }
        if (step != nullptr && !shifted) {
            p = step->apply(p);
        }
        if (target_projection_) {
            p = target_projection_->apply(p);
        }
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            return false;
        }
        x = p.x / target_factor_;
        y = p.y / target_factor_;
        z = p.z / target_vertical_factor_;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool wkt_transformation_chain::convert_in_area(double& x, double& y, double& z)
{
    if (area_steps_.empty()) {
        return false;
    }
    // The point on the source's geographic base, unprojected once for both the area test and the
    // pipeline.
    point3 p;
    if (!unproject(x, y, z, p)) {
        return false;
    }
    const double lon = source_unprojection_ ? p.x / pipeline_degree : x;
    const double lat = source_unprojection_ ? p.y / pipeline_degree : y;
    auto inside = [lon, lat](const area_step& box) {
        return lat >= box.south && lat <= box.north &&
               ((lon >= box.west && lon <= box.east) || (lon + 360 >= box.west && lon + 360 <= box.east));
    };
    // Outside the area both systems share the chain keeps its main route.
    if (!inside(shared_area_)) {
        return false;
    }
    // The step of the last point first: it is the one to take when it holds this point too and no
    // more accurate step (one before it) that meets its area holds the point.
    const area_step* chosen = nullptr;
    if (last_step_ < area_steps_.size() && inside(area_steps_[last_step_])) {
        chosen = &area_steps_[last_step_];
        for (const uint32_t earlier : area_steps_[last_step_].earlier_meeting) {
            if (inside(area_steps_[earlier])) {
                chosen = nullptr;
                break;
            }
        }
    }
    if (chosen == nullptr) {
        for (size_t i = 0; i < area_steps_.size(); ++i) {
            if (inside(area_steps_[i])) {
                chosen = &area_steps_[i];
                last_step_ = i;
                break;
            }
        }
    }
    if (chosen == nullptr) {
        return false;
    }
    double ox = x;
    double oy = y;
    double oz = z;
    if (!finish_pipeline(chosen->step.get(), p, ox, oy, oz)) {
        return false;
    }
    x = ox;
    y = oy;
    z = oz;
    last_area_operation_ = chosen->code;
    return true;
}

} // namespace Vexlo::geo2
