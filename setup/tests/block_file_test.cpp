// The block container: search, walks and maintenance over files that Python's struct wrote, and
// the writer's output decoded by Python.
#include "setup/blocks/block_file.h"
#include "setup/tests/setup_test_support.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using setup_test::Fixture;

// A copy of a fixture that the test may change.
std::string copy_of(const std::string& name)
{
    const std::string path = setup_test::TempFolder() + "/" + name;
    // The maintenance functions write into the file they are given, so a test works on this copy
    // in the temporary folder and the fixture stays unchanged for later runs.
    const auto bytes = setup_test::ReadBytes(Fixture(name));
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Reads the header at the current position and leaves the file on the block's data. A short read
// is recorded as a failure but does not stop the test, so the caller still gets a header back.
sFileBlockHeader header_at(CFile& file)
{
    sFileBlockHeader h{};
    EXPECT_TRUE(ReadExact(file, &h, sizeof h));
    return h;
}

TEST(BlockFile, SearchFindsTheFirstOfEqualIdsAndStepsOverRetiredBlocks)
{
    SETUP_REQUIRE_FIXTURES();
    CFile file(Fixture("containers.bin").c_str(), CFile::modeRead);
    ASSERT_TRUE(SeekFileBlock(file, 12));
    // A found block leaves the file on its header, not its data; the first block starts right
    // after the 4-byte count.
    EXPECT_EQ(file.GetPosition(), 4u);
    ASSERT_TRUE(SkipFileBlock(file, 12));
    sFileBlockHeader h = header_at(file); // the retired block
    EXPECT_EQ(h.nId, 0);
    ASSERT_TRUE(ReadNextBlockHeader(file, h));
    EXPECT_EQ(h.nId, 12);
    EXPECT_EQ(h.nLength, 1u);
    ASSERT_TRUE(ReadNextBlockHeader(file, h));
    EXPECT_EQ(h.nId, 46);
    EXPECT_FALSE(ReadNextBlockHeader(file, h));

    EXPECT_TRUE(SeekFileBlock(file, 46));
    EXPECT_FALSE(SeekFileBlock(file, 99));
    // An id that is absent puts the file back at 0, whatever its position was before the search.
    EXPECT_EQ(file.GetPosition(), 0u);
    // The count takes in the retired block: 12, retired, 12 again and 46 make four.
    EXPECT_EQ(ReadBlockCount(file), 4);
}

TEST(BlockFile, ACountAboveTenThousandIsADamagedFile)
{
    SETUP_REQUIRE_FIXTURES();
    CFile ok(Fixture("count_10000.bin").c_str(), CFile::modeRead);
    EXPECT_TRUE(SeekFileBlock(ok, 9));
    EXPECT_FALSE(SeekFileBlock(ok, 8)); // 10000 steps over a one-block file: absent, no hang
    CFile damaged(Fixture("count_10001.bin").c_str(), CFile::modeRead);
    EXPECT_FALSE(SeekFileBlock(damaged, 9));
    // Here the position stays behind the count that was just read, whereas a search that merely
    // finds nothing ends at 0.
    EXPECT_EQ(damaged.GetPosition(), 4u);
}

TEST(BlockFile, WriterOutputAsPythonDecodesIt)
{
    const std::string path = setup_test::TempFolder() + "/written.bin";
    {
        // The inner scope closes the file before Python opens it by path.
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
        const int32_t count = 2;
        file.Write(&count, sizeof count);
        // The returned position is that of the data, past the 8-byte header: 4 + 8 = 12 here. Id
        // and length become known only at the end, when EndFileBlock receives them.
        const ULONGLONG start = BeginFileBlock(file);
        file.Write("hello", 5);
        const ULONGLONG length = file.GetPosition() - start;
        file.Write("trailing", 8); // written after the block meanwhile
        EXPECT_EQ(EndFileBlock(file, start, length, 33), start + 5);
        EXPECT_EQ(file.GetPosition(), start + 5); // computed, not the end of the file
        // The second block begins at 12 + 5 = 17, so its 8-byte header exactly covers the eight
        // bytes of "trailing" and nothing of them is left in the file.
        const ULONGLONG second = BeginFileBlock(file);
        EndFileBlock(file, second, 0, 40);
    }
#ifdef VEXLO_PYTHON3
    // The decoder walks by the count and the stored lengths, so a wrong length in the first header
    // would also spoil the second block. The line breaks are needed because Python takes no for
    // statement after a semicolon.
    const std::string cmd = std::string(VEXLO_PYTHON3) +
                            " -c \"import struct,sys; b=open(sys.argv[1],'rb').read(); n=struct.unpack_from('<i',b,0)[0]; "
                            "o=4; r=[]\nfor i in range(n):\n i_,l=struct.unpack_from('<iI',b,o); r.append('%d:%d:%s'%(i_,l,b[o+8:o+8+l].decode())); o+=8+l\n"
                            "print(n,' '.join(r))\" '" + path + "'";
    EXPECT_EQ(::oracle::run(cmd), "2 33:5:hello 40:0:\n");
#else
    GTEST_SKIP() << "no Python to decode the file";
#endif
}

// Offsets in the chain count from the start of the block's data, and -1 means none. Three 12-byte
// records therefore lie at 0, 12 and 24; each append writes its own offset into the first field of
// the record before it, and the last one keeps -1.
TEST(BlockFile, ChainedRecordsPatchOnlyThePreviousNextField)
{
    CMemFile file;
    const int32_t count = 1;
    file.Write(&count, sizeof count);
    const ULONGLONG base = BeginFileBlock(file);
    int32_t first = -1;
    int32_t last = -1;
    // The two filler values would show a patch that reached beyond the first field.
    const int32_t record[3] = {-1, 0x11111111, 0x22222222};
    AppendChainedRecord(file, record, sizeof record, first, last, base);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    AppendChainedRecord(file, record, sizeof record, first, last, base);
    AppendChainedRecord(file, record, sizeof record, first, last, base);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 24);
    EndFileBlock(file, base, file.GetPosition() - base, 7);

    file.Seek(static_cast<LONGLONG>(base), CFile::begin);
    int32_t data[9] = {};
    ASSERT_TRUE(ReadExact(file, data, sizeof data));
    const int32_t expected[9] = {12, 0x11111111, 0x22222222, 24, 0x11111111, 0x22222222, -1, 0x11111111, 0x22222222};
    EXPECT_EQ(std::memcmp(data, expected, sizeof data), 0);
}

