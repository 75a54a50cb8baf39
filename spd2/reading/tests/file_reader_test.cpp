// The reader's options as set all at once, the system filter, progress reports, pings
// decoded into the caller's ping (with their node sample), the transducer of the current
// ping, and a ping that cannot be decoded; over files of the project's writer and of the
// independent Python writer.
#include "sample_files.h"
#include "spd2/reading/file_collection.h"
#include "spd2/reading/ping_reader.h"
#include "spd2/records/metadata.h"
#include "spd2/records/system.h"
#include "spd2/records/transducer.h"

#include <gtest/gtest.h>

#include "serialization/tests/archive_test_helpers.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <fstream>

namespace file_reader_test {

using namespace Vexlo;
using namespace Vexlo::Spd2;
using namespace spd2_reading_test;

std::vector<std::string> names_of(const AttributeSet& set)
{
    std::vector<std::string> out;
    for (const AttributeDefinition& d : set.Definitions()) {
        out.push_back(d.name);
    }
    return out;
}

AttributeSet request(std::initializer_list<int32_t> ids)
{
    AttributeSet set;
    for (int32_t id : ids) {
        set.Add(GetPredefinedPingAttributes()[static_cast<size_t>(id)]);
    }
    return set;
}

struct Report {
    double fraction;
    std::string text;
    std::string title;
};

struct Recorder : IProgress {
    bool Progress(double progress, const std::string& text, const std::string& title) override
    {
        reports.push_back({progress, text, title});
        return false; // the answer is not used: the walk goes on
    }
    std::vector<Report> reports;
};

bool same(const Position3& a, const Position3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

} // namespace file_reader_test

TEST(FileReader, InitSetsTheOptionsAsTheCallersOwn)
{
    using namespace file_reader_test;
    SPDFileCollection empty;
    PingReader reader(empty);
    const std::vector<std::string> base_and_raw{
        "FileIndex", "FileOffset", "SystemId", "TransducerId", "PingId", "PingNumber",
        "BeamId", "BeamIndex", "FootprintStatus", "Quality", "Intensity", "PositionValidated",
        "Tide", "Time", "TransducerDepth", "SoundVelocityUsedByEchoSounder", "PositionRaw", "TravelTime"};

    // TPU asked for by a request, then given explicitly: the next request does not drop it.
    reader.SetAttributes(request({14}));
    reader.Init(true, true, false, false, AttributeSet());
    EXPECT_FALSE(reader.DecodeOption());
    EXPECT_GE(reader.Attributes().ColumnOfId(14), 0);
    reader.SetAttributes(request({24}));
    EXPECT_GE(reader.Attributes().ColumnOfId(14), 0) << "TPU set through Init";
    EXPECT_TRUE(reader.ClassificationAsked());

    reader.Init(true, false, true, false, AttributeSet());
    EXPECT_TRUE(reader.DecodeOption());
    EXPECT_FALSE(reader.ClassificationAsked());
    EXPECT_EQ(names_of(reader.Attributes()), base_and_raw);

    // Init's attributes may turn further options on.
    reader.Init(false, false, true, false, request({19, 21}));
    EXPECT_GE(reader.Attributes().ColumnOfId(19), 0);
    EXPECT_GE(reader.Attributes().ColumnOfId(1), 0) << "\"TravelTime\" needs the raw ping data";

    // The transducer position: set explicitly, or asked for.
    reader.Init(true, false, true, false, AttributeSet());
    reader.SetTransducerPositionNeeded(true);
    EXPECT_EQ(reader.Attributes().Count(), 19);
    EXPECT_GE(reader.Attributes().ColumnOfId(2), 0);
    reader.SetTransducerPositionNeeded(false);
    EXPECT_EQ(names_of(reader.Attributes()), base_and_raw);
    reader.SetAttributes(request({2}));
    EXPECT_TRUE(reader.TransducerPositionNeeded());
    EXPECT_EQ(reader.Attributes().Count(), 19);
    reader.SetAttributes(request({13}));
    EXPECT_FALSE(reader.TransducerPositionNeeded());
    EXPECT_EQ(names_of(reader.Attributes()), base_and_raw) << "\"Intensity\" is in the base catalogue";
}

// SetSystem replaces the whole filter; progress goes from 0 to 1 in whole percents, each
// reported once, with the reader's texts.
TEST(FileReader, SystemFilterAndProgress)
{
    using namespace file_reader_test;
    Scratch scratch("filter");
    const fs::path path = scratch.folder / "three.spd2";
    write_sample(path, {.pings = 300, .systems = 3});
    SPDFileCollection collection(std::vector<fs::path>{path}, true, false);
    Recorder progress;
    PingReader reader(collection, &progress);
    reader.SetProgressTexts("Reading pings", "Spatial index");
    reader.SetSystems({10, 11});
    reader.SetSystem(12);
    EXPECT_EQ(reader.Systems(), (std::set<uint32_t>{12}));
    progress.reports.clear();
    reader.Reset();
    CPing ping;
    size_t count = 0;
    while (reader.Next(ping)) {
        EXPECT_EQ(ping.GetSystemId(), 12u);
        ++count;
    }
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(count, 100u);

    ASSERT_GE(progress.reports.size(), 2u);
    EXPECT_EQ(progress.reports.front().fraction, 0.0);
    EXPECT_EQ(progress.reports.back().fraction, 1.0);
    for (size_t k = 0; k < progress.reports.size(); ++k) {
        const Report& r = progress.reports[k];
        EXPECT_EQ(r.text, "Reading pings");
        EXPECT_EQ(r.title, "Spatial index");
        EXPECT_NEAR(r.fraction * 100.0, std::round(r.fraction * 100.0), 1e-9) << "whole percents";
        if (k > 0) {
            EXPECT_GT(r.fraction, progress.reports[k - 1].fraction) << "each percent once";
        }
    }
    EXPECT_GT(progress.reports.size(), 50u) << "900 records move the percentage often";
}

// Every ping decoded into the caller's ping agrees with the view of the same packets; the
// decode option decides whether the beam index is rebuilt.
TEST(FileReader, DecodedPingsAgreeWithTheViews)
{
    using namespace file_reader_test;
    Scratch scratch("decode");
    const fs::path a = scratch.folder / "a.spd2";
    const fs::path b = scratch.folder / "b.spd2";
    write_sample(a, {.pings = 20, .systems = 2, .start = 1.7e9, .empty_every = 6});
    write_sample(b, {.pings = 5, .start = 1.8e9, .seed = 2});
    // Two collections: readers of one collection share its files' read positions.
    SPDFileCollection one(std::vector<fs::path>{a, b}, true, false);
    SPDFileCollection other(std::vector<fs::path>{a, b}, true, false);
    PingReader viewing(one);
    PingReader decoding(other);
    std::shared_ptr<RawPingMemory> packets;
    CPing ping;
    size_t count = 0;
    while (viewing.Next(packets)) {
        ASSERT_TRUE(decoding.Next(ping)) << count;
        const auto view = viewing.MakePing(packets);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(ping.GetFileIndex(), view->GetFileIndex());
        EXPECT_EQ(ping.GetFileOffset(), view->GetFileOffset());
        EXPECT_EQ(ping.GetSystemId(), view->GetSystemId());
        EXPECT_EQ(ping.GetPingId(), view->GetPingId());
        EXPECT_EQ(ping.GetTotalSeconds(), view->GetTotalSeconds());
        EXPECT_TRUE(same(ping.GetValidatedPosition(), view->GetValidatedPosition()));
        ASSERT_EQ(ping.GetBeamCount(), view->GetBeamCount());
        for (uint32_t j = 0; j < ping.GetBeamCount(); ++j) {
            EXPECT_TRUE(same(ping.GetBeamPosition(j), view->GetBeamPosition(j))) << count << " " << j;
            EXPECT_EQ(ping.GetBeamStatus(j).status, view->GetBeamStatus(j).status);
            EXPECT_EQ(ping.GetTravelTime(j), view->GetTravelTime(j));
        }
        if (ping.GetBeamCount() > 0) {
            EXPECT_EQ(ping.FindBeam(ping.GetBeamId(3)), 3) << "post-processed: beam index built";
        }
        EXPECT_EQ(decoding.CurrentTransducer(), nullptr) << "these files hold no metadata";
        ++count;
    }
    EXPECT_EQ(count, 25u);
    EXPECT_FALSE(decoding.Next(ping));
    EXPECT_FALSE(decoding.Next(ping)) << "stays at the end";
    EXPECT_FALSE(decoding.Failed());

    decoding.SetDecodeOption(false);
    decoding.Reset();
    ASSERT_TRUE(decoding.Next(ping));
    ASSERT_TRUE(decoding.Next(ping)); // the first ping has no beams
    ASSERT_GT(ping.GetBeamCount(), 3u);
    EXPECT_EQ(ping.FindBeam(ping.GetBeamId(3)), -1) << "without post-processing the index stays as read";
}

// With node data needed, a decoded ping carries its node's sample at its time: the tide
// comes from the node, and its positions stay those stored. The transducer of the current
// ping comes from the file's metadata.
TEST(FileReader, DecodedPingsWithTheirNodeSampleAndTransducer)
{
    using namespace file_reader_test;
    Scratch scratch("decode_nodes");
    const fs::path path = scratch.folder / "nodes.spd2";
    write_node_sample(path);
    SPDFileCollection one(std::vector<fs::path>{path}, true, false);
    SPDFileCollection other(std::vector<fs::path>{path}, true, false);
    PingReader plain(one);
    PingReader linked(other);
    linked.SetNodeDataNeeded(true);
    EXPECT_EQ(linked.CurrentTransducer(), nullptr) << "no ping yet";
    CPing stored;
    CPing ping;
    for (int k = 0; k < 12; ++k) {
        ASSERT_TRUE(plain.Next(stored));
        ASSERT_TRUE(linked.Next(ping));
        EXPECT_EQ(stored.GetNodeLink(), nullptr);
        EXPECT_FLOAT_EQ(stored.GetTide(), 0.0f);
        ASSERT_NE(ping.GetNodeLink(), nullptr) << k;
        EXPECT_FLOAT_EQ(ping.GetTide(), 0.1f * static_cast<float>(k));
        EXPECT_TRUE(same(ping.GetValidatedPosition(), stored.GetValidatedPosition()));
        EXPECT_TRUE(same(ping.GetBeamPosition(4), stored.GetBeamPosition(4)));
        const CTransducer* transducer = linked.CurrentTransducer();
        ASSERT_NE(transducer, nullptr);
        EXPECT_EQ(transducer->system_id, 10);
        EXPECT_EQ(transducer->transducer_id, 1);
        EXPECT_EQ(transducer->node_id, 3u);
        EXPECT_NE(plain.CurrentTransducer(), nullptr) << "the metadata is read on demand";
    }
    EXPECT_FALSE(linked.Next(ping));
    linked.Reset();
    EXPECT_EQ(linked.CurrentTransducer(), nullptr) << "no ping after Reset";
}

// The independent writer's file (spd2/tests/data/spd2_oracle.py): both pings decode with
// the packets asked for; its metadata holds systems -7 and 9, so the pings' system 7 has no
// transducer.
TEST(FileReader, DecodesTheIndependentWritersFile)
{
    using namespace file_reader_test;
    VEXLO_REQUIRE_PYTHON();
    Scratch scratch("python_decode");
    const fs::path path = scratch.folder / "python.spd2";
    ASSERT_NO_FATAL_FAILURE(write_independent_file(path));
    SPDFileCollection collection(std::vector<fs::path>{path}, true, true);
    ASSERT_EQ(collection.Size(), 1u);
    PingReader reader(collection);
    reader.Init(true, true, true, true, request({13}));
    CPing ping;
    std::vector<bool> tpu;
    while (reader.Next(ping)) {
        EXPECT_EQ(ping.GetSystemId(), 7u);
        EXPECT_EQ(ping.GetTransducerId(), 2u);
        EXPECT_EQ(ping.GetPingId(), 4242u);
        ASSERT_EQ(ping.GetBeamCount(), 3u);
        EXPECT_EQ(static_cast<int16_t>(ping.GetBeamId(2)), -5);
        EXPECT_GE(ping.Attributes().ColumnOfId(13), 0) << "the attribute packet was decoded";
        tpu.push_back(ping.HasTpu());
        if (tpu.size() == 1) {
            EXPECT_TRUE(ping.HasLaunchAngles());
            EXPECT_NEAR(ping.GetHorizontalTpu(1), 1.234, 1e-3);
        }
        EXPECT_EQ(reader.CurrentTransducer(), nullptr);
    }
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(tpu, (std::vector<bool>{true, false}));
    const auto meta = reader.LoadMetaData(0);
    ASSERT_NE(meta, nullptr);
    ASSERT_NE(meta->FindSystem(-7), nullptr);
    EXPECT_NE(meta->FindSystem(-7)->FindTransducer(4), nullptr);
    EXPECT_EQ(reader.LoadMetaData(1), nullptr) << "no such file";
}

// A ping whose stored record does not decode ends the walk there: the pings before it are
// read, the caller's ping is left cleared, and the reader says it failed until Reset.
TEST(FileReader, AnUndecodablePingStopsTheWalk)
{
    using namespace file_reader_test;
    Scratch scratch("undecodable");
    const fs::path path = scratch.folder / "bad.spd2";
    const std::vector<uint32_t> offsets = write_sample(path, {.pings = 5});
    {
        // The record's version byte (after the 14-byte record header) becomes one no ping has.
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekg(offsets[2] + 14);
        char version = 0;
        file.read(&version, 1);
        ASSERT_EQ(version, 9) << "the stored ping version";
        file.seekp(offsets[2] + 14);
        file.put(static_cast<char>(200));
    }
    SPDFileCollection collection(std::vector<fs::path>{path}, true, false);
    PingReader reader(collection);
    for (int pass = 0; pass < 2; ++pass) {
        CPing ping;
        ASSERT_TRUE(reader.Next(ping));
        ASSERT_TRUE(reader.Next(ping));
        EXPECT_EQ(ping.GetPingId(), 1u);
        EXPECT_FALSE(reader.Next(ping));
        EXPECT_TRUE(reader.Failed());
        EXPECT_EQ(ping.GetBeamCount(), 0u);
        EXPECT_EQ(ping.RawMemory(), nullptr);
        EXPECT_FALSE(reader.Next(ping)) << "stays failed";
        reader.Reset();
    }
}

// With one file open at a time, reading the other file's metadata mid-walk (which closes the
// file the walk stands in) neither loses the walk nor the answers.
TEST(FileReader, MetadataOfAnotherFileUnderTheOpenFileLimit)
{
    using namespace file_reader_test;
    Scratch scratch("metadata_limit");
    std::vector<fs::path> paths{scratch.folder / "a.spd2", scratch.folder / "b.spd2"};
    for (const fs::path& path : paths) {
        write_node_sample(path);
    }
    SPDFileCollection collection(1);
    ASSERT_EQ(collection.OpenFiles(paths, true, false), 2);
    PingReader reader(collection);
    CPing ping;
    size_t count = 0;
    while (reader.Next(ping)) {
        EXPECT_EQ(ping.GetPingId(), count % 12);
        ++count;
        if (count == 6) {
            ASSERT_NE(reader.LoadMetaData(1), nullptr);
            EXPECT_FALSE(collection.Entry(0).file->IsOpen()) << "the walk's file was closed";
        }
        const CTransducer* transducer = reader.CurrentTransducer();
        ASSERT_NE(transducer, nullptr) << count;
        EXPECT_EQ(transducer->node_id, 3u);
    }
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(count, 24u);
}
