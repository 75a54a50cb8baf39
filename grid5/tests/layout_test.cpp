// Byte layouts of the grid file: the sizes the format fixes, the twenty cell configurations
// against the Python writer's own table, and a file written here read back by the Python reader
// (tests/data/read_grid.py), which knows only the written layout.
#include "grid5_test_support.h"

#include "serialization/byte_codec.h"
#include "serialization/sd_object_file.h"

namespace {

using namespace Vexlo::Grid5;

TEST(Grid5Layout, SizesOfTheRecords)
{
    struct size_case {
        const char* what;
        size_t size;
        size_t expected;
    };
    // Some of these sizes follow from others: a configuration block is 68 bytes plus room for 32
    // column records of 40 bytes (68 + 1280 = 1348), and a directory block is a 24-byte block
    // header plus 1000 entries of 41 bytes (24 + 41000 = 41024). A change to one record therefore
    // moves the containing block too.
    const size_case cases[] = {
        {"tag header", tag_header_size, 32},
        {"grid header", grid_header_size, 108},
        {"extent header", grid_extent_header_size, 54},
        {"block header", block_header_size, 24},
        {"cell configuration block", cell_configuration_block_size, 1348},
        {"layer block", layer_block_size, 120},
        {"directory entry", directory_entry_size, 41},
        {"directory block", directory_block_size, 41024},
        {"partition header", partition_header_size, 28},
        {"key bias", static_cast<size_t>(partition_key_bias), 32768},
        {"cells per partition", static_cast<size_t>(partition_cell_count), 16384},
    };
    for (const size_case& c : cases) {
        EXPECT_EQ(c.size, c.expected) << c.what;
    }
    const auto block = make_directory_block();
    // An assertion rather than an expectation, because the last read below ends exactly at the
    // block's end: 24 + 999 * 41 + 33 + 8 = 41024.
    ASSERT_EQ(block.size(), 41024u);
    // Unused entries are not plain zeros: the cell size at byte 17 of an entry starts at 1.0,
    // while the position at byte 33 starts at 0. Looking at the first and last entries shows that
    // the default is laid down over the whole block.
    EXPECT_EQ(get_le<double>(block.data(), 24 + 17), 1.0);          // entry 0's cell size
    EXPECT_EQ(get_le<double>(block.data(), 24 + 999 * 41 + 17), 1.0); // entry 999's
    EXPECT_EQ(get_le<int64_t>(block.data(), 24 + 999 * 41 + 33), 0);
}

TEST(Grid5Layout, TagHeaderOffsets)
{
    // The length is stored twice, as 32 bits at offset 4 and as 64 bits at offset 15. For a small
    // length such as 100 both fields hold the same number.
    const auto bytes = encode_tag_header(make_tag_header(1501, 1, 100));
    EXPECT_EQ(get_le<int32_t>(bytes.data(), 0), 1501);
    EXPECT_EQ(get_le<int32_t>(bytes.data(), 4), 100);
    EXPECT_EQ(bytes[10], 1);
    EXPECT_EQ(bytes[11], 1);
    EXPECT_EQ(bytes[12], 1);
    EXPECT_EQ(get_le<int16_t>(bytes.data(), 13), 1);
    EXPECT_EQ(get_le<int64_t>(bytes.data(), 15), 100);
    // 2147483647 would still fit the 32-bit field, yet it is the first length that is no longer
    // written there: the field holds -1 and the decoder must take the length from the 64-bit
    // field.
    const auto big = encode_tag_header(make_tag_header(1500, 1, 2147483647LL));
    EXPECT_EQ(get_le<int32_t>(big.data(), 4), -1);
    EXPECT_EQ(decode_tag_header(big.data()).data_length(), 2147483647LL);

    // An old header (offset 10 = 0): big-endian id, length and word, version 0, label at 15.
    std::array<uint8_t, 32> old{};
    old[0] = 0x00, old[1] = 0x00, old[2] = 0x3a, old[3] = 0x98; // 15000
    old[4] = 0x00, old[5] = 0x00, old[6] = 0x00, old[7] = 0x24; // 36
    old[15] = 'L';
    // The label starts at byte 15, where the newer form keeps its 64-bit length. The decoder has
    // to look at byte 10 first; reading the newer field here would give 76, the code of 'L',
    // instead of 36.
    const sd_tag_header h = decode_tag_header(old.data());
    EXPECT_EQ(h.id, 15000);
    EXPECT_EQ(h.data_length(), 36);
    EXPECT_EQ(h.version, 0);
    EXPECT_EQ(h.little_endian, 0);
    EXPECT_EQ(h.label[0], 'L');

    std::string name;
    const std::pair<int32_t, const char*> names[] = {
        {1500, "SD_GRD5_DATA"}, {1501, "GRD5_METADATA"}, {15000, "GEOREF"}, {999999999, "EOF"},
        {10646, "TDR_TAG_SD_GRD5_SCALAR_ATB"}, {10522, "SD_POINT3D"}};
    for (const auto& [id, expected] : names) {
        // A known tag returns its own id. The string is shared by all the calls, so each call has
        // to replace the previous name.
        EXPECT_EQ(sd_object_file::tag_name(id, name), id);
        EXPECT_EQ(name, expected);
    }
    // An unknown id returns 3 instead of the id, but the name is still filled in, with the number
    // in it.
    EXPECT_EQ(sd_object_file::tag_name(12345, name), 3);
    EXPECT_EQ(name, "UNKNOWN TAG ID: 12345");
}

TEST(Grid5Layout, TheTwentyConfigurationsMatchTheIndependentTable)
{
    VEXLO_REQUIRE_PYTHON();
    // With --kinds the writer prints a JSON object keyed by the kind as decimal text. Each kind
    // has a size, a name and columns given as id, name, type and offset.
    const std::string text =
        oracle::run("'" + oracle::interpreter() + "' '" + grid5_test::python_writer() + "' --kinds");
    const Json::Value kinds = Vexlo::Json::parse(text);
    // The index is the kind. The sizes are also spelled out here so that a mistake shared by the
    // C++ table and the Python table still shows. The last entry is kind 20, which has a record
    // size of 0.
    const int sizes[] = {14, 18, 26, 38, 47, 40, 66, 18, 18, 6, 22, 11, 46, 23, 27, 35, 47, 48, 49, 75, 0};
    for (uint32_t k = 0; k <= 20; ++k) {
        const auto c = make_cell_configuration(k);
        const Json::Value& expected = kinds[std::to_string(k)];
        EXPECT_EQ(c->surface_kind(), static_cast<int32_t>(k));
        EXPECT_EQ(c->record_size(), sizes[k]) << "kind " << k;
        EXPECT_EQ(c->record_size(), expected["size"].asInt()) << "kind " << k;
        EXPECT_EQ(c->name(), expected["name"].asString()) << "kind " << k;
        // The loop below indexes both column lists by the same number, so a differing count has to
        // end the test before anything is read past the shorter list.
        ASSERT_EQ(c->columns().size(), expected["columns"].size()) << "kind " << k;
        for (Json::ArrayIndex i = 0; i < expected["columns"].size(); ++i) {
            const Json::Value& col = expected["columns"][i];
            const grid_bin_property& p = c->columns()[i];
            EXPECT_EQ(p.id, col[0].asInt()) << "kind " << k << " column " << i;
            EXPECT_EQ(p.name, col[1].asString()) << "kind " << k << " column " << i;
            EXPECT_EQ(p.type, col[2].asInt()) << "kind " << k << " column " << i;
            EXPECT_EQ(p.offset, col[3].asInt()) << "kind " << k << " column " << i;
        }
    }
    // Columns are found by id and not by name: kind 7 has a column called HypoCount, but under id
    // 5, so the lookup with key_hypo_count finds nothing.
    EXPECT_EQ(make_cell_configuration(7)->find_column(key_hypo_count), nullptr);
    EXPECT_EQ(make_cell_configuration(7)->find_column(5)->name, "HypoCount");
    EXPECT_EQ(make_cell_configuration(17)->find_column(key_time)->offset, 34);
    // Coverage is the last byte of the record: offset 47 in a record of 48 bytes.
    EXPECT_EQ(make_cell_configuration(17)->find_column(key_coverage)->offset, 47);
}

TEST(Grid5Layout, AConfigurationBlockRoundTrips)
{
    const auto c = make_cell_configuration(19);
    const std::vector<uint8_t> block = c->to_block();
    ASSERT_EQ(block.size(), 1348u);
    EXPECT_EQ(get_le<int32_t>(block.data(), 0), 0);
    EXPECT_EQ(get_le<int32_t>(block.data(), 4), 1348);
    EXPECT_EQ(get_le<int32_t>(block.data(), 24), 19);
    // This name has 31 characters, which leaves a single byte of its 32-byte field; the column
    // count follows directly at 64.
    EXPECT_EQ(get_text(block.data(), 32, 32), "Dynamic Surface (Cube Coverage)");
    EXPECT_EQ(get_le<int32_t>(block.data(), 64), 21);
    // Column records start at 68 and take 40 bytes each: id at 0, name at 4, type at 36. Index 20
    // is the last of the 21 columns and starts at byte 868.
    EXPECT_EQ(get_le<int32_t>(block.data(), 68 + 20 * 40), 26);
    EXPECT_EQ(get_text(block.data(), 68 + 20 * 40 + 4, 32), "Coverage");
    EXPECT_EQ(get_le<int32_t>(block.data(), 68 + 20 * 40 + 36), 3);
    const auto back = grid_cell_configuration::from_block(block.data());
    EXPECT_EQ(back->record_size(), 75);
    // A column record is filled by its id, name and type and has no place for an offset, so the 74
    // has to be worked out again when the block is read.
    EXPECT_EQ(back->find_column(key_coverage)->offset, 74);
}

// A grid written here, read by the Python reader.
TEST(Grid5Layout, AWrittenGridReadByTheIndependentReader)
{
    VEXLO_REQUIRE_PYTHON();
    grid5_test::scratch_folder folder;
    const auto path = folder.file("written.grd5");
    ASSERT_TRUE(grid5_test::write_with_python(grid5_test::basic_description(3), path));
    {
        // The inner scope ends the grid's life before the reader runs. There is no explicit close,
        // so the file must be complete once the destructor has finished.
        grid g;
        ASSERT_TRUE(g.open(path, false));
        g.set_coordinate_system_text("LOCAL_CS[\"x\"]");
        ASSERT_GE(g.add_layer("Cube", make_cell_configuration(6), 0), 0);
        // The origin comes before the soundings because cells are counted from it: with cells of
        // 1.0, x = 103.5 lies 3.5 from the origin and falls in column 3.
        ASSERT_TRUE(g.set_origin(point2{{100.0, 200.0}}));
        ASSERT_TRUE(grid5_test::write_sounding(g, 1, 100.5, 200.5, -4.25)); // cell (0, 0)
        ASSERT_TRUE(grid5_test::write_sounding(g, 1, 100.5 + 3, 200.5 + 2, -5.5)); // cell (3, 2)
        g.set_value_range(range2{{-5.5, -4.25}}, 1);
        g.set_modified(true);
    }
    const std::string text = oracle::run("'" + oracle::interpreter() + "' '" + std::string(vexlo_test::data_dir()) +
                                         "/read_grid.py' '" + path.string() + "' 0,0 3,2");
    const Json::Value r = Vexlo::Json::parse(text);
    ASSERT_EQ(r["tags"].size(), 4u);
    const int ids[] = {1500, 1501, 15000, 999999999};
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(r["tags"][t]["id"].asInt(), ids[t]);
        EXPECT_EQ(r["tags"][t]["extended"].asInt(), 1);
        EXPECT_EQ(r["tags"][t]["order"].asInt(), 1);
        // Both length fields agree because every tag here is far below the 32-bit limit, where the
        // short field would turn to -1.
        EXPECT_EQ(r["tags"][t]["length32"].asInt64(), r["tags"][t]["length64"].asInt64());
    }
    EXPECT_EQ(r["tags"][1]["version"].asInt(), 1);
    EXPECT_EQ(r["tags"][2]["version"].asInt(), 2);
    EXPECT_EQ(r["tags"][3]["length64"].asInt(), 0);
    EXPECT_EQ(r["tags"][0]["length64"].asInt64(), r["data_length"].asInt64());
    EXPECT_EQ(r["settings_area"].asInt(), 4096);
    EXPECT_TRUE(r["settings_padding_zero"].asBool());
    // The settings are JSON text inside the reader's own JSON answer, so they are parsed a second
    // time.
    EXPECT_EQ(Vexlo::Json::parse(r["settings"].asString())["Layers"]["1"]["valueMin"].asDouble(), -5.5);
    EXPECT_EQ(r["georef"]["text"].asString(), "LOCAL_CS[\"x\"]");
    EXPECT_TRUE(r["georef"]["again_equal"].asBool());
    EXPECT_TRUE(r["georef"]["size_ok"].asBool());
    EXPECT_EQ(r["georef"]["ranges"][0].asDouble(), 100.0);   // x from the populated extent
    // The extent grows by whole partitions: 100 + 128 cells of 1.0 = 228, although the farthest
    // sounding is at 103.5.
    EXPECT_EQ(r["georef"]["ranges"][1].asDouble(), 228.0);
    EXPECT_EQ(r["georef"]["ranges"][4].asDouble(), -5.5);    // z from the type-0 layers' ranges
    EXPECT_EQ(r["georef"]["ranges"][5].asDouble(), 0.0);     // layer 2 keeps its default 0..0
    EXPECT_EQ(r["grid_header"][0].asInt(), 20190221);
    EXPECT_EQ(r["grid_header"][1].asInt(), 4);
    EXPECT_EQ(r["extent"][1].asDouble(), 100.0);
    EXPECT_EQ(r["extent"][10].asInt(), 1); // origin set
    // Chains: two configurations, two layers, one directory block, one partition block, each
    // block with its kind, its length and consistent links.
    const int counts[] = {2, 2, 1, 1};
    const int lengths[] = {1348, 120, 41024, 28};
    // The same number serves as chain index and as the block kind expected in each header of that
    // chain.
    for (int k = 0; k < 4; ++k) {
        const Json::Value& blocks = r["blocks"][std::to_string(k)];
        ASSERT_EQ(static_cast<int>(blocks.size()), counts[k]) << "chain " << k;
        for (Json::ArrayIndex b = 0; b < blocks.size(); ++b) {
            EXPECT_EQ(blocks[b][1].asInt(), k);
            EXPECT_EQ(blocks[b][2].asInt(), lengths[k]);
            // Field 4 is the link back: 0 in the first block, then the position of the block
            // before.
            EXPECT_EQ(blocks[b][4].asInt64(), b == 0 ? 0 : blocks[b - 1][0].asInt64());
        }
    }
    // Both soundings lie within the first 128 by 128 cells, so they share one partition and one
    // directory entry.
    ASSERT_EQ(r["entries"].size(), 1u);
    const Json::Value& e = r["entries"][0];
    // Keys are stored with the bias added, so partition (0, 0) is 32768, 32768 and partitions on
    // the negative side of the origin keep positive keys.
    EXPECT_EQ(e[1].asInt(), 32768);
    EXPECT_EQ(e[2].asInt(), 32768);
    EXPECT_EQ(e[3].asInt(), 1);
    EXPECT_EQ(e[4].asInt(), 0);
    EXPECT_EQ(e[5].asDouble(), 1.0);
    EXPECT_EQ(e[6].asInt(), 3);
    EXPECT_EQ(e[7].asInt(), 38);
    EXPECT_EQ(e[8].asInt64(), r["blocks"]["3"][0][0].asInt64());
    const Json::Value& partition = r["partitions"][0];
    EXPECT_EQ(partition["header"][0].asInt(), 3);
    EXPECT_EQ(partition["header"][1].asInt(), 28);
    EXPECT_EQ(partition["header"][4].asInt(), 1); // written
    // The last block of the data area: 28 + 16384 x 38 bytes from its position to the end.
    EXPECT_EQ(partition["block_end"].asInt64(), r["data_length"].asInt64());
    // The block takes its full size of 622620 bytes although only two of its cells were written.
    EXPECT_EQ(r["data_length"].asInt64() - e[8].asInt64(), 28 + 16384 * 38);
    // Cell (3, 2): Flags 1 at 0, SigmaX -5.5 at 2, Count 1 at 10, Minimum -5.5 at 22.
    const std::string cell = partition["cells"]["3,2"].asString();
    // The cell is given as hexadecimal text with two characters for each byte, so 38 bytes make 76
    // characters and every position below is twice the byte offset.
    ASSERT_EQ(cell.size(), 76u);
    EXPECT_EQ(cell.substr(0, 4), "0100");
    EXPECT_EQ(cell.substr(4, 16), "00000000000016c0"); // -5.5 little-endian
    EXPECT_EQ(cell.substr(20, 8), "01000000");
    EXPECT_EQ(cell.substr(44, 8), "0000b0c0"); // -5.5f
}

