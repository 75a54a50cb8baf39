// The multi-block buffer and its record handle: layout, generations, structural changes, bounds.
#include "channel/ipc_record_buffer.h"
#include "platform/ipc/tests/ipc_test_support.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Buffer = ipc_test::PrivateFolder;
using ipc_test::Peer;

TEST_F(Buffer, ALockWhoseNewGenerationCannotBeMappedIsGivenBack)
{
    CIpcRecordBuffer writer("R", 1);
    CIpcRecordBuffer reader("R", 0);
    // The management record names generation 5 of 64 bytes, whose mapping cannot be made: a
    // folder stands in its place.
    const std::string blocked = dir_ + "/" + ipc::object_file_name(ipc::Kind::Mapping, "R_5");
    ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
    {
        Vexlo::SharedMemory management("R_MNGT", 8u, 0u, nullptr);
        const int32_t next[2] = {64, 5};
        std::memcpy(management.GetData(), next, sizeof next);
    }
    EXPECT_THROW(reader.Buffer().LockShared(0), std::exception);
    EXPECT_THROW(reader.Buffer().LockExclusive(0), std::exception);
    EXPECT_FALSE(reader.Buffer().IsLocked());
    // Nothing is held: once the way is clear, another handle takes the lock at once.
    ASSERT_EQ(::rmdir(blocked.c_str()), 0);
    EXPECT_TRUE(writer.Buffer().LockExclusive(0));
    writer.Unlock();
}

TEST_F(Buffer, LayoutAsAnotherReaderDecodesIt)
{
    VEXLO_REQUIRE_PYTHON();
    CIpcRecordBuffer writer("B", 1);
    ASSERT_TRUE(writer.Lock());
    auto& m = writer.Buffer();
    EXPECT_EQ(m.FindBlock(7), 0); // empty: the block count
    EXPECT_EQ(m.AddBlock(7, 100, 10), 0);
    EXPECT_EQ(m.AddRingBlock(9, 40, 8), 1);
    EXPECT_EQ(m.AddBlock(7, 12, 0), 2);
    EXPECT_EQ(m.FindBlock(7), 0);
    EXPECT_EQ(m.FindBlock(9), 1);
    std::memset(m.GetBlockData(0), 0x11, 100);
    writer.Unlock();

    // Decoded from the mapping files with Python's struct; the numbers are those the layout rules
    // give: offsets end to end, record size 0 meaning the whole block, generation per change.
    const std::string script =
        "import struct\n"
        "d=\"" + dir_ + "/\"\n"
        "size,gen=struct.unpack(\"<ii\",open(d+\"f.B_MNGT\",\"rb\").read())\n"
        "b=open(d+\"f.B_%d\"%gen,\"rb\").read()\n"
        "n,cc,day,_,sec=struct.unpack_from(\"<iiiid\",b,0)\n"
        "print(size,gen,len(b),n,day,sec)\n"
        "for i in range(n):\n"
        "  f=struct.unpack_from(\"<4i2id5iI\",b,24+56*i)\n"
        "  print(f[0],f[1],f[6],f[7],f[8],f[9],f[10],f[11],f[12],b[24+56*n+f[11]])\n";
    EXPECT_EQ(oracle::python(script),
              "344 4 344 3 0 -1.0\n"
              "7 100 -1.0 0 0 10 0 0 0 17\n"
              "9 40 -1.0 0 0 8 1 100 0 0\n"
              "7 12 -1.0 0 0 12 0 140 0 0\n");
}

TEST_F(Buffer, ProcessesConstructingOneNewNameAtOnceMakeOneLayout)
{
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<std::unique_ptr<ipc::Event>> ready;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "ready" + std::to_string(i);
        ready.push_back(ipc::Event::Create(name));
        peers.push_back(std::make_unique<Peer>(ipc_test::peer_path(), std::vector<std::string>{"open", "SAME", "set", name, "hold"}));
    }
    CIpcRecordBuffer mine("SAME", 0);
    for (auto& e : ready)
        ASSERT_EQ(e->Wait(10000), WAIT_OBJECT_0);
    for (auto& p : peers)
        p->kill_now();
    EXPECT_EQ(mine.Buffer().GetManagedGeneration(), 1);
    EXPECT_EQ(mine.Buffer().GetManagedSize(), 24);
    ASSERT_TRUE(mine.Buffer().LockShared(1000));
    EXPECT_EQ(mine.Buffer().GetBlockCount(), 0);
    EXPECT_EQ(mine.Buffer().GetTime().GetSeconds(), -1.0);
    mine.Buffer().Unlock();
}

