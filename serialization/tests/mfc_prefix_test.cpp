/*
 * Fixes the exact bytes of MFC's length and count prefixes, and of the strings stored behind them,
 * for archives over a byte vector. Most tests write through one ByteVectorArchive, compare the
 * vector with bytes spelled out by hand, then open a second archive on the same vector to read it
 * back. Checking the reader's cursor or a following byte shows that a field was consumed
 * completely, since whatever comes next in an archive depends on that.
 */
#include "foundation/archive/archive.h"
#include "serialization/byte_vector_archive.h"

#include <gtest/gtest.h>

namespace {

using Vexlo::ByteVector;
using Vexlo::ByteVectorArchive;

// Clamping n to the size makes output that is too short fail as an ordinary mismatch instead of
// running the iterator past the end.
ByteVector head(const ByteVector& bytes, size_t n)
{
    return ByteVector(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())));
}

// The three levels of MFC's string length prefix, at and around each boundary.
TEST(MfcString, LengthPrefixLevelsAndRoundTrip)
{
    struct Case {
        uint32_t length;
        ByteVector prefix;
    };
    // A byte of 0xFF announces a 16-bit length, so 254 is the last length held in one byte and 255
    // already needs three. 0xFFFE opens the wide-string form, so that length moves on to the
    // 32-bit level, after 0xFF and 0xFFFF. There 0x12345 is stored low byte first as 45 23 01 00.
    const Case cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {0x12345, {0xFF, 0xFF, 0xFF, 0x45, 0x23, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        std::string value(c.length, 'q');
        if (c.length > 0) {
            // A different last character exposes a text that lost its end or was read one place
            // off.
            value.back() = 'z';
        }
        ByteVector bytes;
        ByteVectorArchive writer(bytes);
        Vexlo::write_mfc_string(writer, value);
        EXPECT_EQ(bytes.size(), c.prefix.size() + c.length) << c.length;
        EXPECT_EQ(head(bytes, c.prefix.size()), c.prefix) << c.length;

        ByteVectorArchive reader(bytes);
        // The old content must be replaced, also when the stored string is empty.
        std::string back = "old";
        Vexlo::read_mfc_string(reader, back);
        EXPECT_EQ(back, value) << c.length;
        EXPECT_EQ(reader.cursor(), bytes.size()) << c.length;
    }
}

TEST(MfcString, NulCutsTheTextButTheFieldIsConsumed)
{
    ByteVector bytes;
    ByteVectorArchive writer(bytes);
    // The explicit size keeps the characters after the NUL, which a plain literal would lose. All
    // five are written; the cut happens on reading.
    Vexlo::write_mfc_string(writer, std::string("ab\0cd", 5));
    writer.write_uint8(0x77);
    EXPECT_EQ(bytes, (ByteVector{5, 'a', 'b', 0, 'c', 'd', 0x77}));

    ByteVectorArchive reader(bytes);
    std::string back;
    Vexlo::read_mfc_string(reader, back);
    EXPECT_EQ(back, "ab");
    // Had the reader stopped at the NUL, the next byte would come from the rest of the text and
    // not be 0x77.
    uint8_t after = 0;
    reader.read_uint8(after);
    EXPECT_EQ(after, 0x77);
}

TEST(MfcString, OversizedPrefixFailsInTheArchive)
{
    // 0xFF 0xFFFF 0xFFFFFFFF announces 4 GiB; the input holds three bytes.
    ByteVector bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'};
    ByteVectorArchive reader(bytes);
    std::string back;
    try {
        Vexlo::read_mfc_string(reader, back);
        FAIL() << "read past the end";
    } catch (const Vexlo::IArchiveException& e) {
        EXPECT_EQ(e.code, 7);
    }
    // A prefix cut short fails too.
    ByteVector cut{0xFF, 0x10};
    // 0xFF promises a two-byte length, but a single byte follows.
    ByteVectorArchive cut_reader(cut);
    EXPECT_THROW(Vexlo::read_mfc_string(cut_reader, back), Vexlo::IArchiveException);
}

TEST(MfcString, FixedWidthFieldPadsOrCuts)
{
    struct Case {
        std::string value;
        uint32_t width;
        ByteVector prefix;
        std::string read_back;
    };
    // The prefix holds the width of the field, not the length of the text: 128 gives 0x80 even for
    // "abc". Reading stops at the first padding zero, and a text that fills the field, like the
    // 128 y's, comes back whole without a terminator.
    const Case cases[] = {
        {"abc", 128, {0x80}, "abc"},
        {std::string(200, 'x'), 128, {0x80}, std::string(128, 'x')},
        {std::string(128, 'y'), 128, {0x80}, std::string(128, 'y')},
        {"long", 300, {0xFF, 0x2C, 0x01}, "long"},
        {"gone", 0, {0x00}, ""},
    };
    for (const Case& c : cases) {
        ByteVector bytes;
        ByteVectorArchive writer(bytes);
        Vexlo::write_mfc_fixed_string(writer, c.value, c.width);
        // This must stop the test on a mismatch, because the iterators below rely on the field
        // having its full width.
        ASSERT_EQ(bytes.size(), c.prefix.size() + c.width) << c.width;
        EXPECT_EQ(head(bytes, c.prefix.size()), c.prefix);
        // For "abc" in 128 bytes, 3 are kept and the remaining 125 must be zero.
        const size_t kept = std::min<size_t>(c.value.size(), c.width);
        EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(c.prefix.size()),
                              bytes.begin() + static_cast<std::ptrdiff_t>(c.prefix.size() + kept)),
                  c.value.substr(0, kept));
        for (size_t i = c.prefix.size() + kept; i < bytes.size(); ++i) {
            ASSERT_EQ(bytes[i], 0) << "padding at " << i;
        }
        ByteVectorArchive reader(bytes);
        std::string back;
        Vexlo::read_mfc_string(reader, back);
        EXPECT_EQ(back, c.read_back);
        EXPECT_EQ(reader.cursor(), bytes.size());
    }
}

TEST(MfcCount, OneOrTwoLevels)
{
    struct Case {
        uint32_t count;
        ByteVector bytes;
    };
    // Counts start with 16 bits, and 0xFFFF is the mark for a 32-bit value after it. 0xFFFE has no
    // special meaning here, unlike in a string length, so it still fits the short form, while
    // 0xFFFF itself takes six bytes.
    const Case cases[] = {
        {0, {0x00, 0x00}},
        {0xFFFE, {0xFE, 0xFF}},
        {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {0x01000000, {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        ByteVector bytes;
        ByteVectorArchive writer(bytes);
        Vexlo::write_mfc_count(writer, c.count);
        EXPECT_EQ(bytes, c.bytes) << c.count;
        ByteVectorArchive reader(bytes);
        EXPECT_EQ(Vexlo::read_mfc_count(reader), c.count);
    }
}

TEST(MfcLength, ReadingTakesFFFEAsALength)
{
    // No wide-string marker is recognised by the plain prefix reader.
    ByteVector bytes{0xFF, 0xFE, 0xFF};
    ByteVectorArchive reader(bytes);
    // write_mfc_string would store this length in the 32-bit form, so the reader accepts a form
    // the writer does not produce.
    EXPECT_EQ(Vexlo::read_mfc_length(reader), 0xFFFEu);
}

} // namespace
