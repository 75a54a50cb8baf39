/*
 * Keeps a process-wide table of height libraries and hands out their functions by name. Providers
 * register functions under a library key; a handle then loads that key and asks for functions,
 * which are looked up afresh at each request. One mutex guards the table for registration, removal
 * and look-up alike, but a function pointer already handed out is outside its control.
 */
#include "geodesy/heights/height_libraries.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace {

// Heights and limits are separate maps, so one name can stand in both. Function names are matched
// exactly, unlike library names.
struct Provider {
    std::map<std::string, HeightLibraryFunction> heights;
    std::map<std::string, HeightLimitsFunction> limits;
};

// Both C:\geo\Model.DLL and model.dll become model.dll, so equal file names from different folders
// share one entry.
std::string LibraryKey(const std::string& path)
{
    const size_t separator = path.find_last_of("\\/");
    std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

std::mutex& TableLock()
{
    static std::mutex lock;
    return lock;
}

// Being created on first use, the table can be filled from static initialisers elsewhere. Callers
// must hold TableLock for as long as they use the reference.
std::map<std::string, Provider>& Table()
{
    static std::map<std::string, Provider> table;
    return table;
}

} // namespace

bool RegisterHeightFunction(const std::string& library, const std::string& name, HeightLibraryFunction function)
{
    if (library.empty() || name.empty()) {
        return false;
    }
    const std::lock_guard<std::mutex> guard(TableLock());
    // The first registration creates the provider; a repeated name overwrites the earlier
    // function.
    Table()[LibraryKey(library)].heights[name] = function;
    return true;
}

bool RegisterLimitsFunction(const std::string& library, const std::string& name, HeightLimitsFunction function)
{
    if (library.empty() || name.empty()) {
        return false;
    }
    const std::lock_guard<std::mutex> guard(TableLock());
    Table()[LibraryKey(library)].limits[name] = function;
    return true;
}

void UnregisterHeightLibrary(const std::string& library)
{
    const std::lock_guard<std::mutex> guard(TableLock());
    Table().erase(LibraryKey(library));
}

bool CHeightLibrary::Load(const std::string& library)
{
    // Cleared first, so a failed load leaves the handle unloaded rather than on its previous
    // library.
    name_.clear();
    if (library.empty()) {
        return false;
    }
    const std::lock_guard<std::mutex> guard(TableLock());
    const std::string key = LibraryKey(library);
    if (Table().count(key) == 0) {
        return false;
    }
    name_ = key;
    return true;
}

HeightLibraryFunction CHeightLibrary::HeightFunction(const std::string& name) const
{
    // Held until the return, because another thread could otherwise erase the provider between
    // finding it and reading its map.
    const std::lock_guard<std::mutex> guard(TableLock());
    const auto provider = Table().find(name_);
    if (name_.empty() || provider == Table().end()) {
        return nullptr;
    }
    const auto found = provider->second.heights.find(name);
    return found == provider->second.heights.end() ? nullptr : found->second;
}

HeightLimitsFunction CHeightLibrary::LimitsFunction(const std::string& name) const
{
    const std::lock_guard<std::mutex> guard(TableLock());
    const auto provider = Table().find(name_);
    if (name_.empty() || provider == Table().end()) {
        return nullptr;
    }
    const auto found = provider->second.limits.find(name);
    return found == provider->second.limits.end() ? nullptr : found->second;
}
