// The byte back-ends and the window buffer under the C FILE.
#include "serialization/genbin2/file_io.h"
#include "support.h"

#include "testing/hang_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include <cstring>
#include <filesystem>
#include <algorithm>
#include <numeric>
#include <random>

namespace {

using namespace Vexlo::GenBin2;
using namespace genbin2_test;

// A link planted in a writable file's place, dangling or to another file, is never followed:
// the opening fails and neither the link's target nor its contents change. Read-only openings
// still follow links.
TEST(FileIO, WritingRefusesPlantedLinks)
{
    for (int io_type : {0, 1}) {
        for (bool truncate : {false, true}) {
            SCOPED_TRACE(testing::Message() << "io " << io_type << " truncate " << truncate);
            ScratchDir dir;
            const auto dangling = dir / "Line 0002.spd2";
            const auto absent_target = dir / "victim-new";
            std::filesystem::create_symlink(absent_target, dangling);
            auto io = make_file_io(io_type);
            bool existed = false;
            EXPECT_FALSE(io->open(dangling, false, truncate, existed));
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(absent_target)));

            const auto linked = dir / "Events.evdb";
            const auto victim = dir / "victim-old";
            const Vexlo::ByteVector before = pattern(7, 300);
            write_file(victim, before, before.size());
            std::filesystem::create_symlink(victim, linked);
            EXPECT_FALSE(io->open(linked, false, truncate, existed));
            EXPECT_EQ(read_file(victim), before);
            ASSERT_TRUE(io->open(linked, true, false, existed));
            io->close();
        }
    }
}

// A FIFO planted in a writable file's place (a folder others may write to) is refused at the
// opening, for each writable back-end, with or without truncation: none writes into it, and none
// waits on a read of it that would never end.
TEST(FileIO, WritingRefusesAPlantedFifoWithoutAWait)
{
    for (int io_type : {0, 1}) {
        for (bool truncate : {false, true}) {
            SCOPED_TRACE(testing::Message() << "io " << io_type << " truncate " << truncate);
            vexlo_test::HangGuard guard("a FIFO opened for writing by back-end " + std::to_string(io_type));
            ScratchDir dir;
            const auto fifo = dir / "Line 0003.spd2";
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
            auto io = make_file_io(io_type);
            bool existed = false;
            errno = 0;
            EXPECT_FALSE(io->open(fifo, false, truncate, existed));
            EXPECT_EQ(errno, ENODEV) << std::strerror(errno);
            EXPECT_TRUE(existed);
            EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(fifo)));
        }
    }
}

// A data file opened to be read may lie in a folder others write to (the files a surface's
// configuration lists, in a project folder): a FIFO or a device in its place, or at the end of a
// link there, is refused by every back-end at the opening (ENODEV) instead of an open or a read
// that waits for a writer for good; a link to a regular file is still read through.
TEST(FileIO, ReadingRefusesAFifoOrADeviceWithoutAWait)
{
    ScratchDir dir;
    const auto fifo = dir / "Line 0004.spd2";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const auto to_fifo = dir / "to-fifo.spd2";
    std::filesystem::create_symlink(fifo, to_fifo);
    const auto to_device = dir / "to-device.spd2";
    std::filesystem::create_symlink("/dev/zero", to_device);
    const auto data = dir / "data.spd2";
    const Vexlo::ByteVector bytes = pattern(3, 200);
    write_file(data, bytes, bytes.size());
    const auto to_data = dir / "to-data.spd2";
    std::filesystem::create_symlink(data, to_data);
    for (int io_type : {0, 1, 2, 3}) {
        for (const auto& refused : {fifo, to_fifo, to_device}) {
            SCOPED_TRACE(testing::Message() << "io " << io_type << " " << refused);
            vexlo_test::HangGuard guard("a special file opened for reading by back-end " + std::to_string(io_type));
            auto io = make_file_io(io_type);
            bool existed = false;
            errno = 0;
            EXPECT_FALSE(io->open(refused, true, false, existed));
            EXPECT_EQ(errno, ENODEV) << std::strerror(errno);
        }
        auto io = make_file_io(io_type);
        bool existed = false;
        ASSERT_TRUE(io->open(to_data, true, false, existed)) << "io " << io_type;
        EXPECT_EQ(io->seek_end(), 200);
        io->close();
    }
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(fifo)));
}

