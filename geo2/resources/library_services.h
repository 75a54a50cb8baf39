// What the library's resources take from the layers above this one. Those layers register it
// once at program start, before the library is started:
// - the coordinate-system collection (its type lies in the chain layer, geo2/chains), which each
//   resources object owns, hands its catalogue paths when it is built and clears when released;
// - the services that build reference systems and the chains between them, with which the
//   resources make their transform manager (the chain layer, geo2/chains);
// - the conversion of a database set-up's geodetic header records into a coordinate set-up and
//   of a set-up file into WKT (the set-up record layer, geo2/setup_records).
//
// Without the collection the resources hold none (get_collection gives null) and the services
// answer from the EPSG dataset alone. Without the services the resources hold no transform manager (get_transform_manager gives null).
// Without the second geo2_database_file_to_wkt and geo2_init_from_database report, as a resource
// problem, that no conversion is installed, and convert nothing.
#pragma once

#include "geo2/resources/transform_cache.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vexlo::geo2 {

class coordinate_manager;
class geodetic_resources;
class GeoCollection;

namespace wkt {
class geoid_model_list;
class shift_model_list;
} // namespace wkt

// The coordinate-system collection as its resources drive it. The collection takes no locks of its
// own: every user (the transform services, the set-up file conversion) holds `lock()` around its
// calls, since a writer thread's transform and the set-up's conversion may reach it at once.
class collection_holder {
public:
    virtual ~collection_holder() = default;
    // Stores both catalogue paths (UTF-8), clears the collection and initialises it; 0, 1 when
    // it was initialised already, -1 when the user catalogue could not be read.
    virtual int32_t set_catalogue_paths(const std::string& common_path, const std::string& user_path) = 0;
    virtual void clear() = 0;
    virtual GeoCollection& collection() = 0;
    virtual std::mutex& lock() = 0;
};

// Makes the collection of one resources object (called when the resources are constructed; the
// collection lives as long as the resources and may keep references into them).
using collection_factory = std::function<std::unique_ptr<collection_holder>(geodetic_resources&)>;
// Installs the factory (an empty one removes it); resources constructed afterwards use it.
void register_collection_factory(collection_factory factory);
collection_factory registered_collection_factory();

// Makes the services for one resources object (called when the resources are built; the services
// live as long as the resources and may keep references into them).
using transform_services_factory = std::function<std::unique_ptr<transform_services>(geodetic_resources&)>;
// Installs the factory (an empty one removes it); resources built afterwards use it.
void register_transform_services(transform_services_factory factory);
transform_services_factory registered_transform_services();

// A database set-up's geodetic header records: record type id (ascending) to the byte images of
// its records, in list order.
using setup_record_images = std::map<int32_t, std::vector<std::string>>;

class setup_record_conversion {
public:
    virtual ~setup_record_conversion() = default;
    // The WKT of a set-up file: the text stored with it, else its converted geodetic records;
    // empty when the file does not exist or cannot be read. With a collection (its lock held by
    // the caller) the text is added to it with the name update and `flag` (persist: listed under
    // a unique name and saved) and the collection's text is returned, empty when it refuses it.
    virtual std::string file_to_wkt(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
                                    GeoCollection* collection, const std::filesystem::path& path, bool flag) = 0;
    // Fills the manager from the records; with `build` its operations are built at the end.
    virtual void init(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
                      const setup_record_images& records, coordinate_manager& manager, bool build) = 0;
};

// Installs the conversion (null removes it).
void register_setup_record_conversion(std::shared_ptr<setup_record_conversion> conversion);

// The set-up file's WKT through the registered conversion, with the model lists and the
// coordinate-system collection of the running library (started at level 4 when it is not); empty
// when there is no conversion or no text. `flag` set: the system is kept in the collection under a
// unique name and the user catalogue saved.
std::string geo2_database_file_to_wkt(const std::u16string& path, bool flag);
// The records into the manager through the registered conversion, with the running library's
// model lists; `flag` non-zero builds the manager's operations. False, the manager untouched,
// when no conversion is installed.
bool geo2_init_from_database(const setup_record_images& records, coordinate_manager& manager, int flag);

} // namespace Vexlo::geo2
