/*
 * Checks writing a command line from typed parameters and reading text back, both as plain name
 * and value pairs and as typed parameters. Writing is strict and throws on a quote or an unknown
 * key, while reading accepts malformed text without an error. Typed parameters that were written
 * must read back as the same map.
 */
#include "foundation/system/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, BuildSortsByKeyTextAndRefusesQuotes)
{
    std::string out;
    FormatCommandLineParameters(out, {{eCmdLineParamMode, "1"}, {eCmdLineParamDatabase, "a b"}});
    EXPECT_EQ(out, "--database=\"a b\" --mode=\"1\"");

    out = "old";
    try {
        FormatCommandLineParameters(out, {{eCmdLineParamMode, "x\"y"}});
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "One of the arguments names and/or values contains a quote (\")");
    }
    // The old text is gone although the call threw, so a caller cannot fall back on it.
    EXPECT_TRUE(out.empty());
    EXPECT_THROW(FormatCommandLineParameters(out, {{static_cast<eCmdLineParamKey>(4), "1"}}), std::invalid_argument);
    FormatCommandLineArguments(out, {});
    EXPECT_EQ(out, "");
}

TEST(CommandLine, ReadingIsLenient)
{
    struct Case { const char* text; CmdLineArguments want; };
    // An unquoted value runs up to the next "--", so mode keeps the blank as "1 ". A name runs up
    // to the equals sign, which makes "a --b" a single name.
    const Case cases[] = {
        {"--mode=1 --database=\"a b\"", {{"mode", "1 "}, {"database", "a b"}}},
        {"--a --b=1", {{"a --b", "1"}}},
        {"--mode=\"x\" --mode=\"y\"", {{"mode", "y"}}},
        {"no dashes here", {}},
        {"--name without equals", {}},
        {"--open=\"unterminated", {{"open", "unterminated"}}},
        {"", {}},
        {"-", {}},
    };
    for (const auto& c : cases) {
        // The stale entry must vanish: this reader replaces the map, while
        // ParseCommandLineParameters below keeps what is already there.
        CmdLineArguments got{{"stale", "x"}};
        ParseCommandLineArguments(got, c.text);
        EXPECT_EQ(got, c.want) << c.text;
    }
}

TEST(CommandLine, ParametersRoundTripAndKeysAreCaseSensitive)
{
    const CmdLineParameters all = {{eCmdLineParamMode, "replay"}, {eCmdLineParamDatabase, "/data/survey one"},
                                   {eCmdLineParamProjectSettings, "p.settings"}, {eCmdLineParamExportFormat, ""}};
    std::string text;
    FormatCommandLineParameters(text, all);
    CmdLineParameters back;
    ParseCommandLineParameters(back, text);
    EXPECT_EQ(back, all);

    CmdLineParameters kept{{eCmdLineParamMode, "keep"}};
    ParseCommandLineParameters(kept, "--Mode=\"1\" --unknown=\"2\"");
    EXPECT_EQ(kept, (CmdLineParameters{{eCmdLineParamMode, "keep"}}));
    EXPECT_THROW(CommandLineParamKeyFromName("Mode"), std::invalid_argument);
    EXPECT_EQ(CommandLineParamKeyFromName("export-format"), eCmdLineParamExportFormat);
}

} // namespace
