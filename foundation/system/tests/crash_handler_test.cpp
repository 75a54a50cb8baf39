#include "foundation/system/crash_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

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

void write_to_address_0x10()
{
    // The address goes through a volatile so the compiler cannot see the bad store.
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 1;
}

// An exception that leaves a thread's function reaches no handler.
void throw_uncaught()
{
    std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
}

struct CrashCase {
    const char* name;
    void (*crash)();
    std::vector<std::string> lines;
};

// Runs `crash` in a forked child with the handler installed; returns the wait status and the
// crash log written.
int run_child(const fs::path& data, void (*crash)(), std::string& log)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("LOCALAPPDATA", data.c_str(), 1);
        GetCrashDumpState().full_dump = false;
        InstallCrashHandler(3);
        crash();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    log.clear();
    const fs::path folder = data / "VEXLO" / "CrashDumps" / "foundation_system_tests";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        log = read_file(entry.path());
    }
    return status;
}

TEST(CrashHandler, ChildCrashLeavesLogAndFails)
{
    const CrashCase cases[] = {
        {"segv", write_to_address_0x10,
         {"foundation_system_tests caused an Access Violation (0xc0000005) \r\nin module ",
          "Exception handler called in CCrashHandler::Handle.\r\n",
          "Write to location 00000010 caused an access violation.\r\n", "\r\nContext:\r\nEDI:    0x",
          "\r\nBytes at CS:EIP:\r\n", "\r\n\r\nStack:\r\n0x", "processor(s)", "MBytes physical memory.\r\n",
          "Module 1\r\n", "  File Time:  ", "Error occurred at ", "\r\n===== [end of crash log] =====\r\n"}},
        {"exception", throw_uncaught,
         {"foundation_system_tests caused a Microsoft C++ Exception (0xe06d7363) \r\nin module ",
          "Exception handler called in CCrashHandler::Handle.\r\n", "\r\n===== [end of crash log] =====\r\n"}},
    };
    for (const CrashCase& c : cases) {
        const fs::path data = fs::temp_directory_path() / ("crash_test_" + std::to_string(::getpid()) + c.name);
        fs::remove_all(data);
        // The crash's date in local time, month/day/year, from the C library's clock, read before
        // and after the child: midnight may pass in between.
        const auto crash_date = [] {
            const std::time_t now = std::time(nullptr);
            std::tm tm{};
            localtime_r(&now, &tm);
            return "Error occurred at " + std::to_string(tm.tm_mon + 1) + "/" + std::to_string(tm.tm_mday) + "/" +
                   std::to_string(tm.tm_year + 1900) + " ";
        };
        const std::string date_before = crash_date();
        std::string log;
        const int status = run_child(data, c.crash, log);
        const std::string date_after = crash_date();
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
        for (const std::string& line : c.lines) {
            EXPECT_NE(log.find(line), std::string::npos) << c.name << ": " << line << "\n" << log.substr(0, 600);
        }
        EXPECT_EQ(log.find("Read from"), std::string::npos) << c.name;
        EXPECT_TRUE(log.find(date_before) != std::string::npos || log.find(date_after) != std::string::npos)
            << c.name;
        fs::remove_all(data);
    }
}

// The call stack starts at the faulting instruction (no frame of the handling before it) and
// runs down to the C library's start; the modules are those loaded at start-up.
TEST(CrashHandler, LogHoldsTheFaultingThreadsCallStackAndTheModules)
{
    const fs::path data = fs::temp_directory_path() / ("crash_trace_" + std::to_string(::getpid()));
    fs::remove_all(data);
    std::string log;
    run_child(data, write_to_address_0x10, log);
    fs::remove_all(data);
    const size_t eip_at = log.find("EIP:    0x");
    ASSERT_NE(eip_at, std::string::npos) << log.substr(0, 600);
    const uint64_t eip = std::stoull(log.substr(eip_at + 10, 16), nullptr, 16);
    const size_t trace = log.find("\r\n\r\nStacktrace:\r\n\tat ");
    const size_t end = log.find("End of stacktrace\r\n");
    ASSERT_NE(trace, std::string::npos) << log;
    ASSERT_NE(end, std::string::npos) << log;
    const std::string frames = log.substr(trace, end - trace);
    // The first frame is the faulting instruction, in this program at an offset from its base.
    char first[64];
    std::snprintf(first, sizeof first, "\t address 0x%016llx in ", static_cast<unsigned long long>(eip));
    const size_t first_at = frames.find("\t address 0x");
    ASSERT_NE(first_at, std::string::npos) << frames;
    EXPECT_EQ(frames.compare(first_at, std::strlen(first), first), 0) << frames;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(frames.compare(first_at + std::strlen(first), self.size(), self), 0) << frames;
    // Names from the dynamic symbols: the C library's start routine is the outermost caller.
    EXPECT_NE(frames.find("libc.so.6(__libc_start_main+0x"), std::string::npos) << frames;
    // The module list: the program first, the C library among the others.
    const size_t modules = log.find("Module 1\r\n" + self + "\r\nImage Base: 0x");
    EXPECT_NE(modules, std::string::npos) << log.substr(end);
    EXPECT_NE(log.find("libc.so.6\r\nImage Base: 0x", modules), std::string::npos) << log.substr(end);
}

TEST(CrashHandler, KeepsOnlyTheNewestLogs)
{
    const fs::path data = fs::temp_directory_path() / ("crash_keep_" + std::to_string(::getpid()));
    fs::remove_all(data);
    const fs::path folder = data / "VEXLO" / "CrashDumps" / "foundation_system_tests";
    fs::create_directories(folder);
    for (const char* stamp : {"20200101-000000", "20210101-000000", "20220101-000000", "20230101-000000"}) {
        std::ofstream(folder / (std::string("CrashLog_foundation_system_tests_") + stamp + ".txt")) << "x";
    }
    std::string log;
    run_child(data, write_to_address_0x10, log);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "CrashLog_foundation_system_tests_20220101-000000.txt");
    EXPECT_EQ(names[1], "CrashLog_foundation_system_tests_20230101-000000.txt");
    fs::remove_all(data);
}

TEST(CrashHandler, Descriptions)
{
    const std::pair<uint32_t, const char*> cases[] = {
        {0xC0000005, "an Access Violation"}, {0xC0000094, "an Integer Divide by Zero"},
        {0xC000008C, "a Array Bounds Exceeded"}, {0x12345678, "an Unknown exception type"}};
    for (const auto& [code, text] : cases) {
        EXPECT_STREQ(GetExceptionDescription(code), text);
    }
    EXPECT_EQ(GetSignalExceptionCode(SIGFPE, FPE_INTDIV), 0xC0000094u);
    EXPECT_EQ(GetFileTitleFromPath("prog"), "prog");
    EXPECT_EQ(GetFileTitleFromPath("a\\b/c.exe"), "c.exe");
}

} // namespace
