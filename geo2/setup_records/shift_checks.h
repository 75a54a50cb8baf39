// Whether the values of a set-up's datum-shift record define a datum shift at all. geo2's set-up
// reader refuses the set-up's datum shifts when a record it places has values that define none,
// and the coordinate-system text of such a set-up is not written: a value that is not a number,
// or one of a size no datum shift has, would leave the shift undefined or every point converted
// far off the earth (or refused for an overflow), while a text would declare a definite system.
//
// Only what leaves the shift undefined is refused, never a value a real set-up may hold: any
// translation or centre within 1e12 m (some 80,000 times the earth's diameter), any rotation
// within one turn either way, any scale change that keeps the scale factor within the range a
// projection's may have.
#pragma once

#include <cstdint>
#include <string>

namespace Vexlo::geo2::db {

// The largest translation, centre coordinate or translation rate (per year) of a datum shift:
// 1e12 m. Beyond it a shifted point keeps no tenth of a millimetre in double precision (the
// earth's diameter is 1.3e7 m).
inline constexpr double largest_shift_translation = 1e12;

// The values a shift type computes with (the record's translations, rotations and scale change,
// and the companions applied with it): false for the grid types, the North Sea shift and the
// types no library builds, which take none of them (a field they do not use means nothing).
bool shift_type_uses_values(int32_t type);

// Why the values of a datum-shift record (RecId 206: translations at 32, rotations at 56 in
// arc-seconds or, with offset 12 set to 1, micro-radians, the scale change at 80 in ppm) and of
// the companions applied with it (the centre record, RecId 188, and the rates record, RecId 246,
// or null) define no datum shift of `type`; empty when they define one or the type uses none.
// Lengths are in the survey unit of `metres_per_unit` metres. Judged: every value is a finite
// number, the translations, centre coordinates and translation rates lie within
// largest_shift_translation, the rotations and their rates within one turn, the scale factor
// 1 + ds / 1e6 and its yearly change within the projection's scale factor range (Molodensky
// shifts: their translations only).
std::string shift_record_problem(int32_t type, const std::string& record, const std::string* centre,
                                 const std::string* rates, double metres_per_unit);

} // namespace Vexlo::geo2::db
