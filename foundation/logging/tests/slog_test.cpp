// std::regex trips a GCC 12 false positive under the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "foundation/logging/slog.h"
#include "testing/hang_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <set>
#include <thread>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("slog_test_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        path_ = (dir_ / "sub" / "run.log").string();
    }
    void TearDown() override
    {
        SLog::shutdown();
        SLog::message_signal.disconnect_all_slots();
        fs::remove_all(dir_);
    }
    // Everything after the start banner, before the stop banner.
    std::string body()
    {
        SLog::stop_file();
        const std::string all = read_file(path_);
        const size_t start = all.find(" ==================\r\n\r\n");
        const size_t stop = all.rfind("\r\n===================== Logging Stopped ");
        if (start == std::string::npos || stop == std::string::npos) {
            return "<no banners>";
        }
        const size_t from = start + 23;
        return all.substr(from, stop - from);
    }
    fs::path dir_;
    std::string path_;
};

TEST_F(SLogTest, LevelRule)
{
    // level -> admitted severities among Info, Warning, Error, Fatal, Debug, 7, -1
    const std::map<int, std::string> cases = {
        {0, "-------"}, {1, "--EE---"}, {-1, "--EE---"}, {2, "IWEE---"}, {3, "IWEEDDD"}, {9, "IWEEDDD"}};
    const SLog::eSeverity severities[] = {SLog::Info,  SLog::Warning, SLog::Error,
                                          SLog::Fatal, SLog::Debug,   static_cast<SLog::eSeverity>(7),
                                          static_cast<SLog::eSeverity>(-1)};
    for (const auto& [level, expected] : cases) {
        SLog::set_level(level);
        for (size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(SLog::is_enabled(severities[i]), expected[i] != '-') << level << " " << i;
        }
    }
    EXPECT_STREQ(SLog::severity_prefix(static_cast<SLog::eSeverity>(7)), "DEBUG  : ");
    EXPECT_STREQ(SLog::severity_prefix(SLog::Warning), "WARNING: ");
}

TEST_F(SLogTest, BannersAndStampedLines)
{
    // Independent clock for the date, read before and after: midnight may pass in between.
    const auto local_date = [] {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char date[16];
        std::strftime(date, sizeof date, "%d/%m/%Y", &tm);
        return std::string(date);
    };
    const std::string date_before = local_date();
    SLog::configure(2, SLog::OptionFile, 0, path_, false, 3, true, true);
    SLog::log(0, SLog::Warning, "value %d", 42);
    SLog::stop_file();
    const std::string all = read_file(path_);
    const std::string date_after = local_date();

    const std::string t = "[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}";
    const std::regex expected("\r\n={80}\r\n"
                              "===================== Logging Started " + t + " LTZ ==================\r\n\r\n" +
                              t + "\\.[0-9]{3} ->  WARNING: value 42\r\n"
                              "\r\n===================== Logging Stopped " + t + " ======================\r\n"
                              "={80}\r\n\r\n");
    EXPECT_TRUE(std::regex_match(all, expected)) << all;
    EXPECT_TRUE(all.find(date_before) != std::string::npos || all.find(date_after) != std::string::npos) << all;

    // Appending to an existing file adds another start banner after an empty line.
    SLog::start_file(path_, true);
    SLog::stop_file();
    EXPECT_EQ(read_file(path_).substr(0, all.size()), all);
    EXPECT_EQ(read_file(path_).substr(all.size(), 84), "\r\n" + std::string(80, '=') + "\r\n");
}

// A link planted in the log's place is not followed: no file is created or filled through it.
TEST_F(SLogTest, APlantedLinkIsNotFollowed)
{
    fs::create_directories(fs::path(path_).parent_path());
    const fs::path absent = dir_ / "elsewhere";
    fs::create_symlink(absent, path_);
    SLog::configure(2, SLog::OptionFile, 0, path_, false, 3, true, true);
    SLog::log(0, SLog::Warning, "value %d", 42);
    EXPECT_FALSE(SLog::file_open());
    SLog::stop_file();
    EXPECT_FALSE(fs::exists(fs::symlink_status(absent)));
}

