// Serialised objects in shared-buffer blocks: the MFC form and the data-record form through
// plain blocks and ring records, the header's layout at its offsets, and the refusals (no lock,
// a reader's handle, a block number out of range, a payload length the block cannot hold).
#include "setup/observations/buffer_objects.h"
#include "setup/records/record_bytes.h"
#include "setup/observations/tests/test_records.h"

#include "platform/ipc/tests/ipc_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace buffer_objects_test {

using namespace setup_record;
using setup_test::TestEventData;
using setup_test::TestSettings;
using Buffers = ipc_test::PrivateFolder;

TestEventData sample_event(int32_t id, size_t values)
{
    TestEventData e;
    e.id = id;
    e.time = CVEXLOTime(2023, 6, 1, 10, 0, 30.25);
    e.text = "event " + std::to_string(id);
    for (size_t i = 0; i < values; ++i)
        e.values.push_back(0.5 * static_cast<double>(i));
    return e;
}

TEST(BufferObjects, DataRecordHeaderAtItsOffsets)
{
    const TestEventData e = sample_event(42, 3);
    Vexlo::ByteVector bytes;
    ASSERT_TRUE(StoreDataRecord(bytes, e));
    // Payload: version, id, time (4 + 4 + 8), text (4 + 8), count, three doubles.
    const int32_t payload = 4 + 4 + 16 + 4 + 8 + 4 + 24;
    ASSERT_EQ(bytes.size(), 40u + payload);
    EXPECT_EQ(get_i32(bytes.data(), 0), 0);  // type
    EXPECT_EQ(get_i32(bytes.data(), 4), 1);  // version
    EXPECT_EQ(get_i32(bytes.data(), 8), 42); // id
    EXPECT_EQ(get_u32(bytes.data(), 12), 0u);
    EXPECT_EQ(get_i32(bytes.data(), 16), 60096); // 2023-06-01
    EXPECT_EQ(get_u32(bytes.data(), 20), 0u);
    EXPECT_DOUBLE_EQ(get_f64(bytes.data(), 24), 36030.25);
    EXPECT_EQ(get_i32(bytes.data(), 32), payload);
    EXPECT_EQ(get_u32(bytes.data(), 36), 0u);
    EXPECT_EQ(get_i32(bytes.data(), 40), 1); // the payload begins with its version
    EXPECT_EQ(get_i32(bytes.data(), 44), 42);

    // An invalid time goes in as zeros.
    TestEventData untimed = e;
    untimed.time = CVEXLOTime();
    ASSERT_TRUE(StoreDataRecord(bytes, untimed));
    EXPECT_EQ(get_i32(bytes.data(), 16), 0);
    EXPECT_EQ(get_f64(bytes.data(), 24), 0.0);

    TestEventData back;
    ASSERT_TRUE(StoreDataRecord(bytes, e));
    ASSERT_TRUE(LoadDataRecord(back, bytes.data(), bytes.size()));
    EXPECT_EQ(back.id, 42);
    EXPECT_EQ(back.text, "event 42");
    EXPECT_EQ(back.values, e.values);
    EXPECT_TRUE(back.time == e.time);

    // A header whose payload length is 0 or beyond the bytes: refused without deserialising.
    for (int32_t length : {0, -1, payload + 1, 0x7FFFFFFF}) {
        Vexlo::ByteVector damaged = bytes;
        set_i32(damaged.data(), 32, length);
        TestEventData r;
        EXPECT_FALSE(LoadDataRecord(r, damaged.data(), damaged.size())) << length;
        EXPECT_EQ(r.reads, 0) << length;
    }
    // A payload cut short fails inside the archive.
    Vexlo::ByteVector cut = bytes;
    set_i32(cut.data(), 32, payload - 8);
    TestEventData r;
    EXPECT_FALSE(LoadDataRecord(r, cut.data(), cut.size()));
    EXPECT_EQ(r.reads, 1);
}

TEST(BufferObjects, MfcFormInBytes)
{
    TestSettings s;
    s.name = "Event definitions";
    s.values = {3, 1, 4, 1, 5};
    CByteArray bytes;
    bytes.SetSize(100); // old contents do not survive a store
    ASSERT_TRUE(StoreObjectToBytes(bytes, s, 1024));
    // count, length-prefixed text, five values
    ASSERT_EQ(bytes.GetSize(), 4 + 1 + 17 + 20);
    EXPECT_EQ(get_i32(bytes.GetData(), 0), 5);
    EXPECT_EQ(bytes[4], 17);
    TestSettings back;
    ASSERT_TRUE(LoadObjectFromBytes(back, bytes));
    EXPECT_EQ(std::string(back.name), "Event definitions");
    EXPECT_EQ(back.values, s.values);

    CByteArray empty;
    TestSettings untouched;
    untouched.values = {9};
    EXPECT_TRUE(LoadObjectFromBytes(untouched, empty));
    EXPECT_EQ(untouched.values, std::vector<int>{9});

    bytes.SetSize(10); // cut inside the values
    EXPECT_FALSE(LoadObjectFromBytes(back, bytes));
}

