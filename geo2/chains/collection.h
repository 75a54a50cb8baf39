// The catalogue of coordinate reference systems offered by name: a tree of named folders whose
// leaves are definitions held as compact WKT, each under a 32-bit id (its EPSG code where it has
// one). Definitions that are only a name and an EPSG authority are completed from the EPSG dataset
// when their text is first needed.
//
// Look-ups by name go through an index (not a scan of every entry); a search scores names only and
// leaves the completion of its hits to the caller's reading of their texts. The cache of texts
// that callers repair and add (wkt_cache) keeps at most wkt_cache_capacity pairs, dropping the
// least recently used.
//
// The collection reads two catalogue files: the common one (read-only, its top-level folders other
// than the three of the user) and the user's (the folders "Common Coordinate Systems",
// "User-Defined Coordinate Systems" and "User-Defined Vertical Datums"), which it writes back.
// Initialising adds a fixed list of EPSG systems and five unit-only vertical datums.
//
// Callers add systems given as WKT (add_crs and its forms): the text is repaired (geocentric to
// geographic, projection names of other dialects, WKT2 replaced by the stored definition of its
// code, geoid transformations completed from the model list), matched against the systems held,
// and otherwise normalised and stored among the user-defined systems.
//
// Not safe for concurrent use: look-ups complete entries and read or write the catalogues.
#pragma once

#include "geo2/epsg/epsg_manager.h"
#include "geo2/wkt/geoid_model_list.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vexlo::geo2 {

class GeoCollection {
public:
    struct entry;
    struct folder {
        std::string name;
        std::vector<entry*> entries; // not owned
        std::vector<std::unique_ptr<folder>> subfolders;
        folder* parent = nullptr;
    };
    struct entry {
        uint32_t id = 0;
        std::string name;
        std::string wkt;
        bool listed = true;
        int32_t epsg_code = 0;
        double area[4] = {0, 0, 0, 0}; // west, south, east, north; all 0: not set
        bool complete = false;
        std::string notes;
        std::vector<folder*> folders;
        int32_t score = 0;
    };

    static constexpr size_t wkt_cache_capacity = 256;

    // geoids: the model list that completes geoid transformations (may be null: then none are).
    explicit GeoCollection(epsg_db::epsg_manager& epsg, const wkt::geoid_model_list* geoids = nullptr);
    // With the two catalogue paths (UTF-8): the common catalogue is read at once.
    GeoCollection(epsg_db::epsg_manager& epsg, const wkt::geoid_model_list* geoids, const std::string& common_path,
                  const std::string& user_path);
    GeoCollection(const GeoCollection&) = delete;
    GeoCollection& operator=(const GeoCollection&) = delete;

    // --- Catalogues ---
    // Stores both paths, clears, and initialises (the result of initialise).
    int32_t set_catalogue_paths(const std::string& common_path, const std::string& user_path);
    // 1 when already initialised; else reads the user catalogue, adds the default systems and
    // vertical datums and saves when something was added; 0, or -1 when the user catalogue
    // could not be read.
    int32_t initialise();
    bool initialised() const { return initialised_; }
    bool loaded() const { return loaded_; }
    // 1 when the common catalogue was read; else reads it (0, or -1).
    int32_t ensure_loaded();
    // Mode 1: the common catalogue; mode 2: the user catalogue. 0, or -1 (file missing, or of a
    // newer version than the mode reads).
    int32_t load(int32_t mode);
    // Writes the user catalogue (version 1.0); 0, or -1 when the file cannot be created.
    int32_t save();
    // A user-defined text that names no datum, is of no coordinate-system kind, or is named only
    // after a projection method.
    static bool is_trivial_definition(const std::string& text);
    static bool is_placeholder_name(const std::string& name);
    // COMPD_CS, FITTED_CS, GEOCCS, GEOGCS, LOCAL_CS, PROJCS, VERT_CS or VDATUM before the first '['.
    static bool has_crs_keyword(const std::string& text);

    folder* make_folder(const std::string& name, folder* parent);
    void delete_folder(folder* f);
    // Adds the definition text to the folder (see the id rules in the source); null when the text
    // does not parse, has no node or the folder is null.
    entry* add_to_folder(const std::string& text, folder* f, bool listed, bool update);
    void remove_from_folder(entry* e, folder* f);
    // Replaces a name-only definition by the dataset's and sets the area of use.
    void complete_entry(entry* e);
    void clear();