TEST_F(Buffer, OthersFollowANewGenerationAtTheirNextLock)
{
    CIpcRecordBuffer writer("G", 1);
    CIpcRecordBuffer reader("G", 0);
    EXPECT_FALSE(reader.Lock()); // laid out, but no blocks yet
    EXPECT_FALSE(reader.HasData());
    EXPECT_FALSE(CIpcRecordBuffer::BufferExists("G"));
    EXPECT_EQ(reader.Buffer().GetManagedGeneration(), 1);

    ASSERT_TRUE(writer.Lock());
    const int ids[] = {1, 2}, sizes[] = {40, 64}, record_sizes[] = {40, 16};
    EXPECT_EQ(writer.AddBlocks(2, ids, sizes, record_sizes), 2);
    writer.Unlock();
    EXPECT_EQ(reader.Buffer().GetBlockCount(), 0); // not locked: still the old generation
    ASSERT_TRUE(reader.Lock());
    EXPECT_EQ(reader.Buffer().GetBlockCount(), 2);
    EXPECT_EQ(reader.Buffer().GetDataName(), "G_3");
    reader.Unlock();
    EXPECT_TRUE(reader.HasData());
    EXPECT_TRUE(CIpcRecordBuffer::BufferExists("G"));

    // Another process grows the buffer while this reader still maps the old generation.
    auto ready = ipc::Event::Create("ready");
    Peer peer(ipc_test::peer_path(), {"addblock", "G", "5", "32", "set", "ready", "hold"});
    ASSERT_EQ(ready->Wait(10000), WAIT_OBJECT_0);
    EXPECT_EQ(reader.Buffer().GetBlockCount(), 2);
    EXPECT_EQ(reader.Buffer().GetBlockSize(1), 64);
    ASSERT_TRUE(reader.Lock());
    ASSERT_EQ(reader.Buffer().GetBlockCount(), 3);
    EXPECT_EQ(reader.Buffer().GetBlockId(2), 5);
    uint8_t data[64] = {};
    EXPECT_TRUE(reader.ReadBlockData(3, data, sizeof data));
    EXPECT_EQ(data[0], 0); // no records counted: nothing in use
    EXPECT_EQ(reader.Buffer().GetBlockData(2)[31], 0x42);
    reader.Unlock();
}

TEST_F(Buffer, StructuralChangesKeepTheOtherBlocks)
{
    CIpcRecordBuffer w("S", 1);
    ASSERT_TRUE(w.Lock());
    auto& m = w.Buffer();
    m.AddBlock(1, 8, 4);
    m.AddBlock(2, 16, 4);
    m.AddBlock(3, 8, 4);
    for (int b = 0; b < 3; ++b)
        std::memset(m.GetBlockData(b), 0x10 * (b + 1), static_cast<size_t>(m.GetBlockSize(b)));
    const int counter = m.GetBlockChangeCounter(2);

    m.RemoveBlock(1);
    ASSERT_EQ(m.GetBlockCount(), 2);
    EXPECT_EQ(m.GetBlockId(1), 3);
    EXPECT_EQ(m.GetBlockData(1) - m.GetBlockData(0), 8);
    EXPECT_EQ(m.GetBlockData(1)[7], 0x30);
    EXPECT_GT(m.GetBlockChangeCounter(1), counter);

    // Plain block, keeping the record size: records copied, the new room zero.
    m.SetRecordCount(0, 2);
    m.ResizeBlock(0, 12, true);
    EXPECT_EQ(m.GetRecordSize(0), 4);
    EXPECT_EQ(m.GetBlockData(0)[7], 0x10);
    EXPECT_EQ(m.GetBlockData(0)[8], 0);
    EXPECT_EQ(m.GetBlockData(1)[0], 0x30);
    // Not keeping it: the number of records (3) stays.
    m.ResizeBlock(0, 6, false);
    EXPECT_EQ(m.GetRecordSize(0), 2);
    EXPECT_EQ(m.GetRecordCount(0), 2);

    m.TruncateBlocks(1);
    EXPECT_EQ(m.GetBlockCount(), 1);
    EXPECT_EQ(m.GetBlockData(0)[0], 0x10);
    const int header_counter = m.GetChangeCounter();
    w.Unlock();
    CIpcRecordBuffer r("S", 0);
    ASSERT_TRUE(r.Lock());
    EXPECT_EQ(r.Buffer().GetChangeCounter(), header_counter + 1); // the hold changed something

    const struct {
        const char* what;
        std::function<void()> call;
    } errors[] = {
        {"IPCBuffer: Invalid block index", [&] { r.Buffer().GetBlockSize(1); }},
        {"IPCBuffer: Invalid block index", [&] { r.Buffer().GetRecordCount(-1); }},
        {"IPCBuffer: Invalid block index", [&] { r.GetNextRecordNumber(0); }},
    };
    for (const auto& e : errors) {
        try {
            e.call();
            ADD_FAILURE() << "no exception for " << e.what;
        } catch (const std::out_of_range& x) {
            EXPECT_STREQ(x.what(), e.what);
        }
    }
    r.Unlock();
}

