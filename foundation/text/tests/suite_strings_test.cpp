// The suite's resource texts: a number with a text gives it, any other names the number.
#include "foundation/text/suite_strings.h"

#include <gtest/gtest.h>

#include <string>

namespace suite_strings_test {

TEST(SuiteStrings, KnownTextsAndTheNumberOfAMissingOne)
{
    EXPECT_EQ(std::string(SRES_GetString(42806)), "None");
    EXPECT_EQ(std::string(SRES_GetString(20016)), "Filter type 15");
    EXPECT_EQ(std::string(SRES_GetString(20015)), "Suite text 20015");
    EXPECT_EQ(std::string(SRES_GetString(0)), "Suite text 0");
    EXPECT_EQ(std::string(SRES_GetString(4294967295u)), "Suite text 4294967295");
}

} // namespace suite_strings_test