// A partition's first save writes its block header with both links 0, so chain 3 cannot be
// followed: the reader finds partition blocks through the directory, and the chain record still
// counts them and names the first and last appended.
TEST(Grid5Layout, PartitionBlocksAreFoundThroughTheDirectoryOnceSaved)
{
    VEXLO_REQUIRE_PYTHON();
    grid5_test::scratch_folder folder;
    const auto path = folder.file("three.grd5");
    ASSERT_TRUE(grid5_test::write_with_python(grid5_test::basic_description(3), path));
    {
        grid g;
        ASSERT_TRUE(g.open(path, false));
        ASSERT_TRUE(g.set_origin(point2{{0.0, 0.0}}));
        ASSERT_TRUE(grid5_test::write_sounding(g, 1, 0.5, 0.5, -1.0));          // partition (0, 0)
        ASSERT_TRUE(grid5_test::write_sounding(g, 1, 128.5, 0.5, -2.0));        // (1, 0)
        // Row 129.5 falls in cell row 129, which is partition 1 and cell 1 within it (129 - 128).
        // The odd cell shows that the remainder is used and not just the partition number.
        ASSERT_TRUE(grid5_test::write_sounding(g, 1, 128.5, 128.5 + 1, -3.0));  // (1, 1), cell (0, 1)
        g.set_modified(true);
    }
    const std::string text = oracle::run("'" + oracle::interpreter() + "' '" + std::string(vexlo_test::data_dir()) +
                                         "/read_grid.py' '" + path.string() + "' 0,1");
    const Json::Value r = Vexlo::Json::parse(text);
    const Json::Value& chain = r["chains"][3];
    const Json::Value& entries = r["entries"];
    const Json::Value& blocks = r["blocks"]["3"];
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(chain[1].asInt(), 3);
    // Entries are in the order in which the partitions were created, so the chain's first and last
    // positions are those of entries 0 and 2.
    EXPECT_EQ(chain[2].asInt64(), entries[0][8].asInt64());
    EXPECT_EQ(chain[3].asInt64(), entries[2][8].asInt64());
    // Column key first, then row key. The second partition, with only its column moved, would
    // reveal a swap of the two.
    const int keys[3][2] = {{32768, 32768}, {32769, 32768}, {32769, 32769}};
    for (Json::ArrayIndex p = 0; p < 3; ++p) {
        EXPECT_EQ(entries[p][1].asInt(), keys[p][0]) << p;
        EXPECT_EQ(entries[p][2].asInt(), keys[p][1]) << p;
        EXPECT_EQ(blocks[p][0].asInt64(), entries[p][8].asInt64()) << p;
        EXPECT_EQ(blocks[p][1].asInt(), 3) << p;
        EXPECT_EQ(blocks[p][2].asInt(), 28) << p;
        EXPECT_EQ(blocks[p][3].asInt64(), 0) << p; // links of the saved header
        EXPECT_EQ(blocks[p][4].asInt64(), 0) << p;
        EXPECT_EQ(r["partitions"][p]["header"][4].asInt(), 1) << p; // written
    }
    // The third partition's cell (0, 1): SigmaX -3.0 little-endian at byte 2.
    EXPECT_EQ(r["partitions"][2]["cells"]["0,1"].asString().substr(4, 16), "00000000000008c0");
}

} // namespace