// A writer that dies inside a structural change leaves a new generation without blocks but with
// a data area; the next blocks are added after that area, not at its start. Cutting the blocks
// back must keep the remaining ones where their descriptors put them.
TEST_F(Buffer, TruncatingKeepsBlocksAddedAfterAChangeThatDied)
{
    CIpcRecordBuffer w("T", 1);
    ASSERT_TRUE(w.Lock());
    auto& m = w.Buffer();
    m.AddBlock(1, 64, 0);
    // What the dead writer left: the next generation current, zeroed, no blocks in it.
    m.CreateGeneration(static_cast<int32_t>(24 + 56 + 64));
    ASSERT_EQ(m.GetBlockCount(), 0);
    m.AddBlock(2, 64, 0);
    m.AddBlock(3, 32, 0);
    std::memset(m.GetBlockData(0), 0x5A, 64);
    std::memset(m.GetBlockData(1), 0x33, 32);
    m.TruncateBlocks(1);
    ASSERT_EQ(m.GetBlockCount(), 1);
    EXPECT_EQ(m.GetBlockId(0), 2);
    EXPECT_EQ(m.GetBlockData(0)[0], 0x5A);
    EXPECT_EQ(m.GetBlockData(0)[63], 0x5A);
    w.Unlock();
    CIpcRecordBuffer r("T", 0);
    ASSERT_TRUE(r.Lock());
    ASSERT_EQ(r.Buffer().GetBlockCount(), 1);
    EXPECT_EQ(r.Buffer().GetBlockData(0)[63], 0x5A);
    r.Unlock();
}

TEST_F(Buffer, CopiesAreBoundedByRecordBlockAndDestination)
{
    CIpcRecordBuffer w("C", 1);
    ASSERT_TRUE(w.Lock());
    const int ids[] = {1, 85}, sizes[] = {40, 10}, record_sizes[] = {8, 4};
    w.AddBlocks(2, ids, sizes, record_sizes);
    const char text[] = "ABCDEFGHIJ";
    EXPECT_TRUE(w.WriteRecord(1, 5, text, 10));  // cut to the 8-byte record
    EXPECT_TRUE(w.WriteRecord(1, 1, "xy", 2));   // the rest of the record zeroed
    EXPECT_FALSE(w.WriteRecord(1, 6, text, 8));  // capacity 5
    EXPECT_FALSE(w.WriteRecord(3, 1, text, 8));
    EXPECT_FALSE(w.WriteBlockDataAt(2, 8, text, 4));
    EXPECT_TRUE(w.WriteBlockDataAt(2, 6, text, 4));
    w.Buffer().SetRecordCount(0, 100); // a count from elsewhere that the block cannot hold
    EXPECT_EQ(w.GetBlockDataSize(1), 40);
    EXPECT_EQ(w.GetBlockDataSize(2), 10); // id 85: the whole block
    w.Unlock();
    EXPECT_EQ(w.GetBlockDataSize(1), 0); // not locked

    CIpcRecordBuffer r("C", 0);
    ASSERT_TRUE(r.Lock());
    char small[5];
    std::memset(small, '#', sizeof small);
    EXPECT_TRUE(r.ReadRecord(1, 5, small, 4));
    EXPECT_EQ(std::string(small, 5), "ABCD#");
    char rec[8];
    EXPECT_TRUE(r.ReadRecord(1, 1, rec, sizeof rec));
    EXPECT_EQ(std::string(rec, 8), std::string("xy\0\0\0\0\0\0", 8));
    std::memset(small, '#', sizeof small);
    EXPECT_FALSE(r.ReadRecord(0, 1, small, sizeof small));
    EXPECT_FALSE(r.ReadRecord(1, 0, small, sizeof small));
    EXPECT_EQ(small[0], '#');
    char block[64];
    std::memset(block, '#', sizeof block);
    EXPECT_TRUE(r.ReadBlockData(1, block, 6));
    EXPECT_EQ(block[6], '#');
    r.Unlock();

    // A layout that another process wrote wrongly is refused, not followed out of the view.
    auto mapping = ipc::FileMapping::Create(r.Buffer().GetDataName(), 1);
    ASSERT_TRUE(mapping && mapping->existed());
    auto* descs = reinterpret_cast<Vexlo::IpcBlockDescriptor*>(static_cast<uint8_t*>(mapping->data()) + 24);
    descs[1].size = 1 << 20;
    ASSERT_TRUE(r.Lock());
    EXPECT_FALSE(r.ReadRecord(2, 1, small, sizeof small));
    EXPECT_THROW(r.Buffer().GetBlockData(1), std::out_of_range);
    static_cast<int32_t*>(mapping->data())[0] = 1000; // block count beyond the view
    EXPECT_FALSE(r.ReadRecord(1, 1, small, sizeof small));
    r.Unlock();
}