// The log's folder may be the project's, which others write to: whatever was planted in the log's
// place (a FIFO, which an open for writing would wait on for a reader for good; a link to a device; a
// folder) is refused without a wait and named, and the log is not written anywhere.
TEST_F(SLogTest, ASpecialFileInTheLogsPlaceIsRefusedWithoutAWait)
{
    fs::create_directories(fs::path(path_).parent_path());
    ASSERT_EQ(::mkfifo(path_.c_str(), 0666), 0);
    struct special_case {
        const char* what;
        std::function<void()> plant;
        const char* why;
    };
    const special_case cases[] = {
        {"FIFO", [] {}, "is a FIFO, not a regular file"},
        {"link to a device", [this] { fs::remove(path_); fs::create_symlink("/dev/null", path_); },
         "is a symbolic link, which is not followed"},
        {"folder", [this] { fs::remove(path_); fs::create_directory(path_); }, "is a folder, not a regular file"},
    };
    for (const special_case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        vexlo_test::HangGuard guard(std::string("starting the log over a ") + c.what);
        for (const bool append : {false, true}) {
            SLog::configure(2, SLog::OptionFile, 0, path_, append, 3, true, true);
            SLog::log(0, SLog::Error, "not written");
            EXPECT_FALSE(SLog::file_open());
            EXPECT_EQ(SLog::file_refusal(), c.why);
            SLog::shutdown();
        }
    }
    // A refusal is forgotten once a log opens.
    fs::remove(path_);
    SLog::configure(2, SLog::OptionFile, 0, path_, false, 3, true, true);
    EXPECT_TRUE(SLog::file_open());
    EXPECT_EQ(SLog::file_refusal(), "");
}

TEST(SLogStamp, MatchesTheTimeTexts)
{
    // The general date and time-of-day texts of the time value are the reference.
    const CVEXLOTime times[] = {CVEXLOTime(2024, 3, 5, 14, 2, 11.1234), CVEXLOTime(2024, 3, 5, 9, 5, 7.0),
                                CVEXLOTime(1999, 12, 31, 23, 59, 59.9996), CVEXLOTime(2024, 2, 29, 0, 0, 0.0005),
                                CVEXLOTime(2024, 7, 1, 12, 34, 56.7895)};
    for (const CVEXLOTime& t : times) {
        for (int decimals = 0; decimals <= 5; ++decimals) {
            EXPECT_EQ(SLog::stamp_header(t, decimals),
                      t.Format("%d/%m/%Y") + " " + t.FormatTimeOfDay(decimals, ':') + " -> ")
                << t.GetDay() << " " << t.GetSeconds() << " " << decimals;
        }
    }
    EXPECT_EQ(SLog::stamp_header(CVEXLOTime(2024, 3, 5, 14, 2, 11.1234), 3), "05/03/2024 14:02:11.123 -> ");

    // The file lines take their stamp from seconds and microseconds without a time value: the
    // same text, carries into the next second and past midnight included. Dates by Python's
    // datetime.
    struct Instant {
        int64_t seconds;
        int32_t microseconds;
        const char* date; // dd/mm/yyyy of the seconds
    };
    const Instant instants[] = {{946684799, 999600, "31/12/1999"}, {1709596931, 123400, "05/03/2024"},
                                {1709164800, 500, "29/02/2024"},  {1709251199, 999499, "29/02/2024"},
                                {0, 0, "01/01/1970"},             {4102444799, 999999, "31/12/2099"}};
    for (const Instant& i : instants) {
        CVEXLOTime t;
        const int64_t day = i.seconds / 86400;
        int32_t y = 0, m = 0, d = 0;
        MjdToCalendarDate(static_cast<int32_t>(day + kMjdUnixEpoch), y, m, d);
        t.SetDate(y, m, d, static_cast<double>(i.seconds - day * 86400) + i.microseconds * 1e-6);
        ASSERT_EQ(t.Format("%d/%m/%Y"), i.date);
        for (int decimals = 0; decimals <= 3; ++decimals) {
            char out[64];
            const size_t n = SLog::stamp_header(i.seconds, i.microseconds, decimals, out);
            EXPECT_EQ(std::string(out, n), SLog::stamp_header(t, decimals)) << i.seconds << " " << decimals;
        }
    }
}

