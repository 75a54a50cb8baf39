// The grid update rectangles: the ring past its capacity, the areas a reader gets, the shared
// record against Python-written images, and records or openings that must not grow or break it.
#include "driver/results/grid_update_buffer.h"
#include "platform/ipc/tests/ipc_test_support.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using GridUpdate = ipc_test::PrivateFolder;

const CVEXLOTime kDay(2024, 1, 2, 0, 0, 0.0);

// The folder of the images that tests/data/grid_update_records.py writes, made once and removed
// when the test program ends: empty without Python, "!" when writing them failed.
class Images {
public:
    Images()
    {
#ifdef VEXLO_PYTHON3
        if (!std::filesystem::exists(VEXLO_PYTHON3))
            return;
        std::string tmpl = (std::filesystem::temp_directory_path() / "vexlo-grid-update-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            folder_ = "!";
            return;
        }
        made_ = tmpl;
        const std::string cmd = std::string("'") + VEXLO_PYTHON3 + "' '" + VEXLO_TEST_DATA_DIR +
                                "/grid_update_records.py' '" + tmpl + "'";
        folder_ = std::system(cmd.c_str()) == 0 ? tmpl : std::string("!");
#endif
    }
    ~Images()
    {
        std::error_code ignored;
        if (!made_.empty())
            std::filesystem::remove_all(made_, ignored);
    }
    Images(const Images&) = delete;
    Images& operator=(const Images&) = delete;
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::string made_; // removed also when the writer failed half-way
};

const std::string& images()
{
    static const Images made;
    return made.folder();
}

