// File collections and the ping reader over files written through the file object: order,
// spans, bounds, refusals that leave files untouched, the open-file limit, gathering pings,
// writing edited pings back (also beyond 2 GiB), and the spatial index against a brute-force
// scan of every ping.
#include "sample_files.h"
#include "spd2/records/ping_geometry.h"
#include "spd2/reading/file_collection.h"
#include "spd2/reading/ping_reader.h"
#include "spd2/reading/ping_view.h"
#include "spd2/records/metadata.h"
#include "spd2/records/system.h"
#include "spd2/reading/spatial_index.h"

#include <gtest/gtest.h>

#include "serialization/tests/archive_test_helpers.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace collection_test {

using namespace Vexlo;
using namespace Vexlo::Spd2;
using namespace spd2_reading_test;

std::vector<char> bytes_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every ping of the collection: its offset, system and footprint rectangle, by brute force.
struct Scanned {
    uint64_t offset;
    uint32_t system;
    std::optional<cg::rectangle> footprint;
};

std::vector<Scanned> scan(SPDFileCollection& collection)
{
    std::vector<Scanned> out;
    PingReader reader(collection);
    EXPECT_TRUE(reader.ForEachPing([&](const IPing& ping) {
        out.push_back({ping.GetFileOffset(), ping.GetSystemId(), MakePingRegion(ping)});
    }));
    return out;
}

} // namespace collection_test