TEST_F(SLogTest, SplitLinesWithoutStamp)
{
    struct Case {
        const char* text;
        bool split;
        const char* lines;
    };
    const Case cases[] = {
        {"a|b", true, " INFO   : a\r\n  INFO   : b\r\n"},
        {"a|b", false, " INFO   : a|b\r\n"},
        {"a\xA6" "b|c", true, " INFO   : a\r\n  INFO   : b|c\r\n"},
        {"a||b", true, " INFO   : a\r\n  INFO   : b\r\n"},
        {"|a", true, "  INFO   : a\r\n"},
        {"", true, ""},
        // In the UTF-8 code page the broken bar is C2 A6: "a¦b|c" splits at it only.
        {"x\xC2\xA6y|z", true, " INFO   : x\r\n  INFO   : y|z\r\n"},
        {"a\xC2\xA6\xC2\xA6" "b", true, " INFO   : a\r\n  INFO   : b\r\n"},
        // 0xA6 ending another character is no separator ("Ŧ" is C5 A6).
        {"x\xC5\xA6y|z", true, " INFO   : x\xC5\xA6y\r\n  INFO   : z\r\n"},
        // A stray 0xA6 after a complete UTF-8 character still splits.
        {"\xC3\xA9\xA6q", true, " INFO   : \xC3\xA9\r\n  INFO   : q\r\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        SLog::configure(2, SLog::OptionFile, 0, path_, false, -1, false, c.split);
        SLog::log_text(SLog::Info, c.text);
        EXPECT_EQ(body(), c.lines) << c.text;
        SLog::shutdown();
    }
}

TEST_F(SLogTest, SplitLinesInASingleByteCodePage)
{
    // Code page 1252: the byte 0xA6 is the broken bar wherever it stands ("Â¦" is C2 A6).
    ::setenv("VEXLO_ANSI_CODEPAGE", "1252", 1);
    SLog::configure(2, SLog::OptionFile, 0, path_, false, -1, false, true);
    SLog::log_text(SLog::Info, "x\xC2\xA6y|z");
    ::unsetenv("VEXLO_ANSI_CODEPAGE");
    EXPECT_EQ(body(), " INFO   : x\xC2\r\n  INFO   : y|z\r\n");
}

TEST_F(SLogTest, SplitLinesIndentUnderStamp)
{
    SLog::configure(2, SLog::OptionFile, 0, path_, false, -1, false, true);
    SLog::set_time_decimals(0);
    SLog::log_text(SLog::Error, "a|b");
    const std::string b = body();
    const std::regex expected("([0-9/]{10} [0-9:]{8} -> ) ERROR  : a\r\n {24}ERROR  : b\r\n");
    EXPECT_TRUE(std::regex_match(b, expected)) << b;
}

TEST_F(SLogTest, PercentInFinishedTextStaysAsIs)
{
    SLog::configure(2, SLog::OptionFile, 0, path_, false, -1, false, true);
    SLog::log_text(SLog::Info, "100%s %d done");
    EXPECT_EQ(body(), " INFO   : 100%s %d done\r\n");
}

TEST_F(SLogTest, MasksAndSubscribers)
{
    std::vector<std::string> got;
    std::vector<bool> valid;
    SLog::message_signal.connect([&](const CVEXLOTime& t, SLog::eSeverity, const std::string& line) {
        got.push_back(line);
        valid.push_back(t.IsValid());
    });
    SLog::configure(2, SLog::OptionFile | SLog::OptionSubscribers, 0, path_, false, -1, false, true);
    SLog::log(0, SLog::Info, "a|b");
    SLog::log(SLog::MaskNoFile, SLog::Info, "c");
    SLog::log(SLog::MaskNoSubscribers, SLog::Info, "d");
    SLog::log(0, SLog::Debug, "below level");
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(valid, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(body(), " INFO   : a\r\n  INFO   : b\r\n INFO   : d\r\n");
}

TEST_F(SLogTest, SettingsRules)
{
    // A file name set while the level is 0 opens nothing, and raising the level does not either.
    SLog::set_file_name(path_.c_str(), false);
    SLog::set_options(SLog::OptionFile);
    SLog::set_level(2);
    EXPECT_FALSE(SLog::file_open());
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_EQ(SLog::application_name(), "run");
    SLog::set_file_name(path_.c_str(), false);
    EXPECT_TRUE(SLog::file_open());

    // Decimals 0 keep the previous decimals.
    SLog::configure(2, 1, 0, path_, false, 2, true, true);
    SLog::configure(2, 1, 0, path_, false, 0, true, true);
    EXPECT_EQ(SLog::time_decimals(), 2);
    EXPECT_EQ(SLog::enable_time_stamps(false), 2);
    EXPECT_FALSE(SLog::time_stamps_enabled());
    SLog::enable_time_stamps(true);
    EXPECT_EQ(SLog::time_decimals(), 0);

    SLog::shutdown();
    EXPECT_EQ(SLog::level(), 0);
    EXPECT_EQ(SLog::options(), 0);
    EXPECT_EQ(SLog::default_mask(), 12);
    EXPECT_EQ(SLog::severity_name(SLog::Warning), "run : Warning");
}

TEST_F(SLogTest, LogAlwaysWritesToDefaultFileAndRestores)
{
    ::setenv("LOCALAPPDATA", dir_.c_str(), 1);
    const std::string expected_path = (dir_ / "VEXLO" / "Logs").string() + "/foundation_logging_tests.log";
    EXPECT_EQ(SLog::log_file_path(), expected_path);
    SLog::log_always(SLog::Debug, "forced %s", "line");
    EXPECT_EQ(SLog::level(), 0);
    EXPECT_EQ(SLog::options(), 0);
    SLog::stop_file();
    EXPECT_NE(read_file(expected_path).find(" DEBUG  : forced line\r\n"), std::string::npos);
    ::unsetenv("LOCALAPPDATA");
}

TEST_F(SLogTest, LinesFromEightThreadsNeverTear)
{
    SLog::configure(2, SLog::OptionFile, 0, path_, false, 3, true, true);
    constexpr int kThreads = 8;
    constexpr int kMessages = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kMessages; ++i) {
                SLog::log(0, SLog::Info, "thread %d message %d|second %d %d", t, i, t, i);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    std::istringstream in(body());
    const std::regex first("[0-9/]{10} [0-9:.]{12} ->  INFO   : thread ([0-7]) message ([0-9]+)\r");
    const std::regex second(" {28}INFO   : second ([0-7]) ([0-9]+)\r");
    std::string line1;
    std::string line2;
    std::vector<int> next(kThreads, 0);
    std::string last_time;
    while (std::getline(in, line1)) {
        ASSERT_TRUE(std::getline(in, line2));
        std::smatch m1;
        std::smatch m2;
        ASSERT_TRUE(std::regex_match(line1, m1, first)) << line1;
        // Lines stand in the order of their stamps (a day's end may wrap once).
        const std::string time = line1.substr(11, 12);
        EXPECT_TRUE(time >= last_time || last_time.rfind("23:59", 0) == 0) << last_time << " then " << time;
        last_time = time;
        ASSERT_TRUE(std::regex_match(line2, m2, second)) << line2;
        EXPECT_EQ(m1[1].str(), m2[1].str());
        EXPECT_EQ(m1[2].str(), m2[2].str());
        const int t = std::stoi(m1[1].str());
        EXPECT_EQ(std::stoi(m1[2].str()), next[t]++);
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kMessages));
}

// "thread T message I" lines of a file, per thread in file order; anything torn or unexpected
// is returned in `bad`.
std::vector<std::vector<int>> messages_per_thread(const std::string& text, int threads, std::vector<std::string>& bad)
{
    std::vector<std::vector<int>> out(static_cast<size_t>(threads));
    const std::regex line("[0-9/]{10} [0-9:.]{12} ->  INFO   : thread ([0-9]+) message ([0-9]+)\r");
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        if (l == "\r" || l.find("=====") == 0) {
            continue;
        }
        std::smatch m;
        if (!std::regex_match(l, m, line) || std::stoi(m[1].str()) >= threads) {
            bad.push_back(l);
            continue;
        }
        out[std::stoul(m[1].str())].push_back(std::stoi(m[2].str()));
    }
    return out;
}

