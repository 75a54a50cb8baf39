// Record readers over a pool of files, and the pool's open-file limit.
#include "serialization/genbin2/file_pool.h"
#include "serialization/genbin2/readers.h"
#include "support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Vexlo::GenBin2;
using namespace genbin2_test;

// Stream ids follow the order in which keys are first appended, so in file 0 kK gets id 1, kSub1
// id 2 and kSub2 id 3. kSub1 and kSub2 share the first number, 30, which lets one test select both
// by that number alone.
const StreamKey kK{20, 0, 0};
const StreamKey kSub1{30, 1, 0};
const StreamKey kSub2{30, 2, 0};

// Reads the first four payload bytes as a little-endian number, so 0D 00 00 00 gives 13. The
// payload must hold at least four bytes, as nothing is checked here. Each byte is widened to
// uint32_t before its shift, so a high top byte does not run into the sign bit of an int.
uint32_t seed_of(const Vexlo::ByteVector& payload)
{
    return uint32_t(payload[0]) | uint32_t(payload[1]) << 8 | uint32_t(payload[2]) << 16 | uint32_t(payload[3]) << 24;
}

// File 0: K r1, A1, B1, K r2, A2, B2 and metadata; file 1: K r3, A3.
class Readers : public ::testing::Test {
protected:
    // Writes and closes both files, then opens them again in read mode (2) for the pool. The order
    // of the AddFile calls sets the file index that readers report: f0.gb2 is 0 and f1.gb2 is 1.
    void SetUp() override
    {
        paths_ = {dir_ / "f0.gb2", dir_ / "f1.gb2"};
        {
            File file(1);
            ASSERT_TRUE(file.open(paths_[0], 1, false));
            append(file, kK, 1, 20);
            append(file, kSub1, 11, 10);
            // A length of 0 stores a record with an empty payload, so seed 21 never reaches the
            // file and drain reports this record as 0.
            append(file, kSub2, 21, 0);
            append(file, kK, 2, 20);
            append(file, kSub1, 12, 10);
            append(file, kSub2, 22, 10);
            // The metadata is written as a record of its own, which the walk over all records
            // meets as stream id 4 at the end of file 0.
            file.meta(1)["m"] = 1;
            ASSERT_TRUE(file.close());
        }
        {
            File file(1);
            ASSERT_TRUE(file.open(paths_[1], 1, false));
            append(file, kK, 3, 20);
            append(file, kSub1, 13, 10);
            ASSERT_TRUE(file.close());
        }
        for (const auto& path : paths_) {
            // The pool is given plain pointers. Holding each File in a unique_ptr keeps its
            // address unchanged when the vector grows.
            files_.push_back(std::make_unique<File>(1));
            ASSERT_TRUE(files_.back()->open(path, 2, false));
            pool_.AddFile(files_.back().get());
        }
    }

    // An ASSERT that fails here leaves only this helper, so SetUp goes on, with the failure
    // recorded. The temporary from pattern lives until append has returned, which keeps data()
    // valid for the call.
    static void append(File& file, const StreamKey& key, uint32_t seed, size_t length)
    {
        ASSERT_TRUE(file.append(key, 0, pattern(seed, length).data(), static_cast<uint32_t>(length)));
    }

    // Seeds of the records a reader returns (0 for a record without a pattern).
    static std::vector<uint32_t> drain(CFileReader& reader)
    {
        // Follows every header with one read or one skip. Payloads under four bytes are skipped
        // because seed_of needs four. The checks are EXPECT because ASSERT can only be used in a
        // function that returns void.
        std::vector<uint32_t> seeds;
        while (reader.next_header()) {
            if (reader.header().length >= 4) {
                EXPECT_TRUE(reader.read_payload());
                seeds.push_back(seed_of(reader.payload()));
            } else {
                EXPECT_TRUE(reader.skip_payload());
                seeds.push_back(0);
            }
        }
        return seeds;
    }

    // Members are destroyed in reverse order, so the pool goes before the files it points to, and
    // the files go before the directory they lie in.
    ScratchDir dir_;
    std::vector<fs::path> paths_;
    std::vector<std::unique_ptr<File>> files_;
    FilePool pool_;
};

