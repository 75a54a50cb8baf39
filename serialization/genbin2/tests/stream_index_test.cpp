// The stream index and the metadata map in their archive forms, checked with Python's struct.
#include "serialization/byte_vector_archive.h"
#include "serialization/genbin2/stream_index.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

using namespace Vexlo::GenBin2;
using namespace genbin2_test;

std::string hex(const Vexlo::ByteVector& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

::Json::Value python_json(const std::string& script)
{
#ifdef VEXLO_PYTHON3
    // The folder has to live until run has returned, because its destructor deletes the script
    // that python reads.
    ScratchDir dir;
    const auto path = dir / "s.py";
    const std::string text = script;
    // The script goes through a file and not the command line, since its own single quotes would
    // end the shell quoting used below.
    write_file(path, Vexlo::ByteVector(text.begin(), text.end()), text.size());
    return Vexlo::Json::parse(run("'" + std::string(VEXLO_PYTHON3) + "' '" + path.string() + "'"));
#else
    (void)script;
    // Thrown rather than skipped, so a build without python3 shows these tests as failed.
    throw std::runtime_error("python3 is needed by this test");
#endif
}

TEST(StreamIndexTest, ArchiveFormMatchesStruct)
{
    StreamIndex index;
    // Ids are given in the order of the adds, starting at 1, whatever the keys: kinds 7, 5, 7
    // become ids 1, 2, 3. The second argument ends up in the entry's version field, the last
    // column of the table below.
    ASSERT_NE(index.add({7, 1, 2}, 3), nullptr);
    ASSERT_NE(index.add({5, 0, 0}, 0), nullptr);
    ASSERT_NE(index.add({7, 0, 9}, 1), nullptr);
    EXPECT_EQ(index.add({5, 0, 0}, 0), nullptr) << "a key already present";
    // Sets first, last and count of the entry with id 2. The other two entries keep zeros there,
    // which shows that an update touches one stream only.
    index.update(*index.find(2), 500, 900, 4);
    Vexlo::ByteVector bytes;
    Vexlo::store_to_bytes(bytes, index, 1024);
    // The stored size does not follow the number of entries. Three entries fill 8 + 3 * 56 = 176
    // bytes, and the script checks that the remainder is zero.
    ASSERT_EQ(bytes.size(), kIndexPayloadSize);
    // The layout is two little-endian 32-bit numbers, version and entry count, and then the
    // entries. The format 8I16sq is 32 + 16 + 8 = 56 bytes, and the slice [:8] leaves out the two
    // reserved fields.
    const ::Json::Value got = python_json(
        "import struct, json\n"
        "b = bytes.fromhex('" + hex(bytes) + "')\n"
        "v, n = struct.unpack_from('<ii', b, 0)\n"
        "e = [list(struct.unpack_from('<8I16sq', b, 8 + 56 * i)[:8]) for i in range(n)]\n"
        "pad = all(x == 0 for x in b[8 + 56 * n:])\n"
        "print(json.dumps({'v': v, 'n': n, 'e': e, 'pad': pad}))\n");
    EXPECT_EQ(got["v"].asInt(), 1);
    ASSERT_EQ(got["n"].asInt(), 3);
    EXPECT_TRUE(got["pad"].asBool());
    const std::vector<std::vector<uint32_t>> want = {
        {1, 7, 1, 2, 0, 0, 0, 3}, {2, 5, 0, 0, 500, 900, 4, 0}, {3, 7, 0, 9, 0, 0, 0, 1}};
    for (::Json::ArrayIndex i = 0; i < 3; ++i) {
        for (::Json::ArrayIndex k = 0; k < 8; ++k) {
            EXPECT_EQ(got["e"][i][k].asUInt(), want[i][k]) << i << "," << k;
        }
    }

    StreamIndex back;
    Vexlo::load_from_bytes(back, bytes);
    EXPECT_EQ(back.list(), index.list());
    // The entries of a kind do not come in key order: (7, 0, 9) sorts before (7, 1, 2), yet id 1,
    // which has the second key, comes first. find_by_kind answers with that same entry.
    const auto kinds = back.list_by_kind(7);
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0].stream_id, 1u);
    EXPECT_EQ(back.find_by_kind(7)->stream_id, 1u);
    EXPECT_EQ(back.find(0)->key1, 0u) << "id 0 is the all-zero entry";
    // A key whose part 1 is 0 names no stream, and its other parts are ignored. The answer is the
    // zero entry and not null, so a caller that tests only for null would take it for a stream.
    EXPECT_EQ(back.find_by_key({0, 4, 4})->stream_id, 0u);
    EXPECT_EQ(back.find(9), nullptr);
    EXPECT_EQ(back.find_by_kind(6), nullptr);
}

