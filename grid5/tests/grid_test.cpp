// The grid over whole files: files written by the independent Python writer read back, layers and
// settings, the origin and the extent, saving, and the repairs: records behind the data area are
// never overwritten by an appended block, a file cut anywhere opens with what was whole, settings
// that are not JSON are reported, and the modified flag clears after a save.
#include "grid5_test_support.h"

#include "serialization/byte_codec.h"
#include "grid5/grid_updater.h"
#include "grid5/min_max.h"
#include "serialization/json/json_helpers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <tuple>

#include <sys/resource.h>

namespace {

using namespace Vexlo::Grid5;
using grid5_test::basic_description;
using grid5_test::read_bytes;
using grid5_test::scratch_folder;
using grid5_test::write_bytes;
using grid5_test::write_with_python;

TEST(Grid5Grid, ReadsAGridWrittenByThePythonWriter)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    Json::Value d = basic_description(3);
    d["configs"].append(9);
    Json::Value second;
    second.append("Backscatter");
    second.append(9);
    d["layers"].append(second);
    d["origin"].append(1000.0);
    d["origin"].append(2000.0);
    d["origin_set"] = 1;
    d["cell_size"] = 0.5;
    d["partition_size"] = 64.0;
    d["keys"] = Json::Value(Json::arrayValue);
    for (int k : {32768, 32769, 32768, 32769}) {
        d["keys"].append(k);
    }
    d["georef"]["text"] = "PROJCS[\"test\"]";
    Json::Value part;
    part["layer"] = 1;
    part["level"] = 0;
    part["col"] = 32769;
    part["row"] = 32768;
    part["kind"] = 3;
    Json::Value cell(Json::arrayValue);
    cell.append(5);
    cell.append(7);
    cell[2]["Flags"] = 1;
    cell[2]["SigmaX"] = -25.0;
    cell[2]["Count"] = 2;
    cell[2]["Minimum"] = -13.5;
    cell[2]["Maximum"] = -11.5;
    part["cells"].append(cell);
    d["partitions"].append(part);
    const auto path = folder.file("python.grd5");
    ASSERT_TRUE(write_with_python(d, path));

    grid g;
    ASSERT_TRUE(g.open(path, true)) << g.last_error();
    EXPECT_TRUE(g.is_read_only());
    grid_layer layer;
    ASSERT_TRUE(g.get_layer(2, layer));
    EXPECT_EQ(layer.name, "Backscatter");
    EXPECT_EQ(layer.surface_kind, 9);
    ASSERT_TRUE(g.cell_configuration(1));
    EXPECT_EQ(g.cell_configuration(1)->name(), "Bathy Surface (Extended)");
    EXPECT_EQ(g.cell_configuration(1)->record_size(), 38);
    EXPECT_EQ(g.coordinate_system_text(), "PROJCS[\"test\"]");
    EXPECT_EQ(g.extent().origin_x, 1000.0);
    EXPECT_EQ(g.settings_reserve(), 4096);
    // Cell (5, 7) of partition (32769, 32768), cells of 0.5: x 1000 + 64 + 2.75, y 2000 + 3.75.
    EXPECT_DOUBLE_EQ(grid5_test::read_mean(g, 1, 1066.75, 2003.75), -12.5);
    const bounds2 b = g.bounds(false);
    EXPECT_EQ(b.minimum[0], 1000.0);
    EXPECT_EQ(b.maximum[0], 1128.0);
    double low = 0;
    double high = 0;
    ASSERT_TRUE(layer_value_range(g, low, high, 0, 1));
    EXPECT_EQ(low, -13.5);
    EXPECT_EQ(high, -11.5);
    EXPECT_EQ(g.damage(), "");
    // Written without its end record, the grid opens all the same, and is not whole.
    d["eof"] = false;
    ASSERT_TRUE(write_with_python(d, path));
    grid endless;
    ASSERT_TRUE(endless.open(path, true)) << endless.last_error();
    EXPECT_EQ(endless.damage(), "its records behind the georeference record end before its end record");
}

// Record orders and settings texts at the edges of what a reader accepts.
TEST(Grid5Grid, RecordOrdersAndSettingsTexts)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    struct record_case {
        const char* what;
        int kind_tag;
        bool with_settings;
        std::string settings;
        int reserve;
        bool opens;
    };
    const std::string exact = R"({"Version":20230101,"Layers":{"1":{"type":0}}})";
    const std::vector<record_case> cases = {
        {"kind record first", 10645, true, exact, 4096, true},
        {"text fills its area exactly", 0, true, exact, static_cast<int>(exact.size()), true},
        {"georeference right after the data", 0, false, "", 0, false},
        {"settings are not JSON", 0, true, "{\"Version\": ", 64, false},
    };
    for (const record_case& c : cases) {
        Json::Value d = basic_description(1);
        d["kind_tag"] = c.kind_tag;
        if (c.with_settings) {
            d["settings"] = c.settings;
            d["reserve"] = c.reserve;
        } else {
            d["settings"] = Json::Value();
        }
        const auto path = folder.file("records.grd5");
        ASSERT_TRUE(write_with_python(d, path));
        grid g;
        bool opened = false;
        EXPECT_NO_THROW(opened = g.open(path, false)) << c.what;
        EXPECT_EQ(opened, c.opens) << c.what << ": " << g.last_error();
        if (opened) {
            EXPECT_EQ(g.settings()["Version"].asInt(), 20230101) << c.what;
            EXPECT_EQ(g.settings_reserve(), c.reserve) << c.what;
        }
        if (std::string(c.what) == "settings are not JSON") {
            EXPECT_NE(g.last_error().find("could not parse JSON: "), std::string::npos) << g.last_error();
        }
    }
}

TEST(Grid5Grid, OlderSettingsAreUpgradedIntoLayerOne)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    Json::Value d = basic_description(1);
    d["settings"] = R"({"Version":20190101,"RangeData":{"zMin":-40.0,"zMax":-2.5,"isZDirty":false,)"
                    R"("varianceMin":0.5,"varianceMaz":7.5,"isVarianceDirty":true},)"
                    R"("PopulatedArea":{"originRow":3,"originCol":4,"rows":10,"cols":11,"isDirty":1},)"
                    R"("IlluminationV5":{"type":"Dynamic","sunAzimuth":200.0,"red":12,"dynamicIllumination":true}})";
    const auto path = folder.file("old.grd5");
    ASSERT_TRUE(write_with_python(d, path));
    grid g;
    ASSERT_TRUE(g.open(path, false)) << g.last_error();
    const Json::Value& s = g.settings();
    EXPECT_EQ(s["Version"].asInt(), 20230101);
    const Json::Value& layer = s["Layers"]["1"];
    EXPECT_EQ(layer["valueMin"].asDouble(), -40.0);
    EXPECT_EQ(layer["varianceMax"].asDouble(), 7.5);
    EXPECT_FALSE(layer["isValueDirty"].asBool());
    EXPECT_EQ(layer["SurfProperties"]["illuminationMode"].asString(), "Precomputed");
    EXPECT_TRUE(s["PopulatedArea"]["isDirty"].isInt());
    EXPECT_EQ(s["PopulatedArea"]["cols"].asInt(), 11);
    EXPECT_EQ(layer["IlluminationV5"]["type"].asString(), "Dynamic");
    EXPECT_EQ(layer["IlluminationV5"]["red"].asInt(), 12);
    EXPECT_EQ(layer["IlluminationV5"]["ambient"].asDouble(), 0.0); // missing: null read as 0.0
    EXPECT_TRUE(layer["IlluminationV5"]["dynamicIllumination"].asBool());
    EXPECT_FALSE(s.isMember("RangeData"));
}

TEST(Grid5Grid, LayersOriginAndExtent)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto path = folder.file("layers.grd5");
    ASSERT_TRUE(write_with_python(basic_description(3), path));
    grid g;
    ASSERT_TRUE(g.open(path, false)) << g.last_error();
    EXPECT_EQ(g.bounds(false), empty_bounds()); // no origin, no partitions

    const int32_t id = g.add_layer("Uncertainty", make_cell_configuration(6), 4);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(g.layer_type(2), 4);
    EXPECT_EQ(g.settings()["Layers"]["2"]["IlluminationV5"]["ambient"].asDouble(), 0.20000000298023224);
    EXPECT_FALSE(g.settings()["Layers"]["2"]["IlluminationV5"].isMember("dynamicIllumination"));
    const std::string before = g.settings_text();
    const auto size = std::filesystem::file_size(path);
    EXPECT_EQ(g.add_layer("uNCERTAINTY", make_cell_configuration(6), 0), -1);
    EXPECT_EQ(g.settings_text(), before);
    EXPECT_EQ(std::filesystem::file_size(path), size);

    g.set_value_range(range2{{-3.0, 4.0}}, 9); // no such layer: nothing changes
    EXPECT_EQ(g.settings_text(), before);
    g.set_value_range(range2{{-3.0, 4.0}}, 2);
    EXPECT_FALSE(g.settings()["Layers"]["2"]["isValueDirty"].asBool());

    EXPECT_TRUE(g.set_origin_at(point2{{-1.0, 20000.0}}));
    EXPECT_EQ(g.extent().origin_x, -16384.0);
    EXPECT_EQ(g.extent().origin_y, 16384.0);
    EXPECT_FALSE(g.set_origin_at(point2{{50000.0, 50000.0}}));
    EXPECT_EQ(g.extent().origin_x, -16384.0);

    // The first level-0 partition sets the key range to its own keys.
    ASSERT_TRUE(grid5_test::write_sounding(g, 1, -16384.0 + 300.0, 16384.0 + 10.0, -7.0));
    EXPECT_EQ(g.extent().min_column, 32770);
    EXPECT_EQ(g.extent().max_column, 32770);
    EXPECT_EQ(g.extent().min_row, 32768);
    g.close();

    grid again;
    ASSERT_TRUE(again.open(path, true));
    ASSERT_TRUE(again.has_layer(2));
    grid_layer layer;
    again.get_layer(2, layer);
    EXPECT_EQ(layer.type, 4);
    EXPECT_EQ(again.settings()["Layers"]["2"]["valueMax"].asDouble(), 4.0);
    EXPECT_DOUBLE_EQ(grid5_test::read_mean(again, 1, -16384.0 + 300.0, 16384.0 + 10.0), -7.0);
    EXPECT_TRUE(again.origin_set());
}

TEST(Grid5Grid, BoundsFollowTheKeyRange)
{
    grid_extent_header e;
    e.cell_size = 0.5;
    e.max_column = 32769;
    e.max_row = 32769;
    const bounds2 b = populated_extent(e, false);
    EXPECT_EQ(b.minimum[0], 0.0);
    EXPECT_EQ(b.maximum[0], 128.0);
    EXPECT_EQ(b.maximum[1], 128.0);
    e.cell_size = 0.0;
    e.origin_x = 10.0;
    EXPECT_EQ(populated_extent(e, false).minimum[0], 9.0);
    EXPECT_EQ(populated_extent(e, false).maximum[0], 9.0);
}

// An appended block goes where the settings, georeference, further records and the end record
// stood: they are written again behind it, byte for byte.
TEST(Grid5Grid, AppendingABlockKeepsTheRecordsBehindTheData)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    Json::Value d = basic_description(3);
    d["georef"]["text"] = "GEOGCS[\"kept\"]";
    Json::Value extra(Json::arrayValue);
    extra.append(16000);
    extra.append("0102030405");
    d["trailing"].append(extra);
    const auto path = folder.file("append.grd5");
    ASSERT_TRUE(write_with_python(d, path));
    {
        grid g;
        ASSERT_TRUE(g.open(path, false));
        ASSERT_GE(g.add_layer("Second", make_cell_configuration(3), 0), 0); // a 120-byte block
        ASSERT_TRUE(g.set_origin(point2{{0.0, 0.0}}));
        ASSERT_TRUE(grid5_test::write_sounding(g, 1, 5.0, 5.0, -3.0)); // directory and partition
        // Reopened while still open (nothing saved yet): every record is there.
        grid reader;
        ASSERT_TRUE(reader.open(path, true)) << reader.last_error();
        EXPECT_EQ(reader.coordinate_system_text(), "GEOGCS[\"kept\"]");
        EXPECT_TRUE(reader.has_layer(2));
    }
    grid g;
    ASSERT_TRUE(g.open(path, true)) << g.last_error();
    EXPECT_EQ(g.damage(), "");
    EXPECT_EQ(g.coordinate_system_text(), "GEOGCS[\"kept\"]");
    EXPECT_DOUBLE_EQ(grid5_test::read_mean(g, 1, 5.0, 5.0), -3.0);
    // The further record is still there, before the end record.
    const std::vector<uint8_t> bytes = read_bytes(path);
    const std::vector<uint8_t> payload = {1, 2, 3, 4, 5};
    const auto found = std::search(bytes.begin(), bytes.end(), payload.begin(), payload.end());
    ASSERT_NE(found, bytes.end());
    int32_t id = 0;
    std::memcpy(&id, &*(found - 32), 4);
    EXPECT_EQ(id, 16000);
    std::memcpy(&id, &*(bytes.end() - 32), 4);
    EXPECT_EQ(id, 999999999);
}

TEST(Grid5Grid, SettingsBeyondTheReserveMoveTheRecordsBehind)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    Json::Value d = basic_description(1);
    d["reserve"] = 60;
    d["settings"] = R"({"Version":20230101,"Layers":{"1":{"type":0}}})";
    Json::Value extra(Json::arrayValue);
    extra.append(16000);
    extra.append("aabbcc");
    d["trailing"].append(extra);
    const auto path = folder.file("reserve.grd5");
    ASSERT_TRUE(write_with_python(d, path));
    {
        grid g;
        ASSERT_TRUE(g.open(path, false));
        g.set_value_range(range2{{-12.0, -1.0}}, 1);
        g.set_modified(true);
        g.flush();
        EXPECT_FALSE(g.is_modified()); // cleared by the save
    }
    const std::vector<uint8_t> bytes = read_bytes(path);
    grid g;
    ASSERT_TRUE(g.open(path, false)) << g.last_error();
    EXPECT_EQ(g.settings()["Layers"]["1"]["valueMin"].asDouble(), -12.0);
    const std::string text = g.settings_text();
    // Area size = text + half the text, since the text outgrew the reserve of 60.
    EXPECT_EQ(g.settings_reserve(), static_cast<int32_t>(text.size() + text.size() / 2));
    const std::vector<uint8_t> payload = {0xaa, 0xbb, 0xcc};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), payload.begin(), payload.end()), bytes.end());
    // A flush without changes writes nothing.
    g.flush();
    g.close();
    EXPECT_EQ(read_bytes(path), bytes);
}