// The same script of writes, seeks and reads through the two writable back-ends.
TEST(FileIO, WritableBackEndsAgree)
{
    for (int io_type : {0, 1}) {
        SCOPED_TRACE(io_type);
        ScratchDir dir;
        const auto path = dir / "io.bin";
        auto io = make_file_io(io_type);
        bool existed = true;
        ASSERT_TRUE(io->open(path, false, false, existed));
        EXPECT_FALSE(existed);
        const Vexlo::ByteVector first = pattern(1, 100000);
        ASSERT_TRUE(io->write(first.data(), first.size()));
        EXPECT_EQ(io->tell(), 100000);
        // Read right after a write, without a seek between.
        ASSERT_EQ(io->seek(-20, 1), 99980);
        ASSERT_TRUE(io->write("abcd", 4));
        char after[16] = {};
        EXPECT_EQ(io->read(after, 16), 16u);
        EXPECT_EQ(0, std::memcmp(after, first.data() + 99984, 16));
        // A short read at the end still leaves the back-end usable.
        EXPECT_EQ(io->read(after, 16), 0u);
        EXPECT_EQ(io->seek(10, 0), 10);
        ASSERT_TRUE(io->write("XY", 2));
        EXPECT_EQ(io->seek_end(), 100000);
        ASSERT_TRUE(io->flush());
        io->close();
        EXPECT_FALSE(io->is_open());

        Vexlo::ByteVector expected = first;
        std::memcpy(expected.data() + 99980, "abcd", 4);
        std::memcpy(expected.data() + 10, "XY", 2);
        EXPECT_EQ(read_file(path), expected);

        ASSERT_TRUE(io->open(path, true, false, existed));
        EXPECT_TRUE(existed);
        EXPECT_FALSE(io->write("z", 1)) << "read-only";
        EXPECT_EQ(io->seek(99990, 0), 99990);
        char tail[10];
        EXPECT_EQ(io->read(tail, 10), 10u);
        io->close();
        EXPECT_FALSE(io->open(dir / "missing.bin", true, false, existed));
        EXPECT_FALSE(existed);
    }
}