// The stamp of every line lies between clock readings taken just before and just after its
// call (local time from the C library, rounded to the millisecond as the stamp is), across a
// change of second, where the text of the second is rebuilt. The lines run from just before a
// second begins until a call starts 20 ms into a later second than the first call ended in, so
// the stamps span two seconds however late a loaded machine wakes or runs the loop.
TEST_F(SLogTest, StampsLieBetweenClockReadingsAroundTheCall)
{
    SLog::configure(2, SLog::OptionFile, 0, path_, false, 3, true, true);
    const auto local_ms = [] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::tm fields{};
        localtime_r(&now.tv_sec, &fields);
        return (static_cast<int64_t>(now.tv_sec) + fields.tm_gmtoff) * 1000 + (now.tv_nsec / 1000 + 500) / 1000;
    };
    // From 20 ms before a second begins, log without pause until 20 ms into the next one. When
    // the first call ends after the planned change of second (a late wake-up), the loop sleeps
    // again to 20 ms before the change that follows that call, so it never logs a whole second.
    std::this_thread::sleep_for(std::chrono::milliseconds((1980 - local_ms() % 1000) % 1000));
    std::vector<std::pair<int64_t, int64_t>> windows;
    for (int64_t end = 0;;) {
        const int64_t before = local_ms();
        SLog::log(0, SLog::Info, "line %zu", windows.size());
        windows.emplace_back(before, local_ms());
        if (end == 0) {
            end = (windows.front().second / 1000 + 1) * 1000 + 20;
        } else if (before >= end) {
            break;
        }
        if (const int64_t now = local_ms(); now < end - 40) {
            std::this_thread::sleep_for(std::chrono::milliseconds(end - 40 - now));
        }
    }
    std::istringstream in(body());
    const std::regex line("([0-9]{2})/([0-9]{2})/([0-9]{4}) ([0-9]{2}):([0-9]{2}):([0-9]{2})\\.([0-9]{3}) ->  INFO   : line ([0-9]+)\r");
    size_t count = 0;
    std::set<int64_t> seconds;
    for (std::string text; std::getline(in, text); ++count) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        std::tm fields{};
        fields.tm_mday = std::stoi(m[1].str());
        fields.tm_mon = std::stoi(m[2].str()) - 1;
        fields.tm_year = std::stoi(m[3].str()) - 1900;
        fields.tm_hour = std::stoi(m[4].str());
        fields.tm_min = std::stoi(m[5].str());
        fields.tm_sec = std::stoi(m[6].str());
        const int64_t stamp = static_cast<int64_t>(timegm(&fields)) * 1000 + std::stoi(m[7].str());
        seconds.insert(stamp / 1000);
        const auto [before, after] = windows.at(std::stoul(m[8].str()));
        EXPECT_LE(before, stamp) << text;
        EXPECT_LE(stamp, after) << text;
    }
    EXPECT_EQ(count, windows.size());
    EXPECT_GE(seconds.size(), 2u);
}