// The file as it stands after every step of a writing session, cut at every block boundary and
// at random offsets: it opens, and what it holds is a prefix of what was written, but it is not
// whole (damage() says why).
TEST(Grid5Grid, CutAnywhereOpensWithAPrefixOfWhatWasWritten)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto path = folder.file("cut.grd5");
    Json::Value d = basic_description(9); // 6-byte cells: partitions of 98 KB
    ASSERT_TRUE(write_with_python(d, path));
    std::vector<double> xs;
    {
        grid g;
        ASSERT_TRUE(g.open(path, false));
        ASSERT_TRUE(g.set_origin(point2{{0.0, 0.0}}));
        for (int p = 0; p < 6; ++p) {
            xs.push_back(128.0 * p + 1.5);
            // Kind 9 has no "SigmaX": write Pixel values directly.
            partition_keys keys;
            cell_index cell;
            point_to_cell(g, 0, point2{{xs.back(), 0.5}}, keys);
            cell_in_partition(g, 0, keys, point2{{xs.back(), 0.5}}, cell);
            surface_grid_cell_data data(g.cell_configuration(1), 1);
            data.set_int_attribute(key_flags, 0, 1);
            data.set_uint32_attribute(key_pixel, 0, 0x01010101u * static_cast<uint32_t>(p + 1));
            grid_writer writer(g);
            writer.layer = 1;
            ASSERT_TRUE(writer.write(keys, cell, data));
            g.flush();
        }
    }
    const std::vector<uint8_t> whole = read_bytes(path);
    grid full;
    ASSERT_TRUE(full.open(path, true));
    EXPECT_EQ(full.damage(), "");
    std::vector<int64_t> cuts;
    const int64_t data_start = full.file()->base();
    for (const auto& partition : full.partition_container(1).items()) {
        cuts.push_back(data_start + partition->position());
        cuts.push_back(data_start + partition->position() + 28 + 6 * 16384);
    }
    const int64_t first_layer_end = data_start + full.header().chain(chain_layers)->first + 120;
    full.close();
    std::mt19937 random(54);
    std::uniform_int_distribution<int64_t> offset(first_layer_end, static_cast<int64_t>(whole.size()));
    for (int i = 0; i < 40; ++i) {
        cuts.push_back(offset(random));
    }
    for (int64_t n = 1; n <= 64; ++n) {
        cuts.push_back(static_cast<int64_t>(whole.size()) - n); // through the end record and the one before
    }
    const auto cut_path = folder.file("cut_copy.grd5");
    for (const int64_t cut : cuts) {
        write_bytes(cut_path, std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
        grid g;
        ASSERT_TRUE(g.open(cut_path, true)) << "cut at " << cut << ": " << g.last_error();
        EXPECT_NE(g.damage(), "") << "cut at " << cut;
        size_t present = 0;
        for (size_t p = 0; p < xs.size(); ++p) {
            partition_keys keys;
            cell_index cell;
            point_to_cell(g, 0, point2{{xs[p], 0.5}}, keys);
            cell_in_partition(g, 0, keys, point2{{xs[p], 0.5}}, cell);
            surface_grid_cell_data data(g.cell_configuration(1), 1);
            grid_reader reader(g, 1, 0);
            if (!reader.read(keys, cell, data)) {
                continue;
            }
            EXPECT_EQ(present, p) << "cut at " << cut << ": partition " << p << " present after a missing one";
            EXPECT_EQ(data.get_uint32_attribute(key_pixel, 0, 0), 0x01010101u * static_cast<uint32_t>(p + 1));
            ++present;
        }
        // A cut copy opened for writing takes a new partition behind what it kept, and opens again.
        g.close();
        grid w;
        ASSERT_TRUE(w.open(cut_path, false));
        EXPECT_TRUE(grid5_test::write_sounding(w, 1, 5000.0, 5000.0, 1.0)) << "cut at " << cut;
        w.close();
        grid again;
        EXPECT_TRUE(again.open(cut_path, true)) << "cut at " << cut << " then written: " << again.last_error();
    }
}

// A Python script that runs the independent reader (data/read_grid.py) on each line of its input
// (a grid file, then the cells "i,j" to show, separated by tabs) and prints one JSON line each,
// {"error": ...} when the reader fails: many files read in one run.
std::string read_grid_batch()
{
    return "import contextlib, io, json, runpy, sys\n"
           "READER = '" + std::string(vexlo_test::data_dir()) + "/read_grid.py'\n"
           "for line in sys.stdin.read().splitlines():\n"
           "    sys.argv = [READER] + line.split('\\t')\n"
           "    out = io.StringIO()\n"
           "    try:\n"
           "        with contextlib.redirect_stdout(out):\n"
           "            runpy.run_path(READER, run_name='__main__')\n"
           "        print(out.getvalue().strip())\n"
           "    except Exception as error:\n"
           "        print(json.dumps({'error': repr(error)}))\n";
}

