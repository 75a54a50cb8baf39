// From a grid model definition to what a geoid model applies: the interpolation keyword that
// tells a TIN model from a grid model, the shift definition that carries the model's file, and
// the model file's full path once it has been located in the geoid model directories.
#pragma once

#include "geo2/grids/grid_model_item.h"
#include "geo2/grids/shift.h"

#include <memory>
#include <string>

namespace Vexlo::geo2 {

// Lower case: the model's interpolation text ("bilinear", "spline", "tin") when it has one;
// else "tin" when the file format's text holds "sgf" or "pro", or the file name holds ".sgfvom",
// ".sgf" or ".pro" (any case); else "".
std::string model_interpolation(const grid_model_item& model);

// A height shift (dimension 0xF0) for the model, with its format and located file: a shift_tin
// (interpolation 2) for "tin"; a shift_grid (interpolation 0 or 1) for "bilinear" and "spline",
// whose mask value is 0 when the model's data mask is 0, else the library's grid mask value.
// Empty for any other interpolation.
std::unique_ptr<shift> make_model_shift(grid_model_item& model);

// The model file's full path, "" when the model names no file. A ".pro" name becomes the same
// name with ".sgfvom" and is looked up again; another name is looked up only when the model has
// no directory. Looking up searches the geoid model directories and stores the folder found as
// the model's directory (empty when none holds the file).
std::string resolve_model_file(grid_model_item& model);

} // namespace Vexlo::geo2
