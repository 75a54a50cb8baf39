// Ring blocks and the iterator over the records written since a reader's previous look.
#include "channel/ipc_record_buffer.h"
#include "platform/ipc/tests/ipc_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Ring = ipc_test::PrivateFolder;
using ipc_test::Peer;
using Vexlo::IpcRing::CBlockIterator;
using Vexlo::IpcRing::RingSnapshot;

// Collects slot indexes in visiting order, oldest record first. A negative index from First or
// Next ends the walk, so an empty range gives an empty vector.
std::vector<int> visit(CBlockIterator& it)
{
    std::vector<int> out;
    for (int i = it.First(); i >= 0; i = it.Next())
        out.push_back(i);
    return out;
}

TEST_F(Ring, PositionsAfterWrapping)
{
    CIpcRecordBuffer w("R", 1);
    ASSERT_TRUE(w.Lock());
    auto& m = w.Buffer();
    m.AddRingBlock(1, 16, 4); // capacity 4
    m.AddBlock(2, 16, 4);
    // The CIpcRecordBuffer calls number blocks and records from 1, those on Buffer() from 0: block
    // 1 here and block 0 below are the same ring.
    EXPECT_EQ(w.GetNextRecordNumber(1), 0);
    EXPECT_EQ(m.GetLastRecordIndex(0), 4); // empty: the capacity
    // Values 1 to 4 fill slots 0 to 3, then 5 and 6 overwrite slots 0 and 1, so the count stays at
    // 4 and the last index is 1.
    for (uint32_t v = 1; v <= 6; ++v)
        m.AddRingRecord(0, &v, 4);
    EXPECT_EQ(m.GetRecordCount(0), 4);
    EXPECT_EQ(m.GetLastRecordIndex(0), 1);
    // Despite its name the call gives the number of the newest record: slot 1 is record 2, which
    // holds 6.
    EXPECT_EQ(w.GetNextRecordNumber(1), 2);
    uint32_t v = 0;
    ASSERT_TRUE(w.ReadRecord(1, 2, &v, sizeof v));
    EXPECT_EQ(v, 6u);
    m.SetRecordCount(1, 3);
    EXPECT_EQ(w.GetNextRecordNumber(2), 3); // plain: the count
    EXPECT_FALSE(w.SetLastRecordNumber(2, 1));

    EXPECT_TRUE(w.SetLastRecordNumber(1, 4));
    EXPECT_EQ(m.GetLastRecordIndex(0), 3);
    m.SetRingHead(0, 4); // the capacity: head 0
    // The last record is the one in the slot before the head, so head 0 goes back round to slot 3.
    EXPECT_EQ(m.GetLastRecordIndex(0), 3);
    EXPECT_THROW(m.SetRingHead(0, 5), std::out_of_range);
    w.Unlock();
}

TEST_F(Ring, ALongerRecordGrowsEverySlotByATenth)
{
    CIpcRecordBuffer w("R", 1);
    ASSERT_TRUE(w.Lock());
    auto& m = w.Buffer();
    m.AddBlock(5, 8, 0);
    m.AddRingBlock(1, 12, 4); // capacity 3
    m.AddBlock(6, 8, 0);
    std::memset(m.GetBlockData(2), 0x66, 8);
    m.AddRingRecord(1, "abcd", 4);
    m.AddRingRecord(1, "efgh", 4);
    const char head[] = "0123456789", tail[] = "ABCDEFGHIJ";
    // Head and tail are stored as one 20-byte record, too long for the 4-byte slots. All three
    // slots grow to 22 bytes, and the call returns the record's 1-based number.
    EXPECT_EQ(m.AddRingRecord(1, head, 10, tail, 10), 3);
    EXPECT_EQ(m.GetRecordSize(1), 22); // 20 + 20 / 10
    EXPECT_EQ(m.GetRingCapacity(1), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.GetRecord(1, 0)), 5), std::string("abcd\0", 5));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.GetRecord(1, 2)), 20), "0123456789ABCDEFGHIJ");
    EXPECT_EQ(m.GetBlockData(2)[7], 0x66);
    EXPECT_EQ(m.AddRingRecord(1, nullptr, 3), 3); // nothing written
    w.Unlock();
}

