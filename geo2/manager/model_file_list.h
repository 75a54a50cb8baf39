// The grid and model files that one reference-system set-up needs, with the result of looking
// each one up through the geodetic settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::geo2 {

// Roles of a listed file: the first, second and third file of a grid transformation, and every
// file of a height or geoid model (3).
enum model_file_role : int32_t {
    model_file_first = 1,
    model_file_second = 2,
    model_file_third = 3,
};

struct model_file_entry {
    // Where the library expects the file: its file name resolved through the model directories
    // of the geodetic settings (the name alone when no folder holds it). UTF-16.
    std::u16string path;
    int32_t kind = 0;
    // 1 the path existed when the entry was made or last replaced, 2 it did not.
    int32_t status = 2;
    // Seconds since 1970 (UTC) of that moment.
    int64_t time = 0;
};

class model_file_list {
public:
    // Entries are identified by their file name (the directory part does not count), compared
    // without regard to letter case. An existing entry is replaced in place, else one is appended.
    void add(const std::string& file, int32_t kind);
    // Removes every entry with that file name; the number removed.
    size_t remove(const std::string& file);
    void clear() { entries_.clear(); }
    size_t count() const { return entries_.size(); }
    const std::vector<model_file_entry>& entries() const { return entries_; }

private:
    std::vector<model_file_entry> entries_;
};

} // namespace Vexlo::geo2
