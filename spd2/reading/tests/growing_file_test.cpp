// Reading a file while the recording still writes it, and one cut short under an open
// reader; pings held by the caller while the walk goes on.
#include "sample_files.h"
#include "spd2/reading/file_collection.h"
#include "spd2/reading/ping_reader.h"
#include "spd2/reading/ping_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <tuple>
#include <thread>
#include <vector>

namespace growing_file_test {

using namespace Vexlo;
using namespace Vexlo::Spd2;
using namespace spd2_reading_test;

// The ping ids of a walk over the collection; failed tells whether it ended on a read error.
std::vector<uint32_t> walked_ids(PingReader& reader, bool& failed, size_t stop_after = SIZE_MAX)
{
    std::vector<uint32_t> ids;
    std::shared_ptr<RawPingMemory> packets;
    while (ids.size() < stop_after && reader.Next(packets)) {
        const std::unique_ptr<IPing> ping = reader.MakePing(packets);
        EXPECT_NE(ping, nullptr);
        if (ping) {
            ids.push_back(ping->GetPingId());
        }
    }
    failed = reader.Failed();
    return ids;
}

std::vector<uint32_t> first_ids(uint32_t count)
{
    std::vector<uint32_t> ids(count);
    for (uint32_t k = 0; k < count; ++k) {
        ids[k] = k;
    }
    return ids;
}

// Pings of 40 beams with their raw footprints, each handed to the system as the recording
// does (one write per ping, the stream index stored when streams were added).
class Recording {
public:
    explicit Recording(const fs::path& path)
    {
        EXPECT_TRUE(file_.Open(path, SpdFile::kCreate));
        EXPECT_TRUE(file_.WriteHistoryItem(CHistoryItem(kHistoryRecording, unix_time(1.7e9), unix_time(1.7e9 + 60.0))));
        EXPECT_TRUE(file_.StoreIndexIfStreamsAdded());
    }
    void Write(uint32_t count)
    {
        for (uint32_t k = 0; k < count; ++k, ++next_) {
            CPing ping = swath_ping(rng_, 500000.0 + next_, 5700000.0, 0.3, 40, next_);
            file_.HoldWrites();
            EXPECT_TRUE(file_.WritePing(10, 1, ping, 0));
            offsets_.push_back(static_cast<uint32_t>(file_.LastPacketPosition()));
            EXPECT_TRUE(file_.WritePing(10, 1, ping, 2));
            EXPECT_TRUE(file_.HandOverWrites());
            EXPECT_TRUE(file_.StoreIndexIfStreamsAdded());
        }
    }
    bool Close() { return file_.Close(); }
    const std::vector<uint32_t>& offsets() const { return offsets_; }

private:
    SpdFile file_;
    std::mt19937 rng_{3};
    uint32_t next_ = 0;
    std::vector<uint32_t> offsets_;
};

TEST(PingReader, ReadsAFileWhileItIsRecorded)
{
    Scratch scratch("growing");
    const fs::path path = scratch.folder / "growing.spd2";
    Recording recording(path);
    recording.Write(40);
    bool failed = true;

    SPDFileCollection early(std::vector<fs::path>{path}, true, false);
    ASSERT_EQ(early.Size(), 1u) << (early.Refusals().empty() ? "" : early.Refusals().front().second);
    PingReader early_reader(early);
    EXPECT_EQ(walked_ids(early_reader, failed), first_ids(40));
    EXPECT_FALSE(failed);

    recording.Write(25);
    {
        SPDFileCollection later(std::vector<fs::path>{path}, true, false);
        ASSERT_EQ(later.Size(), 1u);
        PingReader reader(later);
        EXPECT_EQ(walked_ids(reader, failed), first_ids(65)) << "a reader opened later sees the pings since";
        EXPECT_FALSE(failed);
    }
    // The early reader walks again over what it knows of the file, whole pings in order.
    early_reader.Reset();
    const std::vector<uint32_t> again = walked_ids(early_reader, failed);
    EXPECT_FALSE(failed);
    ASSERT_GE(again.size(), 40u);
    EXPECT_EQ(again, first_ids(static_cast<uint32_t>(again.size())));
    EXPECT_TRUE(recording.Close());
}

// Another program cuts the file while a reader walks it: the reader stops with a failure
// after whole pings, and the process gets no signal.
TEST(PingReader, AFileCutUnderTheReaderEndsTheWalkWithAFailure)
{
    Scratch scratch("cut_under");
    const fs::path path = scratch.folder / "cut.spd2";
    Recording recording(path);
    recording.Write(65);
    ASSERT_TRUE(recording.Close());

    const fs::path whole = scratch.folder / "whole.spd2";
    fs::copy_file(path, whole);
    // With and without the raw packets gathered (pings of one packet are refilled apart).
    for (const bool raw : {true, false}) {
        SCOPED_TRACE(raw ? "raw ping data read" : "validated pings alone");
        fs::copy_file(whole, path, fs::copy_options::overwrite_existing);
        SPDFileCollection collection(std::vector<fs::path>{path}, true, false);
        ASSERT_EQ(collection.Size(), 1u);
        PingReader reader(collection);
        reader.SetRawPingData(raw);
        bool failed = true;
        std::vector<uint32_t> ids = walked_ids(reader, failed, 3);
        ASSERT_EQ(ids, first_ids(3));
        fs::resize_file(path, recording.offsets()[40] + 30); // inside ping 40's packet
        std::shared_ptr<RawPingMemory> packets;
        while (reader.Next(packets)) {
            const std::unique_ptr<IPing> ping = reader.MakePing(packets);
            ASSERT_NE(ping, nullptr);
            ids.push_back(ping->GetPingId());
        }
        EXPECT_TRUE(reader.Failed()) << "a cut ping is a failure, not the end of the file";
        EXPECT_EQ(packets, nullptr) << "the ping left half filled is not handed back";
        EXPECT_LE(ids.size(), 40u);
        EXPECT_EQ(ids, first_ids(static_cast<uint32_t>(ids.size())));
    }
}

// A walk that refills the caller's ping gathers what a walk keeping every ping gathers (each
// ping in memory of its own), for every kind of file and option: pings alone or with their
// raw packets, one system or all, one file or several.
TEST(PingReader, RefilledPingsHoldWhatKeptPingsHold)
{
    Scratch scratch("refilled");
    const fs::path with_raw = scratch.folder / "with_raw.spd2";
    const fs::path second = scratch.folder / "second.spd2";
    write_sample(with_raw, {.pings = 24, .systems = 2, .empty_every = 5});
    write_sample(second, {.pings = 9, .systems = 2, .seed = 4});
    const fs::path alone = scratch.folder / "alone.spd2";
    {
        // Validated-ping packets only, as a recording without raw data writes them.
        SpdFile file;
        ASSERT_TRUE(file.Open(alone, SpdFile::kCreate));
        std::mt19937 rng(9);
        for (uint32_t k = 0; k < 17; ++k) {
            const CPing ping = swath_ping(rng, 500000.0 + k, 5700000.0, 0.3, k % 4 == 0 ? 0 : 12 + k, k);
            ASSERT_TRUE(file.WritePing(static_cast<int32_t>(10 + k % 3), 1, ping, 0));
        }
        ASSERT_TRUE(file.WriteHistoryItem(CHistoryItem(kHistoryRecording, unix_time(1.7e9), unix_time(1.7e9 + 60.0))));
        ASSERT_TRUE(file.Close());
    }
    struct Case {
        const char* name;
        std::vector<fs::path> files;
        bool raw;
        std::set<uint32_t> systems;
        size_t pings; // gathered
    };
    const Case cases[] = {
        {"pings alone", {alone}, false, {}, 17},
        {"pings alone, one system", {alone}, false, {11}, 6},
        {"raw packets not read", {with_raw}, false, {}, 24},
        {"raw packets not read, one system", {with_raw}, false, {10}, 12},
        {"raw packets read", {with_raw}, true, {}, 24},
        {"three files", {alone, with_raw, second}, false, {}, 50},
        {"three files, one system", {second, alone, with_raw}, false, {11}, 22},
    };
    auto bytes_of = [](const RawPingMemory& memory) {
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, int32_t, ByteVector>> out;
        for (const StoredPacket& p : memory.packets) {
            out.emplace_back(p.position, p.stream_id, p.packet_type, p.packet_version, p.attribute_index, p.bytes);
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SPDFileCollection collection(c.files, true, false);
        ASSERT_EQ(collection.Size(), c.files.size());
        std::vector<std::shared_ptr<RawPingMemory>> kept;
        {
            PingReader reader(collection);
            reader.SetRawPingData(c.raw);
            reader.SetSystems(c.systems);
            std::shared_ptr<RawPingMemory> packets;
            while (reader.Next(packets)) {
                kept.push_back(packets); // held: the next ping gets memory of its own
            }
            EXPECT_FALSE(reader.Failed());
        }
        ASSERT_EQ(kept.size(), c.pings);
        PingReader reader(collection);
        reader.SetRawPingData(c.raw);
        reader.SetSystems(c.systems);
        std::shared_ptr<RawPingMemory> packets;
        const RawPingMemory* first = nullptr;
        size_t k = 0;
        for (; reader.Next(packets); ++k) {
            ASSERT_LT(k, kept.size());
            first = first != nullptr ? first : packets.get();
            EXPECT_EQ(packets.get(), first) << "ping " << k << " was not refilled in place";
            EXPECT_EQ(packets->system_id, kept[k]->system_id) << "ping " << k;
            EXPECT_EQ(packets->transducer_id, kept[k]->transducer_id) << "ping " << k;
            EXPECT_EQ(packets->file_info->file_index, kept[k]->file_info->file_index) << "ping " << k;
            EXPECT_TRUE(bytes_of(*packets) == bytes_of(*kept[k])) << "ping " << k;
            const std::unique_ptr<IPing> view = reader.MakePing(packets);
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view->GetPingId(), reader.MakePing(kept[k])->GetPingId()) << "ping " << k;
        }
        EXPECT_FALSE(reader.Failed());
        EXPECT_EQ(k, kept.size());
    }
}

// The reader refills the caller's last ping only when nothing else holds it: pings and
// views the caller keeps stay as they were read, and both walks agree.
TEST(PingReader, PingsTheCallerKeepsStayAsTheyWereRead)
{
    Scratch scratch("kept");
    const fs::path path = scratch.folder / "kept.spd2";
    write_sample(path, {.pings = 30, .systems = 2, .empty_every = 7});
    SPDFileCollection collection(std::vector<fs::path>{path}, true, false);
    ASSERT_EQ(collection.Size(), 1u);

    struct Seen {
        uint32_t id;
        uint32_t system;
        uint32_t beams;
        Position3 last_beam;
        size_t packets;
    };
    auto seen = [](const IPing& ping, size_t packets) {
        const uint32_t n = ping.GetBeamCount();
        return Seen{ping.GetPingId(), ping.GetSystemId(), n, n > 0 ? ping.GetBeamPosition(n - 1) : Position3{}, packets};
    };
    auto same = [](const Seen& a, const Seen& b) {
        return a.id == b.id && a.system == b.system && a.beams == b.beams && a.last_beam.x == b.last_beam.x &&
               a.last_beam.y == b.last_beam.y && a.last_beam.z == b.last_beam.z && a.packets == b.packets;
    };

    // Nothing kept: each ping is filled into the memory of the one before.
    std::vector<Seen> dropped;
    {
        PingReader reader(collection);
        std::shared_ptr<RawPingMemory> packets;
        while (reader.Next(packets)) {
            dropped.push_back(seen(*reader.MakePing(packets), packets->packets.size()));
        }
        EXPECT_FALSE(reader.Failed());
    }
    ASSERT_EQ(dropped.size(), 30u);
    // Every view kept, then every ping's memory kept, and looked at after the walk.
    for (const bool keep_views : {true, false}) {
        SCOPED_TRACE(keep_views ? "views kept" : "memory kept");
        PingReader reader(collection);
        std::vector<std::unique_ptr<IPing>> views;
        std::vector<std::shared_ptr<RawPingMemory>> kept;
        std::shared_ptr<RawPingMemory> packets;
        while (reader.Next(packets)) {
            if (keep_views) {
                views.push_back(reader.MakePing(packets));
            } else {
                kept.push_back(packets);
            }
        }
        ASSERT_EQ(views.size() + kept.size(), dropped.size());
        for (size_t k = 0; k < dropped.size(); ++k) {
            const std::unique_ptr<IPing> view = keep_views ? nullptr : reader.MakePing(kept[k]);
            const IPing& ping = keep_views ? *views[k] : *view;
            const size_t count = keep_views ? dropped[k].packets : kept[k]->packets.size();
            EXPECT_TRUE(same(seen(ping, count), dropped[k])) << "ping " << k;
        }
    }
    // Views made and dropped on a thread that ends, the last one kept beyond it: it reads as
    // it did, and the thread's spare view memory goes with the thread (the leak check).
    std::unique_ptr<IPing> last;
    std::vector<Seen> on_thread;
    std::thread walker([&] {
        PingReader reader(collection);
        std::shared_ptr<RawPingMemory> packets;
        while (reader.Next(packets)) {
            last = reader.MakePing(packets);
            on_thread.push_back(seen(*last, packets->packets.size()));
        }
        packets.reset();
    });
    walker.join();
    ASSERT_EQ(on_thread.size(), dropped.size());
    for (size_t k = 0; k < dropped.size(); ++k) {
        EXPECT_TRUE(same(on_thread[k], dropped[k])) << "ping " << k;
    }
    ASSERT_TRUE(last);
    EXPECT_TRUE(same(seen(*last, dropped.back().packets), dropped.back()));
}

} // namespace growing_file_test
