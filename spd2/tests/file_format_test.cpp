// The record formatter of processed-sounding files: the stream table, the version mend (a
// packet is written in the layout it is given and read in the layout it carries), a whole
// file written by the independent Python writer read through the formatter, the same
// packets written here and read back, and files cut short by a crash.
#include "serialization/byte_vector_archive.h"
#include "serialization/genbin2/file.h"
#include "spd2/file/file_format.h"
#include "spd2/records/fix_data.h"
#include "spd2/records/history.h"
#include "spd2/records/launch_angles.h"
#include "spd2/records/metadata.h"
#include "spd2/records/node_data.h"
#include "spd2/records/ping.h"
#include "spd2/records/ping_index.h"
#include "spd2/records/pipe_marker.h"
#include "spd2/tests/oracle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Vexlo;
using namespace Vexlo::Spd2;

namespace file_format_test {

namespace fs = std::filesystem;

// Runs the Python writer into path and returns what it says the file holds.
::Json::Value python_file(const fs::path& path)
{
    // The script creates the file as a side effect and its output is parsed as the JSON
    // description, so this call has to come before path is opened. The single quotes keep paths
    // with spaces in one piece for the shell.
    return Vexlo::Json::parse(::oracle::run(std::string("'") + VEXLO_PYTHON3 + "' '" + VEXLO_TEST_DATA_DIR +
                                            "/spd2_oracle.py' file '" + path.string() + "'"));
}

fs::path scratch(const std::string& name)
{
    // The process id keeps test runs that go on at the same time from overwriting each other's
    // files, and the name separates the files within one run.
    return fs::temp_directory_path() / ("vexlo_spd2_format_" + std::to_string(::getpid()) + "_" + name);
}

GenBin2::StreamKey key_of(const ::Json::Value& stream)
{
    // The first part is the stream type. For pings the second and third are the system and
    // transducer ids, which reencoded() checks on the decoded object.
    return {stream["key"][0].asUInt(), stream["key"][1].asUInt(), stream["key"][2].asUInt()};
}

// Every record of the stream decoded through the file's formatter and encoded again in the
// stream's version: the bytes it was read from when nothing was lost.
std::vector<std::string> reencoded(GenBin2::File& file, FileFormat& format, const GenBin2::StreamKey& key)
{
    std::vector<std::string> out;
    GenBin2::StreamRecords records;
    // A stream that isn't in the file gives an empty list. The cut-file test relies on this for
    // streams without a complete record.
    if (!file.stream_records(key, records)) {
        return out;
    }
    for (const GenBin2::RecordInfo& info : records.records) {
        ByteVector payload(info.header.length);
        // The payload starts after the record header, whose size is asked of the file instead of
        // being assumed.
        if (!file.seek_to(info.position + file.record_header_size()) ||
            !file.read_raw(payload.data(), payload.size())) {
            // Stopping early makes the list shorter than the expected one, so an unreadable record
            // shows up in the caller's comparison.
            break;
        }
        // The copy is completed with the stream's key and version before decoding, because the
        // formatter picks the record class by key1 and some layouts by the version.
        GenBin2::RecordHeader header = info.header;
        header.key1 = key.part1;
        header.key2 = key.part2;
        header.key3 = key.part3;
        header.version = records.entry.version;
        ::Json::Value& meta = key.part1 >= kStreamFirstAttribute ? file.meta_at(key) : file.meta(records.entry.stream_id);
        ByteVector bytes;
        ::Json::Value fresh;
        // Attribute streams have no class in the factory, where create_object gives null for them,
        // so the column is a local object here.
        if (key.part1 >= kStreamFirstAttribute) {
            AttributeContainer column;
            EXPECT_TRUE(format.decode(&column, header, payload, meta));
            EXPECT_TRUE(format.encode(&column, key.part1, header.version, bytes, fresh));
        } else {
            void* object = format.create_object(key.part1);
            EXPECT_NE(object, nullptr) << key.part1;
            EXPECT_TRUE(format.decode(object, header, payload, meta));
            // The description goes into a fresh value, which leaves the file's own meta as it was
            // read.
            EXPECT_TRUE(format.encode(object, key.part1, header.version, bytes, fresh));
            if (key.part1 == kStreamPings) {
                EXPECT_EQ(static_cast<CPing*>(object)->GetSystemId(), key.part2);
                EXPECT_EQ(static_cast<CPing*>(object)->GetTransducerId(), key.part3);
            }
            // The object is held as void*, so the stream type has to be passed again for the right
            // destructor to run.
            format.delete_object(key.part1, object);
        }
        out.push_back(spd2_test::hex(bytes));
    }
    return out;
}

// The oracle's records of a stream, each read and written again outside any file: what the
// file path must give back. (A ping's derived flags are recomputed when it is read, so a read
// ping does not always write its fixture's bytes; every other record does.)
std::vector<std::string> expected_records(const ::Json::Value& stream, size_t limit = SIZE_MAX)
{
    std::vector<std::string> out;
    const GenBin2::StreamKey key = key_of(stream);
    FileFormat format;
    ::Json::Value meta;
    // Outside a file there is no stored description, so one is built by hand. A column is matched
    // by name and size, and this one fits Intensity, the attribute that the oracle's streams
    // carry.
    meta["attribute_name"] = "Intensity";
    meta["attribute_type"] = "float";
    meta["attribute_size"] = 4;
    for (const auto& record : stream["records"]) {
        // The limit keeps the first records of the stream: 0 gives an empty list, and the default
        // is too large to be reached.
        if (out.size() == limit) {
            break;
        }
        GenBin2::RecordHeader header;
        header.key1 = key.part1;
        header.version = stream["version"].asUInt();
        ByteVector bytes;
        ::Json::Value fresh;
        if (key.part1 >= kStreamFirstAttribute) {
            AttributeContainer column;
            EXPECT_TRUE(format.decode(&column, header, spd2_test::from_hex(record.asString()), meta));
            EXPECT_TRUE(format.encode(&column, key.part1, header.version, bytes, fresh));
        } else {
            void* object = format.create_object(key.part1);
            EXPECT_TRUE(format.decode(object, header, spd2_test::from_hex(record.asString()), meta));
            EXPECT_TRUE(format.encode(object, key.part1, header.version, bytes, fresh));
            format.delete_object(key.part1, object);
        }
        // This ties the expected bytes to the Python writer's. Without it, a loss common to both
        // decoding paths would compare equal.
        if (key.part1 != kStreamPings) {
            EXPECT_EQ(spd2_test::hex(bytes), record.asString()) << key.part1;
        }
        out.push_back(spd2_test::hex(bytes));
    }
    return out;
}

TEST(FileFormat, NamesCodesAndFactoryFollowTheStreamTable)
{
    FileFormat format;
    EXPECT_EQ(format.format_id(), "NIVRA_RESULTS");
    EXPECT_EQ(format.format_version(), 12);
    struct Row {
        uint32_t type;
        const char* stream;
        const char* packet;
        uint16_t code;
        bool has_class;
    };
    // The rows cover the gaps as well as the known types: 1030 has a stream name but no packet,
    // 2013 a packet but no stream name, and 1035 a code but no class. Types from 3000 up share
    // code 23, as 3000 and 4711 show.
    const Row rows[] = {
        {1000, "Meta Data", "Meta Data", 11, true},
        {1005, "System Extents", "Extents", 12, true},
        {1010, "History", "History Item", 15, true},
        {1020, "Survey Line", "Survey Line", 16, true},
        {1025, "Coverage", "Coverage", 17, true},
        {1030, "Systems Information", "????", 0, false},
        {1035, "Quad Tree Index", "Quad Tree Index", 18, false},
        {1036, "Ping Index", "Ping Index", 24, true},
        {2000, "Fixes", "Fix Data", 13, true},
        {2005, "Ref Nodes", "Node Data", 14, true},
        {2010, "Validated Pings", "Validated Ping Data", 19, true},
        {2011, "Raw Ping Data", "Raw Ping Data", 20, true},
        {2012, "TPU", "TPU Data", 21, true},
        {2013, "????", "Launch Angle Data", 22, true},
        {2014, "????", "????", 0, false},
        {2999, "????", "????", 0, false},
        {3000, "????", "????", 23, false},
        {4711, "????", "????", 23, false},
        {0, "????", "????", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(format.stream_name(row.type), row.stream);
        EXPECT_EQ(format.packet_name(row.type), row.packet);
        EXPECT_EQ(format.type_code(row.type), row.code);
        void* object = format.create_object(row.type);
        EXPECT_EQ(object != nullptr, row.has_class);
        // This also runs for rows without a class, so deleting null must be harmless for unknown
        // types. The call after the loop checks the same for a known one.
        format.delete_object(row.type, object);
    }
    format.delete_object(1000, nullptr);
}

TEST(FileFormat, WritesTheVersionItIsGivenAndReadsTheVersionThePacketCarries)
{
    REQUIRE_ORACLE();
    FileFormat format;
    CPing ping;
    spd2_test::read_all(ping, spd2_test::record("ping_v9"));
    ByteVector bytes;
    ::Json::Value meta;
    ASSERT_TRUE(format.encode(&ping, kStreamPings, 5, bytes, meta));
    EXPECT_EQ(spd2_test::hex(bytes), spd2_test::hex(spd2_test::written(ping, 5)));
    ASSERT_FALSE(bytes.empty());
    // A ping packet starts with its layout version, which is what lets the reader ignore the
    // container's version further down.
    EXPECT_EQ(bytes[0], 5);
    // Version 0 asks for the current layout, which is 9 for pings. bytes still holds the layout-5
    // packet, so equality also shows that encode replaces the buffer instead of appending to it.
    ASSERT_TRUE(format.encode(&ping, kStreamPings, 0, bytes, meta));
    EXPECT_EQ(spd2_test::hex(bytes), spd2_test::hex(spd2_test::written(ping, 9)));
    EXPECT_TRUE(meta.isNull());
    // The layout-5 packet reads back as layout 5 whatever record version the container keeps.
    GenBin2::RecordHeader ping_header;
    ping_header.key1 = kStreamPings;
    // The header says 9 on purpose while the packet is in layout 5. Decoding by the header would
    // misread it.
    ping_header.version = 9;
    ByteVector layout5 = spd2_test::written(ping, 5);
    CPing back;
    ASSERT_TRUE(format.decode(&back, ping_header, layout5, meta));
    EXPECT_EQ(spd2_test::hex(spd2_test::written(back, 5)), spd2_test::hex(layout5));

    // A version the record cannot write throws before anything is stored.
    ByteVector kept{1, 2, 3};
    EXPECT_THROW(format.encode(&ping, kStreamPings, 4, kept, meta), IArchiveException);
    EXPECT_EQ(kept, (ByteVector{1, 2, 3}));

    // Node samples carry no version byte: the container's record version chooses the layout.
    GenBin2::RecordHeader header;
    header.key1 = kStreamRefNodes;
    header.stream_id = 4;
    CSPDNodeData written;
    written.node_id = 13;
    ByteVector layout4;
    ::Json::Value node_meta;
    ASSERT_TRUE(format.encode(&written, kStreamRefNodes, 4, layout4, node_meta));
    // Unlike pings, node samples do fill in a stream description, and the same value is handed
    // back to decode below.
    EXPECT_TRUE(node_meta.isArray());
    header.version = 4;
    CSPDNodeData read;
    ASSERT_TRUE(format.decode(&read, header, layout4, node_meta));
    EXPECT_EQ(read.node_id, 13);
    // The bytes stay the same and just the header changes. Nothing in them can correct a wrong
    // version, so the decoder has to refuse it with an exception.
    header.version = 9;
    EXPECT_THROW(format.decode(&read, header, layout4, node_meta), IArchiveException);
}

TEST(FileFormat, AttributeStreamsAreDescribedOnceAndMatchedByName)
{
    REQUIRE_ORACLE();
    FileFormat format;
    const auto& catalogue = GetPredefinedPingAttributes();
    AttributeContainer intensity(catalogue[static_cast<size_t>(PingAttributeId::Intensity)], 3);
    AttributeContainer index(catalogue[static_cast<size_t>(PingAttributeId::FileIndex)], 3);
    ByteVector bytes;
    ::Json::Value meta;
    ASSERT_TRUE(format.encode(&intensity, 3000, 1, bytes, meta));
    EXPECT_EQ(meta["attribute_name"].asString(), "Intensity");
    // meta already describes Intensity, so encoding a different attribute must leave it alone. The
    // description belongs to the stream and is set by its first record.
    ASSERT_TRUE(format.encode(&index, 3000, 1, bytes, meta));
    EXPECT_EQ(meta["attribute_name"].asString(), "Intensity");

    struct Case {
        const char* name;
        const char* type;
        int size;
        bool valid;
    };
    // Names are matched with their case, and the size must agree: 8 is refused for the 4-byte
    // FileIndex. The type text doesn't decide, since PositionRaw is accepted with an arbitrary
    // one.
    const Case cases[] = {
        {"FileIndex", "uint32_t", 4, true},
        {"FileIndex", "uint32_t", 8, false},
        {"fileindex", "uint32_t", 4, false},
        {"PositionRaw", "whatever", 24, true},
        {"NoSuchThing", "float", 4, false},
    };
    uint32_t stream = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::Json::Value description;
        description["attribute_name"] = c.name;
        description["attribute_type"] = c.type;
        description["attribute_size"] = c.size;
        AttributeContainer column(catalogue[static_cast<size_t>(PingAttributeId::FileIndex)], 0);
        ByteVector body = spd2_test::written(column);
        GenBin2::RecordHeader header;
        header.key1 = 3000;
        // A new stream id for each case keeps them apart, should the formatter remember anything
        // by stream.
        header.stream_id = ++stream;
        header.version = 1;
        AttributeContainer target;
        if (c.valid) {
            EXPECT_TRUE(format.decode(&target, header, std::string(c.name) == "FileIndex" ? body : ByteVector{0, 0, 0, 0, 0, 0, 0, 0}, description));
            // The target was default constructed, so its attribute can only have come from the
            // description.
            EXPECT_STREQ(target.table.Set().At(0).name, c.name);
        } else {
            // A description that doesn't match is reported by a false result, not by an exception
            // as for a wrong version.
            EXPECT_FALSE(format.decode(&target, header, body, description));
        }
    }
}

TEST(FileFormat, EmptyRecordsLeaveObjectsExceptPings)
{
    REQUIRE_ORACLE();
    FileFormat format;
    MetaData meta_data;
    spd2_test::read_all(meta_data, spd2_test::record("metadata"));
    const ByteVector before = spd2_test::written(meta_data);
    GenBin2::RecordHeader header;
    header.key1 = kStreamMetaData;
    ::Json::Value meta;
    // An empty payload counts as success and changes nothing, which the comparison with the
    // earlier bytes confirms.
    EXPECT_TRUE(format.decode(&meta_data, header, {}, meta));
    EXPECT_EQ(spd2_test::written(meta_data), before);
    header.key1 = kStreamPings;
    CPing ping;
    // A ping's layout is read from its first byte, and an empty payload has none, so this can't
    // pass as an unchanged object.
    EXPECT_THROW(format.decode(&ping, header, {}, meta), IArchiveException);
    // The null check comes before the payload is looked at: the same empty ping record that threw
    // above now just gives false.
    EXPECT_FALSE(format.decode(nullptr, header, {}, meta));
    ByteVector out;
    EXPECT_FALSE(format.encode(nullptr, kStreamPings, 0, out, meta));
}

TEST(FileFormat, ReadsAFileOfTheIndependentWriter)
{
    REQUIRE_ORACLE();
    const fs::path path = scratch("python.spd2");
    const ::Json::Value expected = python_file(path);
    FileFormat format;
    // The file keeps using the formatter through this pointer. Declaring the formatter first means
    // it is destroyed last.
    GenBin2::File file(&format, 0);
    ASSERT_TRUE(file.open(path, 2, false));
    for (const auto& stream : expected["streams"]) {
        SCOPED_TRACE(stream["key"].toStyledString());
        EXPECT_EQ(reencoded(file, format, key_of(stream)), expected_records(stream));
    }
    file.close();

    // The same packets written here land as the same bytes, with the same descriptions.
    const fs::path copy = scratch("copy.spd2");
    {
        FileFormat writer_format;
        GenBin2::File reader(&format, 0);
        // The writer has its own formatter, so nothing learned while reading the Python file can
        // help it. The reader is there to supply the attribute descriptions.
        GenBin2::File writer(&writer_format, 0);
        ASSERT_TRUE(reader.open(path, 2, false));
        ASSERT_TRUE(writer.open(copy, 1, true));
        for (const auto& stream : expected["streams"]) {
            const GenBin2::StreamKey key = key_of(stream);
            for (const auto& record : stream["records"]) {
                ByteVector payload = spd2_test::from_hex(record.asString());
                GenBin2::RecordHeader header;
                header.key1 = key.part1;
                header.version = stream["version"].asUInt();
                header.stream_id = 100 + key.part1;
                // Columns come from new and other records from the factory, so each has to be
                // released in its own way after the append.
                void* object = key.part1 >= kStreamFirstAttribute ? new AttributeContainer() : format.create_object(key.part1);
                ::Json::Value meta = key.part1 >= kStreamFirstAttribute ? reader.meta_at(key) : ::Json::Value();
                ASSERT_TRUE(format.decode(object, header, payload, meta));
                // The object is freed right after this call, so the record has to be encoded
                // before append_record returns.
                EXPECT_TRUE(writer.append_record(key, header.version, object));
                if (key.part1 >= kStreamFirstAttribute) {
                    delete static_cast<AttributeContainer*>(object);
                } else {
                    format.delete_object(key.part1, object);
                }
            }
        }
        // Closing has to succeed before the copy is read, since attribute descriptions are stored
        // at the end of the file.
        ASSERT_TRUE(writer.close());
    }
    // Another new formatter, so the descriptions checked below must come from the copy itself.
    FileFormat again_format;
    GenBin2::File again(&again_format, 0);
    ASSERT_TRUE(again.open(copy, 2, false));
    for (const auto& stream : expected["streams"]) {
        SCOPED_TRACE(stream["key"].toStyledString());
        EXPECT_EQ(reencoded(again, again_format, key_of(stream)), expected_records(stream));
        if (key_of(stream).part1 >= kStreamFirstAttribute) {
            EXPECT_EQ(again.meta_at(key_of(stream))["attribute_name"].asString(), "Intensity");
        }
    }
    again.close();
    fs::remove(copy);
    fs::remove(path);
}

TEST(FileFormat, AFileCutShortOpensWithEveryCompletePacket)
{
    REQUIRE_ORACLE();
    const fs::path path = scratch("whole.spd2");
    const ::Json::Value expected = python_file(path);
    std::ifstream in(path, std::ios::binary);
    // The parentheses around the first iterator keep this line from being parsed as a function
    // declaration.
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Cut inside every record: the packets that end before the cut must all read back.
    std::vector<std::pair<uint32_t, uint32_t>> cuts; // (cut position, unused)
    for (const auto& stream : expected["streams"]) {
        for (const auto& position : stream["positions"]) {
            // A record header takes 14 bytes, so 20 lands six bytes into the payload. For a record
            // at position 100 the payload starts at 114 and the cut file ends after byte 119.
            cuts.emplace_back(position.asUInt() + 20, 0);
        }
    }
    const fs::path cut_path = scratch("cut.spd2");
    for (const auto& [cut, unused] : cuts) {
        SCOPED_TRACE(cut);
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the file is opened. Opening it also empties what the previous cut left.
        std::ofstream(cut_path, std::ios::binary) << whole.substr(0, cut);
        FileFormat format;
        GenBin2::File file(&format, 0);
        if (!file.open(cut_path, 2, false)) {
            ADD_FAILURE() << "a cut file did not open";
            continue;
        }
        for (const auto& stream : expected["streams"]) {
            size_t complete = 0;
            const auto& records = stream["records"];
            for (::Json::ArrayIndex i = 0; i < records.size(); ++i) {
                // The payload is kept as hex, two characters to a byte. A record at 100 with 60
                // characters ends at 100 + 14 + 30 = 144 and counts as complete only if the cut is
                // at 144 or later.
                if (stream["positions"][i].asUInt() + 14 + records[i].asString().size() / 2 <= cut) {
                    ++complete;
                } else {
                    // Positions rise within a stream, so the complete records are its first ones
                    // and the count can serve as the limit below.
                    break;
                }
            }
            if (key_of(stream).part1 >= kStreamFirstAttribute) {
                continue; // its description is stored at the end, after every cut here
            }
            // Both sides are empty when the cut falls in or before the stream's first record, so a
            // half-written record that is returned anyway also fails here.
            EXPECT_EQ(reencoded(file, format, key_of(stream)), expected_records(stream, complete));
        }
        file.close();
    }
    fs::remove(cut_path);
    fs::remove(path);
}

} // namespace file_format_test