// A grid cut short and then continued (a recording into a project opens what a killed one left):
// whatever the cut, every sounding written after the reopen is there after a close and another
// open, the file is whole, and every partition that was whole before the cut keeps its sounding.
// The independent reader checks the continued files by the layout alone: chains that end where
// their counts say, one directory entry per partition counted, and the soundings in their cells.
TEST(Grid5Grid, ACutGridContinuedKeepsEverySoundingWrittenIntoIt)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto path = folder.file("written.grd5");
    Json::Value d = basic_description(0); // 14-byte cells: partitions of 229 KB
    Json::Value second;
    second.append("Second");
    second.append(0);
    d["layers"].append(second); // a cut in its block cuts the layer chain back
    ASSERT_TRUE(write_with_python(d, path));
    const int partitions = 4;
    const auto at = [](int p) { return point2{{128.0 * p + 1.5, 0.5}}; };
    {
        grid g;
        ASSERT_TRUE(g.open(path, false));
        ASSERT_TRUE(g.set_origin(point2{{0.0, 0.0}}));
        for (int p = 0; p < partitions; ++p) {
            ASSERT_TRUE(grid5_test::write_sounding(g, 1, at(p)[0], at(p)[1], -1.0 - p));
            g.flush();
        }
    }
    const std::vector<uint8_t> whole = read_bytes(path);
    const auto size = static_cast<int64_t>(whole.size());

    // Written after the reopen: one cell far from the first partitions (one new partition, so the
    // directory entries past the cut are not all written over), or a second cell in each first
    // partition's area, cut or not, and cells far from them.
    struct sounding {
        point2 point;
        double value;
        partition_keys keys;
        cell_index cell;
    };
    struct session {
        const char* what;
        std::vector<sounding> soundings;
    };
    std::vector<session> sessions = {{"one new partition", {{point2{{5000.5, 5000.5}}, 20.0, {}, {}}}},
                                     {"every partition", {}}};
    for (int p = 0; p < partitions; ++p) {
        sessions[1].soundings.push_back({point2{{at(p)[0] + 2.0, at(p)[1] + 3.0}}, 10.0 + p, {}, {}});
    }
    sessions[1].soundings.push_back({point2{{5000.5, 5000.5}}, 20.0, {}, {}});
    sessions[1].soundings.push_back({point2{{-700.5, 300.5}}, 21.0, {}, {}});

    // Where each partition's block ends, the boundaries of every block and record, and the keys
    // and cells of the soundings.
    std::vector<int64_t> partition_end;
    std::vector<int64_t> boundaries;
    int64_t lowest = 0; // a layer is needed to open
    {
        grid full;
        ASSERT_TRUE(full.open(path, true));
        const int64_t base = full.file()->base();
        for (const auto& partition : full.partition_container(1).items()) {
            partition_end.push_back(base + partition->position() + 28 + 14 * 16384);
            boundaries.push_back(base + partition->position());
            boundaries.push_back(base + partition->position() + 28);
            boundaries.push_back(partition_end.back());
        }
        ASSERT_EQ(partition_end.size(), static_cast<size_t>(partitions));
        const int64_t layers = base + full.header().chain(chain_layers)->first;
        const int64_t directory = base + full.header().chain(chain_directory)->first;
        lowest = layers + 120;
        // The second layer's block, the directory block and the end of its entries, the records
        // behind the data area, and the end record.
        for (const int64_t b : {layers + 120, layers + 240, directory, directory + 24 + 41 * partitions,
                                directory + 41024, full.file()->end(), size - 32}) {
            boundaries.push_back(b);
        }
        for (session& s : sessions) {
            for (sounding& w : s.soundings) {
                point_to_cell(full, 0, w.point, w.keys);
                cell_in_partition(full, 0, w.keys, w.point, w.cell);
            }
        }
    }
    std::vector<int64_t> cuts;
    for (const int64_t b : boundaries) {
        for (const int64_t c : {b - 1, b, b + 1}) {
            cuts.push_back(c);
        }
    }
    for (int64_t c = lowest; c < size; c += 10007) {
        cuts.push_back(c);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    // The continued files cut at a boundary are read by the independent reader, all in one run.
    const std::string batch = read_grid_batch();
    const auto check_layout = [](const Json::Value& r, const session& s, const std::string& where) {
        ASSERT_FALSE(r.isMember("error")) << where << ": " << r["error"].asString();
        const Json::Value& tags = r["tags"];
        ASSERT_EQ(tags.size(), 4u) << where;
        EXPECT_EQ(tags[0]["id"].asInt(), 1500) << where;
        EXPECT_EQ(tags[0]["length64"].asInt64(), r["data_length"].asInt64()) << where;
        EXPECT_EQ(tags[3]["id"].asInt(), 999999999) << where;
        for (int k = 0; k < 3; ++k) {
            const Json::Value& chain = r["chains"][k];
            const Json::Value& blocks = r["blocks"][std::to_string(k)];
            ASSERT_EQ(blocks.size(), chain[1].asUInt()) << where << ", chain " << k;
            for (Json::ArrayIndex b = 0; b < blocks.size(); ++b) {
                const bool last = b + 1 == blocks.size();
                EXPECT_EQ(blocks[b][1].asInt(), k) << where << ", chain " << k << ", block " << b;
                EXPECT_EQ(blocks[b][3].asInt64(), last ? 0 : blocks[b + 1][0].asInt64())
                    << where << ", chain " << k << ", block " << b << " links on";
                EXPECT_EQ(blocks[b][4].asInt64(), b == 0 ? 0 : blocks[b - 1][0].asInt64())
                    << where << ", chain " << k << ", block " << b << " links back";
            }
            if (!blocks.empty()) {
                EXPECT_EQ(chain[3].asInt64(), blocks[blocks.size() - 1][0].asInt64()) << where << ", chain " << k;
            }
        }
        // Fewer than 1000 partitions: one directory block, whatever the cut left of it.
        EXPECT_EQ(r["chains"][2][1].asInt(), 1) << where << ": directory blocks";
        const Json::Value& entries = r["entries"];
        EXPECT_EQ(entries.size(), r["chains"][3][1].asUInt()) << where << ": entries and partitions counted";
        std::set<std::string> listed;
        for (Json::ArrayIndex e = 0; e < entries.size(); ++e) {
            const Json::Value& partition = r["partitions"][e];
            EXPECT_EQ(partition["header"][0].asInt(), 3) << where << ", entry " << e;
            EXPECT_LE(partition["block_end"].asInt64(), r["data_length"].asInt64()) << where << ", entry " << e;
            std::string key;
            for (int f = 1; f <= 4; ++f) {
                key += entries[e][f].asString() + " ";
            }
            EXPECT_TRUE(listed.insert(key).second) << where << ": entry " << e << " lists a partition again";
        }
        for (const sounding& w : s.soundings) {
            const std::string cell = std::to_string(w.cell.i) + "," + std::to_string(w.cell.j);
            int found = 0;
            for (Json::ArrayIndex e = 0; e < entries.size(); ++e) {
                if (entries[e][1].asInt() != w.keys.column || entries[e][2].asInt() != w.keys.row ||
                    entries[e][3].asInt() != 1 || entries[e][4].asInt() != 0) {
                    continue;
                }
                ++found;
                // Flags (uint16) at 0, SigmaX (double) at 2.
                const std::string bytes = vexlo_test::from_hex(r["partitions"][e]["cells"][cell].asString());
                ASSERT_EQ(bytes.size(), 14u) << where;
                EXPECT_EQ(get_le<uint16_t>(reinterpret_cast<const uint8_t*>(bytes.data()), 0) & 1, 1) << where;
                EXPECT_EQ(get_le<double>(reinterpret_cast<const uint8_t*>(bytes.data()), 2), w.value)
                    << where << ": written at " << w.point[0] << ", " << w.point[1];
            }
            EXPECT_EQ(found, 1) << where << ": entries for the partition written at " << w.point[0] << ", "
                                << w.point[1];
        }
    };

    for (const session& s : sessions) {
        std::string lost_at;
        std::vector<std::string> continued;
        for (const int64_t cut : cuts) {
            if (cut < lowest || cut >= size) {
                continue;
            }
            const std::string where = std::string(s.what) + ", cut at " + std::to_string(cut);
            const bool at_boundary = std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
            const auto cut_path = folder.file(at_boundary ? "continued_" + std::to_string(cut) + ".grd5" : "cut.grd5");
            write_bytes(cut_path, std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
            {
                grid w;
                ASSERT_TRUE(w.open(cut_path, false)) << where << ": " << w.last_error();
                for (const sounding& x : s.soundings) {
                    ASSERT_TRUE(grid5_test::write_sounding(w, 1, x.point[0], x.point[1], x.value)) << where;
                }
            }
            grid g;
            ASSERT_TRUE(g.open(cut_path, true)) << where << ": " << g.last_error();
            EXPECT_EQ(g.damage(), "") << where;
            bool lost = !g.damage().empty();
            for (const sounding& x : s.soundings) {
                const double mean = grid5_test::read_mean(g, 1, x.point[0], x.point[1]);
                EXPECT_EQ(mean, x.value) << where << ": written at " << x.point[0] << ", " << x.point[1];
                lost = lost || mean != x.value;
            }
            for (int p = 0; p < partitions; ++p) {
                // A partition cut short is gone (made again, empty, when written into).
                const double mean = grid5_test::read_mean(g, 1, at(p)[0], at(p)[1]);
                if (cut >= partition_end[static_cast<size_t>(p)]) {
                    EXPECT_EQ(mean, -1.0 - p) << where << ": partition " << p;
                    lost = lost || mean != -1.0 - p;
                } else {
                    EXPECT_TRUE(std::isnan(mean)) << where << ": partition " << p << " reads " << mean;
                }
            }
            if (lost) {
                lost_at += " " + std::to_string(cut);
            }
            if (at_boundary) {
                std::string line = cut_path.string() + "\t";
                for (const sounding& x : s.soundings) {
                    line += (&x == &s.soundings.front() ? "" : "\t") + std::to_string(x.cell.i) + "," +
                            std::to_string(x.cell.j);
                }
                continued.push_back(line);
            }
        }
        EXPECT_EQ(lost_at, "") << s.what << ": cuts that lost soundings";
        const std::vector<std::string> read = vexlo_test::run_python(batch, continued);
        ASSERT_EQ(read.size(), continued.size()) << s.what;
        for (size_t f = 0; f < read.size(); ++f) {
            const std::string file = continued[f].substr(0, continued[f].find('\t'));
            check_layout(Vexlo::Json::parse(read[f]), s, std::string(s.what) + ", " + file);
            std::filesystem::remove(file);
        }
    }
}

// The cells of levels 1-7 of layer 1 that disagree with the cells under them (defined below).
std::string disagreeing_cells(grid& g);

// The grid of the kill and damage tables below: one layer of 14-byte cells (229 KB partitions),
// four level-0 partitions side by side, each with a sounding in its first row and one in row 100,
// binned at every level as a recording bins and saved after each (the partitions of levels 1-7
// lie between those of level 0). `killed` is the file as its writer left it before its close
// (marked "LevelsUnsettled"), `whole` the file after the close; positions are the file's.
struct binned_grid {
    static constexpr int partitions = 4;
    static point2 at(int p, bool far = false) { return point2{{128.0 * p + 1.5, far ? 100.5 : 0.5}}; }
    static double value(int p, bool far = false) { return (far ? -11.0 : -1.0) - p; }
    struct block {
        std::string what;
        int64_t at = 0;
        int64_t size = 0;
    };
    std::vector<uint8_t> whole;
    std::vector<uint8_t> killed;
    int64_t base = 0;
    int64_t data_end = 0;
    int64_t georef_at = 0; // the georeference record's tag
    std::vector<block> blocks; // configuration, layer, directory, then the partitions in file order
    std::array<int64_t, partitions> level0{}; // block of the level-0 partition under at(p)
    std::array<int64_t, partitions> entry{};  // its directory entry (41 bytes)
    std::vector<int64_t> entries;             // every directory entry, in order
    // The bytes of the cell that holds at(p, far) at level 0.
    int64_t cell(int p, bool far) const { return level0[static_cast<size_t>(p)] + 28 + (far ? 100 * 128 + 1 : 1) * 14; }
};

void make_binned_grid(const std::filesystem::path& path, binned_grid& out)
{
    ASSERT_TRUE(write_with_python(basic_description(0), path));
    {
        grid g;
        ASSERT_TRUE(g.open(path, false));
        ASSERT_TRUE(g.set_origin(point2{{0.0, 0.0}}));
        Grid5Updater updater(g, 1, 1);
        for (int p = 0; p < binned_grid::partitions; ++p) {
            for (const bool far : {false, true}) {
                ASSERT_TRUE(updater.update(binned_grid::at(p, far)[0], binned_grid::at(p, far)[1],
                                           binned_grid::value(p, far), 1.7e9 + p, 3, 0, nullptr));
                g.flush();
            }
        }
        out.killed = read_bytes(path);
    }
    out.whole = read_bytes(path);
    grid full;
    ASSERT_TRUE(full.open(path, true));
    ASSERT_EQ(full.damage(), "");
    out.base = full.file()->base();
    out.data_end = full.file()->end();
    out.georef_at = out.data_end + 32 + 8 + full.settings_reserve();
    ASSERT_EQ(get_le<int32_t>(out.whole.data(), static_cast<size_t>(out.georef_at)), 15000);
    const int64_t directory = out.base + full.header().chain(chain_directory)->first;
    out.blocks = {{"the cell configuration block", out.base + full.header().chain(chain_cell_configurations)->first, 1348},
                  {"the layer block", out.base + full.header().chain(chain_layers)->first, 120},
                  {"the directory block", directory, 41024}};
    ASSERT_EQ(full.header().chain(chain_directory)->count, 1);
    int index = 0;
    for (const auto& partition : full.partition_container(1).items()) {
        const int64_t position = out.base + partition->position();
        out.blocks.push_back({"the block of the level " + std::to_string(partition->level()) + " partition " +
                                  std::to_string(partition->keys().column),
                              position, 28 + 14 * 16384});
        if (partition->level() == 0) {
            const int p = partition->keys().column - partition_key_bias;
            ASSERT_TRUE(p >= 0 && p < binned_grid::partitions);
            out.level0[static_cast<size_t>(p)] = position;
            out.entry[static_cast<size_t>(p)] = directory + 24 + 41 * index;
        }
        out.entries.push_back(directory + 24 + 41 * index);
        ++index;
    }
    ASSERT_EQ(out.blocks.size(), 15u); // eight levels over the first partition, two more at level 1
    std::sort(out.blocks.begin() + 3, out.blocks.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    ASSERT_EQ(out.blocks.back().at + out.blocks.back().size, out.data_end);
}

// Bytes a power loss left zeroed ([at, at + count) of the file) in a grid that keeps its size.
struct zeroed_range {
    int64_t at = 0;
    int64_t count = 0;
};

bool overlaps(const std::vector<zeroed_range>& zeroed, int64_t at, int64_t count)
{
    return std::any_of(zeroed.begin(), zeroed.end(),
                       [&](const zeroed_range& z) { return z.at < at + count && at < z.at + z.count; });
}

// The zeroed class drawn over every block of the grid: a block's header, the 4 KiB page of the
// disk that holds it (with the cells of that page), the whole block, a directory entry (a page
// boundary of a larger directory), the last one to three blocks with or without the records
// behind them, the settings record, its text from its middle on, the georeference record's tag
// and the end record. A damage names the first byte the open must name.
struct zeroed_case {
    // header, page, whole, entry, tail, tail and records, records
    std::string kind;
    std::string what;
    std::vector<zeroed_range> zeroed;
    std::vector<int64_t> named; // file offsets the open's damage must name as zeroed
    bool refused = false;       // a block no whole grid opens without (see grid::damage)
};

std::vector<zeroed_case> zeroed_cases(const binned_grid& b)
{
    std::vector<zeroed_case> cases;
    const auto size = static_cast<int64_t>(b.whole.size());
    for (size_t k = 0; k < b.blocks.size(); ++k) {
        const binned_grid::block& block = b.blocks[k];
        const bool partition = k >= 3;
        cases.push_back({"header", block.what + ": its header", {{block.at, partition ? 28 : 24}}, {block.at}, !partition});
        cases.push_back({"whole", block.what + ": whole", {{block.at, block.size}}, {block.at}, !partition});
        if (partition) {
            cases.push_back({"page", block.what + ": the page of its header", {{block.at / 4096 * 4096, 4096}}, {block.at}});
        }
    }
    for (size_t k = 0; k < b.entries.size(); ++k) {
        cases.push_back({"entry", "directory entry " + std::to_string(k), {{b.entries[k], 41}}, {b.entries[k]}});
    }
    for (size_t n = 1; n <= 3; ++n) {
        const int64_t from = b.blocks[b.blocks.size() - n].at;
        std::vector<int64_t> named;
        for (size_t k = b.blocks.size() - n; k < b.blocks.size(); ++k) {
            named.push_back(b.blocks[k].at);
        }
        cases.push_back({"tail", "the last " + std::to_string(n) + " blocks", {{from, b.data_end - from}}, named});
        named.push_back(b.data_end);
        cases.push_back({"tail and records", "the last " + std::to_string(n) + " blocks and the records", {{from, size - from}}, named});
    }
    cases.push_back({"records", "the settings record", {{b.data_end, b.georef_at - b.data_end}}, {b.data_end}});
    // A page boundary of the disk inside the settings text (where it falls depends on the file).
    const int64_t text_middle = b.data_end + 40 + get_le<int32_t>(b.whole.data(), static_cast<size_t>(b.data_end + 36)) / 2;
    cases.push_back({"records", "the settings text from its middle on", {{text_middle, b.georef_at - text_middle}}, {b.data_end + 32}});
    cases.push_back({"records", "the georeference record's tag", {{b.georef_at, 32}}, {b.georef_at}});
    cases.push_back({"records", "the end record", {{size - 32, 32}}, {size - 32}});
    return cases;
}

std::vector<uint8_t> zero(std::vector<uint8_t> bytes, const std::vector<zeroed_range>& zeroed)
{
    for (const zeroed_range& z : zeroed) {
        std::fill(bytes.begin() + z.at, bytes.begin() + z.at + z.count, uint8_t{0});
    }
    return bytes;
}

// A number from the environment, or `fallback`.
uint64_t environment_number(const char* name, uint64_t fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

// The cells of levels 1-7 of layer 1 that disagree with the cells under them (defined below).
std::string disagreeing_cells(grid& g);

// A cut or zeroed grid continued by a driver that is killed again: the repair at the open for
// writing, the rebuild of the coarser levels and the first writes after them are cut off at every
// write in turn (the write seam). Every state left must open, hold every sounding the damage kept,
// and be continued by the next driver into a whole file that keeps them and the new sounding, with
// every coarser level agreeing with level 0 and no partition listed twice (a damage that loses
// level-0 partitions leaves coarser cells over them: whatever write the second crash met, the
// third driver must still rebuild them). Each row is a test of its own, so that the parts of the
// test program share them out. The zeroed rows (a power loss that kept the file's size) draw
// their block from their class (see zeroed_cases) in a closed file or in the file its writer left
// when it was killed (VEXLO_GRID_ZEROED_SEED, 1 by default); VEXLO_GRID_ZEROED_ALL=1 runs every
// block of each row's class (the long test grid5_zeroed_long). A zeroed directory entry loses
// the partition it listed, and only that one: the repair moves the last entry into its place, and
// a kill between the two writes of that move leaves the entry listed twice for the next open.
constexpr const char* killed_repair_cuts[] = {"CutTo60Percent",
                                              "CutRightAfterTheDataRecord",
                                              "CutInsideTheSettingsRecord",
                                              "LastDirectoryEntryZeroed",
                                              "ZeroedPartitionHeaderOfAClosedGrid",
                                              "ZeroedPartitionBlockOfAKilledWritersGrid",
                                              "ZeroedLastBlocksAndRecordsOfAKilledWritersGrid",
                                              "ZeroedRecordsOfAClosedGrid",
                                              "ZeroedDirectoryEntryOfAKilledWritersGrid"};
class Grid5GridKilledRepair : public ::testing::TestWithParam<size_t> {};
INSTANTIATE_TEST_SUITE_P(Grid5Grid, Grid5GridKilledRepair, ::testing::Range<size_t>(0, std::size(killed_repair_cuts)),
                         [](const ::testing::TestParamInfo<size_t>& info) { return killed_repair_cuts[info.param]; });
TEST_P(Grid5GridKilledRepair, AKillDuringTheRepairOfACutGridOrJustAfterItLosesNothing)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto path = folder.file("killed.grd5");
    binned_grid b;
    ASSERT_NO_FATAL_FAILURE(make_binned_grid(path, b));
    constexpr int partitions = binned_grid::partitions;
    const auto at = [](int p) { return binned_grid::at(p); };
    const std::vector<uint8_t>& whole = b.whole;
    const auto size = static_cast<int64_t>(whole.size());
    std::array<int64_t, partitions> partition_end{};
    for (int p = 0; p < partitions; ++p) {
        partition_end[static_cast<size_t>(p)] = b.level0[static_cast<size_t>(p)] + 28 + 14 * 16384;
    }
    ASSERT_EQ(partition_end.back(), b.data_end);
    struct cut_case {
        std::string what;
        int64_t cut;
        std::vector<zeroed_range> zeroed;
        bool killed = false; // the file its writer left when it was killed, not the closed one
    };
    // The data record running past the end of the file (inside a partition), ending with the
    // file, and followed by records cut short; and a file of its full length whose last
    // directory entry a power loss left zeroed (the partition count promises one more: the
    // chain is cut back, the records behind the data stand whole).
    std::vector<cut_case> cuts;
    switch (GetParam()) {
    case 0: cuts.push_back({"cut to 60 %", size * 6 / 10, {}}); break;
    case 1: cuts.push_back({"cut right after the data record", b.data_end, {}}); break;
    case 2: cuts.push_back({"cut inside the settings record", b.data_end + 100, {}}); break;
    case 3: cuts.push_back({"the last directory entry zeroed", size, {{b.entry.back(), 41}}}); break;
    default: {
        // The zeroed rows: a partition's header or the page that holds it (closed), a whole
        // partition block (killed), the last blocks and the records behind them (killed), the
        // records (closed), and a directory entry (killed).
        const std::vector<zeroed_case> all = zeroed_cases(b);
        static const std::set<std::string> classes[] = {
            {"header", "page"}, {"whole"}, {"tail and records"}, {"records"}, {"entry"}};
        static_assert(std::size(killed_repair_cuts) == 4 + std::size(classes));
        const std::set<std::string>& wanted = classes[GetParam() - 4];
        const bool killed = GetParam() == 5 || GetParam() == 6 || GetParam() == 8;
        std::vector<const zeroed_case*> drawn;
        for (const zeroed_case& c : all) {
            if (!c.refused && wanted.count(c.kind) != 0) {
                drawn.push_back(&c);
            }
        }
        ASSERT_FALSE(drawn.empty());
        if (environment_number("VEXLO_GRID_ZEROED_ALL", 0) == 0) {
            std::mt19937 random(static_cast<uint32_t>(environment_number("VEXLO_GRID_ZEROED_SEED", 1) + GetParam()));
            drawn = {drawn[std::uniform_int_distribution<size_t>(0, drawn.size() - 1)(random)]};
        }
        for (const zeroed_case* c : drawn) {
            cuts.push_back({std::string(killed ? "killed writer's file, " : "closed file, ") + c->what, size, c->zeroed,
                            killed});
        }
    }
    }
    // The continuing driver: a sounding into a new partition and one into a kept partition,
    // binned at every level as a recording bins and saved after each, then closed. (Near the
    // kept ones: the coarser levels that its open rebuilds join them, and each run stays short.)
    const auto continue_grid = [&] {
        grid g;
        if (!g.open(path, false)) {
            return;
        }
        Grid5Updater updater(g, 1, 1);
        updater.update(640.5, 0.5, 20.0, 1.8e9, 3, 0, nullptr);
        g.flush();
        updater.update(at(0)[0] + 2.0, at(0)[1], 22.0, 1.8e9 + 1.0, 3, 0, nullptr);
    };
    for (const cut_case& c : cuts) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t>& source = c.killed ? b.killed : whole;
        const std::vector<uint8_t> cut = zero(std::vector<uint8_t>(source.begin(), source.begin() + c.cut), c.zeroed);
        // A partition is kept when the cut leaves its block whole and no zeroed byte took its
        // directory entry or the cell of its sounding.
        std::array<bool, partitions> kept{};
        for (int p = 0; p < partitions; ++p) {
            kept[static_cast<size_t>(p)] = partition_end[static_cast<size_t>(p)] <= c.cut &&
                                           !overlaps(c.zeroed, b.entry[static_cast<size_t>(p)], 41) &&
                                           !overlaps(c.zeroed, b.cell(p, false), 14);
        }
        const auto check_kept = [&](grid& g, const std::string& where) {
            for (int p = 0; p < partitions; ++p) {
                if (kept[static_cast<size_t>(p)]) {
                    EXPECT_EQ(grid5_test::read_mean(g, 1, at(p)[0], at(p)[1]), -1.0 - p) << where << ", partition " << p;
                }
            }
        };
        write_bytes(path, cut);
        grid_file::write_count = 0;
        continue_grid();
        const int64_t writes = grid_file::write_count;
        ASSERT_GT(writes, 8);
        std::string broken;
        std::string disagreed;
        for (int64_t budget = 0; budget <= writes; ++budget) {
            const std::string where = "killed before write " + std::to_string(budget);
            write_bytes(path, cut);
            grid_file::write_budget = budget;
            continue_grid();
            grid_file::write_budget = -1;
            {
                grid g;
                if (!g.open(path, true)) {
                    broken += " " + std::to_string(budget) + " (" + g.last_error() + ")";
                    continue;
                }
                check_kept(g, where);
            }
            // The next driver continues it into a whole grid.
            {
                grid w;
                ASSERT_TRUE(w.open(path, false)) << where << ": " << w.last_error();
                Grid5Updater updater(w, 1, 1);
                ASSERT_TRUE(updater.update(900.5, 0.5, 30.0, 1.9e9, 3, 0, nullptr)) << where;
            }
            grid g;
            ASSERT_TRUE(g.open(path, true)) << where << ", then continued: " << g.last_error();
            EXPECT_EQ(g.damage(), "") << where << ", then continued";
            EXPECT_FALSE(g.settings().isMember("LevelsUnsettled")) << where << ", then continued";
            EXPECT_EQ(grid5_test::read_mean(g, 1, 900.5, 0.5), 30.0) << where;
            check_kept(g, where + ", then continued");
            std::set<std::tuple<int, int, int>> listed;
            for (const auto& partition : g.partition_container(1).items()) {
                EXPECT_TRUE(listed.emplace(partition->level(), partition->keys().column, partition->keys().row).second)
                    << where << ", then continued: the level " << int{partition->level()} << " partition "
                    << partition->keys().column << " is listed twice";
            }
            const std::string cells = disagreeing_cells(g);
            if (!cells.empty()) {
                disagreed += "\n" + where + ":" + cells;
            }
        }
        EXPECT_EQ(broken, "") << "states that did not open";
        EXPECT_EQ(disagreed, "") << "states whose coarser levels the next driver left disagreeing with level 0";
    }
}

// A power loss that kept the file's size left blocks appended since the data last reached the
// disk as zeros: any block of the grid (a header, the page of the disk that holds it, a whole
// block, the last blocks with or without the records behind them, the settings, georeference and
// end records), in a closed file and in the one its writer left when it was killed. The open
// names each zeroed block by its place in the file. A grid that cannot be read without the block
// (its cell configuration, its layer, its directory) is refused with that name and left as it
// is. Any other is repaired by the next driver before it appends anything: it bins a sounding
// into each level-0 partition's area (the zeroed ones too) and one into a new partition, and
// closes. Then every sounding whose cell no zeroed byte took reads back, and so does every new
// one; the grid is whole and settled, every coarser level agrees with level 0, and the
// independent reader (data/read_grid.py) finds each listed partition behind a partition header,
// none listed twice, and the records in their order up to the end record. Before, a zeroed
// partition went unnamed, its keys were taken by a second partition appended for the new
// soundings that the next open did not find, a closed grid kept coarser levels over level-0 cells
// that were lost, zeroed records refused the grid, a zeroed end record stayed for good, a zeroed
// configuration opened as one of no columns, and a zeroed directory entry cut off every whole
// partition listed behind it.
TEST(Grid5Grid, ZeroedBlocksAreNamedAndRepairedBeforeAnythingIsAppended)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto path = folder.file("zeroed.grd5");
    binned_grid b;
    ASSERT_NO_FATAL_FAILURE(make_binned_grid(path, b));
    const std::vector<zeroed_case> cases = zeroed_cases(b);
    const auto beside = [](int p) { return point2{{128.0 * p + 3.5, 50.5}}; };
    std::vector<std::string> continued; // files for the independent reader, with what was zeroed
    std::vector<std::string> whats;
    int n = 0;
    const std::string batch = read_grid_batch();
    // The continued files are read in batches (each is 2.8 MB), then removed.
    const auto read_continued = [&] {
        const std::vector<std::string> read = vexlo_test::run_python(batch, continued);
        ASSERT_EQ(read.size(), continued.size());
        for (size_t f = 0; f < read.size(); ++f) {
            SCOPED_TRACE(whats[f]);
            const Json::Value r = Vexlo::Json::parse(read[f]);
            ASSERT_FALSE(r.isMember("error")) << r["error"].asString();
            const Json::Value& tags = r["tags"];
            ASSERT_EQ(tags.size(), 4u);
            EXPECT_EQ(tags[0]["id"].asInt(), 1500);
            EXPECT_EQ(tags[0]["length64"].asInt64(), r["data_length"].asInt64());
            EXPECT_EQ(tags[1]["id"].asInt(), 1501);
            EXPECT_EQ(tags[2]["id"].asInt(), 15000);
            EXPECT_EQ(tags[3]["id"].asInt(), 999999999);
            const Json::Value& entries = r["entries"];
            EXPECT_EQ(entries.size(), r["chains"][3][1].asUInt());
            std::set<std::string> listed;
            for (Json::ArrayIndex e = 0; e < entries.size(); ++e) {
                const Json::Value& header = r["partitions"][e]["header"];
                EXPECT_EQ(header[0].asInt(), 3) << "entry " << e;
                EXPECT_EQ(header[1].asInt(), 28) << "entry " << e;
                EXPECT_LE(r["partitions"][e]["block_end"].asInt64(), r["data_length"].asInt64()) << "entry " << e;
                std::string key;
                for (int k = 1; k <= 4; ++k) {
                    key += entries[e][k].asString() + " ";
                }
                EXPECT_TRUE(listed.insert(key).second) << "entry " << e << " lists a partition again: " << key;
            }
        }
        for (const std::string& file : continued) {
            std::filesystem::remove(file);
        }
        continued.clear();
        whats.clear();
    };
    for (const bool killed : {false, true}) {
        for (const zeroed_case& c : cases) {
            const std::string where = std::string(killed ? "killed writer's file, " : "closed file, ") + c.what;
            SCOPED_TRACE(where);
            const std::vector<uint8_t> damaged = zero(killed ? b.killed : b.whole, c.zeroed);
            const auto file = folder.file("zeroed_" + std::to_string(n++) + ".grd5");
            write_bytes(file, damaged);
            {
                grid g;
                const bool opened = g.open(file, true);
                EXPECT_EQ(opened, !c.refused) << g.last_error();
                const std::string& said = opened ? g.damage() : g.last_error();
                for (const int64_t offset : c.named) {
                    EXPECT_NE(said.find("at byte " + std::to_string(offset) + " of the file is zeroed"), std::string::npos)
                        << offset << " not named in: " << said;
                }
            }
            if (c.refused) {
                grid w;
                EXPECT_FALSE(w.open(file, false));
                EXPECT_NE(w.last_error().find("is zeroed"), std::string::npos) << w.last_error();
                EXPECT_EQ(read_bytes(file), damaged) << "a refused grid is written";
                std::filesystem::remove(file);
                continue;
            }
            {
                grid w;
                ASSERT_TRUE(w.open(file, false)) << w.last_error();
                EXPECT_TRUE(w.levels_rebuilt());
                Grid5Updater updater(w, 1, 1);
                for (int p = 0; p < binned_grid::partitions; ++p) {
                    EXPECT_TRUE(updater.update(beside(p)[0], beside(p)[1], 40.0 + p, 1.9e9 + p, 3, 0, nullptr));
                }
                EXPECT_TRUE(updater.update(900.5, 0.5, 30.0, 1.9e9 + 10, 3, 0, nullptr));
            }
            grid g;
            ASSERT_TRUE(g.open(file, true)) << g.last_error();
            EXPECT_EQ(g.damage(), "");
            EXPECT_FALSE(g.settings().isMember("LevelsUnsettled"));
            for (int p = 0; p < binned_grid::partitions; ++p) {
                for (const bool far : {false, true}) {
                    const double mean = grid5_test::read_mean(g, 1, binned_grid::at(p, far)[0], binned_grid::at(p, far)[1]);
                    if (!overlaps(c.zeroed, b.cell(p, far), 14) &&
                        !overlaps(c.zeroed, b.entry[static_cast<size_t>(p)], 41)) {
                        EXPECT_EQ(mean, binned_grid::value(p, far)) << "partition " << p << (far ? ", row 100" : ", row 0");
                    } else {
                        EXPECT_TRUE(std::isnan(mean)) << "partition " << p << " reads " << mean << " from zeroed bytes";
                    }
                }
                EXPECT_EQ(grid5_test::read_mean(g, 1, beside(p)[0], beside(p)[1]), 40.0 + p) << "partition " << p;
            }
            EXPECT_EQ(grid5_test::read_mean(g, 1, 900.5, 0.5), 30.0);
            EXPECT_EQ(disagreeing_cells(g), "");
            continued.push_back(file.string());
            whats.push_back(where);
            if (continued.size() == 12) {
                read_continued();
            }
        }
    }
    read_continued();
}

