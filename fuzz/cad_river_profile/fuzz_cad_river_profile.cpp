// River-profile text files: the input's lines are imported into a scratch project with the
// height model built at the end. Any line may be unusable; nothing may crash, hang or read
// outside its buffers, and the project must stay readable.
#include "cad/engine/engine_model.h"
#include "cad/project/tm_project_file.h"
#include "cad/riverprofile/profil2000.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz_cad_river_profile {

// Lines of at most this many bytes are fed whole; a file of more lines than this is cut.
constexpr size_t max_lines = 2000;

} // namespace fuzz_cad_river_profile

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_cad_river_profile;
    Vexlo::TmEngine::reset_engine();
    {
        CTMProjectFile project(nullptr, FALSE, FALSE, FALSE);
        if (project.m_nStatus != 0) {
            std::abort();
        }
        {
            CProfil2000 importer(&project, size % 2 == 0);
            importer.m_strSourcePath = "/fuzz/river.txt";
            const std::string text(reinterpret_cast<const char*>(data), size);
            size_t start = 0, lines = 0;
            while (start <= text.size() && lines++ < max_lines) {
                size_t end = text.find('\n', start);
                if (end == std::string::npos) {
                    end = text.size();
                }
                importer.ParseLine(text.substr(start, end - start).c_str());
                start = end + 1;
            }
        }
        const int32_t count = project.GetObjectCount();
        for (int32_t r = 1; r <= count; ++r) {
            TMRecInfo rec;
            project.GetRecInfo(r, rec);
        }
    }
    Vexlo::TmEngine::reset_engine();
    return 0;
}
