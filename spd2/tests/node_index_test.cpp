// Reference nodes and their list, fixes, the extents filler and the ping index: written and
// read against the independent encoder, the time index and interpolation, and the refusal of
// file offsets the index cannot hold.
#include "spd2/records/extents_filler.h"
#include "spd2/records/fix_data.h"
#include "spd2/records/node.h"
#include "spd2/records/ping_index.h"
#include "spd2/records/system.h"
#include "spd2/tests/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

using namespace Vexlo;
using namespace Vexlo::Spd2;
using spd2_test::hex;
using spd2_test::record;

namespace node_index_test {

constexpr double kT1 = 5097600000.5;
constexpr double kT2 = 5097600001.5;

// The encoder's NODE sample at a time.
CSPDNodeData sample_at(double t)
{
    ByteVector bytes = record("node_layout5");
    ByteVectorArchive archive(bytes);
    CSPDNodeData d;
    d.Read(archive, 5, MakeNodeAttributeSet());
    d.time.SetTotalSeconds(t);
    return d;
}

CSPDNodeData simple_sample(double t, double x)
{
    CSPDNodeData d;
    d.time.SetTotalSeconds(t);
    d.SetPosition(3, x, 2.0 * x, -x);
    return d;
}

CPing ping_at(std::initializer_list<std::array<double, 3>> positions, uint32_t status = StatusBits::kActive)
{
    CPing p;
    p.ResizeBeams(static_cast<uint32_t>(positions.size()));
    uint32_t i = 0;
    for (const auto& xyz : positions) {
        p.SetBeamOffset(i, xyz[0], xyz[1], xyz[2], false);
        p.raw_footprints.footprints[i].SetOffsets(xyz[0], xyz[1], xyz[2]);
        p.beams[i].MutableStatus().status = status;
        ++i;
    }
    return p;
}

} // namespace node_index_test

using namespace node_index_test;

TEST(NodeRecord, BothLayoutsAgainstTheEncoder)
{
    REQUIRE_ORACLE();
    CSPDNode node;
    node.object_id = 70001;
    node.node_id = 12;
    ASSERT_TRUE(node.AddNodeData(sample_at(kT1), false));
    ASSERT_TRUE(node.AddNodeData(sample_at(kT2), false));
    // The stored packet holds three samples, the last a repeat of the first time.
    ByteVector stored = record("node_record_layout2");
    ByteVector expected(stored.begin(), stored.end() - 119);
    const int32_t two = 2;
    std::memcpy(expected.data() + 9, &two, 4);
    EXPECT_EQ(hex(spd2_test::written(node)), hex(expected));
    EXPECT_EQ(hex(spd2_test::written(node, 2)), hex(expected));

    CSPDNode read;
    spd2_test::read_all(read, stored);
    EXPECT_EQ(read.RecordCount(), 2u); // the repeated time is dropped
    EXPECT_EQ(read, node);

    CSPDNode old;
    old.object_id = 70001;
    old.node_id = 12;
    old.AddNodeData(sample_at(kT1), false);
    old.AddNodeData(sample_at(5097600002.0), false);
    EXPECT_EQ(hex(spd2_test::written(old, 1)), hex(record("node_record_layout1")));
    CSPDNode old_read;
    spd2_test::read_all(old_read, record("node_record_layout1"));
    ASSERT_EQ(old_read.RecordCount(), 2u);
    EXPECT_EQ(old_read.Record(1).time.GetTotalSeconds(), 5097600002.0);

    for (int32_t version : {3, -1}) {
        ByteVector out;
        ByteVectorArchive archive(out);
        EXPECT_THROW(node.serialize_to(archive, version), IArchiveException);
        EXPECT_TRUE(out.empty());
    }
    ByteVector bad = stored;
    bad[0] = 3;
    EXPECT_EQ(spd2_test::read_failure(read, bad), std::make_pair(7, spd2_test::failure_text(7, "SPD NODE")));
    ByteVector huge = stored;
    const int32_t count = 0x7FFFFFFF;
    std::memcpy(huge.data() + 9, &count, 4);
    EXPECT_EQ(spd2_test::read_failure(read, huge).first, 7);
    EXPECT_EQ(read.RecordCount(), 2u); // unchanged by the refused read
}

