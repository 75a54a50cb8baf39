/*
 * Keeps the makers and the conversion that other layers install in one process-wide registry, and
 * runs set-up conversions through it. Look-ups return copies taken under the registry lock, so the
 * installed code itself runs after the lock is released. Both conversion calls first fetch the
 * conversion, then hold a library reference while it works on the model lists.
 */
#include "geo2/resources/library_services.h"

#include "foundation/base/unicode.h"
#include "geo2/resources/geo2_initializer.h"
#include "geo2/resources/resource_loaders.h"

#include <mutex>

namespace Vexlo::geo2 {

namespace {

// One lock guards all three entries; each is empty until something is registered.
struct registered_services {
    std::mutex lock;
    collection_factory collections;
    transform_services_factory transforms;
    std::shared_ptr<setup_record_conversion> conversion;
};

// A function-local static is constructed on first use, so registering from another file's static
// initialiser works too.
registered_services& registry()
{
    static registered_services r;
    return r;
}

std::shared_ptr<setup_record_conversion> conversion_or_report(const char* caller)
{
    std::shared_ptr<setup_record_conversion> conversion;
    {
        // The scope ends before the problem is reported, so a report handler may use the registry.
        // The copied pointer keeps the conversion alive even if another thread replaces it
        // meanwhile.
        std::lock_guard guard(registry().lock);
        conversion = registry().conversion;
    }
    if (!conversion) {
        report_resource_problem({std::string(), 0, std::string(caller) + ": no set-up record conversion is installed"});
    }
    return conversion;
}

} // namespace

void register_collection_factory(collection_factory factory)
{
    std::lock_guard guard(registry().lock);
    registry().collections = std::move(factory);
}

collection_factory registered_collection_factory()
{
    std::lock_guard guard(registry().lock);
    return registry().collections;
}

void register_transform_services(transform_services_factory factory)
{
    std::lock_guard guard(registry().lock);
    registry().transforms = std::move(factory);
}

transform_services_factory registered_transform_services()
{
    std::lock_guard guard(registry().lock);
    return registry().transforms;
}

void register_setup_record_conversion(std::shared_ptr<setup_record_conversion> conversion)
{
    std::lock_guard guard(registry().lock);
    // Drops the registry's share of the previous conversion while the lock is held. If that was
    // the last share, its destructor runs here and must not call back into the registry.
    registry().conversion = std::move(conversion);
}

std::string geo2_database_file_to_wkt(const std::u16string& path, bool flag)
{
    const auto conversion = conversion_or_report("geo2_database_file_to_wkt");
    // Leaves before the reference below is taken, so a call without a conversion does not start
    // the library.
    if (!conversion) {
        return {};
    }
    // The library stays up (this call's reference) while the conversion reads its lists.
    geo2_reference library(4);
    geodetic_resources& resources = library.resources();
    const std::filesystem::path file(utf16_to_utf8(path));
    if (collection_holder* holder = resources.get_collection_holder()) {
        // Declared after the library reference and so destroyed before it: the mutex belongs to
        // the holder, which the last shut-down destroys.
        const std::lock_guard guard(holder->lock());
        return conversion->file_to_wkt(resources.get_geoid_model_list(), resources.get_shift_model_list(),
                                       &holder->collection(), file, flag);
    }
    return conversion->file_to_wkt(resources.get_geoid_model_list(), resources.get_shift_model_list(), nullptr, file,
                                   flag);
}

bool geo2_init_from_database(const setup_record_images& records, coordinate_manager& manager, int flag)
{
    const auto conversion = conversion_or_report("geo2_init_from_database");
    if (!conversion) {
        return false;
    }
    geo2_reference library(4);
    geodetic_resources& resources = library.resources();
    // Takes no collection lock, as only the model lists are passed. Any non-zero flag builds, so 2
    // acts like 1.
    conversion->init(resources.get_geoid_model_list(), resources.get_shift_model_list(), records, manager,
                     flag != 0);
    // The conversion returns no result, so true says only that it ran, not that each record was
    // usable.
    return true;
}

} // namespace Vexlo::geo2
