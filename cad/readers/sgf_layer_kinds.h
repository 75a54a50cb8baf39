// The kinds of CAD layers kept in SGF files, named by the file extension. Kinds are one-bit
// values combined into masks; every search and filter list follows the order 1, 2, 4, ..., 128,
// then 4096 (generic "sgf").
#pragma once

#include <filesystem>
#include <string>

namespace Vexlo::cad {

using sgf_layer_kind = int;

namespace sgf_layer {
inline constexpr sgf_layer_kind line_planning = 1;
inline constexpr sgf_layer_kind background = 2;
inline constexpr sgf_layer_kind design_model = 4;
inline constexpr sgf_layer_kind annotation = 8;
inline constexpr sgf_layer_kind vertical_model = 16;
inline constexpr sgf_layer_kind shift_model = 32;
inline constexpr sgf_layer_kind area = 64;
inline constexpr sgf_layer_kind contour_or_sounding = 128;
inline constexpr sgf_layer_kind generic = 4096;
} // namespace sgf_layer

// Extension without the dot ("sgfline", ...); "sgf" for any other value.
std::string sgf_layer_tag(sgf_layer_kind kind);
// "Line Planning", ...; "SGF" for any other value.
std::string sgf_layer_caption(sgf_layer_kind kind);
// The kind whose tag equals the file name's extension ignoring case; generic when none does or
// the name has no extension.
sgf_layer_kind sgf_layer_kind_from_path(const std::filesystem::path& path);
// " (*.tag)|*.tag|"
std::string sgf_filter_pattern(sgf_layer_kind kind);
std::string sgf_extension_filter(const std::string& extension);
// "<caption> Files (*.tag)|*.tag|" for every kind whose bits are all in the mask, then "|".
std::string sgf_file_filter(int mask);
std::string sgf_file_filter_for_kind(sgf_layer_kind kind, const std::string& description);

} // namespace Vexlo::cad
