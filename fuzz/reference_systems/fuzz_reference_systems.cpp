// Outside WKT text as a chain's reference system: read (geocentric GEOCCS texts and geographic
// systems with geocentric or ellipsoidal-height axes take their own form), then linked both ways
// with WGS 84 and with its geocentric form, and a few points converted. A system that is not
// valid must say why; a conversion may fail but never throws. No EPSG dataset is open, so no
// system is identified and the chains link through the set-ups' own definitions.
#include "geo2/chains/reference_chain.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzz_reference_systems {

Vexlo::geo2::epsg_db::epsg_manager& no_dataset()
{
    static Vexlo::geo2::epsg_db::epsg_manager manager(
        (std::filesystem::temp_directory_path() /
         ("fuzz_reference_systems_" + std::to_string(::getpid()) + "_missing.sqlite3"))
            .string());
    return manager;
}

const Vexlo::geo2::wkt_reference_system& fixed(bool geocentric)
{
    static const Vexlo::geo2::wkt_reference_system geographic(
        &no_dataset(), R"(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
                       R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])");
    static const Vexlo::geo2::wkt_reference_system centric(
        &no_dataset(), R"(GEOCCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
                       R"(PRIMEM["Greenwich",0],UNIT["metre",1]])");
    return geocentric ? centric : geographic;
}

} // namespace fuzz_reference_systems

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace fz = fuzz_reference_systems;
    using Vexlo::geo2::wkt_reference_system;
    using Vexlo::geo2::wkt_transformation_chain;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const wkt_reference_system system(&fz::no_dataset(), text);
    if (!system.valid()) {
        if (!text.empty() && system.error().empty()) {
            __builtin_trap(); // a refused system says why
        }
        return 0;
    }
    (void)system.geocentric();
    (void)system.ellipsoidal_heights();
    (void)system.form();
    for (const bool geocentric : {false, true}) {
        for (const bool forward : {true, false}) {
            const wkt_reference_system& other = fz::fixed(geocentric);
            wkt_transformation_chain chain(&fz::no_dataset(), forward ? system : other, forward ? other : system);
            if (!chain.built()) {
                continue;
            }
            const double points[][3] = {{10.0, 50.0, 100.0}, {4045456.405, 713323.114, 4862789.038}, {0.0, 0.0, 0.0}};
            for (const auto& p : points) {
                double x = p[0];
                double y = p[1];
                double z = p[2];
                (void)chain.transform_point(x, y, z);
                (void)chain.transform_point(x, y);
            }
        }
    }
    return 0;
}
