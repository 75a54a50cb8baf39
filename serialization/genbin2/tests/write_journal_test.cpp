// Every system write to one file recorded, so that a crash can be replayed at any point (every
// prefix of the writes, and each write cut short), and a disk that is full at any size. The
// program's own write, writev and pwrite stand in front of the C library's (the back-end's
// stream buffer and its positional writes call them); they pass every call through unchanged
// unless a journal is armed for the file the descriptor names.
#include "serialization/genbin2/file.h"
#include "serialization/genbin2/readers.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace write_journal {

struct Write {
    int64_t offset;
    std::vector<uint8_t> bytes;
};

struct Journal {
    bool armed = false;
    std::string path;
    std::vector<Write> writes;
    // The file cannot grow past this size (a full disk); -1 without a limit.
    int64_t size_limit = -1;
    int refused = 0;
};

Journal& journal()
{
    static Journal j;
    return j;
}

template <class F>
F real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);

bool watched(int fd)
{
    Journal& j = journal();
    if (!j.armed || fd < 0) {
        return false;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target);
    return n > 0 && std::string(target, static_cast<size_t>(n)) == j.path;
}

// How many of length bytes at offset the full disk lets through; -1 with ENOSPC for none.
ssize_t allowed(int fd, int64_t offset, size_t length)
{
    Journal& j = journal();
    if (j.size_limit < 0) {
        return static_cast<ssize_t>(length);
    }
    struct stat info {};
    ::fstat(fd, &info);
    // Bytes inside the file's present size need no new space.
    const int64_t room = std::max<int64_t>(j.size_limit, info.st_size) - offset;
    if (room <= 0 && length > 0) {
        ++j.refused;
        errno = ENOSPC;
        return -1;
    }
    return static_cast<ssize_t>(std::min<int64_t>(room, static_cast<int64_t>(length)));
}

ssize_t journal_pwrite(int fd, const void* data, size_t length, off_t offset)
{
    static const PwriteFn next = real<PwriteFn>("pwrite");
    if (!watched(fd)) {
        return next(fd, data, length, offset);
    }
    const ssize_t may = allowed(fd, offset, length);
    if (may < 0) {
        return -1;
    }
    const ssize_t n = next(fd, data, static_cast<size_t>(may), offset);
    if (n > 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        journal().writes.push_back({offset, {bytes, bytes + n}});
    }
    return n;
}

ssize_t journal_write(int fd, const void* data, size_t length)
{
    static const WriteFn next = real<WriteFn>("write");
    if (!watched(fd)) {
        return next(fd, data, length);
    }
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    const ssize_t n = journal_pwrite(fd, data, length, offset);
    if (n > 0) {
        ::lseek(fd, offset + n, SEEK_SET);
    }
    return n;
}

} // namespace write_journal