// Layers added one after another (a recording adds one for each frequency it meets), then one
// layer block zeroed by a power loss, in a closed file and in the one its writer left when it
// was killed: the open names it, loses that layer alone (its name is gone with its block) and
// keeps the layers behind it, whose blocks link back to it; the next writer joins the chain past
// it, and a layer it adds takes an id that no listed partition holds, so that the lost layer's
// soundings never show in it. The independent reader then finds the layer chain whole, linked
// both ways. Before, every layer behind the zeroed block was lost with it, and a layer added
// next took the lost layer's id and showed its soundings.
TEST(Grid5Grid, AZeroedLayerBlockLosesOnlyItsLayer)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto path = folder.file("layers.grd5");
    Json::Value d = basic_description(0);
    for (const char* name : {"Second", "Third"}) {
        Json::Value layer;
        layer.append(name);
        layer.append(0);
        d["layers"].append(layer);
    }
    ASSERT_TRUE(write_with_python(d, path));
    std::vector<uint8_t> killed;
    {
        grid g;
        ASSERT_TRUE(g.open(path, false));
        ASSERT_TRUE(g.set_origin(point2{{0.0, 0.0}}));
        for (int32_t layer = 1; layer <= 3; ++layer) {
            ASSERT_TRUE(grid5_test::write_sounding(g, layer, 1.5, 0.5, -1.0 * layer));
        }
        g.flush();
        killed = read_bytes(path);
    }
    const std::vector<uint8_t> closed = read_bytes(path);
    std::vector<int64_t> layer_blocks;
    {
        grid g;
        ASSERT_TRUE(g.open(path, true));
        for (int64_t at = g.header().chain(chain_layers)->first; at != 0;
             at = get_le<int64_t>(closed.data(), static_cast<size_t>(g.file()->base() + at) + 8)) {
            layer_blocks.push_back(g.file()->base() + at);
        }
    }
    ASSERT_EQ(layer_blocks.size(), 3u);
    const auto copy = folder.file("zeroed.grd5");
    // The repairs of the open for writing cut off at every write in turn (the file as the host
    // made it, before any partition: no level rebuild follows them): the next open finds what is
    // left damaged, and its repair joins the chain as the first would have.
    {
        std::vector<uint8_t> damaged;
        {
            const auto made = folder.file("made.grd5");
            ASSERT_TRUE(write_with_python(d, made));
            damaged = zero(read_bytes(made), {{layer_blocks[1], 120}});
        }
        write_bytes(copy, damaged);
        grid_file::write_count = 0;
        {
            grid w;
            ASSERT_TRUE(w.open(copy, false)) << w.last_error();
        }
        const int64_t writes = grid_file::write_count;
        for (int64_t budget = 0; budget <= writes; ++budget) {
            const std::string where = "the open for writing killed before write " + std::to_string(budget);
            write_bytes(copy, damaged);
            grid_file::write_budget = budget;
            {
                grid w;
                w.open(copy, false);
            }
            grid_file::write_budget = -1;
            {
                grid w;
                ASSERT_TRUE(w.open(copy, false)) << where << ": " << w.last_error();
            }
            grid g;
            ASSERT_TRUE(g.open(copy, true)) << where << ": " << g.last_error();
            EXPECT_EQ(g.damage(), "") << where;
            EXPECT_FALSE(g.has_layer(2)) << where;
            EXPECT_TRUE(g.has_layer(3)) << where;
            const int64_t third = g.header().chain(chain_layers)->last;
            EXPECT_EQ(get_le<int64_t>(read_bytes(copy).data(), static_cast<size_t>(g.file()->base() + third) + 16),
                      layer_blocks[0] - g.file()->base())
                << where << ": the third layer's block links back to the first";
        }
    }
    for (const bool was_killed : {false, true}) {
        for (size_t k = 0; k < layer_blocks.size(); ++k) {
            const std::string where = std::string(was_killed ? "killed writer's file" : "closed file") +
                                      ", layer block " + std::to_string(k + 1) + " zeroed";
            SCOPED_TRACE(where);
            write_bytes(copy, zero(was_killed ? killed : closed, {{layer_blocks[k], 120}}));
            int32_t added = 0;
            {
                grid w;
                ASSERT_TRUE(w.open(copy, false)) << w.last_error();
                EXPECT_NE(w.damage().find("its layer block at byte " + std::to_string(layer_blocks[k]) +
                                          " of the file is zeroed"),
                          std::string::npos)
                    << w.damage();
                added = w.add_layer("Added", make_cell_configuration(0), 0);
                EXPECT_EQ(added, 4);
                EXPECT_TRUE(grid5_test::write_sounding(w, added, 300.5, 0.5, -9.0));
            }
            grid g;
            ASSERT_TRUE(g.open(copy, true)) << g.last_error();
            EXPECT_EQ(g.damage(), "");
            for (int32_t layer = 1; layer <= 3; ++layer) {
                EXPECT_EQ(g.has_layer(layer), layer != static_cast<int32_t>(k + 1)) << "layer " << layer;
                if (layer != static_cast<int32_t>(k + 1)) {
                    EXPECT_EQ(grid5_test::read_mean(g, layer, 1.5, 0.5), -1.0 * layer) << "layer " << layer;
                }
            }
            EXPECT_TRUE(std::isnan(grid5_test::read_mean(g, added, 1.5, 0.5)));
            EXPECT_EQ(grid5_test::read_mean(g, added, 300.5, 0.5), -9.0);
            bool ok = false;
            const std::string read = oracle::run("'" + oracle::interpreter() + "' '" + std::string(vexlo_test::data_dir()) +
                                                     "/read_grid.py' '" + copy.string() + "'",
                                                 ok);
            ASSERT_TRUE(ok) << read;
            const Json::Value r = Vexlo::Json::parse(read);
            const Json::Value& blocks = r["blocks"]["1"];
            ASSERT_EQ(blocks.size(), 3u);
            EXPECT_EQ(r["chains"][1][1].asInt(), 3);
            for (Json::ArrayIndex b = 0; b < blocks.size(); ++b) {
                EXPECT_EQ(blocks[b][1].asInt(), 1) << "block " << b;
                EXPECT_EQ(blocks[b][3].asInt64(), b + 1 == blocks.size() ? 0 : blocks[b + 1][0].asInt64()) << "block " << b;
                EXPECT_EQ(blocks[b][4].asInt64(), b == 0 ? 0 : blocks[b - 1][0].asInt64()) << "block " << b;
            }
            EXPECT_EQ(r["chains"][1][3].asInt64(), blocks[2][0].asInt64());
        }
    }
}

