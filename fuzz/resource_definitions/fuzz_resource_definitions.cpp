// Outside definition files of the resource folders through the list loaders: the bytes become
// one ".wkt" file of a scratch resource folder that the geoid, shift and predefined configuration
// loaders read (a file they refuse is reported with its line, never thrown), and the fault
// locator runs on the text itself.
#include "geo2/resources/resource_loaders.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz_resource_definitions {

const std::filesystem::path& folder()
{
    static const std::filesystem::path f = [] {
        const std::filesystem::path p =
            std::filesystem::temp_directory_path() / ("vexlo_fuzz_resources_" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return f;
}

} // namespace fuzz_resource_definitions

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vexlo::geo2;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path file = fuzz_resource_definitions::folder() / "definition.wkt";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    const std::vector<std::filesystem::path> folders{fuzz_resource_definitions::folder()};
    (void)load_geoid_model_files(folders);
    (void)load_shift_model_files(folders);
    for (const auto& c : load_predefined_configuration_files(folders)) {
        (void)c->wkt();
    }
    const int32_t line = wkt_fault_line(text);
    if (line < 0) {
        __builtin_trap();
    }
    (void)take_resource_problems();
    return 0;
}