TEST(RingIterator, VisitsWhatWasWrittenSinceThePreviousLook)
{
    // The snapshot values act as change counter, record count, capacity, last index and running
    // count. In "once round" the last index is 1 both times, and the running count going from 6 to
    // 10 shows four new records. In "many rounds" it goes from 6 to 17: of 11 new records the four
    // slots hold the last four, so 7 are lost. A change counter that went back, or another
    // capacity, makes every filled slot count as new.
    const struct {
        const char* what;
        RingSnapshot p, q;
        std::vector<int> slots;
        uint32_t lost;
    } cases[] = {
        {"first look", {}, {1, 2, 4, 1, 2}, {0, 1}, 0},
        {"two more", {1, 2, 4, 1, 2}, {3, 4, 4, 3, 4}, {2, 3}, 0},
        {"wrapping", {3, 3, 4, 2, 3}, {6, 4, 4, 1, 6}, {3, 0, 1}, 0},
        {"nothing new", {6, 4, 4, 1, 6}, {6, 4, 4, 1, 6}, {}, 0},
        {"once round", {6, 4, 4, 1, 6}, {9, 4, 4, 1, 10}, {2, 3, 0, 1}, 0},
        {"many rounds", {6, 4, 4, 1, 6}, {20, 4, 4, 0, 17}, {1, 2, 3, 0}, 7},
        {"re-created", {9, 4, 4, 1, 10}, {1, 2, 4, 1, 2}, {0, 1}, 0},
        {"other capacity", {9, 4, 4, 1, 10}, {1, 3, 8, 2, 3}, {0, 1, 2}, 0},
        {"writer without running count", {1, 2, 4, 1, 0}, {3, 4, 4, 3, 0}, {2, 3}, 0},
        {"empty", {}, {0, 0, 4, -1, 0}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBlockIterator it(c.p, c.q);
        EXPECT_EQ(visit(it), c.slots);
        EXPECT_EQ(it.Count(), static_cast<int>(c.slots.size()));
        EXPECT_EQ(it.Lost(), c.lost);
        EXPECT_EQ(it.Last(), c.slots.empty() ? -1 : c.slots.back());
    }

    // The new records lie in slots 3, 0 and 1. Split cuts them at the wrap into two runs of
    // adjacent slots and overwrites the copies in a and b.
    CBlockIterator wrapped({3, 3, 4, 2, 3}, {6, 4, 4, 1, 6});
    CBlockIterator a = wrapped, b = wrapped;
    EXPECT_TRUE(wrapped.Split(a, b));
    EXPECT_EQ(visit(a), (std::vector<int>{3}));
    EXPECT_EQ(visit(b), (std::vector<int>{0, 1}));
    CBlockIterator straight({1, 2, 4, 1, 2}, {3, 4, 4, 3, 4});
    // Without a wrap Split returns false and the whole range goes into the first part.
    EXPECT_FALSE(straight.Split(a, b));
    EXPECT_EQ(visit(a), (std::vector<int>{2, 3}));
}

// A writer process laps the ring once and many times between two looks of a reader process.
TEST_F(Ring, AReaderLearnsWhatAWriterOverwrote)
{
    CIpcRecordBuffer host("OBS", 1);
    ASSERT_TRUE(host.Lock());
    host.Buffer().AddBlock(1, 40, 40);
    host.Buffer().AddRingBlock(3, 8 * 16, 16); // 8 slots
    host.Unlock();

    CIpcRecordBuffer reader("OBS", 0);
    RingSnapshot previous;
    auto look = [&](uint32_t& lost) {
        std::vector<uint32_t> seen;
        // One lock spans the snapshot and the reads, so that the slots read are the ones the
        // snapshot describes.
        EXPECT_TRUE(reader.Lock());
        const int block = reader.Buffer().FindBlock(3);
        RingSnapshot now;
        EXPECT_TRUE(now.Take(reader.Buffer(), block));
        CBlockIterator it(previous, now);
        for (int i = it.First(); i >= 0; i = it.Next()) {
            uint32_t seq = 0;
            // FindBlock and the iterator give 0-based indexes, while ReadRecord takes 1-based
            // numbers.
            reader.ReadRecord(block + 1, i + 1, &seq, sizeof seq);
            seen.push_back(seq);
        }
        lost = it.Lost();
        reader.Unlock();
        previous = now;
        return seen;
    };
    auto write = [&](int n) {
        Peer peer(ipc_test::peer_path(), {"ring", "OBS", "3", std::to_string(n), "16"});
        EXPECT_EQ(peer.join(), 0);
    };
    auto run = [](uint32_t from, uint32_t n) {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < n; ++i)
            v.push_back(from + i);
        return v;
    };
    uint32_t lost = 99;
    write(5);
    EXPECT_EQ(look(lost), run(0, 5));
    EXPECT_EQ(lost, 0u);
    write(8); // exactly once round
    EXPECT_EQ(look(lost), run(5, 8));
    EXPECT_EQ(lost, 0u);
    // Records 0 to 12 came before, so these are 13 to 42. The 8 slots keep 35 to 42, and the 22
    // from 13 to 34 are lost.
    write(30);
    EXPECT_EQ(look(lost), run(35, 8));
    EXPECT_EQ(lost, 22u);
    EXPECT_TRUE(look(lost).empty());
}