TEST(StreamIndexTest, LoadingSkipsAndRefuses)
{
    // Entries with id 0, key part 1 = 0, or an id or key loaded already are skipped.
    Vexlo::ByteVector bytes;
    Vexlo::ByteVectorArchive archive(bytes);
    archive.write_int32(1);
    // The count covers the stored entries, including those that loading then skips: five here, of
    // which one is kept.
    archive.write_int32(5);
    auto entry = [&](uint32_t id, uint32_t k1, uint32_t k2) {
        StreamEntry e;
        e.stream_id = id;
        e.key1 = k1;
        e.key2 = k2;
        // StreamEntry is its own stored form, so the struct is written byte for byte; the fields
        // not set here go out as zeros.
        archive.write_bytes(&e, 56);
    };
    entry(1, 10, 0);
    entry(0, 11, 0);
    entry(2, 0, 0);
    entry(1, 12, 0);
    // A new id does not help a repeated key: (10, 0, 0) already belongs to id 1.
    entry(5, 10, 0);
    StreamIndex index;
    Vexlo::load_from_bytes(index, bytes);
    ASSERT_EQ(index.size(), 1u);
    // The skipped id 5 leaves no trace, or the next id would be 6.
    EXPECT_EQ(index.next_id(), 2u);
    // insert keeps the id that the entry brings, where add picks one. With ids 1, 2 and 5 present
    // the next id is 6, so the gap at 3 and 4 is not filled.
    index.insert([] { StreamEntry e; e.stream_id = 2; e.key1 = 3; return e; }());
    index.insert([] { StreamEntry e; e.stream_id = 5; e.key1 = 4; return e; }());
    EXPECT_EQ(index.next_id(), 6u);

    // The lowest byte of the little-endian version number, so this turns version 1 into 2.
    bytes[0] = 2;
    try {
        Vexlo::load_from_bytes(index, bytes);
        FAIL() << "version 2 must fail";
    } catch (const Vexlo::IArchiveException& error) {
        EXPECT_EQ(error.code, 7);
        EXPECT_NE(std::string(error.what()).find("STREAM INDEX"), std::string::npos);
    }
    bytes[0] = 1;
    // Leaves the 8 leading bytes and 22 of the first entry's 56, while the count still says five.
    bytes.resize(30);
    EXPECT_THROW(Vexlo::load_from_bytes(index, bytes), Vexlo::IArchiveException) << "a payload that ends early";

    // A full index refuses another stream.
    StreamIndex full;
    for (uint32_t i = 0; i < kMaxStreams; ++i) {
        ASSERT_NE(full.add({100 + i, 0, 0}, 0), nullptr);
    }
    EXPECT_EQ(full.add({1, 0, 0}, 0), nullptr);
    EXPECT_TRUE(full.erase({100, 0, 0}));
    // The zero entry that find(0) answers with is no stream and cannot be erased. The room for the
    // add below comes from the erase by key alone.
    EXPECT_FALSE(full.erase_by_id(0));
    EXPECT_NE(full.add({1, 0, 0}, 0), nullptr);
}

// find_walking keeps the entries of the ids it met: an entry that left the index (erased, the
// index cleared, moved away) must never be answered from them, and a copy answers with its own
// entries. The oracle is find, id by id (ids 64 apart share a kept place), after every change.
TEST(StreamIndexTest, WalkingLookupsAnswerAsFindAfterEveryChange)
{
    // Compares the pointers and not the contents, so an answer from another index or from a stale
    // place fails even when its fields look right. Ids up to 199 take in 0, the added ones and
    // some never given, and each kept place is used at least three times, such as by 5, 69, 133
    // and 197.
    auto expect_as_find = [](StreamIndex& index, const char* step) {
        for (uint32_t id = 0; id < 200; ++id) {
            const StreamEntry* walking = index.find_walking(id);
            EXPECT_EQ(walking, index.find(id)) << step << ", id " << id;
            if (walking != nullptr) {
                EXPECT_EQ(walking->stream_id, id) << step;
            }
        }
    };
    StreamIndex index;
    // More than twice 64, so some places are shared by three live ids, such as 1, 65 and 129. Id i
    // gets the key (10 + i, i, 0), which the erase by key below relies on.
    for (uint32_t i = 1; i <= 130; ++i) {
        ASSERT_NE(index.add({10 + i, i, 0}, 1), nullptr);
    }
    expect_as_find(index, "added");
    // Each kept just before it leaves.
    ASSERT_NE(index.find_walking(5), nullptr);
    // The check before went on to id 69, which shares the place of id 5. Only the lookup just made
    // puts 5 back there, so that this erase meets a kept entry.
    ASSERT_TRUE(index.erase_by_id(5));
    expect_as_find(index, "erased by id");
    ASSERT_NE(index.find_walking(70), nullptr);
    ASSERT_TRUE(index.erase({10 + 70, 70, 0}));
    expect_as_find(index, "erased by key");
    // Taken by value, because the update changes the entry in the index and this one serves later
    // as the pattern for a new entry.
    const StreamEntry six = *index.find(6);
    ASSERT_TRUE(index.update(six, 111, 222, 3));
    expect_as_find(index, "updated");
    EXPECT_EQ(index.find_walking(6)->last, 222u);
    StreamEntry again = six;
    again.stream_id = 5;
    // Id 5 is free again after its erase, but the key (16, 6, 0) still belongs to id 6, so part 1
    // has to change as well.
    again.key1 = 999;
    ASSERT_TRUE(index.insert(again));
    expect_as_find(index, "inserted in an erased entry's place");

    // Copied while the source's kept places are filled. Taking those over unchanged would make the
    // copy answer with the source's entries.
    StreamIndex copy = index;
    expect_as_find(copy, "copied");
    EXPECT_NE(copy.find_walking(1), index.find_walking(1)) << "a copy answers with its own entries";
    StreamIndex moved = std::move(copy);
    expect_as_find(moved, "moved to");
    // Used after the move on purpose: whatever it still holds, its two lookups have to agree.
    expect_as_find(copy, "moved from");
    copy = moved;
    expect_as_find(copy, "assigned");
    moved = std::move(copy);
    expect_as_find(moved, "move-assigned to");
    expect_as_find(copy, "move-assigned from");
    index.clear();
    expect_as_find(index, "cleared");
}

