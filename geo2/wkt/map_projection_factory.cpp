/*
 * Builds the projection object that a WKT projection name and its parameter list describe.
 * make_map_projection wraps the arguments in a short-lived factory; its create() picks a class by
 * searching the folded name for words, from the special names to the general ones, and by the
 * parameters present where the name leaves a choice. The builders read their values through shared
 * accessors that resolve alternative names, convert to radians, metres or unity and check ranges.
 * Bad values are thrown inside the factory and become an empty pointer at the public entry, with a
 * reason text for those out of range.
 */
#include "geo2/wkt/map_projection_factory.h"

#include "foundation/text/number_parse.h"
#include "geo2/items/datum_sphere.h"
#include "geo2/projections/albers_equal_area.h"
#include "geo2/projections/american_polyconic.h"
#include "geo2/projections/cassini_soldner.h"
#include "geo2/projections/equidistant_cylindrical.h"
#include "geo2/projections/hotine_oblique_mercator.h"
#include "geo2/projections/laborde_oblique_mercator.h"
#include "geo2/projections/lambert_azimuthal_equal_area.h"
#include "geo2/projections/lambert_conic_conformal_1sp.h"
#include "geo2/projections/lambert_conic_conformal_1sp_west.h"
#include "geo2/projections/lambert_conic_conformal_2sp.h"
#include "geo2/projections/lambert_conic_conformal_2sp_belgium.h"
#include "geo2/projections/lambert_conic_conformal_2sp_michigan.h"
#include "geo2/projections/mercator.h"
#include "geo2/projections/new_zealand_map_grid.h"
#include "geo2/projections/oblique_stereographic.h"
#include "geo2/projections/polar_stereographic.h"
#include "geo2/projections/pseudo_mercator.h"
#include "geo2/projections/tangent_plane.h"
#include "geo2/projections/transverse_mercator.h"
#include "geo2/projections/transverse_mercator_south.h"
#include "geo2/projections/transverse_mercator_zoned_grid.h"

#include <cmath>
#include <exception>
#include <string_view>

namespace Vexlo::geo2 {

namespace {

constexpr double quarter_turn = 1.5707963267948966; // 90 degrees in radians
// A latitude of origin closer than this to a pole (radians, about 0.2 mm on the ground) is the pole.
constexpr double polar_origin_tolerance = 1e-10;

// Thrown inside the factory when a value that the chosen class reads is not finite; the
// public entry turns it into an empty result.
struct not_finite {};
// A defining value outside its range (a latitude of origin of 1e308 degrees, a scale factor of 0):
// the system it would build means nothing, so the text is refused with the parameter's name.
struct out_of_range_parameter {
    std::string text;
};

// Keeps references to the caller's arguments and copies only the folded name, so an object must
// not outlive the call that made it. make_map_projection uses it as a temporary within one
// expression.
class map_projection_factory {
public:
    map_projection_factory(const datum_ellipsoid& ellipsoid, const std::string& name,
                           const wkt_parameter_list& parameters, const unit_of_measure& angular_unit,
                           const unit_of_measure& linear_unit, const unit_of_measure& scale_unit)
        : ellipsoid_(ellipsoid), parameters_(parameters), angular_unit_(angular_unit), linear_unit_(linear_unit),
          scale_unit_(scale_unit), name_(normalise(name))
    {
    }

    std::unique_ptr<map_projection> create() const;

private:
    // ASCII lower case with '_' as a blank. Method names are ASCII; the fold must not follow
    // the process's locale (a Turkish one lowers 'I' to a dotless i).
    static std::string normalise(const std::string& name)
    {
        // "Lambert_Conic_Conformal_2SP" becomes "lambert conic conformal 2sp". Words passed to
        // contains() must therefore be in lower case with blanks, or they can never match.
        std::string out = name;
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            } else if (c == '_') {
                c = ' ';
            }
        }
        return out;
    }

