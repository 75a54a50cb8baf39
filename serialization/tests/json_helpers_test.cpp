/*
 * Checks the JSON helpers from both ends: parsing text and looking up members, then writing values
 * back as one compact line. The lookup tests parse the same sample text, whose members sit on or
 * just beyond the type and range limits. The parse tests fix the error type, its message and the
 * nesting limit. The write test hands its output to Python's json module, so that a mistake shared
 * by the parser and the writer would still show.
 */
#include "serialization/json/json_helpers.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

namespace {

namespace J = Vexlo::Json;

const char* const sample = R"({
  // comments are allowed
  "i": 3, "r": 3.0, "f": 3.5, "big": 4294967296, "neg": -2147483648, "over": 2147483648,
  "t": true, "one": 1, "s": "text", "two": 2, "n": null, "a": [1, 2], "o": {"x": 1}
})";

TEST(JsonLookups, DefaultsForAbsentOrMistypedMembers)
{
    const ::Json::Value v = J::parse(sample);
    EXPECT_TRUE(J::get_bool_or(v, "t", false));
    EXPECT_FALSE(J::get_bool_or(v, "one", false)); // a number is no bool
    EXPECT_TRUE(J::get_bool_or(v, "missing", true));

    EXPECT_EQ(J::get_double_or(v, "two", -1), 2.0);
    EXPECT_EQ(J::get_double_or(v, "f", -1), 3.5);
    EXPECT_EQ(J::get_double_or(v, "s", -1), -1);
    EXPECT_EQ(J::get_double_or(v, "n", -1), -1);

    // A real number without a fraction counts as an integer, so 3.0 gives 3 while 3.5 gives the
    // default. The range is that of int32: -2147483648 still fits, 2147483648 is one too large.
    EXPECT_EQ(J::get_int_or(v, "r", -1), 3);
    EXPECT_EQ(J::get_int_or(v, "f", -1), -1);
    EXPECT_EQ(J::get_int_or(v, "big", -1), -1);
    EXPECT_EQ(J::get_int_or(v, "neg", -1), INT32_MIN);
    EXPECT_EQ(J::get_int_or(v, "over", -1), -1);

    EXPECT_EQ(J::get_string_or(v, "s", "d"), "text");
    EXPECT_EQ(J::get_string_or(v, "i", "d"), "d");

    EXPECT_EQ(J::get_double_optional(v, "i"), std::optional<double>(3.0));
    EXPECT_EQ(J::get_double_optional(v, "a"), std::nullopt);
    EXPECT_EQ(J::get_double_optional(v, "missing"), std::nullopt);

    // Looking into something that is not an object finds nothing.
    EXPECT_EQ(J::get_int_or(v["a"], "x", 7), 7);
    EXPECT_EQ(J::get_double_optional(v["i"], "x"), std::nullopt);
    EXPECT_EQ(J::get_int_or(v["o"], "x", 7), 1);
}

TEST(JsonLookups, GetIntThrowsTypedErrors)
{
    const ::Json::Value v = J::parse(sample);
    EXPECT_EQ(J::get_int(v, "i"), 3);
    EXPECT_EQ(J::get_int(v, "r"), 3);
    // These members all exist but cannot be read as an int32, so the error has to be
    // Type_mismatch; Not_found is kept for names that are absent.
    for (const char* name : {"f", "big", "over", "s", "t", "n", "a"}) {
        try {
            J::get_int(v, name);
            ADD_FAILURE() << name << " read as integer";
        } catch (const J::Type_mismatch& e) {
            EXPECT_STREQ(e.what(), "element is not of type integer") << name;
        }
    }
    try {
        J::get_int(v, "missing");
        FAIL() << "missing member read";
    } catch (const J::Not_found& e) {
        EXPECT_STREQ(e.what(), "field missing could not be found");
        // Copying into the base class slices off the derived part; the message has to survive
        // that.
        const std::runtime_error copy = e;
        EXPECT_STREQ(copy.what(), e.what());
    }
    // Looking up a name in an array counts as a missing member, not as a type mismatch.
    EXPECT_THROW(J::get_int(v["a"], "x"), J::Not_found);
}

