// The observation rings: order and refusal rules, the searches and interpolation, wrapping and
// calibration, loading from the host's buffer (also while another process writes it), and the
// lock the loader must leave to its caller.
#include "channel/ipc_record_buffer.h"
#include "foundation/time/time_conversions.h"
#include "platform/ipc/tests/ipc_test_support.h"
#include "setup/observations/ring_buffers.h"
#include "setup/observations/tests/host_peer.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>


namespace {

const CVEXLOTime kBase(2024, 1, 2, 0, 0, 0.0);

CVEXLOTime at(double seconds) { return kBase + seconds; }

SYSTEMTIME st(double seconds) { return TimeValueToSystemTime(at(seconds)); }

// The time of a record stamped at `seconds` (through the millisecond SYSTEMTIME).
CVEXLOTime rt(double seconds) { return CVEXLOTime(SystemTimeToTimeValue(st(seconds))); }

sNavBufEntry nav(double seconds, double value, float sd = 0.1f, int32_t id = 7)
{
    sNavBufEntry e{};
    e.tTime = st(seconds);
    e.nId = id;
    e.dValue = value;
    e.fStdDev = sd;
    return e;
}

sVRUBufEntry vru(double seconds, double roll, double pitch, double heave, int32_t flags = 7)
{
    sVRUBufEntry e{};
    e.tTime = st(seconds);
    e.nRollId = 9;
    e.dRoll = roll;
    e.dPitch = pitch;
    e.dHeave = heave;
    e.fRollStdDev = 0.1f;
    e.fPitchStdDev = 0.2f;
    e.fHeaveStdDev = 0.3f;
    e.nFlags = flags;
    return e;
}

std::vector<double> sorted_values(const CNavRingBuffer& ring)
{
    std::vector<double> out;
    for (int32_t i = 0; i < ring.GetCount(); ++i)
        out.push_back(ring.SortedRecord(i)->dValue);
    return out;
}

std::unique_ptr<CNavRingBuffer> ring_of(std::initializer_list<double> seconds, int32_t capacity = 10)
{
    auto ring = std::make_unique<CNavRingBuffer>(capacity);
    for (double s : seconds) {
        sNavBufEntry e = nav(s, s);
        EXPECT_TRUE(ring->AddRecord(e));
    }
    return ring;
}

TEST(RingBuffers, AddingKeepsTheNewestInTimeOrder)
{
    auto ring_owner = ring_of({1, 2, 3}, 2);
    CNavRingBuffer& ring = *ring_owner;
    EXPECT_EQ(ring.GetCount(), 2);
    EXPECT_EQ(ring.GetWritePos(), 1);
    EXPECT_EQ(sorted_values(ring), (std::vector<double>{2, 3}));
    EXPECT_EQ(ring.GetFirstTime(), at(2));
    EXPECT_EQ(ring.GetLastTime(), at(3));

    // Far past the capacity the ring still holds the newest, oldest first.
    auto big_owner = ring_of({}, 500);
    CNavRingBuffer& big = *big_owner;
    for (int i = 0; i < 1234; ++i) {
        sNavBufEntry e = nav(i * 0.5, i);
        ASSERT_TRUE(big.AddRecord(e));
    }
    ASSERT_EQ(big.GetCount(), 500);
    const std::vector<double> values = sorted_values(big);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(values[static_cast<size_t>(i)], 734 + i);
}

TEST(RingBuffers, RefusalRules)
{
    // Default flags: a time equal to the newest, an older one or an invalid one is refused
    // and the ring stays as it was.
    auto ring_owner = ring_of({10, 20, 30});
    CNavRingBuffer& ring = *ring_owner;
    for (double s : {30.0, 25.0, 5.0}) {
        sNavBufEntry e = nav(s, -1);
        EXPECT_FALSE(ring.AddRecord(e)) << s;
    }
    sNavBufEntry no_time = nav(40, -1);
    no_time.tTime = SYSTEMTIME{};
    EXPECT_FALSE(ring.AddRecord(no_time));
    EXPECT_EQ(sorted_values(ring), (std::vector<double>{10, 20, 30}));

    // An invalid record (negative deviation) is stored but reported.
    sNavBufEntry invalid = nav(40, 40, -1.0f);
    EXPECT_FALSE(ring.AddRecord(invalid));
    EXPECT_EQ(ring.GetCount(), 4);

    // Without the order rule a record older than the oldest starts the ring again.
    ring.SetFlags(CRingBuffer::kSkipInvalid);
    sNavBufEntry older = nav(1, 1);
    EXPECT_TRUE(ring.AddRecord(older));
    EXPECT_EQ(sorted_values(ring), (std::vector<double>{1}));
}

TEST(RingBuffers, FindIndexAndRanges)
{
    auto ring_owner = ring_of({10, 20, 30});
    CNavRingBuffer& ring = *ring_owner;
    const struct {
        double t;
        int32_t mode;
        int32_t result;
        int32_t index;
    } cases[] = {{20, 0, 2, 1}, {20, 1, 2, 1}, {20, 2, 2, 0}, {20, 3, 2, 2}, {25, 0, 2, 1}, {25, 1, 2, 2},
                 {35, 0, 3, 2}, {35, 1, 0, 2}, {35, 2, 3, 2}, {5, 1, 3, 0},  {5, 0, 0, 0},  {10, 2, 0, -9},
                 {30, 3, 0, -9}, {20, 7, 0, -9}};
    for (const auto& c : cases) {
        int32_t index = -9;
        EXPECT_EQ(ring.FindIndex(at(c.t), index, c.mode), c.result) << c.t << " mode " << c.mode;
        if (c.index != -9) {
            EXPECT_EQ(index, c.index) << c.t << " mode " << c.mode;
        }
    }

    const struct {
        double t1;
        double t2;
        int32_t flags;
        std::vector<double> values;
    } ranges[] = {{20, 20, 15, {10, 20, 30}}, {35, 35, 15, {30}}, {35, 35, 31, {}}, {12, 28, 0, {20}},
                  {10, 30, 3, {10, 20, 30}}, {10, 30, 0, {20}}, {30, 10, 3, {}}};
    for (const auto& r : ranges) {
        CNavRingBuffer::Array out;
        ring.GetRange(at(r.t1), at(r.t2), out, r.flags);
        std::vector<double> got;
        for (INT_PTR i = 0; i < out.GetSize(); ++i)
            got.push_back(out[i]->dValue);
        EXPECT_EQ(got, r.values) << r.t1 << ".." << r.t2 << " flags " << r.flags;
    }
    EXPECT_TRUE(ring.IsWithin(at(25)));
    EXPECT_FALSE(ring.IsWithin(at(31)));
    EXPECT_TRUE(ring.IsWithin(at(20), 2));
    EXPECT_FALSE(ring.IsWithin(at(15), 2));
}

TEST(RingBuffers, BracketsAndWeights)
{
    auto ring_owner = ring_of({10, 20, 30});
    CNavRingBuffer& ring = *ring_owner;
    CVEXLOTime tb;
    CVEXLOTime ta;
    const sNavBufEntry* b = nullptr;
    const sNavBufEntry* a = nullptr;
    const struct {
        double t;
        double gap;
        int32_t result;
        double before;
        double after;
    } cases[] = {{15, 0, 2, 10, 20}, {15, 4, 0, 0, 0},   {20, 0, 1, 20, 20}, {30, 0, 1, 30, 30},
                 {35, 0, 3, 20, 30}, {35, 4, 0, 0, 0},   {35, 6, 3, 20, 30}, {5, 0, 3, 10, 20},
                 {10, 0, 1, 10, 10}, {11, 4, 3, 10, 10}, {29, 4, 0, 0, 0},
                 // Moved back, then forward again by the second gap rule.
                 {21, 4, 3, 20, 30}};
    for (const auto& c : cases) {
        ring.SetMaxGap(c.gap);
        const int32_t r = ring.FindBracket(at(c.t), tb, ta, b, a);
        EXPECT_EQ(r, c.result) << c.t << " gap " << c.gap;
        if (r != 0 && c.result != 0) {
            EXPECT_EQ(b->dValue, c.before) << c.t;
            if (r != 1) {
                EXPECT_EQ(a->dValue, c.after) << c.t;
            }
        }
    }
    // The second gap rule moves a pair forward when a later record follows.
    auto four_owner = ring_of({10, 20, 30, 31});
    CNavRingBuffer& four = *four_owner;
    four.SetMaxGap(4);
    EXPECT_EQ(four.FindBracket(at(26), tb, ta, b, a), 3);
    EXPECT_EQ(b->dValue, 30);
    EXPECT_EQ(a->dValue, 31);
    ring.SetMaxGap(0);

    // 5 s before a pair 10 s long: no extrapolation, then 10 s of it.
    double wb = 0;
    double wa = 0;
    ring.InterpolationWeights(at(5), at(10), at(20), wb, wa);
    EXPECT_EQ(wb, 1.0);
    EXPECT_EQ(wa, 0.0);
    ring.SetMaxExtrapolation(10);
    ring.InterpolationWeights(at(5), at(10), at(20), wb, wa);
    EXPECT_DOUBLE_EQ(wb, 1.5);
    EXPECT_DOUBLE_EQ(wa, -0.5);
    ring.InterpolationWeights(at(26), at(10), at(20), wb, wa);
    EXPECT_DOUBLE_EQ(wa, 1.6);
    ring.SetMaxExtrapolation(3);
    ring.InterpolationWeights(at(26), at(10), at(20), wb, wa);
    EXPECT_DOUBLE_EQ(wa, 1.3);
    ring.InterpolationWeights(at(12), at(10), at(20), wb, wa);
    EXPECT_DOUBLE_EQ(wa, 0.2);
    ring.InterpolationWeights(at(12), at(10), at(10), wb, wa);
    EXPECT_EQ(wa, 1.0);
}

TEST(RingBuffers, ConfigurationFromTheDefinition)
{
    const struct {
        int32_t type;
        double scale;
        double max_gap_in;
        double gap;
        double wrap_min;
        double wrap_max;
    } cases[] = {{11, 1.0, -1, 5, 0, 360},     {11, 0.0, 2.5, 2.5, 0, 360},  {13, 2.0, -1, 5, 0, 180},
                 {49, 1.0, -1, 5, -180, 180},  {92, -0.5, -1, 5, -360, 360}, {46, 1.0, -1, 1, 0, 0},
                 {59, 1.0, -1, 60, 0, 0},      {2, 1.0, -1, 10, 0, 0},       {200, 1.0, -1, 10, 0, 0},
                 {50, 1.0, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        sObsDef o{};
        o.nType = c.type;
        o.dScale = c.scale;
        CNavRingBuffer ring(4, &o, c.max_gap_in, -3.0, nullptr);
        EXPECT_DOUBLE_EQ(ring.GetMaxGap(), c.gap) << c.type;
        EXPECT_EQ(ring.GetMaxExtrapolation(), 0.0);
        EXPECT_DOUBLE_EQ(ring.GetWrapMin(), c.wrap_min) << c.type;
        EXPECT_DOUBLE_EQ(ring.GetWrapMax(), c.wrap_max) << c.type;
        EXPECT_DOUBLE_EQ(ring.GetWrapSpan(), c.wrap_max - c.wrap_min) << c.type;
    }

    // Motion types take their window and heave delay within their limits; the lever arm only
    // for a type with a height sign and an offset that is not zero.
    sObsDef heave{};
    heave.nType = 48;
    heave.dRatioBase = 90.0;
    heave.dAttr1 = -1.0;
    heave.nAttr2 = 1;
    sNodeDef node{};
    node.dOffsetX = 1.0;
    node.dOffsetZ = -2.0;
    CVRURingBuffer motion(10, &heave, -1, 0, &node);
    EXPECT_EQ(motion.GetMeanWindow(), 60.0);
    EXPECT_EQ(motion.GetHeaveDelay(), -0.2);
    EXPECT_EQ(motion.GetRotationOrder(), 1);
    ASSERT_NE(motion.GetLeverArm(), nullptr);
    EXPECT_EQ(motion.GetLeverArm()->z, -2.0);
    sObsDef bearing{};
    bearing.nType = 11;
    CNavRingBuffer no_arm(10, &bearing, -1, 0, &node);
    EXPECT_EQ(no_arm.GetLeverArm(), nullptr);
    sNodeDef origin{};
    CVRURingBuffer at_origin(10, &heave, -1, 0, &origin);
    EXPECT_EQ(at_origin.GetLeverArm(), nullptr);
    // Without a lever arm the forwarding functions leave values alone.
    EXPECT_EQ(at_origin.InducedHeave(3, 4, 0), 0.0);
    EXPECT_EQ(at_origin.HeaveCorrectedValue(3, 4, 1.25, 0, 0, 0, 0), 1.25);
    EXPECT_EQ(at_origin.RemoveLeverArmHeave(1.5, &heave, 3, 4, 0), 1.5);

    // A created object of the run-time class has no storage until it is allocated.
    CObject* created = RUNTIME_CLASS(CNavRingBuffer)->CreateObject();
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->IsKindOf(RUNTIME_CLASS(CNavRingBuffer)));
    EXPECT_FALSE(created->IsKindOf(RUNTIME_CLASS(CVRURingBuffer)));
    auto* created_ring = static_cast<CNavRingBuffer*>(created);
    EXPECT_EQ(created_ring->GetCapacity(), 0);
    sNavBufEntry e = nav(1, 1);
    EXPECT_FALSE(created_ring->AddRecord(e));
    delete created;
}

TEST(RingBuffers, ValuesWrapAndTakeTheirCalibration)
{
    sObsDef bearing{};
    bearing.nType = 11;
    bearing.dScale = 1.0;
    const struct {
        double v1;
        double v2;
        double addend;
        double expected;
    } cases[] = {{350, 10, 0, 360}, {340, 350, 0, 345}, {10, 350, 0, 0}, {350, 20, 0, 5},
                 {350, 10, 15, 15}, {5, 15, -20, 350}};
    for (const auto& c : cases) {
        bearing.dAddend1 = c.addend;
        CNavRingBuffer ring(8, &bearing, 0, 0, nullptr);
        sNavBufEntry a = nav(10, c.v1);
        sNavBufEntry b = nav(20, c.v2);
        ASSERT_TRUE(ring.AddRecord(a));
        ASSERT_TRUE(ring.AddRecord(b));
        double v = 0;
        ASSERT_TRUE(ring.GetValueAt(at(15), &bearing, v, 0, 0, -1));
        EXPECT_NEAR(v, c.expected, 1e-9) << c.v1 << " " << c.v2 << " " << c.addend;
    }

    // A value far outside the range comes back into it without stepping a span at a time.
    CNavRingBuffer far(4, &bearing, 0, 0, nullptr);
    bearing.dAddend1 = 0;
    sNavBufEntry a = nav(10, 1e12 + 30);
    ASSERT_TRUE(far.AddRecord(a));
    double v = 0;
    ASSERT_TRUE(far.GetValueAt(at(10), &bearing, v, 0, 0, -1));
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 360.0);