    // A plain substring test: "mercator" is also found in "transverse mercator", so the order in
    // which create() and the family methods ask their questions is part of the result.
    bool contains(const char* word) const { return name_.find(word) != std::string::npos; }

    // Gives 'a', 'b' or 'c' for names such as "polar stereographic (variant b)", and 0 when the
    // name has no "variant" or none of those letters after it.
    char variant_letter() const
    {
        const size_t at = name_.find("variant");
        if (at == std::string::npos) {
            return 0;
        }
        // The search starts 7 characters on, behind the word itself; otherwise the 'a' in
        // "variant" would always be the answer.
        for (size_t i = at + 7; i < name_.size(); ++i) {
            if (name_[i] == 'a' || name_[i] == 'b' || name_[i] == 'c') {
                return name_[i];
            }
        }
        return 0;
    }

    // The parameter under its WKT 1 name or, when that is absent, under the EPSG name of the
    // same value (projinfo and the EPSG manager write those for methods that have no WKT 1 names,
    // such as Lambert Conic Conformal (West Orientated), (2SP Michigan) with its ellipsoid scaling
    // factor, and Polar Stereographic (variant C)); without them those systems would be built on a
    // zero origin.
    const wkt_parameter* find_parameter(const char* name) const
    {
        // The name asked for wins over its aliases, so a text that carries both is read by the WKT
        // 1 name.
        if (const wkt_parameter* entry = parameters_.find(name)) {
            return entry;
        }
        struct alias {
            const char* name;
            const char* epsg_name;
        };
        // The order within one name is the order of preference: for central_meridian the natural
        // origin is tried before the false origin. The table works in one direction only: asking
        // for "latitude_of_false_origin" finds just an entry of that very name, which the Mercator
        // variants rely on.
        static constexpr alias aliases[] = {
            {"central_meridian", "longitude_of_natural_origin"},
            {"central_meridian", "longitude_of_origin"},
            {"central_meridian", "longitude_of_false_origin"},
            {"latitude_of_origin", "latitude_of_natural_origin"},
            {"latitude_of_origin", "latitude_of_false_origin"},
            {"scale_factor", "scale_factor_at_natural_origin"},
            {"scale_factor", "scale_factor_on_initial_line"},
            {"scale_factor", "ellipsoid_scaling_factor"},
            {"false_easting", "easting_at_false_origin"},
            {"false_easting", "easting_at_projection_centre"},
            {"false_northing", "northing_at_false_origin"},
            {"false_northing", "northing_at_projection_centre"},
            {"standard_parallel_1", "latitude_of_1st_standard_parallel"},
            {"standard_parallel_2", "latitude_of_2nd_standard_parallel"},
            {"latitude_of_center", "latitude_of_projection_centre"},
            {"longitude_of_center", "longitude_of_projection_centre"},
            {"azimuth", "azimuth_of_initial_line"},
            {"rectified_grid_angle", "angle_from_rectified_to_skew_grid"},
        };
        for (const alias& a : aliases) {
            // Compares the characters; comparing the two pointers would depend on how string
            // literals are stored.
            if (std::string_view(a.name) == name) {
                if (const wkt_parameter* entry = parameters_.find(a.epsg_name)) {
                    return entry;
                }
            }
        }
        return nullptr;
    }

    // True also when only an alias is present, so a presence test and the later read of the same
    // name agree.
    bool has_parameter(const char* name) const { return find_parameter(name) != nullptr; }

