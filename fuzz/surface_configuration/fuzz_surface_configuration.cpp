// Surface configuration XML documents: the input is the document. It is read into a
// configuration (its project folder does not exist, so no data file is searched), written back
// as text and read again; the second reading must succeed.
#include "grid5/surface_configuration.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz_surface_configuration {

const std::filesystem::path& document_path()
{
    static const std::filesystem::path path = "/nonexistent-vexlo-project/Surfaces/s/surface.xml";
    return path;
}

} // namespace fuzz_surface_configuration

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vexlo::Spd2::Surface;
    const std::string text(reinterpret_cast<const char*>(data), size);
    lightweight_surface_configuration first;
    if (!parse_surface_configuration_xml(first, text, fuzz_surface_configuration::document_path())) {
        return 0;
    }
    const std::string written = surface_configuration_xml_text(first, fuzz_surface_configuration::document_path());
    lightweight_surface_configuration second;
    if (written.empty() ||
        !parse_surface_configuration_xml(second, written, fuzz_surface_configuration::document_path())) {
        std::abort(); // what this system wrote, it reads
    }
    return 0;
}
