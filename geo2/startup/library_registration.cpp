#include "geo2/startup/library_registration.h"

#include "geo2/cad_loaders/cad_tin_loaders.h"
#include "geo2/cad_loaders/engine_project.h"
#include "geo2/chains/chain_services.h"
#include "geo2/resources/geodetic_resources.h"
#include "geo2/resources/library_services.h"
#include "geo2/setup_records/setup_crs.h"

namespace Vexlo::geo2 {

void register_library_services()
{
    // The resources hold no coordinate-system collection yet: the services answer ids and names
    // from the EPSG dataset alone.
    register_transform_services([](geodetic_resources& resources) -> std::unique_ptr<transform_services> {
        return std::make_unique<chain_services>(resources.get_epsg_manager());
    });
    db::register_setup_conversions();
    // TIN height models from SGF drawings and from CAD project files (read through the engine).
    register_cad_tin_loaders(cad::pro::make_engine_project_converter());
}

} // namespace Vexlo::geo2
