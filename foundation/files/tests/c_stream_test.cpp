/*
 * Exercises C stream helpers and text reading against small files in a temporary folder: element
 * reads and writes in a chosen byte order, temporary file names, null-tolerant comparison and the
 * decoding of marked text. Expected results are written out as raw bytes, and those for swapped
 * elements hold on a little-endian host. The tests of temporary names change the process
 * environment, so a guard object must outlive the calls that depend on it.
 */
#include "foundation/files/c_stream.h"
#include "foundation/files/file_open_error.h"
#include "foundation/base/unicode.h"
#include "foundation/files/tests/temp_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sets or clears environment variables for one test and puts the old values back.
class EnvironmentGuard {
public:
    // A null value unsets the variable while "" sets it to an empty text, a difference the tests
    // below rely on. The old value is copied into a string first, because the pointer from getenv
    // may not survive the setenv that follows.
    explicit EnvironmentGuard(std::vector<std::pair<std::string, const char*>> values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_.push_back({name, old != nullptr, old ? old : ""});
            value ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
        }
    }
    // Restores in the order of saving, so a name should be listed once per guard: for a second
    // entry the already changed value would be put back last. Nested guards unwind correctly,
    // since the inner one is destroyed first.
    ~EnvironmentGuard()
    {
        for (const Saved& s : saved_) {
            s.set ? setenv(s.name.c_str(), s.value.c_str(), 1) : unsetenv(s.name.c_str());
        }
    }

private:
    struct Saved { std::string name; bool set; std::string value; };
    std::vector<Saved> saved_;
};

class CStream : public TempTree {};

TEST_F(CStream, ElementsInEitherByteOrder)
{
    const std::string path = file("e.bin", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char buffer[8] = {};
    // Arguments are element size, then count. Order 0 reverses each 4-byte element, so 1 2 3 4
    // arrives as 4 3 2 1; order 1 below delivers the bytes as they stand in the file.
    EXPECT_EQ(read_elements(buffer, 4, 2, f, 0), 2u);
    const unsigned char swapped[8] = {4, 3, 2, 1, 8, 7, 6, 5};
    EXPECT_EQ(std::memcmp(buffer, swapped, 8), 0);
    EXPECT_EQ(seek_c_file(f, 0, SEEK_SET), 0);
    EXPECT_EQ(read_elements(buffer, 2, 4, f, 1), 4u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(tell_c_file(f), 8);
    EXPECT_EQ(read_elements(buffer, 2, 4, f, 2), 0u);
    EXPECT_EQ(tell_c_file(f), 8);
    fclose(f);

    const std::string out = at("w.bin");
    f = fopen(out.c_str(), "wb");
    const uint16_t values[2] = {0x0102, 0x0304};
    // In memory 0x0102 is 02 01. Order 0 writes it as 01 02 and order 1 as 02 01, while the
    // unknown order 7 reports 0 elements and adds nothing to the eight bytes checked below.
    EXPECT_EQ(write_elements(values, 2, 2, f, 0), 2u);
    EXPECT_EQ(write_elements(values, 2, 2, f, 1), 2u);
    EXPECT_EQ(write_elements(values, 2, 2, f, 7), 0u);
    fclose(f);
    EXPECT_EQ(values[0], 0x0102);  // the caller's buffer is left alone
    std::ifstream in(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string("\x01\x02\x03\x04\x02\x01\x04\x03", 8));

    unsigned char one[3] = {1, 2, 3};
    // Elements of one byte have nothing to swap, so three of them stay put; taken as one 3-byte
    // element, 1 2 3 becomes 3 2 1.
    swap_byte_order(one, 1, 3);
    EXPECT_EQ(one[0], 1);
    swap_byte_order(one, 3, 1);
    EXPECT_EQ(one[0], 3);
}

TEST_F(CStream, TemporaryNamesAreCreatedExclusivelyInTheFirstSetFolder)
{
    const std::string jrv = folder("jrv");
    const std::string tmp = folder("tmp");
    {
        // TMP and TEMP name different folders, so the parent folder checked below proves that TMP
        // is preferred.
        EnvironmentGuard env({{"JRVTMP", nullptr}, {"TMP", tmp.c_str()}, {"TEMP", jrv.c_str()}, {"TMPDIR", nullptr}});
        // The returned name is an array the caller owns, hence the unique_ptr<char[]>.
        std::unique_ptr<char[]> name(first_temp_variable());
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name.get(), "TMP");
        const std::string a = temp_file_name("pre");
        const std::string b = temp_file_name("pre");
        EXPECT_NE(a, b);
        for (const std::string& n : {a, b}) {
            EXPECT_EQ(fs::path(n).parent_path(), fs::path(tmp));
            EXPECT_EQ(fs::path(n).filename().string().rfind("pre", 0), 0u);
            EXPECT_TRUE(fs::is_regular_file(n));  // the name is taken at once
            EXPECT_EQ(fs::file_size(n), 0u);
        }
    }
    {
        // A variable that is set but empty still counts as the first one. The file then goes to
        // /tmp, not on to the folder in TMP.
        EnvironmentGuard env({{"JRVTMP", ""}, {"TMP", tmp.c_str()}, {"TEMP", nullptr}, {"TMPDIR", nullptr}});
        std::unique_ptr<char[]> name(first_temp_variable());
        EXPECT_STREQ(name.get(), "JRVTMP");
        const std::string fallback = temp_file_name("pre");
        EXPECT_EQ(fs::path(fallback).parent_path(), fs::path("/tmp"));
        // This file lies in /tmp, outside the test's own folder, so it is removed by hand.
        fs::remove(fallback);
    }
    {
        EnvironmentGuard env({{"JRVTMP", nullptr}, {"TMP", nullptr}, {"TEMP", nullptr}, {"TMPDIR", nullptr}});
        EXPECT_EQ(first_temp_variable(), nullptr);
        const std::string fallback = temp_file_name("pre");
        EXPECT_EQ(fs::path(fallback).parent_path(), fs::path("/tmp"));
        fs::remove(fallback);
        const std::string gone = at("gone");
        // Layered over `env` and destroyed before it, so TMP is unset again before the original
        // values return. A folder that does not exist gives an empty name, with no fallback to
        // /tmp.
        EnvironmentGuard missing(std::vector<std::pair<std::string, const char*>>{{"TMP", gone.c_str()}});
        EXPECT_EQ(temp_file_name("pre"), "");
    }
}

TEST(CStreamText, NullSafeComparison)
{
    // Two nulls give -1, not 0: a null sorts before everything, even another null, so a 0 means
    // two real texts.
    EXPECT_EQ(stricmp_null_safe(nullptr, nullptr), -1);
    EXPECT_EQ(stricmp_null_safe(nullptr, "a"), -1);
    EXPECT_EQ(stricmp_null_safe("a", nullptr), 1);
    EXPECT_EQ(stricmp_null_safe("ABC", "abc"), 0);
    EXPECT_LT(stricmp_null_safe("abc", "ABD"), 0);
    EXPECT_GT(stricmp_null_safe("b", "A"), 0);
}

}  // namespace

