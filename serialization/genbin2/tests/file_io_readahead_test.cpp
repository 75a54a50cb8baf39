// The read-only back-end of positional reads into a window: every read against the bytes
// written (across window ends, past the end, larger than the window), a file that grows and
// one cut short under an open reader, and what it refuses to open.
#include "serialization/genbin2/file_io_readahead.h"
#include "support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>

namespace {

using namespace Vexlo::GenBin2;
using namespace genbin2_test;

// Random bytes: a read from a wrong offset never matches by a repeat of the pattern.
Vexlo::ByteVector random_bytes(size_t length, uint32_t seed)
{
    std::mt19937 rng(seed);
    Vexlo::ByteVector bytes(length);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(rng());
    }
    return bytes;
}

// Reads length bytes at position and checks them (and the count) against the model.
void expect_read(FileIO_readahead& io, const Vexlo::ByteVector& model, int64_t position, size_t length)
{
    SCOPED_TRACE(testing::Message() << "read " << length << " at " << position);
    ASSERT_EQ(io.seek(position, 0), position);
    const size_t available =
        position >= static_cast<int64_t>(model.size()) ? 0 : std::min(length, model.size() - static_cast<size_t>(position));
    Vexlo::ByteVector got(length, 0xEE);
    ASSERT_EQ(io.read(got.data(), length), available);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(available),
                           model.begin() + std::min<int64_t>(position, static_cast<int64_t>(model.size()))));
    EXPECT_EQ(io.tell(), position + static_cast<int64_t>(available));
}

TEST(FileIOReadahead, ServesTheWrittenBytesForEveryKindOfRead)
{
    ScratchDir dir;
    const auto path = dir / "w.bin";
    const size_t size = 3 * FileIO_readahead::kLargestWindow + 12345;
    const Vexlo::ByteVector model = random_bytes(size, 5);
    write_file(path, model, model.size());
    FileIO_readahead io;
    bool existed = false;
    ASSERT_TRUE(io.open(path, true, false, existed));
    EXPECT_TRUE(existed);
    EXPECT_EQ(io.seek_end(), static_cast<int64_t>(size));

    // A walk front to back in header and payload steps, as a record reader takes them: the
    // window grows to its largest.
    ASSERT_EQ(io.seek_start(), 0);
    std::mt19937 rng(11);
    size_t at = 0;
    while (at < size) {
        const size_t step = std::min<size_t>(rng() % 2 ? 14 : 1 + rng() % 5000, size - at);
        expect_read(io, model, static_cast<int64_t>(at), step);
        at += step;
    }
    EXPECT_EQ(io.window_size(), FileIO_readahead::kLargestWindow);

    const size_t first = FileIO_readahead::kFirstWindow;
    const struct {
        int64_t position;
        size_t length;
    } cases[] = {
        {0, 14},                                  // a jump back: a small window again
        {static_cast<int64_t>(first) - 5, 10},    // across the window's end
        {static_cast<int64_t>(first) + 7, 3},     // just behind it (a payload stepped over)
        {100, first},                             // as large as the window: straight through
        {777, 2 * FileIO_readahead::kLargestWindow + 3}, // larger than any window
        {static_cast<int64_t>(size) - 10, 10},    // the last bytes
        {static_cast<int64_t>(size) - 5, 10},     // across the end: a short read
        {static_cast<int64_t>(size), 1},          // at the end
        {static_cast<int64_t>(size) + 100, 1},    // past it
        {5, 0},                                   // nothing asked
    };
    for (const auto& c : cases) {
        expect_read(io, model, c.position, c.length);
    }
    expect_read(io, model, 40, 20);
    EXPECT_EQ(io.window_size(), FileIO_readahead::kFirstWindow) << "a jump must not fetch a large window";
    for (int i = 0; i < 300; ++i) {
        const int64_t position = static_cast<int64_t>(rng() % size);
        expect_read(io, model, position, 1 + rng() % 40000);
    }
    EXPECT_EQ(io.seek(-1, 0), -1) << "a negative target is refused";
    EXPECT_EQ(io.seek(10, 0), 10);
    EXPECT_EQ(io.seek(-3, 1), 7);
    EXPECT_EQ(io.seek(-6, 2), static_cast<int64_t>(size) - 6);
    EXPECT_FALSE(io.write("a", 1));
    EXPECT_FALSE(io.write_at(0, "a", 1));
    io.close();
    EXPECT_FALSE(io.is_open());
    EXPECT_EQ(io.tell(), -1);
    EXPECT_EQ(read_file(path), model) << "reading never changes the file";
}