TEST_F(Readers, OneStreamThroughAllFiles)
{
    CFileReaderStream reader(pool_, kK);
    // Two records of kK lie in file 0 and one in file 1. Counting first must not move the reader,
    // as drain still starts with seed 1.
    EXPECT_EQ(reader.count_records(), 3u);
    EXPECT_EQ(drain(reader), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(reader.records_returned(), 3u);
    // reset takes the drained reader back to the first record, so the next header is again seed 1
    // in file 0.
    ASSERT_TRUE(reader.reset());
    ASSERT_TRUE(reader.next_header());
    Vexlo::ByteVector object;
    ASSERT_TRUE(reader.read_record(&object));
    EXPECT_EQ(object, pattern(1, 20));
    EXPECT_EQ(reader.record_info().file_index, 0u);

    // A plain number selects by stream id instead of by key. kSub1 was the second key appended in
    // both files, so id 2 finds 11 and 12 in file 0 and 13 in file 1.
    CFileReaderStream by_id(pool_, 2u);
    EXPECT_EQ(by_id.entry().key(), kSub1);
    EXPECT_EQ(drain(by_id), (std::vector<uint32_t>{11, 12, 13}));

    CFileReaderStream none(pool_, StreamKey{99, 0, 0});
    EXPECT_FALSE(none.reset());
    EXPECT_FALSE(none.next_header());
}

TEST_F(Readers, EveryRecordInFileOrder)
{
    CFileReaderAll all(pool_);
    // File 0 counts six data records and one for metadata, file 1 counts two. The walk below
    // returns 11 headers, because it also meets the index record at the head of each file.
    EXPECT_EQ(all.count_records(), 9u) << "records of the index entries, metadata included";
    std::vector<std::pair<uint32_t, uint32_t>> seen; // file, stream id
    std::vector<uint32_t> seeds;
    while (all.next_header()) {
        seen.emplace_back(all.file_index(), all.header().stream_id);
        // Only data records have a pattern: the index record is left out by its stream id 0 and
        // the metadata record by its key1 of 1.
        if (all.header().stream_id != 0 && all.header().key1 != 1 && all.header().length >= 4) {
            ASSERT_TRUE(all.read_payload());
            seeds.push_back(seed_of(all.payload()));
        } else if (all.header().length == 0) {
            // The failed read leaves the reader on the same record, so skip_payload must still
            // succeed and the walk can go on.
            EXPECT_FALSE(all.read_payload()) << "an empty payload is no read";
            EXPECT_TRUE(all.skip_payload());
        } else {
            ASSERT_TRUE(all.skip_payload());
        }
    }
    const std::vector<std::pair<uint32_t, uint32_t>> want = {
        {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0}, {1, 1}, {1, 2}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(seeds, (std::vector<uint32_t>{1, 11, 2, 12, 22, 3, 13}));
}

TEST_F(Readers, StreamsMergedInWritingOrder)
{
    // Both key orders must give the same sequence, since records are merged by their place in the
    // files. The five are three of kSub1 and two of kSub2, whose empty record shows as 0.
    for (const std::vector<StreamKey>& keys : {std::vector<StreamKey>{kSub1, kSub2}, std::vector<StreamKey>{kSub2, kSub1}}) {
        CFileReaderMultiStream reader(pool_, keys);
        EXPECT_EQ(reader.count_records(), 5u);
        EXPECT_EQ(drain(reader), (std::vector<uint32_t>{11, 0, 12, 22, 13}));
    }
    // The number 30 matches the first part of both sub keys, which gives two states. peek shows
    // the next record without taking it, so drain afterwards still begins with 11; once everything
    // is drained, peek gives null.
    CFileReaderMultiStream by_kind(pool_, 30u);
    ASSERT_EQ(by_kind.states().size(), 2u);
    ASSERT_NE(by_kind.peek(), nullptr);
    EXPECT_EQ(by_kind.peek()->entry.key(), kSub1);
    EXPECT_EQ(drain(by_kind), (std::vector<uint32_t>{11, 0, 12, 22, 13}));
    EXPECT_EQ(by_kind.peek(), nullptr);
    FilePool empty;
    CFileReaderMultiStream nothing(empty, 30u);
    EXPECT_TRUE(nothing.states().empty());
    EXPECT_FALSE(nothing.next_header());
}

TEST_F(Readers, RequestedPositionsInFileAndPositionOrder)
{
    StreamRecords k0;
    StreamRecords a0;
    StreamRecords k1;
    StreamRecords a1;
    ASSERT_TRUE(files_[0]->stream_records(kK, k0));
    ASSERT_TRUE(files_[0]->stream_records(kSub1, a0));
    ASSERT_TRUE(files_[1]->stream_records(kK, k1));
    ASSERT_TRUE(files_[1]->stream_records(kSub1, a1));
    // The requests are out of order on purpose: file 1 comes before file 0, its later position
    // before its earlier one, and file 5 is not in the pool but has no positions. The reader sorts
    // them, so 12 from file 0 comes first, then 3 and 13 from file 1.
    CFileIterateRequestedRecords reader(
        pool_, {{1, {a1.records[0].position, k1.records[0].position}}, {0, {a0.records[1].position}}, {5, {}}});
    EXPECT_EQ(reader.total_records(), 3u);
    std::vector<uint32_t> seeds;
    while (reader.next_requested()) {
        ASSERT_TRUE(reader.read_payload());
        seeds.push_back(seed_of(reader.payload()));
    }
    EXPECT_EQ(seeds, (std::vector<uint32_t>{12, 3, 13}));
    // A position past the end holds no record; the walk goes on with the next file.
    reader.set_requests({{0, {k0.records[0].position, 1000000}}, {1, {k1.records[0].position}}});
    seeds.clear();
    while (reader.next_requested()) {
        ASSERT_TRUE(reader.read_payload());
        seeds.push_back(seed_of(reader.payload()));
    }
    EXPECT_EQ(seeds, (std::vector<uint32_t>{1, 3}));
}

TEST(FilePoolTest, AddingOneByOneKeepsTheLastHundredOpen)
{
    // The files are declared before the pools below and so outlive them, which the pools need
    // because they hold plain pointers. All 150 File objects open the same path and are told apart
    // by their index.
    ScratchDir dir;
    const auto path = dir / "p.gb2";
    {
        File file(1);
        ASSERT_TRUE(file.open(path, 1, false));
        ASSERT_TRUE(file.append({5, 0, 0}, 0, pattern(1, 64).data(), 64));
        ASSERT_TRUE(file.close());
    }
    std::vector<std::unique_ptr<File>> files;
    std::vector<File*> raw;
    for (int i = 0; i < 150; ++i) {
        files.push_back(std::make_unique<File>(2));
        ASSERT_TRUE(files.back()->open(path, 2, false));
        raw.push_back(files.back().get());
    }
    // Lists the open files by rising index, so front() is the lowest index still open.
    auto open_ones = [&] {
        std::vector<int> open;
        for (int i = 0; i < 150; ++i) {
            if (files[i]->is_open()) {
                open.push_back(i);
            }
        }
        return open;
    };
    {
        FilePool pool;
        // Each file added beyond 100 closes the one used longest ago, so after 150 files 0 to 49
        // are closed and 50 to 149 are open.
        for (File* file : raw) {
            pool.AddFile(file);
        }
        const auto open = open_ones();
        ASSERT_EQ(open.size(), 100u);
        EXPECT_EQ(open.front(), 50);
        EXPECT_EQ(pool.RecentlyUsed().size(), 100u);

        // An evicted file comes back at the position it had.
        ASSERT_TRUE(files[0]->reopen());
        // 14614 is where the first record after the index starts: 256 + 14 bytes of header + 14344
        // bytes of index. Three bytes further is a position that a plain reopening would not land
        // on by chance.
        ASSERT_TRUE(files[0]->seek_to(14614 + 3));
        files[0]->close();
        // Fetching file 0 makes it the most recently used and would be the 101st open file, so
        // file 50, now the oldest, is closed.
        File* back = pool.GetFile(0);
        ASSERT_TRUE(back->is_open());
        EXPECT_EQ(back->io().tell(), 14614 + 3);
        EXPECT_FALSE(files[50]->is_open()) << "the least recently used made room";
        EXPECT_EQ(pool.RecentlyUsed().front(), 0u);
        EXPECT_EQ(pool.RecentlyUsed().size(), 100u);
        pool.CloseOldest(10);
        EXPECT_EQ(open_ones().size(), 90u);
        pool.Clear(false);
        EXPECT_EQ(pool.Size(), 0u);
    }
    // Opens all the files again, so that AddFiles receives more open files than the limit of 100
    // and has to close some itself.
    for (auto& file : files) {
        file->reopen();
    }
    FilePool pool;
    pool.SetLimit(100);
    pool.AddFiles(raw);
    const auto open = open_ones();
    ASSERT_EQ(open.size(), 100u);
    EXPECT_EQ(open.front(), 50) << "the first 50 of the list were closed";
    pool.SetLimit(5);
    EXPECT_EQ(pool.Limit(), 100u) << "the limit is set only while the pool is empty";

    // Readers reach evicted files through the pool.
    CFileReaderStream reader(pool, StreamKey{5, 0, 0});
    // Each of the 150 files holds one record of this stream, so the count is right only if closed
    // files are opened as needed. The last check shows that the limit still holds after the walk.
    EXPECT_EQ(reader.count_records(), 150u);
    size_t records = 0;
    while (reader.next_header()) {
        ASSERT_TRUE(reader.skip_payload());
        ++records;
    }
    EXPECT_EQ(records, 150u);
    EXPECT_LE(open_ones().size(), 100u);
}

} // namespace

namespace {

// Bytes this process has read from files so far (read, pread and preadv alike), from the kernel.
uint64_t readers_io_bytes_read()
{
    // The file has one "name: value" pair per line, and >> stops at white space, so the colon
    // stays part of the key. If it cannot be opened the loop never runs and the result is 0, which
    // the test checks for before measuring.
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

// Every back-end opens a file without reading its records, and reads a stream of large records
// front to back taking each byte from the system about once: opening through the file-stream
// back-end once read the whole file through its buffer, and the mapping took 16 KiB behind
// every payload (a third more than the file).
TEST(ReadersIo, OpeningReadsNoRecordsAndAStreamIsReadAboutOnce)
{
    ScratchDir dir;
    const fs::path path = dir / "large.gb2";
    constexpr uint32_t kLength = 50 * 1024;
    // 80 payloads of 51200 bytes make 4096000 bytes. That is far above the 256 KiB allowed for
    // opening, so a back-end that reads the whole file on opening fails the test.
    constexpr int kCount = 80; // 4 MB
    {
        File file(1);
        ASSERT_TRUE(file.open(path, 1, true));
        for (int i = 0; i < kCount; ++i) {
            ASSERT_TRUE(file.append(kK, 0, pattern(static_cast<uint32_t>(i + 1), kLength).data(), kLength));
        }
        ASSERT_TRUE(file.close());
    }
    const uint64_t size = fs::file_size(path);
    ASSERT_NE(readers_io_bytes_read(), 0u) << "/proc/self/io is not readable";
    for (int32_t io_type : {0, 1, 2}) {
        SCOPED_TRACE(io_type);
        const uint64_t before_open = readers_io_bytes_read();
        File file(io_type);
        ASSERT_TRUE(file.open(path, 2, false));
        const uint64_t opened = readers_io_bytes_read() - before_open;
        EXPECT_LT(opened, 256u * 1024u);
        FilePool pool(&file);
        CFileReaderStream reader(pool, kK);
        const uint64_t before_read = readers_io_bytes_read();
        int records = 0;
        // A failed payload read ends the loop like the end of the stream does; the count check
        // after it tells the two apart.
        while (reader.next_header() && reader.read_payload()) {
            ASSERT_EQ(seed_of(reader.payload()), static_cast<uint32_t>(records + 1));
            ++records;
        }
        EXPECT_EQ(records, kCount);
        const uint64_t read = readers_io_bytes_read() - before_read;
        // Allows a tenth more than the file size. Reading 16 KiB too much after each of 80
        // payloads would add 1310720 bytes, about 32 percent, and fail.
        EXPECT_LT(read, size + size / 10);
        file.close();
    }
}

} // namespace
