// What the grid tests share: a scratch folder, grid files made by the independent Python writer
// (tests/data/make_grid.py, built from the format's written layout), and small helpers.
#pragma once

#include "grid5/cell_access.h"
#include "grid5/grid.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace grid5_test {

class scratch_folder {
public:
    scratch_folder()
    {
        static int serial = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("vexlo_grid5_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        std::filesystem::create_directories(path_);
    }
    ~scratch_folder()
    {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string python_writer()
{
    return std::string(vexlo_test::data_dir()) + "/make_grid.py";
}

// Writes the grid file described by `description` (see make_grid.py) with the Python writer.
inline bool write_with_python(const Json::Value& description, const std::filesystem::path& out)
{
    const oracle::TempFile spec(".json", Json::FastWriter().write(description));
    bool ok = false;
    oracle::run("'" + oracle::interpreter() + "' '" + python_writer() + "' '" + spec.path() + "' '" + out.string() +
                    "'",
                ok);
    return ok;
}

// A tagged grid file with one configuration of `kind` and one layer "Depth" of it, default
// settings and an empty georeference: what the host's tools hand the recording.
inline Json::Value basic_description(int kind = 3)
{
    Json::Value d;
    d["configs"].append(kind);
    Json::Value layer;
    layer.append("Depth");
    layer.append(kind);
    d["layers"].append(layer);
    d["settings"] = R"({"Version":20230101,"Layers":{"1":{"type":0}}})";
    d["georef"]["text"] = "";
    return d;
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes one sounding into the cell holding `x, y` at level 0 of `layer`.
inline bool write_sounding(Vexlo::Grid5::grid& g, int32_t layer, double x, double y, double value)
{
    using namespace Vexlo::Grid5;
    const auto configuration = g.cell_configuration(layer);
    if (!configuration) {
        return false;
    }
    partition_keys keys;
    cell_index cell;
    point_to_cell(g, 0, point2{{x, y}}, keys);
    cell_in_partition(g, 0, keys, point2{{x, y}}, cell);
    surface_grid_cell_data data(configuration, 1);
    grid_reader reader(g, layer, 0);
    reader.read(keys, cell, data);
    data.add_sounding(value, 128, 128, 1000.0, 1, 0, 0, 60.0);
    grid_writer writer(g);
    writer.layer = layer;
    return writer.write(keys, cell, data);
}

// The mean of the cell holding `x, y` at level 0, or NaN when its partition does not exist.
inline double read_mean(Vexlo::Grid5::grid& g, int32_t layer, double x, double y)
{
    using namespace Vexlo::Grid5;
    partition_keys keys;
    cell_index cell;
    point_to_cell(g, 0, point2{{x, y}}, keys);
    cell_in_partition(g, 0, keys, point2{{x, y}}, cell);
    surface_grid_cell_data data(g.cell_configuration(layer), 1);
    grid_reader reader(g, layer, 0);
    if (!reader.read(keys, cell, data) || !data.is_valid(0)) {
        return std::nan("");
    }
    return data.mean_value(0);
}

} // namespace grid5_test
