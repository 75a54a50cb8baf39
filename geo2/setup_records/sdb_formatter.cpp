/*
 * Writes the geodetic set-up held by a coordinate manager into a map of fixed-layout records. A
 * conversion runs in a set order: survey unit, datums, projection, engineering grid,
 * transformations, vertical datum. The unit comes first because lengths in the datum, shift and
 * vertical records are expressed in it; the datums precede the transformations, which name,
 * renumber and remove datum records already in the map. A failed stage does not stop the next
 * ones. The outcome is kept twice, as the return value and as a lossless flag that treats a
 * missing projection and a lost grid correction differently.
 */
#include "geo2/setup_records/sdb_formatter.h"

#include "geo2/setup_records/shift_codes.h"

#include "geo2/grids/grid_model_item.h"
#include "geo2/grids/norway_offshore.h"
#include "geo2/grids/shift.h"
#include "geo2/grids/transformation_grid.h"
#include "geo2/grids/vertical_model.h"
#include "geo2/manager/coordinate_manager.h"
#include "geo2/operations/polynomial.h"
#include "geo2/operations/transformation_geographic.h"
#include "geo2/operations/transformation_matrix.h"
#include "geo2/projections/albers_equal_area.h"
#include "geo2/projections/equidistant_cylindrical.h"
#include "geo2/projections/local_grid.h"
#include "geo2/projections/projection_math.h"
#include "geo2/projections/transverse_mercator.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/shift_model_list.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>