TEST(SpdFileCollection, OrdersByStartAndRefusesWithoutTouching)
{
    using namespace collection_test;
    Scratch scratch("order");
    const fs::path late = scratch.folder / "late.spd2";
    const fs::path early = scratch.folder / "early.spd2";
    const fs::path inverted = scratch.folder / "inverted.spd2";
    const fs::path no_history = scratch.folder / "nohistory.spd2";
    const fs::path garbage = scratch.folder / "garbage.spd2";
    const fs::path missing = scratch.folder / "missing.spd2";
    write_sample(late, {.pings = 10, .x0 = 600000.0, .start = 1.8e9});
    write_sample(early, {.pings = 12, .start = 1.7e9});
    write_sample(inverted, {.pings = 5, .start = 1.6e9, .span = -10.0});
    write_sample(no_history, {.pings = 5, .with_history = false});
    { std::ofstream(garbage, std::ios::binary) << std::string(5000, 'x'); }
    const auto garbage_bytes = bytes_of(garbage);

    for (bool read_only : {true, false}) {
        SCOPED_TRACE(read_only ? "read" : "write");
        SPDFileCollection collection(std::vector<fs::path>{late, no_history, inverted, early, garbage, missing}, read_only,
                                     true);
        ASSERT_EQ(collection.Size(), 3u);
        EXPECT_EQ(collection.Entry(0).path, early);
        EXPECT_EQ(collection.Entry(1).path, late);
        EXPECT_EQ(collection.Entry(2).path, inverted) << "the empty span sorts last";
        EXPECT_EQ(collection.Entry(0).start_time, 1.7e9);
        EXPECT_EQ(collection.Entry(0).end_time, 1.7e9 + 600.0);
        EXPECT_EQ(collection.Entry(2).start_time, kNoStart);
        ASSERT_EQ(collection.Refusals().size(), 3u);
        EXPECT_EQ(collection.Refusals()[0].second, "the file has no history item");
        EXPECT_EQ(collection.Refusals()[2].first, missing);
        EXPECT_EQ(collection.TotalPingCount(), 27);
        // Bounds: the union of both files' boxes; counts of the raw positions.
        const auto bounds = collection.GetBounds(BoundsKind::A);
        EXPECT_LT(bounds[0], 500000.0);
        EXPECT_GT(bounds[2], 600000.0);
        EXPECT_EQ(collection.TotalCountA(), 27 * 40);
        EXPECT_LT(collection.TotalCountB(), collection.TotalCountA()) << "some beams are rejected";
        EXPECT_EQ(collection.Entry(0).bounds_c[0], collection.Entry(0).bounds_b[0]) << "every footprint validated";
        EXPECT_TRUE(collection.LoadAllSpatialIndexes());
        EXPECT_EQ(collection.SpatialIndexCount(), 3);
        EXPECT_EQ(collection.Entry(0).spatial_index->Index().records.size(), 12u);
    }
    // Neither the refused files nor the missing one were touched or made.
    EXPECT_EQ(bytes_of(garbage), garbage_bytes);
    EXPECT_FALSE(fs::exists(missing));

    SPDFileCollection empty;
    EXPECT_EQ(empty.GetBounds(BoundsKind::C), (std::array<double, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(empty.LoadAllExtents());
    EXPECT_FALSE(empty.LoadAllSpatialIndexes());
    // Extents never read: zero bounds.
    SPDFileCollection unread(std::vector<fs::path>{early}, true, false);
    EXPECT_EQ(unread.GetBounds(BoundsKind::A), (std::array<double, 4>{0, 0, 0, 0}));
}

// A file cut by a crash is read as it stands: a read-only collection repairs nothing; the
// write-mode one continues it without losing a complete ping.
TEST(SpdFileCollection, ReadingACutFileLeavesItAsItIs)
{
    using namespace collection_test;
    Scratch scratch("cut");
    const fs::path path = scratch.folder / "cut.spd2";
    const std::vector<uint32_t> offsets = write_sample(path, {.pings = 20});
    const auto whole = bytes_of(path);
    // Cut inside the last ping's raw packet... then the close-time packets are gone too.
    fs::resize_file(path, offsets.back() + 40);
    const auto cut = bytes_of(path);
    {
        SPDFileCollection collection(std::vector<fs::path>{path}, true, true);
        EXPECT_EQ(collection.Size(), 0u) << "no history item after the cut";
        SpdFile file;
        ASSERT_TRUE(file.Open(path, SpdFile::kRead));
        SPDFileCollection borrowed(file);
        EXPECT_EQ(scan(borrowed).size(), 19u);
        EXPECT_TRUE(file.IsOpen()) << "the caller's file stays open";
    }
    EXPECT_EQ(bytes_of(path), cut);
}

TEST(SpdFileCollection, EveryEntryStaysUsableBeyondTheOpenFileLimit)
{
    using namespace collection_test;
    Scratch scratch("limit");
    std::vector<fs::path> paths;
    for (int k = 0; k < 5; ++k) {
        paths.push_back(scratch.folder / ("f" + std::to_string(k) + ".spd2"));
        write_sample(paths.back(), {.pings = 3 + k, .start = 1.7e9 + 1000.0 * k, .seed = static_cast<uint32_t>(k)});
    }
    SPDFileCollection collection(2);
    EXPECT_EQ(collection.OpenFiles(paths, true, false), 5);
    size_t open = 0;
    for (size_t i = 0; i < collection.Size(); ++i) {
        open += collection.Entry(i).file->IsOpen() ? 1 : 0;
    }
    EXPECT_LE(open, 2u);
    EXPECT_TRUE(collection.LoadAllExtents());
    EXPECT_TRUE(collection.LoadAllSpatialIndexes());
    EXPECT_EQ(scan(collection).size(), 3u + 4 + 5 + 6 + 7);
    for (size_t i = 0; i < collection.Size(); ++i) {
        EXPECT_EQ(collection.Entry(i).spatial_index->Index().records.size(), 3u + i);
    }
}

TEST(PingReader, GathersPingsAndFiltersSystems)
{
    using namespace collection_test;
    Scratch scratch("reader");
    const fs::path a = scratch.folder / "a.spd2";
    const fs::path b = scratch.folder / "b.spd2";
    const std::vector<uint32_t> offsets_a = write_sample(a, {.pings = 30, .systems = 3, .start = 1.7e9});
    const std::vector<uint32_t> offsets_b = write_sample(b, {.pings = 7, .start = 1.8e9});
    SPDFileCollection collection(std::vector<fs::path>{b, a}, true, false);
    PingReader reader(collection);
    std::vector<uint64_t> seen;
    std::shared_ptr<RawPingMemory> packets;
    while (reader.Next(packets)) {
        ASSERT_EQ(packets->packets.size(), 2u) << "validated ping and raw ping data";
        EXPECT_EQ(packets->packets[1].packet_type, kStreamRawPings);
        const auto ping = reader.MakePing(packets);
        ASSERT_NE(ping, nullptr);
        EXPECT_NE(dynamic_cast<const PingView*>(ping.get()), nullptr) << "format 12 pings are viewed";
        EXPECT_EQ(ping->GetBeamCount(), 40u);
        seen.push_back(ping->GetFileOffset());
    }
    EXPECT_FALSE(reader.Next(packets));
    EXPECT_FALSE(reader.Failed());
    std::vector<uint64_t> want(offsets_a.begin(), offsets_a.end());
    want.insert(want.end(), offsets_b.begin(), offsets_b.end());
    EXPECT_EQ(seen, want);

    reader.SetSystems({11});
    reader.SetRawPingData(false);
    size_t count = 0;
    EXPECT_TRUE(reader.ForEachPing([&](const IPing& ping) {
        EXPECT_EQ(ping.GetSystemId(), 11u);
        EXPECT_EQ(ping.GetTravelTime(0), 0.0) << "raw ping data not read";
        ++count;
    }));
    EXPECT_EQ(count, 10u);
}

// Edited pings go back into the file over their stored records, also beyond 2 GiB (a sparse
// file with one blank record of 2.1 GiB before the pings).
TEST(PingReader, WritesEditedPingsBackBeyondTwoGiB)
{
    using namespace collection_test;
    Scratch scratch("writeback");
    for (bool beyond : {false, true}) {
        SCOPED_TRACE(beyond ? "beyond 2 GiB" : "small file");
        const fs::path path = scratch.folder / (beyond ? "big.spd2" : "small.spd2");
        {
            SpdFile file;
            ASSERT_TRUE(file.Open(path, SpdFile::kCreate));
            ASSERT_TRUE(file.WriteHistoryItem(CHistoryItem(kHistoryRecording, unix_time(1.7e9), unix_time(1.7e9 + 1))));
            ASSERT_TRUE(file.Close());
        }
        if (beyond) {
            // One blank record (stream 0) of 2.1 GiB at the end of the new file.
            const uint64_t at = fs::file_size(path);
            const uint32_t length = 2100u << 20;
            uint8_t head[14] = {};
            std::memcpy(head + 2, &length, 4);
            std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
            out.seekp(static_cast<std::streamoff>(at));
            out.write(reinterpret_cast<const char*>(head), 14);
            out.close();
            fs::resize_file(path, at + 14 + length);
        }
        // Pings appended to the existing file.
        std::mt19937 rng(3);
        {
            SpdFile file;
            ASSERT_TRUE(file.Open(path, SpdFile::kContinue));
            for (int k = 0; k < 6; ++k) {
                ASSERT_TRUE(file.WritePing(10, 1, swath_ping(rng, 500000.0 + k, 5700000.0, 0.2, 12, static_cast<uint32_t>(k)), 0));
            }
            ASSERT_TRUE(file.Close());
        }
        {
            SPDFileCollection collection(std::vector<fs::path>{path}, false, false);
            ASSERT_EQ(collection.Size(), 1u);
            PingReader reader(collection);
            size_t k = 0;
            EXPECT_TRUE(reader.ForEachPing([&](const IPing& read) {
                if (beyond) {
                    EXPECT_GT(read.GetFileOffset(), 2100u << 20);
                }
                auto& ping = const_cast<IPing&>(read);
                ping.SetBeamStatus(k % 12, FootprintStatus(0x00030000u, 0x20u));
                ping.SetBeamPosition(1, 1.0, 2.0, -55.5, true);
                EXPECT_TRUE(ping.WriteBack(reader));
                ++k;
            }));
            EXPECT_EQ(k, 6u);
        }
        SPDFileCollection again(std::vector<fs::path>{path}, true, false);
        PingReader reader(again);
        size_t k = 0;
        EXPECT_TRUE(reader.ForEachPing([&](const IPing& ping) {
            EXPECT_EQ(ping.GetBeamStatus(k % 12).extended, 0x20u);
            EXPECT_NEAR(ping.GetBeamPosition(1).z, -55.5, 1e-4);
            auto& writable = const_cast<IPing&>(ping);
            EXPECT_FALSE(writable.WriteBack(reader)) << "a read-only collection writes nothing";
            ++k;
        }));
        EXPECT_EQ(k, 6u);
        fs::remove(path);
    }
}

// The stored index answers as a scan of every ping does, for 1,000 random regions.
TEST(SpatialIndex, AgreesWithABruteForceScan)
{
    using namespace collection_test;
    Scratch scratch("index");
    const fs::path path = scratch.folder / "index.spd2";
    write_sample(path, {.pings = 400, .systems = 2, .empty_every = 37});
    SPDFileCollection collection(std::vector<fs::path>{path}, true, true);
    ASSERT_EQ(collection.Size(), 1u);
    ASSERT_TRUE(collection.LoadSpatialIndex(0));
    const SpatialIndex& index = *collection.Entry(0).spatial_index;
    const std::vector<Scanned> pings = scan(collection);
    ASSERT_EQ(pings.size(), 400u);
    EXPECT_EQ(index.Index().records.size(), 400u - 11) << "pings without beams are not indexed";
    EXPECT_EQ(index.TreeSize(), index.Index().records.size());

    const auto bounds = collection.GetBounds(BoundsKind::A);
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> x(bounds[0] - 50.0, bounds[2] + 50.0);
    std::uniform_real_distribution<double> y(bounds[1] - 50.0, bounds[3] + 50.0);
    std::uniform_real_distribution<double> size(0.5, 120.0);
    std::uniform_real_distribution<double> angle(0.0, 2 * M_PI);
    int hits = 0;
    for (int n = 0; n < 1000; ++n) {
        cg::region query;
        const double qx = x(rng), qy = y(rng);
        switch (n % 3) {
        case 0: query = cg::region::from_box(qx, qy, qx + size(rng), qy + size(rng)); break;
        case 1: query = cg::region::from_rectangle({qx, qy, size(rng), size(rng), std::cos(angle(rng)), 0.0}); break;
        default: {
            const double a = angle(rng);
            const double r = size(rng);
            query = cg::region::from_rings({cg::area_ring{{{qx, qy}, {qx + r * std::cos(a), qy + r * std::sin(a)},
                                                           {qx + r * std::cos(a + 2), qy + 0.3 * r}},
                                                          false}});
        }
        }
        if (n % 3 == 1) {
            // A properly turned rectangle.
            const double a = angle(rng);
            query = cg::region::from_rectangle({qx, qy, size(rng), size(rng), std::cos(a), std::sin(a)});
        }
        std::multiset<uint64_t> want;
        for (const Scanned& p : pings) {
            if (p.footprint && query.intersects(*p.footprint)) {
                want.insert(p.offset);
            }
        }
        std::multiset<uint64_t> got;
        index.Visit(query, [&](uint32_t, uint64_t offset) { got.insert(offset); });
        EXPECT_EQ(got, want) << "query " << n;
        const int64_t first = index.FirstHit(query);
        EXPECT_EQ(first >= 0, !want.empty()) << "query " << n;
        if (first >= 0) {
            EXPECT_EQ(want.count(static_cast<uint64_t>(first)), 1u);
        }
        hits += want.empty() ? 0 : 1;
    }
    EXPECT_GT(hits, 100);
    EXPECT_LT(hits, 950);
    EXPECT_EQ(index.FirstHit(cg::region()), -1);
    EXPECT_GE(index.FirstHit(cg::region(true)), 0);
}

// Ring sets read by parity whose hole ring reaches outside the outer ring, or lies wholly
// outside it: the hole's own area beyond the outer ring belongs to the region, and the index
// finds the pings there, as a scan of every ping with the region's full test does.
TEST(SpatialIndex, RingSetsWithHolesOutsideTheirOuterRingsAgreeWithABruteForceScan)
{
    using namespace collection_test;
    Scratch scratch("holes");
    const fs::path path = scratch.folder / "holes.spd2";
    write_sample(path, {.pings = 400, .systems = 2, .empty_every = 37});
    SPDFileCollection collection(std::vector<fs::path>{path}, true, true);
    ASSERT_TRUE(collection.LoadSpatialIndex(0));
    const SpatialIndex& index = *collection.Entry(0).spatial_index;
    const std::vector<Scanned> pings = scan(collection);

    const auto bounds = collection.GetBounds(BoundsKind::A);
    std::mt19937 rng(20261216);
    std::uniform_real_distribution<double> x(bounds[0] - 50.0, bounds[2] + 50.0);
    std::uniform_real_distribution<double> y(bounds[1] - 50.0, bounds[3] + 50.0);
    std::uniform_real_distribution<double> size(5.0, 80.0);
    std::uniform_real_distribution<double> share(0.2, 0.7);
    std::uniform_real_distribution<double> offset(0.3, 2.5);
    int beyond_outer = 0;
    for (int n = 0; n < 600; ++n) {
        // The hole's area stays below the triangle's: the net area is positive.
        const double qx = x(rng), qy = y(rng), r = size(rng), h = share(rng) * r;
        // A small outer triangle; the hole a square beside it, overlapping it or apart from it.
        const double hx = qx + offset(rng) * r, hy = qy + (offset(rng) - 1.0) * r;
        const cg::area_rings rings{
            {{{qx, qy}, {qx + r, qy}, {qx, qy + r}}, false},
            {{{hx, hy}, {hx + h, hy}, {hx + h, hy + h}, {hx, hy + h}}, true},
        };
        const cg::region query = cg::region::from_rings(rings);
        ASSERT_EQ(query.kind(), cg::region::kRings);
        for (const cg::area_ring& ring : rings) {
            for (const cg::point_2d& p : ring.points) {
                EXPECT_TRUE(p.x >= query.min_x() && p.x <= query.max_x() && p.y >= query.min_y() &&
                            p.y <= query.max_y())
                    << "query " << n << ": a ring point outside the region's bounds";
            }
        }
        std::multiset<uint64_t> want;
        bool outside_outer = false;
        for (const Scanned& p : pings) {
            if (p.footprint && query.intersects(*p.footprint)) {
                want.insert(p.offset);
                const auto [x0, y0, x1, y1] = p.footprint->bounds();
                outside_outer = outside_outer || x0 > qx + r || y0 > qy + r || x1 < qx || y1 < qy;
            }
        }
        beyond_outer += outside_outer ? 1 : 0;
        std::multiset<uint64_t> got;
        index.Visit(query, [&](uint32_t, uint64_t offset) { got.insert(offset); });
        EXPECT_EQ(got, want) << "query " << n;
        const int64_t first = index.FirstHit(query);
        EXPECT_EQ(first >= 0, !want.empty()) << "query " << n;
    }
    // Queries whose hits include a ping wholly outside the outer ring's bounds.
    EXPECT_GT(beyond_outer, 20) << beyond_outer;
}

// A file of format version 9 (layout-7 pings, no stored ping index) gets its index built from
// its pings; a current file without a stored index gets none.
// A box query whose edges run through the footprints' corners and along their corner boxes'
// sides, exactly, one unit in the last place inside or outside, or across: the index answers
// as the full test of every footprint does, slim turned footprints and segments included
// (their corner boxes hold much they do not cover).
TEST(SpatialIndex, BoxesThroughTheFootprintsCornersGetTheFullAnswer)
{
    using namespace collection_test;
    std::mt19937 rng(771);
    std::uniform_real_distribution<double> at(-100.0, 100.0);
    std::uniform_real_distribution<double> length(0.0, 60.0);
    std::uniform_real_distribution<double> angle(0.0, 2 * M_PI);
    PingIndex records;
    for (uint32_t i = 0; i < 600; ++i) {
        PingIndex::PingIndexRecord r;
        r.origin_x = 500000.0 + at(rng);
        r.origin_y = 6000000.0 + at(rng);
        r.length = length(rng);
        // Segments, slim and wide bodies; every fifth lies along an axis.
        r.width = i % 3 == 0 ? 0.0 : (i % 3 == 1 ? 0.05 * r.length : 0.5 * r.length);
        const double a = i % 5 == 0 ? (i % 4) * M_PI / 2 : angle(rng);
        r.direction_x = std::cos(a);
        r.direction_y = std::sin(a);
        r.system_id = i % 3;
        r.file_offset = 1000 + i;
        records.records.push_back(r);
    }
    const SpatialIndex index(records);
    ASSERT_EQ(index.TreeSize(), records.records.size());

    std::vector<cg::rectangle> footprints;
    for (const auto& r : records.records) {
        footprints.push_back(index.RectangleOf(r));
    }
    auto nudge = [](double v, int ulps) {
        for (; ulps > 0; --ulps) {
            v = std::nextafter(v, HUGE_VAL);
        }
        for (; ulps < 0; ++ulps) {
            v = std::nextafter(v, -HUGE_VAL);
        }
        return v;
    };
    std::uniform_int_distribution<int> pick(0, static_cast<int>(footprints.size()) - 1);
    std::uniform_int_distribution<int> ulps(-2, 2);
    std::uniform_real_distribution<double> reach(0.0, 40.0);
    int queries = 0;
    int hits = 0;
    int decided_by_spans = 0;
    for (int n = 0; n < 3000; ++n) {
        const cg::rectangle& f = footprints[static_cast<size_t>(pick(rng))];
        const auto [x0, y0, x1, y1] = f.bounds();
        const cg::point_2d c = f.corner(n % 4);
        // Edges on the corner box's sides or through a corner, the other edges far or near.
        double q[4] = {x0, y0, x1, y1};
        switch ((n / 4) % 5) {
        case 0: // from a corner
            q[0] = c.x; q[1] = c.y; q[2] = c.x + reach(rng); q[3] = c.y + reach(rng);
            break;
        case 1: // to a corner
            q[2] = c.x; q[3] = c.y; q[0] = c.x - reach(rng); q[1] = c.y - reach(rng);
            break;
        case 2: // across, from a corner's height
            q[0] = x0 - reach(rng); q[2] = x1 + reach(rng); q[1] = c.y; q[3] = c.y + reach(rng);
            break;
        case 3: // across, to a corner's abscissa
            q[1] = y0 - reach(rng); q[3] = y1 + reach(rng); q[0] = c.x - reach(rng); q[2] = c.x;
            break;
        default: // on the box's sides
            q[0] = c.x - 0.5 * reach(rng); q[1] = y0; q[2] = c.x + 0.5 * reach(rng); q[3] = y1;
            break;
        }
        for (double& v : q) {
            v = nudge(v, ulps(rng));
        }
        if (q[0] > q[2] || q[1] > q[3]) {
            continue;
        }
        const cg::region query = cg::region::from_box(q[0], q[1], q[2], q[3]);
        std::multiset<uint64_t> want;
        for (size_t i = 0; i < footprints.size(); ++i) {
            if (query.intersects(footprints[i])) {
                want.insert(records.records[i].file_offset);
            }
        }
        std::multiset<uint64_t> got;
        std::map<uint64_t, uint32_t> systems;
        index.Visit(query, [&](uint32_t system, uint64_t offset) {
            got.insert(offset);
            systems[offset] = system;
        });
        ASSERT_EQ(got, want) << "query " << n << " " << q[0] << " " << q[1] << " " << q[2] << " " << q[3];
        for (const auto& [offset, system] : systems) {
            EXPECT_EQ(system, (offset - 1000) % 3);
        }
        const int64_t first = index.FirstHit(query);
        EXPECT_EQ(first >= 0, !want.empty());
        ++queries;
        hits += static_cast<int>(want.size());
        // The queries across a footprint's corner box are where the boxes alone decide.
        decided_by_spans += (n / 4) % 5 == 2 || (n / 4) % 5 == 3 ? 1 : 0;
    }
    EXPECT_GT(queries, 2000);
    EXPECT_GT(hits, 3 * queries);
    EXPECT_GT(decided_by_spans, 600);
}

// Footprints a hair's breadth from a query box that crosses their corner boxes: a segment
// rising 1e-7 m over 100 m (a thin wedge of its box), with the box's low side 1e-8 m (ten
// units in the last place at these coordinates) under the query's; and the same turned by a
// quarter. Only the full test can tell, and the index must not guess from the boxes.
TEST(SpatialIndex, AFootprintJustMissingABoxAcrossItsCornerBoxIsNoHit)
{
    using namespace collection_test;
    const double a = 1e-9; // radians: rises 1e-7 m over 100 m
    PingIndex records;
    auto add = [&](double x, double y, double dx, double dy, uint32_t offset) {
        PingIndex::PingIndexRecord r;
        r.origin_x = x;
        r.origin_y = y;
        r.length = 100.0;
        r.width = 0.0;
        r.direction_x = dx;
        r.direction_y = dy;
        r.system_id = 1;
        r.file_offset = offset;
        records.records.push_back(r);
    };
    add(500000.0, 6000000.0, std::cos(a), std::sin(a), 10);     // along x
    add(510000.0, 6000000.0, -std::sin(a), std::cos(a), 20);    // along y
    const SpatialIndex index(records);
    const struct {
        const char* what;
        double q[4];
        bool meets;
    } cases[] = {
        // At x up to 500050 the first segment is at most 5e-8 m above 6000000.
        {"above the near half", {499990.0, 6000000.0 + 6e-8, 500050.0, 6000001.0}, false},
        {"above the near half, lower", {499990.0, 6000000.0 + 4e-8, 500050.0, 6000001.0}, true},
        {"above the whole", {499990.0, 6000000.0 + 6e-8, 500200.0, 6000001.0}, true},
        // The second lies left of 510000 by at most 5e-8 m below y 6000050.
        {"left of the near half", {509999.0, 5999990.0, 510000.0 - 6e-8, 6000050.0}, false},
        {"left of the near half, closer", {509999.0, 5999990.0, 510000.0 - 4e-8, 6000050.0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const cg::region query = cg::region::from_box(c.q[0], c.q[1], c.q[2], c.q[3]);
        int brute = 0;
        for (const auto& r : records.records) {
            brute += query.intersects(index.RectangleOf(r)) ? 1 : 0;
        }
        ASSERT_EQ(brute, c.meets ? 1 : 0) << "the full test disagrees with the geometry";
        int got = 0;
        index.Visit(query, [&](uint32_t, uint64_t) { ++got; });
        EXPECT_EQ(got, brute);
        EXPECT_EQ(index.FirstHit(query) >= 0, c.meets);
    }
}

// Rows of long turned footprints, like the swaths of a survey, and queries whose edges cut the
// rows (hits the boxes cannot decide among hits they can, far more than a few in a row), by
// boxes, turned rectangles and triangles: every hit the full test of each footprint finds, and
// handed out in the tree's order, which is the order the whole plane's query hands them out
// in, with FirstHit's answer the first of them.
TEST(SpatialIndex, HitsComeInTheTreesOrderWhateverDecidesThem)
{
    using namespace collection_test;
    std::mt19937 rng(7701);
    std::uniform_real_distribution<double> turn(-0.3, 0.3);
    PingIndex records;
    for (uint32_t i = 0; i < 3000; ++i) {
        PingIndex::PingIndexRecord r;
        const double a = M_PI / 2 + turn(rng); // across the rows
        r.length = 60.0;
        r.width = i % 4 == 0 ? 0.0 : 0.3;
        r.direction_x = std::cos(a);
        r.direction_y = std::sin(a);
        r.origin_x = 500000.0 + 0.5 * (i % 200) - 0.5 * r.length * r.direction_x;
        r.origin_y = 6000000.0 + 3.0 * (i / 200) - 0.5 * r.length * r.direction_y;
        r.system_id = i % 2;
        r.file_offset = 100 + 7 * i;
        records.records.push_back(r);
    }
    const SpatialIndex index(records);
    std::vector<cg::rectangle> footprints;
    for (const auto& r : records.records) {
        footprints.push_back(index.RectangleOf(r));
    }
    std::map<uint64_t, size_t> place; // offset -> its place in the tree's order
    index.Visit(cg::region(true), [&](uint32_t, uint64_t offset) { place.emplace(offset, place.size()); });
    ASSERT_EQ(place.size(), records.records.size());

    std::uniform_real_distribution<double> x(499990.0, 500100.0);
    std::uniform_real_distribution<double> y(5999960.0, 6000040.0);
    std::uniform_real_distribution<double> size(2.0, 40.0);
    std::uniform_real_distribution<double> angle(0.0, 2 * M_PI);
    int long_mixed = 0;
    for (int n = 0; n < 300; ++n) {
        const double qx = x(rng), qy = y(rng), s = size(rng);
        cg::region query;
        switch (n % 3) {
        case 0: query = cg::region::from_box(qx, qy, qx + s, qy + 0.5 * s); break;
        case 1: {
            const double a = angle(rng);
            query = cg::region::from_rectangle({qx, qy, s, 0.5 * s, std::cos(a), std::sin(a)});
            break;
        }
        default:
            query = cg::region::from_rings(
                {cg::area_ring{{{qx, qy}, {qx + s, qy + 0.2 * s}, {qx + 0.3 * s, qy + s}}, false}});
            break;
        }
        std::multiset<uint64_t> want;
        for (size_t i = 0; i < footprints.size(); ++i) {
            if (query.intersects(footprints[i])) {
                want.insert(records.records[i].file_offset);
            }
        }
        std::vector<uint64_t> order;
        index.Visit(query, [&](uint32_t system, uint64_t offset) {
            order.push_back(offset);
            EXPECT_EQ(system, (offset - 100) / 7 % 2);
        });
        ASSERT_EQ(std::multiset<uint64_t>(order.begin(), order.end()), want) << "query " << n;
        for (size_t i = 1; i < order.size(); ++i) {
            ASSERT_LT(place.at(order[i - 1]), place.at(order[i])) << "query " << n << ", hit " << i;
        }
        const int64_t first = index.FirstHit(query);
        EXPECT_EQ(first, order.empty() ? -1 : static_cast<int64_t>(order.front())) << "query " << n;
        // Hits the boxes leave to the full test are footprints crossing the query's edges:
        // among many hits, and some footprints met by the bounds are no hits.
        size_t met = 0;
        for (const auto& f : footprints) {
            const auto [x0, y0, x1, y1] = f.bounds();
            met += x0 <= query.max_x() && x1 >= query.min_x() && y0 <= query.max_y() && y1 >= query.min_y() ? 1 : 0;
        }
        long_mixed += order.size() > 64 && met > order.size() ? 1 : 0;
    }
    EXPECT_GT(long_mixed, 100);
}

// Small footprints strewn over an area, enough for a tree of several levels with a short last
// group on each, and queries from a metre to the whole area (boxes holding whole groups of
// footprints among them): every hit the full test of each footprint finds, in the order in
// which Boost.Geometry's r-tree, bulk-loaded over the same corner boxes, hands out its values.
TEST(SpatialIndex, HitsComeInTheOrderOfTheRtreeOverTheSameBoxes)
{
    using namespace collection_test;
    std::mt19937 rng(7702);
    std::uniform_real_distribution<double> at(0.0, 400.0);
    std::uniform_real_distribution<double> length(0.0, 8.0);
    std::uniform_real_distribution<double> angle(0.0, 2 * M_PI);
    PingIndex records;
    for (uint32_t i = 0; i < 5000; ++i) {
        PingIndex::PingIndexRecord r;
        r.origin_x = 500000.0 + at(rng);
        r.origin_y = 6000000.0 + at(rng);
        r.length = length(rng);
        r.width = i % 3 == 0 ? 0.0 : 0.4 * r.length;
        const double a = i % 5 == 0 ? 0.0 : angle(rng);
        r.direction_x = std::cos(a);
        r.direction_y = std::sin(a);
        r.system_id = i % 2;
        r.file_offset = i; // the record's number
        records.records.push_back(r);
    }
    const SpatialIndex index(records);
    ASSERT_EQ(index.TreeSize(), records.records.size());
    std::vector<cg::rectangle> footprints;
    std::vector<SpatialIndex::Value> values;
    for (uint32_t i = 0; i < records.records.size(); ++i) {
        footprints.push_back(index.RectangleOf(records.records[i]));
        const auto [x0, y0, x1, y1] = footprints.back().bounds();
        values.emplace_back(SpatialIndex::Box({x0, y0}, {x1, y1}), i);
    }
    std::vector<size_t> rank(values.size());
    {
        const SpatialIndex::Tree tree(values.begin(), values.end());
        std::vector<SpatialIndex::Value> order;
        tree.query(boost::geometry::index::satisfies([](const SpatialIndex::Value&) { return true; }),
                   std::back_inserter(order));
        ASSERT_EQ(order.size(), values.size());
        for (size_t k = 0; k < order.size(); ++k) {
            rank[order[k].second] = k;
        }
    }

    const double sizes[] = {1.0, 10.0, 60.0, 200.0, 500.0};
    std::uniform_real_distribution<double> start(-50.0, 400.0);
    size_t most_hits = 0;
    for (int n = 0; n < 225; ++n) {
        const double s = sizes[n % 5];
        const double qx = 500000.0 + start(rng), qy = 6000000.0 + start(rng);
        cg::region query;
        switch (n / 5 % 3) {
        case 0: query = cg::region::from_box(qx, qy, qx + s, qy + 0.7 * s); break;
        case 1: {
            const double a = angle(rng);
            query = cg::region::from_rectangle({qx, qy, s, 0.5 * s, std::cos(a), std::sin(a)});
            break;
        }
        default:
            query = cg::region::from_rings(
                {cg::area_ring{{{qx, qy}, {qx + s, qy + 0.2 * s}, {qx + 0.3 * s, qy + s}}, false}});
            break;
        }
        if (n == 0) {
            query = cg::region(true);
        }
        std::multiset<uint64_t> want;
        for (size_t i = 0; i < footprints.size(); ++i) {
            if (query.intersects(footprints[i])) {
                want.insert(i);
            }
        }
        std::vector<uint64_t> got;
        index.Visit(query, [&](uint32_t system, uint64_t i) {
            got.push_back(i);
            EXPECT_EQ(system, i % 2);
        });
        ASSERT_EQ(std::multiset<uint64_t>(got.begin(), got.end()), want) << "query " << n;
        for (size_t k = 1; k < got.size(); ++k) {
            ASSERT_LT(rank[got[k - 1]], rank[got[k]]) << "query " << n << ", hit " << k;
        }
        EXPECT_EQ(index.FirstHit(query), got.empty() ? -1 : static_cast<int64_t>(got.front())) << "query " << n;
        most_hits = std::max(most_hits, n == 0 ? 0 : got.size());
    }
    EXPECT_GT(most_hits, 3000u) << "no query held most of the area";
}

TEST(SpatialIndex, BuiltFromThePingsOfAnOldFile)
{
    using namespace collection_test;
    Scratch scratch("old");
    const fs::path path = scratch.folder / "old.spd2";
    PingIndex expected;
    {
        SpdFile file;
        ASSERT_TRUE(file.Open(path, SpdFile::kCreate));
        std::mt19937 rng(5);
        for (uint32_t k = 0; k < 30; ++k) {
            CPing ping = swath_ping(rng, 300000.0 + 3.0 * k, 6000000.0 + k, 0.1 * k, k % 10 == 4 ? 0 : 25, k);
            const uint32_t system = 10 + k % 2;
            ASSERT_TRUE(file.File().append_record({kStreamPings, system, 1}, 7, &ping));
            expected.AddPing(system, 1, static_cast<uint64_t>(file.LastPacketPosition()), ping);
            ASSERT_TRUE(file.File().append_record({kStreamRawPings, system, 1}, 1, &ping.raw_footprints));
        }
        ASSERT_TRUE(file.WriteHistoryItem(CHistoryItem(kHistoryRecording, unix_time(1.7e9), unix_time(1.7e9 + 5))));
        ASSERT_TRUE(file.Close());
    }
    const fs::path current = scratch.folder / "current.spd2";
    fs::copy_file(path, current);
    {
        std::fstream header(path, std::ios::binary | std::ios::in | std::ios::out);
        const int32_t version = 9;
        header.seekp(4);
        header.write(reinterpret_cast<const char*>(&version), 4);
    }
    SPDFileCollection collection(std::vector<fs::path>{path, current}, true, false);
    ASSERT_EQ(collection.Size(), 2u);
    const size_t old = collection.Entry(0).format_version == 9 ? 0 : 1;
    ASSERT_EQ(collection.Entry(old).format_version, 9);
    SpdFile& file = *collection.Entry(old).file;
    ASSERT_TRUE(file.File().seek_to(300));
    ASSERT_TRUE(collection.LoadSpatialIndex(old));
    EXPECT_EQ(file.File().io().tell(), 300) << "the read position is kept";
    const PingIndex& built = collection.Entry(old).spatial_index->Index();
    ASSERT_EQ(built.records.size(), expected.records.size());
    EXPECT_EQ(built.records.size(), 27u) << "one record per ping with beams";
    for (size_t i = 0; i < built.records.size(); ++i) {
        const auto& got = built.records[i];
        const auto& want = expected.records[i];
        EXPECT_EQ(got.file_offset, want.file_offset);
        EXPECT_EQ(got.system_id, want.system_id);
        EXPECT_EQ(got.ping_number, want.ping_number);
        // Layout 7 keeps the offsets packed (centimetres at the default resolution), so the
        // rectangle may start at another corner: compare the boxes of their corners.
        auto box = [](const PingIndex::PingIndexRecord& r) {
            return cg::rectangle{r.origin_x, r.origin_y, r.length, r.width, r.direction_x, r.direction_y}.bounds();
        };
        const auto a = box(got);
        const auto b = box(want);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(a[k], b[k], 0.02) << "record " << i << ", " << k;
        }
    }
    EXPECT_FALSE(collection.LoadSpatialIndex(1 - old)) << "format 12 without a stored index";
    EXPECT_EQ(collection.Entry(1 - old).spatial_index, nullptr);
    EXPECT_EQ(BuildSpatialIndex(*collection.Entry(1 - old).file), nullptr);

    // A ping in the middle that can be neither viewed nor decoded (its offset count runs past
    // the packet): no index at all, rather than one that leaves out the rest of the file.
    const uint32_t middle = expected.records[12].file_offset;
    {
        std::fstream bytes(path, std::ios::binary | std::ios::in | std::ios::out);
        const uint32_t huge = 0x7FFFFFFF;
        bytes.seekp(static_cast<std::streamoff>(middle + 14 + 95));
        bytes.write(reinterpret_cast<const char*>(&huge), 4);
    }
    SPDFileCollection damaged(std::vector<fs::path>{path}, true, false);
    ASSERT_EQ(damaged.Size(), 1u);
    EXPECT_FALSE(damaged.LoadSpatialIndex(0));
    EXPECT_EQ(damaged.Entry(0).spatial_index, nullptr);
    EXPECT_EQ(damaged.SpatialIndexCount(), 0);
}

// The attribute catalogue a reader offers follows its options and the attributes asked for.
TEST(PingReader, AttributeCatalogueFollowsTheOptions)
{
    using namespace collection_test;
    SPDFileCollection empty;
    PingReader reader(empty);
    const auto& catalogue = GetPredefinedPingAttributes();
    auto names = [&]() {
        std::vector<std::string> out;
        for (const AttributeDefinition& d : reader.Attributes().Definitions()) {
            out.push_back(d.name);
        }
        return out;
    };
    // Raw ping data by default: the 16 base attributes and the two raw ones.
    EXPECT_EQ(names(), (std::vector<std::string>{"FileIndex", "FileOffset", "SystemId", "TransducerId", "PingId",
                                                 "PingNumber", "BeamId", "BeamIndex", "FootprintStatus", "Quality",
                                                 "Intensity", "PositionValidated", "Tide", "Time", "TransducerDepth",
                                                 "SoundVelocityUsedByEchoSounder", "PositionRaw", "TravelTime"}));
    // Asking for TPU turns its packets on; asking for something else turns them off again;
    // an option set by the caller stays.
    AttributeSet tpu;
    tpu.Add(catalogue[14]);
    tpu.Add(catalogue[0]); // already in the base: no change
    reader.SetAttributes(tpu);
    EXPECT_EQ(reader.Attributes().Count(), 19);
    EXPECT_GE(reader.Attributes().ColumnOfId(14), 0);
    reader.SetLaunchAngles(true);
    AttributeSet other;
    other.Add(catalogue[24]);
    reader.SetAttributes(other);
    EXPECT_LT(reader.Attributes().ColumnOfId(14), 0) << "TPU only the request had turned on";
    EXPECT_GE(reader.Attributes().ColumnOfId(19), 0) << "launch angles set by the caller";
    EXPECT_GE(reader.Attributes().ColumnOfId(24), 0);
    EXPECT_EQ(reader.Attributes().Count(), 20);
}

// With node data needed, each viewed ping carries its transducer's node sample at its time:
// the tide comes from the node.
TEST(PingReader, AttachesTheNodeSampleOfEachPing)
{
    using namespace collection_test;
    Scratch scratch("nodes");
    const fs::path path = scratch.folder / "nodes.spd2";
    write_node_sample(path);
    SPDFileCollection collection(std::vector<fs::path>{path}, true, false);
    PingReader reader(collection);
    std::vector<float> tides;
    EXPECT_TRUE(reader.ForEachPing([&](const IPing& ping) { tides.push_back(ping.GetTide()); }));
    EXPECT_EQ(tides, std::vector<float>(12, 0.0f)) << "the stored tide without node data";
    AttributeSet motion;
    motion.Add(GetPredefinedPingAttributes()[23]);
    reader.SetAttributes(motion);
    EXPECT_TRUE(reader.NodeDataNeeded());
    tides.clear();
    EXPECT_TRUE(reader.ForEachPing([&](const IPing& ping) {
        ASSERT_NE(ping.GetNodeLink(), nullptr);
        tides.push_back(ping.GetTide());
    }));
    ASSERT_EQ(tides.size(), 12u);
    for (size_t k = 0; k < tides.size(); ++k) {
        EXPECT_FLOAT_EQ(tides[k], 0.1f * static_cast<float>(k)) << k;
    }
    reader.SetAttributes(AttributeSet());
    EXPECT_FALSE(reader.NodeDataNeeded()) << "only the request had asked for it";
}

// A whole file of the independent writer (spd2/tests/data/spd2_oracle.py, Python's struct):
// two pings of one stream, the first with TPU, launch angles and an "Intensity" attribute
// packet, the second with its attribute packet only.
TEST(PingReader, ReadsTheIndependentWritersFile)
{
    using namespace collection_test;
    VEXLO_REQUIRE_PYTHON();
    Scratch scratch("python");
    const fs::path path = scratch.folder / "python.spd2";
    ASSERT_NO_FATAL_FAILURE(write_independent_file(path));
    SPDFileCollection collection(std::vector<fs::path>{path}, true, true);
    ASSERT_EQ(collection.Size(), 1u);
    EXPECT_EQ(collection.TotalPingCount(), 2);
    PingReader reader(collection);
    reader.SetTpu(true);
    reader.SetLaunchAngles(true);
    AttributeSet intensity;
    intensity.Add(GetPredefinedPingAttributes()[13]);
    reader.SetAttributes(intensity);
    std::vector<size_t> packets;
    std::shared_ptr<RawPingMemory> memory;
    while (reader.Next(memory)) {
        packets.push_back(memory->packets.size());
        const auto ping = reader.MakePing(memory);
        const auto* view = dynamic_cast<const PingView*>(ping.get());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetSystemId(), 7u);
        EXPECT_EQ(view->GetTransducerId(), 2u);
        EXPECT_EQ(view->GetPingId(), 4242u);
        ASSERT_EQ(view->GetBeamCount(), 3u);
        EXPECT_EQ(static_cast<int16_t>(view->GetBeamId(2)), -5);
        EXPECT_GE(view->Attributes().ColumnOfId(13), 0) << "the attribute packet was taken";
        if (packets.size() == 1) {
            EXPECT_TRUE(view->HasTpu());
            EXPECT_TRUE(view->HasLaunchAngles());
            EXPECT_NEAR(view->GetHorizontalTpu(1), 1.234, 1e-3);
            EXPECT_THROW(view->GetVerticalTpu(2), std::out_of_range) << "two TPU values for three beams";
        } else {
            EXPECT_FALSE(view->HasTpu());
        }
    }
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(packets, (std::vector<size_t>{4, 2}));
}
