// A grid model definition as a plain value: carries a model's parameters between the model lists,
// the setup records and the vertical models without loading anything. Adds a text form of the
// whole parameter set, a marker for "no model", and the search of a TIN model file in the model
// directories of the geodetic settings.
#pragma once

#include "geo2/grids/grid_model_item.h"

#include <string>
#include <utility>
#include <vector>

namespace Vexlo::geo2 {

// (id, text) pairs in the order they are applied or listed.
using grid_model_parameter_list = std::vector<std::pair<int32_t, std::string>>;

class grid_model_parameters : public grid_model_item {
public:
    grid_model_parameters() = default;
    // The default set, then each pair applied in order (without notification).
    explicit grid_model_parameters(const grid_model_parameter_list& list);
    // The definition part of any grid model, its marks included.
    explicit grid_model_parameters(const grid_model_item& item) : grid_model_item(item) {}
    grid_model_parameters(const grid_model_parameters&) = default;
    grid_model_parameters& operator=(const grid_model_parameters& other)
    {
        grid_model_item::operator=(other);
        return *this;
    }
    ~grid_model_parameters() override = default;

    // The set that stands for no model: code -1 (and, without authority, "VEXLO" -1).
    static grid_model_parameters invalid();

    // Nothing is built from a parameter set.
    void prepare() override {}

    void set_parameters(const grid_model_parameter_list& list);
    // (id, text) for every id from 0 to 27 that has_parameter reports.
    grid_model_parameter_list parameters() const;
    bool is_valid() const { return code() != -1; }

    // locate_model_file in the geoid (model kind 1) or shift (model kind 2) directories.
    bool locate_geoid_model(const std::string& file_name);
    bool locate_shift_model(const std::string& file_name);
    // Only TIN model files (".sgfvom", ".pro") are searched, by the last element of the name. When
    // a directory of the kind holds it, the file name and its folder are stored (unmarked for
    // notification), prepare runs, and the answer is true; otherwise nothing changes.
    bool locate_model_file(const std::string& file_name, int32_t model_kind);
};

} // namespace Vexlo::geo2