    folder* root_folder() const { return root_.get(); }
    folder* common_folder() const { return common_; }
    folder* user_folder() const { return user_; }
    folder* common_vertical_folder() const { return common_vertical_; }
    folder* user_vertical_folder() const { return user_vertical_; }
    int32_t user_entry_count() const { return user_ ? static_cast<int32_t>(user_->entries.size()) : 0; }
    int32_t user_vertical_count() const
    {
        return user_vertical_ ? static_cast<int32_t>(user_vertical_->entries.size()) : 0;
    }
    int32_t common_vertical_count() const
    {
        return common_vertical_ ? static_cast<int32_t>(common_vertical_->entries.size()) : 0;
    }
    entry* user_entry(size_t index) const
    {
        return user_ && index < user_->entries.size() ? user_->entries[index] : nullptr;
    }
    entry* user_vertical_entry(size_t index) const
    {
        return user_vertical_ && index < user_vertical_->entries.size() ? user_vertical_->entries[index] : nullptr;
    }
    // Each adds (listed, not updating) to its folder; null when the folder does not exist.
    entry* add_user_entry(const std::string& text);
    entry* add_user_vertical_datum(const std::string& text);
    // Also completes the entry.
    entry* add_common_entry(const std::string& text);
    // The local id a definition without authority code would get (consumes a counter value).
    uint32_t local_id(const std::string& text);
    void set_area_of_use(entry* e, int32_t code);
    // The name of the definition's top node.
    static std::string definition_name(const std::string& text);
    static std::string tree_definition_name(const wkt::wkt_object& tree);
    // Reads the text into a coordinate manager, names its parts from EPSG and writes it again; the
    // text is replaced only on success.
    bool normalise_wkt(std::string& text);

    // Look-ups (null when nothing is found). A name with a short prefix ("FG_", "FP_", "FC_",
    // "FV_", "FL_") is looked up without it.
    entry* find_by_name(const std::string& name);
    // Prepared (initialises and reads the common catalogue first); null folder: the root.
    entry* find_by_code(int32_t code, const folder* f = nullptr);
    // Not prepared: the root looks the code up as an id, other folders compare EPSG codes.
    entry* find_code_in_folder(const folder* f, int32_t code);
    // The name as given, then normalised; in subfolders too when recursive.
    entry* find_by_name_in_folder(const std::string& name, const folder* f, bool recursive);
    std::string wkt_by_id(uint32_t id) const;
    // The completed text of the entry.
    const std::string& entry_wkt(entry* e);

    static bool has_short_prefix(const std::string& name);
    // Words of the query (split at single spaces, lower-cased) found in the names; hits sorted by
    // score, highest first; the count of hits.
    int32_t search(const std::string& query, std::vector<entry*>& list);
    static int32_t word_score(const std::vector<std::string>& words, const std::string& name);

    // Input text to repaired text, bounded.
    bool cached_wkt(const std::string& input, std::string& output);
    void cache_wkt(const std::string& input, const std::string& output);
    size_t wkt_cache_size() const { return cache_.size(); }

    const std::string& last_error() const { return last_error_; }

    // --- Adding systems given as WKT ---
    // Flags: bit 0 (1) persist: a new system is listed under a unique name and the user catalogue
    // is saved; bit 1 (2) adopt: a held equal system's text is returned in place of the input.
    // The text under which the collection knows the system; empty on failure (see last_error).
    std::string add_crs(const std::string& text, int32_t flags);
    // add_crs with the low 8 bits of flags and adopt.
    std::string add_crs_update_name(const std::string& text, int32_t flags);
    std::string add_crs_unlisted(const std::string& text);
    // Stores the definition as given (no normalising) unless an equal or same-named one is held.
    std::string add_user_crs(const std::string& text, bool listed);
    // The id of the user-defined system of that text, stored (and saved) when new; 1 on failure.
    uint32_t add_user_system(const std::string& text);
    // EPSG codes and names written into the definition, then normalised.
    std::string normalise_with_epsg(const std::string& text);