    // Scale and addends of a value without wrap; a scale of 0 leaves the value unscaled.
    sObsDef depth{};
    depth.nType = 2;
    depth.dAddend1 = 1.0;
    depth.dAddend2 = 0.5;
    depth.dScale = 2.0;
    CNavRingBuffer linear(4, &depth, 0, 0, nullptr);
    sNavBufEntry x = nav(0, 10);
    sNavBufEntry y = nav(4, 20);
    ASSERT_TRUE(linear.AddRecord(x));
    ASSERT_TRUE(linear.AddRecord(y));
    ASSERT_TRUE(linear.GetValueAt(at(1), &depth, v, 0, 0, -1));
    EXPECT_DOUBLE_EQ(v, (12.5 + 1.5) * 2.0);
    depth.dScale = 0.0;
    ASSERT_TRUE(linear.GetValueAt(at(1), &depth, v, 0, 0, -1));
    EXPECT_DOUBLE_EQ(v, 14.0);
    EXPECT_FALSE(linear.GetValueAt(CVEXLOTime(), &depth, v, 0, 0, -1));
}

TEST(RingBuffers, MotionMeansAndInterpolation)
{
    sObsDef roll{};
    roll.nType = 47;
    roll.dScale = 1.0;
    roll.dAddend1 = 0.5;
    sObsDef pitch{};
    pitch.nType = 46;
    pitch.dScale = -1.0;
    sObsDef heave{};
    heave.nType = 48;
    heave.dScale = 1.0;
    heave.dRatioBase = 2.0;  // mean window
    CVRURingBuffer ring(5, &heave, 0, 0, nullptr);
    ASSERT_EQ(ring.GetMeanWindow(), 2.0);
    const double heaves[] = {1.0, 2.0, 3.0, 4.0};
    for (int i = 0; i < 4; ++i) {
        sVRUBufEntry e = vru(i, i * 1.0, 10.0 + i, heaves[i]);
        ASSERT_TRUE(ring.AddRecord(e));
        // The caller's record gets the means the ring computed.
        EXPECT_EQ(e.dWindow, 2.0);
    }
    // Newest at 3 s: the records at 1, 2 and 3 s lie within the 2 s window.
    double mr = 0;
    double mp = 0;
    double mh = 0;
    double window = 0;
    EXPECT_EQ(ring.GetMeans(mr, mp, mh, window), 4);
    EXPECT_DOUBLE_EQ(mr, 2.0);
    EXPECT_DOUBLE_EQ(mp, 12.0);
    EXPECT_DOUBLE_EQ(mh, 3.0 * (1.0 - 3.0 / 4.0));
    EXPECT_EQ(window, 2.0);

    double r = 0;
    double p = 0;
    double h = 0;
    double rsd = 0;
    int32_t flags = 0;
    ASSERT_TRUE(ring.GetMotionAt(at(1.5), &roll, &pitch, &heave, &r, &p, &h, nullptr, nullptr, nullptr, nullptr,
                                 &flags, &rsd, nullptr, nullptr));
    EXPECT_DOUBLE_EQ(r, 1.5 + 0.5);
    EXPECT_DOUBLE_EQ(p, -11.5);
    EXPECT_DOUBLE_EQ(h, 2.5);
    EXPECT_EQ(flags, 7);
    EXPECT_NEAR(rsd, 0.1, 1e-7);

    // A component without its flag bit is left out; the heave delay reads heave earlier.
    sVRUBufEntry no_pitch = vru(4, 4, 14, 5, 5);
    ASSERT_TRUE(ring.AddRecord(no_pitch));
    ASSERT_TRUE(ring.GetMotionAt(at(3.5), &roll, &pitch, &heave, &r, &p, &h, nullptr, nullptr, nullptr, nullptr,
                                 &flags, nullptr, nullptr, nullptr));
    EXPECT_EQ(flags, 5);
    ring.SetHeaveDelay(1.0);
    ASSERT_TRUE(ring.GetMotionAt(at(3.5), &roll, nullptr, &heave, &r, nullptr, &h, nullptr, nullptr, nullptr, nullptr,
                                 &flags, nullptr, nullptr, nullptr));
    EXPECT_DOUBLE_EQ(h, 3.5);
    EXPECT_EQ(flags, 5);
}

