// The reference position reader over files with node samples of two objects.
#include "sample_files.h"
#include "spd2/reading/file_collection.h"
#include "spd2/reading/ref_position_reader.h"

#include <gtest/gtest.h>

namespace ref_position_test {

using namespace Vexlo;
using namespace Vexlo::Spd2;
using namespace spd2_reading_test;

// 250 samples of object 1 and 30 of object 2, interleaved, and a history item.
void write_samples(const fs::path& path, double start)
{
    SpdFile file;
    ASSERT_TRUE(file.Open(path, SpdFile::kCreate));
    for (int k = 0; k < 250; ++k) {
        CSPDNodeData sample;
        sample.object_id = 1;
        sample.time = unix_time(start + k);
        sample.SetPosition(3, 500000.0 + k, 5700000.0, 1.0);
        // Runs from 0 to 249 and so never equals -7, the tide of object 2. The tests tell the two
        // objects apart by this value alone.
        sample.tide = static_cast<int16_t>(k);
        ASSERT_TRUE(file.WriteNodeData(1, -1, sample));
        // True for k = 0, 25, ... 225, giving 10 samples of object 2. Each reuses the time of the
        // object 1 sample just written.
        if (k % 25 == 0) {
            sample.object_id = 2;
            sample.tide = -7;
            ASSERT_TRUE(file.WriteNodeData(2, -1, sample));
        }
    }
    ASSERT_TRUE(file.WriteHistoryItem(CHistoryItem(kHistoryRecording, unix_time(start), unix_time(start + 250))));
    ASSERT_TRUE(file.Close());
}

} // namespace ref_position_test

TEST(RefPositionReader, ReadsFiltersReportsAndWritesBack)
{
    using namespace ref_position_test;
    Scratch scratch("refpos");
    const fs::path a = scratch.folder / "a.spd2";
    const fs::path b = scratch.folder / "b.spd2";
    write_samples(a, 1.7e9);
    write_samples(b, 1.8e9);
    {
        // Passed with the later file first. The time check in the loop fails unless the reader
        // orders the files by time, since going from b to a would drop by 1e8 seconds.
        SPDFileCollection collection(std::vector<fs::path>{b, a}, true, false);
        std::vector<int32_t> reports;
        RefPositionReader reader(collection, [&](int32_t p) { reports.push_back(p); }, false);
        reader.Reset();
        CSPDNodeData sample;
        size_t ones = 0, twos = 0;
        double last_time = 0.0;
        while (reader.Next(sample)) {
            (sample.tide == -7 ? twos : ones) += 1;
            // The slack of one second lets through the two objects' samples of equal time.
            EXPECT_GT(sample.time.GetTotalSeconds(), last_time - 1.0);
            last_time = sample.time.GetTotalSeconds();
        }
        EXPECT_EQ(ones, 500u);
        EXPECT_EQ(twos, 20u);
        EXPECT_FALSE(reader.Next(sample)) << "and stays at the end";
        EXPECT_EQ(reports.front(), 0);

        reader.SetObjectId(1);
        // Emptied so that the exact list below holds this run's reports alone.
        reports.clear();
        reader.Reset();
        size_t count = 0;
        while (reader.Next(sample)) {
            EXPECT_NE(sample.tide, -7);
            // Object 1 has 250 samples in each file, so this stops at the end of the first.
            if (++count == 250) {
                break;
            }
        }
        EXPECT_EQ(reports, (std::vector<int32_t>{0, 40, 80}));
    }
    {
        // Object 2 only, to the end; the last sample rewritten in place.
        SPDFileCollection collection(std::vector<fs::path>{a}, false, false);
        RefPositionReader reader(collection, nullptr, true);
        reader.SetObjectIds({2});
        reader.Reset();
        CSPDNodeData sample;
        size_t count = 0;
        while (reader.Next(sample)) {
            ++count;
        }
        EXPECT_EQ(count, 10u);
        sample.tide = 321;
        // Next has already returned false by now, so the reader must still know which sample it
        // delivered last. Writing it must not restart the reading either, as the following line
        // checks.
        EXPECT_TRUE(reader.WriteBack(sample));
        EXPECT_FALSE(reader.Next(sample));
    }
    // The writing collection is closed by the scope above before the file is opened again, so the
    // value read here comes from the file.
    SPDFileCollection collection(std::vector<fs::path>{a}, true, false);
    RefPositionReader reader(collection, nullptr, false);
    reader.SetObjectId(2);
    reader.Reset();
    CSPDNodeData sample;
    int16_t last = 0;
    while (reader.Next(sample)) {
        last = sample.tide;
    }
    // Only the final sample was changed. The other nine still hold -7, so 321 also shows that the
    // right one was rewritten.
    EXPECT_EQ(last, 321);
    EXPECT_FALSE(reader.WriteBack(sample)) << "read-only";
}