TEST(NodeRecord, ReadingStartsAFreshTimeIndex)
{
    REQUIRE_ORACLE();
    // A node whose index already knows the first stored time: every stored sample is kept.
    CSPDNode node;
    node.AddNodeData(sample_at(kT1), false);
    node.AddNodeData(simple_sample(1.0, 1.0), true);
    spd2_test::read_all(node, record("node_record_layout2"));
    ASSERT_EQ(node.RecordCount(), 2u);
    EXPECT_EQ(node.IndexOfTime(kT1), 0);
    EXPECT_EQ(node.IndexOfTime(kT2), 1);
    EXPECT_EQ(node.TimeIndex().size(), 2u);
}

TEST(NodeRecord, TimeIndexAndInterpolation)
{
    CSPDNode node;
    for (double t : {10.0, 20.0, 30.0}) {
        EXPECT_TRUE(node.AddNodeData(simple_sample(t, t), false));
    }
    EXPECT_FALSE(node.AddNodeData(simple_sample(20.0, 99.0), false));
    EXPECT_EQ(node.RecordCount(), 3u);
    EXPECT_EQ(node.IndexOfTime(10.0), 0);
    EXPECT_EQ(node.IndexOfTime(30.0), 2);
    EXPECT_EQ(node.IndexOfTime(15.0), -1);
    EXPECT_TRUE(node.AddNodeData(simple_sample(20.000001, 1.0), false)); // a new time
    EXPECT_EQ(node.RecordCount(), 4u);

    CSPDNode grid;
    for (double t : {10.0, 20.0, 30.0}) {
        grid.AddNodeData(simple_sample(t, t), false);
    }
    EXPECT_EQ(grid.NodeDataAt(5.0).validated[0], 10.0);
    EXPECT_EQ(grid.NodeDataAt(35.0).validated[0], 30.0);
    EXPECT_EQ(grid.NodeDataAt(20.0), grid.Record(1));
    EXPECT_DOUBLE_EQ(grid.NodeDataAt(25.0).validated[0], 25.0);
    EXPECT_DOUBLE_EQ(grid.NodeDataAt(12.5).reduced[1], 25.0);
    EXPECT_EQ(CSPDNode().NodeDataAt(1.0), CSPDNodeData());

    // Times entered without a sample count as present but point at no held sample.
    EXPECT_TRUE(grid.AddNodeData(simple_sample(40.0, 40.0), true));
    EXPECT_FALSE(grid.AddNodeData(simple_sample(40.0, 41.0), false));
    EXPECT_EQ(grid.IndexOfTime(40.0), -1);
    EXPECT_EQ(grid.RecordCount(), 3u);
    CSPDNode empty;
    EXPECT_TRUE(empty.AddNodeData(simple_sample(1.0, 1.0), true));
    EXPECT_EQ(empty.FindIndexedTime(1.0), -1);
    EXPECT_EQ(empty.RecordCount(), 0u);

    CSPDNode copy = grid;
    EXPECT_EQ(copy, grid);
    EXPECT_NE(copy.SharedRecord(0), grid.SharedRecord(0)); // a copy holds its own samples
    copy.MutableRecord(0).tide = 5;
    EXPECT_NE(copy, grid);
}