    // The value in the target unit (factor 1: radians, metres, unity); `absent` when missing.
    double value(const char* name, const unit_of_measure& default_unit, double absent) const
    {
        // `absent` is returned without conversion, so it must already be in radians, metres or
        // unity.
        const wkt_parameter* entry = find_parameter(name);
        if (entry == nullptr) {
            return absent;
        }
        // Text that does not read counts as 0, not as absent. For a scale factor this matters: a
        // missing one is 1, an unreadable one becomes 0 and is refused by scale_factor_value.
        double number = to_double_or_default(entry->value, 0.0);
        // The parameter's own unit goes before the default of its kind, and with neither defined
        // the number is taken as it stands. In degrees, 3 times 0.017453292519943295 gives about
        // 0.05236 radians.
        if (unit_is_defined(entry->unit)) {
            number *= entry->unit.factor;
        } else if (unit_is_defined(default_unit)) {
            number *= default_unit.factor;
        }
        // Tested after the multiplication, so that an overflow caused by the unit factor is caught
        // too.
        if (!std::isfinite(number)) {
            throw not_finite{};
        }
        return number;
    }

    // Radians; latitudes and parallels within +-90 degrees, longitudes and angles within +-360.
    double angular_value(const char* name) const
    {
        const double v = value(name, angular_unit_, 0.0);
        const std::string_view n(name);
        // Judged by the name asked for, not by the alias that supplied the value, so names passed
        // in must begin with "latitude" or "standard_parallel" to get the tighter limit.
        const bool latitude = n.starts_with("latitude") || n.starts_with("standard_parallel");
        const double limit = latitude ? 1.5707963267948966 : 6.283185307179586;
        // The relative margin of 1e-12 lets exactly 90 or 360 degrees pass when the conversion
        // rounds up by a last digit; 91 degrees, about 1.588 radians, is refused.
        if (std::fabs(v) > limit * (1.0 + 1e-12)) {
            throw out_of_range_parameter{std::string("Parameter ") + name + " is out of range."};
        }
        return v;
    }
    // Metres; false origins within 1e10 m of the natural origin.
    double linear_value(const char* name) const
    {
        // Also used for the radius of the auxiliary sphere and the vertical offset, so the limit
        // applies to them as well. It is tested in metres, after the unit conversion.
        const double v = value(name, linear_unit_, 0.0);
        if (std::fabs(v) > 1e10) {
            throw out_of_range_parameter{std::string("Parameter ") + name + " is out of range."};
        }
        return v;
    }
    // A scale factor above 0 and at most 10.
    double scale_factor_value() const
    {
        // A missing factor means 1. The usual 0.9996 passes, while 0, negative values and anything
        // above 10 are refused.
        const double v = value("scale_factor", scale_unit_, 1.0);
        if (!(v > 0.0 && v <= 10.0)) {
            throw out_of_range_parameter{"Parameter scale_factor is out of range."};
        }
        return v;
    }

    geographic_origin origin() const
    {
        // Longitude first, then latitude, the order that geographic_origin is filled in
        // throughout. A missing part is 0.
        return {angular_value("central_meridian"), angular_value("latitude_of_origin")};
    }
    grid_origin false_origin() const { return {linear_value("false_easting"), linear_value("false_northing")}; }
    // Reads only the centre names and does not fall back to origin(). Callers whose texts may use
    // either form test longitude_of_center first.
    geographic_origin centre() const
    {
        return {angular_value("longitude_of_center"), angular_value("latitude_of_center")};
    }

    std::unique_ptr<map_projection> mercator_family() const;
    std::unique_ptr<map_projection> lambert_family() const;
    std::unique_ptr<map_projection> stereographic_family() const;
    std::unique_ptr<map_projection> equidistant_family() const;

    std::unique_ptr<map_projection> hotine_a() const;
    std::unique_ptr<map_projection> hotine_b() const;
    std::unique_ptr<map_projection> swiss_oblique() const;
    std::unique_ptr<map_projection> laborde() const;
    std::unique_ptr<map_projection> pseudo() const;
    std::unique_ptr<map_projection> transverse() const;
    std::unique_ptr<map_projection> zoned_grid() const;
    std::unique_ptr<map_projection> mercator_a() const;
    std::unique_ptr<map_projection> mercator_b() const;
    std::unique_ptr<map_projection> mercator_c() const;
    std::unique_ptr<map_projection> lcc_1sp() const;
    std::unique_ptr<map_projection> lcc_2sp() const;
    std::unique_ptr<map_projection> laea() const;
    std::unique_ptr<map_projection> polar(char variant) const;

