#include "geo2/items/unit_of_measure.h"

#include <gtest/gtest.h>

using namespace Vexlo::geo2;

TEST(UnitOfMeasure, Placeholder) { EXPECT_EQ(unit_meter().authority.code, 9001); }