using RingIpc = ipc_test::PrivateFolder;

// Writes records of the ids into a plain block of the type, in the given order of times.
void write_block(CIpcRecordBuffer& writer, int32_t block_id, const std::vector<sNavBufEntry>& records)
{
    ASSERT_TRUE(writer.Lock());
    auto& m = writer.Buffer();
    const int32_t b = m.AddBlock(block_id, static_cast<int32_t>(records.size() * sizeof(sNavBufEntry)),
                                 sizeof(sNavBufEntry));
    for (size_t i = 0; i < records.size(); ++i)
        writer.WriteRecord(b + 1, static_cast<int>(i + 1), &records[i], sizeof records[i]);
    m.SetRecordCount(b, static_cast<int32_t>(records.size()));
    writer.Unlock();
}

TEST_F(RingIpc, LoadingTakesTheHostsRingInTimeOrder)
{
    CIpcRecordBuffer writer("OBS_RING", 1);
    std::vector<sNavBufEntry> other;
    for (double s : {1.0, 2.0})
        other.push_back(nav(s, s, 0.1f, 99));
    write_block(writer, 86, other);
    std::vector<sNavBufEntry> mine;
    for (double s : {5.0, 6.0, 7.0, 1.0, 2.0})
        mine.push_back(nav(s, s));
    mine[1].fStdDev = -1.0f;  // invalid: left out with the default flags
    write_block(writer, 86, mine);

    CIpcRecordBuffer reader("OBS_RING", 0);
    CNavRingBuffer ring(500);
    ring.SetFlags(CRingBuffer::kStrictOrder);
    ASSERT_TRUE(ring.LoadFromIpc(7, reader));
    EXPECT_EQ(ring.GetWritePos(), 3);
    EXPECT_EQ(sorted_values(ring), (std::vector<double>{1, 2, 5, 6, 7}));
    EXPECT_FALSE(reader.Buffer().IsLocked());

    // The next record goes after 7 s and no held record is lost on the way.
    sNavBufEntry next = nav(8, 8);
    ASSERT_TRUE(ring.AddRecord(next));
    EXPECT_EQ(sorted_values(ring), (std::vector<double>{1, 2, 5, 6, 7, 8}));

    ring.SetFlags(CRingBuffer::kSkipInvalid | CRingBuffer::kStrictOrder);
    ASSERT_TRUE(ring.LoadFromIpc(7, reader));
    EXPECT_EQ(sorted_values(ring), (std::vector<double>{1, 2, 5, 7}));
    EXPECT_FALSE(ring.LoadFromIpc(8, reader));
    EXPECT_EQ(ring.GetCount(), 4);

    // A caller that holds the lock keeps it: the loader releases only what it took.
    ASSERT_TRUE(reader.Lock());
    ASSERT_TRUE(ring.LoadFromIpc(99, reader, true));
    EXPECT_TRUE(reader.Buffer().IsLocked());
    EXPECT_FALSE(ring.LoadFromIpc(8, reader, true));
    EXPECT_TRUE(reader.Buffer().IsLocked());
    EXPECT_TRUE(reader.Unlock());
    EXPECT_FALSE(reader.Buffer().IsLocked());
    // A writer can still take the buffer afterwards.
    ASSERT_TRUE(writer.Lock());
    writer.Unlock();
}

