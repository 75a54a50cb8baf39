/*
 * Pins down the exact text that WKT output is made of, from the digits of one number to the line
 * breaks of a nested definition. The precision classes turn a value or a unit into a count of
 * decimals and a notation, and format_number writes digits by such a choice, so the first three
 * tests follow one path. The remaining tests lay out, minify and refuse whole texts. Because whole
 * strings are compared, a change in rounding, in the limits between notations or in indentation
 * shows up here. The tests share no state.
 */
#include "geo2/items/unit_of_measure.h"
#include "geo2/wkt/wkt_formatter.h"
#include "geo2/wkt/wkt_number.h"
#include "geo2/wkt/wkt_object.h"
#include "geo2/wkt/wkt_precision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::wkt;

TEST(WktPrecision, BalancedAndUnitBased)
{
    struct balanced_case {
        double value;
        int extra;
        int decimals;
    };
    // extra adds decimals but takes none away: 6378137 gets 4, with extra 3 it gets 7, and with
    // extra -3 it stays at 4. The limits 1e8 and 1e-5 still belong to fixed notation, with 4 and
    // 12 decimals, while 2e8 and 1e-6 beyond them get the 9 decimals of scientific notation.
    for (const balanced_case& c : std::vector<balanced_case>{{6378137.0, 0, 4},
                                                             {298.257223563, 0, 10},
                                                             {0.5, 0, 12},
                                                             {0.0, 0, 12},
                                                             {2e8, 0, 9},
                                                             {1e-6, 0, 9},
                                                             {1e5, 0, 6},
                                                             {1000.0, 0, 10},
                                                             {1.0, 0, 12},
                                                             {1e8, 0, 4},
                                                             {1e-5, 0, 12},
                                                             {6378137.0, 3, 7},
                                                             {6378137.0, -3, 4}}) {
        EXPECT_EQ(balanced_precision(c.extra).decimals(c.value), c.decimals) << c.value << " +" << c.extra;
    }
    // Taken with its sign, -5 would lie below the 1e-5 limit and turn scientific, so fixed
    // notation here shows that the magnitude is compared.
    EXPECT_EQ(balanced_precision().number_format_of(-5.0), std::make_pair(10, number_notation::fixed));
    EXPECT_EQ(balanced_precision().number_format_of(2e8), std::make_pair(9, number_notation::scientific));
    // 1e-17 counts as zero before the notation is chosen; otherwise it would be scientific like
    // 1e-6.
    EXPECT_EQ(balanced_precision().number_format_of(1e-17), std::make_pair(0, number_notation::fixed));

    // Decimals that resolve a tenth of a millimetre (or its equivalent) in the unit.
    unit_of_measure kilometre(1000.0, 1);
    struct unit_case {
        unit_of_measure unit;
        int decimals;
    };
    // For these units the value passed in has no influence. A tenth of a millimetre is 1e-7 km,
    // hence 7 decimals for the kilometre. One part per million is a millionth of unity, so it
    // needs six decimals fewer, 5 instead of 11.
    for (const unit_case& c : std::vector<unit_case>{{unit_meter(), 4},
                                                     {unit_us_survey_foot(), 4},
                                                     {kilometre, 7},
                                                     {unit_degree(), 10},
                                                     {unit_grad(), 9},
                                                     {unit_radian(), 11},
                                                     {unit_arcsecond(), 6},
                                                     {unit_unity(), 11},
                                                     {unit_part_per_million(), 5},
                                                     {unit_second(), 7}}) {
        EXPECT_EQ(unit_based_precision(c.unit).decimals(123.0), c.decimals) << c.unit.name;
    }
    const unit_of_measure meter = unit_meter();
    EXPECT_EQ(unit_based_precision(meter, 2).decimals(1e-9), 6);
    // With 0 as its second argument the unit sets no resolution of its own, and the choice falls
    // back on the value: 6378137 gets the balanced 4 plus 1, and 0.5 keeps its 12 because a
    // negative extra is ignored.
    const unit_of_measure plain(2.0, 0);
    EXPECT_EQ(unit_based_precision(plain, 1).decimals(6378137.0), 5);
    EXPECT_EQ(unit_based_precision(plain, -1).decimals(0.5), 12);
}