std::vector<uint8_t> image(const std::string& name)
{
    std::ifstream in(images() + "/" + name + ".bin", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

#define REQUIRE_IMAGES()                                                                          \
    do {                                                                                          \
        VEXLO_REQUIRE_PYTHON();                                                                   \
        if (images().empty())                                                                     \
            GTEST_SKIP() << "the Python record writer is not available";                          \
        ASSERT_NE(images(), "!");                                                                 \
    } while (0)

void expect_area(const CRealRectPosUp& r, double left, double top, double right, double bottom)
{
    EXPECT_DOUBLE_EQ(r.left, left);
    EXPECT_DOUBLE_EQ(r.top, top);
    EXPECT_DOUBLE_EQ(r.right, right);
    EXPECT_DOUBLE_EQ(r.bottom, bottom);
}

TEST_F(GridUpdate, TheRingKeepsTheLastHundred)
{
    CGridUpdateRectangleBuffer writer;
    EXPECT_EQ(writer.Publish(kDay + 1.0, CRealRectPosUp(0, 1, 1, 0)), 0);  // not open yet
    ASSERT_TRUE(writer.OpenForWriting());
    for (int i = 1; i <= 101; ++i)
        ASSERT_EQ(writer.Publish(kDay + i, CRealRectPosUp(i, 1000 + i, i + 0.5, -i)), 1);
    const auto& ring = writer.GetRing();
    EXPECT_EQ(ring.m_nCount, 100);
    EXPECT_EQ(ring.m_nNewest, 0);
    EXPECT_EQ(ring.m_keys[0], CGridUpdateRectangleBuffer::KeyOf(kDay + 101.0));
    EXPECT_EQ(ring.m_keys[1], CGridUpdateRectangleBuffer::KeyOf(kDay + 2.0));

    CGridUpdateRectangleBuffer reader;
    expect_area(reader.GetUpdatedArea(kDay + 50.0), 51, 1101, 101.5, -101);
    EXPECT_EQ(reader.GetState(), CGridUpdateRectangleBuffer::kReading);
    // Everything that the ring still holds: from the second publication on.
    expect_area(reader.GetUpdatedArea(kDay), 2, 1101, 101.5, -101);
    // The newest time itself lies below the lower bound (0.1 ms above it).
    EXPECT_TRUE(reader.GetUpdatedArea(kDay + 101.0).IsRectNull());
}

TEST_F(GridUpdate, InvalidTimesAndMissingBuffers)
{
    CGridUpdateRectangleBuffer reader;
    EXPECT_TRUE(reader.GetUpdatedArea(kDay).IsRectNull());
    EXPECT_EQ(reader.GetState(), CGridUpdateRectangleBuffer::kClosed);

    CGridUpdateRectangleBuffer writer;
    ASSERT_TRUE(writer.OpenForWriting());
    writer.Publish(CVEXLOTime(), CRealRectPosUp(-50, 50, 50, -50));
    writer.Publish(kDay + 5.0, CRealRectPosUp(1, 2, 3, 1));
    EXPECT_EQ(writer.GetRing().m_keys[0], 0.0);
    // The reader tries again and now finds the buffer; the timeless rectangle never shows.
    expect_area(reader.GetUpdatedArea(kDay), 1, 2, 3, 1);
    writer.Close();
    EXPECT_EQ(writer.Publish(kDay + 6.0, CRealRectPosUp(1, 2, 3, 1)), 0);
}

TEST_F(GridUpdate, OpeningAgainAddsNoBlock)
{
    CGridUpdateRectangleBuffer first;
    CGridUpdateRectangleBuffer second;
    ASSERT_TRUE(first.OpenForWriting());
    ASSERT_TRUE(first.OpenForWriting());
    ASSERT_TRUE(second.OpenForWriting());
    second.Publish(kDay + 1.0, CRealRectPosUp(1, 1, 2, 0));
    CIpcRecordBuffer look(CString("GRID_UPDATE_RECTANGLE"), 0);
    ASSERT_TRUE(look.Lock());
    EXPECT_EQ(look.Buffer().GetBlockCount(), 1);
    EXPECT_EQ(look.Buffer().GetRecordSize(0), CGridUpdateRectangleBuffer::kRecordSize);
    look.Unlock();
}

TEST_F(GridUpdate, TheSharedRecordMatchesThePythonImage)
{
    REQUIRE_IMAGES();
    CGridUpdateRectangleBuffer writer;
    ASSERT_TRUE(writer.OpenForWriting());
    writer.Publish(kDay + 10.0, CRealRectPosUp(1.1, 4.4, 2.2, 3.3));
    writer.Publish(kDay + 20.0, CRealRectPosUp(10.1, 40.4, 20.2, 30.3));
    // Edges are taken as they are, not normalised.
    CRealRectPosUp raw;
    raw.SetRect(-5.5, 0.25, -1.5, -0.75);
    writer.Publish(kDay + 30.0, raw);
    CIpcRecordBuffer look(CString("GRID_UPDATE_RECTANGLE"), 0);
    ASSERT_TRUE(look.Lock());
    std::vector<uint8_t> ours(CGridUpdateRectangleBuffer::kRecordSize);
    ASSERT_TRUE(look.ReadRecord(1, 1, ours.data(), ours.size()));
    look.Unlock();
    EXPECT_EQ(ours, image("three"));
}

TEST_F(GridUpdate, RecordsFromOutsideAreCheckedBeforeUse)
{
    REQUIRE_IMAGES();
    CIpcRecordBuffer host(CString("GRID_UPDATE_RECTANGLE"), 1);
    ASSERT_TRUE(host.Lock());
    host.Buffer().AddBlock(0, CGridUpdateRectangleBuffer::kRecordSize, CGridUpdateRectangleBuffer::kRecordSize);
    host.Unlock();
    auto put = [&](const std::string& name) {
        const std::vector<uint8_t> r = image(name);
        ASSERT_TRUE(host.Lock());
        host.WriteRecord(1, 1, r.data(), r.size());
        host.SetBlockTimeNow(1);
        host.Unlock();
    };
    CGridUpdateRectangleBuffer reader;
    put("three");
    expect_area(reader.GetUpdatedArea(kDay), -5.5, 40.4f, 20.2f, -0.75);
    expect_area(reader.GetUpdatedArea(kDay + 15.0), -5.5, 40.4f, 20.2f, -0.75);
    // A count past the ring's 100 slots, or a newest slot past the count, is not taken: the
    // reader keeps what it had.
    for (const char* bogus : {"bogus_count", "bogus_newest"}) {
        put(bogus);
        expect_area(reader.GetUpdatedArea(kDay + 15.0), -5.5, 40.4f, 20.2f, -0.75);
        EXPECT_EQ(reader.GetRing().m_nCount, 3) << bogus;
    }
}

} // namespace