TEST(NodeList, AddFindAndOffer)
{
    CSPDNodeList list;
    CSPDNode bare;
    bare.node_id = 4;
    EXPECT_TRUE(list.AddNode(bare, false)); // unknown id: appended even without samples
    EXPECT_FALSE(list.AddNode(bare, false)); // known id without samples
    CSPDNode one = bare;
    one.AddNodeData(simple_sample(1.0, 1.0), false);
    EXPECT_TRUE(list.AddNode(one, true));
    EXPECT_FALSE(list.AddNode(one, true)); // the time is known now
    EXPECT_EQ(list.Size(), 1u);
    EXPECT_EQ(list.FindNode(4)->RecordCount(), 0u); // index only: no sample kept
    EXPECT_EQ(list.FindNode(-4), nullptr);
    EXPECT_EQ(list.FindNode(5), nullptr);

    CSystem system;
    CTransducer without;
    without.transducer_id = 1;
    without.node_id = 9;
    CTransducer with;
    with.transducer_id = 2;
    with.node_id = 4;
    system.AddTransducer(without);
    system.AddTransducer(with);
    EXPECT_EQ(list.FindNodeFor(with), list.FindNode(4));
    EXPECT_EQ(list.FindNodeFor(without), nullptr);
    EXPECT_EQ(list.FindNodeForSystem(system), list.FindNode(4));
    CTransducer negative;
    negative.node_id = 0x80000004u;
    EXPECT_EQ(list.FindNodeFor(negative), nullptr);

    // A ping linked to a sample of a listed node keeps it while the list grows and is copied.
    CSPDNode held;
    held.node_id = 8;
    held.AddNodeData(simple_sample(1.0, 7.0), false);
    list.AddNode(held, false);
    CPing ping;
    ping.AttachNodeData(list.FindNode(8)->SharedRecord(0));
    for (uint32_t id = 100; id < 200; ++id) {
        CSPDNode other;
        other.node_id = id;
        list.AddNode(other, false);
    }
    for (int k = 2; k < 100; ++k) {
        list.FindNode(8)->AddNodeData(simple_sample(k, k), false);
    }
    CSPDNodeList copy = list;
    list.Clear();
    ASSERT_NE(ping.GetNodeLink(), nullptr);
    EXPECT_EQ(ping.GetNodeLink()->validated[0], 7.0);
    EXPECT_EQ(ping.GetValidatedPosition().x, 0.0);
    EXPECT_EQ(copy.Size(), 102u);
}

// Times offered in any order are indexed as an ordered map of time to position would hold
// them: shuffled, reversed and repeated times, with and without samples, across the merges of
// late times into the index.
TEST(NodeRecord, TimesInAnyOrderIndexAsAnOrderedMap)
{
    CSPDNode node;
    std::map<double, int32_t> expected;
    std::vector<double> held; // the held samples' times by position
    uint64_t state = 11;
    auto offer = [&](double t, bool index_only) {
        const int32_t position = index_only ? -1 : static_cast<int32_t>(held.size());
        const bool fresh = expected.emplace(t, position).second;
        ASSERT_EQ(node.AddNodeData(simple_sample(t, t), index_only), fresh) << t;
        if (fresh && !index_only) {
            held.push_back(t);
        }
    };
    for (int i = 0; i < 3000; ++i) {
        offer(1000.0 + i, i % 7 == 3); // rising
    }
    for (int i = 6000; i > 0; --i) {
        offer(0.5 * i, false); // falling, every other one a repeat of a rising time
    }
    for (int i = 0; i < 5000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        offer(static_cast<double>((state >> 33) % 20000) * 0.25, i % 5 == 0);
    }
    ASSERT_EQ(node.RecordCount(), held.size());
    const std::vector<std::pair<double, int32_t>> index = node.TimeIndex();
    ASSERT_EQ(index.size(), expected.size());
    EXPECT_EQ(index, (std::vector<std::pair<double, int32_t>>(expected.begin(), expected.end())));
    for (const auto& [t, position] : expected) {
        ASSERT_EQ(node.FindIndexedTime(t), position) << t;
        if (position >= 0) {
            ASSERT_EQ(node.Record(static_cast<size_t>(position)).time.GetTotalSeconds(), t);
        }
    }
    EXPECT_EQ(node.FindIndexedTime(0.1), -1);

    CSPDNode copy = node;
    EXPECT_EQ(copy, node);
    EXPECT_EQ(copy.TimeIndex(), index);
}