// The first directory block zeroed before any partition it would list was counted (a power loss
// right after the block was appended for the grid's first partition): nothing is lost with it,
// so the directory chain is cut off, named, and the next sounding starts it again. Before, the
// grid was refused for good.
TEST(Grid5Grid, AZeroedDirectoryBlockThatListsNothingIsCutOff)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto path = folder.file("directory.grd5");
    ASSERT_TRUE(write_with_python(basic_description(3), path));
    int64_t directory = 0;
    int64_t base = 0;
    {
        grid g;
        ASSERT_TRUE(g.open(path, false));
        ASSERT_TRUE(g.set_origin(point2{{0.0, 0.0}}));
        ASSERT_TRUE(grid5_test::write_sounding(g, 1, 1.5, 2.5, -4.0));
        base = g.file()->base();
        directory = g.header().chain(chain_directory)->first;
    }
    std::vector<uint8_t> bytes = read_bytes(path);
    // The partition chain's record in the header as it stood before the partition was appended.
    const size_t partitions_record = static_cast<size_t>(base) + 12 + 24 * chain_partitions;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(partitions_record) + 4,
              bytes.begin() + static_cast<std::ptrdiff_t>(partitions_record) + 24, uint8_t{0});
    std::fill(bytes.begin() + base + directory, bytes.begin() + base + directory + 41024, uint8_t{0});
    write_bytes(path, bytes);
    {
        grid w;
        ASSERT_TRUE(w.open(path, false)) << w.last_error();
        EXPECT_EQ(w.damage().find("its directory block at byte " + std::to_string(base + directory) +
                                  " of the file is zeroed"),
                  0u)
            << w.damage();
        EXPECT_TRUE(grid5_test::write_sounding(w, 1, 300.5, 2.5, -9.0));
    }
    grid g;
    ASSERT_TRUE(g.open(path, true)) << g.last_error();
    EXPECT_EQ(g.damage(), "");
    EXPECT_EQ(grid5_test::read_mean(g, 1, 300.5, 2.5), -9.0);
    EXPECT_EQ(g.header().chain(chain_directory)->count, 1);
    EXPECT_EQ(g.header().chain(chain_partitions)->count, 1);
}

// The cells of levels 1-7 of layer 1 that disagree with the cells under them, by the layout's
// rule alone: a coarser cell holds data (Flags bit 0) exactly when one of the 2 x 2 cells under
// it does, and then their summed count, their least minimum, their greatest maximum and their
// newest time (each of those a configuration has). The records are read by the columns'
// offsets. Empty when every level agrees.
std::string disagreeing_cells(grid& g)
{
    const auto configuration = g.cell_configuration(1);
    const size_t rs = static_cast<size_t>(configuration->record_size());
    const auto offset = [&](int32_t key) {
        const auto* column = configuration->find_column(key);
        return column != nullptr ? std::optional<size_t>(static_cast<size_t>(column->offset)) : std::nullopt;
    };
    const size_t at_flags = offset(key_flags).value();
    const std::optional<size_t> at_count = offset(key_count), at_low = offset(key_minimum),
                                at_high = offset(key_maximum), at_time = offset(key_time);
    struct record {
        bool valid = false;
        uint32_t count = 0;
        float low = 0.0f, high = 0.0f;
        double time = 0.0;
    };
    // Each partition's records read once (empty for a partition that is not there).
    std::map<std::tuple<int, int, int>, std::vector<uint8_t>> partitions;
    surface_grid_cell_data data(configuration, 16384);
    const auto records = [&](int level, int column, int row) -> const std::vector<uint8_t>& {
        auto found = partitions.find({level, column, row});
        if (found == partitions.end()) {
            grid_reader reader(g, 1, level);
            std::vector<uint8_t> bytes;
            data.clear();
            if (reader.read_partition({column, row}, data)) {
                bytes.assign(data.buffer()->begin(), data.buffer()->end());
            }
            found = partitions.emplace(std::make_tuple(level, column, row), std::move(bytes)).first;
        }
        return found->second;
    };
    const auto cell = [&](const std::vector<uint8_t>& partition, int i, int j) {
        record r;
        if (partition.empty()) {
            return r;
        }
        const uint8_t* p = partition.data() + static_cast<size_t>(j * 128 + i) * rs;
        r.valid = (get_le<uint16_t>(p, at_flags) & 1) != 0;
        if (!r.valid) {
            return r;
        }
        r.count = at_count ? get_le<uint32_t>(p, *at_count) : 0;
        r.low = at_low ? get_le<float>(p, *at_low) : 0.0f;
        r.high = at_high ? get_le<float>(p, *at_high) : 0.0f;
        r.time = at_time ? get_le<double>(p, *at_time) : 0.0;
        return r;
    };
    std::string found;
    int reported = 0;
    for (int level = 1; level < 8; ++level) {
        const int f = 1 << level;
        const int half = f / 2;
        std::set<std::pair<int, int>> parents;
        for (const auto& p : g.partition_container(1).items()) {
            if (p->level() == level || p->level() == level - 1) {
                parents.insert({p->keys().column / f * f, p->keys().row / f * f});
            }
        }
        for (const auto& [column, row] : parents) {
            const std::vector<uint8_t>& coarse = records(level, column, row);
            const std::vector<uint8_t>* under_quarter[4];
            for (int q = 0; q < 4; ++q) {
                under_quarter[q] = &records(level - 1, column + (q % 2) * half, row + (q / 2) * half);
            }
            for (int j = 0; j < 128; ++j) {
                for (int i = 0; i < 128; ++i) {
                    const std::vector<uint8_t>& fine = *under_quarter[(j / 64) * 2 + i / 64];
                    record under;
                    for (int s = 0; s < 4; ++s) {
                        const record c = cell(fine, 2 * (i % 64) + s % 2, 2 * (j % 64) + s / 2);
                        if (!c.valid) {
                            continue;
                        }
                        under.low = under.valid ? std::min(under.low, c.low) : c.low;
                        under.high = under.valid ? std::max(under.high, c.high) : c.high;
                        under.count += c.count;
                        under.time = std::max(under.time, c.time);
                        under.valid = true;
                    }
                    const record over = cell(coarse, i, j);
                    const bool agrees = over.valid == under.valid &&
                                        (!under.valid || (over.count == under.count && over.low == under.low &&
                                                          over.high == under.high && over.time == under.time));
                    if (!agrees && reported++ < 3) {
                        found += " level " + std::to_string(level) + " partition " + std::to_string(column) + "," +
                                 std::to_string(row) + " cell " + std::to_string(i) + "," + std::to_string(j) +
                                 " (" + (over.valid ? "valid" : "empty") + ", count " + std::to_string(over.count) +
                                 ", over " + (under.valid ? "valid" : "empty") + " cells, count " +
                                 std::to_string(under.count) + ")";
                    }
                }
            }
        }
    }
    return found;
}

// A writer killed at any write of its session (while it bins soundings into every level and
// saves after each) leaves coarser levels that disagree with level 0. The next writer that
// opens the grid rebuilds them from level 0: once it closes, every level agrees with level 0
// (checked cell by cell by the rule above), and level 0 keeps what the first writer had saved.
TEST(Grid5Grid, CoarserLevelsAgreeWithLevelZeroAfterAKilledWriter)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto path = folder.file("levels.grd5");
    ASSERT_TRUE(write_with_python(basic_description(12), path)); // Count, Minimum, Maximum, Time
    struct sounding {
        double x, y, value;
    };
    // Two level-0 partitions side by side, joined at level 1; the second writer adds a sounding
    // to a cell of the first writer's and one in a new cell.
    const std::vector<sounding> first = {{1.5, 0.5, -4.0}, {130.5, 0.5, -6.0}, {1.7, 0.6, -8.0}};
    const std::vector<sounding> second = {{1.6, 0.5, -9.0}, {131.5, 3.5, -2.0}};
    double clock = 1.7e9;
    const auto bin = [&](grid& g, const std::vector<sounding>& soundings) {
        Grid5Updater updater(g, 1, 1);
        for (const sounding& s : soundings) {
            updater.update(s.x, s.y, s.value, clock += 10.0, 3, 0, nullptr);
            g.flush();
        }
    };
    {
        grid g;
        ASSERT_TRUE(g.open(path, false));
        ASSERT_TRUE(g.set_origin(point2{{0.0, 0.0}}));
        const auto configuration = g.cell_configuration(1);
        for (const int32_t key : {key_count, key_minimum, key_maximum, key_time}) {
            ASSERT_NE(configuration->find_column(key), nullptr) << key;
        }
        bin(g, first);
    }
    const std::vector<uint8_t> before = read_bytes(path);
    const auto session = [&] {
        grid g;
        if (g.open(path, false)) {
            bin(g, second);
        }
    };
    grid_file::write_count = 0;
    session();
    const int64_t writes = grid_file::write_count;
    ASSERT_GT(writes, 8);
    std::string disagreed;
    for (int64_t budget = 0; budget <= writes; ++budget) {
        const std::string where = "killed before write " + std::to_string(budget);
        write_bytes(path, before);
        grid_file::write_budget = budget;
        session();
        grid_file::write_budget = -1;
        {
            grid next;
            ASSERT_TRUE(next.open(path, false)) << where << ": " << next.last_error();
            bin(next, {{3.5, 3.5, -1.0}});
        }
        grid g;
        ASSERT_TRUE(g.open(path, true)) << where << ": " << g.last_error();
        EXPECT_EQ(g.damage(), "") << where;
        EXPECT_FALSE(g.settings().isMember("LevelsUnsettled")) << where;
        for (const sounding& s : first) {
            EXPECT_FALSE(std::isnan(grid5_test::read_mean(g, 1, s.x, s.y))) << where;
        }
        const std::string cells = disagreeing_cells(g);
        if (!cells.empty()) {
            disagreed += "\n" + where + ":" + cells;
        }
    }
    EXPECT_EQ(disagreed, "");
}

// The inverse of the marker: a writer whose file refused a write (a disk that fills and then has
// room again; here the file size limit, with room for one more partition block, lifted after the
// refusal) can leave levels that disagree: a sounding's new level-0 partition is made and holds
// it, the new level-1 partition over it is refused, and the binning of that sounding stops
// there. Its close keeps "LevelsUnsettled", and the next writer rebuilds the levels: after it
// every level agrees with level 0.
TEST(Grid5Grid, AWriteTheDiskRefusedLeavesTheLevelsForTheNextWriterToRebuild)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto path = folder.file("full.grd5");
    ASSERT_TRUE(write_with_python(basic_description(12), path)); // Count, Minimum, Maximum, Time
    {
        grid g;
        ASSERT_TRUE(g.open(path, false));
        ASSERT_TRUE(g.set_origin(point2{{0.0, 0.0}}));
        Grid5Updater updater(g, 1, 1);
        ASSERT_TRUE(updater.update(1.5, 0.5, -4.0, 1.7e9, 3, 0, nullptr)); // partitions at every level
    }
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    bool lifted = false;
    bool refused = false;
    {
        grid g;
        ASSERT_TRUE(g.open(path, false));
        // A block appended moves the records behind it: the file grows by the block's size.
        const auto block = static_cast<rlim_t>(28 + g.cell_configuration(1)->record_size() * 16384);
        rlimit full = old;
        full.rlim_cur = static_cast<rlim_t>(std::filesystem::file_size(path)) + block + block / 2;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        // Two partitions from the first: new at levels 0 and 1, under the level-2 partition.
        Grid5Updater updater(g, 1, 1);
        refused = !updater.update(300.5, 0.5, -6.0, 1.7e9 + 10.0, 3, 0, nullptr) && g.file()->write_failed();
        lifted = ::setrlimit(RLIMIT_FSIZE, &old) == 0;
        // Room again: a sounding into the first cell's partitions, then the close.
        updater.update(1.6, 0.5, -5.0, 1.7e9 + 20.0, 3, 0, nullptr);
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(lifted) << "the file size limit could not be lifted";
    ASSERT_TRUE(refused) << "the disk refused nothing";
    {
        grid g;
        ASSERT_TRUE(g.open(path, true)) << g.last_error();
        EXPECT_TRUE(g.settings().isMember("LevelsUnsettled"));
    }
    {
        grid next;
        ASSERT_TRUE(next.open(path, false)) << next.last_error();
        EXPECT_TRUE(next.levels_rebuilt());
        Grid5Updater updater(next, 1, 1);
        ASSERT_TRUE(updater.update(3.5, 3.5, -1.0, 1.7e9 + 30.0, 3, 0, nullptr));
    }
    grid g;
    ASSERT_TRUE(g.open(path, true)) << g.last_error();
    EXPECT_EQ(g.damage(), "");
    EXPECT_FALSE(g.settings().isMember("LevelsUnsettled"));
    EXPECT_FALSE(std::isnan(grid5_test::read_mean(g, 1, 1.5, 0.5)));
    EXPECT_EQ(disagreeing_cells(g), "");
}

// The file a power loss leaves when the power goes before entry `cut` of `journal` (the writes,
// cuts and syncs of a run that found `file` on the disk): every entry up to the last sync before
// `cut`, and of the writes and cuts after it the pieces `keep` keeps, a write in pieces of the
// disk's 4 KiB pages (each page of a write reaches the disk or not, in any order). A piece not
// kept leaves the bytes that stood there, zeros past the end of the file. With `size_kept` the
// file keeps the size the writes gave it whatever of them reached it. `keep` is asked about each
// piece after the last sync in order, with its number among them.
using journal_entry = grid_file::journal_entry;
using keep_piece = std::function<bool(size_t piece, const journal_entry& entry, int64_t at, int64_t count)>;