    // For classes whose constructor takes ellipsoid, origin, false origin and scale factor in this
    // order. C++ does not fix the order in which these arguments are evaluated, so with several
    // bad parameters the one named in the reason may vary.
    template <class P>
    std::unique_ptr<map_projection> with_origin_and_scale() const
    {
        return std::make_unique<P>(ellipsoid_, origin(), false_origin(), scale_factor_value());
    }

    const datum_ellipsoid& ellipsoid_;
    const wkt_parameter_list& parameters_;
    const unit_of_measure& angular_unit_;
    const unit_of_measure& linear_unit_;
    const unit_of_measure& scale_unit_;
    std::string name_;
};

std::unique_ptr<map_projection> map_projection_factory::create() const
{
    // Laborde Oblique Mercator (EPSG method 9813) before the oblique Mercators: it is not Hotine's
    // variant B, whose same centre, azimuth and scale factor are a metre off at the ends of
    // Madagascar.
    if (contains("laborde")) {
        return laborde();
    }
    // Asked before "lambert" and "stereographic", and for every name that contains the word, so
    // the transverse, oblique and pseudo forms are told apart inside mercator_family and not here.
    if (contains("mercator")) {
        return mercator_family();
    }
    if (contains("british national grid")) {
        return transverse();
    }
    if (contains("lambert")) {
        return lambert_family();
    }
    // The whole name must match, because the abbreviation contains none of the words tested
    // elsewhere.
    if (name_ == "laea") {
        return laea();
    }
    if (contains("albers")) {
        // Many writers give the Albers origin as a centre, as for the azimuthal projection; read
        // it the same way rather than put the cone's origin at (0, 0).
        const geographic_origin at = has_parameter("longitude_of_center") ? centre() : origin();
        return std::make_unique<albers_equal_area>(ellipsoid_, at, false_origin(), scale_factor_value(),
                                                   angular_value("standard_parallel_1"),
                                                   angular_value("standard_parallel_2"));
    }
    if (contains("stereographic")) {
        return stereographic_family();
    }
    if (contains("new zealand")) {
        return with_origin_and_scale<new_zealand_map_grid>();
    }
    // Reached by names such as Swiss_Oblique_Cylindrical; a name with "mercator" in it has already
    // gone to mercator_family.
    if (contains("swiss") && contains("oblique")) {
        return swiss_oblique();
    }
    if ((contains("equidistant") && contains("cylindrical")) || contains("equirectangular")) {
        return equidistant_family();
    }
    if (contains("cassini")) {
        // Hyperbolic Cassini-Soldner is a method of its own with different northings, so it is
        // refused here and not computed as the plain form.
        if (contains("hyperbolic")) {
            return nullptr;
        }
        return with_origin_and_scale<cassini_soldner>();
    }
    if (contains("polyconic")) {
        return with_origin_and_scale<american_polyconic>();
    }
    if (contains("carree")) {
        return std::make_unique<plate_carree>(ellipsoid_);
    }
    if (contains("tangent")) {
        // The rotation is read from rectified_grid_angle, with its alias
        // angle_from_rectified_to_skew_grid. Without it or a vertical offset both are 0.
        return std::make_unique<tangent_plane>(ellipsoid_, origin(), false_origin(), scale_factor_value(),
                                               linear_value("vertical_offset"),
                                               angular_value("rectified_grid_angle"));
    }
    // Gauss-Kruger and Gauss-Boaga are names of the Transverse Mercator; going through
    // transverse() keeps the check for zoned grids.
    if (contains("gauss") && (contains("kruger") || contains("boaga"))) {
        return transverse();
    }
    // Catches the web map names that do not contain "mercator"; the others reach pseudo() through
    // mercator_family.
    if (contains("google") || contains("openstreetmap") || contains("popular") || contains("visualization")) {
        return pseudo();
    }
    // An unknown name gives an empty pointer without a reason text, unlike a parameter that is out
    // of range.
    return nullptr;
}

