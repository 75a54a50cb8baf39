/*
 * Answers questions about a stored reference system by walking its parsed WKT tree and reading the
 * EPSG codes identified for it. The constructor narrows the handle to a WKT-built system. The node
 * finders then locate the system, horizontal and vertical parts, from which most names, texts and
 * units are taken. Comparisons trust EPSG codes when both sides have them and otherwise compare
 * the definitions. The view keeps a plain pointer and does not own the system, so something else
 * must keep it alive while the view is used.
 */
#include "geo2/chains/system_view.h"

#include "geo2/wkt/wkt_writer.h"

#include <algorithm>
#include <cmath>

namespace Vexlo::geo2 {

namespace {

// Accepts null, so callers can pass the result of a failed search straight in and get an empty
// text.
std::string node_text(const wkt::wkt_object* node) { return node != nullptr ? node->to_text() : std::string(); }

// Value 0 of a UNIT node is its name and value 1 its factor, as in
// UNIT["degree",0.0174532925199433].
unit_of_measure unit_of(const wkt::wkt_object* node)
{
    const wkt::wkt_object* unit = node != nullptr ? node->find_child("UNIT") : nullptr;
    if (unit == nullptr) {
        return unit_of_measure();
    }
    std::string name = unit->name();
    if (name == "metre") {
        name = "meter";
    }
    const double factor = unit->value_as_double(1);
    // A factor that is not finite becomes 1.0, so it cannot spread NaN through later arithmetic.
    unit_of_measure result(name, "", std::isfinite(factor) ? factor : 1.0, 0);
    if (const wkt::wkt_object* code = unit->find_child_with_value("AUTHORITY", "EPSG"); code != nullptr) {
        result.authority = authority("EPSG", code->value_as_int(1));
    }
    return result;
}

} // namespace

// The cast gives null both for an empty handle and for a system of another class, so one null test
// in each method covers both.
system_view::system_view(const reference_system_handle& handle)
    : system_(dynamic_cast<const wkt_reference_system*>(handle.get()))
{
}

uint64_t system_view::id() const
{
    // The second identity fills the high 32 bits: 2 with id 5 gives 8589934597. The cast must come
    // before the shift, and the halves stay apart only while id() fits in 32 bits.
    return system_ != nullptr ? (static_cast<uint64_t>(system_->second_identity()) << 32) | system_->id() : 0;
}

const epsg_db::crs_identification* system_view::identification() const
{
    return system_ != nullptr ? &system_->identification() : nullptr;
}

int32_t system_view::epsg_code() const
{
    // A partly identified system answers 0 here even if some codes were found; horizontal_code()
    // can still report its horizontal part.
    if (system_ == nullptr || !system_->identification().complete) {
        return 0;
    }
    const epsg_db::crs_identification& i = system_->identification();
    return static_cast<int32_t>(i.compound_code != 0    ? i.compound_code
                                : i.projected_code != 0 ? i.projected_code
                                                        : i.geographic_code);
}

bool system_view::is_valid() const { return system_ != nullptr && !system_->empty_system() && system_->valid(); }
// Means no more than "not projected", so this alone does not show that the system is usable;
// is_valid() answers that.
bool system_view::is_geographic() const { return system_ != nullptr && !system_->projected(); }
bool system_view::is_projected() const { return system_ != nullptr && system_->projected(); }
bool system_view::is_compound() const { return system_ != nullptr && system_->compound(); }

bool system_view::is_plain_wgs84_equivalent() const
{
    return system_ != nullptr && is_wgs84_equivalent(system_->epsg_code()) && !system_->has_transformations();
}

// The definition's first child is the system itself; later children are extra definitions such as
// TRANSFORM nodes. The returned pointer refers into that tree.
const wkt::wkt_object* system_view::system_node() const
{
    if (system_ == nullptr || system_->definition()->children.empty()) {
        return nullptr;
    }
    return &system_->definition()->children.front();
}

const wkt::wkt_object* system_view::horizontal_node() const
{
    const wkt::wkt_object* node = system_node();
    // Only a compound system is taken apart. Any other node is returned as it is, whatever its
    // keyword.
    if (node == nullptr || node->keyword != "COMPD_CS") {
        return node;
    }
    for (const wkt::wkt_object& child : node->children) {
        if (child.keyword == "PROJCS" || child.keyword == "GEOGCS" || child.keyword == "GEOCCS" ||
            child.keyword == "FITTED_CS" || child.keyword == "LOCAL_CS") {
            return &child;
        }
    }
    return nullptr;
}

const wkt::wkt_object* system_view::vertical_node() const
{
    const wkt::wkt_object* node = system_node();
    // The search starts at the system node, so a VERT_CS inside a later TRANSFORM definition is
    // not mistaken for the system's own.
    return node != nullptr ? node->find("VERT_CS") : nullptr;
}

std::string system_view::wkt_text() const { return system_ != nullptr ? system_->definition()->to_text() : ""; }
std::string system_view::crs_name() const { return system_ != nullptr ? system_->name() : ""; }

std::string system_view::geographic_name() const
{
    const wkt::wkt_object* node = system_node();
    const wkt::wkt_object* geographic = node != nullptr ? node->find("GEOGCS") : nullptr;
    return geographic != nullptr ? geographic->name() : "";
}

std::string system_view::projection_name() const
{
    const wkt::wkt_object* node = system_node();
    if (node == nullptr) {
        return {};
    }
    // PROJECTION_NAME wins when both nodes are present.
    const wkt::wkt_object* projection = node->find("PROJECTION_NAME");
    if (projection == nullptr) {
        projection = node->find("PROJECTION");
    }
    return projection != nullptr ? projection->name() : "";
}

std::string system_view::vertical_name() const
{
    const wkt::wkt_object* node = vertical_node();
    return node != nullptr ? node->name() : "";
}

std::string system_view::vertical_wkt_text() const { return node_text(vertical_node()); }
std::string system_view::horizontal_wkt_text() const { return node_text(horizontal_node()); }

std::string system_view::extra_definitions_text() const
{
    if (system_ == nullptr) {
        return {};
    }
    std::string text;
    const auto& children = system_->definition()->children;
    // Starts at 1 because child 0 is the system node. With GEOGCS, TRANSFORM and VERT_CS as
    // children, only the TRANSFORM text is returned, provided it holds no VERT_CS.
    for (size_t i = 1; i < children.size(); ++i) {
        const wkt::wkt_object& child = children[i];
        if (child.keyword == "VERT_CS" || (child.keyword == "TRANSFORM" && child.find_child("VERT_CS") != nullptr)) {
            continue;
        }
        text += (text.empty() ? "" : ",") + child.to_text();
    }
    return text;
}

std::string system_view::geographic_wkt_with_definitions() const
{
    const wkt::wkt_object* node = system_node();
    std::string text = node_text(node != nullptr ? node->find("GEOGCS") : nullptr);
    const std::string extra = extra_definitions_text();
    return extra.empty() ? text : text + "," + extra;
}

std::string system_view::horizontal_wkt_with_definitions() const
{
    const std::string extra = extra_definitions_text();
    return extra.empty() ? horizontal_wkt_text() : horizontal_wkt_text() + "," + extra;
}

std::string system_view::vertical_wkt(epsg_db::epsg_manager& epsg) const
{
    if (system_ == nullptr) {
        return {};
    }
    // A nonzero code settles the source: the dataset's answer is returned even when empty, and its
    // messages are dropped.
    if (const int64_t code = system_->identification().vertical_code; code != 0) {
        std::string messages;
        return epsg.get_crs_wkt(code, true, 1, messages);
    }
    const wkt::wkt_object* node = system_node();
    return node_text(node != nullptr ? node->find("VERT_CS") : nullptr);
}

std::string system_view::wkt_with_projection_names(epsg_db::epsg_manager& epsg) const
{
    if (system_ == nullptr) {
        return {};
    }
    // Dereferences the manager, so each branch that calls this tests it for null first. The writer
    // works on a copy, not on the system's manager.
    auto written = [this] {
        coordinate_manager copy(*system_->manager());
        wkt_writer writer(0);
        return writer.write_string(copy, false);
    };
    std::string text;
    // Transformations of its own come first, because a definition fetched by code would not carry
    // them.
    if (system_->has_transformations() && system_->manager() != nullptr) {
        text = written();
    } else if (system_->identification().horizontal_identified || system_->identification().complete) {
        // The dataset's definition names its projection as WKT does already (a method without a
        // WKT 1 form under its EPSG name, which the WKT name of its method would turn into another
        // method).
        const int64_t code = horizontal_code();
        std::string messages;
        // Returns directly, skipping the renaming below. An identification that is complete but
        // not horizontally identified has code 0 here and gives an empty text.
        return code != 0 ? epsg.get_crs_wkt(code, true, 1, messages) : std::string();
    } else if (system_->manager() != nullptr) {
        text = written();
    }
    wkt::wkt_object tree;
    if (text.empty() || !tree.parse(text.data(), text.size())) {
        return text;
    }
    wkt::wkt_object* projection = tree.find("PROJECTION");
    if (projection == nullptr) {
        return text;
    }
    const int64_t method = epsg_db::epsg_authority_code(projection);
    // Without a method code or a dataset name, the existing name is kept with underscores for
    // spaces: "Transverse Mercator" becomes "Transverse_Mercator".
    std::string name = method != 0 ? epsg.wkt_projection_name(method) : std::string();
    if (name.empty()) {
        name = projection->name();
        std::replace(name.begin(), name.end(), ' ', '_');
    }
    projection->set_value(0, name);
    return tree.to_text();
}

unit_of_measure system_view::horizontal_unit() const { return unit_of(horizontal_node()); }
unit_of_measure system_view::vertical_unit() const { return unit_of(vertical_node()); }

bool system_view::vertical_unit_is_not_unity() const
{
    // The comparison is exact, without tolerance. A system with no vertical part has the default
    // factor 1 and answers false.
    return system_ != nullptr && !(vertical_unit_factor() == 1.0);
}

std::string system_view::vertical_unit_abbreviation() const
{
    if (system_ == nullptr) {
        return {};
    }
    const unit_of_measure unit = vertical_unit();
    switch (unit.authority.code) {
    case 9001:
        return "m";
    case 9002:
        return "ft";
    case 9003:
        return "USft";
    case 9014:
        return "fath";
    default:
        return unit.name;
    }
}

double system_view::convergence_at(double longitude, double latitude) const
{
    if (system_ == nullptr || system_->manager() == nullptr) {
        return 0.0;
    }
    // Dividing by 180/pi turns degrees into the radians the manager takes: 90 becomes about
    // 1.5708.
    const double convergence =
        system_->manager()->grid_convergence(point3{longitude / 57.29577951308232, latitude / 57.29577951308232, 0});
    return std::isfinite(convergence) ? convergence : 0.0;
}

bool system_view::scale_factors_at(double longitude, double latitude, double& k, double& h) const
{
    if (system_ == nullptr || system_->manager() == nullptr) {
        return false;
    }
    const scale_pair factors = system_->manager()->point_scale_factors(
        point3{longitude / 57.29577951308232, latitude / 57.29577951308232, 0});
    // Factors are passed on unchecked, unlike the convergence above, which turns non-finite
    // results into 0. On the false return k and h keep the caller's values.
    k = factors.first;
    h = factors.second;
    return true;
}

int64_t system_view::horizontal_code() const
{
    if (system_ == nullptr || !system_->identification().horizontal_identified) {
        return 0;
    }
    const epsg_db::crs_identification& i = system_->identification();
    // The projected code must come first: 32631 and 32601 share the base 4326, and preferring that
    // would make same_horizontal() call the two zones equal.
    return i.projected_code != 0 ? i.projected_code : i.geographic_code;
}

// Asks more of the other system than of this one, which only has to be set, so swapping the two
// can change the answer.
bool system_view::usable_other(const system_view& other) const
{
    return system_ != nullptr && other.system_ != nullptr && !other.system_->empty_system() && other.system_->valid();
}

bool system_view::same_horizontal(const system_view& other) const
{
    if (!usable_other(other)) {
        return false;
    }
    const int64_t mine = horizontal_code();
    const int64_t theirs = other.horizontal_code();
    // Two known codes decide alone, even if the texts differ. With one missing, the nodes are
    // compared, and an absent node means not the same.
    if (mine != 0 && theirs != 0) {
        return mine == theirs;
    }
    const wkt::wkt_object* a = horizontal_node();
    const wkt::wkt_object* b = other.horizontal_node();
    return a != nullptr && b != nullptr && a->equals(*b, true);
}

bool system_view::same_vertical(const system_view& other, bool by_text) const
{
    if (!usable_other(other)) {
        return false;
    }
    const int64_t mine = system_->identification().vertical_code;
    const int64_t theirs = other.system_->identification().vertical_code;
    const bool both_coded = mine != 0 && theirs != 0;
    if (by_text) {
        // Differing codes rule out a match, but equal codes still need equal texts. Two systems
        // without a vertical part match, since both texts are empty.
        return (both_coded && mine != theirs) ? false : vertical_wkt_text() == other.vertical_wkt_text();
    }
    if (both_coded) {
        return mine == theirs;
    }
    const wkt::wkt_object* a = vertical_node();
    const wkt::wkt_object* b = other.vertical_node();
    // Here a missing vertical part on either side counts as a match, so a horizontal system agrees
    // with a compound one; by text the same pair would differ.
    return a == nullptr || b == nullptr || a->equals(*b, true);
}

} // namespace Vexlo::geo2