std::vector<uint8_t> after_power_loss(std::vector<uint8_t> file, const std::vector<journal_entry>& journal, size_t cut,
                                      const keep_piece& keep, bool size_kept)
{
    size_t synced = 0;
    for (size_t k = 0; k < cut; ++k) {
        if (journal[k].what == journal_entry::kind::sync) {
            synced = k + 1;
        }
    }
    auto size = static_cast<int64_t>(file.size()); // as the entries before `cut` leave it
    size_t piece = 0;
    for (size_t k = 0; k < cut; ++k) {
        const journal_entry& e = journal[k];
        if (e.what == journal_entry::kind::truncate) {
            size = e.at;
            if (k < synced || keep(piece++, e, e.at, 0)) {
                file.resize(static_cast<size_t>(e.at));
            }
        } else if (e.what == journal_entry::kind::write) {
            const int64_t end = e.at + static_cast<int64_t>(e.bytes.size());
            size = std::max(size, end);
            for (int64_t from = e.at; from < end;) {
                const int64_t to = std::min(end, (from / 4096 + 1) * 4096);
                if (k < synced || keep(piece++, e, from, to - from)) {
                    if (static_cast<int64_t>(file.size()) < to) {
                        file.resize(static_cast<size_t>(to), 0);
                    }
                    std::copy(e.bytes.begin() + (from - e.at), e.bytes.begin() + (to - e.at), file.begin() + from);
                }
                from = to;
            }
        }
    }
    if (size_kept && static_cast<int64_t>(file.size()) < size) {
        file.resize(static_cast<size_t>(size), 0);
    }
    return file;
}

// A power loss loses any write not yet synced, in any part: drawn as the power going before any
// entry of a survey's writes, cuts and syncs (recorded through the grid's file layer), with what
// was synced kept and, of the writes after the last sync, a prefix of their pages, each page with
// even odds, or every page but one (VEXLO_GRID_POWER_LOSS_SEED, 1 by default, and
// VEXLO_GRID_POWER_LOSS_COUNT draws from each start, 6 by default, from draw
// VEXLO_GRID_POWER_LOSS_FIRST; the long test grid5_power_loss_long draws 1,000). The survey
// continues a closed grid, or one its writer left when it was killed (marked "LevelsUnsettled"),
// in two layers (one of 18-byte cells, one of 47-byte cells with extremes, whose records cross the
// disk's 4 KiB pages at every byte): soundings into cells of its partitions, saved, then into a
// new partition, saved, one more, and the close; in the second layer, three soundings into each
// of twelve cells whose records cross a page, each at another byte. Whatever the loss kept, the
// grid opens, the next writer opens it, bins a sounding into each cell the survey wrote (and one
// more) and closes, and then every coarser level agrees with level 0 by the independent reader's
// rule (data/read_grid.py --levels), no partition is listed twice, every sounding the grid held
// before the survey and its coordinate system read back, every sounding of the survey does when
// all its cells were synced, and the next writer's open named what the loss took from level 0
// under cells level 1 kept: the reader's count of the level-1 cells of the lost state that hold
// data or soundings the level-0 cells under them do not (a lost state the open finds damaged,
// which it names, is repaired first: there the count is not compared). The reader also checks
// every level-0 cell against the soundings binned into it (--soundings): in the lost state each
// cell holds what the soundings before the survey, those of the survey that the disk held at the
// last sync, and perhaps more of the survey's in order give, or the next writer emptied it (and
// named it); after the next writer, each cell holds that and the next writer's soundings, or was
// emptied. Beside the drawn losses: the grid closed whole and reopened; the power going after the
// first save with every write kept but the settings carrying the marker and the page of one
// level-0 cell (before, the marker was not synced before the cells were written: that loss left
// the level-1 cell over it holding a sounding that level 0 did not, and the next writer neither
// rebuilt the levels nor named the loss); the power going before the close with every write kept
// but one kind of an append's writes (before, the steps of an append were not synced: losing the
// records copied behind the data lost the settings and the coordinate system, losing the data
// record's length patch left the records' place to a block and the grid was refused, losing the
// blocks left the bytes of the records that stood in their place read as cells, and partitions
// listed twice); and, drawn as many from each start as the draws above (from the same first one),
// the power going right after the write that first put one of the crossing cells in the file,
// with every write since the last sync kept but one of the two pages its record lies on: the one
// with its flags, or the next (before, a record torn after its flags, the rest zeros, was taken
// as a valid cell of no soundings and a maximum of 0.0, and the next writer's soundings were
// added to it).
TEST(Grid5Grid, APowerLossAtAnyWriteLeavesLevelsTheNextWriterRebuildsWithTheLossNamed)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto path = folder.file("power.grd5");
    Json::Value description = basic_description(1); // Flags, SigmaX, Count, Lighting: 18 bytes
    description["configs"].append(4);                // Count, SigmaX2, extremes, bins, Time, Quality: 47
    Json::Value complete;
    complete.append("Complete");
    complete.append(4);
    description["layers"].append(complete);
    description["settings"] = R"({"Version":20230101,"Layers":{"1":{"type":0},"2":{"type":0}}})";
    const std::string coordinate_system = "LOCAL_CS[\"power loss\"]";
    description["georef"]["text"] = coordinate_system;
    ASSERT_TRUE(write_with_python(description, path));
    struct sounding {
        double x, y, value;
    };
    // Three level-0 partitions side by side, each with a sounding in its rows 0 and 100, binned at
    // every level of both layers and saved after each.
    std::vector<sounding> before;
    for (int p = 0; p < 3; ++p) {
        before.push_back({128.0 * p + 1.5, 0.5, -1.0 - p});
        before.push_back({128.0 * p + 1.5, 100.5, -11.0 - p});
    }
    std::vector<uint8_t> killed;
    {
        grid g;
        ASSERT_TRUE(g.open(path, false));
        ASSERT_TRUE(g.set_origin(point2{{0.0, 0.0}}));
        Grid5Updater updater(g, 1, 1);
        Grid5Updater complete_cells(g, 2, 1);
        double clock = 1.7e9;
        for (const sounding& s : before) {
            ASSERT_TRUE(updater.update(s.x, s.y, s.value, clock += 10.0, 3, 0, nullptr));
            ASSERT_TRUE(complete_cells.update(s.x, s.y, s.value, clock, 3, 0, nullptr));
            g.flush();
        }
        killed = read_bytes(path);
    }
    const std::vector<uint8_t> closed = read_bytes(path);
    const std::vector<sounding> survey_soundings = {
        {2.5, 0.5, 22.0}, {131.5, 100.5, 23.0}, {640.5, 60.5, 20.0}, {700.5, 60.5, 24.0}};
    // The second layer's level-0 cells in the partitions before, whose records cross a page of the
    // file after their byte `splits[n]`.
    constexpr int64_t page = 4096;
    constexpr int64_t complete_size = 47;
    struct crossing_cell {
        double x, y;
        int64_t record;   // the record's first byte in the file
        int64_t boundary; // the page boundary inside it
        std::string key;  // "layer,column,row,i,j", as the reader names it
    };
    int64_t statistics_end = 0; // where the columns of count, sums and extremes end in a record
    std::vector<crossing_cell> crossing;
    {
        grid g;
        ASSERT_TRUE(g.open(path, true));
        ASSERT_EQ(g.cell_configuration(2)->record_size(), complete_size);
        for (const int32_t key : {key_flags, key_sigma_x, key_count, key_sigma_x2, key_minimum, key_maximum}) {
            const grid_bin_property* column = g.cell_configuration(2)->find_column(key);
            statistics_end = std::max<int64_t>(statistics_end, column->offset + value_type_size(column->type));
        }
        const int64_t splits[] = {1, 2, 7, 11, 13, 18, 23, 26, 28, 31, 37, 44};
        for (size_t n = 0; n < std::size(splits); ++n) {
            const int p = static_cast<int>(n % 3);
            const grid_partition* partition = g.find_partition(2, 0, 4, 0, {32768 + p, 32768});
            ASSERT_NE(partition, nullptr);
            const int64_t cells = g.file()->base() + partition->position() + 28;
            for (int64_t k = 2 * 128; k < 16384 && crossing.size() == n; ++k) {
                const int64_t at = cells + k * complete_size;
                const int64_t boundary = (at / page + 1) * page;
                if (boundary - at == splits[n] && k / 128 != 100) {
                    crossing.push_back({128.0 * p + static_cast<double>(k % 128) + 0.5,
                                        static_cast<double>(k / 128) + 0.5, at, boundary,
                                        "2," + std::to_string(32768 + p) + ",32768," + std::to_string(k % 128) + "," +
                                            std::to_string(k / 128)});
                }
            }
            ASSERT_EQ(crossing.size(), n + 1) << "no record crosses a page after byte " << splits[n];
        }
    }
    // The survey: a layer (0: a save) and a sounding. The crossing cells' soundings in three
    // groups: before the first save, before the second, before the close.
    struct survey_step {
        int32_t layer;
        sounding at;
    };
    std::vector<survey_step> survey;
    const auto crossing_group = [&](size_t group) {
        for (size_t n = group; n < crossing.size(); n += 3) {
            for (int k = 0; k < 3; ++k) {
                const double value = -30.39 + 0.44 * static_cast<double>((n * 3 + static_cast<size_t>(k)) * 7 % 36) / 35.0;
                survey.push_back({2, {crossing[n].x - 0.3 + 0.3 * k, crossing[n].y, value}});
            }
        }
    };
    survey.push_back({1, survey_soundings[0]});
    crossing_group(0);
    survey.push_back({1, survey_soundings[1]});
    survey.push_back({0, {}});
    crossing_group(1);
    survey.push_back({1, survey_soundings[2]});
    survey.push_back({0, {}});
    crossing_group(2);
    survey.push_back({1, survey_soundings[3]});
    struct start {
        std::string what;
        const std::vector<uint8_t>* bytes;
        std::vector<journal_entry> journal;
        size_t first_save = 0; // the journal's length after the survey's first save
        size_t last_sync = 0;  // the close's sync, after every partition was saved
    };
    std::vector<start> starts = {{"closed", &closed, {}, 0, 0}, {"killed writer's", &killed, {}, 0, 0}};
    for (start& s : starts) {
        write_bytes(path, *s.bytes);
        grid_file::journal = &s.journal;
        {
            grid g;
            ASSERT_TRUE(g.open(path, false)) << g.last_error();
            Grid5Updater updater(g, 1, 1);
            Grid5Updater complete_cells(g, 2, 1);
            double clock = 1.8e9;
            for (const survey_step& x : survey) {
                if (x.layer == 0) {
                    g.flush();
                    s.first_save = s.first_save == 0 ? s.journal.size() : s.first_save;
                    continue;
                }
                ASSERT_TRUE((x.layer == 1 ? updater : complete_cells).update(x.at.x, x.at.y, x.at.value, clock += 10.0, 3, 0, nullptr));
            }
        }
        grid_file::journal = nullptr;
        for (size_t k = 0; k < s.journal.size(); ++k) {
            if (s.journal[k].what == journal_entry::kind::sync) {
                s.last_sync = k;
            }
        }
        ASSERT_GT(s.first_save, 0u);
        ASSERT_GT(s.last_sync, s.first_save);
        ASSERT_EQ(s.journal.back().what, journal_entry::kind::write) << "the close writes the settings last";
    }
    // The bytes of the level-0 cell of the survey's first sounding, and the data record's header.
    int64_t first_cell = 0;
    int64_t data_record = 0;
    constexpr size_t block_size = 28 + 16384 * 18;
    {
        grid g;
        ASSERT_TRUE(g.open(path, true));
        data_record = g.file()->base() - 32;
        partition_keys keys;
        cell_index cell;
        const point2 at{{survey_soundings[0].x, survey_soundings[0].y}};
        point_to_cell(g, 0, at, keys);
        cell_in_partition(g, 0, keys, at, cell);
        const grid_partition* partition = g.find_partition(1, 0, 1, 0, keys);
        ASSERT_NE(partition, nullptr);
        first_cell = g.file()->base() + partition->position() + 28 + (cell.j * 128 + cell.i) * 18;
    }

    struct power_loss {
        std::string what;
        const start* from;
        size_t cut;
        keep_piece keep;
        bool size_kept;
        // A cell the next writer must empty: its record torn after its flags, its count, sums
        // or extremes cut.
        std::string torn_cell = {};
    };
    const auto everything = [](size_t, const journal_entry&, int64_t, int64_t) { return true; };
    std::vector<power_loss> losses = {
        {"the survey closed whole, then reopened", &starts[0], starts[0].journal.size(), everything, true},
        {"the power gone after the first save, with every write but the settings carrying the marker and the page "
         "of the first sounding's level-0 cell",
         &starts[0], starts[0].first_save,
         [&](size_t, const journal_entry& e, int64_t at, int64_t count) {
             const std::string marker = "LevelsUnsettled";
             return std::search(e.bytes.begin(), e.bytes.end(), marker.begin(), marker.end()) == e.bytes.end() &&
                    !(at < first_cell + 18 && first_cell < at + count);
         },
         true},
        // What the order of an append's writes promised when no power loss reorders them: the
        // records copied behind the block's place before the data record's length covers the
        // block, the block before the old records' place is taken by it, the block before the
        // chain and the directory list it.
        {"the power gone before the close, with every write but the records behind the data copied by appends and "
         "saves",
         &starts[0], starts[0].last_sync,
         [](size_t, const journal_entry& e, int64_t, int64_t) {
             return e.bytes.size() < 4 || get_le<int32_t>(e.bytes.data(), 0) != tag_id_grd5_metadata;
         },
         true},
        {"the power gone before the close, with every write but the data record's length patched by appends",
         &starts[0], starts[0].last_sync,
         [&](size_t, const journal_entry& e, int64_t, int64_t) { return e.at != data_record; }, true},
        {"the power gone before the close, with every write but the appended blocks and the first saves of their "
         "cells",
         &starts[0], starts[0].last_sync,
         [&](size_t, const journal_entry& e, int64_t, int64_t) { return e.bytes.size() != block_size; }, true}};
    const uint64_t seed = environment_number("VEXLO_GRID_POWER_LOSS_SEED", 1);
    const uint64_t first = environment_number("VEXLO_GRID_POWER_LOSS_FIRST", 0);
    const uint64_t count = environment_number("VEXLO_GRID_POWER_LOSS_COUNT", 6);
    for (const start& s : starts) {
        for (uint64_t draw = first; draw < first + count; ++draw) {
            std::mt19937_64 random((seed << 32) + draw * 2 + static_cast<uint64_t>(&s - starts.data()));
            const size_t cut = std::uniform_int_distribution<size_t>(0, s.journal.size())(random);
            size_t pieces = 0;
            after_power_loss({}, s.journal, cut, [&](size_t, const journal_entry&, int64_t, int64_t) { return ++pieces, false; },
                             false);
            const int mode = std::uniform_int_distribution<int>(0, 2)(random);
            const size_t chosen = std::uniform_int_distribution<size_t>(0, pieces)(random);
            const bool size_kept = std::uniform_int_distribution<int>(0, 1)(random) == 1;
            const uint64_t pages = random();
            static const char* const modes[] = {"a prefix of", "pages drawn from", "all but one of"};
            const std::string what = s.what + " grid, draw " + std::to_string(seed) + "/" + std::to_string(draw) +
                                     ": power gone before entry " + std::to_string(cut) + " of " +
                                     std::to_string(s.journal.size()) + ", keeping " + modes[mode] + " the " +
                                     std::to_string(pieces) + " pages written since the last sync" +
                                     (size_kept ? ", the file's size kept" : "");
            losses.push_back({what, &s, cut,
                              [mode, chosen, pages](size_t piece, const journal_entry&, int64_t, int64_t) {
                                  if (mode == 0) {
                                      return piece < chosen;
                                  }
                                  if (mode == 1) {
                                      // Even odds for each page, the same for a page however it is asked.
                                      return (std::mt19937_64(pages + piece)() & 1) != 0;
                                  }
                                  return piece != chosen;
                              },
                              size_kept});
        }
        // The crossing cells' records torn: every cell, either page, drawn in a seeded order.
        std::vector<power_loss> torn;
        for (const crossing_cell& c : crossing) {
            size_t e = 0;
            while (e < s.journal.size() &&
                   !(s.journal[e].what == journal_entry::kind::write && s.journal[e].at <= c.record &&
                     c.record + complete_size <= s.journal[e].at + static_cast<int64_t>(s.journal[e].bytes.size()) &&
                     (s.journal[e].bytes[static_cast<size_t>(c.record - s.journal[e].at)] & 1u) != 0)) {
                ++e;
            }
            ASSERT_LT(e, s.journal.size()) << "no write holds the cell at " << c.x << ", " << c.y;
            for (const bool flags_kept : {true, false}) {
                const std::string what = s.what + " grid: power gone after write " + std::to_string(e) +
                                         ", the first to hold the cell at " + std::to_string(c.x) + ", " +
                                         std::to_string(c.y) + ", keeping every page since the last sync but the one " +
                                         (flags_kept ? "after" : "with") + " the record's first " +
                                         std::to_string(c.boundary - c.record) + " bytes";
                const journal_entry* written = &s.journal[e];
                torn.push_back({what, &s, e + 1,
                                [written, c, flags_kept](size_t, const journal_entry& x, int64_t at, int64_t size) {
                                    if (&x != written) {
                                        return true;
                                    }
                                    if (at <= c.record && c.record < at + size) {
                                        return flags_kept;
                                    }
                                    return !(at <= c.boundary && c.boundary < at + size) || !flags_kept;
                                },
                                true, flags_kept && c.boundary - c.record < statistics_end ? c.key : ""});
            }
        }
        std::shuffle(torn.begin(), torn.end(), std::mt19937_64((seed << 32) + 0x7043u + static_cast<uint64_t>(&s - starts.data())));
        for (uint64_t draw = first; draw < first + count && draw < torn.size(); ++draw) {
            losses.push_back(torn[draw]);
        }
    }

    // The soundings of each layer for the reader: [x, y, value, phase], phase 0 before the survey, 1
    // the survey's, 2 the next writer's.
    const Json::Value next_soundings = [&] {
        Json::Value layers;
        layers["1"].append(Json::Value(Json::arrayValue));
        layers["1"][0].append(900.5);
        layers["1"][0].append(0.5);
        layers["1"][0].append(30.0);
        layers["1"][0].append(2);
        for (const crossing_cell& c : crossing) {
            Json::Value one(Json::arrayValue);
            for (const double v : {c.x, c.y, -30.2, 2.0}) {
                one.append(v);
            }
            layers["2"].append(one);
        }
        return layers;
    }();
    const auto soundings_of = [&](bool with_next) {
        Json::Value layers;
        const auto add = [&](const char* layer, double x, double y, double value, int phase) {
            Json::Value one(Json::arrayValue);
            one.append(x);
            one.append(y);
            one.append(value);
            one.append(phase);
            layers[layer].append(one);
        };
        for (const sounding& x : before) {
            add("1", x.x, x.y, x.value, 0);
            add("2", x.x, x.y, x.value, 0);
        }
        for (const survey_step& x : survey) {
            if (x.layer != 0) {
                add(x.layer == 1 ? "1" : "2", x.at.x, x.at.y, x.at.value, 1);
            }
        }
        if (with_next) {
            for (const char* layer : {"1", "2"}) {
                for (const Json::Value& x : next_soundings[layer]) {
                    layers[layer].append(x);
                }
            }
        }
        return layers;
    };
    const Json::Value survey_only = soundings_of(false);
    const Json::Value with_next = soundings_of(true);

    std::vector<std::string> lines;      // the reader's input: the lost states, then the final files
    std::vector<std::string> named;      // per line: what the next writer named (lost states)
    std::vector<std::string> line_what;  // per line: the loss
    std::vector<std::set<std::string>> line_emptied; // per line: the cells the next writer emptied
    std::vector<std::filesystem::path> scratch;      // files to remove once read
    std::string broken;
    size_t torn_emptied = 0; // the losses whose torn cell the next writer must empty
    for (size_t n = 0; n < losses.size(); ++n) {
        const power_loss& loss = losses[n];
        SCOPED_TRACE(loss.what);
        const std::vector<uint8_t> state = after_power_loss(*loss.from->bytes, loss.from->journal, loss.cut, loss.keep,
                                                            loss.size_kept);
        write_bytes(path, state);
        bool damaged = false;
        {
            grid g;
            if (!g.open(path, true)) {
                broken += "\n" + loss.what + ": " + g.last_error();
                continue;
            }
            damaged = !g.damage().empty();
        }
        level_losses lost;
        bool rebuilt = false;
        {
            grid w;
            ASSERT_TRUE(w.open(path, false)) << w.last_error();
            rebuilt = w.levels_rebuilt();
            lost = w.rebuild_losses();
            Grid5Updater updater(w, 1, 1);
            Grid5Updater complete_cells(w, 2, 1);
            for (const char* layer : {"1", "2"}) {
                for (const Json::Value& x : next_soundings[layer]) {
                    ASSERT_TRUE((layer[0] == '1' ? updater : complete_cells)
                                    .update(x[0].asDouble(), x[1].asDouble(), x[2].asDouble(), 1.9e9, 3, 0, nullptr));
                }
            }
        }
        {
            grid g;
            ASSERT_TRUE(g.open(path, true)) << g.last_error();
            EXPECT_EQ(g.damage(), "");
            EXPECT_FALSE(g.settings().isMember("LevelsUnsettled"));
            EXPECT_EQ(grid5_test::read_mean(g, 1, 900.5, 0.5), 30.0);
            EXPECT_EQ(g.coordinate_system_text(), coordinate_system);
            for (const sounding& x : before) {
                EXPECT_EQ(grid5_test::read_mean(g, 1, x.x, x.y), x.value) << "at " << x.x << ", " << x.y;
            }
            if (loss.cut > loss.from->last_sync) {
                for (const sounding& x : survey_soundings) {
                    EXPECT_EQ(grid5_test::read_mean(g, 1, x.x, x.y), x.value) << "at " << x.x << ", " << x.y;
                }
            }
        }
        // What the disk held at the last sync before the power went, and the reader's input.
        const auto synced = folder.file("synced_" + std::to_string(n) + ".grd5");
        write_bytes(synced, after_power_loss(*loss.from->bytes, loss.from->journal, loss.cut,
                                             [](size_t, const journal_entry&, int64_t, int64_t) { return false; }, false));
        scratch.push_back(synced);
        std::set<std::string> emptied;
        Json::Value emptied_json(Json::arrayValue);
        for (const emptied_cell& e : lost.emptied) {
            Json::Value one(Json::arrayValue);
            for (const int32_t v : {e.layer, e.keys.column, e.keys.row, e.cell.i, e.cell.j}) {
                one.append(v);
            }
            emptied_json.append(one);
            emptied.insert(std::to_string(e.layer) + "," + std::to_string(e.keys.column) + "," +
                           std::to_string(e.keys.row) + "," + std::to_string(e.cell.i) + "," + std::to_string(e.cell.j));
        }
        if (!loss.torn_cell.empty()) {
            ++torn_emptied;
            EXPECT_EQ(emptied.count(loss.torn_cell), 1u) << "the torn cell " << loss.torn_cell << " was not emptied";
        }
        // The emptied cells count as empty in the lost state's levels.
        const auto reader_input = [&](const std::string& name, const Json::Value& layers) {
            Json::Value spec;
            spec["synced"] = synced.string();
            if (&layers == &survey_only) {
                spec["emptied"] = emptied_json;
            }
            spec["layers"] = layers;
            const auto file = folder.file(name);
            std::ofstream(file) << Json::FastWriter().write(spec);
            scratch.push_back(file);
            return "\t--levels\t--soundings=" + file.string();
        };
        if (!damaged) {
            const auto lost_state = folder.file("lost_" + std::to_string(n) + ".grd5");
            write_bytes(lost_state, state);
            scratch.push_back(lost_state);
            lines.push_back(lost_state.string() + reader_input("lost_" + std::to_string(n) + ".json", survey_only));
            named.push_back(std::to_string(lost.cells) + " cells, " + std::to_string(lost.soundings) + " soundings" +
                            (rebuilt ? " (rebuilt)" : ""));
            line_what.push_back(loss.what);
            line_emptied.push_back(emptied);
        }
        const auto final_state = folder.file("final_" + std::to_string(n) + ".grd5");
        std::filesystem::copy_file(path, final_state);
        scratch.push_back(final_state);
        lines.push_back(final_state.string() + reader_input("final_" + std::to_string(n) + ".json", with_next));
        named.push_back("");
        line_what.push_back(loss.what);
        line_emptied.push_back(emptied);
    }
    EXPECT_EQ(broken, "") << "states that did not open";
    if (seed == 1 && first == 0 && count >= 6) {
        EXPECT_GT(torn_emptied, 0u) << "the default sample holds no record torn after its flags";
    }
    const std::vector<std::string> read = vexlo_test::run_python(read_grid_batch(), lines);
    ASSERT_EQ(read.size(), lines.size());
    for (size_t k = 0; k < read.size(); ++k) {
        SCOPED_TRACE(line_what[k]);
        const Json::Value r = Vexlo::Json::parse(read[k]);
        ASSERT_FALSE(r.isMember("error")) << r["error"].asString();
        const Json::Value& levels = r["levels"];
        const Json::Value& cells = r["soundings"];
        EXPECT_GT(cells["checked"].asInt(), 0);
        std::set<std::string> disagreeing;
        for (const Json::Value& cell : cells["cells"]) {
            disagreeing.insert(cell.asString());
        }
        if (named[k].empty()) {
            EXPECT_EQ(levels["count"].asInt(), 0) << "after the next writer: " << levels["disagreeing"].toStyledString();
            std::set<std::string> listed;
            for (const Json::Value& e : r["entries"]) {
                EXPECT_TRUE(listed.insert(e[1].asString() + "," + e[2].asString() + "," + e[3].asString() + "," +
                                          e[4].asString())
                                .second)
                    << "a partition listed twice";
            }
            // Every cell holds its soundings, or the next writer emptied it and named that.
            for (const std::string& cell : disagreeing) {
                EXPECT_EQ(line_emptied[k].count(cell), 1u)
                    << "after the next writer, cell " << cell << " disagrees with its soundings and was not emptied: "
                    << cells["disagreeing"].toStyledString();
            }
        } else {
            const std::string found = levels["ahead_cells"].asString() + " cells, " +
                                      levels["ahead_soundings"].asString() + " soundings";
            EXPECT_EQ(named[k].substr(0, named[k].find(" (")), found)
                << "named by the next writer's open: " << named[k] << "; held by level 1 beyond level 0: " << found;
            // Only a cell that no soundings give is emptied.
            for (const std::string& cell : line_emptied[k]) {
                EXPECT_EQ(disagreeing.count(cell), 1u) << "cell " << cell << " was emptied but held its soundings";
            }
        }
    }
    for (const auto& file : scratch) {
        std::filesystem::remove(file);
    }
}

