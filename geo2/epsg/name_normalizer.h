// The name normaliser of the EPSG manager: turns any name into an identifier-like WKT name (the
// keys of the manager's name maps, generated names, WKT projection names), and removes the
// name-style prefixes again from names read back. Pure text operations.
#pragma once

#include <string>

namespace Vexlo::geo2::epsg_db {

// Letter-case modes of the normaliser; any other value leaves the letters unchanged.
inline constexpr int name_case_keep = 0;
inline constexpr int name_case_upper = 1;
inline constexpr int name_case_lower = 2;
// Lower case, then each '_'-separated word of more than three characters capitalised and each
// shorter word upper-cased ("X_Axis_Translation", "WGS_84").
inline constexpr int name_case_words = 4;

// Every character other than an ASCII letter, a digit or '+' becomes '_', runs of '_' collapse,
// trailing '_' go, the case mode applies, and `prefix` is put before the result. False, with
// `name` untouched, when `name` is empty; a name of punctuation only becomes `prefix` alone.
bool to_wkt_name(const std::string& prefix, std::string& name, int name_case);
std::string wkt_name(const std::string& prefix, const std::string& name, int name_case);
std::string normalized_name(const std::string& name, int name_case);
bool normalize_name(std::string& name, int name_case);

// Removes the prefixes of the naming styles ("D_", "D ", "FD_" for datums; "F?_", "GCS_" for
// systems) from `name` in place.
void strip_name_prefix(std::string& name, bool datum);

// Every run of two or more copies of `c` reduced to one copy.
void collapse_repeats(std::string& text, char c);

} // namespace Vexlo::geo2::epsg_db
