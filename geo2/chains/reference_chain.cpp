#include "geo2/chains/reference_chain.h"

#include "geo2/grids/settings.h"
#include "geo2/items/position_item.h"
#include "geo2/operations/transformation_matrix.h"
#include "foundation/base/unicode.h"
#include "geo2/wkt/const_wkt_object.h"
#include "geo2/wkt/wkt_esri_vertical.h"
#include "geo2/chains/collection_graph.h"
#include "geo2/wkt/wkt_formatter.h"
#include "geo2/wkt/wkt_reader.h"
#include "geo2/wkt/wkt_writer.h"
#include "geo2/wkt/wkt_utilities.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <filesystem>

namespace Vexlo::geo2 {

namespace {

constexpr uint16_t pivot_form = kind_geographic_degrees;
// The mark a grid step leaves in a result's valid-component mask for a position outside its grids.
constexpr uint16_t grid_outside_flag = 0x100;

bool keyword_is_exactly(const wkt::wkt_object& node, const char* keyword)
{
    if (node.keyword.size() != std::char_traits<char>::length(keyword)) {
        return false;
    }
    return std::equal(node.keyword.begin(), node.keyword.end(), keyword,
                      [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

bool same_name(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether the system can bring points to the named datum: it is its own datum, or one of the
// transformations or the TOWGS84 of its own definition ends there. (The WGS 84 link the reader
// adds to every system without one of those is no datum shift and does not count.)
bool reaches_datum(const wkt_reference_system& system, const std::string& name)
{
    const coordinate_manager& manager = *system.manager();
    if (same_name(manager.datum_name(), name)) {
        return true;
    }
    // A TOWGS84 written in the definition is the system's own link and counts.
    if (!system.has_transformations() && system.definition()->find("TOWGS84") == nullptr) {
        return false;
    }
    for (const transformation_definition& definition : manager.definitions()) {
        if (same_name(definition.source_datum_name(), name) || same_name(definition.target_datum_name(), name)) {
            return true;
        }
    }
    return false;
}

// The transformation names a file (a grid of shifts or heights).
bool names_grid_file(const wkt::wkt_object& transformation)
{
    std::vector<wkt::wkt_object> parameters;
    transformation.find_all("PARAMETER", parameters);
    for (const wkt::wkt_object& parameter : parameters) {
        const std::string name = parameter.name();
        if (name.size() >= 5 && name.compare(name.size() - 5, 5, "_file") == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// Every grid file a transformation names can be found (in the model folders or as written). A
// grid transformation whose file is missing would pass points through unshifted.
bool transformation_files_present(const wkt::wkt_object& transformation)
{
    std::vector<wkt::wkt_object> parameters;
    transformation.find_all("PARAMETER", parameters);
    for (const wkt::wkt_object& parameter : parameters) {
        const std::string name = parameter.name();
        if (name.size() < 5 || name.compare(name.size() - 5, 5, "_file") != 0 || parameter.value_count() < 2) {
            continue;
        }
        // Whatever the case of its name, as the grid's loader finds it.
        if (settings::find_existing_model_file(utf8_to_utf16(parameter.value(1)), settings::any_model_kind).empty()) {
            return false;
        }
    }
    return true;
}

// The transformation has a definition and every grid file it names is installed.
bool operation_installed(epsg_db::epsg_manager& epsg, int64_t code)
{
    std::string errors;
    const std::string text = epsg.get_transformation_wkt(code, 0, 0, errors, 0);
    return !text.empty() && transformation_files_present(wkt::wkt_object(text.data(), text.size()));
}

std::mutex& chain_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// --- Reference system -----------------------------------------------------------------------------

wkt_reference_system::wkt_reference_system(epsg_db::epsg_manager* epsg, const std::string& text) : epsg_(epsg)
{
    if (text.empty()) {
        empty_ = true;
        id_ = 1;
        identification_.geographic_code = 1;
        identification_.projected_code = 1;
        identification_.unit_code = 9001;
        identification_.vertical_unit_code = 9001;
        identification_.horizontal_identified = true;
        identification_.complete = true;
        valid_ = true;
        projected_ = true;
        return;
    }
    if (!root_.parse(text.data(), text.size()) || root_.children.empty()) {
        error_ = "The WKT string is not valid.";
        root_.clear();
        return;
    }
    wkt::take_trailing_metadata(root_, metadata_);
    if (root_.children.empty()) {
        error_ = "The WKT string is not valid.";
        return;
    }
    // ESRI's vertical systems as the VERT_CS they stand for, so that the queries on the definition
    // find them. One that cannot be read stays, and the set-up's reader refuses it.
    std::string esri_messages;
    (void)wkt::esri_vertical_systems_to_vert_cs(root_, esri_messages);
    // The unit of a vertical datum given by its unit alone, or of a vertical system written beside
    // the system node (ESRI's form), makes part of the id: heights in feet are another system than
    // heights in metres on the same horizontal system.
    int64_t vertical_unit_code = 0;
    if (const wkt::wkt_object* vdatum = root_.find("VDATUM"); vdatum != nullptr && epsg_ != nullptr) {
        vertical_unit_code = epsg_->find_unit(vdatum);
    }
    for (size_t i = 1; vertical_unit_code == 0 && epsg_ != nullptr && i < root_.children.size(); ++i) {
        if (keyword_is_exactly(root_.children[i], "VERT_CS")) {
            vertical_unit_code = epsg_->find_unit(&root_.children[i]);
        }
    }
    root_.rename("GEOGCS", "", "Unknown Geographic");
    if (keyword_is_exactly(root_.children.front(), "GEOCCS")) {
        // A geocentric system in the form the dataset gives: a GEOGCS with geocentric axes (the
        // default axes of WKT 1 when it names none).
        wkt::wkt_object& system = root_.children.front();
        system.keyword = "GEOGCS";
        if (system.find_child("AXIS") == nullptr) {
            static constexpr char axes[] =
                R"(AXIS["Geocentric X",OTHER],AXIS["Geocentric Y",EAST],AXIS["Geocentric Z",NORTH])";
            const wkt::wkt_object parsed(axes, sizeof axes - 1);
            const auto authority = std::find_if(system.children.begin(), system.children.end(),
                                                [](const wkt::wkt_object& c) { return c.keyword == "AUTHORITY"; });
            system.children.insert(authority, parsed.children.begin(), parsed.children.end());
        }
    }
    if (epsg_ != nullptr) {
        const std::string system_name = root_.children.front().name();
        const int64_t assumed = system_name == "FP_Assumed_UTM"          ? 3395
                                : system_name == "FG_Assumed_Geographic" ? 4326
                                                                         : 0;
        if (assumed != 0) {
            std::string messages;
            const std::string replacement = epsg_->get_crs_wkt(assumed, false, 1, messages);
            wkt::wkt_object parsed;
            if (parsed.parse(replacement.data(), replacement.size()) && !parsed.children.empty()) {
                root_ = std::move(parsed);
            }
        }
    }
    normalise_definition(root_);
    const wkt::wkt_object& system = root_.children.front();
    projected_ = keyword_is_exactly(system, "PROJCS");
    read_axes();
    if (epsg_ != nullptr && epsg_->identify_crs(root_, identification_) && identification_.complete) {
        compound_ = identification_.compound_code != 0;
        epsg_code_ = identification_.compound_code != 0    ? identification_.compound_code
                     : identification_.projected_code != 0 ? identification_.projected_code
                                                           : identification_.geographic_code;
        projected_ = identification_.projected_code != 0 || projected_;
        if (ellipsoidal_heights() && identification_.projected_code == 0 && identification_.compound_code == 0 &&
            epsg_->get_crs_kind(epsg_code_) == "geographic 2D") {
            // Found by its name or datum as the two-dimensional system: the geocentric or
            // three-dimensional system of that datum is meant.
            std::vector<std::pair<int64_t, int64_t>> pairs;
            const int64_t meant = geocentric_ ? epsg_->geocentric_crs_of(epsg_code_, "geographic 2D", pairs)
                                              : epsg_->geographic_3d_crs_of(epsg_code_, "geographic 2D", pairs);
            if (meant != 0) {
                identification_.geographic_code = epsg_code_ = meant;
            }
        }
        // WGS 84 written in any way reads as the dataset's definition (not when the text brings
        // transformations of its own, which would be lost).
        if (epsg_code_ == 4326 && vertical_unit_code == 0 && root_.children.size() == 1 && !ellipsoidal_heights()) {
            std::string messages;
            const std::string replacement = epsg_->get_crs_wkt(4326, false, 0, messages);
            wkt::wkt_object parsed;
            if (parsed.parse(replacement.data(), replacement.size()) && !parsed.children.empty()) {
                root_ = std::move(parsed);
            }
        }
        id_ = static_cast<uint32_t>(epsg_code_ + vertical_unit_code * 65536);
    } else {
        compound_ = root_.children.front().find("COMPD_CS") != nullptr;
        projected_ = root_.children.front().find("PROJCS") != nullptr;
        engineering_ = root_.children.front().find("FITTED_CS") != nullptr;
    }
    vdatum_unit_known_ = vertical_unit_code != 0;
    prime_meridian_ = read_prime_meridian();
    horizontal_unit_ = read_horizontal_unit();
    if (!vdatum_unit_known_ || !epsg_->get_unit(vertical_unit_code, vertical_unit_)) {
        vertical_unit_ = read_vertical_unit();
    } else if (vertical_unit_.name == "metre") {
        vertical_unit_.name = "meter";
    }
    engineering_ = engineering_node() != nullptr;
    if (engineering_ && epsg_code_ != 0) {
        id_ = 0;
    }
    const wkt::wkt_object* geocentric_unit = geocentric_ ? crs_node()->find_child("UNIT") : nullptr;
    if (geocentric_unit != nullptr && !(geocentric_unit->value_as_double(1) == 1.0)) {
        // Geocentric coordinates travel through the set-up in metres.
        error_ = "Initialization Error: a geocentric system is supported in metres only.";
        id_ = 0;
        return;
    }
    valid_ = build_manager();
    if (!valid_) {
        id_ = 0;
    }
}

wkt_reference_system::wkt_reference_system(const wkt_reference_system& other)
    : reference_system(other), epsg_(other.epsg_), root_(other.root_), metadata_(other.metadata_),
      horizontal_unit_(other.horizontal_unit_), vertical_unit_(other.vertical_unit_),
      prime_meridian_(other.prime_meridian_), engineering_(other.engineering_), geocentric_(other.geocentric_),
      three_dimensional_(other.three_dimensional_), vdatum_unit_known_(other.vdatum_unit_known_),
      identification_(other.identification_),
      manager_(other.manager_ ? std::make_unique<coordinate_manager>(*other.manager_) : nullptr), error_(other.error_),
      id_(other.id_), second_(other.second_), former_id_(other.former_id_), epsg_code_(other.epsg_code_),
      valid_(other.valid_), empty_(other.empty_), compound_(other.compound_), projected_(other.projected_)
{
}

std::string wkt_reference_system::name() const
{
    return root_.children.empty() ? std::string() : root_.children.front().name();
}

std::string wkt_reference_system::geographic_wkt_with_definitions() const
{
    if (root_.children.empty()) {
        return {};
    }
    const wkt::wkt_object* geographic = root_.children.front().find("GEOGCS");
    std::string text = geographic != nullptr ? geographic->to_text() : std::string();
    for (size_t i = 1; i < root_.children.size(); ++i) {
        // Appended in two steps: a temporary "," + text would be built by inserting at the front
        // of the child's text, which GCC 12 at -O2 takes for an overlapping copy (-Wrestrict).
        if (!text.empty()) {
            text += ',';
        }
        text += root_.children[i].to_text();
    }
    return text;
}

bool wkt_reference_system::has_transformations() const
{
    for (size_t i = 1; i < root_.children.size(); ++i) {
        if (keyword_is_exactly(root_.children[i], "TRANSFORM")) {
            return true;
        }
    }
    return false;
}

const wkt::wkt_object* wkt_reference_system::crs_node() const
{
    return root_.children.empty() ? nullptr : &root_.children.front();
}

const wkt::wkt_object* wkt_reference_system::horizontal_node() const
{
    const wkt::wkt_object* node = crs_node();
    if (node != nullptr && keyword_is_exactly(*node, "COMPD_CS")) {
        return node->children.empty() ? nullptr : &node->children.front();
    }
    return node;
}

const wkt::wkt_object* wkt_reference_system::vertical_node() const
{
    const wkt::wkt_object* node = crs_node();
    if (node == nullptr) {
        return nullptr;
    }
    const wkt::wkt_object* vertical = node->find("VERT_CS");
    return vertical != nullptr ? vertical : node->find("VDATUM");
}

const wkt::wkt_object* wkt_reference_system::find_node(const std::string& keyword) const { return root_.find(keyword); }

const wkt::wkt_object* wkt_reference_system::engineering_node() const
{
    for (const wkt::wkt_object& child : root_.children) {
        if (child.keyword == "PARAM_MT" && child.name() == "engineering") {
            return &child;
        }
    }
    return nullptr;
}

std::string wkt_reference_system::wkt_text() const { return root_.to_text(); }

std::string wkt_reference_system::transformations_text() const
{
    std::string text;
    for (const wkt::wkt_object& child : root_.children) {
        if (keyword_is_exactly(child, "TRANSFORM")) {
            text += (text.empty() ? "" : ",") + child.to_text();
        }
    }
    return text;
}

std::string wkt_reference_system::geographic_wkt_text() const
{
    const wkt::wkt_object* geographic = root_.find("GEOGCS");
    std::string text = geographic != nullptr ? geographic->to_text() : std::string();
    const std::string transformations = transformations_text();
    return transformations.empty() ? text : text + "," + transformations;
}

const wkt::wkt_object* wkt_reference_system::datum_transformation_node(bool& single) const
{
    single = true;
    if (identification_.complete && is_wgs84_equivalent(epsg_code_)) {
        return nullptr;
    }
    const wkt::wkt_object* towgs84 = nullptr;
    const wkt::wkt_object* result = nullptr;
    for (size_t i = 0; i < root_.children.size(); ++i) {
        const wkt::wkt_object& child = root_.children[i];
        if (i == 0) {
            towgs84 = child.find("TOWGS84");
        } else if (child.keyword == "TRANSFORM") {
            if (result != nullptr) {
                single = false;
            }
            result = &child;
        }
    }
    return result != nullptr ? result : towgs84;
}

bool wkt_reference_system::vertical_only() const
{
    const wkt::wkt_object* system = crs_node();
    return system != nullptr && (keyword_is_exactly(*system, "VERT_CS") || keyword_is_exactly(*system, "VERTCS"));
}

bool wkt_reference_system::is_plain_geographic() const
{
    return valid_ && !projected_ && !compound_ && !vdatum_unit_known_ && !has_transformations();
}

bool wkt_reference_system::is_wgs84_equivalent_system() const
{
    return identification_.complete && is_wgs84_equivalent(epsg_code_);
}

namespace {

// Both systems have the node and the nodes are equal, or neither has it.
bool equal_nodes(const wkt::wkt_object* a, const wkt::wkt_object* b)
{
    if (a == nullptr || b == nullptr) {
        return a == nullptr && b == nullptr;
    }
    return a->equals(*b, true);
}

} // namespace

bool wkt_reference_system::horizontal_equals(const wkt_reference_system& other) const
{
    const char* keyword = projected_ ? "PROJCS" : "GEOGCS";
    return equal_nodes(root_.find(keyword), other.root_.find(keyword));
}

bool wkt_reference_system::vertical_equals(const wkt_reference_system& other) const
{
    return equal_nodes(root_.find("VERT_CS"), other.root_.find("VERT_CS"));
}

bool wkt_reference_system::is_southern() const
{
    const wkt::wkt_object* projected = root_.find("PROJCS");
    if (projected == nullptr) {
        return false;
    }
    const wkt::wkt_object* parameter = projected->find_child_with_value("PARAMETER", "latitude_of_origin");
    if (parameter == nullptr) {
        parameter = projected->find_child_with_value("PARAMETER", "standard_parallel_1");
    }
    return parameter != nullptr && parameter->value_as_double(1) < 0;
}

int32_t wkt_reference_system::operation_count() const { return manager_ ? manager_->definition_count() : 0; }

bool wkt_reference_system::replace_transformations(const std::string& text)
{
    while (root_.children.size() > 1) {
        root_.remove_child_at(static_cast<unsigned>(root_.children.size() - 1));
    }
    root_.children.front().remove_all("TOWGS84");
    return add_definitions(text);
}

bool wkt_reference_system::set_epoch(double epoch)
{
    wkt::wkt_object* node = root_.find_named("PARAM_MT", "time_dependent_coordinate_frame");
    if (node == nullptr) {
        node = root_.find_named("PARAM_MT", "time_dependent_position_vector");
    }
    if (node == nullptr) {
        return false;
    }
    char value[64];
    std::snprintf(value, sizeof value, "%.17g", epoch);
    // The reader takes the epoch of the conversion from "t_trans"; a "t" written by others is
    // kept in step.
    // (The value is a number: set_value replaces quoted texts only.)
    auto set_number = [&value](wkt::wkt_object& parameter) {
        if (parameter.values.size() > 1) {
            parameter.values[1].text = value;
        } else {
            parameter.add_unquoted_value(value);
        }
    };
    if (wkt::wkt_object* parameter = node->find_child_with_value("PARAMETER", "t"); parameter != nullptr) {
        set_number(*parameter);
    }
    if (wkt::wkt_object* parameter = node->find_child_with_value("PARAMETER", "t_trans"); parameter != nullptr) {
        set_number(*parameter);
    } else {
        wkt::wkt_object added;
        added.keyword = "PARAMETER";
        added.add_value("t_trans");
        added.add_value(epoch);
        node->children.push_back(added);
    }
    return build_manager();
}

unit_of_measure wkt_reference_system::resolve_unit(int64_t code, const wkt::wkt_object* node) const
{
    unit_of_measure unit;
    if (code != 0 && epsg_ != nullptr) {
        epsg_->get_unit(code, unit);
    }
    if (unit.name.empty() && node != nullptr) {
        const int64_t found = epsg_ != nullptr ? epsg_->find_unit(node) : 0;
        if (found == 0 || !epsg_->get_unit(found, unit) || unit.name.empty()) {
            const std::string name = node->name();
            const double factor = node->value_as_double(1);
            if (!name.empty() && factor != 0 && std::isfinite(factor)) {
                unit = unit_of_measure(name, "", std::fabs(factor) > 1.5696105811844188e-11 ? factor : 1.0, 0);
            }
        }
    }
    if (unit.name == "metre") {
        unit.name = "meter";
    }
    return unit;
}

unit_of_measure wkt_reference_system::read_horizontal_unit() const
{
    if (root_.children.empty()) {
        return unit_of_measure();
    }
    if (identification_.unit_code != 0) {
        return resolve_unit(identification_.unit_code, nullptr);
    }
    const wkt::wkt_object* projected = projected_ ? root_.find("PROJCS") : nullptr;
    if (projected != nullptr) {
        return resolve_unit(0, projected->find_child("UNIT"));
    }
    const wkt::wkt_object* geographic = root_.find("GEOGCS");
    return resolve_unit(0, geographic != nullptr ? geographic->find("UNIT") : nullptr);
}

unit_of_measure wkt_reference_system::read_vertical_unit() const
{
    if (root_.children.empty()) {
        return unit_of_measure();
    }
    unit_of_measure unit;
    if (identification_.vertical_unit_code != 0) {
        unit = resolve_unit(identification_.vertical_unit_code, nullptr);
    } else {
        const wkt::wkt_object* vertical = root_.find("VERT_CS");
        if (vertical == nullptr) {
            vertical = root_.find("VERT_DATUM");
        }
        unit = resolve_unit(0, vertical != nullptr ? vertical->find("UNIT") : nullptr);
    }
    if (unit.name.empty() && projected_) {
        unit = read_horizontal_unit();
    }
    return unit;
}

void wkt_reference_system::read_axes()
{
    geocentric_ = three_dimensional_ = false;
    const wkt::wkt_object* system = crs_node();
    if (system == nullptr || !keyword_is_exactly(*system, "GEOGCS")) {
        return;
    }
    for (const wkt::wkt_object& axis : system->children) {
        if (!keyword_is_exactly(axis, "AXIS")) {
            continue;
        }
        std::string direction = axis.value(1);
        std::string name = axis.name();
        for (std::string* text : {&direction, &name}) {
            std::transform(text->begin(), text->end(), text->begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        }
        // Geocentric axes as the dataset writes them (GEOCENTRICX ...) or as WKT 1 does
        // ("Geocentric X", OTHER); an axis up is the ellipsoidal height.
        if (direction.rfind("GEOCENTRIC", 0) == 0 || name.rfind("GEOCENTRIC ", 0) == 0) {
            geocentric_ = true;
        } else if (direction == "UP") {
            three_dimensional_ = true;
        }
    }
    if (geocentric_) {
        three_dimensional_ = false;
    }
}

double wkt_reference_system::read_prime_meridian() const
{
    const wkt::wkt_object* geographic = root_.find("GEOGCS");
    const wkt::wkt_object* meridian = geographic != nullptr ? geographic->find("PRIMEM") : nullptr;
    if (meridian == nullptr) {
        return 0.0;
    }
    datum_meridian found;
    if (epsg_ != nullptr && epsg_->get_prime_meridian(epsg_db::epsg_authority_code(meridian), meridian->name(), found)) {
        return found.longitude * 57.29577951308232;
    }
    double value = meridian->value_as_double(1);
    if (const wkt::wkt_object* unit_node = meridian->find_child("UNIT"); unit_node != nullptr) {
        const unit_of_measure unit = resolve_unit(0, unit_node);
        if (unit.name != "degree") {
            value *= unit.factor * 57.29577951308232;
        }
    }
    return value;
}

void normalise_definition(wkt::wkt_object& root)
{
    if (root.children.empty()) {
        return;
    }
    wkt::wkt_object& system = root.children.front();
    const std::string name = system.name();
    if (name.size() >= 3 && (name.rfind("FG_", 0) == 0 || name.rfind("FP_", 0) == 0 || name.rfind("FC_", 0) == 0) &&
        root.find("TOWGS84") != nullptr) {
        system.remove_all("TOWGS84");
    }
    for (size_t i = root.children.size(); i-- > 1;) {
        const wkt::wkt_object& child = root.children[i];
        if (child.keyword != "TRANSFORM") {
            continue;
        }
        std::vector<std::string> systems;
        for (const wkt::wkt_object& part : child.children) {
            if (part.keyword == "GEOGCS" || part.keyword == "VERT_CS" || part.keyword == "PROJCS" ||
                part.keyword == "COMPD_CS") {
                systems.push_back(part.name());
            }
        }
        if (!systems.empty() && (systems.size() == 1 || systems.front() == systems.back())) {
            root.remove_child_at(static_cast<unsigned>(i));
        }
    }
}

void remove_authorities(wkt::wkt_object& root)
{
    root.remove_all("AUTHORITY"); // every depth
}

bool wkt_reference_system::has_vertical_model() const
{
    for (size_t i = 1; i < root_.children.size(); ++i) {
        if (keyword_is_exactly(root_.children[i], "TRANSFORM") && root_.children[i].find("VERT_CS") != nullptr) {
            return true;
        }
    }
    return false;
}

const wkt::wkt_object* wkt_reference_system::height_system_node() const
{
    // The vertical system of a compound system, or one written beside the system at the top level
    // (as ESRI writes every vertical system).
    const wkt::wkt_object* vertical = root_.children.empty() ? nullptr : root_.children.front().find("VERT_CS");
    for (size_t i = 1; vertical == nullptr && i < root_.children.size(); ++i) {
        if (keyword_is_exactly(root_.children[i], "VERT_CS")) {
            vertical = &root_.children[i];
        }
    }
    return vertical;
}

int wkt_reference_system::vertical_direction() const
{
    const wkt::wkt_object* vertical = height_system_node();
    const wkt::wkt_object* axis = vertical != nullptr ? vertical->find_child("AXIS") : nullptr;
    if (axis == nullptr) {
        return 1;
    }
    return same_name(axis->value(1), "DOWN") ? -1 : 1;
}

bool wkt_reference_system::ellipsoidal_vertical() const
{
    // VERT_DATUM type 2002: heights above the ellipsoid (OGC 01-009).
    const wkt::wkt_object* vertical = height_system_node();
    const wkt::wkt_object* datum = vertical != nullptr ? vertical->find_child("VERT_DATUM") : nullptr;
    return datum != nullptr && datum->value_as_int(1) == 2002;
}

bool wkt_reference_system::heights_above_ellipsoid() const
{
    if (ellipsoidal_vertical()) {
        return true;
    }
    const wkt::wkt_object* system = crs_node();
    if (system == nullptr || compound_ ||
        (!keyword_is_exactly(*system, "GEOGCS") && !keyword_is_exactly(*system, "GEOCCS"))) {
        return false;
    }
    if (keyword_is_exactly(*system, "GEOCCS")) {
        return true;
    }
    // Latitude, longitude and ellipsoidal height, or the three geocentric axes.
    size_t axes = 0;
    for (const wkt::wkt_object& child : system->children) {
        axes += keyword_is_exactly(child, "AXIS") ? 1 : 0;
    }
    return axes == 3;
}

double wkt_reference_system::vertical_unit_factor() const
{
    // Heights are in the unit of the vertical system.
    const wkt::wkt_object* vertical = height_system_node();
    const wkt::wkt_object* unit = vertical != nullptr ? vertical->find_child("UNIT") : nullptr;
    const double factor = unit != nullptr ? unit->value_as_double(1) : 1.0;
    return std::isfinite(factor) && factor > 0 ? factor : 1.0;
}

uint16_t wkt_reference_system::form() const
{
    if (!manager_) {
        return 0;
    }
    if (geocentric_) {
        return kind_geocentric_metres;
    }
    const uint16_t kind = manager_->coordinate_kind(false);
    // Heights above the vertical datum where a model links it to the ellipsoid; ellipsoidal
    // heights otherwise.
    const uint16_t height = has_vertical_model() ? kind_vertical_height : 0;
    if ((kind & 0x0F) == kind_geographic) {
        return static_cast<uint16_t>(pivot_form | height);
    }
    return static_cast<uint16_t>((kind & ~(kind_ellipsoidal_height | kind_vertical_height)) | height);
}

bool wkt_reference_system::add_definitions(const std::string& text)
{
    if (text.empty()) {
        return true;
    }
    wkt::wkt_object extra;
    if (!extra.parse(text.data(), text.size())) {
        return false;
    }
    root_.add_child(extra);
    return build_manager();
}

bool wkt_reference_system::build_manager()
{
    auto built = std::make_unique<coordinate_manager>();
    wkt_reader reader;
    bool ok = false;
    try {
        ok = reader.object_to_coordinate_manager(root_, *built, true);
    } catch (const std::exception& e) {
        reader.error_text = e.what();
    }
    if (!ok) {
        error_ = "Initialization Error: " + reader.error_text;
        return false;
    }
    manager_ = std::move(built);
    return true;
}

// --- Fixed choices --------------------------------------------------------------------------------

bool is_wgs84_equivalent(int64_t code)
{
    static constexpr std::array<int64_t, 82> codes = {
        4326, 4269, 4258, 6318, 4759, 6783, 6322, 6325, 4140, 4617, 4130, 4176, 4764, 4172, 4190, 4694, 5340,
        4667, 4283, 4762, 5264, 5354, 5246, 4617, 4558, 4640, 5489, 6135, 5360, 4686, 4046, 5365, 4761, 5393,
        4180, 4258, 5593, 4173, 4151, 4171, 4624, 4747, 4659, 5324, 4755, 3889, 4670, 6706, 4758, 4612, 4737,
        4166, 4674, 4661, 4669, 4702, 4470, 4483, 6365, 4023, 4749, 4167, 4269, 5371, 5546, 5373, 4763, 5013,
        4627, 4075, 4765, 4148, 4170, 4081, 4463, 4619, 3824, 5252, 5381, 4189, 4055, 4163};
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

int64_t special_transformation(epsg_db::epsg_manager& epsg, int64_t source_code, int64_t target_code,
                               int64_t extent_code, int64_t& second_step)
{
    if (!is_wgs84_equivalent(target_code)) {
        return 0;
    }
    switch (source_code) {
    case 4267: {
        second_step = 1188;
        if (extent_code == 1349) {
            return 1241;
        }
        // Only NAD27 sources: 1455-1457 start from the Old Hawaiian, St. Lawrence Island and St.
        // Paul Island datums (4136-4138) and do not apply to NAD27 points.
        static constexpr std::array<std::pair<int64_t, int64_t>, 3> by_extent = {
            {{2374, 1241}, {2373, 1243}, {1061, 1313}}};
        for (const auto& [extent, code] : by_extent) {
            if (epsg.coverage(extent_code, extent) > 0.75) {
                return code;
            }
        }
        return 1241;
    }
    case 4139:
        second_step = 1188;
        return 1461;
    case 4135:
        second_step = 1188;
        return 1454;
    case 4152: {
        // The dataset's transformations run from NAD83 to HARN; a HARN point takes the reverse.
        const int64_t found =
            epsg.find_transformations(4269, 4152, extent_code, epsg_db::horizontal_or_grid, 0.75, true);
        if (found == 0) {
            return 0;
        }
        second_step = 1188;
        return -found;
    }
    case 4202:
        second_step = 1150;
        return 1803;
    case 4203:
        second_step = 1150;
        return 1804;
    case 4277:
        second_step = 1149;
        return 7709;
    default:
        return 0;
    }
}

// --- Chain ----------------------------------------------------------------------------------------

std::string wkt_transformation_chain::unsupported_method_text(const wkt_reference_system& side) const
{
    // The map projection of the system's definition (a compound system's horizontal part).
    const wkt::wkt_object* projection = side.find_node("PROJECTION");
    if (projection == nullptr) {
        return {};
    }
    const int64_t method = epsg_db::epsg_authority_code(projection);
    std::string name = projection->name();
    if (method != 0 && epsg_ != nullptr) {
        // The dataset's name of the method where the definition carries its code.
        const std::string dataset_name = epsg_->find_text("coord_op_method_code", method, "coord_op_method_name",
                                                          "epsg_coordoperationmethod", "");
        name = dataset_name.empty() ? name : dataset_name;
    }
    if (name.empty()) {
        return {};
    }
    const bool known = method != 0 && epsg_db::epsg_manager::supported_projection_methods().count(method) != 0;
    return ": its projection method, " + name +
           (method != 0 ? " (EPSG method " + std::to_string(method) + ")" : std::string()) +
           (known ? ", could not be set up" : ", is not one this library has");
}

wkt_transformation_chain::wkt_transformation_chain(epsg_db::epsg_manager* epsg, const wkt_reference_system& source,
                                                   const wkt_reference_system& target, int64_t operation,
                                                   bool forward, const wkt::geoid_model_list* geoids)
    : epsg_(epsg), source_(source), target_(target), source_vertical_factor_(source_.vertical_unit_factor()),
      target_vertical_factor_(target_.vertical_unit_factor()),
      source_vertical_direction_(source_.vertical_direction()),
      target_vertical_direction_(target_.vertical_direction()), geoids_(geoids)
{
    if (source_.empty_system() || target_.empty_system()) {
        built_ = direct_ = true;
        source_passes_ = target_passes_ = true;
        grid_status_ = 4;
        return;
    }
    if (!source_.valid() || !target_.valid() || source_.manager() == nullptr || target_.manager() == nullptr) {
        status_ = 1;
        const wkt_reference_system& unusable =
            !source_.valid() || source_.manager() == nullptr ? source_ : target_;
        error_ = "The system " + side_text(unusable) + " cannot be used" + unsupported_method_text(unusable) +
                 (unusable.error().empty() ? "." : " (" + unusable.error() + ")");
        return;
    }
    if (source_.id() != 0 && source_.id() == target_.id() && height_between_sides(1.0) == 1.0) {
        built_ = same_system_ = direct_ = true;
        source_passes_ = target_passes_ = true;
        pivot_ = source_.manager()->datum_name();
        return;
    }
    // Links of the systems' own (before any geoid model is added to them).
    own_links_ = source_.has_transformations() || target_.has_transformations() ||
                 source_.definition()->find("TOWGS84") != nullptr || target_.definition()->find("TOWGS84") != nullptr;
    if (!attach_vertical_models()) {
        status_ = 1;
        return;
    }
    if (operation != 0) {
        // The caller's transformation: the chain's own pipeline when it applies the method,
        // else added to the source's definition.
        const int64_t code = forward ? operation : -operation;
        built_ = use_named_operation(code) || (epsg_ != nullptr && link_by_epsg(source_, target_, code));
    } else {
        built_ = link_through_managers();
    }
    if (!built_) {
        status_ = 1;
        if (error_.empty() && !attached_model_.empty()) {
            error_ = "No route links the geoid model " + attached_model_ + " of one side to the other side.";
        } else if (error_.empty() && source_.vertical_only() != target_.vertical_only()) {
            const wkt_reference_system& vertical = source_.vertical_only() ? source_ : target_;
            const wkt_reference_system& other = source_.vertical_only() ? target_ : source_;
            error_ = "The vertical system " + side_text(vertical) +
                     " holds heights without positions: it converts to another vertical system only, not to " +
                     side_text(other) + ".";
        } else if (error_.empty()) {
            error_ = "No operation links " + side_text(source_) + " to " + side_text(target_) + ".";
        }
        return;
    }
    // A grid passed over for want of its file does not matter once another route is built.
    missing_grid_ = false;
    if (grid_chosen_ && grid_operation_ == nullptr) {
        add_grid_fallback(source, target);
    }
    if (!direct_) {
        select_pivot(true, pivot_, kind_geographic_radians);
        select_pivot(false, pivot_, kind_geographic_radians);
        // A height moves through the managers (an ellipsoid change, a geoid) only between two
        // systems whose heights both reach the ellipsoid: ellipsoidal heights, or heights above a
        // vertical datum with its geoid model. A two-dimensional side has none to move or to
        // receive, and a gravity-related height without a model (two compound systems on one
        // vertical datum, or on two with no models) is no ellipsoidal height for a datum shift to
        // move: the height keeps its value, as on the direct pipeline.
        // A geocentric side's third coordinate is no height: it always goes through.
        keeps_heights_ = !source_.geocentric() && !target_.geocentric() &&
                         (!heights_reach_ellipsoid(source_) || !heights_reach_ellipsoid(target_));
    }
    time_dependent_ = has_time_dependent_transformation(source_, source_passes_) ||
                      has_time_dependent_transformation(target_, target_passes_);
}

namespace {

// Heights above a vertical datum that a geoid model would relate to the ellipsoid: a system with
// a gravity-related vertical part (in a COMPD_CS, or beside as ESRI writes it) and no vertical
// link of its own.
bool gravity_related_heights(const wkt_reference_system& side)
{
    return side.height_system_node() != nullptr && !side.ellipsoidal_vertical() && !side.has_vertical_model();
}

// The name of a vertical datum node, or its EPSG code as text when it has one.
std::string vertical_datum_key(const wkt_reference_system& side)
{
    const wkt::wkt_object* vertical = side.height_system_node();
    const wkt::wkt_object* datum = vertical != nullptr ? vertical->find_child("VERT_DATUM") : nullptr;
    if (datum == nullptr) {
        return {};
    }
    const int64_t code = epsg_db::epsg_authority_code(datum);
    return code != 0 ? "EPSG:" + std::to_string(code) : datum->name();
}

} // namespace

bool wkt_transformation_chain::attach_vertical_models()
{
    const bool source_gravity = gravity_related_heights(source_);
    const bool target_gravity = gravity_related_heights(target_);
    if (!source_gravity && !target_gravity) {
        return true;
    }
    if (source_gravity && target_gravity) {
        // Two vertical datums: the same one needs no model (only units and directions differ);
        // between two others the heights go through the ellipsoid where both models are
        // installed, else they are kept as they stand (no link between the two is known).
        if (vertical_datum_key(source_) == vertical_datum_key(target_)) {
            return true;
        }
        // The dataset's operations between the two vertical systems, chosen for each point.
        if (use_vertical_operations()) {
            vertical_route_ = vertical_by_operations;
            return true;
        }
        // Else through the ellipsoid where both geoid models are installed; without them no
        // height is converted between the two (the positions still are).
        std::string unused;
        const std::string source_model = vertical_model_text(source_, unused);
        const std::string target_model = vertical_model_text(target_, unused);
        if (source_model.empty() || target_model.empty()) {
            vertical_route_ = vertical_refused;
            return true;
        }
        return source_.add_definitions(source_model) && target_.add_definitions(target_model);
    }
    // Against ellipsoidal heights the geoid model is needed: a height above the vertical datum
    // is never passed on as an ellipsoidal height. A two-dimensional side has no height of its
    // own: its points keep the height as given.
    wkt_reference_system& side = source_gravity ? source_ : target_;
    const wkt_reference_system& other = source_gravity ? target_ : source_;
    if (!other.heights_above_ellipsoid()) {
        return true;
    }
    const std::string text = vertical_model_text(side, error_);
    if (text.empty() || !side.add_definitions(text)) {
        return false;
    }
    const wkt::wkt_object* model = side.has_vertical_model() ? side.definition()->children.back().find("PARAM_MT")
                                                             : nullptr;
    const wkt::wkt_object* file = model != nullptr ? model->find_child_with_value("PARAMETER", "geoid_model_file")
                                                   : nullptr;
    attached_model_ = file != nullptr ? file->value(1) : std::string("of the vertical system");
    return true;
}

int64_t wkt_transformation_chain::vertical_system_code(const wkt_reference_system& side) const
{
    if (side.identification().vertical_code > 0) {
        return side.identification().vertical_code;
    }
    if (side.vertical_only() && side.epsg_code() > 0) {
        return side.epsg_code();
    }
    const wkt::wkt_object* node = side.height_system_node();
    if (node == nullptr) {
        return 0;
    }
    if (const int64_t code = epsg_db::epsg_authority_code(node); code > 0) {
        return code;
    }
    if (epsg_ == nullptr) {
        return 0;
    }
    if (const int64_t code = epsg_->identify_vertical_crs_by_name(node->name()); code > 0) {
        return code;
    }
    // A system of the dataset's datum in another unit or direction than the dataset's own: its
    // datum's system in metres, upwards (heights meet the operations in metres, upwards).
    const wkt::wkt_object* datum = node->find_child("VERT_DATUM");
    int64_t datum_code = datum != nullptr ? epsg_db::epsg_authority_code(datum) : 0;
    if (datum_code == 0 && datum != nullptr) {
        datum_code = epsg_->identify_vertical_datum_by_name(datum->name());
    }
    return datum_code != 0 ? epsg_->find_vertical_crs_code(datum_code, 9001, true) : 0;
}

std::string wkt_transformation_chain::vertical_side_text(const wkt_reference_system& side) const
{
    const wkt::wkt_object* node = side.height_system_node();
    const std::string name = node != nullptr ? node->name() : side.name();
    // The system's own code (not that of its datum's system in metres found for another unit).
    const int64_t code = side.identification().vertical_code > 0            ? side.identification().vertical_code
                         : side.vertical_only() && side.epsg_code() > 0     ? side.epsg_code()
                         : node != nullptr                                  ? epsg_db::epsg_authority_code(node)
                                                                            : 0;
    return code != 0 ? "EPSG:" + std::to_string(code) + " (" + name + ")" : "\"" + name + "\"";
}

bool wkt_transformation_chain::use_vertical_operations()
{
    const int64_t from = vertical_system_code(source_);
    const int64_t to = vertical_system_code(target_);
    if (epsg_ == nullptr || from <= 0 || to <= 0) {
        vertical_problem_ = "a vertical system that is not identified has no operation of the dataset";
        return false;
    }
    // Heights travel between the operations in metres, positive up: the operations the dataset
    // registers between the two datums' systems in metres, upwards, serve a system in feet or of
    // depths on the same datum as well.
    auto metres_up = [this](int64_t code) {
        const int64_t datum = epsg_->get_crs_datum_code(code);
        return datum != 0 ? epsg_->find_vertical_crs_code(datum, 9001, true) : int64_t{0};
    };
    std::vector<std::pair<int64_t, int64_t>> also;
    if (const std::pair<int64_t, int64_t> up{metres_up(from), metres_up(to)};
        up.first != 0 && up.second != 0 && up != std::make_pair(from, to)) {
        also.push_back(up);
    }
    area_of_use<double> interest("", -180, 180, -90, 90);
    const bool have_interest = interest_area(interest);
    vertical_candidates_.collect(*epsg_, from, to, have_interest ? &interest : nullptr, also, true);
    if (!vertical_candidates_.empty()) {
        return true;
    }
    if (!vertical_candidates_.missing_files().empty()) {
        std::string files;
        for (const std::string& file : vertical_candidates_.missing_files()) {
            files += (files.empty() ? "" : ", ") + file;
        }
        vertical_problem_ = "the grid file of the dataset's operation between them is not installed: " + files;
    } else {
        vertical_problem_ = "the dataset has no operation between the two vertical datums that this library applies";
    }
    return false;
}

bool wkt_transformation_chain::height_position(double x, double y, double z, double& lon, double& lat)
{
    if (source_.vertical_only()) {
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(y) > 90.0) {
            return false;
        }
        lon = std::remainder(x, 360.0);
        lat = y;
        return true;
    }
    return source_degrees(x, y, z, lon, lat);
}

bool wkt_transformation_chain::convert_height(double lon, double lat, bool has_position, double& z)
{
    if (vertical_route_ == vertical_units || !height_given_ || mode_ == 1) {
        z = height_between_sides(z);
        return true;
    }
    // The refusal's text (made only for a refused point: a converted one allocates nothing here).
    auto refuse = [this](const std::string& reason) {
        refusal_ = refusal_vertical;
        refusal_reason_ = "The height is not converted from " + vertical_side_text(source_) + " to " +
                          vertical_side_text(target_) + ": " + reason;
        return false;
    };
    if (vertical_route_ == vertical_refused) {
        return refuse(vertical_problem_ + ".");
    }
    // Metres, positive up, through the operation; then the target's unit and direction.
    double height = z * source_vertical_factor_ * source_vertical_direction_;
    size_t chosen = 0;
    if (has_position) {
        constexpr double degree = 0.017453292519943295; // radians
        point3 p{lon * degree, lat * degree, height};
        bool grid_missed = false;
        if (!vertical_candidates_.convert(*epsg_, p, 0.0, chosen, grid_missed, &height)) {
            // What refused it where an operation's area holds it; else its position.
            if (!vertical_candidates_.refusal().empty()) {
                return refuse(vertical_candidates_.refusal() + ".");
            }
            char where[96];
            std::snprintf(where, sizeof where, "(longitude %.6f, latitude %.6f)", lon, lat);
            return refuse(std::string("the point ") + where +
                          " lies outside the area of use of every operation between them.");
        }
    } else if (!vertical_candidates_.convert_without_position(*epsg_, height, chosen)) {
        const operation_candidates::candidate& first = vertical_candidates_.at(0);
        return refuse(!vertical_candidates_.refusal().empty()
                          ? vertical_candidates_.refusal() + "."
                          : "EPSG operation " +
                                std::to_string(std::llabs(first.code != 0 ? first.code : first.steps.front())) + " (" +
                                first.name + ") needs the point's position, which the call does not carry.");
    }
    const operation_candidates::candidate& used = vertical_candidates_.at(chosen);
    last_vertical_operation_ = used.code != 0 ? used.code : used.steps.front();
    z = height / (target_vertical_factor_ * target_vertical_direction_);
    return true;
}

std::string wkt_transformation_chain::vertical_model_text(const wkt_reference_system& side, std::string& error) const
{
    int64_t vertical = side.identification().vertical_code;
    const wkt::wkt_object* node = side.height_system_node();
    // The vertical datum's system in metres, upwards, as model lists hold it: for a system in
    // another unit or direction, and for one the identification did not name (ESRI's names).
    int64_t metres_up = 0;
    if (const wkt::wkt_object* datum = node != nullptr ? node->find_child("VERT_DATUM") : nullptr;
        datum != nullptr && epsg_ != nullptr) {
        int64_t datum_code = epsg_db::epsg_authority_code(datum);
        if (datum_code == 0) {
            datum_code = epsg_->identify_vertical_datum_by_name(datum->name());
        }
        metres_up = datum_code != 0 ? epsg_->find_vertical_crs_code(datum_code, 9001, true) : 0;
    }
    if (vertical <= 0) {
        vertical = metres_up;
    }
    const std::string name = (node != nullptr ? node->name() : std::string("vertical system")) +
                             (vertical > 0 ? " (EPSG:" + std::to_string(vertical) + ")" : std::string());
    if (geoids_ == nullptr) {
        error = "No geoid model list is loaded: the heights of " + name + " cannot be related to the ellipsoid.";
        return {};
    }
    if (vertical <= 0) {
        error = "The vertical system " + name + " is not identified: no geoid model relates its heights to the "
                "ellipsoid.";
        return {};
    }
    auto model = geoids_->from_vertcs_code(static_cast<unsigned>(vertical), -999, -999);
    if (!model && metres_up > 0 && metres_up != vertical) {
        model = geoids_->from_vertcs_code(static_cast<unsigned>(metres_up), -999, -999);
    }
    if (!model) {
        error = "No geoid model of " + name + " is in the model list: its heights cannot be related to the ellipsoid.";
        return {};
    }
    std::string text = wkt::to_text(model->wkt);
    wkt::wkt_object tree(text.data(), text.size());
    if (!transformation_files_present(tree)) {
        error = "The geoid model file " + model->geoid_file + " of " + name + " is not installed.";
        return {};
    }
    // The model ends on the side's own vertical system (found to be on the same datum) under the
    // side's names, by which the reader ties the two together.
    wkt::wkt_object* model_vertical = tree.find("VERT_CS");
    const wkt::wkt_object* own_datum = node != nullptr ? node->find_child("VERT_DATUM") : nullptr;
    if (model_vertical != nullptr && node != nullptr && model_vertical->name() != node->name()) {
        model_vertical->set_value(0, node->name());
        if (wkt::wkt_object* model_datum = model_vertical->find_child("VERT_DATUM");
            model_datum != nullptr && own_datum != nullptr) {
            model_datum->set_value(0, own_datum->name());
        }
        text = tree.to_text();
    }
    if (side.manager()->find_datum(model->geogcs_name) == nullptr && epsg_ != nullptr) {
        // The model hangs on another geographic system: a null link from it first.
        const int64_t base = side.identification().geographic_code;
        const int64_t to = is_wgs84_equivalent(model->geogcs_code) ? 4326 : base;
        std::string errors;
        const std::string link = epsg_->get_null_transformation_wkt(0, model->geogcs_code, to, 0, errors);
        if (!link.empty()) {
            text = link + "," + text;
        }
    }
    return text;
}

void wkt_transformation_chain::add_grid_fallback(const wkt_reference_system& source,
                                                 const wkt_reference_system& target)
{
    const int64_t from = source.identification().geographic_code;
    const int64_t to = target.identification().geographic_code;
    if (epsg_ == nullptr || from == 0 || to == 0) {
        return;
    }
    const int64_t extent = source.projected()   ? source.identification().extent_code
                           : target.projected() ? target.identification().extent_code
                                                : 0;
    // Transformations without grids only, so that the fallback has no fallback of its own.
    int64_t code = epsg_->find_transformation_by_coverage(from, to, extent, epsg_db::horizontal, true);
    if (code == 0 && is_wgs84_equivalent(to)) {
        code = epsg_->find_transformation_by_coverage(from, 4326, extent, epsg_db::horizontal, true);
    }
    if (code == 0) {
        return;
    }
    auto chain = std::make_unique<wkt_transformation_chain>(epsg_, source, target, code, true, geoids_);
    if (chain->built() && !chain->grid_chosen_) {
        fallback_ = std::move(chain);
    }
}

bool wkt_transformation_chain::link_through_managers()
{
    const std::string source_datum = source_.manager()->datum_name();
    const std::string target_datum = target_.manager()->datum_name();
    // One side's own link (a TOWGS84 or a TRANSFORM node) to the other side's datum, or both
    // sides' links to one datum, run in the chain's own pipeline.
    if (source_datum != target_datum && (step_from_node() || step_through_shared_datum())) {
        return true;
    }
    if (source_datum == target_datum || reaches_datum(source_, target_datum)) {
        pivot_ = target_datum;
        return true;
    }
    if (reaches_datum(target_, source_datum)) {
        pivot_ = source_datum;
        return true;
    }
    if (std::string common = pivot_from_graph(); !common.empty()) {
        pivot_ = std::move(common);
        return true;
    }
    // A three-dimensional or geocentric side takes the operations of its two-dimensional twin,
    // on every road: the dataset registers a datum's operations there.
    const int64_t from = operations_code(source_);
    const int64_t to = operations_code(target_);
    if (epsg_ == nullptr || from == 0 || to == 0) {
        return false;
    }
    // Two identified systems without links of their own: the dataset's operations for the pair,
    // each where its area of use holds the point.
    if (bool built = false; use_candidates(built)) {
        return built;
    }
    // Heights a geoid model relates to the ellipsoid: the same choice for each point, each
    // operation through the managers in a chain of its own.
    if (use_operation_chains()) {
        return true;
    }
    // Otherwise (heights above vertical datums, engineering grids, projections the pipeline does
    // not take) the best transformation for the pair goes into one side's definition.
    const int64_t extent = source_.projected()   ? source_.identification().extent_code
                           : target_.projected() ? target_.identification().extent_code
                                                 : 0;
    // Such a chain applies one operation for the pair: never outside its area of use.
    if (const int64_t code = epsg_->find_transformation_by_coverage(from, to, extent, epsg_db::horizontal, true);
        code != 0 && link_by_epsg(source_, target_, code)) {
        return bound_to_area(code);
    }
    if (const int64_t code = epsg_->find_transformation_by_coverage(to, from, extent, epsg_db::horizontal, true);
        code != 0 && link_by_epsg(target_, source_, code)) {
        return bound_to_area(code);
    }
    return link_both_to_wgs84() && bound_to_area(source_link_) && bound_to_area(target_link_);
}

void wkt_transformation_chain::collect_candidates(int64_t from, int64_t to)
{
    area_of_use<double> interest("", -180, 180, -90, 90);
    const bool have_interest = interest_area(interest);
    // With an ellipsoidal side, the operations the dataset registers between the systems
    // themselves and between the geocentric systems of the two datums count as well (as PROJ
    // weighs them for such a pair).
    std::vector<std::pair<int64_t, int64_t>> also;
    if (source_.ellipsoidal_heights() || target_.ellipsoidal_heights()) {
        also.emplace_back(source_.identification().geographic_code, target_.identification().geographic_code);
        also.emplace_back(geocentric_code(source_), geocentric_code(target_));
    }
    candidates_.collect(*epsg_, from, to, have_interest ? &interest : nullptr, also);
    missing_grid_ = candidates_.missing_grid();
}

bool wkt_transformation_chain::use_operation_chains()
{
    const int64_t from = operations_code(source_);
    const int64_t to = operations_code(target_);
    if (epsg_ == nullptr || from == 0 || to == 0 || from == to || own_links_) {
        return false;
    }
    collect_candidates(from, to);
    if (candidates_.empty()) {
        return false;
    }
    operation_chains_.resize(candidates_.size());
    operation_chain_state_.assign(candidates_.size(), 0);
    const operation_candidates::candidate& first = candidates_.at(0);
    operation_ = first.code != 0 ? first.code : first.steps.front();
    transformation_text_ = steps_text(first.steps);
    return true;
}

wkt_transformation_chain* wkt_transformation_chain::operation_chain(size_t index)
{
    if (operation_chain_state_[index] == 0) {
        operation_chain_state_[index] = -1;
        const int64_t code = candidates_.at(index).code;
        // One operation of the dataset (an operation through an intermediate system has no code
        // of its own and cannot be named to the managers).
        if (code != 0) {
            auto chain = std::make_unique<wkt_transformation_chain>(epsg_, source_, target_, std::llabs(code),
                                                                    code > 0, geoids_);
            if (chain->built() && !chain->direct()) {
                // The caller's mode (heights converted or not). (The candidates hold no
                // time-dependent operation, so there is no epoch to pass on.)
                (void)chain->set_mode(mode_);
                operation_chains_[index] = std::move(chain);
                operation_chain_state_[index] = 1;
            }
        }
    }
    return operation_chain_state_[index] > 0 ? operation_chains_[index].get() : nullptr;
}

bool wkt_transformation_chain::convert_by_operation_chains(double& x, double& y, double& z)
{
    double lon = 0.0;
    double lat = 0.0;
    if (!source_degrees(x, y, z, lon, lat)) {
        note_step_refusal("the source system gives no longitude and latitude for the point");
        return false;
    }
    int excluded[2] = {-1, -1};
    // The operations tried (their chains keep what refused the point until the next one).
    int tried[3] = {-1, -1, -1};
    int tried_count = 0;
    const auto refused = [&]() {
        if (tried_count == 0) {
            refusal_ = refusal_outside_areas;
            return false;
        }
        refusal_ = refusal_step;
        refusal_reason_.clear();
        for (int i = 0; i < tried_count; ++i) {
            const size_t index = static_cast<size_t>(tried[i]);
            const operation_candidates::candidate& c = candidates_.at(index);
            const wkt_transformation_chain* chain = operation_chains_[index].get();
            refusal_reason_ += (i == 0 ? "EPSG operation " : "; EPSG operation ") +
                               std::to_string(std::llabs(c.code != 0 ? c.code : c.steps.front())) + " (" + c.name +
                               ")";
            refusal_reason_ += chain == nullptr ? std::string(" cannot be applied through the coordinate managers")
                               : chain->refusal_ == refusal_step && !chain->refusal_reason_.empty()
                                   ? ": " + chain->refusal_reason_
                               : chain->refusal_ == refusal_outside_areas ? std::string(": outside its area of use")
                                                                          : std::string(" does not convert it");
        }
        return false;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int index = candidates_.choose(lon, lat, excluded);
        if (index < 0) {
            return refused();
        }
        tried[tried_count++] = index;
        wkt_transformation_chain* chain = operation_chain(static_cast<size_t>(index));
        double cx = x;
        double cy = y;
        double cz = z;
        if (chain != nullptr) {
            chain->height_given_ = height_given_;
        }
        if (chain != nullptr && chain->convert_or_fall_back(cx, cy, cz)) {
            x = cx;
            y = cy;
            z = cz;
            last_area_operation_ = candidates_.at(static_cast<size_t>(index)).code;
            last_vertical_operation_ = chain->last_vertical_operation_;
            return true;
        }
        if (chain != nullptr && chain->refusal_ == refusal_vertical) {
            // The height, not the position, was refused: another horizontal operation would not
            // change that.
            refusal_ = refusal_vertical;
            refusal_reason_ = chain->refusal_reason_;
            return false;
        }
        if (chain != nullptr && chain->grid_status_code() == 2) {
            grid_status_ = 2;
        }
        if (attempt < 2) {
            excluded[attempt] = index;
        }
    }
    return refused();
}

bool wkt_transformation_chain::bound_to_area(int64_t code)
{
    epsg_db::operation_record record;
    area_of_use<double> area("", -180, 180, -90, 90);
    if (code != 0 && epsg_ != nullptr && epsg_->operation_by_code(std::llabs(code), record) &&
        !record.extents.empty() && epsg_->get_area_of_use(record.extents.front(), area)) {
        road_areas_.push_back(area);
    }
    return true;
}

bool wkt_transformation_chain::source_degrees(double x, double y, double z, double& lon, double& lat)
{
    point3 geographic;
    try {
        coordinate_manager& manager = *source_.manager();
        const int32_t own = manager.current_datum_index();
        manager.set_source(point3{x, y, z}, own, side_form(source_));
        uint16_t valid = 0;
        geographic = manager.target(own, kind_geographic_degrees, &valid);
        if (valid == 0 || !std::isfinite(geographic.x) || !std::isfinite(geographic.y)) {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    lon = std::remainder(geographic.x + source_.prime_meridian(), 360.0);
    lat = geographic.y;
    return true;
}

bool wkt_transformation_chain::inside_road_areas(double x, double y, double z)
{
    double lon = 0.0;
    double lat = 0.0;
    if (!source_degrees(x, y, z, lon, lat)) {
        return false;
    }
    return std::all_of(road_areas_.begin(), road_areas_.end(), [lon, lat](const area_of_use<double>& box) {
        const double east = box.east < box.west ? box.east + 360.0 : box.east;
        return lat >= box.south && lat <= box.north &&
               ((lon >= box.west && lon <= east) || (lon + 360.0 >= box.west && lon + 360.0 <= east));
    });
}

std::string wkt_transformation_chain::pivot_from_graph() const
{
    GeoCollectionGraph graph;
    graph.add_copy(*source_.definition());
    graph.add_copy(*target_.definition());
    const wkt_object_node* from = graph.find_by_name(source_.manager()->datum_name());
    const wkt_object_node* to = graph.find_by_name(target_.manager()->datum_name());
    if (from == nullptr || to == nullptr || from == to) {
        return {};
    }
    system_graph systems;
    systems.build(graph);
    for (const wkt_object_node* node : systems.path_systems(from, to, false)) {
        const std::string name = node->name();
        // Both sides must bring points there through links of their own definitions.
        if (source_.manager()->find_datum(name) != nullptr && target_.manager()->find_datum(name) != nullptr &&
            reaches_datum(source_, name) && reaches_datum(target_, name)) {
            return name;
        }
    }
    return {};
}

std::string wkt_transformation_chain::wgs84_link_text(int64_t code, int64_t extent, int64_t& first)
{
    std::string errors;
    auto text_of = [this, &errors](int64_t operation) {
        return epsg_->get_transformation_wkt(operation, 0, 0, errors, 0);
    };
    // A grid transformation whose file is not installed would leave points unshifted: it is
    // passed over for the best one without grids.
    auto installed = [this](int64_t operation) { return operation_installed(*epsg_, operation); };
    // Deprecated transformations are never taken.
    auto find = [this, extent, &installed](int64_t from, int64_t to) {
        const int64_t code =
            epsg_->find_transformation_by_coverage(from, to, extent, epsg_db::horizontal_or_grid, true);
        return code == 0 || installed(code)
                   ? code
                   : epsg_->find_transformation_by_coverage(from, to, extent, epsg_db::horizontal, true);
    };
    int64_t second = 0;
    if (const int64_t special = special_transformation(*epsg_, code, 4326, extent, second);
        special != 0 && installed(special) && (second == 0 || installed(second))) {
        first = special;
        return second != 0 ? text_of(special) + "," + text_of(second) : text_of(special);
    }
    if (const int64_t direct = find(code, 4326); direct != 0) {
        first = direct;
        return text_of(direct);
    }
    if (const int64_t to_etrs89 = find(code, 4258); to_etrs89 != 0) {
        first = to_etrs89;
        return text_of(to_etrs89) + "," + text_of(1149); // ETRS89 to WGS 84 (1)
    }
    if (const int64_t to_nad83 = find(code, 4269); to_nad83 != 0) {
        first = to_nad83;
        const int64_t onwards = find(4269, 4326);
        return text_of(to_nad83) + "," +
               (onwards != 0 ? text_of(onwards) : epsg_->get_null_transformation_wkt(0, 4269, 4326, 0, errors));
    }
    return {};
}

bool wkt_transformation_chain::link_both_to_wgs84()
{
    for (wkt_reference_system* side : {&source_, &target_}) {
        const int64_t code = operations_code(*side);
        if (code == 0) {
            return false;
        }
        // A WGS 84 equivalent reaches WGS 84 through the link the reader gives every system.
        if (is_wgs84_equivalent(code) || side->has_transformations()) {
            continue;
        }
        const int64_t extent = side->projected() ? side->identification().extent_code : 0;
        int64_t first = 0;
        const std::string text = wgs84_link_text(code, extent, first);
        if (text.empty()) {
            return false;
        }
        const wkt::wkt_object tree(text.data(), text.size());
        if (!transformation_files_present(tree)) {
            missing_grid_ = true;
            return false;
        }
        if (!side->add_definitions(text)) {
            return false;
        }
        (side == &source_ ? source_link_ : target_link_) = first;
    }
    const geodetic_datum* wgs84 = source_.manager()->wgs84_datum();
    if (wgs84 == nullptr || target_.manager()->find_datum(wgs84->name) == nullptr) {
        return false;
    }
    pivot_ = wgs84->name;
    return true;
}

bool wkt_transformation_chain::link_by_epsg(wkt_reference_system& from, wkt_reference_system& to, int64_t code)
{
    std::string errors;
    const std::string text = epsg_->get_transformation_wkt(code, 0, 0, errors, 0);
    if (text.empty()) {
        return false;
    }
    wkt::wkt_object tree(text.data(), text.size());
    if (!transformation_files_present(tree)) {
        missing_grid_ = true;
        return false;
    }
    const bool grid = names_grid_file(tree);
    if (!from.add_definitions(text)) {
        return false;
    }
    const std::string datum = to.manager()->datum_name();
    if (!reaches_datum(from, datum)) {
        return false;
    }
    pivot_ = datum;
    operation_ = &from == &source_ ? code : -code;
    grid_chosen_ = grid;
    transformation_text_ = tree.to_text();
    return true;
}

std::string wkt_transformation_chain::status_text() const
{
    switch (status_) {
    case 0:
        return "OK";
    case 1:
        return "Initialization Failed";
    case 2:
        return "Out of Grid Bounds";
    case 3:
        return "Transformation Failed";
    case 5:
        return "Bad EPSG Input";
    default:
        return "Unknown Error";
    }
}

bool wkt_transformation_chain::convert(double& x, double& y, double& z, bool* outside_grid)
{
    if (!built_) {
        status_ = 3;
        return false;
    }
    status_ = 0;
    refusal_ = refusal_none;
    // Between two vertical datums the height goes through the operation chosen at the source
    // point, as on the direct pipeline.
    double lon = 0.0;
    double lat = 0.0;
    const bool by_operation = vertical_route_ != vertical_units && height_given_ && mode_ != 1;
    const bool has_position = by_operation && height_position(x, y, z, lon, lat);
    if (source_passes_ && target_passes_) {
        if (by_operation) {
            if (!convert_height(lon, lat, has_position, z)) {
                status_ = 3;
                return false;
            }
            return true;
        }
        z = height_from_pivot(height_to_pivot(z));
        return true;
    }
    try {
        point3 p{x, y, height_to_pivot(z)};
        uint16_t valid = 0;
        bool outside = false;
        // A side that passes through is already in the pivot datum and form.
        if (!source_passes_) {
            coordinate_manager& from = *source_.manager();
            from.set_source(p, from.current_datum_index(), side_form(source_));
            p = from.target(pivot_, pivot_form, &valid);
            if (valid == 0) {
                note_step_refusal(from.last_refusal_text().c_str());
                status_ = 3;
                return false;
            }
            outside = (valid & grid_outside_flag) != 0;
        }
        if (!target_passes_) {
            coordinate_manager& to = *target_.manager();
            to.set_source(p, pivot_, pivot_form);
            valid = 0;
            p = to.target(to.current_datum_index(), side_form(target_), &valid);
            if (valid == 0) {
                note_step_refusal(to.last_refusal_text().c_str());
                status_ = 3;
                return false;
            }
            outside = outside || (valid & grid_outside_flag) != 0;
        }
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            status_ = 3;
            return false;
        }
        // Heights of two-dimensional systems keep their value (in the target's unit and
        // direction), as on the direct pipeline: the managers' datum shift moves the ellipsoidal
        // height, which these systems do not have. Between two vertical datums the dataset's
        // operation moves it.
        double height = z;
        if (keeps_heights_ || by_operation) {
            if (!convert_height(lon, lat, has_position, height)) {
                status_ = 3;
                return false;
            }
        } else {
            height = height_from_pivot(p.z);
        }
        if (outside) {
            // A grid step found the point outside its grid: taken as the manager gives it.
            grid_status_ = 2;
            if (outside_grid != nullptr) {
                *outside_grid = true;
            }
        }
        x = p.x;
        y = p.y;
        z = height;
        return true;
    } catch (const std::exception& e) {
        note_step_refusal(e.what());
        status_ = 3;
        return false;
    }
}

double wkt_transformation_chain::height_to_pivot(double z) const
{
    if (mode_ == 1) {
        return z;
    }
    const bool unit_in_form = (side_form(source_) & 0xF000) != 0;
    return z * (unit_in_form ? 1.0 : source_vertical_factor_) * source_vertical_direction_;
}

double wkt_transformation_chain::height_from_pivot(double z) const
{
    if (mode_ == 1) {
        return z;
    }
    const bool unit_in_form = (side_form(target_) & 0xF000) != 0;
    return z / (unit_in_form ? 1.0 : target_vertical_factor_) * target_vertical_direction_;
}

double wkt_transformation_chain::height_between_sides(double z) const
{
    if (source_.empty_system() || target_.empty_system()) {
        return z; // the empty system passes points through as they are
    }
    return z * (source_vertical_factor_ * source_vertical_direction_) /
           (target_vertical_factor_ * target_vertical_direction_);
}

bool wkt_transformation_chain::heights_reach_ellipsoid(const wkt_reference_system& side) const
{
    return side.has_vertical_model() || (side.form() & kind_vertical_height) != 0 || side.heights_above_ellipsoid();
}

std::string wkt_transformation_chain::error_text() const
{
    if (!error_.empty()) {
        return error_;
    }
    if (refusal_ == refusal_outside_areas) {
        return "The point lies outside the area of use of every operation from " + side_text(source_) + " to " +
               side_text(target_) + ": it is not converted.";
    }
    if (refusal_ == refusal_step) {
        return "The point is not converted from " + side_text(source_) + " to " + side_text(target_) + ": " +
               refusal_reason_;
    }
    if (refusal_ == refusal_vertical) {
        return refusal_reason_;
    }
    return {};
}

void wkt_transformation_chain::note_step_refusal(const char* reason)
{
    if (reason == nullptr || *reason == '\0') {
        return;
    }
    refusal_ = refusal_step;
    refusal_reason_.assign(reason);
}

std::string wkt_transformation_chain::side_text(const wkt_reference_system& side)
{
    const std::string name = side.name();
    // A vertical system alone is not identified as a whole: the code its node carries.
    const int64_t code = side.epsg_code() != 0                 ? side.epsg_code()
                         : side.identification().vertical_code != 0 ? side.identification().vertical_code
                         : side.crs_node() != nullptr         ? epsg_db::epsg_authority_code(side.crs_node())
                                                              : 0;
    return code != 0 ? "EPSG:" + std::to_string(code) + " (" + name + ")" : "\"" + name + "\"";
}

bool wkt_transformation_chain::convert_or_fall_back(double& x, double& y, double& z)
{
    last_area_operation_ = 0;
    last_vertical_operation_ = 0;
    refusal_ = refusal_none;
    if (!built_) {
        status_ = 3;
        return false;
    }
    status_ = 0;
    if (direct_) {
        if (datum_transform_ == nullptr && source_unprojection_ == nullptr && target_projection_ == nullptr &&
            source_passes_ && target_passes_) {
            // The same system, or the empty system on one side: at most the heights' units and
            // direction differ.
            if (mode_ != 1) {
                z = height_between_sides(z);
            }
            return true;
        }
        if (!candidates_.empty() ? convert_by_candidates(x, y, z) : run_pipeline(datum_transform_.get(), x, y, z)) {
            return true;
        }
        if (refusal_ == refusal_none) {
            note_step_refusal("the chain's pipeline gives no finite position for it");
        }
        status_ = 3;
        return false;
    }
    if (!operation_chains_.empty()) {
        if (convert_by_operation_chains(x, y, z)) {
            return true;
        }
        status_ = 3;
        return false;
    }
    if (!road_areas_.empty() && !inside_road_areas(x, y, z)) {
        status_ = 3; // the dataset's operation for the pair is not applied outside its area
        refusal_ = refusal_outside_areas;
        return false;
    }
    const double given[3] = {x, y, z};
    bool outside = false;
    const bool converted = convert(x, y, z, &outside);
    if (converted && !outside) {
        return true;
    }
    x = given[0];
    y = given[1];
    z = given[2];
    // A point the grid does not cover (or cannot convert) goes through the fallback
    // transformation instead.
    if (fallback_ && refusal_ != refusal_vertical) {
        double fx = given[0];
        double fy = given[1];
        double fz = given[2];
        fallback_->height_given_ = height_given_;
        if (fallback_->convert_or_fall_back(fx, fy, fz)) {
            x = fx;
            y = fy;
            z = fz;
            grid_status_ = 2;
            status_ = 0;
            last_vertical_operation_ = fallback_->last_vertical_operation_;
            return true;
        }
        if (fallback_->refusal_ == refusal_vertical) {
            refusal_ = refusal_vertical;
            refusal_reason_ = fallback_->refusal_reason_;
        }
    }
    // Outside every grid and without another transformation the point was not converted: a
    // failure, with the point as it was given, and why.
    if (refusal_ == refusal_none) {
        refusal_ = refusal_step;
        refusal_reason_.assign(!converted ? "the coordinate managers give no finite position for it"
                               : fallback_ ? "it lies outside the grid of the datum shift, and the transformation "
                                             "for points outside that grid does not convert it either"
                                           : "it lies outside the grid of the datum shift");
    }
    status_ = 3;
    return false;
}

bool wkt_transformation_chain::transform_2d(double& x, double& y)
{
    // No height to convert: a height between two vertical datums cannot be refused here.
    double z = 0.0;
    height_given_ = false;
    const bool converted = convert_or_fall_back(x, y, z);
    height_given_ = true;
    if (!converted) {
        return false;
    }
    if (wraps_dateline_ && x < 0) {
        x += 360.0;
    }
    return true;
}

bool wkt_transformation_chain::transform_3d(double& x, double& y, double& z)
{
    if (!convert_or_fall_back(x, y, z)) {
        return false;
    }
    if (wraps_dateline_ && x < 0) {
        x += 360.0;
    }
    return true;
}

namespace {

// The transformations on the weighted shortest path between two datums (by system name) of the
// manager's written definition, each with its references expanded, joined with ",".
std::string chain_path_text(coordinate_manager& manager, const std::string& from, const std::string& to)
{
    wkt_writer writer(1);
    wkt::wkt_object written;
    if (!writer.write_object(manager, written, false)) {
        return {};
    }
    GeoCollectionGraph graph;
    graph.add_copy(written);
    const wkt_object_node* start = graph.find_by_name(from);
    const wkt_object_node* end = graph.find_by_name(to);
    if (start == nullptr || end == nullptr) {
        return {};
    }
    system_graph systems;
    systems.build(graph);
    std::string text;
    for (const wkt_object_node* node : systems.path_transforms(start, end, true)) {
        wkt::wkt_object step(*node);
        graph.expand_references(step);
        text += (text.empty() ? "" : ",") + step.to_text();
    }
    return text;
}

} // namespace

std::string wkt_transformation_chain::to_wkt()
{
    if ((direct_ || !operation_chains_.empty()) && !same_system_ && !transformation_text_.empty()) {
        // The chain's own pipeline (or its choice for each point): the transformation it was
        // built from, the first of its choices.
        wkt::wkt_formatter formatter;
        formatter.init();
        try {
            return formatter.format(transformation_text_);
        } catch (const std::length_error&) {
            return transformation_text_;
        }
    }
    if (!built_ || pivot_.empty() || same_system_ || source_.manager() == nullptr || target_.manager() == nullptr) {
        return {};
    }
    const std::string from = source_passes_ ? std::string()
                                            : chain_path_text(*source_.manager(), source_.manager()->datum_name(), pivot_);
    const std::string to = target_passes_ ? std::string()
                                          : chain_path_text(*target_.manager(), pivot_, target_.manager()->datum_name());
    const std::string joined = from.empty() ? to : to.empty() ? from : from + "," + to;
    if (joined.empty()) {
        return {};
    }
    wkt::wkt_formatter formatter;
    formatter.init();
    try {
        return formatter.format(joined);
    } catch (const std::length_error&) {
        return joined;
    }
}

uint16_t wkt_transformation_chain::side_form(const wkt_reference_system& side) const
{
    const uint16_t form = side.form();
    return mode_ == 1 ? static_cast<uint16_t>(form & ~kind_vertical_height) : form;
}

bool wkt_transformation_chain::set_mode(int32_t mode)
{
    mode_ = mode;
    for (const std::unique_ptr<wkt_transformation_chain>& chain : operation_chains_) {
        if (chain) {
            (void)chain->set_mode(mode);
        }
    }
    same_system_ = is_same_system(false);
    return same_system_;
}

bool wkt_transformation_chain::is_same_system(bool compound_parts) const
{
    // Heights in another unit or the other direction are converted, unless only the horizontal
    // parts count.
    if (!compound_parts && mode_ != 1 && height_between_sides(1.0) != 1.0) {
        return false;
    }
    if ((source_passes_ && target_passes_) || (source_.id() != 0 && source_.id() == target_.id())) {
        return true;
    }
    const epsg_db::crs_identification& a = source_.identification();
    const epsg_db::crs_identification& b = target_.identification();
    if (compound_parts && a.horizontal_identified && b.horizontal_identified) {
        const int64_t ha = a.projected_code != 0 ? a.projected_code : a.geographic_code;
        const int64_t hb = b.projected_code != 0 ? b.projected_code : b.geographic_code;
        if (ha != 0 && ha == hb) {
            return true;
        }
    }
    const bool own_links = source_.has_transformations() || target_.has_transformations();
    const bool both_equivalent = !own_links && is_wgs84_equivalent(a.geographic_code) &&
                                 is_wgs84_equivalent(b.geographic_code);
    if (!both_equivalent && a.geographic_code != b.geographic_code) {
        return false;
    }
    if (source_.is_plain_geographic() && target_.is_plain_geographic()) {
        return true;
    }
    const wkt::wkt_object* x = compound_parts ? source_.horizontal_node() : source_.crs_node();
    const wkt::wkt_object* y = compound_parts ? target_.horizontal_node() : target_.crs_node();
    return x != nullptr && y != nullptr && x->equals(*y, true);
}

std::string wkt_transformation_chain::grid_status_text() const
{
    switch (grid_status_) {
    case 0:
        return "OK";
    case 2:
        return "Grid transformations failed - could be out of range or grid file is not installed. Examine the WKT "
               "string to obtain the filenames of the grid.";
    default:
        return "Unknown Error";
    }
}

std::string wkt_transformation_chain::other_side_definition_text() const
{
    std::string text;
    if (source_passes_) {
        text = target_.wkt_text();
    }
    if (target_passes_) {
        text = source_.wkt_text();
    }
    return text;
}

bool wkt_transformation_chain::set_epoch(double epoch)
{
    std::lock_guard<std::mutex> guard(chain_mutex());
    if (!time_dependent_) {
        return false;
    }
    bool set = false;
    if (!source_passes_) {
        set = source_.set_epoch(epoch) || set;
    }
    if (!target_passes_) {
        set = target_.set_epoch(epoch) || set;
    }
    return set;
}

int32_t wkt_transformation_chain::operation_count() const
{
    return source_.operation_count() + target_.operation_count();
}

bool wkt_transformation_chain::reference_point(point3& point)
{
    const int64_t source_extent = source_.identification().extent_code;
    const int64_t target_extent = target_.identification().extent_code;
    bool found = false;
    if (epsg_ != nullptr && source_extent != 0 && target_extent != 0) {
        area_of_use<double> a("", -180, 180, -90, 90);
        area_of_use<double> b("", -180, 180, -90, 90);
        area_of_use<double> shared("", -180, 180, -90, 90);
        if (epsg_->get_area_of_use(source_extent, a) && epsg_->get_area_of_use(target_extent, b) &&
            shared_area_of_use(a, b, shared)) {
            double lon = (shared.west + shared.east) / 2;
            lon = lon > 180 ? lon - 360 : lon;
            point = point3{lon, (shared.south + shared.north) / 2, 0};
            found = true;
        }
    }
    if (!found) {
        const wkt::wkt_object* projected = source_.find_node("PROJCS");
        if (projected == nullptr) {
            projected = target_.find_node("PROJCS");
        }
        if (projected == nullptr) {
            return false;
        }
        const wkt::wkt_object* meridian = projected->find_child_with_value("PARAMETER", "central_meridian");
        const wkt::wkt_object* origin = projected->find_child_with_value("PARAMETER", "latitude_of_origin");
        if (meridian == nullptr || origin == nullptr) {
            return false;
        }
        point = point3{meridian->value_as_double(1), origin->value_as_double(1), 0};
    }
    if ((source_.projected() || source_.is_engineering() || source_.geocentric()) && source_.manager() != nullptr) {
        coordinate_manager& manager = *source_.manager();
        manager.set_source(point, manager.current_datum_index(), kind_geographic_degrees);
        point = manager.target(manager.current_datum_index(), source_.form());
    }
    return true;
}

bool wkt_transformation_chain::prepare_at_reference_point()
{
    point3 point;
    if (!reference_point(point)) {
        return false;
    }
    if (!same_system_) {
        std::lock_guard<std::mutex> guard(chain_mutex());
        transform_3d(point.x, point.y, point.z);
    }
    return true;
}

bool wkt_transformation_chain::needs_datum_shift() const
{
    // A three-dimensional or geocentric system counts as its datum's two-dimensional one.
    const int64_t a = operations_code(source_);
    const int64_t b = operations_code(target_);
    return !(a == b || (is_wgs84_equivalent(a) && is_wgs84_equivalent(b)));
}

bool wkt_transformation_chain::crosses_dateline(double x1, double x2, double y)
{
    std::lock_guard<std::mutex> guard(chain_mutex());
    if (source_.projected() && !target_.projected() && !target_.geocentric() && !wraps_dateline_ && built_) {
        double y1 = y;
        double y2 = y;
        if (transform_2d(x1, y1) && transform_2d(x2, y2)) {
            wraps_dateline_ = x1 - x2 > 180.0;
        }
    }
    return wraps_dateline_;
}

bool wkt_transformation_chain::helmert_parameters(double out[7]) const
{
    const wkt_reference_system* side = !source_passes_ && source_.manager() != nullptr   ? &source_
                                       : !target_passes_ && target_.manager() != nullptr ? &target_
                                                                                         : nullptr;
    if (side == nullptr) {
        return false;
    }
    const coordinate_manager& manager = *side->manager();
    const int32_t wgs84 = manager.wgs84_datum_index(false);
    const geodetic_datum* wgs84_datum = wgs84 >= 0 ? manager.datum(wgs84) : nullptr;
    if (wgs84_datum == nullptr) {
        return false;
    }
    const transformation_matrix* matrix = nullptr;
    for (const transformation_definition& definition : manager.definitions()) {
        if (same_name(definition.source_datum_name(), manager.datum_name()) &&
            same_name(definition.target_datum_name(), wgs84_datum->name)) {
            matrix = dynamic_cast<const transformation_matrix*>(definition.transformation());
            break;
        }
    }
    if (matrix == nullptr) {
        return false;
    }
    constexpr double arc_second = 4.84813681109535993589914102357e-6; // radians
    const double linear = matrix->linear_unit.factor;
    const double angular = matrix->angular_unit.factor;
    const double scale = matrix->scale_unit.factor;
    out[0] = matrix->translation.x * linear;
    out[1] = matrix->translation.y * linear;
    out[2] = matrix->translation.z * linear;
    out[3] = -matrix->rotation.x * angular / arc_second;
    out[4] = -matrix->rotation.y * angular / arc_second;
    out[5] = -matrix->rotation.z * angular / arc_second;
    out[6] = matrix->scale_difference * scale / 1e-6;
    return true;
}

bool wkt_transformation_chain::transform_point(double& x, double& y)
{
    if (same_system_) {
        return true;
    }
    std::lock_guard<std::mutex> guard(chain_mutex());
    return transform_2d(x, y);
}

bool wkt_transformation_chain::transform_point(double& x, double& y, double& z)
{
    if (same_system_) {
        return true;
    }
    std::lock_guard<std::mutex> guard(chain_mutex());
    return transform_3d(x, y, z);
}

bool wkt_transformation_chain::transform(int32_t count, double* xs, double* ys, double* zs)
{
    if (same_system_) {
        return true;
    }
    if ((xs == nullptr || ys == nullptr) && zs != nullptr && source_.vertical_only() && target_.vertical_only()) {
        // Heights alone between two vertical systems: the call carries no position, so only an
        // operation that needs none converts them between two vertical datums.
        std::lock_guard<std::mutex> guard(chain_mutex());
        bool all = true;
        status_ = 0;
        refusal_ = refusal_none;
        for (int32_t i = 0; i < count; ++i) {
            double z = zs[i];
            if (built_ && convert_height(NAN, NAN, false, z)) {
                zs[i] = z;
            } else {
                status_ = 3;
                all = false;
            }
        }
        return all;
    }
    if (xs == nullptr || ys == nullptr) {
        return true;
    }
    std::lock_guard<std::mutex> guard(chain_mutex());
    bool all = true;
    for (int32_t i = 0; i < count; ++i) {
        double z = zs != nullptr ? zs[i] : 0.0;
        double x = xs[i];
        double y = ys[i];
        if (zs != nullptr ? transform_3d(x, y, z) : transform_2d(x, y)) {
            xs[i] = x;
            ys[i] = y;
            if (zs != nullptr) {
                zs[i] = z;
            }
        } else {
            all = false;
        }
    }
    return all;
}

bool wkt_transformation_chain::transform_paths(std::vector<chain_path>& paths)
{
    if (same_system_) {
        return true;
    }
    std::lock_guard<std::mutex> guard(chain_mutex());
    bool all = true;
    for (chain_path& path : paths) {
        for (auto& [x, y] : path.points) {
            all = transform_2d(x, y) && all;
        }
    }
    return all;
}

} // namespace Vexlo::geo2
