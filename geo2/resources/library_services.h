// What the library's resources take from the layers above this one. Those layers register it
// once at program start, before the library is started:
// - the services that build reference systems and the chains between them, with which the
//   resources make their transform manager (the chain layer, geo2/chains);
// - the conversion of a database set-up's geodetic header records into a coordinate set-up and
//   of a set-up file into WKT (the set-up record layer, geo2/setup_records).
//
// Without the first the resources hold no transform manager (get_transform_manager gives null).
// Without the second geo2_database_file_to_wkt and geo2_init_from_database report, as a resource
// problem, that no conversion is installed, and convert nothing.
#pragma once

#include "geo2/resources/transform_cache.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vexlo::geo2 {

class coordinate_manager;
class geodetic_resources;

namespace wkt {
class geoid_model_list;
class shift_model_list;
} // namespace wkt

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
    // empty when the file does not exist or cannot be read. `flag` is the collection's
    // name-update flag for when the text is added to a coordinate-system collection.
    virtual std::string file_to_wkt(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
                                    const std::filesystem::path& path, bool flag) = 0;
    // Fills the manager from the records; with `build` its operations are built at the end.
    virtual void init(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
                      const setup_record_images& records, coordinate_manager& manager, bool build) = 0;
};

// Installs the conversion (null removes it).
void register_setup_record_conversion(std::shared_ptr<setup_record_conversion> conversion);

// The set-up file's WKT through the registered conversion, with the model lists of the running
// library (started at level 4 when it is not); empty when there is no conversion or no text.
std::string geo2_database_file_to_wkt(const std::u16string& path, bool flag);
// The records into the manager through the registered conversion, with the running library's
// model lists; `flag` non-zero builds the manager's operations. False, the manager untouched,
// when no conversion is installed.
bool geo2_init_from_database(const setup_record_images& records, coordinate_manager& manager, int flag);

} // namespace Vexlo::geo2
