// Walks every block of the input as an SGF file, descending into hierarchical blocks and
// reading a few payload bytes of each, the way the content readers use the iterator.
#include "serialization/sgf/file_iterator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace fuzz_sgf_iterator {

// The walk recurses per nesting level, as the content readers do; the bound keeps the fuzzer's
// own stack safe, not the iterator's (which never recurses).
constexpr int max_depth = 200;

void walk(Vexlo::sgf::file_iterator it, int depth)
{
    const Vexlo::sgf::file_iterator end = it.end();
    while (it != end) {
        const int64_t before = it.position();
        const Vexlo::sgf::block_header header = it.header();
        if (it.position() + int64_t{header.length} > end.position() && end.position() != 0) {
            __builtin_trap(); // a loaded payload always lies inside its region
        }
        char payload[16];
        it.stream().read(payload, std::min<std::streamsize>(sizeof payload, header.length));
        Vexlo::sgf::file_iterator::tag_text(header.tag);
        if (Vexlo::sgf::file_iterator::is_hierarchical(header) && depth < max_depth) {
            walk(it.descend(), depth + 1);
        }
        it.skip_block();
        if (it.position() <= before) {
            __builtin_trap(); // every block moves the walk forward
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_sgf_iterator;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        walk(Vexlo::sgf::file_iterator(in, 0, 0), 0);
    } catch (const Vexlo::sgf::read_error&) {
    }
    return 0;
}