TEST(StreamMetaTest, TextsInKeyOrderAndUnparsableOnesKeptAside)
{
    StreamMeta meta;
    meta.get({9, 0, 0}) = 3.5;
    // get makes the entry when the key is new, so this call alone is enough to store a "null"
    // text.
    meta.get({2, 1, 0});
    meta.get({2, 0, 7})["name"] = "x";
    Vexlo::ByteVector bytes;
    Vexlo::store_to_bytes(bytes, meta, 1024);
    // A 32-bit version and a 16-bit count, then for each entry a 12-byte key, a 32-bit text length
    // and the text. Nothing pads the end, so no bytes may be left over.
    const ::Json::Value got = python_json(
        "import struct, json\n"
        "b = bytes.fromhex('" + hex(bytes) + "')\n"
        "v, n = struct.unpack_from('<iH', b, 0)\n"
        "at = 6\nitems = []\n"
        "for _ in range(n):\n"
        "    k = list(struct.unpack_from('<3I', b, at)); m = struct.unpack_from('<I', b, at + 12)[0]\n"
        "    items.append([k, b[at + 16:at + 16 + m].decode()]); at += 16 + m\n"
        "print(json.dumps({'v': v, 'items': items, 'rest': len(b) - at}))\n");
    EXPECT_EQ(got["v"].asInt(), 0);
    EXPECT_EQ(got["rest"].asInt(), 0);
    ASSERT_EQ(got["items"].size(), 3u);
    EXPECT_EQ(got["items"][0][1].asString(), "{\"name\":\"x\"}");
    EXPECT_EQ(got["items"][1][1].asString(), "null");
    EXPECT_EQ(got["items"][2][1].asString(), "3.5");
    // Keys compare part by part: (2, 0, 7) comes before (2, 1, 0) and (9, 0, 0), the reverse of
    // the order in which they were made.
    EXPECT_EQ(got["items"][0][0][2].asUInt(), 7u);

    // A stored "{" is kept aside; the other entries load.
    Vexlo::ByteVector broken;
    Vexlo::ByteVectorArchive archive(broken);
    archive.write_int32(0);
    archive.write_uint16(2);
    const uint32_t k1[3] = {4, 0, 0};
    const uint32_t k2[3] = {5, 0, 0};
    archive.write_bytes(k1, 12);
    archive.write_string("{");
    archive.write_bytes(k2, 12);
    archive.write_string("[1,2]");
    StreamMeta loaded;
    Vexlo::load_from_bytes(loaded, broken);
    EXPECT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded.at({5, 0, 0}).size(), 2u);
    // at treats a key whose text was kept aside like one that is absent.
    EXPECT_THROW(loaded.at({4, 0, 0}), std::out_of_range);
    ASSERT_EQ(loaded.rejected().size(), 1u);
    EXPECT_EQ(loaded.rejected().at({4, 0, 0}), "{");
    try {
        loaded.at({6, 0, 0});
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid map<K, T> key");
    }
}

TEST(StreamIndexTest, LegacyDirectoryImport)
{
    // A 4-byte count and three slots of 72 bytes, all zero until filled.
    Vexlo::ByteVector payload(4 + 72 * 3, 0);
    auto put = [&](size_t at, uint64_t value, int width) {
        for (int i = 0; i < width; ++i) {
            payload[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    put(0, 4, 4); // claims four slots, holds three
    // The first slot starts at byte 4: two 32-bit key numbers, then the first and last positions
    // as 64-bit numbers.
    put(4, 5, 4);
    put(8, 6, 4);
    put(12, 600, 8);
    put(20, 700, 8);
    // The third slot, at 4 + 2 * 72. The second stays zero and is skipped, but still uses up its
    // number: this stream gets id 3, not 2.
    put(4 + 144, 8, 4);
    StreamIndex index;
    ASSERT_TRUE(index.import_directory(payload));
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index.find(1)->key(), (StreamKey{kLegacyKind, 5, 6}));
    EXPECT_EQ(index.find(1)->first, 600u);
    EXPECT_EQ(index.find(1)->last, 700u);
    EXPECT_EQ(index.find(3)->key2, 8u);
    // Two bytes cannot hold even the count, which is reported by the result and not by an
    // exception.
    EXPECT_FALSE(index.import_directory(Vexlo::ByteVector(2, 0)));
}

} // namespace
