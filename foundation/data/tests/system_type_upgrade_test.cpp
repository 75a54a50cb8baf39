#include "foundation/data/system_type_upgrade.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using Record = std::array<uint8_t, 776>;

Record make(uint8_t layout, int32_t category, int32_t code)
{
    Record r{};
    r[4] = layout;
    std::memcpy(r.data() + 28, &category, 4);
    std::memcpy(r.data() + 32, &code, 4);
    return r;
}
int32_t code_of(const Record& r) { int32_t v; std::memcpy(&v, r.data() + 32, 4); return v; }
int32_t category_of(const Record& r) { int32_t v; std::memcpy(&v, r.data() + 28, 4); return v; }

TEST(SystemTypeUpgrade, OldRecords)
{
    struct Case { uint8_t layout; int32_t code; int32_t want_code; int32_t want_category; bool result; };
    const Case cases[] = {
        {1, 1010, 1010, 7, true},       // current layout: untouched
        {0, 1010, 310001, 31, false},
        {0, 100010, 310001, 31, false}, // six-digit form of the same retired code
        {0, 100083, 310006, 31, false},
        {0, 1072, 100072, 7, false},    // not listed: group/number widening only
        {0, 100072, 312001, 7, false},  // category kept
        {0, 1055, 300001, 30, false},
        {0, 5, 5, 7, false},
        {0, 9999, 990099, 7, false},
        {0, 1234, 120034, 7, false},
        {0, 1883, 180083, 7, false},
        {0, -150, -150, 7, false},           // negative codes are no four-digit codes
        {0, -3858759, -3858759, 7, false},   // (the widening overflowed an int32 here)
    };
    for (const auto& c : cases) {
        Record r = make(c.layout, 7, c.code);
        EXPECT_EQ(UpgradeSystemTypeCode(r.data()), c.result) << c.code;
        EXPECT_EQ(code_of(r), c.want_code) << c.code;
        EXPECT_EQ(category_of(r), c.want_category) << c.code;
    }
    EXPECT_FALSE(UpgradeSystemTypeCode(nullptr));
}

TEST(SystemTypeUpgrade, RemapRetiredSuccessors)
{
    std::vector<Record> list = {make(1, 3, 30181), make(0, 3, 30169), make(1, 3, 1)};
    EXPECT_TRUE(RemapSystemTypeCodes(list[0].data(), list.size(), sizeof(Record)));
    EXPECT_EQ(code_of(list[0]), 30169);
    EXPECT_EQ(code_of(list[1]), 30169);
    EXPECT_EQ(category_of(list[0]), 3);
    EXPECT_FALSE(RemapSystemTypeCodes(list[0].data(), list.size(), sizeof(Record)));

    // An old record's upgrade can land on a retired code, which the remap then replaces.
    Record old = make(0, 1, 1883);
    UpgradeSystemTypeCode(old.data());
    EXPECT_TRUE(RemapSystemTypeCodes(old.data(), 1, sizeof(Record)));
    EXPECT_EQ(code_of(old), 180076);
}

} // namespace