extern "C" {

ssize_t write(int fd, const void* data, size_t length)
{
    return write_journal::journal_write(fd, data, length);
}

ssize_t pwrite(int fd, const void* data, size_t length, off_t offset)
{
    return write_journal::journal_pwrite(fd, data, length, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t length, off_t offset)
{
    return write_journal::journal_pwrite(fd, data, length, offset);
}

ssize_t writev(int fd, const struct iovec* parts, int count)
{
    using WritevFn = ssize_t (*)(int, const struct iovec*, int);
    static const WritevFn next = write_journal::real<WritevFn>("writev");
    if (!write_journal::watched(fd)) {
        return next(fd, parts, count);
    }
    // One write of the gathered bytes: one system call as before.
    std::vector<uint8_t> gathered;
    for (int i = 0; i < count; ++i) {
        const auto* bytes = static_cast<const uint8_t*>(parts[i].iov_base);
        gathered.insert(gathered.end(), bytes, bytes + parts[i].iov_len);
    }
    return write_journal::journal_write(fd, gathered.data(), gathered.size());
}

} // extern "C"

namespace write_journal {

using namespace Vexlo::GenBin2;
using namespace genbin2_test;

class Armed {
public:
    Armed(const fs::path& path, int64_t size_limit = -1)
    {
        Journal& j = journal();
        j = Journal{};
        j.path = fs::absolute(path).lexically_normal().string();
        j.size_limit = size_limit;
        j.armed = true;
    }
    ~Armed() { journal().armed = false; }
};

const StreamKey kKeys[4] = {{20, 0, 0}, {21, 1, 0}, {22, 0, 5}, {23, 0, 0}};

// A writer as the recorders use one: records of several streams, some larger than the
// back-end's buffer, groups held and handed over, the index written, a replaced record,
// metadata, and the close. Stops at the first failure; returns the records reported written
// by stream, and whether every step succeeded.
struct Session {
    std::map<uint32_t, std::vector<uint32_t>> appended; // stream -> seeds, in order
    std::map<uint32_t, size_t> flushed;                 // stream -> records handed over with the index
    bool ok = true;
};

Session write_session(const fs::path& path)
{
    Session s;
    File file(0);
    if (!file.open(path, 1, true)) {
        s.ok = false;
        return s;
    }
    uint32_t seed = 1;
    auto append = [&](uint32_t stream, uint32_t length) {
        if (s.ok && !file.append(kKeys[stream], 0, pattern(seed, length).data(), length)) {
            s.ok = false;
        }
        if (s.ok) {
            s.appended[stream].push_back(seed);
        }
        ++seed;
    };
    for (uint32_t k = 0; k < 9; ++k) {
        append(k % 3, k == 4 ? 5000 : 40 + 9 * k);
    }
    if (s.ok && file.flush(true)) {
        for (const auto& [stream, seeds] : s.appended) {
            s.flushed[stream] = seeds.size();
        }
    } else {
        s.ok = false;
    }
    for (int group = 0; group < 3 && s.ok; ++group) {
        file.hold_writes();
        for (uint32_t k = 0; k < 4; ++k) {
            append((group + k) % 4, k == 2 ? 4500 : 30 + 7 * k);
        }
        s.ok = s.ok && file.flush(false);
    }
    for (uint32_t k = 0; k < 6; ++k) {
        append(k % 4, 60 + 3 * k);
    }
    if (s.ok) {
        file.meta(file.find_stream(kKeys[0])->stream_id)["unit"] = "m";
        // The first record of stream 1 replaced by a longer one: it moves to the end.
        s.ok = file.rewrite(kKeys[1], 0, 0, pattern(500, 200).data(), 200);
        if (s.ok) {
            s.appended[1].front() = 500; // moved, it keeps its place in the chain
        }
    }
    const bool closed = file.close();
    s.ok = s.ok && closed;
    return s;
}

void apply(Vexlo::ByteVector& image, const Write& write, size_t length)
{
    const size_t end = static_cast<size_t>(write.offset) + length;
    if (image.size() < end) {
        image.resize(end, 0);
    }
    std::copy_n(write.bytes.begin(), length, image.begin() + write.offset);
}

// Every prefix of the writes, each write also cut in the middle and one byte short: no link
// of a whole record, and no entry of the stored index, ever leads past what the file holds
// (Python's strict view); and our reader reads every stream's chain up to its end.
TEST(WriteJournal, NoLinkLeadsPastTheFileAtAnyPointOfTheWrites)
{
    ScratchDir dir;
    const fs::path path = dir / "journal.gb2";
    std::vector<Write> writes;
    {
        Armed armed(path);
        const Session s = write_session(path);
        ASSERT_TRUE(s.ok);
        writes = journal().writes;
    }
    ASSERT_GT(writes.size(), 30u);
    ASSERT_EQ(read_file(path).size(), [&] {
        Vexlo::ByteVector image;
        for (const Write& w : writes) {
            apply(image, w, w.bytes.size());
        }
        return image.size();
    }()) << "the journal holds every write";

    std::vector<fs::path> images;
    Vexlo::ByteVector image;
    std::string names;
    auto keep = [&](const Vexlo::ByteVector& bytes) {
        if (bytes.size() < 256) {
            return; // no file header yet: not a stream file
        }
        const fs::path cut = dir / ("cut" + std::to_string(images.size()) + ".gb2");
        write_file(cut, bytes, bytes.size());
        images.push_back(cut);
        names += " '" + cut.string() + "'";
    };
    for (const Write& w : writes) {
        for (size_t part : {w.bytes.size() / 2, w.bytes.size() - 1}) {
            if (part > 0 && part < w.bytes.size()) {
                Vexlo::ByteVector torn = image;
                apply(torn, w, part);
                keep(torn);
            }
        }
        apply(image, w, w.bytes.size());
        keep(image);
    }
    const ::Json::Value described = layout("describe", images.front(), names);
    for (size_t n = 0; n < images.size(); ++n) {
        const ::Json::Value& got = described[static_cast<::Json::ArrayIndex>(n + 1)];
        SCOPED_TRACE("image " + std::to_string(n) + " of " + std::to_string(got["size"].asInt64()) + " bytes");
        EXPECT_EQ(got["dangling"].size(), 0u) << got["dangling"].toStyledString();
        for (const auto& id : got["chains"].getMemberNames()) {
            for (const ::Json::Value& link : got["chains"][id]) {
                EXPECT_FALSE(link.isMember("broken_at")) << "stream id " << id;
            }
        }
        File reader(0);
        if (got["index"].isNull() || got["index"]["count"].asInt() == 0) {
            continue; // the index record is not whole yet, or lists nothing (no reader opens it)
        }
        ASSERT_TRUE(reader.open(images[n], 2, false));
        EXPECT_EQ(reader.cut_position(), got["cut"].isNull() ? 0u : got["cut"].asUInt());
    }
}

// A disk that is full when the file reaches any of a range of sizes: every record boundary
// and the middle of every record. The failure is reported (an append, flush or close fails),
// and what is left is whole: no record cut short, no link to nothing, every stream's chain a
// front part of what was appended to it, and every record handed over with the index there.
TEST(WriteJournal, AFullDiskLeavesAWholeFileAndReportsTheFailure)
{
    ScratchDir dir;
    const fs::path path = dir / "full.gb2";
    {
        Armed armed(path);
        ASSERT_TRUE(write_session(path).ok);
    }
    const ::Json::Value whole = layout("describe", path);
    std::vector<int64_t> limits;
    for (const ::Json::Value& r : whole["records"]) {
        const int64_t pos = r["pos"].asInt64();
        if (pos >= 14614) {
            limits.push_back(pos);
            limits.push_back(pos + 7 + r["length"].asInt64() / 2);
        }
    }
    limits.push_back(whole["size"].asInt64() - 1);
    std::string names;
    std::vector<Session> sessions;
    std::vector<fs::path> files;
    for (int64_t limit : limits) {
        const fs::path file = dir / ("full" + std::to_string(limit) + ".gb2");
        Session s;
        int refused = 0;
        {
            Armed armed(file, limit);
            s = write_session(file);
            refused = journal().refused;
        }
        SCOPED_TRACE("full at " + std::to_string(limit));
        ASSERT_GT(refused, 0) << "the disk was full for this session";
        EXPECT_FALSE(s.ok) << "the failure is reported";
        EXPECT_LE(static_cast<int64_t>(fs::file_size(file)), limit);
        sessions.push_back(s);
        files.push_back(file);
        names += " '" + file.string() + "'";
    }
    const ::Json::Value described = layout("describe", files.front(), names);
    for (size_t n = 0; n < files.size(); ++n) {
        SCOPED_TRACE("full at " + std::to_string(limits[n]));
        const ::Json::Value& got = described[static_cast<::Json::ArrayIndex>(n + 1)];
        EXPECT_TRUE(got["cut"].isNull()) << "a record cut short at " << got["cut"].asInt64();
        EXPECT_EQ(got["dangling"].size(), 0u) << got["dangling"].toStyledString();
        EXPECT_EQ(got["over_count"].size(), 0u) << got["over_count"].toStyledString();
        EXPECT_EQ(got["problems"].size(), 0u) << got["problems"].toStyledString();
        if (got["index"]["count"].asInt() == 0) {
            // Full before the first record: the file holds its header and an empty index.
            EXPECT_EQ(got["records"].size(), 1u);
            continue;
        }
        File reader(0);
        ASSERT_TRUE(reader.open(files[n], 2, false));
        EXPECT_EQ(reader.cut_position(), 0u);
        for (uint32_t stream = 0; stream < 4; ++stream) {
            StreamRecords records;
            reader.stream_records(kKeys[stream], records);
            std::vector<uint32_t> seeds;
            for (const RecordInfo& r : records.records) {
                uint8_t head[4] = {};
                ASSERT_TRUE(reader.seek_to(r.position + 14) && reader.read_raw(head, 4));
                seeds.push_back(uint32_t{head[0]} | uint32_t{head[1]} << 8 | uint32_t{head[2]} << 16 |
                                uint32_t{head[3]} << 24);
            }
            const std::vector<uint32_t>& want = sessions[n].appended[stream];
            ASSERT_LE(seeds.size(), want.size()) << "stream " << stream;
            EXPECT_TRUE(std::equal(seeds.begin(), seeds.end(), want.begin())) << "stream " << stream;
            EXPECT_GE(seeds.size(), sessions[n].flushed[stream]) << "stream " << stream << ": handed over, then lost";
        }
    }
}

} // namespace write_journal