TEST_F(Buffer, TimesAsDayNumbersAndSystemTime)
{
    // Modified Julian Day numbers of known dates.
    const struct {
        SYSTEMTIME st;
        int32_t day;
        double seconds;
    } cases[] = {
        {{2000, 1, 6, 1, 0, 0, 0, 0}, 51544, 0.0},
        {{2023, 2, 6, 25, 12, 30, 15, 250}, 60000, 45015.25},
        {{1995, 10, 2, 10, 23, 59, 59, 999}, 50000, 86399.999},
    };
    CIpcRecordBuffer w("T", 1);
    ASSERT_TRUE(w.Lock());
    const int ids[] = {1, 2}, sizes[] = {4, 4}, rs[] = {4, 4};
    w.AddBlocks(2, ids, sizes, rs);
    SYSTEMTIME none{};
    EXPECT_TRUE(w.GetTime(&none));
    EXPECT_EQ(none.wYear, 0); // no time yet
    for (const auto& c : cases) {
        w.SetBlockTime(1, c.st);
        CVEXLOTime t;
        w.GetBlockTime(1, t);
        EXPECT_EQ(t.GetDay(), c.day);
        EXPECT_NEAR(t.GetSeconds(), c.seconds, 1e-6);
        SYSTEMTIME back{};
        w.GetBlockTime(1, &back);
        EXPECT_EQ(std::memcmp(&back, &c.st, sizeof back), 0) << c.day;
    }
    w.SetBlockTime(2, cases[0].st); // earlier: the buffer time stays
    SYSTEMTIME got{};
    w.GetTime(&got);
    EXPECT_EQ(got.wYear, 2023);
    EXPECT_EQ(got.wMilliseconds, 250);
    w.GetBlockTime(2, &got);
    EXPECT_EQ(got.wYear, 2000);
    w.SetBlockTime(2, SYSTEMTIME{});
    // An invalid time is stored as 16 zero bytes.
    auto* slot = reinterpret_cast<const uint8_t*>(w.Buffer().GetBlockData(0)) - 56 + 16;
    EXPECT_EQ(std::vector<uint8_t>(slot, slot + 16), std::vector<uint8_t>(16, 0));
    w.Unlock();
}

TEST_F(Buffer, GrowingRecordsClearingAndTheCurrentTime)
{
    CIpcRecordBuffer w("W", 1);
    ASSERT_TRUE(w.Lock());
    const int ids[] = {1, 2}, sizes[] = {12, 4}, rs[] = {4, 4};
    w.AddBlocks(2, ids, sizes, rs);
    std::memset(w.Buffer().GetBlockData(1), 0x77, 4);
    EXPECT_TRUE(w.WriteRecord(1, 2, "abcd", 4));
    w.Buffer().SetRecordCount(0, 2); // records in use are kept by a resize
    w.WriteRecordGrow(1, 3, "0123456789", 10); // three records of 10 bytes now
    EXPECT_EQ(w.Buffer().GetRecordSize(0), 10);
    EXPECT_EQ(w.Buffer().GetBlockSize(0), 30);
    char out[10];
    ASSERT_TRUE(w.ReadRecord(1, 2, out, sizeof out));
    EXPECT_EQ(std::string(out, 10), std::string("abcd\0\0\0\0\0\0", 10));
    ASSERT_TRUE(w.ReadRecord(1, 3, out, sizeof out));
    EXPECT_EQ(std::string(out, 10), "0123456789");
    EXPECT_THROW(w.WriteRecordGrow(1, 4, "x", 1), std::out_of_range);
    EXPECT_EQ(w.Buffer().GetBlockData(1)[3], 0x77);

    EXPECT_EQ(w.ClearAll(), 2);
    EXPECT_EQ(w.Buffer().GetBlockData(0)[20], 0);
    EXPECT_EQ(w.Buffer().GetBlockData(1)[3], 0);

    // The block time comes from the microsecond clock, time() from the coarse one, which can lag
    // it by a tick; and the wall clock may be stepped between readings. Only "now" within a
    // minute is asserted, as for the time value's own clock.
    const time_t before = time(nullptr);
    w.SetBlockTimeNow(2);
    CVEXLOTime now;
    w.GetBlockTime(2, now);
    const double unix_seconds = (now.GetDay() - 40587) * 86400.0 + now.GetSeconds();
    EXPECT_GE(unix_seconds, static_cast<double>(before) - 60);
    EXPECT_LE(unix_seconds, static_cast<double>(time(nullptr)) + 60);
    w.Unlock();
}

} // namespace
