/*
 * Keeps one prototype loader per format name and hands out new loaders made by the prototype's
 * create. The registry is built on first use and filled from the table of formats, whose classes
 * register themselves through the same static functions that callers use. One re-entrant lock
 * guards the registry pointer and both maps, and the static functions reach the maps through
 * instance(), so none of them needs a set-up call first.
 */
#include "geo2/grids/loader_registry.h"

#include "geo2/grids/dsbb_loader.h"
#include "geo2/grids/east_north_loader.h"
#include "geo2/grids/gtx_loader.h"
#include "geo2/grids/lat_lon_loader.h"
#include "geo2/grids/nadcon_loader.h"
#include "geo2/grids/ngs_loader.h"
#include "geo2/grids/nrcan_loader.h"
#include "geo2/grids/ntv1_loader.h"
#include "geo2/grids/ntv2_loader.h"

#include "foundation/base/fnv1a.h"

#include <mutex>
#include <unordered_map>

namespace Vexlo::geo2 {

namespace {

// The temporary lives only for this call; the registry keeps what its create returns, not the
// object itself.
template <class Format>
void register_class()
{
    Format().register_format();
}

// The grid formats of the library, registered in this order.
constexpr void (*format_registrars[])() = {
    register_class<dsbb_loader>,        // "dsbb"
    register_class<lat_lon_loader>,     // "lldlld"
    register_class<east_north_loader>,  // "eednnd"
    register_class<east_north_columns_loader>, // "eednnd_columns"
    register_class<nadcon_loader>,      // "nadcon"
    register_class<ngs_loader>,         // "ngs"
    register_class<nrcan_loader>,       // "nrcan"
    register_class<ntv2_loader>,        // "ntv2"
    register_class<ntv1_loader>,        // "ntv1"
    register_class<gtx_loader>,         // "gtx"
};

// 32-bit FNV-1a over the bytes of the name.
struct fnv1a {
    size_t operator()(const std::string& text) const noexcept { return fnv1a_32(text); }
};

// Re-entrant: creating the registry registers the formats, which go through the registry.
std::recursive_mutex& lock()
{
    static std::recursive_mutex m;
    return m;
}

// Read and written only with lock() held; null means not built yet or released.
loader_registry*& current()
{
    static loader_registry* registry = nullptr;
    return registry;
}

} // namespace

// Grid and TIN loaders have separate maps, so one name can stand in both.
struct loader_registry::maps {
    std::unordered_map<std::string, std::unique_ptr<grid_loader>, fnv1a> grid;
    std::unordered_map<std::string, std::unique_ptr<tin_loader>, fnv1a> tin;
};

loader_registry::loader_registry() : maps_(std::make_unique<maps>()) {}
loader_registry::~loader_registry() = default;

loader_registry& loader_registry::instance()
{
    std::lock_guard g(lock());
    if (current() == nullptr) {
        // The pointer must be set before the formats register: they call instance() again on this
        // thread, and a null pointer there would build registries without end.
        current() = new loader_registry();
        register_formats();
    }
    return *current();
}

// References obtained from instance() dangle after this. The next use builds a new registry
// holding the table's formats; loaders registered from elsewhere must be registered again.
void loader_registry::release()
{
    std::lock_guard g(lock());
    delete current();
    current() = nullptr;
}

void loader_registry::register_formats()
{
    std::lock_guard g(lock());
    // Clearing comes first because register_if_absent leaves a taken name alone, so an older
    // prototype would otherwise survive. TIN loaders and formats added from elsewhere go too.
    clear();
    for (const auto register_format : format_registrars) {
        register_format();
    }
}

void loader_registry::register_grid_loader(const std::string& name, const grid_loader& prototype)
{
    std::lock_guard g(lock());
    // Replaces a prototype already held under the name; register_if_absent is the variant that
    // keeps it.
    instance().maps_->grid[name] = prototype.create();
}

void loader_registry::register_tin_loader(const std::string& name, const tin_loader& prototype)
{
    std::lock_guard g(lock());
    instance().maps_->tin[name] = prototype.create();
}

std::unique_ptr<grid_loader> loader_registry::create_grid_loader(const std::string& name)
{
    std::lock_guard g(lock());
    const auto& grid = instance().maps_->grid;
    const auto it = grid.find(name);
    // The caller owns the new loader; changing it leaves the prototype as it was.
    return it == grid.end() ? nullptr : it->second->create();
}

std::unique_ptr<tin_loader> loader_registry::create_tin_loader(const std::string& name)
{
    std::lock_guard g(lock());
    const auto& tin = instance().maps_->tin;
    const auto it = tin.find(name);
    return it == tin.end() ? nullptr : it->second->create();
}

std::unique_ptr<grid_loader> loader_registry::create_grid_loader(const std::string& name, const std::string& file)
{
    std::unique_ptr<grid_loader> made = create_grid_loader(name);
    if (!made) {
        return nullptr;
    }
    made->open(file);
    // Asked after open, since the answer depends on the file. A different registered format gets a
    // fresh loader with the file opened again; an empty, equal or unregistered name keeps the
    // first loader, already open.
    const std::string sibling = made->format_of_file();
    if (!sibling.empty() && sibling != name) {
        if (std::unique_ptr<grid_loader> other = create_grid_loader(sibling)) {
            other->open(file);
            return other;
        }
    }
    return made;
}

bool loader_registry::has_loader(const std::string& name)
{
    std::lock_guard g(lock());
    const maps& m = *instance().maps_;
    // True for a name in either map, so it does not tell which of the two create functions will
    // succeed.
    return m.grid.contains(name) || m.tin.contains(name);
}

void loader_registry::clear()
{
    std::lock_guard g(lock());
    // When no registry exists, instance() first builds and fills one, which is then emptied.
    maps& m = *instance().maps_;
    m.grid.clear();
    m.tin.clear();
}

void register_if_absent(const std::string& name, const grid_loader& prototype)
{
    // The test creates a loader and discards it at once; the first registration of a name wins.
    if (loader_registry::create_grid_loader(name) == nullptr) {
        loader_registry::register_grid_loader(name, prototype);
    }
}

void register_if_absent(const std::string& name, const tin_loader& prototype)
{
    if (loader_registry::create_tin_loader(name) == nullptr) {
        loader_registry::register_tin_loader(name, prototype);
    }
}

} // namespace Vexlo::geo2

namespace Vexlo::geo2 {

// Gives TIN loaders the same rule: a format name already taken keeps its prototype.
void tin_loader::register_prototype(const std::string& format_name, const tin_loader& prototype)
{
    register_if_absent(format_name, prototype);
}

} // namespace Vexlo::geo2
