// Traversal options of the computation set-up: copies with one field replaced and the bit tests.
#include "setup/records/traversal_options.h"

#include <gtest/gtest.h>

namespace traversal_options_test {

TEST(TraversalOptions, CopiesAndBits)
{
    // In order: kinds 1, directions 3, flags 0, value 9. The With calls return changed copies, so
    // the const base serves every check.
    const sTraversalOptions base{1, 3, 0, 9};
    const sTraversalOptions k = base.WithKinds(6);
    EXPECT_EQ(k.kinds, 6);
    EXPECT_EQ(k.value, 9);
    EXPECT_EQ(base.WithDirections(2).directions, 2);
    EXPECT_EQ(base.WithFlags(2).flags, 2);
    EXPECT_EQ(base.WithValue(4).value, 4);
    sTraversalOptions o = base;
    // Kinds goes from 1 to 1 + 4 = 5. HasAllKinds needs each asked bit, so 3 fails because bit 1
    // is clear.
    o.SetKindsBit2(true);
    EXPECT_TRUE(o.KindsBit2());
    EXPECT_TRUE(o.KindsBit0());
    EXPECT_FALSE(o.KindsBit1());
    EXPECT_TRUE(o.HasAllKinds(5));
    EXPECT_FALSE(o.HasAllKinds(3));
    o.SetKindsBit2(false);
    EXPECT_EQ(o.kinds, 1);
    o.SetAcceptFailedNodes(true);
    EXPECT_TRUE(o.AcceptsFailedNodes());
    o.SetAcceptFailedNodes(false);
    EXPECT_EQ(o.flags, 0);
    EXPECT_TRUE(base.HasAllDirections(3));
    // Directions 1 lacks the bit of value 2.
    EXPECT_FALSE(base.WithDirections(1).HasAllDirections(2));
}

} // namespace traversal_options_test