TEST_F(RingIpc, ABlockLargerThanTheRingGivesItsNewestRecords)
{
    CIpcRecordBuffer writer("OBS_RING", 1);
    // 700 records of a wrapped host ring: 300..699 s in slots 0..399, then 0..299 s.
    std::vector<sNavBufEntry> records;
    for (int i = 0; i < 700; ++i) {
        const int t = (i + 300) % 700;
        records.push_back(nav(t, t));
    }
    write_block(writer, 86, records);
    CIpcRecordBuffer reader("OBS_RING", 0);
    CNavRingBuffer ring(500);
    ASSERT_TRUE(ring.LoadFromIpc(7, reader));
    ASSERT_EQ(ring.GetCount(), 500);
    const std::vector<double> values = sorted_values(ring);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(values[static_cast<size_t>(i)], 200 + i);

    // Copies between rings of different capacities keep the newest that fit.
    CNavRingBuffer small(3);
    small.CopyFrom(ring);
    EXPECT_EQ(sorted_values(small), (std::vector<double>{697, 698, 699}));

    // Single records by key from the blocks of record type 11: the first match; an invalid
    // one is not added.
    write_block(writer, 11, {nav(900, 900, 0.1f, 5), nav(901, 901, -1.0f, 7), nav(902, 902, 0.1f, 7)});
    sNavBufEntry fetched{};
    ASSERT_TRUE(ring.FetchFromIpc(7, reader, fetched));
    EXPECT_EQ(fetched.dValue, 901);
    EXPECT_FALSE(ring.FetchFromIpc(8, reader, fetched));
    EXPECT_FALSE(ring.AddFromIpc(7, reader, fetched));
    EXPECT_TRUE(ring.AddFromIpc(5, reader, fetched));
    EXPECT_EQ(sorted_values(ring).back(), 900);
    EXPECT_FALSE(reader.Buffer().IsLocked());
}

