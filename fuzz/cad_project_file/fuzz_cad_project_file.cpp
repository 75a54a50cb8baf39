// CAD engine project files: the input is the file's bytes. A refusal (kTmFormatError) is an
// expected outcome; a project that decodes must encode back to exactly the same bytes, and its
// point table and POINT records must name each other.
#include "cad/engine/engine_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace fuzz_cad_project_file {

void check(const Vexlo::TmEngine::Project& p)
{
    for (size_t i = 0; i < p.points.size(); ++i) {
        const int32_t r = p.points[i].record;
        if (r != 0 && (r < 1 || static_cast<size_t>(r) > p.records.size() ||
                       p.records[static_cast<size_t>(r - 1)].point_number != static_cast<int32_t>(i + 1))) {
            std::abort();
        }
    }
    for (const auto& rec : p.records) {
        if (rec.layer < 0 || static_cast<size_t>(rec.layer) >= p.layers.size()) {
            std::abort();
        }
    }
}

} // namespace fuzz_cad_project_file

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<Vexlo::TmEngine::Project> project;
    if (Vexlo::TmEngine::decode_project(data, size, project) != kTmOk) {
        if (project != nullptr) {
            std::abort();
        }
        return 0;
    }
    fuzz_cad_project_file::check(*project);
    const auto again = Vexlo::TmEngine::encode_project(*project);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) {
        std::abort();
    }
    return 0;
}