TEST(JsonParse, ErrorsKeepTheText)
{
    const std::string deep(5000, '[');
    // Any other exception type would escape the handler and fail the test, so the 5000 unclosed
    // brackets must also end in Parse_error.
    for (const std::string& text : {std::string("{"), std::string("[1,]x"), std::string(""), deep}) {
        try {
            J::parse(text);
            ADD_FAILURE() << "parsed: " << text.substr(0, 20);
        } catch (const J::Parse_error& e) {
            // rfind from position 0 can match only at the start, so this is a prefix test. The
            // size check after it demands that some reason follows the prefix.
            EXPECT_EQ(std::string(e.what()).rfind("could not parse JSON: ", 0), 0u) << e.what();
            EXPECT_GT(std::string(e.what()).size(), std::string("could not parse JSON: ").size());
            EXPECT_EQ(e.text(), text);
        }
    }
}

TEST(JsonParse, NestingLimitCountsTheInnermostValue)
{
    // Two levels around "1" give "[[1]]".
    const auto nested = [](int levels, const std::string& inner) {
        return std::string(static_cast<size_t>(levels), '[') + inner + std::string(static_cast<size_t>(levels), ']');
    };
    // A scalar counts as one more level than the array holding it. An empty innermost array may
    // therefore sit at max_parse_depth, but a 1 fits only inside max_parse_depth - 1 arrays.
    EXPECT_NO_THROW(J::parse(nested(J::max_parse_depth, "")));
    EXPECT_NO_THROW(J::parse(nested(J::max_parse_depth - 1, "1")));
    EXPECT_THROW(J::parse(nested(J::max_parse_depth, "1")), J::Parse_error);
    EXPECT_THROW(J::parse(nested(J::max_parse_depth + 1, "")), J::Parse_error);
    // What parse accepts, write gives back as text parse accepts.
    const ::Json::Value deepest = J::parse(nested(J::max_parse_depth, ""));
    EXPECT_NO_THROW(J::parse(J::write(deepest)));
}

TEST(JsonWrite, OneCompactLineThatPythonReadsBack)
{
    ::Json::Value v = J::parse(sample);
    v["pair"] = J::pair(::Json::Value("x"), ::Json::Value(0.1));
    v["empty"] = J::empty_object();
    // The raw newline must leave write as an escape, or the single-line check below fails. The
    // bytes C3 A9 are UTF-8 for U+00E9, which the script spells as an escape.
    v["quote"] = "a\"b\n\xc3\xa9";
    const std::string text = J::write(v);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(J::write(::Json::Value(5)), "5");
    EXPECT_EQ(J::write(J::empty_object()), "{}");
    EXPECT_EQ(J::write(J::pair(1, "b")), "[1,\"b\"]");

    VEXLO_REQUIRE_PYTHON();
    oracle::TempFile file(".json", text);
    const std::string verdict = oracle::python(
        "import json\n"
        "v = json.load(open('" + file.path() + "', encoding='utf-8'))\n"
        "want = {'i': 3, 'r': 3.0, 'f': 3.5, 'big': 4294967296, 'neg': -2147483648, 'over': 2147483648,\n"
        "        't': True, 'one': 1, 's': 'text', 'two': 2, 'n': None, 'a': [1, 2], 'o': {'x': 1},\n"
        "        'pair': ['x', 0.1], 'empty': {}, 'quote': 'a\"b\\n\\u00e9'}\n"
        "print('same' if v == want else repr(v))\n");
    // On a mismatch the script prints the value it loaded, so the failure message shows what
    // differed.
    EXPECT_EQ(verdict, "same\n");
}

} // namespace
