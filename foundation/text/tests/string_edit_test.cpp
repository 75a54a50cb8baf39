// GCC 12 reports uninitialised members inside its own <regex> when optimising with sanitizers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "foundation/text/string_edit.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// Counts beyond the end are cut to what is there. A start at or past the end gives an empty text,
// where std::string::substr would throw for 7 in "abc".
TEST(StringEdit, Pieces)
{
    EXPECT_EQ(left("abc", 5), "abc");
    EXPECT_EQ(left("abc", 0), "");
    EXPECT_EQ(left("abc", 2), "ab");
    EXPECT_EQ(right("abc", 2), "bc");
    EXPECT_EQ(right("abc", 3), "abc");
    EXPECT_EQ(right("abc", 0), "");
    EXPECT_EQ(mid("abc", 3), "");
    EXPECT_EQ(mid("abc", 7, 1), "");
    EXPECT_EQ(mid("abc", 1, 10), "bc");
    EXPECT_EQ(mid("abc", 1, 1), "b");
    EXPECT_EQ(mid("abc", 1), "bc");
    EXPECT_EQ(mid("", 0), "");
}

TEST(StringEdit, Replacing)
{
    struct Case {
        std::string text, search, replacement, want;
    };
    // In the first row each "a" doubles once, giving six; searching the inserted text again would
    // never end.
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, // the replacement is not searched again
        {"abc", "x", "y", "abc"},
        {"a.b.c", ".", "", "abc"},
        {"abab", "ab", "b", "bb"},
        {"", "a", "b", ""},
        {"abc", "", "x", "abc"},      // an empty search changes nothing
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        replace_all(text, c.search, c.replacement);
        EXPECT_EQ(text, c.want) << c.text;
        // Copying char by char into UTF-16 is right only for ASCII. A new row with other bytes
        // would need a real conversion.
        std::u16string wide(c.text.begin(), c.text.end());
        replace_all(wide, std::u16string(c.search.begin(), c.search.end()),
                    std::u16string(c.replacement.begin(), c.replacement.end()));
        EXPECT_EQ(wide, std::u16string(c.want.begin(), c.want.end())) << c.text;
    }

    struct Suffix {
        std::string text, suffix, replacement, want;
        bool found;
    };
    // An empty suffix counts as found but changes nothing, so the replacement is not appended. The
    // result tells whether the suffix was there, not whether the text changed.
    const Suffix suffixes[] = {
        {"geoid.GTX", ".gtx", ".bin", "geoid.bin", true},
        {"geoid.gtx", ".dat", ".bin", "geoid.gtx", false},
        {"geoid.gtx", "", ".bin", "geoid.gtx", true},
        {"x.gtx.gtx", ".GTX", "", "x.gtx", true}, // only the trailing occurrence
        {"tx", ".gtx", "", "tx", false},
    };
    for (const Suffix& c : suffixes) {
        std::string text = c.text;
        EXPECT_EQ(replace_suffix_ignore_case(text, c.suffix, c.replacement), c.found) << c.text;
        EXPECT_EQ(text, c.want);
        std::u16string wide(c.text.begin(), c.text.end());
        EXPECT_EQ(replace_suffix_ignore_case(wide, std::u16string(c.suffix.begin(), c.suffix.end()),
                                             std::u16string(c.replacement.begin(), c.replacement.end())),
                  c.found);
        EXPECT_EQ(wide, std::u16string(c.want.begin(), c.want.end()));
    }
    std::u16string wide = u"\u00c9.GTX";
    EXPECT_TRUE(replace_suffix_ignore_case(wide, u".gtx", u".bin"));
    EXPECT_EQ(wide, u"\u00c9.bin");
    // The stem is an upper-case É and the suffix has the lower-case one, so they differ even
    // though case is ignored.
    EXPECT_FALSE(replace_suffix_ignore_case(wide, u"\u00e9.bin", u"")); // only ASCII folds
}