TEST(WktNumber, FormatNumber)
{
    struct number_case {
        double value;
        int decimals;
        int extra;
        const char* text;
    };
    // Passing -1 for the decimals selects the balanced choice, so 298.257223563 is written with 10
    // decimals and then loses its last zero. Zeros are trimmed in fixed notation but kept in
    // 2.000000e-06. The value 0.00001 sits on the limit, stays fixed and rounds to 0 at four
    // decimals. Binary holds -0.125 exactly, so two decimals make a true tie, which goes to the
    // even digit: -0.12.
    for (const number_case& c : std::vector<number_case>{
             {0.0, 4, 0, "0"},
             {-0.0, 4, 0, "0"},
             {1e-17, -1, 0, "0"},
             {12.5, 4, 0, "12.5"},
             {6378137.0, 4, 0, "6378137"},
             {0.00001, 4, 0, "0"},
             {0.000002, 6, 0, "2.000000e-06"},
             {10000000000.0, 6, 0, "1.000000e+10"},
             {100.0, 2, 5, "100"},
             {-0.125, 2, 0, "-0.12"},
             {298.257223563, -1, -5, "298.257223563"},
             {6378137.0, -1, 0, "6378137"},
             {0.0174532925199433, -1, 0, "0.01745329252"},
             {4.84813681109536e-06, -1, 0, "4.848136811e-06"},
         }) {
        EXPECT_EQ(format_number(c.value, c.decimals, c.extra), c.text) << c.value;
    }
    // Whatever the value, a text comes back.
    EXPECT_EQ(format_number(std::numeric_limits<double>::infinity(), 3, 0), "inf");
    EXPECT_FALSE(format_number(std::nan(""), -1, 0).empty());
    // A negative count acts as no decimals, where 1.5 is a tie that goes to the even 2. For the
    // huge count just the first four characters are compared, which leaves open how many digits
    // follow.
    EXPECT_EQ(format_number(1.5, fixed_precision(-7)), "2");
    EXPECT_EQ(format_number(1.25, fixed_precision(100000)).substr(0, 4), "1.25");
}

// The number texts are the bytes C's printf writes ("%.*e", or "%.*f" with trailing zeros and
// point dropped), checked against snprintf itself over magnitudes, signs, ties and precisions.
TEST(WktNumber, SameBytesAsPrintf)
{
    const auto printf_text = [](double value, int decimals) {
        const double magnitude = std::fabs(value);
        // Magnitudes above 1e8 take the scientific branch, so the longest fixed text is a sign, 9
        // digits, a point and 25 decimals: 36 characters, well within the buffer.
        char text[800];
        if (magnitude < 1e-5 || magnitude > 1e8) {
            std::snprintf(text, sizeof text, "%.*e", decimals, value);
            return std::string(text);
        }
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        std::string out = text;
        // Without a point the zeros belong to the number itself, as in 100, and must stay. With
        // one, the point ends the first loop: 100.00 loses two zeros, then the point, and ends as
        // 100.
        if (out.find('.') != std::string::npos) {
            while (!out.empty() && out.back() == '0') {
                out.pop_back();
            }
            while (!out.empty() && out.back() == '.') {
                out.pop_back();
            }
        }
        return out;
    };
    std::vector<double> values = {0.5,    1.5,     2.5,        0.125,          0.375,         1e-5,      1e8,
                                  1.0e-300, 1.7e308, 99999999.5, 0.000012345675, 6378137.0,     298.257223563,
                                  0.0174532925199433, 4.84813681109536e-06, 1.0 / 3.0, 2.0 / 3.0, 1e22, 123456.5};
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // The fixed starting state gives the same 3000 values on each run, with the unsigned product
    // wrapping modulo 2^64. Shifting out 11 bits leaves 53, which a double holds exactly, so
    // mantissa lies in [0, 1); the exponent runs from -20 to 20.
    for (int i = 0; i < 3000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double mantissa = static_cast<double>(state >> 11) / 9007199254740992.0;
        values.push_back(mantissa * std::pow(10.0, static_cast<int>(state % 41) - 20));
    }
    for (const double v : values) {
        for (const double value : {v, -v}) {
            for (const int decimals : {0, 1, 3, 6, 9, 12, 15, 17, 20, 25}) {
                // format_number writes 0 for values next to zero, such as 1e-17, where printf
                // gives digits and an exponent, so these cannot be compared. The 1.0e-300 in the
                // list is passed over here too.
                if (std::fabs(value) <= 2.220446049250313e-16) {
                    continue;
                }
                ASSERT_EQ(format_number(value, fixed_precision(decimals)), printf_text(value, decimals))
                    << value << " " << decimals;
            }
        }
    }
}

