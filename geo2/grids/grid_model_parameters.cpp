/*
 * Turns a grid model definition into a list of id and text pairs and back, and finds the installed
 * copy of a TIN model file for it. The pairs go one by one through the keyword setter of the base
 * class without notification, so a later pair can override what an earlier one set. A file search
 * writes the name and folder only after it has succeeded.
 */
#include "geo2/grids/grid_model_parameters.h"

#include "geo2/grids/settings.h"

#include "foundation/base/unicode.h"

#include <exception>

namespace Vexlo::geo2 {

grid_model_parameters::grid_model_parameters(const grid_model_parameter_list& list) { set_parameters(list); }

grid_model_parameters grid_model_parameters::invalid()
{
    grid_model_parameters none;
    none.set_code(-1, false);
    return none;
}

void grid_model_parameters::set_parameters(const grid_model_parameter_list& list)
{
    for (const auto& [parameter, text] : list) {
        set_parameter_text(static_cast<id>(parameter), text, false);
    }
}

grid_model_parameter_list grid_model_parameters::parameters() const
{
    grid_model_parameter_list out;
    // Ascending ids matter when the list is applied again: setting the file format (15) resets the
    // unit code to the format's default, so the unit code (16) has to come after it.
    for (int32_t i = 0; i < grid_model_parameter_count; ++i) {
        if (has_parameter(static_cast<id>(i))) {
            out.emplace_back(i, parameter_text(static_cast<id>(i)));
        }
    }
    return out;
}

bool grid_model_parameters::locate_geoid_model(const std::string& file_name)
{
    return locate_model_file(file_name, 1);
}

bool grid_model_parameters::locate_shift_model(const std::string& file_name)
{
    return locate_model_file(file_name, 2);
}

bool grid_model_parameters::locate_model_file(const std::string& file_name, int32_t model_kind)
{
    if (!is_tin_model_file(file_name)) {
        return false;
    }
    // The last element, after either kind of separator: names may come from Windows set-ups.
    const size_t cut = file_name.find_last_of("/\\");
    const std::string last = cut == std::string::npos ? file_name : file_name.substr(cut + 1);
    std::string folder;
    std::string installed;
    try {
        // Whatever the case of its name.
        std::u16string found;
        installed = utf16_to_utf8(settings::find_existing_model_file(utf8_to_utf16(last), model_kind, &found));
        folder = utf16_to_utf8(found);
    } catch (const std::exception&) {
        return false; // a name that is no valid UTF-8 names no file
    }
    if (folder.empty()) {
        return false;
    }
    // The stored name is what follows the folder in the path returned by the search, not the
    // caller's text, so that path has to begin with exactly the folder.
    set_file_name(installed.substr(folder.size()), false);
    set_file_path(folder, false);
    prepare();
    return true;
}

} // namespace Vexlo::geo2
