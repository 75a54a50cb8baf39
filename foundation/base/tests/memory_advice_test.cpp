// Faulting in a fresh block's pages: the kernel's own page table (mincore) says which pages are
// present before and after, and the bytes must read as they did.
#include "foundation/base/memory_advice.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Pages of the mapping that the kernel holds present.
std::set<size_t> present_pages(void* map, size_t pages, size_t page)
{
    std::vector<unsigned char> in(pages);
    EXPECT_EQ(::mincore(map, pages * page, in.data()), 0);
    std::set<size_t> present;
    for (size_t i = 0; i < pages; ++i) {
        if (in[i] & 1) {
            present.insert(i);
        }
    }
    return present;
}

TEST(MemoryAdvice, OnlyTheWholePagesInsideTheBlockAreFaultedInAndNoByteChanges)
{
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    constexpr size_t kPages = 10;
    struct Case {
        const char* name;
        size_t from; // bytes from the mapping's start
        size_t bytes;
        std::set<size_t> faulted; // pages present afterwards besides page 6, written first
    };
    const Case cases[] = {
        {"unaligned at both ends", page + 16, 4 * page, {2, 3, 4}},
        {"whole pages exactly", 2 * page, 2 * page, {2, 3}},
        {"ending one byte short of a page", 2 * page, 3 * page - 1, {2, 3}},
        {"fewer than two whole pages", page + 1, 2 * page, {}},
        {"one whole page", 3 * page, page, {}},
        {"over a page already written", 5 * page, 3 * page, {5, 7}},
        {"empty", 4 * page, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* map = ::mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(map, MAP_FAILED);
        auto* bytes = static_cast<unsigned char*>(map);
        std::memset(bytes + 6 * page, 0x5A, page);
        ASSERT_EQ(present_pages(map, kPages, page), std::set<size_t>{6});

        if (!Vexlo::FaultInWholePages(bytes + c.from, c.bytes) && !c.faulted.empty()) {
            ::munmap(map, kPages * page);
            GTEST_SKIP() << "this kernel does not fault in pages on request (MADV_POPULATE_WRITE)";
        }

        std::set<size_t> expected = c.faulted;
        expected.insert(6);
        EXPECT_EQ(present_pages(map, kPages, page), expected);
        for (size_t i = 0; i < kPages * page; ++i) {
            ASSERT_EQ(bytes[i], i / page == 6 ? 0x5A : 0) << "byte " << i;
        }
        ::munmap(map, kPages * page);
    }
    EXPECT_FALSE(Vexlo::FaultInWholePages(nullptr, 4 * page)); // nothing to do, and no fault
}

} // namespace