// A process killed the moment a call returns still has that call's line in the file, also
// while other threads log at the same time: a call returns only once its line is in the kernel.
TEST_F(SLogTest, LinesOfReturnedCallsSurviveAKill)
{
    constexpr int kThreads = 4;
    constexpr int kKillAfter = 600;
    SLog::configure(2, SLog::OptionFile, 0, path_, false, 3, true, true);
    // Filled by the child, read by the parent after the kill: per thread the calls returned,
    // then the calls returned in all.
    void* shared = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* returned = static_cast<std::atomic<int32_t>*>(shared);
    for (int t = 0; t <= kThreads; ++t) {
        new (&returned[t]) std::atomic<int32_t>(0);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, returned] {
                for (int i = 0; i < 1000000; ++i) {
                    SLog::log(0, SLog::Info, "thread %d message %d", t, i);
                    returned[t].store(i + 1);
                    if (returned[kThreads].fetch_add(1) + 1 == kKillAfter) {
                        ::kill(::getpid(), SIGKILL);
                    }
                }
            });
        }
        for (auto& th : threads) {
            th.join();
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    std::vector<std::string> bad;
    const auto seen = messages_per_thread(read_file(path_), kThreads, bad);
    EXPECT_TRUE(bad.empty()) << bad.front();
    int total = 0;
    for (int t = 0; t < kThreads; ++t) {
        const auto& got = seen[static_cast<size_t>(t)];
        const int done = returned[t].load();
        total += done;
        // Every returned call of the thread, in order, each once; at most one more call was
        // on its way when the kill came.
        EXPECT_GE(static_cast<int>(got.size()), done) << "thread " << t;
        EXPECT_LE(static_cast<int>(got.size()), done + 1) << "thread " << t;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], static_cast<int>(i)) << "thread " << t;
        }
    }
    EXPECT_GE(total, kKillAfter - kThreads);
    ::munmap(shared, 4096);
}