// Goes from the narrow forms to the wide ones. The oblique, pseudo and transverse names all
// contain "mercator" and some also carry a variant letter, so they have to be settled before the
// 1SP, 2SP and variant tests, which build the plain Mercator.
std::unique_ptr<map_projection> map_projection_factory::mercator_family() const
{
    const char variant = variant_letter();
    if (contains("hotine")) {
        // Tested before "center", so a name with both the word and variant C still gets the form
        // with its angles fixed at 90 degrees.
        if (variant == 'c') {
            return swiss_oblique();
        }
        // The two Hotine forms differ in where the false origin applies: at the projection centre
        // for variant B and "center" names, at the natural origin otherwise. Mixing them up shifts
        // all coordinates.
        if (contains("center") || variant == 'b') {
            return hotine_b();
        }
        return hotine_a();
    }
    if (contains("oblique")) {
        return hotine_b();
    }
    if (contains("pseudo") || contains("web") || contains("auxiliary") || contains("spherical")) {
        return pseudo();
    }
    if (contains("transverse")) {
        // Both words are needed; a name with "south" alone is built as the ordinary transverse
        // form.
        if (contains("south") && contains("orientated")) {
            return with_origin_and_scale<transverse_mercator_south>();
        }
        return transverse();
    }
    if (contains("1sp") || variant == 'a') {
        // A zero origin does not make a pseudo Mercator: World Mercator (EPSG:3395) is written so.
        // The reader names the method pseudo Mercator when the text says so elsewhere.
        return mercator_a();
    }
    if (contains("2sp") || variant == 'b') {
        // A latitude of false origin is something only the variant C constructor takes, so its
        // presence outweighs a name that says 2SP or variant B.
        return has_parameter("latitude_of_false_origin") ? mercator_c() : mercator_b();
    }
    if (variant == 'c') {
        return mercator_c();
    }
    // Here the name gives no variant and the parameters decide: a standard parallel leads to B or
    // C, a latitude of false origin alone to C, and neither to the form with a scale factor.
    if (has_parameter("standard_parallel_1")) {
        return has_parameter("latitude_of_false_origin") ? mercator_c() : mercator_b();
    }
    if (has_parameter("latitude_of_false_origin")) {
        return mercator_c();
    }
    return mercator_a();
}

std::unique_ptr<map_projection> map_projection_factory::lambert_family() const
{
    const char variant = variant_letter();
    // Refused before the 1SP test, which would otherwise accept "lambert conic conformal (1sp
    // variant b)" and build it as the ordinary one-parallel cone.
    if (contains("near") || variant == 'b') {
        return nullptr;
    }
    if (contains("1sp") || contains("one")) {
        return lcc_1sp();
    }
    if (contains("2sp") || contains("two")) {
        return lcc_2sp();
    }
    if (contains("azimuthal")) {
        return laea();
    }
    if (contains("conformal") && contains("conic")) {
        // For a conformal conic name without 1SP or 2SP, both parallels must be present to get the
        // two-parallel cone; with only one of them the one-parallel class is used, which works
        // from the latitude of origin and the scale factor.
        if (has_parameter("standard_parallel_1") && has_parameter("standard_parallel_2")) {
            return lcc_2sp();
        }
        return lcc_1sp();
    }
    return nullptr;
}

std::unique_ptr<map_projection> map_projection_factory::stereographic_family() const
{
    // Besides "polar", names such as Stereographic_North_Pole count, where "pole" stands together
    // with "north" or "south". All others get the general stereographic class.
    const bool is_polar =
        contains("polar") || (contains("pole") && contains("north")) || (contains("pole") && contains("south"));
    if (!is_polar) {
        return with_origin_and_scale<stereographic>();
    }
    const char variant = variant_letter();
    if (variant == 'c') {
        return polar('c');
    }
    // A given standard parallel selects variant B even where the name says A or nothing, since the
    // pole-centred form has no use for such a parallel. The second name is tested by itself
    // because it is not in the alias table.
    if (variant == 'b' || has_parameter("standard_parallel_1") || has_parameter("latitude_of_standard_parallel")) {
        return polar('b');
    }
    return polar('a');
}