namespace Vexlo::geo2::db {

namespace {

constexpr double deg_per_rad = 57.29577951308232;
constexpr const char* formatter_scope = "Vexlo::geo2::db::sdb_formatter::";

// Goes to the error stream, while note below goes to the log stream and tells of items left out by
// rule. Messages bring their own leading ": " because the operation name is printed directly
// before them.
void problem(const char* operation, const std::string& message)
{
    std::cerr << formatter_scope << operation << message << std::endl;
}

void note(const char* operation, const std::string& message)
{
    std::clog << formatter_scope << operation << message << std::endl;
}

// The last occurrence of `part` removed.
std::string remove_last(const std::string& text, const std::string& part)
{
    if (part.empty()) {
        return text;
    }
    // Only the last match goes: "A (X) B (X)" without " (X)" gives "A (X) B". The second substr
    // may start at the very end of the text, which is valid and yields an empty string.
    const size_t at = text.rfind(part);
    return at == std::string::npos ? text : text.substr(0, at) + text.substr(at + part.size());
}

// The projection classes hold angles in radians, the records hold degrees split into parts; the
// flag selects the N/S or the E/W letter.
angle_field angle_lat(double radians) { return degrees_to_angle_field(radians * deg_per_rad, true); }
angle_field angle_lon(double radians) { return degrees_to_angle_field(radians * deg_per_rad, false); }

// Only the factors are compared, so two units with different names but the same size count as
// equal.
bool units_equal(const unit_of_measure& a, const unit_of_measure& b)
{
    return std::fabs(a.factor - b.factor) < unit_factor_tolerance;
}

int32_t datum_number(const std::string& record) { return field<int32_t>(record, 0); }

// Index of the shift model of an identifier's first 32 bits.
int32_t model_id_of(const wkt::shift_model_info& m) { return static_cast<int32_t>(m.id.low & 0xFFFFFFFFu); }

// Looks a shift model up by its grid file name. On failure id and type are left as the caller set
// them, unlike get_shift_model_id, which overwrites id with -1; handle_transform_grid depends on
// knowing the difference.
bool get_shift_model_info(const wkt::shift_model_list* list, const std::string& file, int32_t& id, int32_t& type)
{
    if (list == nullptr) {
        return false;
    }
    const auto m = list->from_shift_file(file);
    if (!m) {
        return false;
    }
    id = model_id_of(*m);
    type = shift_type_from_method(m->method_code, m->shift_file, true);
    return true;
}

// Resolves an authority code to a shift model index. A code of the library's own authority is
// taken as the index itself, without a look at the list, so it may even be -1; an EPSG code must
// be found in the list.
bool get_shift_model_id(const wkt::shift_model_list* list, const authority& a, int32_t& id)
{
    if (a.name == vexlo_authority) {
        id = a.code;
        return true;
    }
    // The sign test comes before the cast because a negative code would turn into a huge unsigned
    // operation number.
    if (a.name == epsg_authority && list != nullptr && a.code >= 0) {
        if (const auto m = list->from_operation(static_cast<unsigned>(a.code))) {
            id = model_id_of(*m);
            return true;
        }
    }
    id = -1;
    return false;
}

// The common part of a projection handler: record 16 with kind, name and unit.
struct projection_records {
    std::string head = zero_record(rec_projection);
    std::string parameters;
    // 0 means that the projection has no parameter record, and append then writes the head alone.
    int32_t parameter_id = 0;
    // The size of the projection's linear unit, by which lengths are divided before they are
    // stored.
    double u = 1.0;
};

// Lays out record 16: the kind at 0, the unit factor at 8 and the name in bytes 16 to 75. Bytes 76
// to 79 stay zero for the grid correction that handle_shift_grid may add.
projection_records start_projection(const map_projection& p, int32_t kind, const std::string& name)
{
    projection_records r;
    // A factor that is zero or negative becomes 1, so the later divisions by u cannot divide by
    // zero.
    r.u = p.linear_unit.factor > 0.0 ? p.linear_unit.factor : 1.0;
    put_field(r.head, 0, kind);
    put_field(r.head, 8, r.u);
    put_text(r.head, 16, 60, name);
    return r;
}

// Fills the fields that projections sharing a record layout have in common. handle_map_projection
// calls it first and then overwrites the fields whose meaning depends on the method, such as
// standard parallels and scale, so the order of the two steps matters.
void fill_parameters(projection_records& r, const map_projection& p, int32_t rec_id)
{
    r.parameter_id = rec_id;
    r.parameters = zero_record(rec_id);
    const double lat0 = p.origin().latitude;
    const double lon0 = p.origin().longitude;
    const grid_origin fo = p.false_origin();
    // False origins are stored in the projection's own unit: an easting of 500000 with u = 0.3048
    // is written as 1640419.95.
    const double fe = fo.easting / r.u;
    const double fn = fo.northing / r.u;
    const double k = p.scale_factor();
    std::string& q = r.parameters;
    switch (rec_id) {
    case rec_tm:
        // The first four bytes are left for the UTM zone, which is set later and only for the two
        // UTM kinds. Bytes 36 to 39 are a gap that puts the doubles on multiples of 8.
        put_angle(q, 4, angle_lat(lat0));
        put_angle(q, 20, angle_lon(lon0));
        put_field(q, 40, fn);
        put_field(q, 48, fe);
        put_field(q, 56, k);
        break;
    case rec_mercator:
        put_angle(q, 0, angle_lat(lat0));
        put_angle(q, 16, angle_lon(lon0));
        put_field(q, 32, fn);
        put_field(q, 40, fe);
        put_field(q, 48, k);
        break;
    case rec_lambert:
        put_angle(q, 32, angle_lat(lat0));
        put_angle(q, 48, angle_lon(lon0));
        put_field(q, 64, fn);
        put_field(q, 72, fe);
        put_field(q, 80, k);
        // Both standard parallels start as a converted zero angle, so their hemisphere byte is set
        // too. A single-parallel method later replaces only the first one.
        put_angle(q, 0, angle_lat(0.0));
        put_angle(q, 16, angle_lat(0.0));
        break;
    case rec_oblique:
        put_angle(q, 0, angle_lat(lat0));
        put_angle(q, 16, angle_lon(lon0));
        put_angle(q, 32, angle_lat(0.0));
        put_angle(q, 48, angle_lat(0.0));
        put_field(q, 64, p.azimuth() * deg_per_rad);
        put_field(q, 72, p.rectified_grid_angle() * deg_per_rad);
        put_field(q, 80, fn);
        put_field(q, 88, fe);
        put_field(q, 96, k);
        break;
    case rec_tangent:
        put_angle(q, 0, angle_lat(lat0));
        put_angle(q, 16, angle_lon(lon0));
        put_field(q, 32, p.vertical_offset() / r.u);
        put_field(q, 40, p.rectified_grid_angle() * deg_per_rad);
        put_field(q, 48, fn);
        put_field(q, 56, fe);
        // The record holds the reciprocal of the class's scale: a scale of 1.25 in the class is
        // written as 0.8.
        put_field(q, 64, tangent_plane_scale(k));
        break;
    case rec_stereographic:
        put_angle(q, 0, angle_lat(lat0));
        put_angle(q, 16, angle_lon(lon0));
        put_field(q, 32, fn);
        put_field(q, 40, fe);
        put_field(q, 48, k);
        put_angle(q, 56, angle_lat(0.0));
        break;
    case rec_rectangular:
        put_angle(q, 0, angle_lat(lat0));
        put_angle(q, 16, angle_lon(lon0));
        put_field(q, 32, fn);
        put_field(q, 40, fe);
        put_field(q, 48, k);
        // Here the last angle carries the standard parallel itself; in the stereographic layout
        // the same offset starts as zero and is set only for the polar methods.
        put_angle(q, 56, angle_lat(p.standard_parallel_1()));
        break;
    default:
        break;
    }
}

// Head and parameters are added together, so a projection refused before this call leaves neither
// of them in the map.
void append(geodetic_record_map& map, const projection_records& r)
{
    map[rec_projection].push_back(r.head);
    if (r.parameter_id != 0) {
        map[r.parameter_id].push_back(r.parameters);
    }
}

// The axis must be positive, so an ellipsoid whose fields are all zero does not pass for a sphere.
bool is_sphere(const datum_ellipsoid& e) { return e.semi_major_axis > 0.0 && e.flattening == 0.0; }

} // namespace

// Only the address of the shift list is kept, so the list must outlive the formatter. The survey
// unit starts as a zeroed record, which makes survey_factor give 0 until a conversion has run.
sdb_formatter::sdb_formatter(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts)
    : survey_unit_(zero_record(rec_survey_unit)), shifts_(&shifts)
{
    // Empty model lists are normal (no shift or geoid models configured); nothing to report.
    (void)geoids;
}

// Reads the factor back from the stored record image, so it has the value that was written to the
// map. Callers that divide by it must deal with 0; they use 1 in its place or skip the conversion.
double sdb_formatter::survey_factor() const { return field<double>(survey_unit_, 40); }

// Runs the stages over one map. They append to what the map holds, and the transformation stage
// edits and removes datum records by number, so the map should come in without geodetic records of
// an earlier conversion.
bool sdb_formatter::convert_geo_hdrlist(const coordinate_manager& manager, geodetic_record_map& map)
{
    survey_unit_ = zero_record(rec_survey_unit);
    const unit_of_measure linear = resolve_unit(manager.linear_unit(), 1);
    put_text(survey_unit_, 0, 36, linear.name);
    put_field(survey_unit_, 40, linear.factor);
    map[rec_survey_unit].push_back(survey_unit_);

    // Each stage is called before its result is joined with the earlier ones. Folding a call into
    // the right side of an && would skip the stage after a failure and leave its records out.
    bool ok = handle_geodetic_datums(manager, map);
    lossless_ = ok;
    correction_lost_ = false;
    const bool projection = handle_map_projection(manager, map);
    // The two results part here. A manager without a projection makes the conversion return false
    // but does not count as a loss, since there was nothing to write. A grid correction that could
    // not be written leaves the return value alone but clears the lossless flag.
    lossless_ = lossless_ && (projection || manager.map_projection() == nullptr) && !correction_lost_;
    ok = projection && ok;
    bool step = handle_engineering_grid(manager, map);
    lossless_ = lossless_ && step;
    ok = step && ok;
    step = handle_transformations(manager, map);
    lossless_ = lossless_ && step;
    ok = step && ok;
    step = handle_vertical_datums(manager, map);
    lossless_ = lossless_ && step;
    return step && ok;
}

// Writes one record for each datum that a reader did not add itself. A null datum ends the stage
// with false, and the records appended before it stay in the map.
bool sdb_formatter::handle_geodetic_datums(const coordinate_manager& manager, geodetic_record_map& map)
{
    const int32_t n = manager.datum_count();
    if (n == 0) {
        problem("handle_geodetic_datums", ": coordinate_manager::datum_count() returned zero geodetic datums");
        return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        const geodetic_datum* d = manager.datum(i);
        if (d == nullptr) {
            problem("handle_geodetic_datums", ": coordinate_manager::get_datum returned nullptr");
            return false;
        }
        if (static_cast<int32_t>(d->status) == status_added) {
            note("handle_geodetic_datums",
                 ": dropping geodetic_datum: " + d->name + ":" + std::to_string(static_cast<uint32_t>(i)) +
                     " (status added)");
            continue;
        }
        std::string r = zero_record(rec_datum);
        // The number follows the manager's index and not the count of records written. With three
        // datums of which the second is skipped, the records carry 1 and 3. handle_transformations
        // starts from the same index + 1 rule, so the two must change together.
        put_field(r, 0, i + 1);
        // The HARN and prime meridian suffixes are taken off before the text is cut to 18
        // characters; both facts are carried by the fields at 44 and 46 instead.
        std::string name = remove_last(d->name, " (HARN)");
        name = remove_last(name, " (" + d->meridian.name + ")");
        put_text(r, 4, 19, name);
        // Fields 44 and 46 form a pair, a code and the shift type that says how to read it. The
        // transformation stage uses the same pair for a HARN grid.
        if (d->meridian.authority.code >= 0 && d->meridian.authority.name == epsg_authority) {
            put_field(r, 44, static_cast<int16_t>(d->meridian.authority.code));
            put_field(r, 46, static_cast<int16_t>(shift_prime_meridian));
        }
        const datum_ellipsoid& e = d->ellipsoid;
        const double u = e.unit.factor > 0.0 ? e.unit.factor : 1.0;
        double axis = e.semi_major_axis / u;
        double unit = u;
        double inverse_f = e.flattening == 0.0 ? 0.0 : 1.0 / e.flattening;
        // A sphere has no finite inverse flattening, so a very large number stands for it. An
        // ellipsoid without a positive axis keeps 0, which tells the two cases apart.
        if (inverse_f == 0.0 && e.semi_major_axis > 0.0 && e.flattening == 0.0) {
            inverse_f = 99999999999999.0;
        }
        put_text(r, 23, 20, e.name);
        const double s = survey_factor();
        // The axis is restated in the survey unit when that differs from the ellipsoid's own. With
        // u = 1 and s = 0.3048 an axis of 6378137 is written as 20925646.33, and the unit field
        // changes to 0.3048 with it, so axis times unit still gives the same length.
        if (s != 0.0 && std::fabs(s - u) > 1e-9) {
            axis = axis * u / s;
            unit = s;
        }
        put_field(r, 48, axis);
        put_field(r, 56, unit);
        put_field(r, 64, inverse_f);
        map[rec_datum].push_back(r);
    }
    return true;
}

// Adds the grid correction to a projection's head record. No grid is a success with nothing to
// write. An unknown grid file returns false and leaves bytes 76 to 79 zero, so the head can still
// be written without the correction.
bool sdb_formatter::handle_shift_grid(const shift_grid* grid, std::string& projection_record)
{
    if (grid == nullptr) {
        return true;
    }
    int32_t id = 0;
    int32_t type = 0;
    if (!get_shift_model_info(shifts_, grid->first_file, id, type)) {
        problem("handle_shift_grid", ": get_shift_model_info() failed to find grid shift for file: " + grid->first_file);
        return false;
    }
    if (grid->format_id == grid_format_index("eednnd_columns")) {
        // A grid stored by columns is what type 13 names (the reader takes rows for 15).
        type = 13;
    }
    // Both values are narrowed to 16 bits because they share the last four bytes of the 80-byte
    // record.
    put_field(projection_record, 76, static_cast<int16_t>(id));
    put_field(projection_record, 78, static_cast<int16_t>(type));
    return true;
}

// Finds the projection's class tag in a table that gives the record kind and the parameter layout,
// refines the kind where one class covers several, fills the shared fields and then the method's
// own. Both records reach the map in the last step, so any refusal on the way writes no projection
// at all.
bool sdb_formatter::handle_map_projection(const coordinate_manager& manager, geodetic_record_map& map)
{
    const map_projection* p = manager.map_projection();
    if (p == nullptr) {
        problem("handle_map_projection", ": coordinate_manager::get_map_projection() returned nullptr");
        return false;
    }
    const shift_grid* grid = manager.projection().grid_correction();
    const geodetic_datum* survey = manager.current_datum();
    if (survey == nullptr) {
        problem("handle_map_projection", ": coordinate_manager::get_survey_datum() returned nullptr");
        return false;
    }
    const datum_ellipsoid ellipsoid = survey->ellipsoid;
    const std::string name = p->method_name();
    const uint32_t tag = p->tag();

    struct member {
        char tag[5];
        const char* handler;
        int32_t kind;
        int32_t record;
    };
    // Several methods share one layout and differ in the kind number. A record of 0, as for the
    // plate carree, means there are no parameters. A new projection class needs a row here and, if
    // its fields differ from the shared ones, a branch further down.
    static constexpr member members[] = {
        {"faea", "handle_projection_albers_equal_area", 19, rec_lambert},
        {"fl2p", "handle_projection_lambert_conic_conformal_2sp", 6, rec_lambert},
        {"fl2b", "handle_projection_lambert_conic_conformal_2sp_belgium", 21, rec_lambert},
        {"fl2m", "handle_projection_lambert_conic_conformal_2sp_michigan", 22, rec_lambert},
        {"fl1p", "handle_projection_lambert_conic_conformal_1sp", 5, rec_lambert},
        {"fl1w", "handle_projection_lambert_conic_conformal_1sp_west", 20, rec_lambert},
        {"fcas", "handle_projection_cassini_soldner", 8, rec_lambert},
        {"fapc", "handle_projection_american_polyconic", 17, rec_mercator},
        {"fnzm", "handle_projection_new_zealand_map_grid", 11, rec_mercator},
        {"fmer", "handle_projection_mercator", 7, rec_mercator},
        {"flea", "handle_projection_lambert_azimuthal_equal_area", 18, rec_stereographic},
        {"fost", "handle_projection_stereographic", 10, rec_stereographic},
        {"fpst", "handle_projection_polar_stereographic", 10, rec_stereographic},
        {"fhom", "handle_projection_hotine_oblique_mercator", 13, rec_oblique},
        {"ftan", "handle_projection_tangent_plane", 12, rec_tangent},
        {"feds", "handle_projection_equidistant_cylindrical_spherical", 16, rec_rectangular},
        {"futm", "handle_projection_transverse_mercator", 1, rec_tm},
        {"ftms", "handle_projection_transverse_mercator_south", 23, rec_tm},
        {"fppc", "handle_projection_plate_carree", 1000, 0},
    };
    const member* m = nullptr;
    for (const member& candidate : members) {
        if (make_tag(candidate.tag) == tag) {
            m = &candidate;
        }
    }
    if (m == nullptr) {
        std::cerr << "coordinate_manager::get_map_projection returned unknown map_projection." << std::endl;
        return false;
    }
    const std::string tag_text = m->tag;
    int32_t kind = m->kind;
    std::string record_name = name;
    // The variant decides the kind: 1 gives 13, while 2 and 3 both give 9. Another value is
    // refused before any record is built.
    if (tag_text == "fhom") {
        const int32_t v = p->variant();
        if (v == 1) {
            kind = 13;
        } else if (v == 2 || v == 3) {
            kind = 9;
        } else {
            problem(m->handler, ": Unsupported projection grid variant encountered: " + std::to_string(v));
            return false;
        }
    } else if (tag_text == "fost") {
        // The projection class is the same in both cases; only the attached grid correction tells
        // the RDNAPTRANS kind 14 from the plain kind 10.
        const bool rd = grid != nullptr && grid->is_rdnaptrans();
        kind = rd ? 14 : 10;
        record_name = rd ? "Stereographic (RDNAPTRANS)" : "Stereographic";
    } else if (tag_text == "futm") {
        // The UTM tests belong to the transverse Mercator base class, so the tag alone is not
        // enough and the object must be cast.
        const auto* tm = dynamic_cast<const transverse_mercator_base*>(p);
        if (tm == nullptr) {
            problem(m->handler, ": Cast to transverse_mercator returned nullptr.");
            return false;
        }
        if (tm->is_utm_north()) {
            kind = 1;
            record_name = "Universal Transverse Mercator (North Hemisphere)";
        } else if (tm->is_utm_south()) {
            kind = 2;
            record_name = "Universal Transverse Mercator (South Hemisphere)";
        } else {
            // Every transverse Mercator of the library is north-orientated.
            kind = 3;
            record_name = "Transverse Mercator (North Orientated)";
        }
    }
    projection_records r = start_projection(*p, kind, record_name);
    // The projection is written without a correction whose shift model cannot be found, and the
    // conversion then has not written everything.
    correction_lost_ = !handle_shift_grid(grid, r.head);
    // Without a parameter layout r.parameters stays empty, and none of the method branches below
    // applies to such a projection.
    if (m->record != 0) {
        fill_parameters(r, *p, m->record);
    }
    std::string& q = r.parameters;
    if (tag_text == "faea" || tag_text == "fl2p" || tag_text == "fl2b" || tag_text == "fl2m") {
        put_angle(q, 0, angle_lat(p->standard_parallel_1()));
        put_angle(q, 16, angle_lat(p->standard_parallel_2()));
        // A scale that matches this constant is written as 1. Any other scale stays as
        // fill_parameters stored it.
        if (tag_text == "fl2m" && std::fabs(p->scale_factor() - 1.0000382) < unit_factor_tolerance) {
            put_field(q, 80, 1.0);
        }
    } else if (tag_text == "fl1p" || tag_text == "fl1w") {
        // With one standard parallel, that parallel is the latitude of origin. The second one
        // keeps the zero angle from fill_parameters.
        put_angle(q, 0, angle_lat(p->origin().latitude));
    } else if (tag_text == "fmer") {
        double k = p->scale_factor();
        // The record has no field for a standard parallel in this layout, so a projection defined
        // by one is turned into the equivalent scale at the equator.
        if (!p->has_parameter(pp_scale_factor)) {
            const double phi = p->standard_parallel_1();
            const double e = p->ellipsoid().eccentricity;
            // The scale is cos(phi) / sqrt(1 - e² sin²(phi)): on a sphere a parallel of 60 degrees
            // gives 0.5. At a pole, or beyond it, the result is set to exactly 0, because the
            // cosine of a rounded pi / 2 is a tiny number other than 0.
            k = std::fabs(phi) >= std::numbers::pi / 2 ? 0.0
                                                       : std::cos(phi) / std::sqrt(1.0 - std::pow(e * std::sin(phi), 2));
        }
        put_field(q, 48, k);
    } else if (tag_text == "fpst") {
        const int32_t v = p->variant();
        // Variant 1 is defined by its scale, which stays in place, so the latitude of origin fills
        // the parallel's field. Variants 2 and 3 are defined by a standard parallel, so the scale
        // becomes 1 and the parallel carries the definition.
        if (v == 1) {
            put_angle(q, 56, angle_lat(p->origin().latitude));
        } else if (v == 2 || v == 3) {
            put_field(q, 48, 1.0);
            put_angle(q, 56, angle_lat(p->standard_parallel_1()));
        } else {
            problem(m->handler, ": Unsupported projection variant encountered: " + std::to_string(v));
            return false;
        }
    } else if (tag_text == "feds") {
        // Variants below 2 are refused here, after the head was built but before anything was
        // added to the map.
        if (p->variant() < 2) {
            problem(m->handler, ": Unsupported projection variant encountered: " + std::to_string(p->variant()));
            return false;
        }
        const double radius = p->radius_of_auxiliary_sphere();
        double written = 0.0;
        // When the auxiliary sphere agrees with a spherical datum to 0.0001, the datum's own axis
        // is written, so both records hold the same radius without a rounding difference.
        if (is_sphere(ellipsoid) && std::fabs(radius - ellipsoid.semi_major_axis) <= 0.0001) {
            written = ellipsoid.semi_major_axis / r.u;
        } else {
            written = radius / r.u;
            // A radius of 0 means none was given. A spherical datum then lends its axis, and any
            // other one gets 6371000; with u = 0.3048 that is written as 20902230.97.
            if (written == 0.0) {
                written = (is_sphere(ellipsoid) ? ellipsoid.semi_major_axis : 6371000.0) / r.u;
            }
        }
        put_field(q, 88, written);
    } else if (tag_text == "futm") {
        // The zone is found from the central meridian in degrees. For kind 3 the field stays 0.
        if (kind == 1 || kind == 2) {
            put_field(q, 0, utm_zone(p->origin().longitude * deg_per_rad, true));
        }
    }
    append(map, r);
    return true;
}

// Having no engineering grid is a success. A grid without a map projection is refused, because the
// record's unit factor is taken from the projection.
bool sdb_formatter::handle_engineering_grid(const coordinate_manager& manager, geodetic_record_map& map)
{
    const transform* grid = manager.local_grid();
    if (grid == nullptr) {
        return true;
    }
    const map_projection* p = manager.map_projection();
    if (p == nullptr) {
        problem("handle_engineering_grid", ": coordinate_manager::get_map_projection() failed to return a valid projection.");
        return false;
    }
    const auto* item = dynamic_cast<const local_grid_base*>(grid);
    if (item == nullptr) {
        problem("handle_engineering_grid", ": Unsupported engineering grid variant encountered: 0");
        return false;
    }
    std::string r = zero_record(rec_local_grid);
    put_text(r, 16, 60, manager.name_of(component_engineering, true));
    put_field(r, 8, p->linear_unit.factor > 0.0 ? p->linear_unit.factor : 1.0);
    // Heights go into the record only if no vertical datum is found for the current datum.
    // Otherwise they are written as 0, so the grid's heights do not appear beside a vertical
    // datum.
    const bool heights = manager.find_vertical_datum(manager.current_datum_index()) == nullptr;
    const auto h = [heights](double z) { return heights ? z : 0.0; };
    const int32_t method = item->definition_method();
    if (method == local_grid_one_point) {
        put_field(r, 0, int32_t{1001});
        const point3 lo = item->local_origin();
        const point3 go = item->global_origin();
        // Each point takes six doubles: x, y, height, azimuth in degrees and two scales. The local
        // point fills bytes 80 to 127 and the global one 128 to 175, which is the end of the
        // 176-byte record.
        const double entry1[6] = {lo.x, lo.y, h(lo.z), item->local_azimuth().y * deg_per_rad, item->local_scale().x,
                                  item->local_scale().y};
        const double entry2[6] = {go.x, go.y, h(go.z), item->global_azimuth().y * deg_per_rad, item->global_scale().x,
                                  item->global_scale().y};
        for (int k = 0; k < 6; ++k) {
            put_field(r, 80 + 8 * k, entry1[k]);
            put_field(r, 128 + 8 * k, entry2[k]);
        }
    } else if (method == local_grid_two_points) {
        put_field(r, 0, int32_t{1002});
        const point3 a = item->local_origin();
        const point3 b = item->local_to();
        const point3 c = item->global_origin();
        const point3 d = item->global_to();
        // The same 96 bytes hold four points of three coordinates here: both local points first,
        // then both global ones. Azimuth and scale are not stored for this method.
        const double values[12] = {a.x, a.y, h(a.z), b.x, b.y, h(b.z), c.x, c.y, h(c.z), d.x, d.y, h(d.z)};
        for (int k = 0; k < 12; ++k) {
            put_field(r, 80 + 8 * k, values[k]);
        }
    } else {
        problem("handle_engineering_grid", ": Unsupported engineering grid variant encountered: " + std::to_string(method));
        return false;
    }
    map[rec_local_grid].push_back(r);
    return true;
}

// Adds the four records of one transformation. They go in together, even when centre, rates or
// epochs are otherwise zero, so the same position in the four lists belongs to the same
// transformation. The shift record must be complete before the call because parts of it are
// copied.
bool sdb_formatter::add_shift_records(std::string& shift, std::string& centre, std::string& rates,
                                      std::string& epochs, geodetic_record_map& map)
{
    for (std::string* r : {&centre, &rates, &epochs}) {
        // The first 8 bytes are the source and target datum numbers, which tie the other three
        // records to the shift.
        std::memcpy(r->data(), shift.data(), 8);
    }
    // Bytes 8 to 27 hold the rotation convention, angle unit, model id, type and rotation model.
    // The rates need the same ones to be read in the same way.
    std::memcpy(rates.data() + 8, shift.data() + 8, 20);
    map[rec_shift].push_back(shift);
    map[rec_shift_centre].push_back(centre);
    map[rec_shift_rates].push_back(rates);
    map[rec_shift_epochs].push_back(epochs);
    return true;
}

// Sets the convention fields of the shift record and hands back the factors that bring
// translations, rotations and the scale difference to the record's units. It writes as it checks,
// so after a false result the shift record may be half filled and must be dropped, as the callers
// do.
bool sdb_formatter::update_shift_units(const transformation_matrix& m, std::string& shift, double& ft, double& fr,
                                       double& fs)
{
    const double s = survey_factor() != 0.0 ? survey_factor() : 1.0;
    // ft turns the matrix's unit into the survey unit: metres with a survey factor of 0.3048 give
    // 3.28084, so a translation of 100 is written as 328.084.
    ft = (m.linear_unit.factor > 0.0 ? m.linear_unit.factor : 1.0) / s;
    // The record's flag is the inverse of the class's: 1 in the class is written as 0, and 0 as 1.
    // Copying the value straight across would turn the sense of the rotations round.
    if (m.position_vector == 1) {
        put_field(shift, 8, int32_t{0});
    } else if (m.position_vector == 0) {
        put_field(shift, 8, int32_t{1});
    } else {
        problem("update_shift_record",
                ": transformation_matrix().rotation_conv() returned an unsupported value: " +
                    std::to_string(m.position_vector));
        return false;
    }
    if (m.rotation_model < 0 || m.rotation_model > 2) {
        problem("update_shift_record",
                ": transformation_matrix().matrix_variant() returned an unsupported value: " +
                    std::to_string(m.rotation_model));
        return false;
    }
    put_field(shift, 24, m.rotation_model);
    const unit_of_measure& a = m.angular_unit;
    // The record knows two angle units, flag 1 for microradians and flag 0 for arc seconds. Other
    // accepted units are scaled to one of them: radians use flag 1 with a factor of 1000000,
    // degrees use flag 0 with a factor of 3600.
    if (units_equal(a, unit_microradian()) || units_equal(a, unit_radian())) {
        put_field(shift, 12, int32_t{1});
        fr = a.factor / unit_microradian().factor;
    } else if (units_equal(a, unit_arcsecond()) || units_equal(a, unit_milliarcsecond()) ||
               units_equal(a, unit_degree()) || units_equal(a, unit_grad())) {
        put_field(shift, 12, int32_t{0});
        fr = a.factor / unit_arcsecond().factor;
    } else {
        problem("update_shift_record", ": transformation_matrix().angle_unit() returned an unsupported value.");
        return false;
    }
    // Scale differences are written in parts per million, so a value in parts per billion gets a
    // factor of 0.001.
    fs = m.scale_unit.factor / unit_part_per_million().factor;
    return true;
}

// Writes the seven Helmert parameters as doubles from byte 32 to the end of the 88-byte record,
// after update_shift_units has set the flags they are to be read by. The datum pair, id and type
// are the caller's to set.
bool sdb_formatter::update_shift_record(const transformation_matrix& m, std::string& shift)
{
    double ft = 1.0;
    double fr = 1.0;
    double fs = 1.0;
    if (!update_shift_units(m, shift, ft, fr, fs)) {
        problem("update_shift_record", ": We encountered an error while executing update_shift_record(sH0120)");
        return false;
    }
    put_field(shift, 32, m.translation.x * ft);
    put_field(shift, 40, m.translation.y * ft);
    put_field(shift, 48, m.translation.z * ft);
    put_field(shift, 56, m.rotation.x * fr);
    put_field(shift, 64, m.rotation.y * fr);
    put_field(shift, 72, m.rotation.z * fr);
    put_field(shift, 80, fs * m.scale_difference);
    return true;
}

// Writes the rotation centre in the survey unit, with a flag at 8 that says whether there is one.
// The flag spares a reader from having to judge the coordinates.
void sdb_formatter::update_centre_record(const transformation_matrix& m, std::string& centre)
{
    const double s = survey_factor() != 0.0 ? survey_factor() : 1.0;
    const double ft = (m.linear_unit.factor > 0.0 ? m.linear_unit.factor : 1.0) / s;
    const point3& c = m.evaluation_point;
    // A centre at exactly the origin counts as no centre. One coordinate other than 0 is enough to
    // set the flag, and a NaN sets it too.
    const bool set = !(c.x == 0.0 && c.y == 0.0 && c.z == 0.0);
    put_field(centre, 8, int32_t{set ? 1 : 0});
    put_field(centre, 16, set ? c.x * ft : 0.0);
    put_field(centre, 24, set ? c.y * ft : 0.0);
    put_field(centre, 32, set ? c.z * ft : 0.0);
}

// Finds the model id and type of a grid shift, starting from the codes that handle_transformations
// has put in the shift record, and writes them back. A Helmert part, if the grid has one, goes
// into the same shift record and its centre into the centre record.
bool sdb_formatter::handle_transform_grid(const transformation_grid& grid, const authority& a, std::string& shift,
                                          std::string& centre)
{
    int32_t type = field<int32_t>(shift, 20);
    const int32_t own_id = field<int32_t>(shift, 16);
    int32_t id = own_id;
    const std::string names = shift_type_name(type) + ":" + a.name + ":" + std::to_string(a.code);
    if (type == -1) {
        problem("handle_transform_grid", ": We encountered an unknown shift model (type: " + std::to_string(type) + "): " + names);
        return false;
    }
    // The authority code is tried first. A failed try leaves -1 in id, which is why own_id was
    // saved above.
    bool found = get_shift_model_id(shifts_, a, id);
    // The second try goes by the grid's first file and, if it succeeds, may replace the type as
    // well as the id.
    if (!found && grid.grid_model() != nullptr) {
        found = get_shift_model_info(shifts_, grid.grid_model()->first_file, id, type);
    }
    if (!found && (type == shift_ostn02 || type == shift_ostn15)) {
        // The OSTN grids are known by their type alone (the reader builds them from it, with
        // their own files): without a shift model the type's own id is written.
        id = own_id;
        found = true;
    }
    put_field(shift, 16, id);
    put_field(shift, 20, type);
    if (!found) {
        problem("handle_transform_grid", ": We encountered an unsupported shift model (type: " + std::to_string(type) +
                                             " id: " + std::to_string(id) + "): " + names);
        return false;
    }
    // A lookup can succeed and still give -1, through a code of the library's own authority or an
    // OSTN id that was -1 from the start.
    if (id == -1) {
        problem("handle_transform_grid", ": We encountered an unknown shift model (type: " + std::to_string(type) +
                                             " id: " + std::to_string(id) + "): " + names);
        return false;
    }
    if (const transformation_matrix* helmert = grid.helmert()) {
        if (!update_shift_record(*helmert, shift)) {
            problem("handle_transform_grid", ": We encountered an error while executing update_shift_record(sH0120)");
            return false;
        }
        update_centre_record(*helmert, centre);
    }
    return true;
}

bool points_differ(const point3& a, const point3& b)
{
    // Written as "not equal" so that a NaN on either side counts as a difference.
    return !(a.x == b.x) || !(a.y == b.y) || !(a.z == b.z);
}

namespace {

// Two missing parts are equal, and a missing part differs from a present one. Values are compared
// exactly, so a NaN makes the parts different.
bool same_helmert_part(const transformation_matrix* a, const transformation_matrix* b)
{
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return !points_differ(a->translation, b->translation) && !points_differ(a->rotation, b->rotation) &&
           !points_differ(a->evaluation_point, b->evaluation_point) && a->scale_difference == b->scale_difference;
}

// Whether a polynomial is the built-in OSi/OSNI one (any Helmert part it carries aside, which
// the reference is built around).
bool same_polynomial(const transformation_polynomial& p, const transformation_polynomial& ref)
{
    // There is no tolerance: a single coefficient that differs in its last digit makes another
    // polynomial. The records have no field for coefficients, so a near match would be written
    // with its differences lost.
    return p.variant() == ref.variant() && p.degree == ref.degree && !points_differ(p.origin, ref.origin) &&
           p.input_scale == ref.input_scale && p.output_scale == ref.output_scale &&
           p.coefficients_a == ref.coefficients_a && p.coefficients_b == ref.coefficients_b &&
           same_helmert_part(p.inner_transformation(), ref.inner_transformation());
}

} // namespace

// Accepts one polynomial, the built-in one of type shift_osi, and refuses the others. What reaches
// the records is the type, the id and the Helmert part; the coefficients themselves are not
// written, hence the comparison with the built-in ones first.
bool sdb_formatter::handle_transform_poly(const transformation_polynomial& poly, const authority& a,
                                          std::string& shift, std::string& centre)
{
    const int32_t type = field<int32_t>(shift, 20);
    const int32_t id = field<int32_t>(shift, 16);
    const std::string codes = "(type: " + std::to_string(type) + " id: " + std::to_string(id) + "): " +
                              shift_type_name(type) + ":" + a.name + ":" + std::to_string(a.code);
    if (type == -1 || id == -1) {
        problem("handle_transform_poly", ": We encountered an unknown polynomial " + codes);
        return false;
    }
    if (type != shift_osi) {
        problem("handle_transform_poly", ": We encountered an unsupported polynomial " + codes);
        return false;
    }
    const transformation_matrix* helmert = poly.inner_transformation();
    // The factory takes ownership of the Helmert part, so it gets a clone and the polynomial keeps
    // its own. Building the reference around the same part leaves the polynomial's own values to
    // decide the comparison.
    const auto reference = make_ireland_polynomial(
        helmert != nullptr ? std::unique_ptr<transformation_matrix>(static_cast<transformation_matrix*>(
                                 helmert->clone().release()))
                           : nullptr);
    if (!same_polynomial(poly, *reference)) {
        problem("handle_transform_poly", ": We encountered a different polynomial " + codes);
        return false;
    }
    if (helmert != nullptr) {
        if (!update_shift_record(*helmert, shift)) {
            problem("handle_transform_poly", ": We encountered an error while executing update_shift_record(sH0120)");
            return false;
        }
        update_centre_record(*helmert, centre);
    }
    return true;
}

// Writes a Helmert transformation without rates. The rotation centre is not handled here: the
// caller fills that record, and only for variant 3.
bool sdb_formatter::handle_transform_matrix(const transformation_matrix& m, std::string& shift)
{
    if (field<int32_t>(shift, 20) == -1 || field<int32_t>(shift, 16) == -1) {
        problem("handle_transform_matrix",
                ": We encountered an unsupported transformation_matrix variant: " + std::to_string(m.variant()));
        return false;
    }
    if (!update_shift_record(m, shift)) {
        problem("handle_transform_matrix", ": We encountered an error while executing update_shift_record(sH0120)");
        return false;
    }
    return true;
}

// Writes a time-dependent Helmert transformation: the parameters at the reference epoch go to the
// shift record, their rates to the rates record and the epochs to the third. One set of factors
// serves parameters and rates, so both are in the same units.
bool sdb_formatter::handle_transform_matrix_epoch(const transformation_matrix_epoch& m, std::string& shift,
                                                  std::string& rates, std::string& epochs)
{
    if (field<int32_t>(shift, 20) == -1 || field<int32_t>(shift, 16) == -1) {
        problem("handle_transform_matrix_epoch",
                ": We encountered an unsupported transformation_matrix_epoch variant:" + std::to_string(m.variant()));
        return false;
    }
    double ft = 1.0;
    double fr = 1.0;
    double fs = 1.0;
    if (!update_shift_units(m, shift, ft, fr, fs)) {
        problem("handle_transform_matrix_epoch", ": We encountered an error while executing update_shift_record(sH0120)");
        return false;
    }
    // The kind at 8 tells which epoch fields count. The reference epoch is at 16 in the three
    // kinds; the fixed epoch goes to 24 for kind 1 and to 32 for kind 2, and kind 3 has none.
    switch (m.epoch_kind) {
    case 1:
        put_field(epochs, 8, int32_t{1});
        put_field(epochs, 16, m.reference_epoch);
        put_field(epochs, 24, m.fixed_epoch);
        break;
    case 2:
        put_field(epochs, 8, int32_t{2});
        put_field(epochs, 16, m.reference_epoch);
        put_field(epochs, 32, m.fixed_epoch);
        break;
    case 3:
        put_field(epochs, 8, int32_t{3});
        put_field(epochs, 16, m.reference_epoch);
        break;
    default:
        problem("handle_transform_matrix_epoch",
                ": transformation_matrix_epoch() seems to be of an unknown epoch type: " + std::to_string(m.epoch_kind));
        return false;
    }
    // The values at the reference epoch are taken, since those are what the rates start from.
    const point3 t = m.reference_translation;
    const point3 r = m.reference_rotation;
    put_field(shift, 32, t.x * ft);
    put_field(shift, 40, t.y * ft);
    put_field(shift, 48, t.z * ft);
    put_field(shift, 56, r.x * fr);
    put_field(shift, 64, r.y * fr);
    put_field(shift, 72, r.z * fr);
    put_field(shift, 80, fs * m.reference_scale_difference);
    put_field(rates, 32, m.translation_rate.x * ft);
    put_field(rates, 40, m.translation_rate.y * ft);
    put_field(rates, 48, m.translation_rate.z * ft);
    put_field(rates, 56, m.rotation_rate.x * fr);
    put_field(rates, 64, m.rotation_rate.y * fr);
    put_field(rates, 72, m.rotation_rate.z * fr);
    put_field(rates, 80, fs * m.scale_difference_rate);
    // The rates get the convention and angle unit at 8 and the rotation model at 24. The id and
    // type between them are left to add_shift_records, which copies the whole stretch.
    std::memcpy(rates.data() + 8, shift.data() + 8, 8);
    std::memcpy(rates.data() + 24, shift.data() + 24, 4);
    return true;
}

// Works in three steps: it maps the manager's datum indexes to record numbers, turns each
// definition into shift records or a mark on a datum record, and then removes datum records that
// nothing refers to. An unsupported transformation returns false at once; the records already
// added stay, and the last step does not run.
bool sdb_formatter::handle_transformations(const coordinate_manager& manager, geodetic_record_map& map)
{
    const int32_t d = manager.datum_count();
    const int32_t t = manager.definition_count();
    if (d == 0) {
        problem("handle_transformations", ": coordinate_manager::datum_count() returned zero geodetic datums");
        return false;
    }
    // A wrong count is reported but does not end the stage; the loop takes whatever definitions
    // there are.
    if (t != d - 1) {
        problem("handle_transformations", ": Unexpected number of transformations found (transformation_count: " +
                                              std::to_string(static_cast<uint32_t>(t)) + ") (datum_count: " +
                                              std::to_string(static_cast<uint32_t>(d)) + ")");
    }
    // The record number each datum index carries now (index + 1 until a pair is moved onto 1, 2).
    std::vector<int32_t> number(static_cast<size_t>(d));
    for (int32_t i = 0; i < d; ++i) {
        number[static_cast<size_t>(i)] = i + 1;
    }
    // The datum whose record stands for each datum: itself, or for a datum that is not written
    // (added by a reader) the written datum it belongs to. A HARN datum's base is written as the
    // HARN datum (its record carries the HARN grid), so a transformation the reader put on the
    // base is written naming the HARN datum, never a number no datum record carries; -1 for a
    // datum not written that stands for none.
    std::vector<int32_t> written(static_cast<size_t>(d));
    const auto is_written = [&manager](int32_t i) {
        return static_cast<int32_t>(manager.datum(i)->status) != status_added;
    };
    for (int32_t i = 0; i < d; ++i) {
        int32_t w = is_written(i) ? i : manager.index_of(manager.datum(i)->name + " (HARN)");
        if (w >= 0 && !is_written(w)) {
            w = -1;
        }
        written[static_cast<size_t>(i)] = w;
    }
    const auto renumber = [&map, &number](int32_t index) {
        // The datum record of `index` becomes number 2 and the one numbered 2 takes its number.
        const int32_t old = number[static_cast<size_t>(index)];
        // Each number is read once before it is changed, so the record that becomes 2 is not
        // swapped back. With records 1, 2 and 3, moving index 2 turns them into 1, 3 and 2; their
        // places in the list stay as they were.
        for (std::string& r : map[rec_datum]) {
            const int32_t n = datum_number(r);
            if (n == old) {
                put_field(r, 0, int32_t{2});
            } else if (n == 2) {
                put_field(r, 0, old);
            }
        }
        // The table gets the same swap. The old holder of 2 must be changed before the moved datum
        // takes 2, or the loop would find the new 2 and undo it: {1, 2, 3} becomes {1, 3, 2}.
        for (int32_t& n : number) {
            if (n == 2) {
                n = old;
            }
        }
        number[static_cast<size_t>(index)] = 2;
    };
    bool converted = false;
    for (int32_t k = 0; k < t; ++k) {
        const transformation_definition* def = manager.transformation_definition(k);
        const transformation* tr = def ? def->transformation() : nullptr;
        if (tr == nullptr) {
            continue;
        }
        const std::string source_name = def->source_datum_name();
        const std::string target_name = def->target_datum_name();
        const int32_t source_index = manager.index_of(source_name);
        const int32_t target_index = manager.index_of(target_name);
        if (source_index < 0 || target_index < 0) {
            continue;
        }
        // s and g are indexes of written datums, or -1; the indexes found by name serve only for
        // the messages.
        const int32_t s = written[static_cast<size_t>(source_index)];
        const int32_t g = written[static_cast<size_t>(target_index)];
        const int32_t type = shift_code_of_transformation(tr, true);
        const int32_t id = shift_code_of_transformation(tr, false);
        const std::string dropped = ": dropping transformation: " + source_name + ":" +
                                    std::to_string(source_index) + " => " + target_name + ":" +
                                    std::to_string(target_index);
        // A HARN shift gets no shift record: its model goes into a datum record. This test comes
        // before the one for added status, so a HARN transformation that a reader added is still
        // written.
        if (type == shift_harn) {
            int32_t model = -1;
            if (s < 0 && g < 0) {
                note("handle_transformations", dropped + " (no datum written)");
            } else if (get_shift_model_id(shifts_, def->authority, model)) {
                // If both datums are written, the one with the lower index carries the grid; if
                // one is, that one does. The index goes through number because an earlier pair may
                // have been renumbered.
                const int32_t wanted = number[static_cast<size_t>(s < 0 ? g : g < 0 ? s : std::min(s, g))];
                for (std::string& r : map[rec_datum]) {
                    if (datum_number(r) == wanted) {
                        put_field(r, 44, static_cast<int16_t>(model));
                        put_field(r, 46, static_cast<int16_t>(shift_harn));
                    }
                }
            } else {
                problem("handle_transformations", ": get_shift_model_info() failed to find HARN shift for " +
                                                      def->authority.name + ":" + std::to_string(def->authority.code));
            }
            continue;
        }
        // A null transformation makes its two datums equivalent, so the record of the higher index
        // goes and no shift is written.
        if (dynamic_cast<const null_transformation*>(tr)) {
            if (s >= 0 && g >= 0) {
                remove_datum_record(number[static_cast<size_t>(std::max(s, g))], "null transform", map);
            }
            note("handle_transformations", dropped + " (null transform)");
            continue;
        }
        if (static_cast<int32_t>(tr->status) == status_added) {
            note("handle_transformations", dropped + " (status added)");
            continue;
        }
        // s and g are the same when a base datum is written as its HARN datum and the other end is
        // that HARN datum. A shift from a record to itself is not written.
        if (s < 0 || g < 0 || s == g) {
            note("handle_transformations", dropped + " (a datum that is not written)");
            continue;
        }
        // This runs for the first pair only. Later on, shift records already name datum numbers,
        // and a swap would leave them pointing at the wrong datums. For datums 0 and 2 the numbers
        // 1 and 3 become 1 and 2; a pair without number 1 is left as it is.
        if (!converted && s != g) {
            // The first converted pair moves onto the datum numbers 1 and 2.
            if (number[static_cast<size_t>(s)] == 1 && number[static_cast<size_t>(g)] > 2) {
                renumber(g);
            } else if (number[static_cast<size_t>(g)] == 1 && number[static_cast<size_t>(s)] > 2) {
                renumber(s);
            }
        }
        converted = true;
        std::string shift = zero_record(rec_shift);
        std::string centre = zero_record(rec_shift_centre);
        std::string rates = zero_record(rec_shift_rates);
        std::string epochs = zero_record(rec_shift_epochs);
        // The numbers are read after any renumbering, so they agree with the datum records. Id and
        // type are set here because the handlers below read them back from the shift record.
        put_field(shift, 0, number[static_cast<size_t>(s)]);
        put_field(shift, 4, number[static_cast<size_t>(g)]);
        put_field(shift, 16, id);
        put_field(shift, 20, type);
        if (const auto* geo = dynamic_cast<const transformation_geographic*>(tr)) {
            if (type == -1 || id == -1) {
                problem("handle_transform_geo",
                        ": We encountered an unsupported transformation_geographic variant: " + std::to_string(geo->variant()));
                problem("handle_transformations", ": We encountered an error while executing handle_transform_geo()");
                return false;
            }
            // Metres in the class, the survey unit in the record (as the reader takes it).
            const double unit = survey_factor() != 0.0 ? survey_factor() : 1.0;
            put_field(shift, 32, geo->offset().x / unit);
            put_field(shift, 40, geo->offset().y / unit);
            put_field(shift, 48, geo->offset().z / unit);
        } else if (const auto* norway = dynamic_cast<const norway_offshore_transformation*>(tr)) {
            // The datum pair, id and type are the whole content for this class, so codes of -1
            // would leave nothing to identify it by.
            if (type == -1 || id == -1) {
                problem("handle_transform_norway", ": We encountered an unsupported norway_offshore_transformation variant: " +
                                                       std::to_string(norway->variant()));
                problem("handle_transformations", ": We encountered an error while executing handle_transform_norway()");
                return false;
            }
        } else if (const auto* epoch = dynamic_cast<const transformation_matrix_epoch*>(tr)) {
            // The epoch class is also a transformation_matrix, so it must be tested before the
            // plain matrix; in the other order its rates and epochs would be lost. A rotation
            // centre is written for variant 3, and for other variants that part stays zero.
            if (epoch->variant() == 3) {
                update_centre_record(*epoch, centre);
            }
            if (!handle_transform_matrix_epoch(*epoch, shift, rates, epochs)) {
                problem("handle_transformations",
                        ": We encountered an error while executing handle_transform_matrix_epoch()");
                return false;
            }
        } else if (const auto* matrix = dynamic_cast<const transformation_matrix*>(tr)) {
            if (matrix->variant() == 3) {
                update_centre_record(*matrix, centre);
            }
            if (!handle_transform_matrix(*matrix, shift)) {
                problem("handle_transformations", ": We encountered an error while executing handle_transform_matrix()");
                return false;
            }
        } else if (const auto* grid = dynamic_cast<const transformation_grid*>(tr)) {
            if (!handle_transform_grid(*grid, def->authority, shift, centre)) {
                problem("handle_transformations", ": We encountered an error while executing handle_transform_grid()");
                return false;
            }
        } else if (const auto* poly = dynamic_cast<const transformation_polynomial*>(tr)) {
            if (!handle_transform_poly(*poly, def->authority, shift, centre)) {
                problem("handle_transformations", ": We encountered an error while executing handle_transform_poly()");
                return false;
            }
        } else {
            // Any other class is refused rather than written as a zero shift.
            problem("handle_transformations", ": We encountered an unsupported transformation (type: " +
                                                  std::to_string(type) + "): " + shift_type_name(type));
            return false;
        }
        add_shift_records(shift, centre, rates, epochs, map);
    }

    // Tidying: datum records that no transformation reaches go, those a transformation reaches
    // (a shift record names them, or they carry a HARN grid) stay.
    auto& datums = map[rec_datum];
    const auto* shifts = records_of(map, rec_shift);
    // With no shift record at all, the first two datum records decide. This case returns on its
    // own, so the search for unreached datums below can count on having shift records.
    if (datums.size() >= 2 && shifts == nullptr) {
        const std::string& r0 = datums[0];
        const std::string& r1 = datums[1];
        // One of the pair carries a HARN grid, so a zero shift, with id and type 0, is written to
        // name both datums. The references r0 and r1 stay valid because the new records go to
        // other lists.
        if (field<int16_t>(r0, 46) == shift_harn || field<int16_t>(r1, 46) == shift_harn) {
            std::string shift = zero_record(rec_shift);
            std::string centre = zero_record(rec_shift_centre);
            std::string rates = zero_record(rec_shift_rates);
            std::string epochs = zero_record(rec_shift_epochs);
            put_field(shift, 0, datum_number(r0));
            put_field(shift, 4, datum_number(r1));
            add_shift_records(shift, centre, rates, epochs, map);
        } else {
            // Nothing links the two datums, so the one with the higher number goes and the lower
            // one remains.
            remove_datum_record(std::max(datum_number(r0), datum_number(r1)), "no transform", map);
        }
        return true;
    }
    if (datums.size() >= 3 && shifts != nullptr) {
        // Number 1 counts as reached even if no shift names it. With datums 1 to 4, a shift from 1
        // to 2 and a HARN grid on 4, only 3 is removed.
        std::vector<int32_t> reached{1};
        for (const std::string& r : *shifts) {
            reached.push_back(field<int32_t>(r, 0));
            reached.push_back(field<int32_t>(r, 4));
        }
        for (const std::string& r : datums) {
            if (field<int16_t>(r, 46) == shift_harn) {
                reached.push_back(datum_number(r));
            }
        }
        // The numbers are collected first and removed afterwards, because removing a record while
        // walking the same list would invalidate the loop.
        std::vector<int32_t> unreached;
        for (const std::string& r : datums) {
            if (std::find(reached.begin(), reached.end(), datum_number(r)) == reached.end()) {
                unreached.push_back(datum_number(r));
            }
        }
        for (const int32_t n : unreached) {
            remove_datum_record(n, "missing transform", map);
        }
    }
    return true;
}

// Removes the records with the given number and tells whether there was one. The index in the
// message is the number less 1, which is the manager's index unless the datum was renumbered.
bool sdb_formatter::remove_datum_record(int32_t number, const std::string& reason, geodetic_record_map& map)
{
    auto& list = map[rec_datum];
    bool removed = false;
    for (auto it = list.begin(); it != list.end();) {
        // An empty record reads as number 0, so it is passed over and not taken for a match. erase
        // returns the next position, hence the loop without its own increment.
        if (!it->empty() && datum_number(*it) == number) {
            std::clog << "Vexlo::geo2::db::sdb_formatter::remove_datum_record: dropping geodetic_datum: "
                      << text_field(*it, 4, 19) << ":" << number - 1 << " (" << reason << ")" << std::endl;
            it = list.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

// The reverse choice: records with either of the two numbers stay and the others go. Empty records
// stay as well.
bool sdb_formatter::remove_datum_record(int32_t keep_first, int32_t keep_second, const std::string& reason,
                                        geodetic_record_map& map)
{
    auto& list = map[rec_datum];
    bool removed = false;
    for (auto it = list.begin(); it != list.end();) {
        const int32_t n = datum_number(*it);
        if (!it->empty() && n != keep_first && n != keep_second) {
            std::clog << "Vexlo::geo2::db::sdb_formatter::remove_datum_record: dropping geodetic_datum: "
                      << text_field(*it, 4, 19) << ":" << n - 1 << " (" << reason << ")" << std::endl;
            it = list.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

// Writes one chart datum record, made of two blocks of 576 bytes at 16 and 592 with the same
// layout. Both get default values first, so the record is complete even without a vertical datum.
// Otherwise the models fill the first block, which is copied over the second at the end.
bool sdb_formatter::handle_vertical_datums(const coordinate_manager& manager, geodetic_record_map& map)
{
    const int32_t selector = manager.current_datum_index();
    std::string r = zero_record(rec_chart_datum);
    put_field(r, 8, int32_t{-999});
    // The datum selector keeps a negative value at the start of the block, but the two model
    // selectors are raised to at least 0: a selector of -1 is stored as -1, 0 and 0. The 1000 at
    // 280 is the default id of the second model.
    for (const size_t block : {size_t{16}, size_t{592}}) {
        put_field(r, block, selector);
        put_field(r, block + 4, std::max(selector, 0));
        put_field(r, block + 276, std::max(selector, 0));
        put_field(r, block + 280, int32_t{1000});
    }
    const vertical_datum* vd = manager.current_vertical_datum();
    if (vd == nullptr) {
        map[rec_chart_datum].push_back(r);
        return true;
    }
    const size_t b = 16;
    put_field(r, b, vd->datum_index());
    const double s_unit = survey_factor() != 0.0 ? survey_factor() : 1.0;
    double s = 0.0;
    bool any = false;
    const auto* models = manager.vertical_models(manager.current_datum_index());
    for (size_t i = 0; models != nullptr && i < models->size(); ++i) {
        const vertical_model* m = (*models)[i].get();
        if (m == nullptr) {
            continue;
        }
        any = true;
        const int32_t variant = m->model_kind();
        // Kinds 11 and 12 are both geoid models and differ in where they go: 11 takes the
        // selector, id and file at 4, 8 and 12 of the block, 12 those at 276, 280 and 284.
        if (variant == 11 || variant == 12) {
            const auto* g = dynamic_cast<const geoid_model*>(m);
            if (g == nullptr) {
                continue;
            }
            const size_t id_at = variant == 11 ? 8 : 280;
            const size_t selector_at = variant == 11 ? 4 : 276;
            const size_t file_at = variant == 11 ? 12 : 284;
            put_field(r, b + id_at, g->model_id());
            const datum_ellipsoid& e = g->parameters.ellipsoid();
            // The selector names what the model refers to: a datum index for a TIN model, -2 for
            // WGS 84 and -3 for GRS 80. Those two ellipsoids share their major axis and differ by
            // about 0.0001 m in the minor one, so the order of the tests matters near the
            // tolerance. Any other ellipsoid leaves the default selector.
            if (g->is_tin_model()) {
                put_field(r, b + selector_at, g->position.index);
            } else if (e.is_wgs84(1, 0.0001) || e.axes_within(wgs84_datum().ellipsoid, 0.0001)) {
                put_field(r, b + selector_at, int32_t{-2});
            } else if (e.is_grs80(1, 0.0001) || e.axes_within(grs_1980(), 0.0001)) {
                put_field(r, b + selector_at, int32_t{-3});
            }
            put_text(r, b + file_at, 261, g->file_name().substr(0, 260));
            const double sd = g->parameters.accuracy();
            // Deviations of several models are joined as the root of the sum of squares: 0.03 and
            // 0.04 give 0.05.
            s = s == 0.0 ? sd : std::sqrt(s * s + sd * sd);
        } else if (variant == 2) {
            const auto* o = dynamic_cast<const fixed_vertical_offset*>(m);
            if (o == nullptr) {
                continue;
            }
            // A NaN offset is not written and the field stays 0, which the check after the loop
            // reads as no offset.
            if (!std::isnan(o->offset())) {
                put_field(r, b + 552, o->offset() / s_unit);
            }
            if (s == 0.0) {
                // A fixed offset carries no deviation of its own: the library's default grid
                // accuracy applies.
                s = 0.1;
            }
        } else if (variant == 1) {
            problem("handle_vertical_datums", ": vertical_model.variant() returned deprecated value: gvid_geoid_model");
        } else if (variant == 3) {
            problem("handle_vertical_datums", ": vertical_model.variant() returned unsupported value: gvid_grid_shift_model");
        } else {
            problem("handle_vertical_datums", ": vertical_model.variant() returned unknown value: " + std::to_string(variant));
        }
    }
    // There is no first model, but a second model or an offset was written, so the first id
    // becomes 1 and a further deviation of 0.1 is added as its square, 0.01. A fixed offset of 0.5
    // alone has s = 0.1 and ends with sqrt(0.02), about 0.141.
    if (any && field<int32_t>(r, b + 8) == 0) {
        const int32_t level = field<int32_t>(r, b + 280);
        if ((level != 0 && level != 1000) || field<double>(r, b + 552) != 0.0) {
            put_field(r, b + 8, int32_t{1});
            s = std::sqrt(s * s + 0.01);
        }
    }
    // The deviation is summed up first and divided by the survey unit once, here, like the offset
    // at 552.
    put_field(r, b + 560, s / s_unit);
    // The copy must come after the last change to the first block. It replaces the defaults of the
    // second block, including its selector.
    std::memcpy(r.data() + 592, r.data() + 16, 576);
    map[rec_chart_datum].push_back(r);
    return true;
}

} // namespace Vexlo::geo2::db
