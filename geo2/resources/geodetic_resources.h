// Everything the geodesy library loads once per process: the EPSG dataset access, the geoid and
// shift model lists, the predefined configurations, the tidal vertical datum list, the
// coordinate-system collection and the transform manager (the cache of reference systems and
// chains); the chain layer registers the last two's makers (library_services.h). One instance lives inside the library's start-up
// object (geo2_initializer.h); code elsewhere reaches it through geo2_get_resources and the
// accessors of its interface.
//
// The members refer to each other, so the container is neither copied nor moved. build, release
// and destruction run on the thread that starts or stops the library; the model lists guard their
// own contents.
#pragma once

#include "geo2/epsg/epsg_manager.h"
#include "geo2/resources/library_services.h"
#include "geo2/resources/predefined_configuration.h"
#include "geo2/resources/resource_loaders.h"
#include "geo2/resources/transform_cache.h"
#include "geo2/resources/tidal_datum_list.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/shift_model_list.h"

#include <memory>
#include <string>

namespace Vexlo::geo2::wkt {

class resources {
public:
    virtual ~resources() = default;
    virtual const epsg_db::epsg_manager& get_epsg_manager() const = 0;
    virtual epsg_db::epsg_manager& get_epsg_manager() = 0;
    virtual const geoid_model_list& get_geoid_model_list() const = 0;
    virtual geoid_model_list& get_geoid_model_list() = 0;
    virtual const shift_model_list& get_shift_model_list() const = 0;
    virtual shift_model_list& get_shift_model_list() = 0;
    virtual const predefined_configuration_list& get_predefined_configuration_list() const = 0;
    virtual predefined_configuration_list& get_predefined_configuration_list() = 0;
    virtual const tidal_datum_list& get_tidal_datum_list() const = 0;
    virtual tidal_datum_list& get_tidal_datum_list() = 0;
};

} // namespace Vexlo::geo2::wkt

namespace Vexlo::geo2 {

class geodetic_resources : public wkt::resources {
public:
    geodetic_resources();
    geodetic_resources(const geodetic_resources&) = delete;
    geodetic_resources& operator=(const geodetic_resources&) = delete;
    ~geodetic_resources() override;

    // Opens the EPSG dataset (an empty path leaves none open; a path that does not open or read is
    // reported as a resource problem naming it), hands each list its loader (an unfilled list
    // loads at once), keeps the catalogue paths and hands them to the collection, which is cleared
    // and initialised (reading the user catalogue, adding the default systems, saving).
    void build(const std::u16string& epsg_dataset_path, const geoid_loader& geoids, const shift_loader& shifts,
               const predefined_loader& predefined, const std::u16string& common_catalogue_path,
               const std::u16string& user_catalogue_path);
    void set_model_list_loaders(const geoid_loader& geoids, const shift_loader& shifts);
    // Empties both model lists; their next set_model_list_loaders fills them again.
    void clear_model_lists();
    // Predefined configurations, geoid and shift lists emptied, the transform manager and the
    // collection cleared (chains that callers hold stay valid); the dataset stays open.
    void release();
    // Empties the collection (under its lock); it initialises again on its next look-up.
    void clear_collection();

    // The coordinate-system collection made by the registered factory when the resources were
    // constructed; null without one. Its users hold the holder's lock around every call.
    collection_holder* get_collection_holder() { return collection_.get(); }
    GeoCollection* get_collection() { return collection_ ? &collection_->collection() : nullptr; }

    // The transform manager over the registered transform services; null when none were
    // registered when the resources were built. It lives until the resources are destroyed.
    TransformManager* get_transform_manager() { return transforms_.get(); }

    const std::u16string& common_catalogue_path() const { return common_catalogue_; }
    const std::u16string& user_catalogue_path() const { return user_catalogue_; }

    const epsg_db::epsg_manager& get_epsg_manager() const override { return epsg; }
    epsg_db::epsg_manager& get_epsg_manager() override { return epsg; }
    const wkt::geoid_model_list& get_geoid_model_list() const override { return geoid_models; }
    wkt::geoid_model_list& get_geoid_model_list() override { return geoid_models; }
    const wkt::shift_model_list& get_shift_model_list() const override { return shift_models; }
    wkt::shift_model_list& get_shift_model_list() override { return shift_models; }
    const wkt::predefined_configuration_list& get_predefined_configuration_list() const override
    {
        return predefined_configurations;
    }
    wkt::predefined_configuration_list& get_predefined_configuration_list() override
    {
        return predefined_configurations;
    }
    const tidal_datum_list& get_tidal_datum_list() const override { return tidal_datums; }
    tidal_datum_list& get_tidal_datum_list() override { return tidal_datums; }

private:
    epsg_db::epsg_manager epsg;
    wkt::geoid_model_list geoid_models;
    wkt::shift_model_list shift_models;
    wkt::predefined_configuration_list predefined_configurations;
    tidal_datum_list tidal_datums;
    std::u16string common_catalogue_;
    std::u16string user_catalogue_;
    // Destroyed before the lists and the dataset they refer to, the manager before its services,
    // the services before the collection.
    std::unique_ptr<collection_holder> collection_;
    std::unique_ptr<transform_services> transform_services_;
    std::unique_ptr<TransformManager> transforms_;
};

} // namespace Vexlo::geo2