// Samples decoded in their place in the node's storage are kept as AddNodeData keeps the same
// samples (the oracle: a second node fed through it): repeated times, failed decodes and
// decodes that throw leave nothing behind, also right where a new block of storage is begun
// (at 0, 16, 32 and 64 samples held), and every decode starts from a fresh sample.
TEST(NodeRecord, SamplesDecodedInPlaceAreKeptAsAddedOnes)
{
    enum Outcome { kDecoded, kFails, kThrows };
    CSPDNode placed;
    CSPDNode added;
    const std::set<size_t> boundaries = {0, 16, 32, 64};
    std::set<size_t> failed;
    std::set<size_t> thrown;
    const CSPDNodeData fresh;
    uint64_t state = 3;
    for (int i = 0; i < 300; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double t = static_cast<double>((state >> 33) % 200) * 0.5; // many times repeat
        const size_t held = added.RecordCount();
        Outcome outcome = kDecoded;
        if (boundaries.contains(held) && failed.insert(held).second) {
            outcome = kFails;
        } else if (boundaries.contains(held) && thrown.insert(held).second) {
            outcome = kThrows;
        }
        CSPDNodeData sample = simple_sample(t, i);
        sample.tide = static_cast<int16_t>(i);
        const auto decode = [&](CSPDNodeData& into) {
            EXPECT_TRUE(into == fresh) << i;
            into = sample;
            if (outcome == kThrows) {
                throw std::runtime_error("decode");
            }
            return outcome == kDecoded;
        };
        if (outcome == kThrows) {
            EXPECT_THROW(placed.AddDecodedNodeData(decode), std::runtime_error) << i;
        } else {
            const bool kept = placed.AddDecodedNodeData(decode);
            EXPECT_EQ(kept, outcome == kDecoded && added.AddNodeData(sample, false)) << i;
        }
    }
    EXPECT_EQ(failed.size(), boundaries.size());
    EXPECT_EQ(thrown.size(), boundaries.size());
    ASSERT_GT(added.RecordCount(), 100u);
    ASSERT_EQ(placed.RecordCount(), added.RecordCount());
    EXPECT_TRUE(placed == added);
    for (size_t k = 0; k < added.RecordCount(); ++k) {
        ASSERT_EQ(placed.SharedRecord(k)->tide, added.Record(k).tide) << k;
    }
}

// A linked sample stays valid and unchanged while its node grows, is read again, cleared or
// destroyed; changes through the node before that are seen by the link.
TEST(NodeRecord, LinkedSamplesOutliveTheirNode)
{
    REQUIRE_ORACLE();
    std::shared_ptr<const CSPDNodeData> first;
    std::shared_ptr<const CSPDNodeData> late;
    {
        CSPDNode node;
        node.Reserve(4);
        for (int k = 0; k < 5000; ++k) {
            node.AddNodeData(simple_sample(k, k), false);
        }
        first = node.SharedRecord(0);
        late = node.SharedRecord(4999);
        node.MutableRecord(0).tide = 12;
        EXPECT_THROW(node.SharedRecord(5000), std::out_of_range);
        for (int k = 5000; k < 40000; ++k) {
            node.AddNodeData(simple_sample(k, k), false);
        }
        EXPECT_EQ(first.get(), &node.Record(0)); // samples never move
        spd2_test::read_all(node, record("node_record_layout2"));
        EXPECT_EQ(node.RecordCount(), 2u);
        EXPECT_EQ(node.IndexOfTime(0.0), -1);
    }
    EXPECT_EQ(first->tide, 12);
    EXPECT_EQ(first->validated[0], 0.0);
    EXPECT_EQ(late->validated[0], 4999.0);
    EXPECT_EQ(late->reduced[1], 9998.0);
}

TEST(FixRecord, BothVersions)
{
    REQUIRE_ORACLE();
    CFixData fix(17, 5097600002.25);
    fix.x = 123456.5;
    fix.y = 6543210.25;
    fix.z = -3.75;
    EXPECT_EQ(hex(spd2_test::written(fix)), hex(record("fix_v2")));
    EXPECT_EQ(hex(spd2_test::written(fix, 1)), hex(record("fix_v2")));
    CFixData read;
    spd2_test::read_all(read, record("fix_v2"));
    EXPECT_EQ(read, fix);
    spd2_test::read_all(read, record("fix_v1"));
    EXPECT_EQ(read.fix_number, -3);
    EXPECT_EQ(read.time, 5097600001.5);
    EXPECT_EQ(read.x, 123456.5); // kept
    ByteVector bad = record("fix_v2");
    bad[0] = 3;
    EXPECT_EQ(spd2_test::read_failure(read, bad), std::make_pair(7, spd2_test::failure_text(7, "SPD FIX")));
    CVEXLOTime invalid;
    read.Set(4, invalid);
    EXPECT_EQ(read.time, 0.0);
}

