/*
 * Turns the WKT text of a geoid or height model into a filled description and answers the list's
 * lookups over such descriptions. Text goes through set_wkt or the constructor into read_wkt,
 * which keeps pointers to the TRANSFORM's parts in the owned tree and derives codes, names, units
 * and year from them. Later calls such as ellipsoid and to_grid_model_parameters rely on those
 * pointers and fields, so the tree and the pointers must change together. Local models take the
 * same path: their TRANSFORM text is composed from templates and EPSG texts, then read back like
 * an installed file.
 */
#include "geo2/wkt/geoid_model_list.h"

#include "geo2/wkt/model_description.h"
#include "geo2/wkt/wkt_keywords.h"
#include "geo2/wkt/wkt_unit.h"

#include "foundation/text/number_parse.h"
#include "foundation/text/string_compare.h"

#include <string_view>
#include <utility>

namespace Vexlo::geo2::wkt {

namespace {

// The positions of the last "(" and the last ")" when both occur with the ")" after the "(";
// npos otherwise (a ")" before the last "(" counts as no parenthesis).
std::pair<size_t, size_t> last_parentheses(const std::string& text)
{
    // The two searches are independent, so the pair need not belong together: in "a) (b" the "("
    // is at 3 and the ")" at 1, which gives npos for both. Callers may therefore test `open`
    // alone.
    const size_t open = text.rfind('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return {std::string::npos, std::string::npos};
    }
    return {open, close};
}

// The text without the characters from its last "(" to its last ")" and without the white space
// then left at its end.
std::string without_parentheses(const std::string& text)
{
    const auto [open, close] = last_parentheses(text);
    if (open == std::string::npos) {
        return text;
    }
    // Text behind the ")" is kept and only the end is trimmed: "Model A (North)" becomes "Model
    // A", while "Model (North) B" keeps both blanks between its two parts.
    return trim_right(text.substr(0, open) + text.substr(close + 1));
}

// The year of a model from a number in its file name: two digits below 20 are 20xx, other
// numbers below 100 are 19xx; none is unknown.
uint32_t year_from_file_name(const std::string& file)
{
    // The -1 default doubles as the sign that the name holds no number. Traced: 19 gives 2019, 20
    // gives 1920, 96 gives 1996, and 2008 stays as it is.
    const int32_t y = extract_number(file, -1);
    if (y < 0) {
        return unknown_reference_year;
    }
    if (y < 20) {
        return static_cast<uint32_t>(2000 + y);
    }
    if (y < 100) {
        return static_cast<uint32_t>(1900 + y);
    }
    return static_cast<uint32_t>(y);
}

// Compares the whole 128-bit identifier, so once this holds, the low part that from_id_or_file
// passes on is exactly 900 or 1900.
bool is_local_model_id(const id128& id)
{
    return id == id128_from_int(local_geoid_height_model_id) || id == id128_from_int(local_height_level_model_id);
}

// The last element of a path whose folders may be separated by '\' or '/', a trailing separator
// dropped first.
std::string bare_file_name(std::string file)
{
    // Works on the by-value copy. "a\b\" becomes "a/b/", loses its last separator and yields "b";
    // a name without folders comes back unchanged.
    for (char& c : file) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (!file.empty() && file.back() == '/') {
        file.pop_back();
    }
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

} // namespace

// --- description ----------------------------------------------------------------------------------

geoid_model_info::geoid_model_info(const std::string& text) : wkt(text) { (void)read_wkt(); }

geoid_model_info::geoid_model_info(geoid_model_info&& other) noexcept { take(std::move(other)); }

// The self-test is needed because take ends by emptying the source: moving a description onto
// itself would null its nodes and drop its tree.
geoid_model_info& geoid_model_info::operator=(geoid_model_info&& other) noexcept
{
    if (this != &other) {
        take(std::move(other));
    }
    return *this;
}

// Must name each data member. reset() and read_wkt() clear a description by moving a default one
// over it, so a field left out here would be lost on a move and would also keep its old value
// through a reset.
void geoid_model_info::take(geoid_model_info&& other) noexcept
{
    id = other.id;
    id_is_number = other.id_is_number;
    concatenated = other.concatenated;
    name = std::move(other.name);
    description = std::move(other.description);
    geoid_file = std::move(other.geoid_file);
    method_code = other.method_code;
    operation_code = other.operation_code;
    vertcs_code = other.vertcs_code;
    geogcs_code = other.geogcs_code;
    horizontal_code = other.horizontal_code;
    file_unit = other.file_unit;
    unit = other.unit;
    has_data_mask = other.has_data_mask;
    data_mask = other.data_mask;
    has_accuracy = other.has_accuracy;
    accuracy = other.accuracy;
    reference_year = other.reference_year;
    region = std::move(other.region);
    file_format = std::move(other.file_format);
    file_type = std::move(other.file_type);
    interpolation_method = std::move(other.interpolation_method);
    method_name = std::move(other.method_name);
    transform_name = std::move(other.transform_name);
    vertcs_name = std::move(other.vertcs_name);
    geogcs_name = std::move(other.geogcs_name);
    path = std::move(other.path);
    // The nodes live in the tree's own storage, which the move hands over unchanged.
    wkt = std::move(other.wkt);
    // The source's pointers are nulled because the tree they point into now belongs to this
    // object.
    transformation_node = std::exchange(other.transformation_node, nullptr);
    horizontal_node = std::exchange(other.horizontal_node, nullptr);
    geogcs_node = std::exchange(other.geogcs_node, nullptr);
    source_node = std::exchange(other.source_node, nullptr);
    target_node = std::exchange(other.target_node, nullptr);
    // The source gave its tree away (it now holds this one's old tree): leave it default.
    other.wkt = const_wkt_object();
}

void geoid_model_info::reset() { *this = geoid_model_info(); }

bool geoid_model_info::set_wkt(const std::string& text)
{
    // After this assignment the node pointers still refer to the previous tree; read_wkt nulls
    // them before it looks at the new one, so nothing may use them in between.
    wkt = const_wkt_object(text);
    return read_wkt();
}

bool geoid_model_info::read_wkt()
{
    // Every field starts afresh from the tree (the file path, which the loader sets, stays).
    {
        // The tree and the path are parked in locals because reset() overwrites both. reset() uses
        // the default constructor, not the one that takes text, so read_wkt does not call itself
        // again.
        const_wkt_object tree = std::move(wkt);
        std::string kept_path = std::move(path);
        reset();
        wkt = std::move(tree);
        path = std::move(kept_path);
    }
    const const_wkt_object_node* transform = wkt.find(kw::TRANSFORM);
    if (transform == nullptr) {
        // A failed read clears everything, including the tree and the path that were put back
        // above.
        reset();
        return false;
    }
    // Provisional values for name and description; both are replaced further down once the
    // method's parameters have been read.
    transform_name = transform->name();
    description = transform_name;
    name = transform_name;

    // One pass in child order, and the order matters for the source. GEOGCS, VERT_CS gives source
    // GEOGCS and target VERT_CS. GEOGCS, VERT_CS 1, VERT_CS 2 gives source 1 and target 2, the
    // height correction case. A horizontal system placed after the vertical ones would set the
    // source back to the geographic system.
    for (const const_wkt_object_node& child : transform->children) {
        const std::string_view keyword = child.keyword();
        if (keyword == kw::CONCAT_MT) {
            // Only the PARAM_MT inside the chain is kept as the method; the offset that follows it
            // survives just as the `concatenated` flag.
            transformation_node = child.find_child(kw::PARAM_MT);
            concatenated = true;
        } else if (keyword == kw::PARAM_MT) {
            transformation_node = &child;
        } else if (keyword == kw::PROJCS || keyword == kw::FITTED_CS) {
            horizontal_node = &child;
            // Stays null when the projected system holds no GEOGCS, and the completeness test
            // after the loop then refuses the model.
            geogcs_node = child.find_child(kw::GEOGCS);
            source_node = geogcs_node;
        } else if (keyword == kw::GEOGCS) {
            horizontal_node = &child;
            geogcs_node = &child;
            source_node = &child;
        } else if (keyword == kw::VERT_CS) {
            if (target_node != nullptr) {
                source_node = target_node;
            }
            target_node = &child;
        }
    }
    // From here on the five pointers are non-null, which the dereferences below depend on.
    if (transformation_node == nullptr || horizontal_node == nullptr || geogcs_node == nullptr ||
        source_node == nullptr || target_node == nullptr) {
        reset();
        return false;
    }

    vertcs_name = target_node->name();
    vertcs_code = epsg_code_of(*target_node);
    geogcs_name = geogcs_node->name();
    geogcs_code = epsg_code_of(*geogcs_node);
    horizontal_code = epsg_code_of(*horizontal_node);
    description = transform_name + " - " + vertcs_name + " - " + vertcs_name;

    operation_code = epsg_code_of(*transform);
    // Value 0 of the AUTHORITY is the authority's name and value 1 the identifier. PARAMETER nodes
    // are laid out alike, name first, hence the index 1 throughout this method.
    if (const const_wkt_object_node* vexlo = transform->find_child_with_value(kw::AUTHORITY, kw::VEXLO)) {
        if (!read_vexlo_identifier(vexlo->value(1), id, id_is_number)) {
            reset();
            return false;
        }
    } else if (const const_wkt_object_node* vexlo_id = transform->find_named(kw::PARAMETER, kw::vexlo_id)) {
        id = id128_from_int(vexlo_id->value_as_int(1));
    }

    const const_wkt_object_node& method = *transformation_node;
    method_name = method.name();
    method_code = epsg_code_of(method);
    if (const const_wkt_object_node* file = parameter_named(method, kw::geoid_model_file)) {
        geoid_file = file->value(1);
    }

    if (const const_wkt_object_node* model_name = parameter_named(method, kw::geoid_model_name)) {
        name = model_name->value(1);
        const std::string transform_part = without_parentheses(transform_name);
        std::string model_part = name;
        const auto [open, close] = last_parentheses(name);
        if (open != std::string::npos) {
            // For "Model A (North)" the parentheses are at 8 and 14, so the region is the 5
            // characters from 9, "North", and the description begins "North - Model A".
            region = name.substr(open + 1, close - open - 1);
            model_part = region + " - " + without_parentheses(name);
        }
        description = model_part;
        // A transform name that consists only of a parenthesised part leaves nothing here, and the
        // test avoids a dangling " - ".
        if (!transform_part.empty()) {
            description += " - " + transform_part;
        }
        if (concatenated) {
            description += " + Vertical Offset";
        }
    } else {
        // Without a model name the region stays empty, and the description keeps the transform and
        // vertical system names set earlier.
        name = geoid_file;
    }

    if (const const_wkt_object_node* p = parameter_named(method, kw::file_format)) {
        file_format = p->value(1);
    }
    if (const const_wkt_object_node* p = parameter_named(method, kw::file_type)) {
        file_type = p->value(1);
    }
    if (const const_wkt_object_node* p = parameter_named(method, kw::interpolation_method)) {
        interpolation_method = p->value(1);
    }
    if (const const_wkt_object_node* p = parameter_named(method, kw::file_unit)) {
        if (const const_wkt_object_node* u = p->first_child()) {
            (void)read_wkt_unit(*u, file_unit);
        }
    }
    if (const const_wkt_object_node* u = method.find_child(kw::UNIT)) {
        (void)read_wkt_unit(*u, unit);
    }
    if (const const_wkt_object_node* p = parameter_named(method, kw::data_mask)) {
        // The flag goes with the value because 0.0, the default, could also be a real mask.
        data_mask = p->value_as_double(1);
        has_data_mask = true;
    }
    if (const const_wkt_object_node* p = parameter_named(method, kw::transformation_accuracy)) {
        accuracy = p->value_as_double(1);
        has_accuracy = true;
    }
    if (const const_wkt_object_node* p = parameter_named(method, kw::reference_year)) {
        reference_year = static_cast<uint32_t>(p->value_as_int(1));
    } else {
        // The year decides which model from_vertcs_code prefers, so a file name without a number
        // makes the model rank as the newest.
        reference_year = year_from_file_name(geoid_file);
    }
    return true;
}

bool geoid_model_info::matches_geoid_file(const std::string& file) const { return ::equals(file, geoid_file, true); }

std::string geoid_model_info::wkt_without_vexlo_authority() const
{
    // Without an EPSG operation code the "VEXLO" authority may be the only identifier in the text,
    // so it is left in.
    if (operation_code == 0) {
        return wkt.text();
    }
    return without_vexlo_authority(wkt, wkt.text());
}

datum_ellipsoid geoid_model_info::ellipsoid() const
{
    // A default or failed description has no geographic node; callers then get an undefined
    // ellipsoid instead of a null dereference.
    return geogcs_node != nullptr ? model_ellipsoid(*geogcs_node) : datum_ellipsoid::undefined(std::string());
}

grid_model_parameters geoid_model_info::to_grid_model_parameters() const
{
    if (id == id128{}) {
        return grid_model_parameters::invalid();
    }
    int32_t kind = 1; // geoid model
    if (method_name == kw::Geoid_Height_Model) {
        kind = 11;
    } else if (method_name == kw::Height_Correction_Model) {
        kind = 12;
    }
    // Held in a named local because the parameters below take its address, which has to stay valid
    // for the whole call.
    const datum_ellipsoid source_ellipsoid = ellipsoid();
    grid_model_parameters p;
    fill_model_parameters(p, {.id = id,
                              .name = name,
                              .operation_code = operation_code,
                              .method_code = method_code,
                              .model_kind = kind,
                              .file = geoid_file,
                              .description_path = path,
                              .file_format = file_format,
                              .interpolation_method = interpolation_method,
                              .file_unit = file_unit,
                              .unit = unit,
                              .has_accuracy = has_accuracy,
                              .accuracy = accuracy,
                              .source_ellipsoid = &source_ellipsoid,
                              .source_name = geogcs_name,
                              .target_name = vertcs_name,
                              .area_name = region});
    // Passed on only when the WKT gave a mask; otherwise the default 0.0 would mark grid values of
    // zero as missing.
    if (has_data_mask) {
        p.set_data_mask(data_mask, false);
    }
    return p;
}

std::string local_model_param_mt(const std::string& file, int32_t id)
{
    const std::string* model_template = nullptr;
    if (id == local_geoid_height_model_id) {
        model_template = &kw::geoid_height_model_template;
    } else if (id == local_height_level_model_id) {
        model_template = &kw::height_correction_model_template;
    } else {
        return {};
    }
    wkt_object tree;
    if (!tree.parse(model_template->data(), model_template->size())) {
        return {};
    }
    // The file goes in through the parsed tree, as value 1 of the PARAMETER behind its name. If
    // the template does not parse or lacks the parameter the result is empty, and local_model_wkt
    // then leaves the PARAM_MT out.
    wkt_object* parameter = tree.find_named(kw::PARAMETER, kw::geoid_model_file);
    if (parameter == nullptr || !parameter->set_value(1, file)) {
        return {};
    }
    return tree.to_text(false);
}

// --- list -----------------------------------------------------------------------------------------




geoid_model_list::info_ptr geoid_model_list::from_geoid_file(const std::string& file) const
{
    return find_first([&file](const geoid_model_info& m) { return m.matches_geoid_file(file); });
}

geoid_model_list::info_ptr geoid_model_list::from_vertcs_code(unsigned code, double longitude, double latitude) const
{
    // Widened to 64 bits so that a code above the int32 range cannot match a negative vertcs_code
    // through wrap-around.
    const int64_t wanted = code;
    const auto found = find_all([&](const geoid_model_info& m) {
        // The code is compared first, so the dataset is asked only about models of the wanted
        // vertical system.
        return m.vertcs_code == wanted && model_area_contains(epsg, m.region, longitude, latitude);
    });
    info_ptr best;
    for (const info_ptr& m : found) {
        // The strict comparison keeps the earlier model on equal years. With years 1996, 2008 and
        // unknown (0xFFFFFFFF) the unknown one wins.
        if (!best || m->reference_year > best->reference_year) {
            best = m;
        }
    }
    return best;
}

std::string geoid_model_list::geoid_file_from_id(const id128& wanted) const
{
    const info_ptr model = from_id(wanted);
    return model ? model->geoid_file : std::string();
}

geoid_model_list::info_ptr geoid_model_list::from_id_or_file(const id128& wanted, const std::string& file) const
{
    if (!is_local_model_id(wanted)) {
        return from_id(wanted);
    }
    // Only the bare file name goes into the text, so the description's geoid_file carries no
    // folder.
    const std::string file_name = bare_file_name(file);
    // When the composed text does not read, set_wkt leaves a default description, so callers get a
    // non-null pointer whose `id` is zero and must check the content.
    auto model = std::make_shared<geoid_model_info>();
    (void)model->set_wkt(local_model_wkt(file_name, id128_low(wanted), 4326, 5714));
    return model;
}

std::string geoid_model_list::local_model_wkt(const std::string& file_name, int32_t id, int32_t geographic_code,
                                              int32_t vertical_code) const
{
    if (id != local_geoid_height_model_id && id != local_height_level_model_id) {
        return {};
    }
    const bool geoid_height = id == local_geoid_height_model_id;
    // Adds a text as a subtree only if it parses and has children. An empty or unreadable text is
    // skipped silently, and the gap shows up later when read_wkt finds a node missing.
    const auto add_text = [](wkt_object& node, const std::string& text) {
        wkt_object parsed;
        if (!text.empty() && parsed.parse(text.data(), text.size()) && !parsed.children.empty()) {
            node.add_child(parsed);
        }
    };
    std::string geographic;
    std::string vertical;
    if (epsg != nullptr) {
        // The messages are dropped; a system the dataset does not know shows only as an empty
        // text.
        std::string messages;
        geographic = epsg->get_crs_wkt(geographic_code, false, 0, messages);
        vertical = epsg->get_crs_wkt(vertical_code, false, 0, messages);
    }
    wkt_object transform;
    transform.keyword = kw::TRANSFORM;
    transform.add_value((geoid_height ? "Local Geoid Height Model - " : "Local Height Level Model - ") + file_name);
    // The children follow the order read_wkt expects: method, geographic system, then for 1900 the
    // local height system ahead of the target, so that the former becomes the source and the
    // latter the target.
    add_text(transform, local_model_param_mt(file_name, id));
    add_text(transform, geographic);
    if (!geoid_height) {
        add_text(transform, kw::local_height_level_template);
    }
    add_text(transform, vertical);
    // Written as AUTHORITY["VEXLO", "900"] or with "1900", which read_wkt turns back into the
    // description's `id`.
    wkt_object vexlo;
    vexlo.keyword = kw::AUTHORITY;
    vexlo.add_value(kw::VEXLO);
    vexlo.add_value(std::to_string(id));
    transform.add_child(vexlo);
    return transform.to_text(false);
}

} // namespace Vexlo::geo2::wkt
