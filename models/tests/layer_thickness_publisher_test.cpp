// The layer-thickness publisher: the record's bytes against Python's struct, the buffer's block
// before and after publications, the reader side, and a record dropped when the lock is held.
#include "models/dredging/layer_thickness_publisher.h"

#include "testing/oracle.h"
#include "testing/scoped_variable.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

using namespace Vexlo::Dredging;

// While it exists, VEXLO_IPC_DIR names a directory made for the one test. A test declares it
// before its publishers and buffers, since locals are destroyed in reverse order and the folder
// must outlast them.
class ThicknessIpcFolder {
public:
    ThicknessIpcFolder()
    {
        // The array has to be writable, because mkdtemp replaces the six X characters in place and
        // name then holds the path of the new directory.
        char name[] = "/tmp/vexlo_thickness_ipc_XXXXXX";
        dir_ = ::mkdtemp(name) ? name : "/tmp";
        env_ = std::make_unique<vexlo_test::ScopedVariable>("VEXLO_IPC_DIR", dir_);
    }
    ~ThicknessIpcFolder()
    {
        env_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

private:
    std::string dir_;
    // Held by pointer because the variable can be set only once the constructor body has worked
    // out dir_.
    std::unique_ptr<vexlo_test::ScopedVariable> env_;
};

TEST(LayerThicknessPublisher, RecordBytesMatchPythonStruct)
{
    VEXLO_REQUIRE_PYTHON();
    LayerThicknessRecord record;
    record.System = -7;
    record.Reserved = 0x55555555; // never reaches the buffer
    record.Thickness1 = 1.25;
    record.Thickness2 = -0.5;
    const auto bytes = encode_layer_thickness(record);
    // With '<' struct adds no alignment of its own, so 4x spells out the four zero bytes that put
    // the doubles at offsets 8 and 16. The total is 4 + 4 + 8 + 8 = 24 bytes.
    const auto lines = vexlo_test::run_python("import struct\nprint(struct.pack('<i4xdd', -7, 1.25, -0.5).hex())");
    ASSERT_EQ(lines.size(), 1u);
    const std::string& hex = lines[0];
    std::string ours;
    // The high half of a byte comes first, as in Python's hex(). The value -7 is stored as f9 ff
    // ff ff, so the text begins with "f9ffffff00000000".
    for (uint8_t b : bytes) {
        static const char* digits = "0123456789abcdef";
        ours += digits[b >> 4];
        ours += digits[b & 15];
    }
    EXPECT_EQ(ours, hex);
    // 1.25 and -0.5 are exact in binary, so the round trip can be compared without a tolerance.
    const LayerThicknessRecord back = decode_layer_thickness(bytes.data());
    EXPECT_EQ(back.System, -7);
    EXPECT_EQ(back.Thickness1, 1.25);
    EXPECT_EQ(back.Thickness2, -0.5);
}

TEST(LayerThicknessPublisher, CreatePublishAndRead)
{
    ThicknessIpcFolder folder;
    CLayerThicknessPublisher writer;
    // Publishing before Create() fails, and it must not create the buffer as a side effect.
    EXPECT_FALSE(writer.Publish(LayerThicknessRecord{1, 0, 2.0, 3.0}));
    EXPECT_FALSE(CIpcRecordBuffer::BufferExists(CString(CLayerThicknessPublisher::kBufferName)));

    // A reader of a buffer that does not exist gets zeros and stays closed.
    CLayerThicknessPublisher early;
    // The nines make sure that the zeros checked below were written by Read() and not left over.
    LayerThicknessRecord seen{9, 0, 9.0, 9.0};
    early.Read(seen);
    EXPECT_EQ(seen.System, 0);
    EXPECT_EQ(seen.Thickness1, 0.0);
    EXPECT_EQ(early.GetState(), CLayerThicknessPublisher::kClosed);

    ASSERT_TRUE(writer.Create());
    EXPECT_EQ(writer.GetState(), CLayerThicknessPublisher::kReady);
    {
        // The Buffer() calls take the block's index, 0, while ReadRecord and GetBlockTime below
        // take its id, 1.
        CIpcRecordBuffer view(CString(CLayerThicknessPublisher::kBufferName), 0);
        ASSERT_EQ(view.Buffer().GetBlockCount(), 1);
        EXPECT_EQ(view.Buffer().GetBlockId(0), 1);
        EXPECT_EQ(view.Buffer().GetRecordCount(0), 0);
        EXPECT_EQ(view.Buffer().GetBlockSize(0), 24);
        EXPECT_EQ(view.Buffer().GetRecordSize(0), 24);
    }
    ASSERT_TRUE(writer.Publish(LayerThicknessRecord{4, 0x7f7f7f7f, 1.5, 0.0}));
    // The second publication replaces the first: the record count stays 1 and the reader gets
    // system 5.
    ASSERT_TRUE(writer.Publish(LayerThicknessRecord{5, 0x7f7f7f7f, 2.5, 0.75}));

    CLayerThicknessPublisher reader;
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(reader.GetState(), CLayerThicknessPublisher::kReading);
    reader.Read(seen);
    EXPECT_EQ(seen.System, 5);
    EXPECT_EQ(seen.Thickness1, 2.5);
    EXPECT_EQ(seen.Thickness2, 0.75);
    CIpcRecordBuffer view(CString(CLayerThicknessPublisher::kBufferName), 0);
    EXPECT_EQ(view.Buffer().GetRecordCount(0), 1);
    uint8_t raw[24] = {};
    ASSERT_TRUE(view.ReadRecord(1, 1, raw, sizeof raw));
    // The OR is zero only if the four bytes are all zero, although both publications passed
    // 0x7f7f7f7f in Reserved.
    EXPECT_EQ(raw[4] | raw[5] | raw[6] | raw[7], 0); // reserved bytes zero
    CVEXLOTime stamp;
    ASSERT_TRUE(view.GetBlockTime(1, stamp));
    CVEXLOTime now;
    now.SetNowUtc();
    EXPECT_LT(std::fabs(now - stamp), 60.0);
}

TEST(LayerThicknessPublisher, HeldLockDropsAndCountsTheRecord)
{
    ThicknessIpcFolder folder;
    CLayerThicknessPublisher writer;
    ASSERT_TRUE(writer.Create());
    CIpcRecordBuffer other(CString(CLayerThicknessPublisher::kBufferName), 1);
    // Starts as true, so a false at the end can only come from Publish(). The join() below makes
    // the thread finish before the value is read.
    bool published = true;
    ASSERT_TRUE(other.Lock());
    // The lock belongs to this thread; the publication from another thread cannot take it.
    std::thread([&] { published = writer.Publish(LayerThicknessRecord{3, 0, 1.0, 1.0}); }).join();
    other.Unlock();
    EXPECT_FALSE(published);
    EXPECT_EQ(writer.DroppedCount(), 1);
}

} // namespace