    // The repair steps of add_crs.
    bool geocentric_to_geographic(const std::string& text, std::string& result);
    static bool rename_projection(wkt::wkt_object& tree);
    bool convert_wkt2(wkt::wkt_object& tree);
    static bool update_geoid_transforms(const wkt::geoid_model_list* list, wkt::wkt_object& tree);
    static bool complete_geoid_param_mt(const wkt::geoid_model_list* list, wkt::wkt_object& node);
    bool apply_identification(const epsg_db::crs_identification& identification, wkt::wkt_object& tree);
    static void rename_system(wkt::wkt_object& tree, const std::string& old_name, const std::string& new_name);
    // The name, or with make_unique the first of "name 2", "name 3", ... that no entry has.
    std::string unique_name(const std::string& name, bool make_unique);

    // --- Queries ---
    // Compound, else projected, else geographic code of a complete identification; else 0.
    static int64_t best_code(const epsg_db::crs_identification& identification);
    static bool is_engineering(const epsg_db::crs_identification& identification, const wkt::wkt_object& tree);
    // A user-defined system equal to the text (names compared, trailing METADATA ignored).
    entry* find_equal_user_defined(const std::string& text);
    // A user-defined system whose text is the re-printed text exactly.
    entry* find_user_by_text(const std::string& text);
    entry* find_identified(const epsg_db::crs_identification& identification, const wkt::wkt_object& tree);
    int32_t find_by_id(uint32_t id, std::vector<entry*>& list);
    std::string wkt_by_name(const std::string& name);
    std::string wkt_by_code(int32_t code);
    // The dataset's definition of the code, else the collection's.
    std::string crs_wkt(int32_t code);
    // prefix + "_UTM_zone_" + zone + "N" (hemisphere 1) or "S".
    static std::string utm_zone_name(const std::string& prefix, int32_t zone, int32_t hemisphere);
    std::string utm_zone_wkt(const std::string& prefix, int32_t zone, int32_t hemisphere);
    static int32_t own_authority_code(const wkt::wkt_object* tree);
    int32_t identify_code(const std::string& text);
    std::string epsg_version();
    bool is_geographic_entry(const entry* e);
    bool is_projected_entry(const entry* e);
    // Whether points must be converted between the two systems (false when no chain is built);
    // with compare_compound_parts equal horizontal parts suffice.
    bool needs_transformation(const std::string& a, const std::string& b, bool compare_compound_parts = false);
    // The vertical unit factor of b over that of a (1 when no chain is built between them).
    double vertical_scale_between(const std::string& a, const std::string& b);
    static bool strip_short_prefix(std::string& name);
    // Replaces a known prefix ("FG_", "FP_", "FC_", "FD_", "FV_", "FL_", "FGC_", ..., "D_", "GCS_")
    // by the given one, or puts it in front.
    static void replace_prefix(const std::string& prefix, std::string& name);

private:
    uint32_t local_id(const wkt::wkt_object& tree, const wkt::wkt_object& node);
    // Initialises and reads the common catalogue when not done yet.
    void prepare();
    int32_t add_default_systems();
    int32_t add_common_epsg(int32_t code, int32_t count);
    entry* find_name_in_entries(const folder* f, const std::string& name);
    bool is_cached_result(const std::string& text) const;
    static std::string reprinted(const std::string& text);
    void search_folder(const folder* f, const std::vector<std::string>& words, std::vector<entry*>& list,
                       int32_t& count);
    void forget_name(entry* e);

    std::unique_ptr<folder> root_;
    folder* common_ = nullptr;
    folder* user_ = nullptr;
    folder* common_vertical_ = nullptr;
    folder* user_vertical_ = nullptr;
    int32_t next_local_id_ = 32767;
    std::map<uint32_t, std::unique_ptr<entry>> entries_by_id_;
    std::vector<std::unique_ptr<entry>> unindexed_; // entries whose id is 0 or already taken
    std::multimap<std::string, entry*> by_name_;
    std::vector<std::string> common_names_;
    std::list<std::pair<std::string, std::string>> cache_; // most recently used first
    std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator> cache_index_;
    std::string last_error_;
    epsg_db::epsg_manager* epsg_;
    const wkt::geoid_model_list* geoids_ = nullptr;
    std::string common_path_;
    std::string user_path_;
    bool initialised_ = false;
    bool loaded_ = false;
};

} // namespace Vexlo::geo2
