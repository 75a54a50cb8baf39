/*
 * Drives file_iterator over small SGF streams assembled in memory. An iterator checks the
 * signature, then steps through blocks: header loads a block's tag and length and leaves the
 * position at its payload, skip_block moves to the next block, and descend opens a second iterator
 * on the payload. Positions are absolute in the stream, and every iterator is confined to a region
 * that its blocks may not cross. The tests cover the block kinds, nesting, damaged or cut input,
 * and assignment between iterators.
 */
#include "serialization/sgf/file_iterator.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Vexlo::sgf::block_header;
using Vexlo::sgf::file_iterator;

// Files are spelled out byte by byte: tags in their stored order (reversed characters),
// lengths as explicit little-endian bytes.
const std::string signature = std::string("\x81SGF\r\n\x1A\n", 8);

// Shifting the bytes out one by one gives the same text on a host of either byte order; 100
// becomes 64 00 00 00 in hex.
std::string u32(uint32_t v)
{
    return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

// A block with flags and length; stored_tag is the tag as it stands in the file.
std::string block(const std::string& stored_tag, uint8_t flags, const std::string& payload)
{
    // The header takes 10 bytes: four for the tag, one for the flags, one zero and four for the
    // length. Many expected positions below rest on this.
    return stored_tag + char(flags) + '\0' + u32(static_cast<uint32_t>(payload.size())) + payload;
}

// Takes the tag in reading order and puts its first character in the highest byte, so tag("Colr")
// matches the stored "rloC" read as a little-endian number. The uint8_t casts keep a negative char
// from spreading its sign into the other bytes.
constexpr uint32_t tag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

TEST(SgfIterator, SignatureAndVersion)
{
    struct Case {
        std::string head;
        int version; // -1: not an SGF file
    };
    // The first byte must have its top bit set, and the lower seven bits are the version: 0x81
    // gives 1, 0xFF gives 127, and 0x01 is refused. The other bytes must match exactly.
    const Case cases[] = {
        {signature, 1},
        {std::string("\x80SGF\r\n\x1A\n", 8), 0},
        {std::string("\xFFSGF\r\n\x1A\n", 8), 127},
        {std::string("\x01SGF\r\n\x1A\n", 8), -1},
        {std::string("\x81sGF\r\n\x1A\n", 8), -1},
        {std::string("\x81SGF\n\n\x1A\n", 8), -1},
        {std::string("\x81SGF\r\n\x1A\r", 8), -1},
        {std::string("\x81SGF\r\n\x1A", 7), -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        // A valid block follows every head, so a refusal can only come from the head itself. It
        // also puts a wrong eighth byte behind the head that is one short.
        std::istringstream in(c.head + block("purg", 1, ""));
        if (c.version < 0) {
            EXPECT_THROW(file_iterator(in, 0, 0), Vexlo::sgf::not_sgf_error) << c.head;
            continue;
        }
        const file_iterator it(in, 0, 0);
        EXPECT_EQ(it.version(), c.version);
        EXPECT_EQ(it.position(), 8);
        // A region length of 0 means the whole stream: 8 bytes of signature and an empty block of
        // 10.
        EXPECT_EQ(it.region_end(), 18);
    }
    try {
        std::istringstream in("short");
        file_iterator it(in, 0, 0);
    } catch (const Vexlo::sgf::read_error& e) {
        EXPECT_STREQ(e.what(), "file stream does not start with a sgf header");
    }
}

TEST(SgfIterator, FixedSizeTagsHaveNoFlagsOrLength)
{
    struct Case {
        const char* stored; // as in the file
        uint32_t tag;
        uint32_t size;
    };
    // These tags are followed directly by a payload whose size depends on the tag, so the size
    // here must agree with the reader's own idea of it.
    const Case cases[] = {
        {"rloC", tag("Colr"), 4}, {"lliF", tag("Fill"), 4}, {"tnoF", tag("Font"), 6}, {"rndI", tag("Idnr"), 4},
        {"nmcS", tag("Scmn"), 8}, {"eziS", tag("Size"), 4}, {"lytS", tag("Styl"), 1},
    };
    for (const Case& c : cases) {
        std::string payload;
        for (uint32_t i = 0; i < c.size; ++i) {
            payload += char('a' + i);
        }
        // The leading junk puts the signature at 4, so the first block starts at 12 and its
        // payload, after a bare four-byte tag, at 16.
        std::istringstream in("junk" + signature + c.stored + payload + block("ylop", 0, "xyz"));
        file_iterator it(in, 4, 0);
        const file_iterator end = it.end();
        const block_header h = it.header();
        EXPECT_EQ(h.tag, c.tag) << c.stored;
        EXPECT_EQ(h.flags, 0);
        EXPECT_EQ(h.length, c.size);
        EXPECT_EQ(it.position(), 16);
        std::string read(c.size, '?');
        // Reading the payload moves the stream itself; skip_block must still land right behind the
        // block.
        it.stream().read(read.data(), c.size);
        EXPECT_EQ(read, payload);
        it.skip_block();
        EXPECT_EQ(it.position(), 12 + 4 + int64_t{c.size});
        EXPECT_EQ(it.header().tag, tag("poly"));
        EXPECT_EQ(it.length(), 3u);
        it.skip_block();
        EXPECT_TRUE(it == end);
    }
}

TEST(SgfIterator, GenericBlockOfLengthZero)
{
    std::istringstream in(signature + block("purg", 0, ""));
    file_iterator it(in, 0, 0);
    EXPECT_EQ(it.header().tag, tag("grup"));
    EXPECT_EQ(it.length(), 0u);
    it.skip_block();
    EXPECT_EQ(it.position(), it.end().position());
}

TEST(SgfIterator, DescendWalksThePayload)
{
    // The three children take 8, 22 - 10 + 10 = 22 and 8 bytes: a fixed Idnr, a line whose 12-byte
    // payload is itself a block, and a Data block that has no stored length.
    const std::string child_blocks = std::string("rndI") + "1234" + block("enil", 1, block("nilg", 0, "vv")) +
                                     "ataD" + "rest";
    const std::string file = signature + block("purg", 1, child_blocks) + block("txet", 0, "t");
    std::istringstream in(file);
    file_iterator it(in, 0, 0);
    file_iterator child = it.descend();
    EXPECT_EQ(child.position(), 18);
    EXPECT_EQ(child.end().position(), 18 + int64_t(child_blocks.size()));
    EXPECT_EQ(it.position(), 18); // the parent has loaded but not moved on

    std::vector<std::string> seen;
    const file_iterator child_end = child.end();
    while (child != child_end) {
        const block_header h = child.header();
        seen.push_back(file_iterator::tag_text(h.tag) + ":" + std::to_string(h.length));
        if (file_iterator::is_hierarchical(h)) {
            file_iterator grandchild = child.descend();
            EXPECT_EQ(grandchild.header().tag, tag("glin"));
            // The inner block has flags 0, so it holds no blocks to descend into.
            EXPECT_THROW(grandchild.descend(), Vexlo::sgf::descend_error);
        }
        // The grandchild has loaded a header in the meantime, yet this must continue from the
        // child's own place.
        child.skip_block();
    }
    // The Data block takes everything up to the end of the child region.
    EXPECT_EQ(seen, (std::vector<std::string>{"Idnr:4", "line:12", "Data:4"}));

    it.skip_block();
    EXPECT_EQ(it.header().tag, tag("text"));
    it.skip_block();
    EXPECT_TRUE(it == it.end());
}

TEST(SgfIterator, DataAtTopLevelRunsToTheEndOfTheRegion)
{
    std::istringstream in(signature + "ataD" + "payload" + "after the region");
    // The region is counted from the start of the signature, so 8 + 4 + 7 ends it right after
    // "payload" and leaves the trailing text out.
    file_iterator it(in, 0, 8 + 4 + 7);
    EXPECT_EQ(it.length(), 7u);
    it.skip_block();
    EXPECT_TRUE(it == it.end());
}

// A stream that cannot tell its size: its regions have no end.
class unsized_buffer : public std::stringbuf {
public:
    using std::stringbuf::stringbuf;

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        // Just seeking relative to the end fails, with the usual -1; other seeks work as normal,
        // so the iterator can still move about.
        if (dir == std::ios_base::end) {
            return pos_type(off_type(-1));
        }
        return std::stringbuf::seekoff(off, dir, which);
    }
};

TEST(SgfIterator, DataWithoutARegionEndIsAStructureError)
{
    unsized_buffer buffer(signature + block("purg", 0, "ab") + "ataD" + "xy");
    std::istream in(&buffer);
    file_iterator it(in, 0, 0);
    // Here 0 stands for an unknown end. The first block can still be read and skipped because it
    // stores its length; the Data block after it cannot be sized.
    EXPECT_EQ(it.region_end(), 0);
    EXPECT_EQ(it.length(), 2u);
    it.skip_block();
    try {
        it.header();
        FAIL() << "Data block sized without a region end";
    } catch (const Vexlo::sgf::structure_error& e) {
        EXPECT_STREQ(e.what(), "file has an inconsistent internal structure");
    }
}

TEST(SgfIterator, BlocksPastTheRegionEndAreRefused)
{
    struct Case {
        const char* name;
        std::string blocks;   // after the signature
        int64_t region;       // length passed to the constructor (0: whole stream)
        bool back_at_start;   // the stream is put back at the block's start
    };
    // The second row is one byte over: the block ends at 8 + 10 + 6 = 24 and the region at 23. In
    // the last row the region leaves two bytes for a four-byte tag, although the stream itself has
    // more.
    const Case cases[] = {
        {"length beyond the file", std::string("purg\x01\x00", 6) + u32(100) + "abc", 0, true},
        {"length beyond the region", block("purg", 0, "abcdef"), 8 + 10 + 5, true},
        {"header cut short", std::string("purg\x01\x00\x05", 7), 0, true},
        {"tag cut short", "pu", 0, true},
        {"fixed payload cut short", "rloC" + std::string("\x01\x02", 2), 0, false},
        {"data tag crossing the region end", "ataD" + std::string("xy"), 8 + 2, false},
    };
    for (const Case& c : cases) {
        std::istringstream in(signature + c.blocks);
        file_iterator it(in, 0, c.region);
        try {
            it.header();
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const Vexlo::sgf::unexpected_eof_error& e) {
            EXPECT_STREQ(e.what(), "file stream ends unexpectedly") << c.name;
        }
        if (c.back_at_start) {
            // tellg gives -1 on a failed stream, so an 8 also shows that the stream was left
            // usable.
            EXPECT_EQ(in.tellg(), 8) << c.name;
        }
    }
}

TEST(SgfIterator, AssignmentStaysWithinOneStream)
{
    const std::string file = "xx" + signature + block("purg", 0, "a") + block("txet", 0, "b");
    std::istringstream in(file), other_in(file);
    file_iterator a(in, 2, 0);
    file_iterator b(in, 2, 0);
    // Skipping works without a call to header first, and assignment then carries the new position
    // over to a.
    b.skip_block();
    a = b;
    EXPECT_EQ(a.position(), b.position());
    EXPECT_EQ(a.header().tag, tag("text"));
    EXPECT_EQ(a.file_start(), 2);

    // The bytes and the start offset are the same as before; it is the different stream object
    // that makes the assignment fail.
    file_iterator c(other_in, 2, 0);
    try {
        c = a;
        FAIL() << "assigned across streams";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cross-file iterator assign");
    }
}

TEST(SgfIterator, TagText)
{
    EXPECT_EQ(file_iterator::tag_text(tag("grup")), "grup");
    EXPECT_EQ(file_iterator::tag_text(tag("Idnr")), "Idnr");
    // The zero byte becomes a space, and in the next case so do 0xFF and even the printable 0x2D,
    // while letters and digits are kept.
    EXPECT_EQ(file_iterator::tag_text(0x67007570), "g up");
    EXPECT_EQ(file_iterator::tag_text(0x2D41FF39), " A 9");
}

} // namespace