namespace {

class TextReading : public TempTree {};

TEST_F(TextReading, MarksDecideTheEncoding)
{
    struct Case { std::string bytes; std::string text; };
    // The mark is removed and the rest becomes UTF-8: FF FE AC 20 is the unit 0x20AC, written as
    // E2 82 AC. The pair D83D DE00 joins into U+1F600, four bytes. Input without a complete mark,
    // such as a lone FE, passes through unchanged.
    const Case cases[] = {
        {"\xEF\xBB\xBF", ""},
        {"", ""},
        {"\xEF\xBB\xBF" "caf\xC3\xA9", "caf\xC3\xA9"},
        {std::string("\xFF\xFE\x41\x00", 4), "A"},
        {std::string("\xFE\xFF\x00\x41\x00\x42", 6), "AB"},
        {std::string("\xFF\xFE\xAC\x20\x41", 5), "\xE2\x82\xAC"},   // odd byte dropped
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
        {"ab", "ab"},
        {"plain text\r\n", "plain text\r\n"},
        {"\xFE", "\xFE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_text_file(file("t.txt", c.bytes)), c.text);
    }
    // The little-endian UTF-32 mark begins with FF FE, the whole UTF-16 mark, so the longer one
    // has to be tested first or this text would be decoded as UTF-16.
    for (const std::string& utf32 : {std::string("\xFF\xFE\x00\x00\x41\x00\x00\x00", 8), std::string("\x00\x00\xFE\xFF\x00\x00\x00\x41", 8)}) {
        try {
            read_text_file(file("t32.txt", utf32));
            ADD_FAILURE() << "UTF-32 was read";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "UTF32 is not supported yet");
        }
    }
    // 0xD800 is the first half of a surrogate pair with no second half after it, which has no
    // UTF-8 form.
    EXPECT_THROW(read_text_file(file("bad.txt", std::string("\xFF\xFE\x00\xD8", 4))), Vexlo::utf_encoding_error);
}

TEST_F(TextReading, ErrorsAndPositionedStreams)
{
    try {
        read_text_file(at("missing.txt"));
        ADD_FAILURE() << "no error";
    } catch (const Vexlo::file_open_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open " + at("missing.txt"));
        EXPECT_EQ(e.path(), fs::path(at("missing.txt")));
    }
    std::ifstream in(file("ten.txt", "0123456789rest"), std::ios::binary);
    // Reading begins at the stream's current position, so the ten digits are skipped; a stream
    // already in a failed state throws instead of giving an empty text.
    in.seekg(10);
    EXPECT_EQ(read_text(in), "rest");
    in.setstate(std::ios::failbit);
    try {
        read_text(in);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot read text from stream");
    }
    // The second and third probes differ only after FF FE, which decides between a mark of four
    // bytes and one of two.
    const unsigned char probes[][4] = {{0xEF, 0xBB, 0xBF, 0x41}, {0xFF, 0xFE, 0, 0}, {0xFF, 0xFE, 0x41, 0}, {0, 0, 0xFE, 0xFF},
                                       {0xFE, 0xFF, 0, 0x41}, {0x41, 0x42, 0x43, 0x44}};
    const text_encoding expected[] = {text_encoding_utf8, text_encoding_utf32le, text_encoding_utf16le,
                                      text_encoding_utf32be, text_encoding_utf16be, text_encoding_none};
    const size_t lengths[] = {3, 4, 2, 4, 2, 0};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(detect_text_encoding(probes[i]), expected[i]) << i;
        EXPECT_EQ(byte_order_mark_length(expected[i]), lengths[i]);
    }
    EXPECT_EQ(byte_order_mark_length(42), 0u);
}

}  // namespace