std::unique_ptr<map_projection> map_projection_factory::equidistant_family() const
{
    if (contains("spherical")) {
        // A generic lambda because the body is either a datum_sphere or the datum_ellipsoid, two
        // types that the spherical class both accepts. The declared return type converts each
        // result to the base pointer.
        const auto build = [&](const auto& body) -> std::unique_ptr<map_projection> {
            if (has_parameter("standard_parallel_1")) {
                return std::make_unique<equidistant_cylindrical_spherical>(
                    body, origin(), angular_value("standard_parallel_1"), false_origin(), scale_factor_value());
            }
            return std::make_unique<equidistant_cylindrical_spherical>(body, origin(), false_origin(),
                                                                       scale_factor_value());
        };
        if (has_parameter("radius_of_auxiliary_sphere")) {
            // The radius is read as a length, so it follows the linear unit and is in metres here.
            const datum_sphere sphere("spherical", linear_value("radius_of_auxiliary_sphere"));
            return build(sphere);
        }
        return build(ellipsoid_);
    }
    // "Spherical" names have been dealt with above, so this and the line below it build the
    // ellipsoidal form, with the standard parallel when there is one and a fixed scale of 1
    // otherwise.
    if (has_parameter("standard_parallel_1")) {
        return std::make_unique<equidistant_cylindrical>(ellipsoid_, angular_value("central_meridian"),
                                                         angular_value("standard_parallel_1"), false_origin());
    }
    return std::make_unique<equidistant_cylindrical>(ellipsoid_, origin(), false_origin(), 1.0);
}

std::unique_ptr<map_projection> map_projection_factory::hotine_a() const
{
    const double azimuth = angular_value("azimuth");
    // Tested by presence, not by value, so an explicit grid angle of 0 is kept and only a missing
    // one takes the azimuth.
    const double gamma = has_parameter("rectified_grid_angle") ? angular_value("rectified_grid_angle") : azimuth;
    return std::make_unique<hotine_oblique_mercator>(ellipsoid_, centre(), false_origin(), scale_factor_value(),
                                                     azimuth, gamma,
                                                     hotine_oblique_mercator::false_origin_at::natural_origin);
}

std::unique_ptr<map_projection> map_projection_factory::hotine_b() const
{
    // Texts without a rectified grid angle (ESRI's Hotine_Oblique_Mercator_Azimuth_Center) mean
    // the grid angle of the initial line, as for variant A.
    const double azimuth = angular_value("azimuth");
    const double gamma = has_parameter("rectified_grid_angle") ? angular_value("rectified_grid_angle") : azimuth;
    return std::make_unique<hotine_oblique_mercator>(ellipsoid_, centre(), false_origin(), scale_factor_value(),
                                                     azimuth, gamma,
                                                     hotine_oblique_mercator::false_origin_at::projection_centre);
}

std::unique_ptr<map_projection> map_projection_factory::swiss_oblique() const
{
    // Azimuth and grid angle are both fixed at 90 degrees, an initial line running due east
    // through the centre, so neither is read from the text.
    return std::make_unique<hotine_oblique_mercator>(ellipsoid_, centre(), false_origin(), scale_factor_value(),
                                                     quarter_turn, quarter_turn,
                                                     hotine_oblique_mercator::false_origin_at::projection_centre);
}

std::unique_ptr<map_projection> map_projection_factory::laborde() const
{
    // Uses the projection centre like the Hotine forms, but has no separate grid angle.
    return std::make_unique<laborde_oblique_mercator>(ellipsoid_, centre(), false_origin(), scale_factor_value(),
                                                      angular_value("azimuth"));
}

