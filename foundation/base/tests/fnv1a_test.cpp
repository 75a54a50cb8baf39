// 32-bit FNV-1a against the published test vectors of its authors (offset basis 0x811c9dc5), and a
// byte above 0x7f (value from Python's integer arithmetic) that a signed char would get wrong.
#include "foundation/base/fnv1a.h"

#include <gtest/gtest.h>

#include <string_view>

namespace fnv1a_test {

TEST(Fnv1a, PublishedVectors)
{
    struct vector_case {
        std::string_view text;
        uint32_t hash;
    };
    for (const vector_case& c : {vector_case{"", 0x811c9dc5u}, vector_case{"a", 0xe40c292cu},
                                 vector_case{"foobar", 0xbf9cf968u}, vector_case{std::string_view("\0", 1), 0x050c5d1fu},
                                 vector_case{"\xff", 0x7a0b824eu}}) {
        EXPECT_EQ(fnv1a_32(c.text), c.hash) << c.text;
    }
}

} // namespace fnv1a_test
