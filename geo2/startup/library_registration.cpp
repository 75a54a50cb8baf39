#include "geo2/startup/library_registration.h"

#include "geo2/chains/chain_services.h"
#include "geo2/resources/geodetic_resources.h"
#include "geo2/resources/library_services.h"
#include "geo2/setup_records/setup_crs.h"
#include "geo2/startup/line_transformation_helper.h"

namespace Vexlo::geo2 {

void register_library_services()
{
    // Each resources object owns a coordinate-system collection on its dataset and geoid models;
    // the services look ids and names up in it and add user-defined systems to it.
    register_collection_factory([](geodetic_resources& resources) -> std::unique_ptr<collection_holder> {
        return std::make_unique<geo_collection_holder>(resources.get_epsg_manager(),
                                                       resources.get_geoid_model_list());
    });
    register_transform_services([](geodetic_resources& resources) -> std::unique_ptr<transform_services> {
        // Chains relate compound systems' heights to the ellipsoid through the resources' models.
        const wkt::geoid_model_list* geoids = &resources.get_geoid_model_list();
        if (collection_holder* holder = resources.get_collection_holder()) {
            return std::make_unique<chain_services>(resources.get_epsg_manager(), *holder, geoids);
        }
        return std::make_unique<chain_services>(resources.get_epsg_manager(), nullptr, nullptr, geoids);
    });
    db::register_setup_conversions();
    // The survey-line KP transformation's helper for a coordinate system given as WKT.
    register_line_transformation_helper();
}

} // namespace Vexlo::geo2
