// Adding coordinate reference systems given as WKT to the collection: repairing the text, finding
// an equal system already held, and storing a new one among the user-defined systems.
#include "geo2/chains/collection.h"

#include "geo2/chains/reference_chain.h"
#include "geo2/wkt/const_wkt_object.h"
#include "geo2/wkt/wkt_tokenizer.h"
#include "geo2/wkt/wkt_utilities.h"

namespace Vexlo::geo2 {

namespace {

constexpr const char* invalid_crs_message = "Could not add Coordinate Reference System. It may be an invalid WKT string. ";

// The text re-joined from its tokens: no white space or line breaks between tokens.
std::string compact_text(const std::string& text)
{
    wkt::wkt_tokenizer tokenizer;
    return wkt::tokens_to_text(wkt::tokenize_wkt(tokenizer, text.data(), text.size()));
}

bool holds_parameter_named(const wkt::wkt_object& node, const char* name)
{
    return node.find_named("PARAMETER", name) != nullptr;
}

// The top node of a parsed text: the tree itself when it has a keyword or values, else its first
// top-level node (null when it has none).
wkt::wkt_object* top_node(wkt::wkt_object& tree)
{
    // A root with neither keyword nor values only holds the top-level nodes, so the first of them
    // is used. The pointer leads into the tree and ends with its content.
    if (!tree.keyword.empty() || tree.value_count() != 0) {
        return &tree;
    }
    return tree.children.empty() ? nullptr : &tree.children.front();
}

} // namespace

// The widest system found wins, since a projected or compound system also brings its geographic
// base. With compound 0, projected 32633 and geographic 4326 the result is 32633. An incomplete
// identification gives 0.
int64_t GeoCollection::best_code(const epsg_db::crs_identification& identification)
{
    if (!identification.complete) {
        return 0;
    }
    return identification.compound_code != 0    ? identification.compound_code
           : identification.projected_code != 0 ? identification.projected_code
                                                : identification.geographic_code;
}

bool GeoCollection::is_engineering(const epsg_db::crs_identification&, const wkt::wkt_object& tree)
{
    if (tree.find("FITTED_CS") != nullptr) {
        return true;
    }
    for (const wkt::wkt_object& top : tree.children) {
        const wkt::wkt_object* transform = top.keyword == "TRANSFORM" ? &top : top.find("TRANSFORM");
        if (transform == nullptr) {
            continue;
        }
        for (const wkt::wkt_object& child : transform->children) {
            if (child.keyword == "PARAM_MT" && child.has_value("engineering")) {
                return true;
            }
        }
    }
    return false;
}

// Turns the GEOCCS node into a GEOGCS in place and prints the whole tree. The result is written
// only when true is returned, so the caller's string stays as it was for other systems.
bool GeoCollection::geocentric_to_geographic(const std::string& text, std::string& result)
{
    wkt::wkt_object tree;
    tree.parse(text.data(), text.size());
    wkt::wkt_object* geocentric = tree.find("GEOCCS");
    if (geocentric == nullptr) {
        return false;
    }
    geocentric->keyword = "GEOGCS";
    // Going backwards keeps the indexes still to be visited valid after a removal. With five
    // children the loop visits 4, 3, 2 and 1; child 0 is kept whatever it is.
    for (size_t i = geocentric->children.size(); i-- > 1;) {
        const std::string& keyword = geocentric->children[i].keyword;
        if (keyword == "AXIS" || keyword == "UNIT") {
            geocentric->remove_child_at(static_cast<unsigned>(i));
        }
    }
    std::string messages;
    // Filled by the axes query and then used to ask for the unit, so the two calls must stay in
    // this order.
    int64_t unit_code = 0;
    // The ellipsoidal 3D coordinate system: latitude, longitude (degrees), ellipsoidal height.
    const std::string axes_text = epsg_->get_axes_wkt(6424, unit_code, messages);
    const std::string unit_text = epsg_->get_unit_wkt(unit_code, messages);
    wkt::wkt_object axes;
    axes.parse(axes_text.data(), axes_text.size());
    // Only latitude and longitude are taken over; the height axis has no place in a
    // two-dimensional GEOGCS.
    for (size_t i = 0; i < axes.children.size() && i < 2; ++i) {
        geocentric->add_child(axes.children[i]);
    }
    wkt::wkt_object unit;
    unit.parse(unit_text.data(), unit_text.size());
    if (!unit.children.empty()) {
        geocentric->add_child(unit.children.front());
    }
    result = tree.to_text();
    return true;
}

bool GeoCollection::rename_projection(wkt::wkt_object& tree)
{
    wkt::wkt_object* projection = tree.find("PROJECTION");
    if (projection == nullptr) {
        return false;
    }
    static const std::pair<const char*, const char*> renames[] = {
        {"Double_Stereographic", "Oblique Stereographic"},
        {"Hotine_Oblique_Mercator_Azimuth_Natural_Origin", "Hotine Oblique Mercator"},
        {"Rectified_Skew_Orthomorphic_Natural_Origin", "Hotine Oblique Mercator"},
        {"Hotine_Oblique_Mercator_Azimuth_Center", "Oblique Mercator"},
        {"Rectified_Skew_Orthomorphic_Center", "Oblique Mercator"},
        {"Stereographic_North_Pole", "Polar Stereographic"},
        {"Stereographic_South_Pole", "Polar Stereographic"},
        {"FPC_Stereographic_North_Pole", "Polar Stereographic"},
        {"Gauss_Kruger", "Transverse Mercator"},
    };
    const std::string name = projection->name();
    // The comparison is exact and case-sensitive, and a name outside the table leaves the tree
    // alone. For example, "Gauss_Kruger" becomes "Transverse Mercator".
    for (const auto& [found, replacement] : renames) {
        if (name == found) {
            return projection->set_value(0, replacement);
        }
    }
    return false;
}

// Nothing of the WKT2 text is translated: its EPSG id, or failing that its name, selects a
// definition that replaces the entire tree. When no definition turns up, the tree keeps its WKT2
// form and false is returned.
bool GeoCollection::convert_wkt2(wkt::wkt_object& tree)
{
    const wkt::wkt_object* top = top_node(tree);
    if (top == nullptr) {
        return false;
    }
    bool wkt2 = false;
    for (const char* keyword : {"GEODCRS", "GEODETICCRS", "PROJCRS", "PROJECTEDCRS", "COMPOUNDCRS"}) {
        wkt2 = wkt2 || top->keyword == keyword;
    }
    if (!wkt2) {
        return false;
    }
    std::string definition;
    // Value 0 of the ID node is the authority and value 1 the code, so ID["EPSG",32633] gives
    // 32633. Once such a node exists the name is not tried, even if the code leads to no
    // definition.
    if (const wkt::wkt_object* id = top->find_child_with_value("ID", "EPSG"); id != nullptr) {
        int64_t code = id->value_as_int(1);
        const std::string kind = epsg_->get_crs_kind(code);
        if (kind == "geocentric" || kind == "geographic 3D") {
            code = epsg_->geographic_2d_crs_of(code, kind);
        }
        definition = wkt_by_code(static_cast<int32_t>(code));
    } else {
        definition = wkt_by_name(top->name());
    }
    if (definition.empty()) {
        return false;
    }
    wkt::wkt_object replacement;
    replacement.parse(definition.data(), definition.size());
    // Both top and id point into the old tree, so neither may be used after this assignment.
    tree = std::move(replacement);
    return true;
}

// Replaces a node that names only a geoid file by the full parameters of that model. True means
// that the replacement came from the geoid list; in the cases that return false the node is
// unchanged, except for the TIN files handled below.
bool GeoCollection::complete_geoid_param_mt(const wkt::geoid_model_list* list, wkt::wkt_object& node)
{
    if (holds_parameter_named(node, "file_format")) {
        return false;
    }
    const wkt::wkt_object* file_parameter = node.find_named("PARAMETER", "geoid_model_file");
    // The file name is copied because the node that holds it may be overwritten further down.
    const std::string file = file_parameter != nullptr ? file_parameter->value(1) : std::string();
    if (file.empty()) {
        return false;
    }
    auto ends_with = [&file](const std::string& ending) {
        if (file.size() < ending.size()) {
            return false;
        }
        for (size_t i = 0; i < ending.size(); ++i) {
            // Only the file's characters are lowered, so the endings passed in must be lower case:
            // "Site.PRO" matches ".pro". The cast is needed because std::tolower is undefined for
            // negative char values.
            if (std::tolower(static_cast<unsigned char>(file[file.size() - ending.size() + i])) != ending[i]) {
                return false;
            }
        }
        return true;
    };
    if (ends_with(".sgfvom") || ends_with(".pro")) {
        // A TIN model: the height-model template for the file; not counted as an update.
        const std::string text = wkt::local_model_param_mt(file, 900);
        wkt::wkt_object parsed;
        if (parsed.parse(text.data(), text.size()) && !parsed.children.empty()) {
            node = parsed.children.front();
        }
        return false;
    }
    if (list == nullptr) {
        return false;
    }
    const auto model = list->from_geoid_file(file);
    if (!model) {
        return false;
    }
    const std::string model_text = wkt::to_text(model->wkt);
    wkt::wkt_object parsed;
    parsed.parse(model_text.data(), model_text.size());
    const wkt::wkt_object* height_model = parsed.find_named("PARAM_MT", "Geoid_Height_Model");
    if (height_model == nullptr) {
        return false;
    }
    node = wkt::wkt_object(*height_model);
    return true;
}

// Only top-level TRANSFORM nodes with a VERT_CS are looked at. Within one, a CONCAT_MT takes
// precedence and has each of its steps checked; a single PARAM_MT is considered only without it.
bool GeoCollection::update_geoid_transforms(const wkt::geoid_model_list* list, wkt::wkt_object& tree)
{
    bool updated = false;
    for (wkt::wkt_object& top : tree.children) {
        if (top.keyword != "TRANSFORM" || top.find("VERT_CS") == nullptr) {
            continue;
        }
        if (wkt::wkt_object* concatenated = top.find("CONCAT_MT"); concatenated != nullptr) {
            for (wkt::wkt_object& step : concatenated->children) {
                if (holds_parameter_named(step, "geoid_model_file")) {
                    // The call stands to the left of || on purpose: with the operands swapped, the
                    // first completed step would short-circuit the calls for the steps after it.
                    updated = complete_geoid_param_mt(list, step) || updated;
                }
            }
        } else if (wkt::wkt_object* param = top.find("PARAM_MT");
                   param != nullptr && holds_parameter_named(*param, "geoid_model_file")) {
            updated = complete_geoid_param_mt(list, *param) || updated;
        }
    }
    return updated;
}

bool GeoCollection::apply_identification(const epsg_db::crs_identification& identification, wkt::wkt_object& tree)
{
    // The authorities go into the tree before the renames are collected from it, so the collection
    // sees a tree that already carries the identified codes.
    epsg_db::add_epsg_authorities(&tree, identification);
    epsg_db::rename_map renames;
    epsg_->collect_epsg_renames(tree, renames);
    epsg_db::rename_tree(&tree, renames);
    return true;
}

void GeoCollection::rename_system(wkt::wkt_object& tree, const std::string& old_name, const std::string& new_name)
{
    epsg_db::rename_tree(&tree, {{old_name, new_name}});
}

// Numbering starts at 2: if "Site" and "Site 2" are held, the result is "Site 3". Without
// make_unique the name comes back with no look-up.
std::string GeoCollection::unique_name(const std::string& name, bool make_unique)
{
    if (!make_unique || find_by_name(name) == nullptr) {
        return name;
    }
    for (int32_t number = 2;; ++number) {
        std::string candidate = name + " " + std::to_string(number);
        if (find_by_name(candidate) == nullptr) {
            return candidate;
        }
    }
}

// Bit 1 of the flags lists and saves the system, bit 2 returns the held text in place of the
// caller's; 3 asks for both. The text is repaired, identified, matched against held systems and
// stored only if none matches. Failure gives an empty string and sets last_error_.
std::string GeoCollection::add_crs(const std::string& input, int32_t flags)
{
    std::string cached;
    if (cached_wkt(input, cached)) {
        return cached;
    }
    // A text that this collection handed out before comes back unchanged, so feeding a result in
    // again does not process it twice.
    if (is_cached_result(input)) {
        return input;
    }
    const bool persist = (flags & 1) != 0;
    const bool adopt = (flags & 2) != 0;
    std::string text = compact_text(input);
    if (text.empty()) {
        cache_wkt(input, text);
        return text;
    }
    std::string geographic;
    if (geocentric_to_geographic(text, geographic)) {
        text = std::move(geographic);
    }
    wkt::wkt_object tree;
    tree.parse(text.data(), text.size());
    // The parse result is not consulted; a root without keyword, values and children is what
    // counts as failure. The empty result is cached under the input as well.
    if (tree.keyword.empty() && tree.value_count() == 0 && tree.children.empty()) {
        last_error_ = "Could not parse WKT string. It may be an invalid WKT string. ";
        cache_wkt(input, std::string());
        return {};
    }
    rename_projection(tree);
    convert_wkt2(tree);
    update_geoid_transforms(geoids_, tree);
    tree.rename("VERT_CS", "", "Unnamed Vert CS");
    // The repairs above changed only the tree. The text must be printed again here because the
    // wkt_reference_system below is built from the text.
    text = tree.to_text();

    epsg_db::crs_identification identification;
    epsg_->identify_crs(tree, identification);
    entry* held = nullptr;
    bool held_user_defined = false;
    // A code says nothing about a TOWGS84 shift or a TRANSFORM, so a match by code could drop
    // them. Such systems, and engineering ones, can only match a user-defined entry by comparing
    // the trees.
    if (tree.find("TOWGS84") == nullptr && tree.find("TRANSFORM") == nullptr && identification.complete &&
        !is_engineering(identification, tree)) {
        held = find_by_code(static_cast<int32_t>(best_code(identification)), nullptr);
    }
    if (held == nullptr) {
        // The folders may not exist until this call, so user_ must be read after it.
        prepare();
        if (user_ != nullptr) {
            for (entry* e : user_->entries) {
                wkt::wkt_object stored;
                stored.parse(e->wkt.data(), e->wkt.size());
                // Parsed trees are compared rather than strings. The loop runs to the end, so the
                // last equal entry is the one kept.
                if (stored.equals(tree, true)) {
                    held = e;
                    held_user_defined = true;
                }
            }
        }
    }

    entry* changed = nullptr;
    if (held != nullptr) {
        const wkt_reference_system system(epsg_, text);
        // A match was found, but the text itself could not be fully identified. The entry of the
        // same name, or else one equal to the held definition, then takes over this text; with
        // neither, the call fails.
        if (!system.identification().complete) {
            entry* e = find_by_name(system.name());
            if (e == nullptr) {
                e = find_equal_user_defined(held->wkt);
            }
            if (e == nullptr) {
                last_error_ = invalid_crs_message + system.error();
                text.clear();
            } else {
                e->wkt = text;
                if (persist) {
                    save();
                }
                changed = e;
            }
        } else {
            // Without this flag the caller gets its own text in repaired form, not the stored one.
            if (adopt) {
                text = held->wkt;
            }
            // The match came from the user-defined folder although a code is known, so the entry
            // found by that code is given the same definition and both answer alike.
            if (identification.complete && held_user_defined) {
                if (entry* k = find_by_code(static_cast<int32_t>(best_code(identification)), nullptr); k != nullptr) {
                    k->wkt = held->wkt;
                    k->complete = true;
                    complete_entry(k);
                }
            }
            return text;
        }
    } else {
        apply_identification(identification, tree);
        text = tree.to_text();
        // The return value can be ignored: on failure the text is left as the tree printed it.
        normalise_wkt(text);
        wkt::wkt_object written;
        written.parse(text.data(), text.size());
        // Names and layout have changed since the first comparison, so the text may now equal an
        // entry that was not recognised before. Its stored text is returned and nothing is added.
        if (entry* equal = find_equal_user_defined(text); equal != nullptr) {
            if (identification.complete) {
                if (entry* k = find_by_code(static_cast<int32_t>(best_code(identification)), nullptr); k != nullptr) {
                    k->wkt = equal->wkt;
                    k->complete = true;
                }
            }
            cache_wkt(input, equal->wkt);
            return equal->wkt;
        }
        const std::string name = tree_definition_name(written);
        if (persist) {
            // Only a listed system needs a name of its own in the catalogue. The new name is put
            // into the parsed copy, and the text is printed from that copy further down.
            const std::string unique = unique_name(name, true);
            if (unique != name) {
                rename_system(written, name, unique);
            }
        }
        const wkt_reference_system system(epsg_, text);
        if (system.valid()) {
            // Validity was tested on the text before renaming; printing here brings the unique
            // name into what is stored and returned.
            text = written.to_text();
            changed = add_to_folder(text, user_, persist, true);
            if (persist) {
                save();
            }
        } else {
            last_error_ = invalid_crs_message + system.error();
            text.clear();
        }
    }
    if (changed != nullptr) {
        complete_entry(changed);
    }
    cache_wkt(input, text);
    return text;
}

std::string GeoCollection::add_crs_update_name(const std::string& text, int32_t flags)
{
    // Keeps the low eight bits and forces the second flag: 0x101 becomes 3, so the request to save
    // survives.
    return add_crs(text, (flags & 0xFF) | 2);
}

std::string GeoCollection::add_crs_unlisted(const std::string& text) { return add_crs(text, 0); }

// Stores a valid text as given, without the repairs of add_crs(), after looking for an equal
// definition and then for one of the same name. A text that is not valid can still lead to a held
// system through its EPSG code.
std::string GeoCollection::add_user_crs(const std::string& text, bool listed)
{
    std::string cached;
    if (cached_wkt(text, cached)) {
        return cached;
    }
    const wkt_reference_system system(epsg_, text);
    if (system.valid()) {
        const std::string name = definition_name(text);
        // A name that merely states a projection method does not tell systems apart, so the search
        // by name below would be misleading. add_crs() compares the definitions instead.
        if (is_placeholder_name(name)) {
            return add_crs(text, (listed ? 1 : 0) | 2);
        }
        std::string result;
        if (entry* equal = find_equal_user_defined(text); equal != nullptr) {
            result = equal->wkt;
        } else if (entry* named = find_by_name(name); named != nullptr) {
            // The same name is enough here: the held definition is returned even if the given text
            // differs from it.
            result = named->wkt;
        } else {
            entry* added = add_to_folder(text, user_, listed, true);
            if (added == nullptr) {
                cache_wkt(text, std::string());
                return {};
            }
            if (listed) {
                save();
            }
            result = added->wkt;
        }
        cache_wkt(text, result);
        return result;
    }
    const wkt::wkt_object* definition = system.definition();
    if (definition != nullptr && !definition->children.empty() && has_crs_keyword(text)) {
        const int64_t code = epsg_db::epsg_authority_code(&definition->children.front());
        if (code != 0) {
            if (entry* found = find_by_code(static_cast<int32_t>(code), nullptr); found != nullptr) {
                cache_wkt(text, found->wkt);
                return found->wkt;
            }
        }
    }
    last_error_ = invalid_crs_message + system.error();
    cache_wkt(text, std::string());
    return {};
}

// Returns the id of the entry, with 1 standing for an empty text, an absent user folder or a
// failed addition.
uint32_t GeoCollection::add_user_system(const std::string& text)
{
    if (text.empty()) {
        return 1;
    }
    // Must be read before initialise(), which sets the flag. If the first load failed, no entries
    // were read from the user catalogue, and the search for an equal text is skipped.
    const bool first = !initialised_;
    const int32_t result = initialise();
    if (!(first && result != 0)) {
        const std::string printed = reprinted(text);
        if (!printed.empty() && user_ != nullptr) {
            for (const entry* e : user_->entries) {
                if (e->wkt == printed) {
                    return e->id;
                }
            }
        }
    }
    if (user_ == nullptr) {
        return 1;
    }
    entry* added = add_to_folder(text, user_, true, false);
    if (added == nullptr) {
        return 1;
    }
    save();
    return added->id;
}

// Gives a text the same EPSG names and layout as a new system gets in add_crs(), but stores
// nothing. If the final rewriting fails, the result is the tree's text with the EPSG names
// applied.
std::string GeoCollection::normalise_with_epsg(const std::string& text)
{
    wkt::wkt_object tree;
    tree.parse(text.data(), text.size());
    epsg_db::crs_identification identification;
    epsg_->identify_crs(tree, identification);
    apply_identification(identification, tree);
    std::string result = tree.to_text();
    normalise_wkt(result);
    return result;
}

} // namespace Vexlo::geo2