TEST_F(Buffers, MfcObjectThroughABlock)
{
    CIpcRecordBuffer writer("SEvtSettingsTest", 1);
    ASSERT_TRUE(writer.Lock());
    writer.Buffer().AddBlock(1, 16, 16);

    TestSettings big;
    big.name = "a longer set of definitions";
    big.values.assign(30, 7);
    ASSERT_TRUE(WriteObjectToBlock(big, writer, 1, 1024));
    const int32_t big_size = 4 + 1 + 27 + 120;
    EXPECT_EQ(writer.Buffer().GetBlockSize(0), big_size); // grown to exactly the object

    // A shorter object over it: the older, longer bytes stay behind it and are ignored.
    TestSettings small;
    small.name = "short";
    small.values = {1, 2};
    ASSERT_TRUE(WriteObjectToBlock(small, writer, 1, 1024));
    EXPECT_EQ(writer.Buffer().GetBlockSize(0), big_size);
    writer.Unlock();

    CIpcRecordBuffer reader("SEvtSettingsTest", 0);
    ASSERT_TRUE(reader.Lock());
    TestSettings back;
    ASSERT_TRUE(ReadObjectFromBlock(back, reader, 1));
    EXPECT_EQ(std::string(back.name), "short");
    EXPECT_EQ(back.values, small.values);
    // A reader cannot write, and block numbers outside the buffer are refused.
    EXPECT_FALSE(WriteObjectToBlock(small, reader, 1, 1024));
    EXPECT_FALSE(ReadObjectFromBlock(back, reader, 0));
    EXPECT_FALSE(ReadObjectFromBlock(back, reader, 2));
    reader.Unlock();
    // Without the lock every operation refuses.
    EXPECT_FALSE(ReadObjectFromBlock(back, reader, 1));
    EXPECT_FALSE(WriteObjectToBlock(small, writer, 1, 1024));
    EXPECT_FALSE(GrowBlock(writer, 1, 1000));
}

TEST_F(Buffers, DataRecordThroughABlock)
{
    CIpcRecordBuffer writer("SEvtDataTest", 1);
    ASSERT_TRUE(writer.Lock());
    writer.Buffer().AddBlock(5, 64, 64);
    writer.Buffer().AddBlock(6, 8, 8);
    const TestEventData e = sample_event(7, 10);
    ASSERT_TRUE(WriteDataToBlock(e, writer, 1));
    const int32_t whole = 40 + 4 + 4 + 16 + 4 + 7 + 4 + 80;
    EXPECT_EQ(writer.Buffer().GetBlockSize(0), whole * 3 / 2); // grown with room to spare
    EXPECT_EQ(writer.Buffer().GetRecordCount(0), 1);
    writer.Unlock();

    CIpcRecordBuffer reader("SEvtDataTest", 0);
    ASSERT_TRUE(reader.Lock());
    TestEventData back;
    ASSERT_TRUE(ReadDataFromBlock(back, reader, 1));
    EXPECT_EQ(back.id, 7);
    EXPECT_EQ(back.values, e.values);
    // A block under 40 bytes holds no record.
    EXPECT_FALSE(ReadDataFromBlock(back, reader, 2));
    EXPECT_FALSE(WriteDataToBlock(e, reader, 1));
    reader.Unlock();

    // Payload length 0: refused without deserialising.
    ASSERT_TRUE(writer.Lock());
    int32_t zero = 0;
    ASSERT_TRUE(writer.WriteBlockDataAt(1, 32, &zero, 4));
    writer.Unlock();
    ASSERT_TRUE(reader.Lock());
    TestEventData refused;
    EXPECT_FALSE(ReadDataFromBlock(refused, reader, 1));
    EXPECT_EQ(refused.reads, 0);
    reader.Unlock();
}

TEST_F(Buffers, DataRecordsInARing)
{
    CIpcRecordBuffer writer("SEvt_Fired_Events_Test", 1);
    ASSERT_TRUE(writer.Lock());
    writer.Buffer().AddBlock(1, 16, 16); // not a ring
    writer.Buffer().AddRingBlock(333, 4 * 120, 120);
    const TestEventData fits = sample_event(1, 2);
    ASSERT_TRUE(WriteDataRingRecord(fits, writer, 2));
    EXPECT_EQ(writer.Buffer().GetRecordSize(1), 120);
    // Larger than a slot: the slots grow and the record is read back whole.
    const TestEventData large = sample_event(2, 40);
    ASSERT_TRUE(WriteDataRingRecord(large, writer, 2));
    EXPECT_GE(writer.Buffer().GetRecordSize(1), 40 + 4 + 4 + 16 + 4 + 7 + 4 + 320);
    EXPECT_EQ(writer.Buffer().GetRingCapacity(1), 4);
    EXPECT_FALSE(WriteDataRingRecord(fits, writer, 1));
    writer.Unlock();

    CIpcRecordBuffer reader("SEvt_Fired_Events_Test", 0);
    ASSERT_TRUE(reader.Lock());
    TestEventData back;
    ASSERT_TRUE(ReadDataRingRecord(back, reader, 2, 2));
    EXPECT_EQ(back.id, 2);
    EXPECT_EQ(back.values, large.values);
    ASSERT_TRUE(ReadDataRingRecord(back, reader, 2, 1));
    EXPECT_EQ(back.id, 1);
    EXPECT_EQ(back.values, fits.values);
    // An empty slot holds no record; slots outside the ring and plain blocks are refused.
    EXPECT_FALSE(ReadDataRingRecord(back, reader, 2, 3));
    EXPECT_FALSE(ReadDataRingRecord(back, reader, 2, 5));
    EXPECT_FALSE(ReadDataRingRecord(back, reader, 2, 0));
    EXPECT_FALSE(ReadDataRingRecord(back, reader, 1, 1));
    reader.Unlock();
}

} // namespace buffer_objects_test