// A random script of seeks, reads and writes against a plain byte-vector model: both writable
// back-ends give the model's results (their buffers and position caches must never show
// stale bytes or positions), and the mapped back-end reads the final file as the model has it.
TEST(FileIO, RandomScriptsMatchAByteModel)
{
    for (int io_type : {0, 1}) {
        SCOPED_TRACE(io_type);
        ScratchDir dir;
        const auto path = dir / "script.bin";
        auto io = make_file_io(io_type);
        bool existed = true;
        ASSERT_TRUE(io->open(path, false, false, existed));
        Vexlo::ByteVector model;
        int64_t position = 0;
        std::mt19937 random(7 + static_cast<unsigned>(io_type));
        Vexlo::ByteVector buffer;
        for (int step = 0; step < 3000; ++step) {
            SCOPED_TRACE(step);
            const int64_t size = static_cast<int64_t>(model.size());
            switch (random() % 5) {
            case 0: { // seek from the start, inside or just past the end
                const int64_t target = static_cast<int64_t>(random() % static_cast<uint32_t>(size + 64));
                ASSERT_EQ(io->seek(target, 0), target);
                position = target;
                break;
            }
            case 1: { // seek to where the stream already stands, or relative
                const int64_t offset = random() % 2 == 0 ? 0 : -static_cast<int64_t>(random() % 300);
                const int64_t target = std::max<int64_t>(position + offset, 0);
                ASSERT_EQ(io->seek(target - position, 1), target);
                position = target;
                break;
            }
            case 2:
            case 3: { // read, small (a header) or large (a payload)
                const size_t length = random() % 3 == 0 ? 14 : random() % 70000;
                buffer.assign(length, 0xEE);
                const size_t got = io->read(buffer.data(), length);
                const size_t want =
                    position >= size ? 0 : std::min<size_t>(length, static_cast<size_t>(size - position));
                ASSERT_EQ(got, want);
                ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got),
                                       model.begin() + position));
                position += static_cast<int64_t>(got);
                if (got < length) {
                    // After a short read the position is asked for afresh.
                    ASSERT_EQ(io->seek(position, 0), position);
                }
                break;
            }
            default: { // write, possibly extending the file
                if (position > size) {
                    ASSERT_EQ(io->seek(size, 0), size);
                    position = size;
                }
                const size_t length = 1 + random() % 40000;
                const Vexlo::ByteVector bytes = pattern(static_cast<uint32_t>(step), length);
                ASSERT_TRUE(io->write(bytes.data(), length));
                if (model.size() < static_cast<size_t>(position) + length) {
                    model.resize(static_cast<size_t>(position) + length);
                }
                std::copy(bytes.begin(), bytes.end(), model.begin() + position);
                position += static_cast<int64_t>(length);
                break;
            }
            }
            ASSERT_EQ(io->tell(), position);
            if (model.size() > 400000) {
                break;
            }
        }
        ASSERT_TRUE(io->flush());
        io->close();
        ASSERT_EQ(read_file(path), model);
        FileIO_mapped mapped;
        ASSERT_TRUE(mapped.open(path, true, false, existed));
        for (int i = 0; i < 200; ++i) {
            const size_t at = random() % model.size();
            const size_t length = std::min<size_t>(1 + random() % 30000, model.size() - at);
            buffer.assign(length, 0);
            ASSERT_EQ(mapped.seek(static_cast<int64_t>(at), 0), static_cast<int64_t>(at));
            ASSERT_EQ(mapped.read(buffer.data(), length), length);
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(), model.begin() + static_cast<std::ptrdiff_t>(at)));
        }
        // Front to back in small and large steps, as a reader takes headers and payloads (a
        // step may be served from the bytes read ahead with the one before).
        ASSERT_EQ(mapped.seek(0, 0), 0);
        size_t at = 0;
        while (at < model.size()) {
            const size_t step = std::min<size_t>(random() % 2 ? 14 : 1 + random() % 3000, model.size() - at);
            buffer.assign(step, 0);
            ASSERT_EQ(mapped.read(buffer.data(), step), step);
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(), model.begin() + static_cast<std::ptrdiff_t>(at)));
            at += step;
        }
        EXPECT_EQ(mapped.read(buffer.data(), 1), 0u);
        // A read a few bytes behind the one before, and one reaching past the bytes read ahead
        // (the mapping's window) or buffered (the read-only stream's buffer, whose forward
        // seeks inside it skip bytes instead of asking the system).
        const std::unique_ptr<IFileIO> stream = make_file_io(0);
        ASSERT_TRUE(stream->open(path, true, false, existed));
        for (IFileIO* io : {static_cast<IFileIO*>(&mapped), stream.get()}) {
            for (size_t gap : {0, 1, 5, 200, 250, 300, 4000, 4076, 4086, 4100, 16000, 16364, 16374, 16400, 20000}) {
                const size_t first = 1000 + gap * 7;
                ASSERT_LE(first + 30 + gap, model.size());
                buffer.assign(20, 0);
                ASSERT_EQ(io->seek(static_cast<int64_t>(first), 0), static_cast<int64_t>(first));
                ASSERT_EQ(io->read(buffer.data(), 10), 10u);
                ASSERT_EQ(io->seek(static_cast<int64_t>(first + 10 + gap), 0), static_cast<int64_t>(first + 10 + gap));
                ASSERT_EQ(io->tell(), static_cast<int64_t>(first + 10 + gap));
                ASSERT_EQ(io->read(buffer.data(), 20), 20u);
                EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(),
                                       model.begin() + static_cast<std::ptrdiff_t>(first + 10 + gap)))
                    << gap;
                ASSERT_EQ(io->tell(), static_cast<int64_t>(first + 30 + gap));
            }
        }
    }
}

TEST(FileIO, StdSeekMinusOneOnlyReports)
{
    ScratchDir dir;
    FileIO_Std io;
    bool existed = false;
    ASSERT_TRUE(io.open(dir / "s.bin", false, false, existed));
    ASSERT_TRUE(io.write("0123456789", 10));
    EXPECT_EQ(io.seek(4, 0), 4);
    EXPECT_EQ(io.seek(-1, 0), 4);
    EXPECT_EQ(io.seek(-1, 2), 4);
}

TEST(FileIO, MappedReadsAndClamps)
{
    ScratchDir dir;
    const auto path = dir / "m.bin";
    write_file(path, pattern(3, 50), 50);
    FileIO_mapped io;
    bool existed = false;
    EXPECT_FALSE(io.open(path, false, false, existed)) << "mapping is read only";
    EXPECT_TRUE(existed);
    EXPECT_FALSE(io.open(dir / "none.bin", true, false, existed));
    ASSERT_TRUE(io.open(path, true, false, existed));
    EXPECT_EQ(io.seek_end(), 50);
    EXPECT_EQ(io.seek(100, 1), 50);
    EXPECT_EQ(io.seek(-5, 2), 45);
    char buffer[10];
    EXPECT_EQ(io.read(buffer, 10), 0u) << "a read past the end reads nothing";
    EXPECT_EQ(io.tell(), 45);
    EXPECT_EQ(io.read(buffer, 5), 5u);
    EXPECT_EQ(0, std::memcmp(buffer, pattern(3, 50).data() + 45, 5));
    EXPECT_EQ(io.seek(-100, 0), 0);
    EXPECT_FALSE(io.write("a", 1));
    io.prefetch(0, 50);

    const auto empty = dir / "empty.bin";
    write_file(empty, {}, 0);
    ASSERT_TRUE(io.open(empty, true, false, existed));
    EXPECT_EQ(io.seek_end(), 0);
    EXPECT_EQ(io.read(buffer, 1), 0u);
}

