/*
 * Reads a WKT text holding a TRANSFORM into the description of a grid-shift model, and finds such
 * descriptions again by grid file, EPSG codes or identifier. read_wkt parses the text, walks the
 * TRANSFORM's children and stores the grid file under the key that shift_file_key makes.
 * matches_shift_file reduces a queried file with shift_file_lookup_key and compares the two, so
 * both reductions must change together or a stored grid is no longer found. The list's lookups
 * hand predicates over the descriptions to the base class, and to_grid_model_parameters passes a
 * description on in the form the grid code uses.
 */
#include "geo2/wkt/shift_model_list.h"

#include "geo2/wkt/const_wkt_object.h"
#include "geo2/wkt/model_description.h"
#include "geo2/wkt/wkt_keywords.h"

#include "foundation/files/path_helpers.h"
#include "foundation/text/string_compare.h"

namespace Vexlo::geo2::wkt {

namespace {

// The file name without folders ('/' or '\') and without its last extension.
std::string file_stem(const std::string& value) { return path_without_extension(path_file_name(value)); }

// Case counts for the endings of stems, unlike for extensions and parameter names: "zonE" loses
// its last letter, "zone" keeps it.
bool ends_with_exact(const std::string& text, const std::string& suffix) { return ends_with(text, suffix, false); }

// The stem without the first of the one-letter endings it has, else without the three-letter one.
std::string cut_pair_suffix(std::string stem, const char* letter_a, const char* letter_b, const char* long_ending)
{
    // A match proves that the stem has at least one character, so pop_back never meets an empty
    // string. One letter goes at most: "R12XE" becomes "R12X".
    if (ends_with_exact(stem, letter_a) || ends_with_exact(stem, letter_b)) {
        stem.pop_back();
    } else if (ends_with_exact(stem, long_ending)) {
        // For "R12X2C" the final "C" fails both one-letter tests, and cutting three of its six
        // characters leaves "R12".
        stem.resize(stem.size() - 3);
    }
    return stem;
}

} // namespace

std::string shift_file_key(const std::string& value, const std::string& parameter_name)
{
    if (::equals(parameter_name, kw::latitude_and_longitude_difference_file, true)) {
        return value;
    }
    if (::equals(parameter_name, kw::latitude_difference_file, true) ||
        ::equals(parameter_name, kw::longitude_difference_file, true)) {
        // Both files of the pair end at one key: "grids/conus.las" and "grids/conus.los" each give
        // "conus".
        return file_stem(value);
    }
    if (::equals(parameter_name, kw::easting_difference_file, true)) {
        // "R12E.grd" gives "R12" here, and its partner "R12N.grd" gives the same key in the
        // northing branch.
        return cut_pair_suffix(file_stem(value), "E", "X", "X2C");
    }
    if (::equals(parameter_name, kw::northing_difference_file, true)) {
        return cut_pair_suffix(file_stem(value), "N", "Y", "Y2C");
    }
    return value;
}

std::string shift_file_lookup_key(const std::string& file)
{
    if (ends_with(file, ".gsb", true)) {
        return file;
    }
    if (ends_with(file, ".las", true) || ends_with(file, ".los", true)) {
        return file_stem(file);
    }
    // The parameter name is not known for a queried file, so the easting and the northing endings
    // are both tried: "R12E.grd" and "R12N.grd" are looked up as "R12", the key either parameter
    // would have stored.
    if (ends_with(file, ".bin", true) || ends_with(file, ".grd", true)) {
        std::string stem = file_stem(file);
        if (ends_with_exact(stem, "E") || ends_with_exact(stem, "X") || ends_with_exact(stem, "N") ||
            ends_with_exact(stem, "Y")) {
            stem.pop_back();
        } else if (ends_with_exact(stem, "X2C") || ends_with_exact(stem, "Y2C")) {
            stem.resize(stem.size() - 3);
        }
        return stem;
    }
    return file;
}

shift_model_info::shift_model_info(const std::string& text) { (void)read_wkt(text); }

// The nodes used below point into `tree`, which therefore has to live until the end of the method.
// `wkt` is assigned last, so it is still empty when an identifier is refused. The reset clears
// `path` too, which is why a caller sets it after the read and not before.
bool shift_model_info::read_wkt(const std::string& text)
{
    const const_wkt_object tree(text);
    const const_wkt_object_node* transform = tree.find(kw::TRANSFORM);
    if (transform == nullptr) {
        return false;
    }
    // A description read again starts from nothing, so nothing of an earlier text stays behind.
    reset();
    transform_name = transform->name();
    name = transform_name;
    operation_code = epsg_code_of(*transform);

    // Value 0 of the AUTHORITY is the "VEXLO" matched here, value 1 the identifier. The node is
    // kept because the rebuilt PROJCS below gets a copy of it.
    const const_wkt_object_node* vexlo = transform->find_child_with_value(kw::AUTHORITY, kw::VEXLO);
    if (vexlo != nullptr && !read_vexlo_identifier(vexlo->value(1), id, id_is_number)) {
        return false;
    }

    // A flag and not a test of source_code: a first GEOGCS without an EPSG code leaves source_code
    // at 0, and the second one would then overwrite the source.
    bool first_system = true;
    for (const const_wkt_object_node& child : transform->children) {
        const std::string_view keyword = child.keyword();
        if (keyword == kw::GEOGCS) {
            const int32_t code = epsg_code_of(child);
            datum_ellipsoid e = model_ellipsoid(child);
            if (first_system) {
                source_code = code;
                source_name = child.name();
                source_ellipsoid = e;
                first_system = false;
            } else {
                target_code = code;
                target_name = child.name();
                target_ellipsoid = e;
            }
            continue;
        }
        const const_wkt_object_node* method = nullptr;
        if (keyword == kw::PARAM_MT) {
            method = &child;
        } else if (keyword == kw::CONCAT_MT) {
            // Of a concatenation only the first PARAM_MT named as a grid shift counts. Without
            // one, `method` stays null and the child is passed over like any other keyword.
            for (const const_wkt_object_node& inner : child.children) {
                if (inner.keyword() == kw::PARAM_MT && inner.name() == kw::grid_shift) {
                    method = &inner;
                    break;
                }
            }
        }
        if (method == nullptr) {
            continue;
        }
        method_name = method->name();
        method_code = epsg_code_of(*method);
        // The flag tells a stated accuracy of 0 from a missing parameter, as both leave 0.0 in the
        // field.
        if (const const_wkt_object_node* a = parameter_named(*method, kw::transformation_accuracy)) {
            accuracy = a->value_as_double(1);
            has_accuracy = true;
        }
        for (const const_wkt_object_node& parameter : method->children) {
            if (parameter.keyword() != kw::PARAMETER) {
                continue;
            }
            const std::string parameter_name = parameter.name();
            // The first file parameter ends the search. That is enough for a pair of files, since
            // both names reduce to the same key. "file_format" does not qualify, as it has no
            // underscore before "file".
            if (parameter_name.size() >= 5 && parameter_name.find("_file") != std::string::npos) {
                shift_file = shift_file_key(parameter.value(1), parameter_name);
                break;
            }
        }
    }

    if (target_code == 0) {
        // One geographic system: the model corrects a projected system, and its WKT becomes that
        // system carrying the correction.
        const const_wkt_object_node* projcs = tree.find(kw::PROJCS);
        // Searched only when there is a PROJCS, so a non-null param_mt below also proves that
        // projcs may be dereferenced.
        const const_wkt_object_node* param_mt = projcs != nullptr ? tree.find(kw::PARAM_MT) : nullptr;
        if (projcs != nullptr) {
            projcs_name = projcs->name();
            projcs_code = epsg_code_of(*projcs);
        }
        if (param_mt == nullptr) {
            // Nothing to rebuild: the text read stays the model's WKT.
            wkt = text;
            return true;
        }
        wkt_object rebuilt = to_wkt_object(*projcs);
        // Value 0 is the system's name: a PROJCS "RD New" with a TRANSFORM "Grid 2008" becomes "RD
        // New - Grid 2008".
        rebuilt.set_value(0, projcs_name + " - " + name);
        // The renamed system no longer carries the code of the plain one, which stays available in
        // projcs_code. Removal works by index, so the child is found by its address. The loop has
        // to stop right after it, because `epsg` points into the vector that has just changed.
        if (const wkt_object* epsg = rebuilt.find_child_with_value(kw::AUTHORITY, kw::EPSG)) {
            for (size_t i = 0; i < rebuilt.children.size(); ++i) {
                if (&rebuilt.children[i] == epsg) {
                    rebuilt.remove_child_at(static_cast<unsigned>(i));
                    break;
                }
            }
        }
        rebuilt.add_child(to_wkt_object(*param_mt));
        if (vexlo != nullptr) {
            rebuilt.add_child(to_wkt_object(*vexlo));
        }
        wkt = rebuilt.to_text(false);
        return true;
    }
    wkt = text;
    return true;
}

std::string shift_model_info::wkt_without_vexlo_authority() const
{
    if (operation_code == 0) {
        return wkt;
    }
    // The nodes of read_wkt are not kept, so the stored text is parsed again.
    const const_wkt_object tree(wkt);
    return without_vexlo_authority(tree, wkt);
}

bool shift_model_info::matches_shift_file(const std::string& file) const
{
    return ::equals(shift_file_lookup_key(file), shift_file, true);
}

grid_model_parameters shift_model_info::to_grid_model_parameters() const
{
    if (id == id128{}) {
        return grid_model_parameters::invalid();
    }
    grid_model_parameters p;
    fill_model_parameters(p, {.id = id,
                              .name = name,
                              .operation_code = operation_code,
                              .method_code = method_code,
                              .model_kind = 3, // grid shift model
                              .file = shift_file,
                              .description_path = path,
                              .file_format = file_format,
                              .interpolation_method = interpolation_method,
                              .file_unit = file_unit,
                              .unit = unit,
                              .has_accuracy = has_accuracy,
                              .accuracy = accuracy,
                              .source_ellipsoid = &source_ellipsoid,
                              .source_name = source_name,
                              .target_name = target_name,
                              .area_name = area_name});
    // The ellipsoid read from the WKT comes first, then the one named after the target system. A
    // model with a single geographic system has neither, and its target ellipsoid is left unset.
    if (usable_ellipsoid(target_ellipsoid)) {
        p.set_target_ellipsoid(target_ellipsoid, false);
    } else if (!target_name.empty()) {
        p.set_target_ellipsoid(datum_ellipsoid::from_name(target_name), false);
    }
    if (!projcs_name.empty()) {
        p.set_comment(projcs_name, false);
    }
    return p;
}

// --- list -----------------------------------------------------------------------------------------




shift_model_list::info_ptr shift_model_list::from_shift_file(const std::string& file) const
{
    return find_first([&file](const shift_model_info& m) { return m.matches_shift_file(file); });
}

shift_model_list::info_ptr shift_model_list::from_geogcs_codes(epsg_db::epsg_lookup& epsg, unsigned code_a,
                                                               unsigned code_b, double longitude,
                                                               double latitude) const
{
    // Widened so that the signed model codes and the unsigned arguments compare by value: as
    // 32-bit numbers, -1 and 4294967295 would count as equal.
    const int64_t a = code_a;
    const int64_t b = code_b;
    const auto found = find_all([&](const shift_model_info& m) {
        // The codes are compared first, so the dataset is asked about an area only for models that
        // connect the two systems. Among several matches the first is returned, without any
        // ranking.
        const bool codes = (m.source_code == a && m.target_code == b) || (m.target_code == a && m.source_code == b);
        return codes && model_area_contains(&epsg, m.area_name, longitude, latitude);
    });
    return found.empty() ? info_ptr() : found.front();
}

shift_model_list::info_ptr shift_model_list::from_projcs_code(epsg_db::epsg_lookup& epsg, unsigned code,
                                                              double longitude, double latitude) const
{
    const int64_t wanted = code;
    const auto found = find_all([&](const shift_model_info& m) {
        return (m.projcs_code == wanted || m.second_projcs_code == wanted) &&
               model_area_contains(&epsg, m.area_name, longitude, latitude);
    });
    return found.empty() ? info_ptr() : found.front();
}

std::string shift_model_list::shift_file_from_id(const id128& wanted) const
{
    // The shared pointer keeps the model alive while its key is copied out.
    const info_ptr model = from_id(wanted);
    return model ? model->shift_file : std::string();
}

} // namespace Vexlo::geo2::wkt
