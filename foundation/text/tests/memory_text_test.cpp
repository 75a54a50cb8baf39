/*
 * Checks the memory-size formatter, the memory figures of the process and machine, and two small
 * helpers, a path check and a version parser. The formatter is held against fixed strings and then
 * against the same rule written in Python. The memory figures have no fixed answer, so they are
 * compared with sysconf or with the growth that a large allocation causes.
 */
#include "foundation/text/memory_text.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

TEST(MemoryText, SizesAgreeWithPythonFormatting)
{
    // The values sit on both sides of the unit limits. The comparison is strict, so 1048576 stays
    // at 1024.0 KB and 1048577 becomes 1.0 MB; negative sizes pass neither limit and stay in KB.
    const int64_t cases[] = {0, 1536, 1048576, 1048577, 1073741824, 1610612736, -2048, -5000000000LL,
                             1073741825, 999, 5LL << 40};
    EXPECT_EQ(FormatMemorySize(0), "0.0 KB");
    EXPECT_EQ(FormatMemorySize(1048576), "1024.0 KB");
    EXPECT_EQ(FormatMemorySize(1048577), "1.0 MB");
    EXPECT_EQ(FormatMemorySize(1073741824), "1024.0 MB");
    EXPECT_EQ(FormatMemorySize(1610612736), "1.5 GB");
    EXPECT_EQ(FormatMemorySize(-2048), "-2.0 KB");
    std::vector<std::string> input;
    for (int64_t c : cases) {
        input.push_back(std::to_string(c));
    }
    VEXLO_REQUIRE_PYTHON();
    const std::vector<std::string> expected = vexlo_test::run_python(
        "import sys\n"
        "for line in sys.stdin:\n"
        "    b = int(line)\n"
        "    if b > 1 << 30: print('%.1f GB' % (b / 2**30))\n"
        "    elif b > 1 << 20: print('%.1f MB' % (b / 2**20))\n"
        "    else: print('%.1f KB' % (b / 2**10))\n",
        input);
    ASSERT_EQ(expected.size(), std::size(cases));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(FormatMemorySize(cases[i]), expected[i]) << cases[i];
    }
}

TEST(MemoryText, FiguresOfThisProcessAndMachine)
{
    const uint64_t total = GetTotalPhysicalMemory();
    EXPECT_EQ(total, static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
    // The limit is the physical memory less 300 MiB, capped at 2 GiB, so a machine with 8 GiB
    // gives 2147483648.
    const double expected_limit = std::min(static_cast<double>(total) - 314572800.0, 2147483648.0);
    EXPECT_EQ(GetUsableMemoryLimit(), static_cast<int64_t>(expected_limit));

    const int64_t before = GetProcessMemoryUsage();
    ASSERT_GT(before, 0);
    const size_t size = 64u << 20;
    std::unique_ptr<char[]> block(new char[size]);
    // Writing every byte makes the system back the pages with real memory; allocation alone may
    // not raise the usage.
    std::memset(block.get(), 1, size);
    const int64_t after = GetProcessMemoryUsage();
    // Half the block, 32 MiB, is enough growth, which leaves room for other changes in the
    // process.
    EXPECT_GT(after - before, static_cast<int64_t>(size / 2));
    EXPECT_EQ(block[size - 1], 1);
    (void)GetAvailableCommitMemory();
}

TEST(MemoryText, SmallChecks)
{
    EXPECT_TRUE(path_accessible("/"));
    EXPECT_TRUE(path_accessible("/proc/self/status"));
    EXPECT_FALSE(path_accessible(""));
    EXPECT_FALSE(path_accessible(nullptr));
    EXPECT_FALSE(path_accessible("/no/such/path/here"));

    // The result is ten times the version plus 0.05: V6.2 gives 62.05, and a cast to int still
    // gives 47 for V4.7.
    EXPECT_FLOAT_EQ(parse_pfm_library_version("Software - PFM I/O library V6.2 (build x)"), 62.05f);
    EXPECT_FLOAT_EQ(parse_pfm_library_version("Xyz Software - PFM I/O library V4.7"), 47.05f);
    EXPECT_EQ(static_cast<int>(parse_pfm_library_version("Software - PFM I/O library V4.7")), 47);
    EXPECT_FLOAT_EQ(parse_pfm_library_version("PFM library V4.7"), -1.0f);
    EXPECT_FLOAT_EQ(parse_pfm_library_version("Software - PFM I/O library V"), -1.0f);
    EXPECT_FLOAT_EQ(parse_pfm_library_version(nullptr), -1.0f);
}

}  // namespace