// A window of 2 x 32768 bytes: a pass of 65537 bytes has written the first half and keeps
// 32769 bytes pending, which a seek back and a read serve without the file.
TEST(SeekFileBufferTest, HalfRuleAndReadsFromPendingBytes)
{
    ScratchDir dir;
    const auto path = dir / "w.bin";
    FILE* file = std::fopen(path.c_str(), "wb+");
    ASSERT_NE(file, nullptr);
    {
        SeekFileBuffer buffer(file, 32768);
        std::iostream stream(&buffer);
        const Vexlo::ByteVector bytes = pattern(9, 65537);
        stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        EXPECT_EQ(fs::file_size(path), 32768u);
        EXPECT_EQ(buffer.pending_bytes(), 32769u);
        stream.seekg(40000);
        char back[100];
        stream.read(back, 100);
        EXPECT_EQ(0, std::memcmp(back, bytes.data() + 40000, 100));
        EXPECT_EQ(fs::file_size(path), 32768u) << "served from the window";

        // A write at an earlier place of the window keeps the later pending bytes.
        stream.seekp(33000);
        stream.write("HELLO", 5);
        stream.flush();
        Vexlo::ByteVector expected = bytes;
        std::memcpy(expected.data() + 33000, "HELLO", 5);
        EXPECT_EQ(read_file(path), expected);
        EXPECT_EQ(buffer.pending_bytes(), 0u);
        EXPECT_EQ(stream.seekg(0, std::ios_base::end).tellg(), 65537);
        // Reading past the end does not move the end.
        stream.seekg(70000);
        stream.read(back, 10);
        stream.clear();
        EXPECT_EQ(stream.seekg(0, std::ios_base::end).tellg(), 65537);
    }
    std::fclose(file);
}

} // namespace

TEST(FileIO, HeldWritesReachTheFileAtTheHandOver)
{
    ScratchDir dir;
    const auto path = dir / "held.bin";
    FileIO_fStream io;
    bool existed = true;
    ASSERT_TRUE(io.open(path, false, false, existed));
    const Vexlo::ByteVector head = pattern(1, 100);
    ASSERT_TRUE(io.write(head.data(), head.size()));
    io.hold_writes(); // the 100 bytes the stream held go to the file first
    EXPECT_EQ(read_file(path), head);
    const Vexlo::ByteVector group = pattern(2, 9000);
    ASSERT_TRUE(io.write(group.data(), group.size()));
    EXPECT_EQ(io.tell(), 9100);
    const uint8_t inside[4] = {1, 2, 3, 4};
    const uint8_t before[2] = {9, 9};
    ASSERT_TRUE(io.write_at(5000, inside, 4));  // into the held bytes: changed in memory
    ASSERT_TRUE(io.write_at(10, before, 2));    // before them (a link): follows them
    Vexlo::ByteVector want = head;
    EXPECT_EQ(read_file(path), want);
    ASSERT_TRUE(io.flush());
    want[10] = want[11] = 9;
    want.insert(want.end(), group.begin(), group.end());
    std::copy(inside, inside + 4, want.begin() + 5000);
    EXPECT_EQ(read_file(path), want);

    // A positional write across the start of the held bytes, a seek and a read each hand
    // them over first.
    for (int ending = 0; ending < 3; ++ending) {
        SCOPED_TRACE(ending);
        io.hold_writes();
        const Vexlo::ByteVector more = pattern(3 + static_cast<uint32_t>(ending), 50);
        ASSERT_TRUE(io.write(more.data(), more.size()));
        const int64_t end = static_cast<int64_t>(want.size());
        want.insert(want.end(), more.begin(), more.end());
        if (ending == 0) {
            ASSERT_TRUE(io.write_at(end + 40, inside, 4)); // inside: stays held
            std::copy(inside, inside + 4, want.begin() + end + 40);
            ASSERT_TRUE(io.write_at(end - 2, inside, 4));  // half before, half inside
            std::copy(inside, inside + 4, want.begin() + end - 2);
        } else if (ending == 1) {
            ASSERT_EQ(io.seek(0, 2), static_cast<int64_t>(want.size()));
        } else {
            uint8_t first[3] = {};
            ASSERT_EQ(io.seek(end, 0), end);
            ASSERT_EQ(io.read(first, 3), 3u);
            EXPECT_TRUE(std::equal(first, first + 3, more.begin()));
            ASSERT_EQ(io.seek(0, 2), static_cast<int64_t>(want.size()));
        }
        EXPECT_EQ(read_file(path), want);
    }
    io.close();
    EXPECT_EQ(read_file(path), want);
}

