// The legacy shift codes that the set-up records carry for datum transformations: the shift
// type (RecId 206 offset 20, RecId 13 offset 46) and the shift model id, derived from geo2
// transformations and from the EPSG method of a shift model, and their display names. Pure
// functions over fixed tables; callable from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace Vexlo::geo2 {
class transformation;
}

namespace Vexlo::geo2::db {

// The legacy shift type (want_type) or the shift model id of an EPSG method code; the file
// name (compared without regard to case) decides only for the methods 9613 and 9633. -1 for a
// method without a legacy code.
int32_t shift_type_from_method(int32_t epsg_method, const std::string& shift_file, bool want_type);

// The legacy shift type (want_type) or shift model id of a geo2 transformation; -1 for none.
int32_t shift_code_of_transformation(const transformation* t, bool want_type);

// The display name of a legacy shift type; "UNSUPPORTED" for an unknown one.
std::string shift_type_name(int32_t code);

// Shift types used by the formatter and the reader.
inline constexpr int32_t shift_seven_parameter = 0;
inline constexpr int32_t shift_north_sea = 1;
inline constexpr int32_t shift_nadcon = 2;
inline constexpr int32_t shift_harn = 3;
inline constexpr int32_t shift_ostn02 = 6;
inline constexpr int32_t shift_osi = 7;
inline constexpr int32_t shift_rdnaptrans_2018 = 9;
inline constexpr int32_t shift_ten_parameter = 10;
inline constexpr int32_t shift_molodensky = 11;
inline constexpr int32_t shift_ntv2 = 12;
inline constexpr int32_t shift_ostn15 = 16;
inline constexpr int32_t shift_pseudo_rd = 19;
inline constexpr int32_t shift_time_dependent = 20;
inline constexpr int32_t shift_time_dependent_ten = 30;
inline constexpr int32_t shift_prime_meridian = 8900;

} // namespace Vexlo::geo2::db