// Bytes taken in place are the ones a read would give, and only bytes the window holds whole
// are taken: anything else leaves the position where it was, for a read.
TEST(FileIOReadahead, TakesInPlaceOnlyWhatTheWindowHoldsWhole)
{
    ScratchDir dir;
    const auto path = dir / "t.bin";
    const Vexlo::ByteVector model = random_bytes(100000, 21);
    write_file(path, model, model.size());
    FileIO_readahead io;
    bool existed = false;
    ASSERT_TRUE(io.open(path, true, false, existed));
    EXPECT_EQ(io.take(1), nullptr) << "no window before the first read";
    EXPECT_EQ(io.tell(), 0);
    expect_read(io, model, 0, 10); // the first window: [0, kFirstWindow)
    const int64_t end = static_cast<int64_t>(FileIO_readahead::kFirstWindow);
    const struct {
        int64_t position;
        size_t length;
        bool taken;
    } cases[] = {
        {10, 14, true},        // where the read left off
        {0, 1, true},          // the window's first byte
        {end - 14, 14, true},  // up to its last byte
        {end - 13, 14, false}, // one byte beyond it
        {end, 1, false},       // just behind it
        {end + 500, 8, false}, // further on
        {20, 0, false},        // nothing asked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "take " << c.length << " at " << c.position);
        ASSERT_EQ(io.seek(c.position, 0), c.position);
        const uint8_t* got = io.take(c.length);
        EXPECT_EQ(got != nullptr, c.taken);
        if (got != nullptr) {
            EXPECT_TRUE(std::equal(got, got + c.length, model.begin() + c.position));
            EXPECT_EQ(io.tell(), c.position + static_cast<int64_t>(c.length));
        } else {
            EXPECT_EQ(io.tell(), c.position);
        }
    }
    expect_read(io, model, end - 13, 14); // what was not taken is read across the window's end
    io.close();
    EXPECT_EQ(io.take(1), nullptr);
}

// A reader keeps up with a file still being written, and one cut short under it gives short
// reads (a clean failure above), never a signal.
TEST(FileIOReadahead, FollowsAGrowingFileAndSurvivesACut)
{
    ScratchDir dir;
    const auto path = dir / "g.bin";
    const Vexlo::ByteVector model = random_bytes(400000, 9);
    write_file(path, model, 100000);
    FileIO_readahead io;
    bool existed = false;
    ASSERT_TRUE(io.open(path, true, false, existed));
    Vexlo::ByteVector part(model.begin(), model.begin() + 100000);
    for (size_t at = 0; at < 100000; at += 1000) {
        expect_read(io, part, static_cast<int64_t>(at), 1000);
    }
    // The writer appends through a descriptor of its own.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, model.data() + 100000, 300000), 300000);
    ::close(fd);
    EXPECT_EQ(io.seek_end(), 400000) << "the size is asked for again";
    for (size_t at = 100000; at < 400000; at += 3000) {
        expect_read(io, model, static_cast<int64_t>(at), 3000);
    }
    expect_read(io, model, 99990, 20); // across the old end, from the bytes read before
    // Another program cuts the file while it is open.
    fs::resize_file(path, 50000);
    EXPECT_EQ(io.seek_end(), 50000);
    Vexlo::ByteVector cut(model.begin(), model.begin() + 50000);
    expect_read(io, cut, 60000, 100);          // wholly past the new end: nothing
    expect_read(io, cut, 45000, 20000);        // across it: the bytes that are left
    expect_read(io, cut, 10, 30);
    char byte = 0;
    ASSERT_EQ(io.seek(200000, 0), 200000);
    EXPECT_EQ(io.read(&byte, 1), 0u);
}

TEST(FileIOReadahead, OpensOnlyAnExistingFileForReading)
{
    ScratchDir dir;
    const auto path = dir / "o.bin";
    const Vexlo::ByteVector bytes = pattern(2, 300);
    write_file(path, bytes, bytes.size());
    FileIO_readahead io;
    bool existed = false;
    const struct {
        const char* name;
        bool read_only;
        bool truncate;
        bool opens;
    } cases[] = {
        {"o.bin", true, false, true},
        {"o.bin", false, false, false}, // writing
        {"o.bin", true, true, false},   // emptying
        {"none.bin", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(io.open(dir / c.name, c.read_only, c.truncate, existed), c.opens);
        EXPECT_EQ(io.is_open(), c.opens);
    }
    EXPECT_EQ(read_file(path), bytes);
    EXPECT_FALSE(fs::exists(dir / "none.bin"));
    fs::create_directories(dir / "folder");
    EXPECT_FALSE(io.open(dir / "folder", true, false, existed)) << "a folder is no file";
}

} // namespace