TEST(Grid5Grid, PlainDataAreaOpensWithNewGridDefaults)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    Json::Value d = basic_description(1);
    d["plain"] = true;
    const auto path = folder.file("plain.grd5");
    ASSERT_TRUE(write_with_python(d, path));
    const auto size = std::filesystem::file_size(path);
    grid g;
    ASSERT_TRUE(g.open(path, false)) << g.last_error();
    EXPECT_FALSE(g.file()->has_container());
    EXPECT_EQ(g.file()->end(), static_cast<int64_t>(size));
    EXPECT_EQ(g.settings()["PopulatedArea"]["rows"].asInt(), -1);
    EXPECT_TRUE(g.settings()["Layers"]["1"]["IlluminationV5"]["isIllumDirty"].asBool());
    EXPECT_EQ(g.add_layer("B", make_cell_configuration(1), 0), 2);
    g.close();
    EXPECT_EQ(std::filesystem::file_size(path), size + 120); // the block, nothing else

    Json::Value empty = basic_description(1);
    empty["plain"] = true;
    empty["layers"] = Json::Value(Json::arrayValue);
    ASSERT_TRUE(write_with_python(empty, path));
    EXPECT_FALSE(g.open(path, false));
}

// A grid opened for writing through a link in its place is refused with the reason (the link's
// target, another grid of the same user, keeps its bytes); read-only, the link is followed.
TEST(Grid5Grid, OpeningForWritingRefusesALinkInTheGridsPlace)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto other = folder.file("other.grd5");
    ASSERT_TRUE(write_with_python(basic_description(1), other));
    const auto size = std::filesystem::file_size(other);
    const auto link = folder.file("survey.grd5");
    std::filesystem::create_symlink(other, link);
    grid g;
    EXPECT_FALSE(g.open(link, false));
    EXPECT_EQ(g.open_error(), ELOOP);
    EXPECT_EQ(g.last_error(), "the grid file is a symbolic link, which is not followed");
    EXPECT_EQ(std::filesystem::file_size(other), size);
    ASSERT_TRUE(g.open(link, true)) << g.last_error();
    EXPECT_EQ(g.open_error(), 0);
    g.close();
    EXPECT_FALSE(g.open(folder.file("absent.grd5"), false));
    EXPECT_EQ(g.open_error(), ENOENT);
    EXPECT_EQ(g.last_error(), std::string("the grid file cannot be opened: ") + std::strerror(ENOENT));
}