std::unique_ptr<map_projection> map_projection_factory::pseudo() const
{
    return with_origin_and_scale<pseudo_mercator>();
}

std::unique_ptr<map_projection> map_projection_factory::transverse() const
{
    // A zoned grid system by its name, or by the parameters that only it has (as texts naming it
    // plain Transverse Mercator carry them): one Transverse Mercator on a zero central meridian
    // would put its points thousands of kilometres off.
    if (contains("zoned") || has_parameter("zone_width") || has_parameter("initial_longitude")) {
        return zoned_grid();
    }
    return with_origin_and_scale<transverse_mercator>();
}

std::unique_ptr<map_projection> map_projection_factory::zoned_grid() const
{
    // Tested first because a missing value would silently read as 0: a missing initial longitude
    // would number the zones from Greenwich. The throw carries a reason to the caller.
    if (!has_parameter("initial_longitude") || !has_parameter("zone_width")) {
        throw out_of_range_parameter{"A zoned grid system needs both initial_longitude and zone_width."};
    }
    // The general limit for angles is applied here; the test below then asks the class whether a
    // zone this wide works with this ellipsoid and scale. A 6 degree zone arrives as about 0.10472
    // radians.
    const double width = angular_value("zone_width");
    const double k0 = scale_factor_value();
    if (!transverse_mercator_zoned_grid::usable_zone_width(width, ellipsoid_.semi_major_axis, k0)) {
        throw out_of_range_parameter{"Parameter zone_width is out of range."};
    }
    return std::make_unique<transverse_mercator_zoned_grid>(
        ellipsoid_, geographic_origin{angular_value("initial_longitude"), angular_value("latitude_of_origin")}, width,
        false_origin(), k0);
}

std::unique_ptr<map_projection> map_projection_factory::mercator_a() const
{
    return with_origin_and_scale<mercator>();
}

std::unique_ptr<map_projection> map_projection_factory::mercator_b() const
{
    // No scale factor is passed, because in this form the standard parallel defines the scale.
    return std::make_unique<mercator>(ellipsoid_, angular_value("central_meridian"),
                                      angular_value("standard_parallel_1"), false_origin());
}

std::unique_ptr<map_projection> map_projection_factory::mercator_c() const
{
    // The names of the false origin are asked for first, so that they win when the text also has a
    // central_meridian or latitude_of_origin. Without them the usual origin names serve.
    const double longitude = has_parameter("longitude_of_false_origin") ? angular_value("longitude_of_false_origin")
                                                                        : angular_value("central_meridian");
    const double latitude = has_parameter("latitude_of_false_origin") ? angular_value("latitude_of_false_origin")
                                                                      : angular_value("latitude_of_origin");
    return std::make_unique<mercator>(ellipsoid_, longitude, latitude, angular_value("standard_parallel_1"),
                                      false_origin());
}

std::unique_ptr<map_projection> map_projection_factory::lcc_1sp() const
{
    // In the west orientated form eastings grow towards the west, so building it as the ordinary
    // cone would mirror the map.
    if (contains("west")) {
        return with_origin_and_scale<lambert_conic_conformal_1sp_west>();
    }
    return with_origin_and_scale<lambert_conic_conformal_1sp>();
}

std::unique_ptr<map_projection> map_projection_factory::lcc_2sp() const
{
    // Read into locals before anything else, so a bad parallel is reported ahead of a bad origin
    // or scale factor.
    const double phi1 = angular_value("standard_parallel_1");
    const double phi2 = angular_value("standard_parallel_2");
    if (contains("belgium")) {
        return std::make_unique<lambert_conic_conformal_2sp_belgium>(ellipsoid_, origin(), false_origin(),
                                                                     scale_factor_value(), phi1, phi2);
    }
    // The factor of the Michigan form usually comes as ellipsoid_scaling_factor, which the alias
    // table maps to scale_factor.
    if (contains("michigan")) {
        return std::make_unique<lambert_conic_conformal_2sp_michigan>(ellipsoid_, origin(), false_origin(),
                                                                      scale_factor_value(), phi1, phi2);
    }
    return std::make_unique<lambert_conic_conformal_2sp>(ellipsoid_, origin(), false_origin(), scale_factor_value(),
                                                         phi1, phi2);
}

