// What the model-list tests share: the tests' own search path of model description folders
// (data/models/<kind>, written from the description format with the codes, names and grid files
// of PROJ's proj.db and proj-data), a loader that reads the ".wkt" files of those folders the way
// the geodetic resources do (folders in order, files of one folder by name, a file name already
// taken by an earlier folder skipped, files that do not read dropped), and an EPSG dataset made
// of a few named areas (bounds from proj.db's extent table) and the WKT of EPSG 4326 and 5714
// (as projinfo prints them).
#pragma once

#include "geo2/wkt/epsg_lookup.h"

#include "testing/test_paths.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace model_list_fixtures {

inline std::filesystem::path models_folder(const std::string& kind)
{
    return std::filesystem::path(VEXLO_TEST_DATA_DIR) / "models" / kind;
}

inline std::string read_text(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Entries of every ".wkt" file (exact extension) of the folders; `read` fills an entry from the
// text and answers whether it took it.
template <class T, class Read>
std::vector<std::shared_ptr<T>> load_models(const std::vector<std::filesystem::path>& folders, Read read)
{
    std::vector<std::shared_ptr<T>> entries;
    std::set<std::string> taken;
    for (const std::filesystem::path& folder : folders) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().extension() == ".wkt") {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        for (const std::filesystem::path& file : files) {
            if (!taken.insert(file.filename().string()).second) {
                continue;
            }
            auto model = std::make_shared<T>();
            if (read(*model, read_text(file))) {
                model->path = file.string();
                entries.push_back(model);
            }
        }
    }
    return entries;
}

// Named areas in degrees (west, south, east, north) and system texts by code.
class fixture_epsg : public Vexlo::geo2::epsg_db::epsg_lookup {
public:
    std::map<std::string, std::array<double, 4>> extents{
        {"USA - CONUS including EEZ", {-129.17, 23.81, -65.69, 49.38}},
        {"France - onshore - mainland and Corsica", {-4.87, 41.31, 9.63, 51.14}},
        {"North Sea", {-5.05, 50.75, 13.0, 62.0}},
        {"Baltic Sea", {9.37, 53.0, 30.5, 66.0}},
    };
    std::map<int64_t, std::string> systems;
    std::atomic<int> extent_calls{0};

    fixture_epsg()
    {
        for (const int64_t code : {4326, 5714}) {
            systems[code] = read_text(models_folder("epsg") / (std::to_string(code) + ".wkt"));
        }
    }

    bool extent_contains(const std::string& name, Vexlo::geo2::area_of_use<double>& area, double longitude,
                         double latitude) override
    {
        ++extent_calls;
        const auto found = extents.find(name);
        if (found == extents.end()) {
            return false;
        }
        const auto& [w, s, e, n] = found->second;
        area = Vexlo::geo2::area_of_use<double>(name, w, e, s, n);
        return longitude >= w && longitude <= e && latitude >= s && latitude <= n;
    }

    std::string get_crs_wkt(int64_t code, bool, int32_t, std::string& errors) override
    {
        const auto found = systems.find(code);
        if (found == systems.end()) {
            errors += "no system " + std::to_string(code) + ". ";
            return {};
        }
        return found->second;
    }
};

} // namespace model_list_fixtures
