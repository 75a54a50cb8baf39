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
// Reading and writing the catalogue files, the default systems and adding caller-supplied WKT are
// not part of this class yet.
#pragma once

#include "geo2/epsg/epsg_manager.h"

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

    explicit GeoCollection(epsg_db::epsg_manager& epsg);
    GeoCollection(const GeoCollection&) = delete;
    GeoCollection& operator=(const GeoCollection&) = delete;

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

    // Look-ups (null when nothing is found). A name with a short prefix ("FG_", "FP_", "FC_",
    // "FV_", "FL_") is looked up without it.
    entry* find_by_name(const std::string& name);
    entry* find_by_code(int32_t code, const folder* f = nullptr);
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

private:
    uint32_t local_id(const wkt::wkt_object& tree, const wkt::wkt_object& node);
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
};

} // namespace Vexlo::geo2
