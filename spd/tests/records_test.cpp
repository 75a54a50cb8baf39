#include <gtest/gtest.h>
#include "spd/spd_file.h"
TEST(SpdBuild, Links) { CSPD spd; EXPECT_EQ(spd.m_nFirstFix, -1); }