TEST(StringEdit, FolderPaths)
{
    struct Case {
        std::string path;
        bool trailing;
        std::string want;
    };
    const Case cases[] = {
        {"C:\\data\\sub\\ ", false, "C:/data/sub"},
        {"C:\\data\\sub\\ ", true, "C:/data/sub/"},
        {"C:/data", true, "C:/data/"},
        {"/data//", false, "/data/"},     // only one final separator goes
        {"   \t\n", true, ""},
        {"", true, ""},
        {"\\", false, ""},
        {"  a b \r\n", false, "  a b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize_folder_path(c.path, c.trailing), c.want) << c.path;
        EXPECT_EQ(normalize_folder_path(std::u16string(c.path.begin(), c.path.end()), c.trailing),
                  std::u16string(c.want.begin(), c.want.end()))
            << c.path;
    }

    struct Join {
        std::string folder, name, want;
    };
    // A backslash anywhere in the folder makes the added separator a backslash, as in "C:\data/x".
    // None is added after a separator of either kind. A folder that already ends with the name,
    // ignoring case, comes back unchanged, and so does one joined with an empty name.
    const Join joins[] = {
        {"", "a.txt", "a.txt"},
        {"C:/data", "a.txt", "C:/data/a.txt"},
        {"C:/data/", "a.txt", "C:/data/a.txt"},
        {"C:\\data", "a.txt", "C:\\data\\a.txt"},
        {"C:\\data/x", "a.txt", "C:\\data/x\\a.txt"},
        {"C:/data\\", "a.txt", "C:/data\\a.txt"},
        {"C:/data/A.TXT", "a.txt", "C:/data/A.TXT"},
        {"/data", "", "/data"},
    };
    for (const Join& c : joins) {
        EXPECT_EQ(join_path(c.folder, c.name), c.want) << c.folder;
        EXPECT_EQ(join_path(std::u16string(c.folder.begin(), c.folder.end()), std::u16string(c.name.begin(), c.name.end())),
                  std::u16string(c.want.begin(), c.want.end()))
            << c.folder;
    }
}

TEST(StringEdit, CaseAndPrintable)
{
    EXPECT_EQ(to_lower_copy("ABC xyz 09 [@] \xC3\x89"), "abc xyz 09 [@] \xC3\x89");
    EXPECT_EQ(to_lower_copy(u"AZ\u00c9\u0391"), u"az\u00c9\u0391");
    // The first character after white space is raised and the rest lowered, with the white space
    // kept as it is. In "1d" the digit takes the first place, so the "d" stays small.
    EXPECT_EQ(to_title_case("hello  wORLD", std::locale::classic()), "Hello  World");
    EXPECT_EQ(to_title_case(" a\tb\nc 1d", std::locale::classic()), " A\tB\nC 1d");
    EXPECT_EQ(to_title_case("", std::locale::classic()), "");

    // Printable means 0x20 to 0x7E, and an empty text passes because no character breaks the rule.
    EXPECT_TRUE(is_printable_ascii(""));
    EXPECT_TRUE(is_printable_ascii(" ~Az09"));
    EXPECT_FALSE(is_printable_ascii("a\tb"));
    EXPECT_FALSE(is_printable_ascii("a\x7F"));
    EXPECT_FALSE(is_printable_ascii("\xC3\xA9"));
    EXPECT_TRUE(is_printable_ascii(u" ~"));
    EXPECT_FALSE(is_printable_ascii(u"\u0120")); // low byte is printable, the unit is not
    // Built by count, because a literal holding only a zero would convert to an empty text and
    // pass.
    EXPECT_FALSE(is_printable_ascii(std::u16string(1, u'\0')));
}

TEST(StringEdit, SplittingIntoWords)
{
    using Words = std::vector<std::string>;
    struct Case {
        std::string text;
        Words want;
    };
    // Hyphen, underscore and space separate words and are dropped; a change between letter and
    // digit splits without dropping anything. Separators side by side or at an end leave empty
    // words, and an empty text gives one empty word, so the result is never an empty list here. In
    // "x1.5y" the splits fall between x and 1 and between 5 and y.
    const Case cases[] = {
        {"WGS84", {"WGS", "84"}},
        {"ETRS89-TM", {"ETRS", "89", "TM"}},
        {"a__b", {"a", "", "b"}},
        {"", {""}},
        {"-a-", {"", "a", ""}},
        {"UTM32N", {"UTM", "32", "N"}},
        {"x1.5y", {"x", "1.5", "y"}},         // punctuation ends a run without a split
        {"\xC3\xA9" "1", {"\xC3\xA9" "1"}}, // bytes above 0x7F are no letters
        {"a 1", {"a", "1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split_string(c.text), c.want) << c.text;
    }
    // The same letter and digit changes get a space here instead of a split.
    EXPECT_EQ(separate_letters_digits("A1B2"), "A 1 B 2");
}

TEST(StringEdit, WildcardsAsRegularExpressions)
{
    struct Case {
        std::string pattern, want;
    };
    // A star becomes ".*", a question mark becomes ".", and characters special to the expression
    // get a backslash so that they stand for themselves. An empty pattern means everything and
    // becomes ".*".
    const Case cases[] = {
        {"*.txt", ".*\\.txt"},
        {"", ".*"},
        {"data?.bin", "data.\\.bin"},
        {"a(1).dat", "a\\(1\\)\\.dat"},
        {"x\\y", "x\\\\y"},
        {"^$|[]+/{}", "\\^\\$\\|\\[\\]\\+\\/{}"},
        {"\\?", "\\\\."}, // a literal backslash, then any character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wildcard_to_regex(c.pattern), c.want) << c.pattern;
    }
    // What the expressions match, through a Perl-style engine.
    struct Match {
        std::string pattern, name;
        bool matches;
    };
    // These rows fail if an escape is lost: a bare dot would let "*.txt" match "notes_txt", a bare
    // plus would let "a+b" match "aab", and bare brackets would let "[ab]" match "a".
    const Match matches[] = {
        {"*.txt", "notes.txt", true},   {"*.txt", "notes_txt", false}, {"data?.bin", "data1.bin", true},
        {"data?.bin", "data.bin", false}, {"a(1).dat", "a(1).dat", true}, {"a+b", "aab", false},
        {"", "anything", true},          {"dir/x*", "dir/xyz", true},    {"[ab]", "a", false},
    };
    for (const Match& m : matches) {
        // regex_match has to cover the whole name, which is why the expressions carry no anchors;
        // a search would accept a match inside a longer name.
        EXPECT_EQ(std::regex_match(m.name, std::regex(wildcard_to_regex(m.pattern))), m.matches) << m.pattern;
    }
}

} // namespace
