#include "geo2/grids/model_file_helpers.h"

#include "geo2/grids/model_settings.h"
#include "geo2/grids/settings.h"

#include "foundation/base/unicode.h"
#include "foundation/text/string_compare.h"
#include "foundation/text/string_edit.h"

#include <cmath>
#include <exception>

namespace Vexlo::geo2 {

namespace {

constexpr int32_t geoid_models = 1;
constexpr uint16_t height_only = 0x00F0;

void locate_in_geoid_folders(grid_model_item& model)
{
    // The folder that holds the file, and its name as installed there (whatever its case).
    std::string folder;
    std::string installed;
    try {
        std::u16string found;
        installed = utf16_to_utf8(
            settings::find_existing_model_file(utf8_to_utf16(model.file_name()), geoid_models, &found));
        folder = utf16_to_utf8(found);
    } catch (const std::exception&) {
        folder.clear(); // a name that is no valid UTF-8 names no file
        installed.clear();
    }
    if (installed.size() > folder.size()) {
        model.set_file_name(installed.substr(folder.size()), false);
    }
    model.set_file_path(folder, false);
}

} // namespace

std::string model_interpolation(const grid_model_item& model)
{
    const std::string keyword = model.interpolation_keyword();
    if (!keyword.empty()) {
        return to_lower_copy(keyword);
    }
    const std::string format = to_lower_copy(model.file_format_text());
    if (!format.empty() && (format.find("sgf") != std::string::npos || format.find("pro") != std::string::npos)) {
        return "tin";
    }
    const std::string file = to_lower_copy(model.file_name());
    if (!file.empty() && (file.find(".sgfvom") != std::string::npos || file.find(".sgf") != std::string::npos ||
                          file.find(".pro") != std::string::npos)) {
        return "tin";
    }
    return "";
}

std::unique_ptr<shift> make_model_shift(grid_model_item& model)
{
    const std::string k = model_interpolation(model);
    if (k == "tin") {
        auto s = std::make_unique<shift_tin>();
        s->interpolation = 2;
        s->dimension = height_only;
        s->format_id = model.file_format();
        s->tin_file = resolve_model_file(model);
        return s;
    }
    if (k == "bilinear" || k == "spline") {
        auto s = std::make_unique<shift_grid>();
        s->interpolation = k == "bilinear" ? 0 : 1;
        s->dimension = height_only;
        s->format_id = model.file_format();
        s->height_file = resolve_model_file(model);
        s->mask_value = std::fabs(model.data_mask()) <= 2.220446049250313e-16 ? 0.0 : grid_mask_value();
        return s;
    }
    return nullptr;
}

std::string resolve_model_file(grid_model_item& model)
{
    const std::string name = model.file_name();
    if (name.empty()) {
        return "";
    }
    if (ends_with(name, ".pro", true)) {
        model.set_file_name(name.substr(0, name.size() - 4) + ".sgfvom", false);
        locate_in_geoid_folders(model);
    } else if (model.file_path().empty()) {
        locate_in_geoid_folders(model);
    }
    return model.full_file_name();
}

} // namespace Vexlo::geo2