TEST(ExtentsFiller, GrowsBoxesByBeamPositions)
{
    SystemExtentsContainer container;
    ExtentsFiller filler(container);
    filler.Add(1, 2, ping_at({{0.0, 0.0, 0.0}}));
    ASSERT_EQ(container.entries.size(), 1u); // the pair's entry, nothing counted
    EXPECT_EQ(container.entries[0].raw_count, 0u);
    EXPECT_EQ(container.entries[0].validated_box, Box{});

    filler.Add(1, 2, ping_at({{5.0, -1.0, 2.0}, {3.0, 4.0, -6.0}}));
    const SystemExtents& e = container.entries[0];
    EXPECT_EQ(e.raw_count, 2u);
    EXPECT_EQ(e.validated_count, 2u);
    EXPECT_EQ(e.validated_box, (Box{3.0, -1.0, -6.0, 5.0, 4.0, 2.0}));
    // Overridden active (bit 31 with bit 18) counts as validated, rejected as inactive.
    filler.Add(1, 2, ping_at({{9.0, 9.0, 9.0}}, 0x80040000u));
    filler.Add(1, 2, ping_at({{-9.0, 0.5, 0.5}}, 0x00030000u));
    EXPECT_EQ(e.validated_count, 3u);
    EXPECT_EQ(e.validated_box[3], 9.0);
    EXPECT_EQ(e.inactive_count, 1u);
    EXPECT_EQ(e.inactive_box, (Box{-9.0, 0.5, 0.5, -9.0, 0.5, 0.5}));
    EXPECT_EQ(e.raw_count, 4u);
    filler.Add(3, 0, ping_at({{1.0, 1.0, 1.0}}));
    EXPECT_EQ(container.entries.size(), 2u);
    filler.Add(3, 0, CPing()); // no beams: nothing counted
    EXPECT_EQ(container.entries[1].raw_count, 1u);
    // A pair whose every ping has no beams is still listed, with empty boxes and counts 0,
    // through both the plain and the unpacked-positions form.
    filler.Add(4, 1, CPing());
    filler.Add(5, 2, CPing(), BeamPositions());
    ASSERT_EQ(container.entries.size(), 4u);
    for (size_t i : {2u, 3u}) {
        EXPECT_EQ(container.entries[i].system_id, i == 2 ? 4 : 5);
        EXPECT_EQ(container.entries[i].raw_count + container.entries[i].validated_count
                      + container.entries[i].inactive_count, 0u);
        EXPECT_EQ(container.entries[i].raw_box, Box{});
    }
}

namespace node_index_test {

// The filler's walk as it was first written (each point widening the entry in place, the
// status asked through the ping's interface), kept as the oracle of the walk that keeps the
// boxes in locals and reads a CPing's statuses directly.
void include_as_written(Box& box, uint32_t& count, const Position3& p)
{
    const double v[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
        if (count == 0) {
            box[k] = v[k];
            box[k + 3] = v[k];
        } else if (v[k] < box[k]) {
            box[k] = v[k];
        } else if (v[k] > box[k + 3]) {
            box[k + 3] = v[k];
        }
    }
    ++count;
}

void add_as_written(SystemExtents& e, const IPing& ping, const BeamPositions& positions)
{
    const auto origin = [](const Position3& p) { return p.x == 0.0 && p.y == 0.0 && p.z == 0.0; };
    for (uint32_t j = 0; j < ping.GetBeamCount(); ++j) {
        if (!origin(positions.raw[j])) {
            include_as_written(e.raw_box, e.raw_count, positions.raw[j]);
        }
        if (!origin(positions.validated[j])) {
            if (ping.GetBeamStatus(j).status & StatusBits::kActive) {
                include_as_written(e.validated_box, e.validated_count, positions.validated[j]);
            } else {
                include_as_written(e.inactive_box, e.inactive_count, positions.validated[j]);
            }
        }
    }
}

// A ping of another type than CPing: its statuses are asked through the interface.
class OtherPing : public CPing {};

bool same_bits(const Box& a, const Box& b)
{
    return std::memcmp(a.data(), b.data(), sizeof(Box)) == 0;
}

} // namespace node_index_test