// Counters that another process left at the top of their range wrap, as counters do, instead of
// overflowing; a reader still takes the wrapped counter as later, not as a ring made anew.
TEST_F(Ring, CountersWrapAndStayInOrder)
{
    CIpcRecordBuffer w("C", 1);
    ASSERT_TRUE(w.Lock());
    auto& m = w.Buffer();
    m.AddBlock(5, 8, 0);
    m.AddRingBlock(1, 16, 4); // capacity 4
    m.AddBlock(2, 8, 4);
    for (uint32_t v : {1u, 2u})
        m.AddRingRecord(1, &v, 4);
    {
        // Another process's view of the same bytes puts every counter at INT32_MAX.
        auto view = ipc::FileMapping::Create(m.GetDataName(), 1);
        ASSERT_TRUE(view && view->existed());
        auto* bytes = static_cast<uint8_t*>(view->data());
        auto* header = reinterpret_cast<Vexlo::IpcBufferHeader*>(bytes);
        header->change_counter = INT32_MAX;
        for (int i = 0; i < 3; ++i)
            reinterpret_cast<Vexlo::IpcBlockDescriptor*>(bytes + 24)[i].change_counter = INT32_MAX;
    }
    RingSnapshot before;
    ASSERT_TRUE(before.Take(m, 1));
    EXPECT_EQ(before.change_counter, INT32_MAX);
    m.RemoveBlock(0); // raises the counters of the blocks after it
    const uint32_t v = 3;
    // The removal moved the ring from index 1 to index 0. Its third record goes into slot 2.
    m.AddRingRecord(0, &v, 4);
    RingSnapshot after;
    ASSERT_TRUE(after.Take(m, 0));
    // This is the former third block, raised once by the removal: one step past INT32_MAX is
    // INT32_MIN.
    EXPECT_EQ(m.GetBlockChangeCounter(1), INT32_MIN);
    CBlockIterator it(before, after);
    EXPECT_EQ(visit(it), std::vector<int>{2}); // only the new record, not every slot again
    w.Unlock();
    ASSERT_TRUE(w.Lock());
    EXPECT_EQ(m.GetChangeCounter(), INT32_MIN);
    w.Unlock();
}

} // namespace
