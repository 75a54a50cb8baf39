// A scratch tree of resource folders for one test: seven directory kinds (project .. appdata)
// with their sub-folders, handed to the geodetic settings, and the definition files written into
// them. The settings' folders and directories are emptied again at the end.
#pragma once

#include "geo2/grids/settings.h"

#include "foundation/base/unicode.h"
#include "testing/test_paths.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace resources_test {

inline std::filesystem::path wkt_models_folder()
{
    return std::filesystem::weakly_canonical(std::filesystem::path(vexlo_test::data_dir()) / ".." / ".." / ".." /
                                             "wkt" / "tests" / "data" / "models");
}

inline std::string read_all(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class resource_tree {
public:
    // Directory kinds 1..7 are folders "k1".."k7"; resource sub-folders "Geoid", "Shift",
    // "NadCon", "Setup".
    resource_tree()
    {
        static int serial = 0;
        root_ = std::filesystem::temp_directory_path() /
                ("vexlo_resources_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        std::filesystem::create_directories(root_);
        Vexlo::geo2::settings::set_folders({});
        Vexlo::geo2::settings::set_directories({});
        for (int kind = 1; kind <= 7; ++kind) {
            Vexlo::geo2::settings::set_folder(kind, utf8_to_utf16(folder(kind).string()));
        }
        Vexlo::geo2::settings::set_directory(1, u"Geoid");
        Vexlo::geo2::settings::set_directory(2, u"Shift");
        Vexlo::geo2::settings::set_directory(3, u"NadCon");
        Vexlo::geo2::settings::set_directory(4, u"Setup");
    }
    ~resource_tree()
    {
        Vexlo::geo2::settings::set_folders({});
        Vexlo::geo2::settings::set_directories({});
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    resource_tree(const resource_tree&) = delete;
    resource_tree& operator=(const resource_tree&) = delete;

    std::filesystem::path folder(int kind) const { return root_ / ("k" + std::to_string(kind)); }
    std::filesystem::path root() const { return root_; }

    // Writes the file into the sub-folder of the directory kind; its path.
    std::filesystem::path write(int kind, const std::string& sub_folder, const std::string& name,
                                const std::string& text) const
    {
        const std::filesystem::path dir = folder(kind) / sub_folder;
        std::filesystem::create_directories(dir);
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }

private:
    std::filesystem::path root_;
};

} // namespace resources_test