TEST(ExtentsFiller, GrowsBoxesAsTheWalkWrittenFirst)
{
    using namespace node_index_test;
    // Positions with the origin, NaN, both zeros, repeated values and values that move either
    // corner; entries that start empty, from a box already grown, and from a box whose
    // minimum lies above its maximum (as a damaged file may hold).
    const double values[] = {0.0, -0.0, 1.5, -2.25, 1.5, 7.0, -9.5, std::numeric_limits<double>::quiet_NaN(), 3.0, -2.25};
    uint32_t seed = 7;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int start = 0; start < 3; ++start) {
        SystemExtents oracle(1, 2);
        if (start == 1) {
            oracle.raw_box = {-1.0, -1.0, -1.0, 1.0, 1.0, 1.0};
            oracle.validated_box = oracle.raw_box;
            oracle.raw_count = oracle.validated_count = 3;
        } else if (start == 2) {
            oracle.raw_box = {5.0, 5.0, 5.0, -5.0, -5.0, -5.0};
            oracle.inactive_box = oracle.raw_box;
            oracle.raw_count = oracle.inactive_count = 2;
        }
        SystemExtentsContainer own;
        own.entries.push_back(oracle);
        SystemExtentsContainer other = own;
        for (int round = 0; round < 20; ++round) {
            // A few beams first: a box is seen before other beams have hidden a difference.
            const uint32_t n = round < 4 ? static_cast<uint32_t>(round) : next() % 40;
            CPing ping;
            ping.ResizeBeams(n);
            BeamPositions positions;
            for (uint32_t j = 0; j < n; ++j) {
                ping.beams[j].MutableStatus().status = next() % 3 == 0 ? 0u : StatusBits::kActive;
                const auto pick = [&] { return values[next() % std::size(values)]; };
                positions.raw.push_back({pick(), pick(), pick()});
                positions.validated.push_back({pick(), pick(), pick()});
            }
            OtherPing view;
            static_cast<CPing&>(view) = ping;
            add_as_written(oracle, ping, positions);
            ExtentsFiller(own).Add(1, 2, ping, positions);
            ExtentsFiller(other).Add(1, 2, view, positions);
            for (const SystemExtents* e : {&own.entries[0], &other.entries[0]}) {
                EXPECT_TRUE(same_bits(e->raw_box, oracle.raw_box)) << start << " " << round;
                EXPECT_TRUE(same_bits(e->validated_box, oracle.validated_box)) << start << " " << round;
                EXPECT_TRUE(same_bits(e->inactive_box, oracle.inactive_box)) << start << " " << round;
                EXPECT_EQ(e->raw_count, oracle.raw_count);
                EXPECT_EQ(e->validated_count, oracle.validated_count);
                EXPECT_EQ(e->inactive_count, oracle.inactive_count);
            }
        }
    }
}

TEST(PingIndexRecord, WrittenAndReadAgainstTheEncoder)
{
    REQUIRE_ORACLE();
    PingIndex index;
    index.records = {{10.0, 20.0, 5.0, 1.5, 0.6, 0.8, 7, 100, 1.7e9, 4096},
                     {-1.0, 2.0, 0.0, 0.0, 1.0, 0.0, 0xFFFFFFFF, 101, 1.7e9 + 0.5, 0xFFFFFFFF}};
    EXPECT_EQ(hex(spd2_test::written(index)), hex(record("ping_index")));
    PingIndex read;
    read.records.resize(5);
    spd2_test::read_all(read, record("ping_index"));
    EXPECT_EQ(read.records, index.records);

    ByteVector other_version = record("ping_index");
    other_version[0] = 7;
    spd2_test::read_all(read, other_version);
    EXPECT_EQ(read.version, 7);
    EXPECT_EQ(hex(spd2_test::written(PingIndex())), "0100000000000000");

    ByteVector huge = record("ping_index");
    const uint32_t count = 0xFFFFFFFF;
    std::memcpy(huge.data() + 4, &count, 4);
    EXPECT_EQ(spd2_test::read_failure(read, huge).first, 7);
    EXPECT_EQ(read.records.size(), 2u);
}

