#include "geo2/setup_records/sdb_reader.h"

#include "geo2/setup_records/projection_checks.h"
#include "geo2/setup_records/shift_checks.h"
#include "geo2/setup_records/sdb_formatter.h"
#include "geo2/setup_records/shift_codes.h"
#include "geo2/setup_records/unit_names.h"

#include "geo2/grids/grid_model_item.h"
#include "geo2/grids/id128.h"
#include "geo2/grids/model_settings.h"
#include "geo2/grids/norway_offshore.h"
#include "geo2/grids/vertical_model.h"
#include "geo2/grids/settings.h"
#include "geo2/grids/shift.h"
#include "geo2/grids/transformation_grid.h"
#include "geo2/items/datum_ellipsoid.h"
#include "geo2/operations/polynomial.h"
#include "geo2/manager/coordinate_manager.h"
#include "geo2/operations/transformation_geographic.h"
#include "geo2/operations/transformation_matrix.h"
#include "geo2/projections/equidistant_cylindrical.h"
#include "geo2/projections/local_grid.h"
#include "geo2/projections/projection_registry.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/shift_model_list.h"

#include "foundation/base/unicode.h"
#include "setup/records/record_helpers.h"
#include "setup/records/shift_places.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <map>
#include <numbers>

namespace Vexlo::geo2::db {

namespace {

constexpr double reader_deg_per_rad = 57.29577951308232;
constexpr double epsilon = 2.220446049250313e-16;

bool contains_ci(const std::string& text, const std::string& part)
{
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

std::string name_at(const std::string& record, size_t offset, size_t width)
{
    return strip_trailing(text_field(record, offset, width));
}

// A record's unit (metres per unit) settled against the manager's length unit.
unit_of_measure record_unit(double factor, const unit_of_measure& manager_unit)
{
    unit_of_measure u(factor, 0);
    if (u.is_equivalent(manager_unit)) {
        u = manager_unit;
    }
    return u;
}

double radians_at(const std::string& record, size_t offset)
{
    return angle_field_to_degrees(angle_at(record, offset)) / reader_deg_per_rad;
}

std::shared_ptr<const wkt::shift_model_info> model_of(const wkt::shift_model_list& shifts, int32_t id)
{
    return id == 0 ? nullptr : shifts.from_id(id128_from_int(id));
}

// The easting/northing correction grid of a projection record's correction type, set up as the
// OSTN grids are: the grid operation takes its scaled values off, so the factors of -1 add the
// stored shifts going forward (x += easting shift) and take them off going back; empty cells hold
// the library's grid mask value. Types 6, 15 and 16 store their nodes by rows from the north,
// every other type by columns from the east.
std::unique_ptr<shift_projected> projection_correction(int32_t type)
{
    auto grid = std::make_unique<shift_projected>();
    grid->scale = {-1.0, -1.0, -1.0};
    grid->mask_value = grid_mask_value();
    if (type != 6 && type != 15 && type != 16) {
        grid->format_id = grid_format_index("eednnd_columns");
    }
    return grid;
}

// The correction grid file `base` + letter + ".BIN" as installed, whatever the case of its name
// (settings::installed_name_any_case: a path in its folder, a bare name in the model folders).
// The upper-case spelling when none is installed (the grid's load then names it as missing).
std::string correction_file(const std::string& base, char letter)
{
    const std::string upper = base + letter + ".BIN";
    try {
        const std::string spelt = utf16_to_utf8(settings::installed_name_any_case(utf8_to_utf16(upper)));
        return spelt.empty() ? upper : spelt;
    } catch (const std::runtime_error&) {
        // A name that is no valid UTF-8 is looked for as it stands.
    }
    return upper;
}

// The survey unit record's metres per unit; 0 without a record or for a factor that is 0 or no
// number (the unit is then the metre).
double survey_unit_factor(const geodetic_record_map& records)
{
    const std::string* r = first_record(records, rec_survey_unit);
    const double factor = r != nullptr ? field<double>(*r, 40) : 0.0;
    return std::isfinite(factor) ? factor : 0.0;
}

void read_survey_unit(const geodetic_record_map& records, coordinate_manager& manager)
{
    unit_of_measure u(1.0, 0);
    if (const double factor = survey_unit_factor(records); factor != 0.0) {
        u.name = text_field(*first_record(records, rec_survey_unit), 0, 36);
        u.factor = factor;
        u.alias = unit_description_from_factor(factor).abbreviation;
    }
    manager.set_linear_unit(resolve_unit(u, 1));
    manager.set_angular_unit(resolve_unit(unit_of_measure("degrees", "\xC2\xB0", std::numbers::pi / 180.0, 0), 2));
}

// The datum of one datum record: its name (with the suffix of its HARN grid or prime meridian),
// its ellipsoid in the unit the record gives (`L`, the manager's length unit, where that is
// implausible) and its meridian.
geodetic_datum datum_of_record(const wkt::shift_model_list& shifts, const std::string& r, const unit_of_measure& L)
{
    std::string name = name_at(r, 4, 19);
    const double a = field<double>(r, 48);
    unit_of_measure unit = record_unit(field<double>(r, 56), L);
    if (!unit.is_equivalent(L) && !(std::fabs(a * unit.factor - 6378137.0) < 637813.7)) {
        unit = L;
    }
    double inverse_f = field<double>(r, 64);
    if (!(std::fabs(inverse_f - 298.257222101) <= 29.825722210100004)) {
        inverse_f = 0.0;
    }
    datum_ellipsoid e(name_at(r, 23, 20), a * unit.factor, inverse_f);
    e.unit = unit;
    const int32_t id = field<int16_t>(r, 44);
    int32_t type = field<int16_t>(r, 46);
    if (id != 0 && type == 0) {
        const auto m = model_of(shifts, id);
        type = m ? shift_type_from_method(m->method_code, m->shift_file, true) : -1;
    }
    datum_meridian meridian = datum_meridian::from_epsg_code(8901);
    if (type == shift_prime_meridian) {
        const datum_meridian pm = datum_meridian::from_epsg_code(id);
        if (!pm.name.empty() && pm.longitude != 0.0 && pm.longitude != undefined_meridian_longitude) {
            meridian = pm;
            const std::string suffix = " (" + pm.name + ")";
            if (!contains_ci(name, suffix)) {
                name += suffix;
            }
        }
    } else if (type == shift_harn && !name.empty() && !contains_ci(name, " (HARN)")) {
        name += " (HARN)";
    }
    return geodetic_datum(name, e, meridian);
}

// The datums of the datum records by the numbers they carry (1 to 9, the set-up's datums; gaps
// are possible and the records come in any order), a later record of a number winning; datums
// without a name are left out (no shift record can name them).
std::map<int32_t, geodetic_datum> datums_by_number(const wkt::shift_model_list& shifts,
                                                   const geodetic_record_map& records, const unit_of_measure& L)
{
    std::map<int32_t, geodetic_datum> datums;
    const auto* list = records_of(records, rec_datum);
    for (size_t i = 0; list != nullptr && i < list->size(); ++i) {
        const std::string& r = (*list)[i];
        const int32_t number = field<int32_t>(r, 0);
        if (number >= 1 && number <= kHighestDatumNumber) {
            datums[number] = datum_of_record(shifts, r, L);
        }
    }
    std::erase_if(datums, [](const auto& entry) { return entry.second.name.empty(); });
    return datums;
}

// The datums in the order of their numbers; datum 1 becomes the current datum, the next the
// other datum.
void read_datums(const wkt::shift_model_list& shifts, const geodetic_record_map& records,
                 coordinate_manager& manager)
{
    const std::map<int32_t, geodetic_datum> datums =
        datums_by_number(shifts, records, resolve_unit(manager.linear_unit(), 1));
    for (const auto& [number, datum] : datums) {
        manager.add_datum(datum);
    }
    const auto survey = datums.find(1);
    if (survey == datums.end()) {
        return;
    }
    manager.select_datum(survey->second.name);
    if (const auto other = std::next(survey); other != datums.end()) {
        manager.set_other_datum(other->second.name, false);
    }
}

void read_projection(const wkt::shift_model_list& shifts, const geodetic_record_map& records,
                     coordinate_manager& manager)
{
    const geodetic_datum* survey = manager.current_datum();
    const std::string* head = first_record(records, rec_projection);
    if (survey == nullptr || head == nullptr) {
        return;
    }
    const unit_of_measure& angular = manager.angular_unit().factor > 1.5696105811844188e-11 &&
                                             !manager.angular_unit().name.empty()
                                         ? manager.angular_unit()
                                         : unit_degree();
    const unit_of_measure L = resolve_unit(manager.linear_unit(), 1);
    unit_of_measure U = record_unit(field<double>(*head, 8), L);
    if (!U.is_equivalent(L) && std::fabs(U.factor) <= epsilon) {
        U = L;
    }
    const double u = U.factor;
    const int32_t kind = field<int32_t>(*head, 0);
    projection_arguments a;
    a.ellipsoid = survey->ellipsoid;
    int32_t method = 0;
    int32_t rec_id = 0;
    size_t lat = 0, lon = 0, fe = 0, fn = 0, k = 0;
    switch (kind) {
    case 1: case 2: case 3: case 4: case 23:
        rec_id = rec_tm; lat = 4; lon = 20; fe = 48; fn = 40; k = 56;
        method = kind == 23 ? 9808 : 9807;
        break;
    case 5: case 20: case 6: case 21: case 22: case 19: case 8:
        rec_id = rec_lambert; lat = 32; lon = 48; fe = 72; fn = 64; k = 80;
        method = kind == 5 ? 9801 : kind == 20 ? 9826 : kind == 6 ? 9802 : kind == 21 ? 9803 : kind == 22 ? 1051
               : kind == 19 ? 9822 : 9806;
        break;
    case 7: case 11: case 17:
        rec_id = rec_mercator; lat = 0; lon = 16; fe = 40; fn = 32; k = 48;
        method = kind == 11 ? 9811 : kind == 17 ? 9818 : 9804;
        break;
    case 9: case 13:
        rec_id = rec_oblique; lat = 0; lon = 16; fe = 88; fn = 80; k = 96;
        method = 9812;
        break;
    case 12:
        rec_id = rec_tangent; lat = 0; lon = 16; fe = 56; fn = 48; k = 64;
        method = 9995;
        break;
    case 10: case 14: case 18:
        rec_id = rec_stereographic; lat = 0; lon = 16; fe = 40; fn = 32; k = 48;
        method = kind == 18 ? 9820 : 9809;
        break;
    case 15: case 16:
        rec_id = rec_rectangular; lat = 0; lon = 16; fe = 40; fn = 32; k = 48;
        method = 1029;
        break;
    case 1000:
        method = 9825;
        break;
    default:
        return;
    }
    std::string q;
    if (rec_id != 0) {
        const std::string* r = first_record(records, rec_id);
        if (r == nullptr) {
            return;
        }
        q = *r;
        a.origin = {radians_at(q, lon), radians_at(q, lat)};
        a.false_origin = {field<double>(q, fe) * u, field<double>(q, fn) * u};
        a.scale_factor = field<double>(q, k);
        // The record's P1 to P7 (as the classic set-up block takes them): a projection whose
        // values define none is refused with the reason, and never built.
        double checked[7] = {a.origin.latitude, a.origin.longitude, a.false_origin.easting, a.false_origin.northing,
                             a.scale_factor, 0.0, 0.0};
        switch (kind) {
        case 5: case 20:
            checked[5] = radians_at(q, 0);
            break;
        case 6: case 19: case 21: case 22:
            checked[5] = radians_at(q, 0);
            checked[6] = radians_at(q, 16);
            break;
        case 9: case 13:
            checked[5] = field<double>(q, 64) / reader_deg_per_rad;
            checked[6] = field<double>(q, 72) / reader_deg_per_rad;
            break;
        case 12:
            checked[5] = field<double>(q, 32) * u;
            checked[6] = field<double>(q, 40) / reader_deg_per_rad;
            break;
        case 10: case 14: case 18:
            checked[5] = radians_at(q, 56);
            break;
        case 15: case 16:
            checked[5] = radians_at(q, 56);
            checked[6] = field<double>(q, 88) * u;
            break;
        default:
            break;
        }
        if (const std::string problem = projection_record_problem(kind, checked); !problem.empty()) {
            const std::string name = name_at(*head, 16, 60);
            geo2::projection refused;
            refused.name = name;
            refused.set_refused("the set-up's projection (kind " + std::to_string(kind) + ", \"" + name +
                                "\") is refused: " + problem);
            manager.set_projection(refused);
            manager.set_name(component_projection, name);
            return;
        }
        // A method without a scale factor leaves the field unused (written 0): the method's own
        // scale. A usable value there is still applied as given.
        if (!projection_kind_uses_scale_factor(kind, checked) && !usable_scale_factor(a.scale_factor)) {
            a.scale_factor = 1.0;
        }
    }
    if (rec_id == rec_lambert && (kind == 6 || kind == 21 || kind == 22 || kind == 19)) {
        a.standard_parallel_1 = radians_at(q, 0);
        a.standard_parallel_2 = radians_at(q, 16);
    }
    if (kind == 7) {
        // Variant C from its scale factor (no standard parallel): the radius a k0, the false
        // northing at the latitude of origin.
        const bool variant_a = a.origin.latitude == 0.0 || std::fabs(a.scale_factor - 1.0) <= epsilon;
        method = variant_a ? 9804 : 1108;
    } else if (kind == 9 || kind == 13) {
        a.azimuth = field<double>(q, 64) / reader_deg_per_rad;
        a.rectified_grid_angle = field<double>(q, 72) / reader_deg_per_rad;
        if (kind == 9) {
            method = std::fabs(a.azimuth - std::numbers::pi / 2) <= 1e-9 ? 9814 : 9815;
        }
    } else if (kind == 12) {
        a.vertical_offset = field<double>(q, 32) * u;
        a.rectified_grid_angle = field<double>(q, 40) / reader_deg_per_rad;
        a.scale_factor = tangent_plane_scale(a.scale_factor);
    } else if (kind == 10) {
        const double c = radians_at(q, 56);
        if (c != 0.0) {
            if (std::fabs(a.scale_factor - 1.0) <= epsilon) {
                method = 9829;
                a.standard_parallel_1 = c;
                a.origin.latitude = c < 0 ? -std::numbers::pi / 2 : std::numbers::pi / 2;
                a.scale_factor = 1.0;
            } else {
                // Its origin the pole of the parallel's sign, whatever the latitude field says.
                method = 9810;
                a.origin.latitude = c < 0 ? -std::numbers::pi / 2 : std::numbers::pi / 2;
            }
        }
    } else if (kind == 15 || kind == 16) {
        a.standard_parallel_1 = radians_at(q, 56);
    }
    std::unique_ptr<map_projection> p = make_projection(method, a);
    if (!p) {
        return;
    }
    if (kind == 15 || kind == 16) {
        const double R = field<double>(q, 88) * u;
        const datum_ellipsoid& e = survey->ellipsoid;
        const bool sphere = e.semi_major_axis > 0.0 && e.flattening == 0.0;
        if (!(sphere && std::fabs(e.semi_major_axis - R) <= 0.0001)) {
            p->set_radius_of_auxiliary_sphere(R);
        }
    }
    const std::string name = name_at(*head, 16, 60);
    p->set_authority(authority(epsg_authority, p->epsg_method()));
    p->method.name = name;
    p->set_item_name(name);
    p->set_linear_unit(U);
    p->set_angular_unit(angular);
    std::unique_ptr<shift_grid> correction;
    std::string unavailable;
    const int16_t correction_id = field<int16_t>(*head, 76);
    const int16_t correction_type = field<int16_t>(*head, 78);
    if (kind == 14) {
        correction = std::make_unique<shift_rdnaptrans>();
    } else if (correction_id > 0 && correction_type > 0) {
        correction = projection_correction(correction_type);
        const auto m = model_of(shifts, correction_id);
        if (m && !m->shift_file.empty()) {
            correction->first_file = correction_file(m->shift_file, 'E');
            correction->second_file = correction_file(m->shift_file, 'N');
        } else {
            // Without its files the projection is refused rather than run uncorrected.
            const std::string id = std::to_string(correction_id);
            unavailable = "the projection's correction grid (shift id " + id + ") names no grid file: " +
                          (m ? "shift model " + id + " names no file"
                             : "shift id " + id + " is not in the shift models");
        }
    }
    manager.set_map_projection(std::move(p));
    if (correction) {
        geo2::projection with_grid(manager.projection());
        with_grid.set_grid_correction(std::move(correction));
        with_grid.set_correction_unavailable(unavailable);
        manager.set_projection(with_grid);
    }
    manager.set_name(component_projection, name);
}

// The first record of `rec_id` for the datum pair, whichever way round it names the pair (as the
// classic geodesy finds a shift record's companions), or null.
const std::string* pair_record(const geodetic_record_map& records, int32_t rec_id, int32_t from, int32_t to)
{
    const auto* list = records_of(records, rec_id);
    for (size_t i = 0; list != nullptr && i < list->size(); ++i) {
        const std::string& r = (*list)[i];
        const int32_t a = field<int32_t>(r, 0);
        const int32_t b = field<int32_t>(r, 4);
        if ((a == from && b == to) || (a == to && b == from)) {
            return &r;
        }
    }
    return nullptr;
}

// The companions the reader applies with the shift record of a datum pair: the centre record
// when its mode is 1; the epochs when the pair's epochs record has a kind from 1 to 3 and a first
// epoch from 1900 (and a rates and an epochs record are present), with the pair's rates record.
struct shift_companions {
    const std::string* centre = nullptr;
    const std::string* rates = nullptr;
    int32_t epoch_kind = 0;
    double first_epoch = 0.0;
    // The epoch of the positions: kind 1 keeps it at 24, kind 2 at 32 (or, where that is empty,
    // at 24, as the host reads it); kind 3 is fixed at the first. 0 where none is given.
    double second_epoch = 0.0;
};

shift_companions companions_of(const geodetic_record_map& records, int32_t from, int32_t to)
{
    shift_companions out;
    if (const std::string* c = pair_record(records, rec_shift_centre, from, to)) {
        if (field<int32_t>(*c, 8) == 1) {
            out.centre = c;
        }
    }
    if (records_of(records, rec_shift_rates) == nullptr || records_of(records, rec_shift_epochs) == nullptr) {
        return out;
    }
    const std::string* e = pair_record(records, rec_shift_epochs, from, to);
    if (e == nullptr) {
        return out;
    }
    const int32_t kind = field<int32_t>(*e, 8);
    const double t0 = field<double>(*e, 16);
    if (kind < 1 || kind > 3 || !std::isfinite(t0) || t0 < 1900.0) {
        return out;
    }
    out.epoch_kind = kind;
    out.first_epoch = t0;
    const auto usable = [](double epoch) { return std::isfinite(epoch) && epoch > 1900.0; };
    const double at24 = field<double>(*e, 24);
    const double at32 = field<double>(*e, 32);
    if (kind == 1 && usable(at24)) {
        out.second_epoch = at24;
    } else if (kind == 2) {
        out.second_epoch = usable(at32) ? at32 : usable(at24) ? at24 : 0.0;
    }
    out.rates = pair_record(records, rec_shift_rates, from, to);
    return out;
}

// The shift type of a record: its own, or where it names a shift model with type 0 the model's
// (-1 for a model the list does not have).
int32_t record_shift_type(const wkt::shift_model_list& shifts, const std::string& r)
{
    const int32_t id = field<int32_t>(r, 16);
    const int32_t t = field<int32_t>(r, 20);
    if (id != 0 && t == 0) {
        const auto model = model_of(shifts, id);
        return model ? shift_type_from_method(model->method_code, model->shift_file, true) : -1;
    }
    return t;
}

// Why the values of a record the conversions use define no datum shift (shift_record_problem),
// naming the record; empty when every placed record's do.
std::string placed_values_problem(const wkt::shift_model_list& shifts, const geodetic_record_map& records,
                                  const ShiftRecordPlaces& places, double metres_per_unit)
{
    const auto* list = records_of(records, rec_shift);
    for (size_t i = 0; list != nullptr && i < list->size() && i < places.owner.size(); ++i) {
        if (places.owner[i] == 0) {
            continue;
        }
        const std::string& r = (*list)[i];
        const int32_t from = field<int32_t>(r, 0);
        const int32_t to = field<int32_t>(r, 4);
        const shift_companions c = companions_of(records, from, to);
        const std::string problem = shift_record_problem(record_shift_type(shifts, r), r, c.centre,
                                                         c.epoch_kind != 0 ? c.rates : nullptr, metres_per_unit);
        if (!problem.empty()) {
            return "datum shift record " + std::to_string(i + 1) + " (datum " + std::to_string(from) + " to " +
                   std::to_string(to) + "): " + problem;
        }
    }
    return {};
}

// The places of the shift records among the datums the records name (geo2 links every datum of
// the set-up, 1 to 9), with the number of the set-up's WGS 84 datum as the set-up classifies it
// (`wgs84`, 0 none).
ShiftRecordPlaces place_shift_records(const geodetic_record_map& records,
                                      const std::map<int32_t, geodetic_datum>& datums, int32_t& wgs84)
{
    bool present[kHighestDatumNumber + 1] = {};
    for (const auto& [number, datum] : datums) {
        present[number] = true;
    }
    // (classified from whole records only: the classification reads every field)
    std::vector<const void*> classified;
    const auto* list = records_of(records, rec_datum);
    for (size_t i = 0; list != nullptr && i < list->size(); ++i) {
        const std::string& r = (*list)[i];
        if (datums.count(field<int32_t>(r, 0)) != 0 && r.size() >= geodetic_record_size(rec_datum)) {
            classified.push_back(r.data());
        }
    }
    wgs84 = FindWgs84DatumNumber(classified, true);
    const auto* shifts = records_of(records, rec_shift);
    return PlaceShiftRecords(shifts != nullptr ? *shifts : std::vector<std::string>{}, present, kHighestDatumNumber,
                             wgs84);
}

// The set-up's datum shifts refused: no shift record is read, and the WGS 84 datum (the
// set-up's, else the manager's by name, else one added as the HARN datums add theirs) is joined
// to the survey datum by a link that refuses every point with the reason, so that no point goes
// between them unshifted (nor through a WGS 84 datum the manager would derive and join to the
// survey datum by a null link).
void refuse_datum_shifts(coordinate_manager& manager, const std::map<int32_t, geodetic_datum>& datums,
                         int32_t wgs84, const std::string& problem)
{
    std::cerr << "Vexlo::geo2::db::init: the set-up's datum shifts are refused: " << problem << std::endl;
    const auto survey = datums.find(1);
    if (survey == datums.end() || wgs84 == 1) {
        return;
    }
    std::string name;
    if (const auto w = datums.find(wgs84); w != datums.end()) {
        name = w->second.name;
    } else if (const geodetic_datum* known = manager.wgs84_datum()) {
        name = known->name;
    } else {
        geodetic_datum added("WGS 84", default_datum_ellipsoid(), datum_meridian::from_epsg_code(8901));
        added.status = static_cast<status_type_t>(status_added);
        if (manager.add_datum(added) >= 0) {
            name = added.name;
        }
    }
    if (name.empty() || name == survey->second.name) {
        return;
    }
    const geo2::shift_ntv2 model;
    auto refusing = std::make_unique<transformation_grid>(3, &model, nullptr);
    refusing->set_unavailable("the set-up's datum shifts are refused: " + problem);
    manager.add_transformation(name, survey->second.name, std::move(refusing));
}

void set_transformation_authority(const wkt::shift_model_info* m, coordinate_manager& manager, int32_t index)
{
    transformation_definition* def = index >= 0 ? manager.transformation_definition(index) : nullptr;
    if (m == nullptr || def == nullptr || def->transformation() == nullptr) {
        return;
    }
    if (m->id.low == ~uint64_t{0} && m->id.high == 0) {
        return;
    }
    const int32_t id = static_cast<int32_t>(m->id.low & 0xFFFFFFFFu);
    authority a;
    if (m->operation_code > 0) {
        a = authority(epsg_authority, m->operation_code);
    } else if (id > 0) {
        a = authority(vexlo_authority, id);
    } else {
        return;
    }
    def->set_authority(a);
}

// Whether datum `b` lies on the ellipsoid (its axes within 0.1 mm) and datum `a` does not: the
// sides of a shift whose direction the ellipsoids tell, never the datums' names.
bool second_side_is(const coordinate_manager& manager, const std::string& a, const std::string& b,
                    const datum_ellipsoid& ellipsoid)
{
    const geodetic_datum* first = manager.find_datum(a);
    const geodetic_datum* second = manager.find_datum(b);
    return first != nullptr && second != nullptr && second->ellipsoid == ellipsoid && first->ellipsoid != ellipsoid;
}

std::string without_harn(const std::string& name)
{
    const size_t at = name.rfind(" (HARN)");
    return at == std::string::npos ? name : strip_trailing(name.substr(0, at) + name.substr(at + 7));
}

// A datum of that name with the ellipsoid and meridian of `like`, marked as added.
void add_base_datum(coordinate_manager& manager, const std::string& name, const geodetic_datum& like)
{
    geodetic_datum base(name, like.ellipsoid, like.meridian);
    base.status = static_cast<status_type_t>(status_added);
    manager.add_datum(base);
}

// The grid transformation of a NADCON (type 2), HARN (type 3, a datum's or a shift record's) or
// NTv2 (type 12) record whose shift model is not in the list (or names no file): it joins the two
// datums as the record says and refuses every point with the reason, rather than leave the
// datums joined by nothing or by the record's Helmert part in the grid's place. It keeps the
// record's shift id as its authority, under which the formatter writes the record back.
void add_unavailable_grid(coordinate_manager& manager, int32_t type, int32_t id, const std::string& from,
                          const std::string& to)
{
    std::unique_ptr<transformation_grid> grid;
    if (type == shift_nadcon || type == shift_harn) {
        // Variant 2 is the HPGN (HARN) form of NADCON.
        const geo2::shift_nadcon model;
        grid = std::make_unique<transformation_grid>(type == shift_harn ? 2 : 1, &model, nullptr);
    } else {
        const geo2::shift_ntv2 model;
        grid = std::make_unique<transformation_grid>(3, &model, nullptr);
    }
    const char* kind = type == shift_nadcon ? "NADCON" : type == shift_harn ? "HARN" : "NTv2";
    grid->set_unavailable("the " + std::string(kind) + " grid of shift model " +
                          std::to_string(id) + " (datum shift " + from + " to " + to +
                          ") is not in the shift model list");
    const int32_t added = manager.add_transformation(from, to, std::move(grid));
    transformation_definition* def = added >= 0 ? manager.transformation_definition(added) : nullptr;
    if (def != nullptr && id > 0) {
        def->set_authority(authority(vexlo_authority, id));
    }
}

// HARN datums: the base datum each HARN datum shifts from, the NADCON grid between them and,
// without a WGS 84 datum, an added WGS 84 datum joined to the base by a null transformation.
void read_harn_datums(const wkt::shift_model_list& shifts, const geodetic_record_map& records,
                      coordinate_manager& manager)
{
    const auto* list = records_of(records, rec_datum);
    for (size_t i = 0; list != nullptr && i < list->size(); ++i) {
        const std::string& r = (*list)[i];
        if (field<int32_t>(r, 0) < 1) {
            continue;
        }
        const std::string name = name_at(r, 4, 19);
        const int32_t id = field<int16_t>(r, 44);
        int32_t type = field<int16_t>(r, 46);
        const auto model = model_of(shifts, id);
        if (id != 0 && type == 0) {
            if (!model) {
                continue;
            }
            type = shift_type_from_method(model->method_code, model->shift_file, true);
        }
        if (type != shift_harn) {
            continue;
        }
        const std::string h = contains_ci(name, " (HARN)") ? name : name + " (HARN)";
        const int32_t harn_index = manager.index_of(h);
        const geodetic_datum* harn = harn_index >= 0 ? manager.datum(harn_index) : nullptr;
        if (harn == nullptr) {
            continue;
        }
        const geodetic_datum harn_copy = *harn;
        const std::string base = without_harn(h);
        if (manager.index_of(base) < 0) {
            add_base_datum(manager, base, harn_copy);
        }
        if (!model || model->shift_file.empty()) {
            // The HARN datum's grid is not in the list: joined to its base, it refuses every point.
            add_unavailable_grid(manager, shift_harn, id, base, h);
        } else {
            const int32_t added = manager.add_transformation(base, h, make_nadcon_transformation(model->shift_file));
            if (added >= 0) {
                set_transformation_authority(model.get(), manager, added);
            }
        }
        if (manager.wgs84_datum() == nullptr) {
            geodetic_datum wgs84("WGS 84", default_datum_ellipsoid(), datum_meridian::from_epsg_code(8901));
            wgs84.status = static_cast<status_type_t>(status_added);
            if (manager.add_datum(wgs84) >= 0) {
                auto null_shift = make_null_transformation(4113);
                null_shift->status = static_cast<status_type_t>(status_added);
                manager.add_transformation("WGS 84", base, std::move(null_shift));
            }
        }
    }
}

// The shift records that join the datums as a tree to the survey datum (PlaceShiftRecords, as the
// classic geodesy places them), each between the datums its numbers name; a record without a
// place is left aside with the reason, and where that leaves the WGS 84 datum without its way, or
// a record contradicts the way the conversions use, the datum shifts are refused.
void read_transformations(const wkt::shift_model_list& shifts, const geodetic_record_map& records,
                          coordinate_manager& manager)
{
    const auto* list = records_of(records, rec_shift);
    if (list == nullptr) {
        return;
    }
    const std::map<int32_t, geodetic_datum> datums =
        datums_by_number(shifts, records, resolve_unit(manager.linear_unit(), 1));
    int32_t wgs84 = 0;
    const ShiftRecordPlaces places = place_shift_records(records, datums, wgs84);
    for (const std::string& why : places.left_aside) {
        if (!why.empty()) {
            std::cerr << "Vexlo::geo2::db::init: left aside: " << why << std::endl;
        }
    }
    if (!places.problem.empty()) {
        refuse_datum_shifts(manager, datums, wgs84, places.problem);
        return;
    }
    const unit_of_measure length = resolve_unit(manager.linear_unit(), 1);
    if (const std::string problem = placed_values_problem(shifts, records, places, length.factor);
        !problem.empty()) {
        refuse_datum_shifts(manager, datums, wgs84, problem);
        return;
    }
    for (size_t i = 0; i < list->size(); ++i) {
        if (places.owner[i] == 0) {
            continue;
        }
        const std::string& r = (*list)[i];
        const int32_t from = field<int32_t>(r, 0);
        const int32_t to = field<int32_t>(r, 4);
        std::string A = datums.at(from).name;
        std::string B = datums.at(to).name;
        if (A == "??" || B == "??") {
            continue;
        }
        const int32_t id = field<int32_t>(r, 16);
        const int32_t t = record_shift_type(shifts, r);
        const auto model = model_of(shifts, id);
        // Rotation units other than 1 (micro-radians) are arc-seconds, as the classic geodesy
        // reads them.
        const unit_of_measure rotation = field<int32_t>(r, 12) == 1 ? unit_microradian() : unit_arcsecond();
        const unit_of_measure scale = unit_part_per_million();
        const point3 translation{field<double>(r, 32), field<double>(r, 40), field<double>(r, 48)};
        const point3 rotations{field<double>(r, 56), field<double>(r, 64), field<double>(r, 72)};
        const double ds = field<double>(r, 80);
        const int32_t pv = (field<int32_t>(r, 8) & 1) == 0 ? 1 : 0;
        const int32_t form24 = field<int32_t>(r, 24);
        const int32_t rotation_form = form24 == 1 || form24 == 2 ? form24 : 0;
        int32_t f = t;
        const shift_companions companions = companions_of(records, from, to);
        point3 centre{};
        if (const std::string* c = companions.centre) {
            centre = {field<double>(*c, 16), field<double>(*c, 24), field<double>(*c, 32)};
            if (f != 30) {
                f = 10;
            }
        }
        const int32_t epoch_kind = companions.epoch_kind;
        const double first_epoch = companions.first_epoch;
        const double second_epoch = companions.second_epoch;
        point3 translation_rate{};
        point3 rotation_rate{};
        double scale_rate = 0.0;
        if (epoch_kind != 0) {
            if (f != 20 && f != 30) {
                f = 20;
            }
            if (const std::string* r = companions.rates) {
                translation_rate = {field<double>(*r, 32), field<double>(*r, 40), field<double>(*r, 48)};
                rotation_rate = {field<double>(*r, 56), field<double>(*r, 64), field<double>(*r, 72)};
                scale_rate = field<double>(*r, 80);
            }
        }
        std::unique_ptr<transformation_matrix> M;
        if (epoch_kind != 0) {
            // The parameters are evaluated at the second epoch: moved by the rates times the
            // years from the first. Without a second epoch they stay at the first (the host
            // moves nothing then), rather than at the date of reading.
            const double evaluated_at = second_epoch != 0.0 ? second_epoch : first_epoch;
            std::unique_ptr<transformation_matrix_epoch> E;
            if (f == 30) {
                E = std::make_unique<transformation_matrix_epoch>(
                    epoch_kind, first_epoch, evaluated_at, translation, rotations, centre, ds, translation_rate,
                    rotation_rate, scale_rate, length, rotation, scale, pv, rotation_form);
            } else {
                E = std::make_unique<transformation_matrix_epoch>(epoch_kind, first_epoch, evaluated_at, translation,
                                                                  rotations, ds, translation_rate, rotation_rate,
                                                                  scale_rate, length, rotation, scale, pv,
                                                                  rotation_form);
            }
            if (epoch_kind != 3) {
                E->fixed_epoch = second_epoch;
            }
            M = std::move(E);
        } else if (f == 10 || f == 30) {
            // A type 30 record without epochs is the 10-parameter form: it keeps its centre.
            M = std::make_unique<transformation_matrix>(translation, rotations, centre, ds, length, rotation, scale, pv,
                                                        rotation_form);
        } else {
            M = std::make_unique<transformation_matrix>(translation, rotations, ds, length, rotation, scale, pv,
                                                        rotation_form);
        }
        const std::string file = model ? model->shift_file : std::string{};
        int32_t added = -1;
        switch (t) {
        case shift_north_sea: {
            // The Norwegian offshore transformations run from the datum on the International
            // 1924 ellipsoid (ED50) to WGS 84, whichever way round the record names the pair
            // (the classic geodesy, too, tells the direction by the ellipsoids).
            if (second_side_is(manager, A, B, international_1924())) {
                std::swap(A, B);
            }
            const int32_t variant = id == 1 ? 0 : id == 101 ? 1 : id == 201 ? 2 : 0;
            added = manager.add_transformation(A, B, std::make_unique<norway_offshore_transformation>(variant));
            break;
        }
        case shift_nadcon:
        case shift_harn:
            // A NADCON grid runs from the datum on the Clarke 1866 ellipsoid (NAD27), whichever
            // way round the record names the pair and whatever the datums are called.
            if (t == shift_nadcon && second_side_is(manager, A, B, clarke_1866())) {
                std::swap(A, B);
            }
            if (file.empty()) {
                add_unavailable_grid(manager, t, id, A, B);
                continue;
            }
            added = manager.add_transformation(A, B, make_nadcon_transformation(file));
            break;
        case shift_ostn02:
        case shift_ostn15:
            // The OSTN grids run from the GRS 1980 datum (ETRS89) to the Airy 1830 one (OSGB36,
            // the projected side), whichever way round the record names the pair.
            if (second_side_is(manager, A, B, grs_1980()) || second_side_is(manager, B, A, airy_1830())) {
                std::swap(A, B);
            }
            added = manager.add_transformation(A, B, t == shift_ostn02
                                                         ? make_ostn02_transformation(manager.map_projection())
                                                         : make_ostn15_transformation(manager.map_projection()));
            break;
        case shift_molodensky: {
            const geodetic_datum* a = manager.find_datum(A);
            const geodetic_datum* b = manager.find_datum(B);
            if (a && b) {
                // The record holds the translations in the survey unit; the class takes metres.
                const double m = length.factor;
                manager.add_transformation(A, B, std::make_unique<transformation_geographic>(
                                                     a->ellipsoid, b->ellipsoid, translation.x * m, translation.y * m,
                                                     translation.z * m, true, true));
            }
            continue;
        }
        case shift_ntv2:
            if (file.empty()) {
                add_unavailable_grid(manager, t, id, A, B);
                continue;
            }
            added = manager.add_transformation(A, B, make_ntv2_transformation(file));
            break;
        case shift_rdnaptrans_2018:
            added = manager.add_transformation(
                A, B, make_rdnaptrans_transformation(file, M.get(), manager.find_datum(A), manager.find_datum(B)));
            break;
        case shift_osi:
            // The polynomial runs from the Irish grid datum (on the Airy Modified 1849 ellipsoid,
            // TM65 or TM75), whichever way round the record names the pair and whatever the datums
            // are called; a record stored towards it runs the other way.
            if (second_side_is(manager, A, B, airy_modified_1849())) {
                std::swap(A, B);
                M->invert_parameters();
            }
            added = manager.add_transformation(A, B, make_ireland_polynomial(std::move(M)));
            break;
        case shift_pseudo_rd:
        case 4:
        case 5:
        case 8:
        case 13:
        case 14:
        case 15:
            // The pseudo-RD transformation has no maker in the library (its RD correction is an
            // outside component), nor have the older RD transformations, the LLH and ENH grid
            // shifts and GR3D: nothing is added rather than their Helmert part alone (a zero one
            // for the grid types, which carry no parameters).
            std::cerr << "Vexlo::geo2::db::init: no transformation of shift type " << t << " (" << shift_type_name(t)
                      << ") between " << A << " and " << B << std::endl;
            continue;
        default: {
            const std::string a = without_harn(A);
            const std::string b = without_harn(B);
            if (a == b) {
                continue;
            }
            const bool zero = std::fabs(translation.x) <= epsilon && std::fabs(translation.y) <= epsilon &&
                              std::fabs(translation.z) <= epsilon && std::fabs(rotations.x) <= epsilon &&
                              std::fabs(rotations.y) <= epsilon && std::fabs(rotations.z) <= epsilon &&
                              std::fabs(ds) <= epsilon;
            if (!zero || manager.find_transformation(a, b) == nullptr) {
                manager.add_transformation(a, b, std::move(M));
            }
            continue;
        }
        }
        if (added >= 0) {
            set_transformation_authority(model.get(), manager, added);
        }
    }
}

// Height-model block 1 of RecId 228: the geoid model, the level model and the fixed offset of
// the datum the block names.
void read_height_models(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
                        const geodetic_record_map& records, coordinate_manager& manager)
{
    const std::string* r = first_record(records, rec_chart_datum);
    if (r == nullptr) {
        return;
    }
    constexpr size_t block = 16;
    const int32_t geoid = field<int32_t>(*r, block + 8);
    const int32_t level = field<int32_t>(*r, block + 280);
    const double offset = field<double>(*r, block + 552);
    const bool has_geoid = geoid >= 2 && geoid <= 998;
    const bool has_level = level >= 1001 && level <= 1998;
    const bool has_offset = std::isfinite(offset) && std::fabs(offset) > epsilon;
    if (!has_geoid && !has_level && !has_offset) {
        return;
    }
    // The selector is a datum's number less one (or -1, -2, -3 for the datums the manager finds).
    const int32_t selector = field<int32_t>(*r, block);
    const geodetic_datum* horizontal = nullptr;
    if (selector >= 0) {
        const auto datums = datums_by_number(shifts, records, resolve_unit(manager.linear_unit(), 1));
        const auto numbered = selector < kHighestDatumNumber ? datums.find(selector + 1) : datums.end();
        horizontal = numbered != datums.end() ? manager.datum(manager.index_of(numbered->second.name)) : nullptr;
    } else {
        horizontal = manager.datum(selector);
    }
    if (horizontal == nullptr) {
        return;
    }
    const std::string datum_name = horizontal->name;
    const int32_t datum_index = manager.index_of(datum_name);
    const auto add_model = [&](int32_t id, size_t selector_at, size_t file_at, int32_t kind) {
        const int32_t selector = field<int32_t>(*r, block + selector_at);
        const auto info = geoids.from_id_or_file(id128_from_int(id), text_field(*r, block + file_at, 261));
        if (!info) {
            return;
        }
        grid_model_parameters parameters = info->to_grid_model_parameters();
        if (selector == -2) {
            parameters.set_ellipsoid(default_datum_ellipsoid());
        } else if (selector == -3) {
            parameters.set_ellipsoid(grs_1980());
        }
        manager.add_vertical_model(datum_name, geoid_model(parameters, datum_name, datum_index, kind));
    };
    if (has_geoid) {
        add_model(geoid, 4, 12, 11);
    }
    if (has_level) {
        add_model(level, 276, 284, 12);
    }
    if (has_offset) {
        manager.add_height_offset(datum_name, offset, manager.linear_unit());
    }
    if (const vertical_datum* vd = manager.find_vertical_datum(datum_name)) {
        manager.set_name(component_vertical, strip_trailing(vd->name));
    }
}

void read_engineering_grid(const geodetic_record_map& records, coordinate_manager& manager)
{
    const bool no_heights = manager.find_vertical_datum(manager.current_datum_index()) != nullptr;
    const std::string* r = first_record(records, rec_local_grid);
    if (r == nullptr) {
        return;
    }
    double w1[6];
    double w2[6];
    for (int k = 0; k < 6; ++k) {
        w1[k] = field<double>(*r, 80 + 8 * k);
        w2[k] = field<double>(*r, 128 + 8 * k);
    }
    if (no_heights) {
        w1[2] = w2[2] = 0.0;
        w1[5] = w2[5] = 0.0;
    }
    std::unique_ptr<engineering_grid> grid;
    const int32_t kind = field<int32_t>(*r, 0);
    if (kind == 1001) {
        const auto scale = [](const double* w) {
            const double x = std::fabs(w[4]) <= epsilon ? 1.0 : w[4];
            const double y = std::fabs(w[5]) <= epsilon ? x : w[5];
            return point3{x, y, 1.0};
        };
        if (no_heights) {
            w1[5] = field<double>(*r, 120);
            w2[5] = field<double>(*r, 168);
        }
        grid = std::make_unique<engineering_grid>(point3{w1[0], w1[1], w1[2]}, point3{w2[0], w2[1], w2[2]}, scale(w1),
                                                  scale(w2), w1[3] / reader_deg_per_rad, w2[3] / reader_deg_per_rad);
    } else if (kind == 1002) {
        grid = std::make_unique<engineering_grid>(point3{w1[0], w1[1], w1[2]}, point3{w1[3], w1[4], w1[5]},
                                                  point3{w2[0], w2[1], w2[2]}, point3{w2[3], w2[4], w2[5]});
    } else {
        return;
    }
    grid->set_authority(authority(epsg_authority, 9621));
    const std::string name = name_at(*r, 16, 60);
    manager.set_engineering_datum(engineering_datum(name, grid.get()));
    std::string engineering_name = name;
    const std::string projection_name = manager.name_of(component_projection, true);
    if (name == "Local Construction Grid" && !manager.datum_name().empty() && !projection_name.empty()) {
        engineering_name = manager.datum_name() + " / " + projection_name + " + " + "Local Construction Grid";
    }
    manager.set_name(component_engineering, engineering_name);
}

} // namespace

void init(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
          const geodetic_record_map& records, coordinate_manager& manager, bool build)
{
    // Empty model lists are normal (no shift or geoid models configured): the records that name
    // a model then find none, which the steps below report where it matters.
    read_survey_unit(records, manager);
    read_datums(shifts, records, manager);
    read_projection(shifts, records, manager);
    read_harn_datums(shifts, records, manager);
    read_transformations(shifts, records, manager);
    read_height_models(geoids, shifts, records, manager);
    read_engineering_grid(records, manager);
    if (build) {
        manager.build_operations();
    }
}

std::map<int32_t, std::string> datum_names(const wkt::shift_model_list& shifts, const geodetic_record_map& records)
{
    std::map<int32_t, std::string> names;
    for (const auto& [number, datum] : datums_by_number(shifts, records, resolve_unit(unit_of_measure(1.0, 0), 1))) {
        names[number] = datum.name;
    }
    return names;
}

std::string datum_shift_refusal(const wkt::shift_model_list& shifts, const geodetic_record_map& records)
{
    int32_t wgs84 = 0;
    const ShiftRecordPlaces places =
        place_shift_records(records, datums_by_number(shifts, records, resolve_unit(unit_of_measure(1.0, 0), 1)), wgs84);
    if (!places.problem.empty()) {
        return places.problem;
    }
    const double factor = survey_unit_factor(records);
    return placed_values_problem(shifts, records, places, factor != 0.0 ? factor : 1.0);
}

} // namespace Vexlo::geo2::db