// Files changed while threads log: every line lands once, whole, between the start and the stop
// banner of a file, never after a file was closed.
TEST_F(SLogTest, SwitchingFilesWhileThreadsLogLosesNoLine)
{
    constexpr int kThreads = 4;
    constexpr int kMessages = 300;
    const std::string other = (dir_ / "sub" / "other.log").string();
    SLog::configure(2, SLog::OptionFile, 0, path_, false, 3, true, true);
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &running] {
            for (int i = 0; i < kMessages; ++i) {
                SLog::log(0, SLog::Info, "thread %d message %d", t, i);
            }
            --running;
        });
    }
    for (int k = 0; running > 0 && k < 40; ++k) {
        SLog::set_file_name((k % 2 == 0 ? other : path_).c_str(), true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& th : threads) {
        th.join();
    }
    SLog::stop_file();
    std::vector<std::set<int>> all(kThreads);
    for (const std::string& file : {path_, other}) {
        const std::string text = read_file(file);
        // Inside a start and stop banner pair only.
        std::istringstream in(text);
        bool open = false;
        for (std::string l; std::getline(in, l);) {
            if (l.find("===================== Logging Started ") == 0) {
                ASSERT_FALSE(open) << file;
                open = true;
            } else if (l.find("===================== Logging Stopped ") == 0) {
                ASSERT_TRUE(open) << file;
                open = false;
            } else if (l.find("thread ") != std::string::npos) {
                ASSERT_TRUE(open) << file << ": " << l;
            }
        }
        EXPECT_FALSE(open) << file;
        std::vector<std::string> bad;
        const auto seen = messages_per_thread(text, kThreads, bad);
        EXPECT_TRUE(bad.empty()) << bad.front();
        for (int t = 0; t < kThreads; ++t) {
            for (const int i : seen[static_cast<size_t>(t)]) {
                EXPECT_TRUE(all[static_cast<size_t>(t)].insert(i).second) << "thread " << t << " message " << i;
            }
        }
    }
    for (const auto& got : all) {
        EXPECT_EQ(got.size(), static_cast<size_t>(kMessages));
    }
}

} // namespace

