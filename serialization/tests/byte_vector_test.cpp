/*
 * Pins the results of the free functions that append to, cut, compare and search a ByteVector. The
 * tests share no state, and the table loops rebuild their vector for every row because the erase
 * calls change it in place. Requests that do not fit are answered in two ways: erasing and
 * searching report them through the return value (0 or -1), while a negative append length or a
 * slice beyond its source throws.
 */
#include "serialization/byte_vector.h"

#include <gtest/gtest.h>

namespace {

using Vexlo::ByteVector;

TEST(ByteVector, AppendAndMake)
{
    ByteVector v{1};
    const uint8_t more[] = {2, 3};
    Vexlo::append_bytes(v, more, 2);
    // A null source or a zero length appends nothing, so the first call alone turns {1} into {1,
    // 2, 3}.
    Vexlo::append_bytes(v, nullptr, 2);
    Vexlo::append_bytes(v, more, 0);
    EXPECT_EQ(v, (ByteVector{1, 2, 3}));
    EXPECT_THROW(Vexlo::append_bytes(v, more, -1), std::length_error);
    EXPECT_EQ(Vexlo::byte_data(v), v.data());
    EXPECT_EQ(Vexlo::byte_data(ByteVector{}), nullptr);
    EXPECT_EQ(Vexlo::make_bytes(more, 2), (ByteVector{2, 3}));
    EXPECT_TRUE(Vexlo::make_bytes(nullptr, 2).empty());
    EXPECT_TRUE(Vexlo::make_bytes(more, 0).empty());
}

TEST(ByteVector, EraseTailAndBytes)
{
    struct Case {
        size_t position;
        size_t removed;
        ByteVector left;
    };
    for (const Case& c : {Case{0, 4, {}}, Case{3, 1, {1, 2, 3}}, Case{4, 0, {1, 2, 3, 4}}, Case{9, 0, {1, 2, 3, 4}}}) {
        ByteVector v{1, 2, 3, 4};
        EXPECT_EQ(Vexlo::erase_tail(v, c.position), c.removed) << c.position;
        EXPECT_EQ(v, c.left) << c.position;
    }
    struct Range {
        size_t offset, count, removed;
        ByteVector left;
    };
    // A range goes whole or not at all: offset 3 with count 2 would end at 5, past the size of 4,
    // so nothing is removed. With offset 1 and SIZE_MAX the sum wraps to 0, which a check on
    // offset + count alone would let through.
    for (const Range& c : {Range{1, 2, 2, {1, 4}}, Range{0, 4, 4, {}}, Range{4, 0, 0, {1, 2, 3, 4}},
                           Range{3, 2, 0, {1, 2, 3, 4}}, Range{5, 0, 0, {1, 2, 3, 4}},
                           Range{1, SIZE_MAX, 0, {1, 2, 3, 4}}}) {
        ByteVector v{1, 2, 3, 4};
        EXPECT_EQ(Vexlo::erase_bytes(v, c.offset, c.count), c.removed) << c.offset << "+" << c.count;
        EXPECT_EQ(v, c.left) << c.offset << "+" << c.count;
    }
}

TEST(ByteVector, AppendSlice)
{
    ByteVector v{9};
    const ByteVector other{1, 2, 3, 4};
    Vexlo::append_slice(v, other, 1, 2);
    EXPECT_EQ(v, (ByteVector{9, 2, 3}));
    Vexlo::append_slice(v, other, 7, 0);
    Vexlo::append_slice(v, ByteVector{}, 0, 3);
    EXPECT_EQ(v, (ByteVector{9, 2, 3}));
    EXPECT_THROW(Vexlo::append_slice(v, other, 3, 2), std::out_of_range);
    EXPECT_THROW(Vexlo::append_slice(v, other, 1, SIZE_MAX), std::out_of_range);
    // Growing v may move its storage while that same storage is the source.
    Vexlo::append_slice(v, v, 0, 3); // from itself
    EXPECT_EQ(v, (ByteVector{9, 2, 3, 9, 2, 3}));
    EXPECT_TRUE(Vexlo::equal_bytes(v, ByteVector{9, 2, 3, 9, 2, 3}));
    EXPECT_FALSE(Vexlo::equal_bytes(v, ByteVector{9, 2, 3}));
}

TEST(ByteVector, FindByteAndAny)
{
    const ByteVector v{5, 6, 7, 6, 5};
    struct Case {
        uint8_t value;
        size_t position;
        int64_t found;
    };
    for (const Case& c : {Case{6, 0, 1}, Case{6, 2, 3}, Case{5, 4, 4}, Case{8, 0, -1}, Case{5, 5, -1}}) {
        EXPECT_EQ(Vexlo::find_byte(v, c.value, c.position), c.found) << int(c.value) << "@" << c.position;
    }
    EXPECT_EQ(Vexlo::find_any(v, ByteVector{9, 7}, 0), 2);
    EXPECT_EQ(Vexlo::find_any(v, ByteVector{5, 6}, 2), 3);
    EXPECT_EQ(Vexlo::find_any(v, ByteVector{}, 0), -1);
    EXPECT_EQ(Vexlo::find_any(v, ByteVector{5}, 99), -1);
}

} // namespace
