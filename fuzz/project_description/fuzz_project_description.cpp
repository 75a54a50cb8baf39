// Reads arbitrary bytes as a project description file ("vexlo.project", a property tree as
// XML), asks every property, changes one and saves, which re-reads the file and merges. A file
// that loaded must load again after the save with the changed value; nothing may crash.
#include "foundation/settings/project_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fuzz_project_description {

// One folder per fuzzing process, removed when it ends: a save locks the folder and renames a
// temporary file in it over the project file.
struct folder {
    folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexlo_fuzz_project_XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~folder()
    {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    std::filesystem::path path;
};

const std::filesystem::path& project_path()
{
    static const folder scratch;
    static const std::filesystem::path file = scratch.path / "vexlo.project";
    return file;
}

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace fuzz_project_description

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path& path = fuzz_project_description::project_path();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    bool loaded = false;
    {
        ProjectFile file(path);
        loaded = !file.LoadFailed();
        (void)file.GetDescription();
        (void)file.GetUser();
        (void)file.GetSurveyType();
        (void)file.GetCrsWkt();
        (void)file.GetJobNumber();
        (void)file.GetFileVersion();
        file.SetJobNumber("J-1 <&>");
        fuzz_project_description::check(file.Save() == loaded);
    }
    if (loaded) {
        ProjectFile again(path);
        fuzz_project_description::check(!again.LoadFailed());
        fuzz_project_description::check(again.GetJobNumber() == std::string("J-1 <&>"));
    }
    return 0;
}