// Sizes and counts in the file are checked against the file before anything is allocated.
TEST(Grid5Grid, LyingSizesAreRefusedOrBounded)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    Json::Value d = basic_description(3);
    Json::Value part;
    part["layer"] = 1;
    part["level"] = 0;
    part["col"] = 32768;
    part["row"] = 32768;
    part["kind"] = 3;
    d["partitions"].append(part);
    d["origin_set"] = 1;
    const auto path = folder.file("lying.grd5");
    ASSERT_TRUE(write_with_python(d, path));
    grid reference;
    ASSERT_TRUE(reference.open(path, true));
    const int64_t base = reference.file()->base();
    const int64_t directory = base + reference.header().chain(chain_directory)->first;
    reference.close();
    const std::vector<uint8_t> good = read_bytes(path);
    auto find_tag = [&](const std::vector<uint8_t>& bytes, int32_t id) {
        for (size_t at = static_cast<size_t>(base) + (good.size() - static_cast<size_t>(base)) / 2; at + 4 < bytes.size(); ++at) {
            if (get_le<int32_t>(bytes.data(), at) == id && bytes[at + 10] == 1) {
                return at;
            }
        }
        return size_t{0};
    };
    const size_t meta = find_tag(good, 1501);
    ASSERT_GT(meta, 0u);
    struct lie_case {
        const char* what;
        size_t at;
        int32_t value;
        bool opens;
        size_t partitions;
    };
    const lie_case cases[] = {
        {"settings area larger than its record", meta + 32, 0x7fffffff, false, 0},
        {"negative settings area", meta + 32, -5, false, 0},
        {"cell record size beyond any configuration", static_cast<size_t>(directory) + 24 + 29, 100000, true, 0},
        {"partition block beyond the file", static_cast<size_t>(directory) + 24 + 33, 0x7ffffff0, true, 0},
        {"layer count far beyond the file", static_cast<size_t>(base) + 12 + 24 + 4, 0x7fffffff, true, 1},
        {"directory count far beyond the file", static_cast<size_t>(base) + 12 + 48 + 4, 0x7fffffff, true, 1},
    };
    for (const lie_case& c : cases) {
        std::vector<uint8_t> bytes = good;
        put_le<int32_t>(bytes.data(), c.at, c.value);
        const auto lie = folder.file("lie.grd5");
        write_bytes(lie, bytes);
        grid g;
        bool opened = false;
        EXPECT_NO_THROW(opened = g.open(lie, true)) << c.what;
        EXPECT_EQ(opened, c.opens) << c.what << ": " << g.last_error();
        if (opened) {
            const size_t n = g.has_partition_container(1) ? g.partition_container(1).items().size() : 0;
            EXPECT_EQ(n, c.partitions) << c.what;
            EXPECT_TRUE(g.has_layer(1)) << c.what;
        } else {
            EXPECT_FALSE(g.last_error().empty()) << c.what;
        }
    }
}

// A header whose chain ends name the wrong block (a damaged file whose counts still match its
// chains): the walk on opening knows where each chain ends, and appending links the new block
// behind that one, never writing at the position the header names.
TEST(Grid5Grid, ChainEndsAreTakenFromTheChainsNotTheHeader)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto path = folder.file("ends.grd5");
    ASSERT_TRUE(write_with_python(basic_description(3), path));
    std::array<int64_t, 4> first{};
    int64_t base = 0;
    {
        grid g;
        ASSERT_TRUE(g.open(path, false));
        ASSERT_TRUE(g.set_origin(point2{{0.0, 0.0}}));
        ASSERT_TRUE(grid5_test::write_sounding(g, 1, 1.5, 2.5, -4.0));
        g.close();
        ASSERT_TRUE(g.open(path, true));
        base = g.file()->base();
        for (int32_t k = 0; k < 4; ++k) {
            ASSERT_EQ(g.header().chain(k)->count, 1) << k;
            first[static_cast<size_t>(k)] = g.header().chain(k)->first;
        }
    }
    const std::vector<uint8_t> good = read_bytes(path);
    const int64_t huge = 0x7ffffffffffffffbLL;
    const std::pair<int32_t, int64_t> cases[] = {
        {chain_cell_configurations, first[chain_layers]}, {chain_cell_configurations, huge},
        {chain_layers, first[chain_cell_configurations]}, {chain_layers, huge},
        {chain_directory, first[chain_partitions]},       {chain_directory, huge},
        {chain_partitions, first[chain_directory]},       {chain_partitions, huge},
    };
    for (const auto& [kind, last] : cases) {
        const std::string what = "chain " + std::to_string(kind) + " ending at " + std::to_string(last);
        std::vector<uint8_t> bytes = good;
        put_le<int64_t>(bytes.data(), static_cast<size_t>(base) + 12 + 24 * static_cast<size_t>(kind) + 16, last);
        write_bytes(path, bytes);
        {
            grid g;
            ASSERT_TRUE(g.open(path, false)) << what;
            EXPECT_EQ(g.add_layer("B", make_cell_configuration(1), 0), 2) << what;
            EXPECT_TRUE(grid5_test::write_sounding(g, 1, 300.5, 2.5, -9.0)) << what;
            EXPECT_TRUE(grid5_test::write_sounding(g, 2, 1.5, 2.5, -6.0)) << what;
            g.close();
        }
        grid g;
        ASSERT_TRUE(g.open(path, true)) << what;
        EXPECT_TRUE(g.has_layer(2)) << what;
        EXPECT_EQ(grid5_test::read_mean(g, 1, 1.5, 2.5), -4.0) << what;
        EXPECT_EQ(grid5_test::read_mean(g, 1, 300.5, 2.5), -9.0) << what;
        EXPECT_EQ(grid5_test::read_mean(g, 2, 1.5, 2.5), -6.0) << what;
        // One block more of configurations and layers; two level-0 partitions more, listed in
        // the one directory block with the coarser levels that the open for writing rebuilt
        // over them (the damaged header is a crash's).
        const std::array<int32_t, 3> counts{2, 2, 1};
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(g.header().chain(k)->count, counts[static_cast<size_t>(k)]) << what << ", chain " << k;
        }
        size_t listed = 0;
        size_t level_0 = 0;
        for (const int32_t layer : {1, 2}) {
            for (const auto& partition : g.partition_container(layer).items()) {
                ++listed;
                level_0 += partition->level() == 0 ? 1 : 0;
            }
        }
        EXPECT_EQ(level_0, 3u) << what;
        EXPECT_EQ(static_cast<size_t>(g.header().chain(chain_partitions)->count), listed) << what;
    }
}

TEST(Grid5Grid, StoringConfigurationsAndNamingLayers)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto path = folder.file("store.grd5");
    ASSERT_TRUE(write_with_python(basic_description(3), path));
    grid g;
    ASSERT_TRUE(g.open(path, false));
    auto& configurations = g.cell_configurations();
    const auto size = std::filesystem::file_size(path);
    grid_cell_configuration other_three(3); // differs, but kinds below 1000 are stored once
    other_three.add_property(0, "Flags", 5);
    EXPECT_EQ(configurations.store(g, other_three), 3);
    EXPECT_EQ(std::filesystem::file_size(path), size);
    grid_cell_configuration free_form(1000);
    free_form.add_property(0, "Flags", 5);
    free_form.add_property(1, "Value", 10);
    EXPECT_EQ(configurations.store(g, free_form), 1000);
    EXPECT_EQ(configurations.store(g, free_form), 1000); // same definition: no second record
    grid_cell_configuration changed(1000);
    changed.add_property(0, "Flags", 5);
    changed.add_property(1, "Value", 11);
    EXPECT_EQ(configurations.store(g, changed), 1000);
    EXPECT_EQ(g.header().chain(chain_cell_configurations)->count, 3);
    EXPECT_EQ(configurations.find(1000)->columns()[1].type, 10); // the first stays the one found

    const std::string long_name(80, 'n');
    const int32_t id = g.add_layer(long_name, make_cell_configuration(1), 0);
    ASSERT_EQ(id, 2);
    grid_layer layer;
    ASSERT_TRUE(g.get_layer(id, layer));
    EXPECT_EQ(layer.name, std::string(63, 'n'));
    grid_layer by_name;
    EXPECT_TRUE(g.layers().get_by_name("depth", by_name));
    EXPECT_EQ(by_name.id, 1);
}

TEST(Grid5Grid, FileHandles)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto path = folder.file("handles.grd5");
    ASSERT_TRUE(write_with_python(basic_description(3), path));
    const std::vector<uint8_t> before = read_bytes(path);
    grid_file file;
    ASSERT_TRUE(file.open(path, true));
    EXPECT_TRUE(file.is_read_only());
    const int64_t end = file.end();
    EXPECT_FALSE(file.write("x", 1));
    EXPECT_EQ(file.end(), end);
    auto shared = file.share();
    ASSERT_TRUE(shared);
    shared->close();
    EXPECT_TRUE(file.is_open());
    file.close();
    EXPECT_FALSE(file.is_open());
    EXPECT_FALSE(file.read(nullptr, 1));
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_FALSE(file.open(folder.file("missing.grd5"), true));
}

// A per-cell function that reads past the provider's cells ends the read; nothing is thrown.
TEST(Grid5Grid, ReadingPastARecordIsReportedNotThrown)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto path = folder.file("past.grd5");
    ASSERT_TRUE(write_with_python(basic_description(3), path));
    grid g;
    ASSERT_TRUE(g.open(path, false));
    ASSERT_TRUE(g.set_origin(point2{{0.0, 0.0}}));
    ASSERT_TRUE(grid5_test::write_sounding(g, 1, 1.0, 1.0, -1.0));
    grid_read_functions::read_options options;
    options.target = &g;
    options.layer = 1;
    bool result = true;
    EXPECT_NO_THROW(result = grid_read_functions::read_by_partition(
                        options,
                        [](grid_cell_data_provider& provider, const point2&, int32_t) {
                            (void)provider.value(surface_grid_cell_data::mean, 16384);
                        },
                        nullptr));
    EXPECT_FALSE(result);
}

TEST(Grid5Grid, DirectoryEntriesEndAtTheFirstEmptyOne)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    Json::Value d = basic_description(9);
    for (int p = 0; p < 7; ++p) {
        Json::Value part;
        part["layer"] = 1;
        part["level"] = 0;
        part["col"] = 32768 + p;
        part["row"] = 32768;
        part["kind"] = 9;
        d["partitions"].append(part);
    }
    const auto path = folder.file("entries.grd5");
    ASSERT_TRUE(write_with_python(d, path));
    int64_t directory = 0;
    {
        grid g;
        ASSERT_TRUE(g.open(path, true));
        EXPECT_EQ(g.partition_container(1).items().size(), 7u);
        directory = g.file()->base() + g.header().chain(chain_directory)->first;
    }
    std::vector<uint8_t> bytes = read_bytes(path);
    put_le<int64_t>(bytes.data(), static_cast<size_t>(directory) + 24 + 5 * 41 + 33, 0);
    write_bytes(path, bytes);
    grid g;
    ASSERT_TRUE(g.open(path, true));
    EXPECT_EQ(g.partition_container(1).items().size(), 5u);
}

TEST(Grid5Grid, AFirstPartitionAtACoarserLevelKeepsTheOriginKeys)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto path = folder.file("coarse_first.grd5");
    ASSERT_TRUE(write_with_python(basic_description(9), path));
    grid g;
    ASSERT_TRUE(g.open(path, false));
    ASSERT_TRUE(g.set_origin(point2{{0.0, 0.0}}));
    grid_partition_manager manager(g);
    ASSERT_NE(manager.create_partition(1, 1, 0, {32780, 32780}), nullptr);
    ASSERT_NE(manager.create_partition(1, 0, 0, {32790, 32790}), nullptr);
    EXPECT_EQ(g.extent().min_column, 32768);
    EXPECT_EQ(g.extent().max_column, 32790);
    EXPECT_EQ(g.extent().min_row, 32768);
}

// A session that dies before its N-th write, for every N: the file it leaves opens, holds a
// prefix of the partitions created, each with the cells written or still zero, and takes new
// blocks again.
TEST(Grid5Grid, DyingBeforeAnyWriteLeavesAGridThatOpens)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto pristine = folder.file("pristine.grd5");
    Json::Value d = basic_description(9);
    d["georef"]["text"] = "LOCAL_CS[\"crash\"]";
    ASSERT_TRUE(write_with_python(d, pristine));
    const auto path = folder.file("crash.grd5");
    constexpr int partitions = 3;
    auto session = [&] {
        grid g;
        if (!g.open(path, false)) {
            return;
        }
        g.add_layer("Second", make_cell_configuration(1), 0);
        g.set_origin(point2{{0.0, 0.0}});
        for (int p = 0; p < partitions; ++p) {
            surface_grid_cell_data data(g.cell_configuration(1), 1);
            data.set_int_attribute(key_flags, 0, 1);
            data.set_uint32_attribute(key_pixel, 0, 0x10u + static_cast<uint32_t>(p));
            grid_writer writer(g);
            writer.layer = 1;
            writer.write({32768 + p, 32768}, {1, 1}, data);
            g.set_value_range(range2{{-1.0 - p, 0.0}}, 1);
            g.flush();
        }
    };
    std::filesystem::copy_file(pristine, path, std::filesystem::copy_options::overwrite_existing);
    grid_file::write_count = 0;
    session();
    const int64_t writes = grid_file::write_count;
    ASSERT_GT(writes, 10);
    for (int64_t budget = 0; budget <= writes; ++budget) {
        std::filesystem::copy_file(pristine, path, std::filesystem::copy_options::overwrite_existing);
        grid_file::write_budget = budget;
        session();
        grid_file::write_budget = -1;
        grid g;
        ASSERT_TRUE(g.open(path, true)) << "died before write " << budget << ": " << g.last_error();
        EXPECT_EQ(g.coordinate_system_text(), "LOCAL_CS[\"crash\"]") << budget;
        int present = 0;
        for (int p = 0; p < partitions; ++p) {
            surface_grid_cell_data data(g.cell_configuration(1), 1);
            grid_reader reader(g, 1, 0);
            if (!reader.read({32768 + p, 32768}, {1, 1}, data)) {
                continue;
            }
            EXPECT_EQ(present, p) << "died before write " << budget;
            const uint32_t pixel = data.get_uint32_attribute(key_pixel, 0, 0);
            EXPECT_TRUE(pixel == 0 || pixel == 0x10u + static_cast<uint32_t>(p)) << budget;
            ++present;
        }
        if (budget == writes) {
            EXPECT_EQ(present, partitions);
        }
        g.close();
        grid w;
        ASSERT_TRUE(w.open(path, false));
        EXPECT_TRUE(grid5_test::write_sounding(w, 1, 5000.0, 5000.0, 1.0) || !w.origin_set()) << budget;
        w.close();
        grid again;
        EXPECT_TRUE(again.open(path, true)) << "died before write " << budget << ", then written: " << again.last_error();
    }
}

} // namespace