TEST(BlockFile, MaintenanceWalksStopAtTheFirstShortHeader)
{
    SETUP_REQUIRE_FIXTURES();
    const std::string path = copy_of("count_short.bin"); // count 9, three blocks 7, 15, 33
    CFile file(path.c_str(), CFile::modeReadWrite);
    // An arbitrary position, to show that recounting returns the file to where the caller had it.
    file.Seek(5, CFile::begin);
    RecountBlocks(file);
    EXPECT_EQ(file.GetPosition(), 5u);
    EXPECT_EQ(ReadBlockCount(file), 3);

    CByteArray after;
    EXPECT_TRUE(CollectBlocksAfterObservationEvents(file, after));
    // Block 15 itself is included, headers too: 8 + 2 bytes for it and 8 + 3 for block 33.
    ASSERT_EQ(after.GetSize(), 8 + 2 + 8 + 3);
    EXPECT_EQ(after[0], 15);
    EXPECT_EQ(after[8], 'r');

    CMemFile target;
    EXPECT_TRUE(CopyFileBlock(file, &target, 33));
    EXPECT_FALSE(CopyFileBlock(file, nullptr, 33));
    // Header and data are copied, 8 + 3 bytes; the call without a target added nothing.
    EXPECT_EQ(target.GetLength(), 11u);

    KeepEventBlocks(file);
    EXPECT_TRUE(SeekFileBlock(file, 7));
    EXPECT_TRUE(SeekFileBlock(file, 15));
    EXPECT_FALSE(SeekFileBlock(file, 33));
    // Retiring sets the id to 0 and leaves the length, which later walks need to step over the
    // data.
    RetireBlocks(file, 7);
    EXPECT_FALSE(SeekFileBlock(file, 7));
    sFileBlockHeader h{};
    ASSERT_TRUE(ReadFirstBlockHeader(file, h));
    EXPECT_EQ(h.nId, 0);
    EXPECT_EQ(h.nLength, 1u); // a retired block keeps its length
    EXPECT_TRUE(SeekEndOfBlocks(file));
    EXPECT_EQ(file.GetPosition(), file.GetLength());
}

TEST(BlockFile, DirectoryNames)
{
    EXPECT_STREQ(GetBlockTypeName(33), "Header Definitions");
    EXPECT_STREQ(GetBlockTypeName(27), "System Definitions (old)");
    EXPECT_STREQ(GetBlockTypeName(15), "Observation Events");
    // Id 0 is what a retired block carries, so it has a name of its own, apart from unknown ids.
    EXPECT_STREQ(GetBlockTypeName(0), "Unused block type");
    EXPECT_STREQ(GetBlockTypeName(47), "Unknown block type");
}

} // namespace
