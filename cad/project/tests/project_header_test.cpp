/*
 * Checks that a factor of 0 or nearly 1 counts as unscaled.
 */
#include "cad/project/tm_project_file.h"

#include <gtest/gtest.h>

TEST(TmProjectHeader, KpScaleHelpersFollowTheirThresholds)
{
    EXPECT_FALSE(IsKpScaled(1.0000005));
    EXPECT_TRUE(IsKpScaled(-2.0));
    EXPECT_FALSE(IsKpScaled(0.0));
}
