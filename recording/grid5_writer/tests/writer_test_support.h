// What the grid writer tests share: grid files from the grid tests' independent Python writer, a
// recording configuration held in memory, a logger that keeps its lines, and pings.
#pragma once

#include "grid5/tests/grid5_test_support.h"

#include "recording/grid5_writer/grid5_writer.h"

#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace grid5_writer_test {

using scratch_folder = grid5_test::scratch_folder;

// The grid tests' writer of grid files, written from the format's layout.
inline bool write_grid(const Json::Value& description, const std::filesystem::path& out)
{
    // recording/grid5_writer/tests/data -> grid5/tests/data, taken apart lexically: this module
    // keeps no data folder of its own, and ".." through a folder that does not exist does not
    // resolve.
    const std::filesystem::path root =
        std::filesystem::path(vexlo_test::data_dir()).parent_path().parent_path().parent_path().parent_path();
    const std::filesystem::path grid5 = root / "grid5";
    const std::string script = (grid5 / "tests" / "data" / "make_grid.py").string();
    const oracle::TempFile description_file(".json", Json::FastWriter().write(description));
    bool ok = false;
    oracle::run("'" + oracle::interpreter() + "' '" + script + "' '" + description_file.path() + "' '" + out.string() + "'", ok);
    return ok;
}

// Layers named by `names`, all of surface kind `kind`, with layer type `type`.
inline Json::Value layered_grid(const std::vector<std::string>& names, int kind = 4, int type = 0,
                                double cell_size = 1.0)
{
    Json::Value d;
    d["configs"].append(kind);
    Json::Value settings;
    settings["Version"] = 20230101;
    int id = 1;
    for (const std::string& name : names) {
        Json::Value layer;
        layer.append(name);
        layer.append(kind);
        d["layers"].append(layer);
        settings["Layers"][std::to_string(id++)]["type"] = type;
    }
    d["settings"] = Json::FastWriter().write(settings);
    d["georef"]["text"] = "";
    d["cell_size"] = cell_size;
    return d;
}

class memory_configuration : public Vexlo::Recording::IGridConfiguration {
public:
    int32_t GetGridKind(int32_t index) const override { return index == 0 ? type0 : type1; }
    std::string GetGridFileName(int32_t index) const override { return index == 0 ? file0 : file1; }
    int32_t GetGridCount() const override { return 2; }
    std::array<uint8_t, Vexlo::Recording::kGeodeticSetupSize> GetGeodeticSetup() const override { return {}; }
    double GetGridDistanceLimit() const override { return line_width; }
    int32_t GetLayerIndex(int32_t system, int32_t index, int32_t slot) const override
    {
        const auto found = layers.find({system, index, slot});
        return found == layers.end() ? -1 : found->second;
    }
    int32_t GetGridValueMode(int32_t, int32_t) const override { return age_mode; }
    double GetGridValue(int32_t, int32_t) const override { return age_limit; }
    bool GetGridOption(int32_t, int32_t, int32_t slot) const override { return split_slots.count(slot) != 0; }
    // The settings of a writer of this configuration.
    std::unique_ptr<GridWriterSettings> settings(int32_t index, int32_t cache_mode = 1, int32_t interval = -1)
    {
        return std::make_unique<GridWriterSettings>(
            this, [this](int32_t) { return has_layers; }, index, cache_mode, interval);
    }

    int32_t type0 = 1;
    int32_t type1 = 1;
    std::string file0;
    std::string file1;
    bool has_layers = true;
    double line_width = 0.0;
    int32_t age_mode = 0;
    double age_limit = 0.0;
    std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> layers;
    std::set<int32_t> split_slots;
};

class kept_logger : public Vexlo::Logging::ILogger {
public:
    void write(int32_t level, const std::string& text) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        lines.emplace_back(level, text);
    }
    bool has(const std::string& text) const
    {
        for (const auto& line : lines) {
            if (line.second == text) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::pair<int32_t, std::string>> lines;

private:
    std::mutex mutex_;
};

class kept_areas : public IGridAreaPublisher {
public:
    explicit kept_areas(std::vector<CRealRect>* out) : out_(out) {}
    bool Publish(double, const CRealRect& rectangle) override
    {
        out_->push_back(rectangle);
        return true;
    }

private:
    std::vector<CRealRect>* out_;
};

inline Vexlo::MbeResult::sXYZData beam(double x, double y, double z)
{
    Vexlo::MbeResult::sXYZData b{};
    b.x = x;
    b.y = y;
    b.z = z;
    b.intensity = z * 10.0;
    return b;
}

inline Vexlo::MbeResult::CommonPing ping_of(std::vector<Vexlo::MbeResult::sXYZData> beams, int32_t system = 5,
                                            int32_t system_type = 20, double unix_seconds = 1.7e9)
{
    Vexlo::MbeResult::CommonPing ping;
    ping.system_id = system;
    ping.system_type = system_type;
    ping.valid = true;
    ping.time.SetUnixSeconds(unix_seconds);
    ping.beams = std::move(beams);
    return ping;
}

} // namespace grid5_writer_test
