// CAD engine attribute definition files: the input is the file's text. A refusal is an expected
// outcome; definitions that parse keep the file format's limits (at most 256 definitions of at
// most 64 uniquely named fields, names of 1 to 63 characters).
#include "cad/engine/engine_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz_cad_attribute_definitions {

void check(const std::vector<Vexlo::TmEngine::AttributeDefinition>& defs)
{
    if (defs.size() > 256) {
        std::abort();
    }
    for (const auto& d : defs) {
        if (d.name.empty() || d.name.size() > 63 || d.fields.size() > 64) {
            std::abort();
        }
        for (size_t i = 0; i < d.fields.size(); ++i) {
            const auto& f = d.fields[i];
            if (f.name.empty() || f.name.size() > 63 || d.find(f.name) != static_cast<int32_t>(i)) {
                std::abort();
            }
        }
    }
}

} // namespace fuzz_cad_attribute_definitions

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<Vexlo::TmEngine::AttributeDefinition> defs;
    if (Vexlo::TmEngine::parse_attribute_definitions(std::string(reinterpret_cast<const char*>(data), size), defs)) {
        fuzz_cad_attribute_definitions::check(defs);
    }
    return 0;
}
