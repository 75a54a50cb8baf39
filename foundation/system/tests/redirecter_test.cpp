/*
 * Runs a helper program through CVEXLORedirecter and checks the messages that reach a window.
 * Output arrives as WM_REDIRECT_OUTPUT pieces, followed by one WM_REDIRECT_END that carries the
 * exit code. Collector records both without a lock, so the tests look at it only after IsFinished
 * has turned true. The last test checks the splitting of a command line on its own.
 */
#include "foundation/system/redirecter.h"

#include <gtest/gtest.h>

#include "system_test_support.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using system_test::k_child;

// Stands in for the receiving window and keeps the messages in order of arrival, so tests can
// check both the content and that the end comes last.
class Collector : public CWnd {
public:
    std::vector<std::pair<UINT, std::string>> messages;
    std::vector<WPARAM> sizes;
    LPARAM exit_code = -1;

protected:
    LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        if (message == WM_REDIRECT_OUTPUT) {
            // wparam is the byte count and lparam points to the bytes. Taking the length from
            // wparam keeps zero bytes and needs no terminator, and the copy does not depend on the
            // sender's buffer afterwards.
            messages.emplace_back(message, std::string(reinterpret_cast<const char*>(lparam), wparam));
            sizes.push_back(wparam);
        } else if (message == WM_REDIRECT_END) {
            messages.emplace_back(message, "");
            exit_code = lparam;
        }
        return 0;
    }
};

bool wait_finished(const CVEXLORedirecter& r)
{
    // Gives up after about 1000 * 10 ms = 10 seconds, so a stuck child fails the test instead of
    // hanging it.
    for (int i = 0; i < 1000 && !r.IsFinished(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return r.IsFinished();
}

std::string output_of(const Collector& c)
{
    std::string all;
    for (const auto& [message, text] : c.messages) {
        if (message == WM_REDIRECT_OUTPUT) {
            all += text;
        }
    }
    return all;
}

TEST(Redirecter, SilentChildReportsOnlyItsExitCode)
{
    Collector window;
    CVEXLORedirecter r;
    ASSERT_TRUE(r.SetProgram(k_child));
    r.SetArguments("exit 3");
    ASSERT_TRUE(r.Start(&window));
    ASSERT_TRUE(wait_finished(r));
    // A child that prints nothing must not cause an empty output message.
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].first, WM_REDIRECT_END);
    EXPECT_EQ(window.exit_code, 3);
    EXPECT_TRUE(r.PipesClosed());
}

TEST(Redirecter, OutputArrivesInOrderInChunksThenTheEnd)
{
    Collector window;
    CVEXLORedirecter r;
    ASSERT_TRUE(r.SetProgram(k_child));
    r.SetArguments("flood 10000 7");
    ASSERT_TRUE(r.Start(&window));
    ASSERT_TRUE(wait_finished(r));
    std::string want;
    for (int i = 0; i < 10000; ++i) {
        // The expected text repeats the alphabet: byte 26 is 'a' again and byte 9999 is 'p', since
        // 9999 % 26 is 15. A lost or swapped piece would break the pattern.
        want.push_back(static_cast<char>('a' + i % 26));
    }
    EXPECT_EQ(output_of(window), want);
    // With at most 4096 bytes a message, 10000 bytes need three messages or more.
    for (WPARAM size : window.sizes) {
        EXPECT_LE(size, 4096u);
    }
    ASSERT_FALSE(window.messages.empty());
    EXPECT_EQ(window.messages.back().first, WM_REDIRECT_END);
    EXPECT_EQ(window.exit_code, 7);
}

TEST(Redirecter, ChildWithoutWindowIsDrainedAndNeverBlocks)
{
    CVEXLORedirecter r;
    ASSERT_TRUE(r.SetProgram(k_child));
    r.SetArguments("flood 2000000 0"); // far more than a pipe holds
    // Even with no window the output has to be read, or the child would block on a full pipe and
    // never finish.
    ASSERT_TRUE(r.Start(nullptr));
    EXPECT_TRUE(wait_finished(r));
}

TEST(Redirecter, ArgumentsAreSplitWithoutAShell)
{
    Collector window;
    CVEXLORedirecter r;
    ASSERT_TRUE(r.SetProgram(k_child));
    // Without the C++ escapes the line is: args "two words" ;id a\"b. The helper prints each
    // argument after the first on its own line.
    r.SetArguments("args \"two words\" ;id a\\\"b");
    ASSERT_TRUE(r.Start(&window));
    ASSERT_TRUE(wait_finished(r));
    EXPECT_EQ(output_of(window), "two words\n;id\na\"b\n");
}

TEST(Redirecter, ProgramAndFolderChecks)
{
    CVEXLORedirecter r;
    ASSERT_TRUE(r.SetProgram(k_child));
    EXPECT_FALSE(r.SetProgram("/nonexistent/program"));
    EXPECT_FALSE(r.SetWorkingFolder("/nonexistent/folder"));

    Collector here;
    r.SetArguments("cwd");
    // An empty folder is accepted and means the current folder of this process.
    ASSERT_TRUE(r.SetWorkingFolder(""));
    ASSERT_TRUE(r.Start(&here));
    ASSERT_TRUE(wait_finished(r));
    EXPECT_EQ(output_of(here), std::filesystem::current_path().string() + "\n"); // the kept program

    Collector there;
    CVEXLORedirecter r2;
    ASSERT_TRUE(r2.SetProgram(k_child));
    r2.SetArguments("cwd");
    ASSERT_TRUE(r2.SetWorkingFolder("/"));
    ASSERT_TRUE(r2.Start(&there));
    ASSERT_TRUE(wait_finished(r2));
    EXPECT_EQ(output_of(there), "/\n");
}

TEST(Redirecter, CloseAndDestructionEndARunningChild)
{
    Collector window;
    auto r = std::make_unique<CVEXLORedirecter>();
    ASSERT_TRUE(r->SetProgram(k_child));
    r->SetArguments("sleep 30");
    ASSERT_TRUE(r->Start(&window));
    const auto start = std::chrono::steady_clock::now();
    r.reset(); // terminates the child and stops both threads
    // The child sleeps for 30 seconds, so a destructor that waited for its normal end would miss
    // this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(SplitCommandLine, QuotingRules)
{
    struct Case { const char* line; std::vector<std::string> want; };
    // Two backslashes before a quote give one backslash and leave the quote active, so a\\"b c"
    // becomes a\b c. One backslash before a quote makes it literal, and elsewhere a backslash is
    // an ordinary character. In the last case the empty quotes inside a""b vanish, while """"
    // opens, yields one literal quote and closes.
    const Case cases[] = {
        {"", {}},
        {"  a  b ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\b", {"a\\b"}},
        {"\"\"", {""}},
        {"\"a\"\"b\"", {"a\"b"}},
        // Two quotes inside a quoted part give one literal quote and the part goes on.
        {"\"a \"\"b\"\" c\"", {"a \"b\" c"}},
        {"a\"\"b \"\"\"\"", {"ab", "\""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.line), c.want) << c.line;
    }
}

} // namespace