std::unique_ptr<map_projection> map_projection_factory::laea() const
{
    // Chosen by the longitude alone: a text with longitude_of_center has its latitude read as
    // latitude_of_center too, never mixed with latitude_of_origin.
    const geographic_origin at = has_parameter("longitude_of_center") ? centre() : origin();
    return std::make_unique<lambert_azimuthal_equal_area>(ellipsoid_, at, false_origin(), scale_factor_value());
}

std::unique_ptr<map_projection> map_projection_factory::polar(char variant) const
{
    double parallel = 0.0;
    if (variant == 'a') {
        // The origin of the pole-centred form is a pole. A latitude of origin away from the
        // poles names the latitude of true scale, as many WKT writers put the parallel of the
        // standard-parallel form; read that way rather than as a pole, which moves every point.
        const double latitude = angular_value("latitude_of_origin");
        // The inner fabs treats both poles alike, so -90 degrees passes as well. A latitude of 70
        // degrees, about 1.2217 radians, is 0.349 away from the pole and is taken as the parallel
        // of true scale.
        if (std::fabs(std::fabs(latitude) - quarter_turn) <= polar_origin_tolerance) {
            return with_origin_and_scale<polar_stereographic>();
        }
        return std::make_unique<polar_stereographic>(ellipsoid_, angular_value("central_meridian"), latitude,
                                                     false_origin(), 2);
    }
    // Used for variants B and C. The latitude of origin comes last, for texts that name the
    // variant but give its parallel as the origin.
    if (has_parameter("standard_parallel_1")) {
        parallel = angular_value("standard_parallel_1");
    } else if (has_parameter("latitude_of_standard_parallel")) {
        parallel = angular_value("latitude_of_standard_parallel");
    } else {
        parallel = angular_value("latitude_of_origin");
    }
    // The last argument tells the class which variant to build, 2 for B and 3 for C. For C the
    // easting and northing at the false origin arrive through the aliases of false_easting and
    // false_northing.
    return std::make_unique<polar_stereographic>(ellipsoid_, angular_value("central_meridian"), parallel,
                                                 false_origin(), variant == 'b' ? 2 : 3);
}

} // namespace

// The one public entry. An empty result means an unknown name or unusable values, so callers must
// test the pointer; `reason` may be null and is touched only for a value out of range.
std::unique_ptr<map_projection> make_map_projection(const datum_ellipsoid& ellipsoid, const std::string& name,
                                                    const wkt_parameter_list& parameters,
                                                    const unit_of_measure& angular_unit,
                                                    const unit_of_measure& linear_unit,
                                                    const unit_of_measure& scale_unit, std::string* reason)
{
    try {
        // The factory is a temporary that lives until create() has returned, which covers the
        // references it holds.
        return map_projection_factory(ellipsoid, name, parameters, angular_unit, linear_unit, scale_unit).create();
    } catch (const not_finite&) {
        // The factory's two exception structs do not derive from std::exception, so each needs its
        // own handler; without them they would escape to the caller.
        return nullptr;
    } catch (const out_of_range_parameter& e) {
        // The text is appended, so whatever the caller already collected in the string stays in
        // front of it.
        if (reason != nullptr) {
            *reason += e.text;
        }
        return nullptr;
    } catch (const std::exception&) {
        // A class that refuses its defining values (for example a cone whose parallels meet at
        // a pole) yields no projection, never a half-built one.
        return nullptr;
    }
}

} // namespace Vexlo::geo2
