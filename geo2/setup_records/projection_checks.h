// Whether the values of a set-up's projection record define a projection at all. Both geodesy
// libraries read the record (geo2's set-up reader and the classic datum transformation) and
// refuse a projection whose values leave it undefined, with the reason this gives, rather than
// compute with it: a scale factor of 0 maps every point onto the false origin and has no way
// back; a latitude beyond a pole, or a value that is not a number, is no projection parameter.
//
// Only what leaves the projection undefined is refused, never a value a real set-up may hold:
// every latitude from pole to pole, every angle within one turn either way, any false origin.
#pragma once

#include <cstdint>
#include <string>

namespace Vexlo::geo2::db {

// The scale factors a projection may have: from 1e-6 to 1e6. Beyond them no position on the
// earth keeps a millimetre's resolution on the grid (or back on the ellipsoid), and the tangent
// plane's transform has no inverse in double precision (its determinant, the cube of the scale,
// leaves the range of doubles near 1e-103 and 1e103).
inline constexpr double smallest_scale_factor = 1e-6;
inline constexpr double largest_scale_factor = 1e6;

// Why the projection of `kind` (1 to 23, the set-up's projection kinds) with the parameters P1 to
// P7 of its record (as the classic set-up block holds them: angles in radians, lengths in any
// unit, P5 the record's scale factor: the tangent plane's divisor of its east, north and up) is
// undefined; empty when it is defined, and for kind 0 (none), 1000 (geographic) and unknown
// kinds, which have no parameter record. Only the parameters the kind's method uses are judged
// (a field a method does not use is written 0 and means nothing): every such parameter is a
// finite number; the scale factor lies from 1e-6 to 1e6; latitudes (of origin, standard
// parallels) lie within the poles; the longitude of origin and the other angles (azimuth, grid
// angle, the tangent plane's orientation) within one turn either way; and, per kind, the
// Lambert cones (kinds 5, 6,
// 20, 21, 22) have no standard parallel at a pole (of kinds 5 and 20 the latitude of origin is
// their standard parallel too), the Lambert and Albers (19) cones are no
// cylinders (a cone constant of 0: one standard parallel on the equator, or two symmetric about
// it), the Mercator (7) and oblique Mercator (9, 13) have their origin off the poles, and the
// equirectangular kinds (15, 16) have their standard parallel off the poles and a sphere radius
// above 0. Within 1e-10 radians of the equator or a pole counts as on it.
std::string projection_record_problem(int32_t kind, const double parameters[7]);

// Whether the method of projection `kind` (P1 to P7 as above) uses the record's scale factor P5.
// The New Zealand Map Grid (11), the Lambert azimuthal equal area (18), the Albers (19) and the
// Michigan Lambert (22, its own ellipsoid scaling factor) take none, nor does a polar
// stereographic (10) given by a standard parallel short of the pole, whose scale that parallel
// fixes.
bool projection_kind_uses_scale_factor(int32_t kind, const double parameters[7]);

// Whether the stereographic (10) is a polar one: a standard parallel P6 is given. Its origin is
// then the pole of that parallel's sign whatever P1 says.
inline bool polar_stereographic_record(int32_t kind, const double parameters[7])
{
    return kind == 10 && parameters[5] != 0.0;
}

// A usable scale factor: a finite number from smallest_scale_factor to largest_scale_factor.
bool usable_scale_factor(double k);

} // namespace Vexlo::geo2::db
