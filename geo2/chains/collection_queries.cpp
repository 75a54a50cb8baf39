// The collection's read operations beyond the basic look-ups: comparisons with user-defined
// systems, texts by name and code, UTM zone names, name prefixes and the questions passed on to
// the EPSG dataset or a transformation chain.
#include "geo2/chains/collection.h"

#include "geo2/chains/reference_chain.h"
#include "geo2/wkt/const_wkt_object.h"
#include "geo2/wkt/wkt_utilities.h"

namespace Vexlo::geo2 {

// Searches the stored results, not the inputs that serve as keys, hence the walk over the whole
// cache.
bool GeoCollection::is_cached_result(const std::string& text) const
{
    for (const auto& [input, result] : cache_) {
        if (result == text) {
            return true;
        }
    }
    return false;
}

// Parsing and printing brings a text into the printer's own form, so that it can be compared as a
// string.
std::string GeoCollection::reprinted(const std::string& text)
{
    const wkt::const_wkt_object parsed(text);
    return wkt::to_text(parsed);
}

// Compares parsed trees, with trailing metadata removed on both sides so that it cannot cause a
// mismatch. Every entry is parsed again on each call, which makes this much dearer than
// find_user_by_text.
GeoCollection::entry* GeoCollection::find_equal_user_defined(const std::string& text)
{
    if (!initialised_) {
        initialise();
    }
    if (text.empty() || user_ == nullptr) {
        return nullptr;
    }
    wkt::wkt_object wanted;
    wanted.parse(text.data(), text.size());
    wkt::remove_trailing_metadata(wanted);
    for (entry* e : user_->entries) {
        wkt::wkt_object stored;
        stored.parse(e->wkt.data(), e->wkt.size());
        wkt::remove_trailing_metadata(stored);
        if (wanted.equals(stored, true)) {
            return e;
        }
    }
    return nullptr;
}

// Only the given text is reprinted. An entry is found only if its stored text already has the
// printed form, character for character.
GeoCollection::entry* GeoCollection::find_user_by_text(const std::string& text)
{
    if (!initialised_) {
        initialise();
    }
    const std::string printed = reprinted(text);
    if (printed.empty() || user_ == nullptr) {
        return nullptr;
    }
    for (entry* e : user_->entries) {
        if (e->wkt == printed) {
            return e;
        }
    }
    return nullptr;
}

GeoCollection::entry* GeoCollection::find_identified(const epsg_db::crs_identification& identification,
                                                     const wkt::wkt_object& tree)
{
    const std::string name = tree_definition_name(tree);
    // A TOWGS84 rules out the look-up by code unless the name has a short prefix, while a
    // TRANSFORM rules it out regardless of the name.
    if ((tree.find("TOWGS84") == nullptr || has_short_prefix(name)) && tree.find("TRANSFORM") == nullptr &&
        identification.complete && !is_engineering(identification, tree)) {
        return find_by_code(static_cast<int32_t>(best_code(identification)), nullptr);
    }
    return nullptr;
}

// Returns the number of entries put in the list, 0 or 1. The list is emptied first, so old content
// never survives a miss. The entry is completed before it is handed out and still belongs to the
// map.
int32_t GeoCollection::find_by_id(uint32_t id, std::vector<entry*>& list)
{
    list.clear();
    if (!root_) {
        return 0;
    }
    auto found = entries_by_id_.find(id);
    if (found == entries_by_id_.end()) {
        return 0;
    }
    complete_entry(found->second.get());
    list.push_back(found->second.get());
    return 1;
}

std::string GeoCollection::wkt_by_name(const std::string& name)
{
    const entry* e = find_by_name(name);
    return e != nullptr ? e->wkt : std::string();
}

std::string GeoCollection::wkt_by_code(int32_t code)
{
    const entry* e = find_by_code(code, nullptr);
    return e != nullptr ? e->wkt : std::string();
}

// The EPSG dataset goes first and the collection's own entry is the fallback. Error texts are
// dropped, so an empty result is the only sign that both had nothing.
std::string GeoCollection::crs_wkt(int32_t code)
{
    std::string errors;
    std::string text = epsg_->get_crs_wkt(code, false, 0, errors);
    return text.empty() ? wkt_by_code(code) : text;
}

// Prefix "WGS_1984", zone 33 and hemisphere 1 give "WGS_1984_UTM_zone_33N". Any hemisphere other
// than 1 gives "S", and the zone is not checked against a range.
std::string GeoCollection::utm_zone_name(const std::string& prefix, int32_t zone, int32_t hemisphere)
{
    return prefix + "_UTM_zone_" + std::to_string(zone) + (hemisphere == 1 ? "N" : "S");
}

std::string GeoCollection::utm_zone_wkt(const std::string& prefix, int32_t zone, int32_t hemisphere)
{
    return wkt_by_name(utm_zone_name(prefix, zone, hemisphere));
}

// Returns 0 both for a null tree and for one without such an authority.
int32_t GeoCollection::own_authority_code(const wkt::wkt_object* tree)
{
    if (tree == nullptr) {
        return 0;
    }
    const wkt::wkt_object* own = tree->find_child_with_value("AUTHORITY", "VEXLO");
    return own != nullptr ? own->value_as_int(1) : 0;
}

int32_t GeoCollection::identify_code(const std::string& text)
{
    wkt::wkt_object tree;
    tree.parse(text.data(), text.size());
    epsg_db::crs_identification identification;
    epsg_->identify_crs(tree, identification);
    return static_cast<int32_t>(best_code(identification));
}

std::string GeoCollection::epsg_version()
{
    std::string text;
    epsg_->get_version(text);
    return text;
}

bool GeoCollection::is_geographic_entry(const entry* e)
{
    // The name is tested at its start only, and a match settles the answer without asking the
    // dataset.
    return e != nullptr && (e->name.rfind("FG", 0) == 0 || epsg_->is_geographic_crs(e->epsg_code));
}

bool GeoCollection::is_projected_entry(const entry* e)
{
    return e != nullptr && (e->name.rfind("FP", 0) == 0 || epsg_->is_projected_crs(e->epsg_code));
}

bool GeoCollection::needs_transformation(const std::string& a, const std::string& b, bool compare_compound_parts)
{
    const wkt_reference_system source(epsg_, a);
    const wkt_reference_system target(epsg_, b);
    const wkt_transformation_chain chain(epsg_, source, target, 0, true, geoids_);
    // False also covers the case where no chain could be built, so it does not prove that the
    // systems are the same.
    return chain.built() && !chain.is_same_system(compare_compound_parts);
}

double GeoCollection::vertical_scale_between(const std::string& a, const std::string& b)
{
    const wkt_reference_system source(epsg_, a);
    const wkt_reference_system target(epsg_, b);
    const wkt_transformation_chain chain(epsg_, source, target, 0, true, geoids_);
    // 1.0 leaves heights unchanged and stands in when there is no chain.
    return chain.built() ? chain.vertical_scale() : 1.0;
}

bool GeoCollection::strip_short_prefix(std::string& name)
{
    if (!has_short_prefix(name)) {
        return false;
    }
    // Relies on has_short_prefix accepting only prefixes of three characters, underscore included,
    // such as "FG_".
    name.erase(0, 3);
    return true;
}

void GeoCollection::replace_prefix(const std::string& prefix, std::string& name)
{
    static const char* const known[] = {"FG_",  "FP_",  "FC_",  "FD_",  "FV_", "FL_", "FGC_",
                                        "FPC_", "FCC_", "FDC_", "FVC_", "FLC_", "D_", "GCS_"};
    const size_t underscore = name.find('_');
    // The head runs through the first underscore and is compared whole, so "FGC_" is not taken for
    // "FG_". With prefix "FP_", "FGC_Area_1" becomes "FP_Area_1", while "WGS_1984" has no known
    // head and becomes "FP_WGS_1984". A name without underscore matches nothing and just gets the
    // prefix.
    const std::string head = underscore == std::string::npos ? name : name.substr(0, underscore + 1);
    for (const char* candidate : known) {
        if (head == candidate) {
            name.erase(0, head.size());
            break;
        }
    }
    name.insert(0, prefix);
}

} // namespace Vexlo::geo2