TEST(PingIndexRecord, AddsPingsAndRefusesOffsetsBeyond4GiB)
{
    PingIndex index;
    CPing ping = ping_at({{0.0, 0.0, 1.0}, {3.0, 4.0, 1.0}});
    ping.ping_number = 12;
    ping.SetTime(40587.0 * 86400.0);
    ASSERT_TRUE(index.AddPing(7, 1, 0xFFFFFFFFull, ping));
    const PingIndex::PingIndexRecord& r = index.records.back();
    EXPECT_EQ(r.time, 0.0);
    EXPECT_EQ(r.system_id, 7u);
    EXPECT_EQ(r.ping_number, 12u);
    EXPECT_EQ(r.file_offset, 0xFFFFFFFFu);
    EXPECT_EQ(r.length, 5.0);
    EXPECT_EQ(r.direction_x, 0.6);

    EXPECT_THROW(index.AddPing(7, 1, 0x100000000ull, ping), std::out_of_range);
    EXPECT_FALSE(index.AddPing(7, 1, 8, CPing()));
    CPing lost = ping_at({{std::nan(""), 1.0, 1.0}});
    EXPECT_FALSE(index.AddPing(7, 1, 8, lost));
    EXPECT_EQ(index.records.size(), 1u);

    ping.SetStreamKeys(9, 2);
    ping.file_offset = 77;
    ASSERT_TRUE(index.Add(ping));
    EXPECT_EQ(index.records.back().system_id, 9u);
    EXPECT_EQ(index.records.back().file_offset, 77u);
}

TEST(PingIndexRecord, TimeSlices)
{
    auto record_of = [](uint32_t system, double time) {
        PingIndex::PingIndexRecord r;
        r.system_id = system;
        r.time = time;
        return r;
    };
    PingIndex index;
    index.records = {record_of(1, 100.000), record_of(1, 100.001), record_of(2, 100.0005), record_of(2, 100.0012)};
    auto slices = index.GetTimeSlices(1.0, {});
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_EQ(slices[0].size(), 4u);
    EXPECT_TRUE(index.GetTimeSlices(1.0, {5}).empty());
    EXPECT_TRUE(index.GetTimeSlices(0.0, {}).empty());
    EXPECT_TRUE(index.GetTimeSlices(std::nan(""), {}).empty());

    // A gap is filled with the records nearest in time until a filling slice reaches the
    // last time: t = 1 to 5 repeat 0, t = 6 takes 10 and 10.001, t = 7 to 9 add nothing.
    PingIndex gap;
    gap.records = {record_of(1, 0.0), record_of(1, 10.0), record_of(2, 10.001)};
    slices = gap.GetTimeSlices(1.0, {});
    ASSERT_EQ(slices.size(), 8u);
    EXPECT_EQ(slices[0].size(), 1u);
    EXPECT_EQ(slices[5][0].time, 0.0); // t = 5: 0 and 10 are as near; the first wins
    EXPECT_EQ(slices[6].size(), 2u);
    EXPECT_EQ(slices[6][0].time, 10.0);
    EXPECT_EQ(slices[7].size(), 2u);
    slices = gap.GetTimeSlices(1.0, {2});
    ASSERT_EQ(slices.size(), 1u);

    // Records whose time is not a number never stall the walk.
    PingIndex odd;
    odd.records = {record_of(1, 1.0), record_of(1, std::nan("")), record_of(1, 2.0)};
    slices = odd.GetTimeSlices(0.5, {});
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(slices[2][0].time, 2.0);

    // A step below the resolution of the times (doubles near 1e17 are 16 apart) cannot move
    // the slice time on: the walk goes on at the next record instead of repeating forever.
    PingIndex coarse;
    coarse.records = {record_of(1, 1e17), record_of(2, 1e17 + 64.0)};
    slices = coarse.GetTimeSlices(1e-3, {});
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0][0].system_id, 1u);
    EXPECT_EQ(slices[1][0].system_id, 2u);
}