// Links written into the group held before (the case of every record chain a group extends)
// reach the file as the bytes they make, however they are spread, whatever else wrote into that
// group in between, and across its ends. The oracle is the file's bytes kept in memory, each
// write applied as it is made.
TEST(FileIO, LinksIntoTheGroupBeforeEndAsWrittenWhateverCameBetween)
{
    enum class Between { Nothing, PositionalWrite, SeekAndWrite, Read };
    struct Case {
        const char* name;
        Between between;
        std::vector<int64_t> links; // positions in the earlier group; the last one may stand before it
    };
    const Case cases[] = {
        {"near one another", Between::Nothing, {10, 143, 33058, 37189, 56676}},
        {"far apart, and one twice", Between::Nothing, {5, 150000, 70000, 5, 149998}},
        {"across the group's start", Between::Nothing, {1, 40, -2}},
        {"after a positional write into the group", Between::PositionalWrite, {90, 100, 4000}},
        {"after a write through the stream into the group", Between::SeekAndWrite, {90, 100, 4000}},
        {"after a read", Between::Read, {90, 100, 4000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const auto path = dir / "links.bin";
        FileIO_fStream io;
        bool existed = true;
        ASSERT_TRUE(io.open(path, false, false, existed));
        Vexlo::ByteVector want = pattern(1, 300);
        ASSERT_TRUE(io.write(want.data(), want.size()));
        uint32_t seed = 2;
        const auto group = [&](size_t length) {
            io.hold_writes();
            const Vexlo::ByteVector bytes = pattern(seed++, length);
            ASSERT_TRUE(io.write(bytes.data(), bytes.size()));
            want.insert(want.end(), bytes.begin(), bytes.end());
        };
        const auto link = [&](int64_t position) {
            const Vexlo::ByteVector bytes = pattern(seed++, 4);
            ASSERT_TRUE(io.write_at(position, bytes.data(), bytes.size()));
            std::copy(bytes.begin(), bytes.end(), want.begin() + position);
        };
        const int64_t earlier = static_cast<int64_t>(want.size());
        group(160000);
        link(earlier - 100); // a link before this group too
        ASSERT_TRUE(io.flush());
        EXPECT_EQ(read_file(path), want);
        const Vexlo::ByteVector other = pattern(99, 6);
        switch (c.between) {
        case Between::Nothing:
            break;
        case Between::PositionalWrite:
            ASSERT_TRUE(io.write_at(earlier + 98, other.data(), other.size()));
            std::copy(other.begin(), other.end(), want.begin() + earlier + 98);
            break;
        case Between::SeekAndWrite:
            ASSERT_EQ(io.seek(earlier + 98, 0), earlier + 98);
            ASSERT_TRUE(io.write(other.data(), other.size()));
            std::copy(other.begin(), other.end(), want.begin() + earlier + 98);
            ASSERT_EQ(io.seek(0, 2), static_cast<int64_t>(want.size()));
            break;
        case Between::Read: {
            uint8_t back[6] = {};
            ASSERT_EQ(io.seek(earlier + 98, 0), earlier + 98);
            ASSERT_EQ(io.read(back, 6), 6u);
            EXPECT_TRUE(std::equal(back, back + 6, want.begin() + earlier + 98));
            ASSERT_EQ(io.seek(0, 2), static_cast<int64_t>(want.size()));
            break;
        }
        }
        group(5000);
        for (const int64_t at : c.links) {
            link(earlier + at);
        }
        ASSERT_TRUE(io.flush());
        EXPECT_EQ(read_file(path), want);
        // And the group after: links into the one just written.
        group(700);
        link(static_cast<int64_t>(want.size()) - 700 - 5000 + 12);
        link(earlier + 20);
        io.close();
        EXPECT_EQ(read_file(path), want);
    }
}