TEST_F(RingIpc, ReadWhileAnotherProcessWrites)
{
    // The host's ring block holds 600 records and the writer laps it several times; the
    // reader's ring of 500 must always hold the newest run of records, in order.
    constexpr int32_t kHostSlots = 600;
    constexpr int kRecords = 6000;
    // The creator stays open: a buffer lives while a handle on it does.
    CIpcRecordBuffer creator("OBS_LIVE", 1);
    ASSERT_TRUE(creator.Lock());
    creator.Buffer().AddRingBlock(86, kHostSlots * sizeof(sNavBufEntry), sizeof(sNavBufEntry));
    sNavBufEntry first = nav(0, 0);
    creator.Buffer().AddRingRecord(0, &first, sizeof first);
    creator.Unlock();
    setup_test::HostPeer writer("OBS_LIVE", {"samples:1:7:1:" + std::to_string(kRecords - 1)});
    CIpcRecordBuffer reader("OBS_LIVE", 0);
    CNavRingBuffer ring(500);
    double newest_seen = -1;
    int loads = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (newest_seen < kRecords - 1) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer stopped at " << newest_seen;
        if (!ring.LoadFromIpc(7, reader))
            continue;
        ++loads;
        const std::vector<double> v = sorted_values(ring);
        ASSERT_FALSE(v.empty());
        ASSERT_LE(v.size(), 500u);
        for (size_t i = 1; i < v.size(); ++i)
            ASSERT_EQ(v[i], v[i - 1] + 1) << "at " << i << " of load " << loads;
        ASSERT_GE(v.back(), newest_seen);
        newest_seen = v.back();
        ASSERT_EQ(ring.GetLastTime(), rt(v.back() * 0.01)) << loads;
    }
    ASSERT_TRUE(writer.Done());
    ASSERT_EQ(writer.Finish(), 0);
    EXPECT_EQ(ring.GetCount(), 500);
    EXPECT_GT(loads, 1);
}

} // namespace