TEST(WktFormatter, LayoutOfTheSystem)
{
    wkt_formatter formatter;
    formatter.init();
    const std::string compact = "PROJCS[\"x\",GEOGCS[\"g\",DATUM[\"d\",SPHEROID[\"s\",1,2]],PRIMEM[\"p\",0],"
                                "UNIT[\"degree\",0.01]],PROJECTION[\"tm\"],PARAMETER[\"a\",1],UNIT[\"m\",1]]";
    const std::string expected = "PROJCS[\"x\",\n"
                                 "    GEOGCS[\"g\",\n"
                                 "        DATUM[\"d\",\n"
                                 "            SPHEROID[\"s\",1,2]],\n"
                                 "        PRIMEM[\"p\",0],\n"
                                 "        UNIT[\"degree\",0.01]],\n"
                                 "    PROJECTION[\"tm\"],\n"
                                 "    PARAMETER[\"a\",1],\n"
                                 "    UNIT[\"m\",1]]";
    EXPECT_EQ(formatter.format(compact), expected);
    // Layout already in the text is discarded before the new one is made, so formatting twice
    // changes nothing.
    EXPECT_EQ(formatter.format(expected), expected);
    EXPECT_EQ(minify_wkt(expected), compact);
    EXPECT_EQ(formatter.format(std::string()), "");
    EXPECT_EQ(formatter.format(wkt_token_list()), "");

    // Inline nodes nest: the state ends when the outermost inline node closes; capitals in the
    // text still match the lower-case list, while a capital entry put into the list never does.
    const std::string nested = "DATUM[\"d\",SPHEROID[\"s\",1,2,AUTHORITY[\"E\",\"7\"]],AUTHORITY[\"E\",\"6\"]]";
    EXPECT_EQ(formatter.format(nested),
              "DATUM[\"d\",\n    SPHEROID[\"s\",1,2,AUTHORITY[\"E\",\"7\"]],\n    AUTHORITY[\"E\",\"6\"]]");
    formatter.inline_keywords() = {"SPHEROID"};
    EXPECT_EQ(formatter.format("SPHEROID[\"s\",1,AUTHORITY[\"E\",\"7\"]]"),
              "SPHEROID[\"s\",1,\n    AUTHORITY[\"E\",\"7\"]]");

    // The tree printer: no inline keywords, so every keyword starts a line.
    const wkt_object tree(nested.data(), nested.size());
    EXPECT_EQ(tree.to_text(true), "DATUM[\"d\",\n    SPHEROID[\"s\",1,2,\n        AUTHORITY[\"E\",\"7\"]],\n"
                                  "    AUTHORITY[\"E\",\"6\"]]");

    // Other options: blanks around commas, brackets rewritten, breaks after opening brackets.
    wkt_formatter other;
    other.multiline = false;
    other.space_after_comma = true;
    other.space_before_comma = true;
    other.bracket_style = 2;
    EXPECT_EQ(other.format("A[1,B[2]]"), "A(1 , B(2))");
    // Here a break follows the opening bracket and the comma alike, so even the plain value 1 gets
    // its own line. Style 1 turns round brackets square, the reverse of style 2 above.
    wkt_formatter open_breaks;
    open_breaks.break_before_keywords = false;
    open_breaks.bracket_style = 1;
    EXPECT_EQ(open_breaks.format("A(1,B(2))"), "A[\n    1,\n    B[\n        2]]");
    // Blanks outside quotes go, while the one inside a quoted name is part of the value.
    EXPECT_EQ(minify_wkt(" A [ \"a b\" , 1 ] "), "A[\"a b\",1]");
}

TEST(WktFormatter, NestingBeyondTheTreesLimitFailsCleanly)
{
    // Indentation grows with the square of the depth: 20,000 levels in 60 KB would lay out to
    // 800 MB. The layout takes what the trees take (256 levels) and refuses the rest.
    const auto nested = [](size_t levels) {
        std::string text;
        for (size_t i = 0; i < levels; ++i) {
            text += "A[";
        }
        return text + "1" + std::string(levels, ']');
    };
    wkt_formatter formatter;
    formatter.init();
    // The limit itself has to pass and one level more has to fail, which fixes the comparison from
    // both sides.
    const std::string deepest = nested(max_wkt_depth);
    const std::string laid_out = formatter.format(deepest);
    EXPECT_EQ(minify_wkt(laid_out), deepest);
    wkt_object tree;
    EXPECT_TRUE(tree.parse(deepest.data(), deepest.size()));
    for (size_t levels : {size_t{max_wkt_depth} + 1, size_t{20000}}) {
        SCOPED_TRACE(levels);
        const std::string text = nested(levels);
        EXPECT_THROW((void)formatter.format(text), std::length_error);
        EXPECT_THROW((void)minify_wkt(text), std::length_error);
        wkt_tokenizer tokenizer;
        // Tokens reach the formatter through another overload than text does, so the depth limit
        // has to hold there as well.
        EXPECT_THROW((void)formatter.format(tokenize_wkt(tokenizer, text.data(), text.size())), std::length_error);
    }
    // Blanks have no nesting that could be refused, so the exception comes from the length, one
    // character over the limit.
    EXPECT_THROW((void)minify_wkt(std::string(max_wkt_text_length + 1, ' ')), std::length_error);
}
