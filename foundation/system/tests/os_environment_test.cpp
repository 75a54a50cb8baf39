/*
 * Checks how the system version is classified and worded, and how environment variables, per-user
 * folders, the current folder, language and error texts are read. Version records are filled by
 * hand for Windows, while the running Linux system is compared with what Python reports.
 * Environment variables and the current folder belong to the whole process, so tests set them for
 * a scope or put them back. The last two tests work as a pair: one starts this program again, and
 * the other runs in that child and reports its arguments through a file.
 */
#include "foundation/system/os_environment.h"
#include "foundation/system/crash_handler.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include "testing/scoped_variable.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using vexlo_test::ScopedVariable;

TEST(OsVersion, Classification)
{
    struct Case { DWORD platform; WORD product; DWORD major; DWORD minor; DWORD build; WindowsVersionCode code; const char* name; };
    // Neighbouring rows pin the build limits: 21999 is still Windows 10 and 22000 is Windows 11,
    // and for product 3 the step from 17762 to 17763 changes 2016 into 2019. For version 5.2 the
    // product type decides alone: 1 gives 520, 3 gives 521 and 2 gives the unknown code 0. A
    // platform outside the Windows ones gives 0 even with version 10.0.
    const Case cases[] = {
        {2, 1, 10, 0, 21999, 1000, "Windows 10"}, {2, 1, 10, 0, 22000, 1003, "Windows 11"},
        {2, 3, 10, 0, 17762, 1001, "Windows Server 2016"}, {2, 3, 10, 0, 17763, 1002, "Windows Server 2019"},
        {2, 3, 10, 0, 20348, 1004, "Windows Server 2022"}, {2, 2, 6, 1, 7601, 611, "Windows Server 2008 R2"},
        {2, 1, 6, 3, 9600, 630, "Windows 8.1"}, {2, 2, 5, 2, 3790, 0, "Unknown Windows"},
        {2, 1, 5, 2, 3790, 520, "Windows XP 64-Bit"}, {2, 3, 5, 2, 3790, 521, "Windows Server 2003"},
        {2, 1, 4, 0, 1381, 499, "Windows NT"}, {1, 0, 4, 90, 3000, 490, "Windows ME"},
        {1, 0, 4, 20, 0, 0, "Unknown Windows"}, {0, 0, 3, 1, 0, 310, "Windows 3.1"},
        {3, 1, 10, 0, 19044, 0, "Unknown Windows"}, {kPlatformLinux, 1, 6, 1, 0, 0, "Unknown Windows"},
    };
    for (const Case& c : cases) {
        const WindowsVersionCode code = ClassifyWindowsVersion(c.platform, c.product, c.major, c.minor, c.build);
        EXPECT_EQ(code, c.code) << c.platform << " " << c.major << "." << c.minor << " " << c.build;
        EXPECT_EQ(GetWindowsVersionName(code), c.name);
    }
    // No row above yields code 522, so its name is checked directly.
    EXPECT_EQ(GetWindowsVersionName(522), "Windows Server 2003 R2");
    EXPECT_EQ(GetWindowsReleaseId(19044), "21H2");
    EXPECT_EQ(GetWindowsReleaseId(19045), "");
}

TEST(OsVersion, TextsOfRecords)
{
    OsVersionInfoEx ex{};
    ex.platform_id = 2;
    ex.major_version = 10;
    ex.build_number = 19044;
    ex.product_type = 1;
    EXPECT_EQ(GetWindowsVersionText(ex), "Windows 10 (10.0 build 19044 (21H2))");
    // Build 19045 has no release id, so the second pair of brackets is left out instead of being
    // written empty.
    ex.build_number = 19045;
    EXPECT_EQ(FormatServicePackOrBuild(ex), "build 19045");
    ex.product_type = 3;
    ex.build_number = 22000;
    EXPECT_EQ(GetWindowsVersionText(ex), "Windows Server 2022 (10.0 build 22000)");
    EXPECT_EQ(FormatVersionTriple(ex), "10.0.22000");
    EXPECT_EQ(GetNtMajorVersion(ex), 10u);
    ex.major_version = 6;
    ex.minor_version = 1;
    // A service pack takes the place of the build in the text: "SP 1.0" appears although the build
    // number is still 22000.
    ex.service_pack_major = 1;
    EXPECT_EQ(GetWindowsVersionText(ex), "Windows Server 2008 R2 (6.1 SP 1.0)");

    // The basic record names the workstation edition of the same build.
    RtlOsVersionInfo rtl{};
    rtl.platform_id = 2;
    rtl.major_version = 10;
    rtl.build_number = 22000;
    EXPECT_EQ(GetWindowsVersionText(rtl), "Windows 11 (10.0 build 22000)");
    rtl.platform_id = 1;
    // The major version in the record is still 10; platform 1 alone makes the result 0.
    EXPECT_EQ(GetNtMajorVersion(rtl), 0u);
}

TEST(OsVersion, RunningSystemReportsKernelAndDistribution)
{
    const std::vector<std::string> expected = vexlo_test::run_python(
        "import platform, sys\n"
        "sys.stdin.read()\n"
        "r = platform.release()\n"
        "print(r)\n"
        "try:\n"
        "    print(platform.freedesktop_os_release().get('PRETTY_NAME', ''))\n"
        "except OSError:\n"
        "    print('')\n",
        {});
    VEXLO_REQUIRE_PYTHON();
    ASSERT_EQ(expected.size(), 2u);
    const std::string text = GetWindowsVersionText().str();
    EXPECT_EQ(text, "Linux " + expected[0] + (expected[1].empty() ? "" : " (" + expected[1] + ")"));

    const OsVersionInfoEx ex = GetOsVersionInfo();
    EXPECT_EQ(ex.size, 156u);
    EXPECT_EQ(ex.platform_id, kPlatformLinux);
    // The kernel release may carry a suffix, so only its beginning is compared: for
    // "6.1.0-13-amd64" the triple "6.1.0" must match the first five characters.
    EXPECT_EQ(FormatVersionTriple(ex).str(), expected[0].substr(0, FormatVersionTriple(ex).str().size()));
    // On Linux the service pack text carries the distribution's name, and is empty when there is
    // none.
    EXPECT_EQ(std::string(ex.service_pack), expected[1]);
    const RtlOsVersionInfo rtl = GetRtlOsVersionInfo();
    EXPECT_EQ(rtl.size, 276u);
    EXPECT_EQ(rtl.major_version, ex.major_version);
    EXPECT_EQ(rtl.build_number, ex.build_number);
    EXPECT_EQ(GetInternetExplorerVersion(), 0);
}

TEST(Environment, Variables)
{
    ScopedVariable v("VEXLO_TEST_VARIABLE", nullptr);
    std::string value = "untouched";
    EXPECT_FALSE(GetEnvironmentValue("VEXLO_TEST_VARIABLE", value));
    // A failed lookup must not touch the output, so a caller can preset a default.
    EXPECT_EQ(value, "untouched");
    EXPECT_FALSE(HasEnvironmentValue("VEXLO_TEST_VARIABLE"));
    EXPECT_FALSE(RemoveEnvironmentValue("VEXLO_TEST_VARIABLE"));
    EXPECT_TRUE(GetEnvironmentText("VEXLO_TEST_VARIABLE").IsEmpty());
    EXPECT_TRUE(GetEnvironmentText("").IsEmpty());
    EXPECT_TRUE(GetEnvironmentText(nullptr).IsEmpty());

    EXPECT_TRUE(SetEnvironmentValue("VEXLO_TEST_VARIABLE", "a b=c"));
    EXPECT_TRUE(GetEnvironmentValue("VEXLO_TEST_VARIABLE", value));
    EXPECT_EQ(value, "a b=c");
    EXPECT_EQ(GetEnvironmentText("VEXLO_TEST_VARIABLE"), "a b=c");
    EXPECT_TRUE(RemoveEnvironmentValue("VEXLO_TEST_VARIABLE"));
    EXPECT_FALSE(HasEnvironmentValue("VEXLO_TEST_VARIABLE"));
    EXPECT_FALSE(SetEnvironmentValue("", "x"));
}

TEST(Environment, ProgramFileAndFolders)
{
    EXPECT_EQ(GetProgramFileName(true), "foundation_system_tests");
    EXPECT_EQ(GetProgramFileName(false), "foundation_system_tests");
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(GetProgramFolder(false).str(), self.string());
    // With true the result is the folder with a closing slash; with false it is the full path of
    // the program file itself.
    EXPECT_EQ(GetProgramFolder(true).str(), self.parent_path().string() + "/");
    // Holds only when the test program is started without arguments: the child test below shows
    // that a --gtest_filter option is reported here too.
    EXPECT_EQ(GetProgramArguments(), "");
    CStringArray arguments;
    arguments.Add(CString("kept"));
    EXPECT_TRUE(GetCommandLineArguments(arguments));
    // The arguments are appended after "kept", so index 1 is the program's own path.
    ASSERT_EQ(arguments.GetSize(), 2);
    EXPECT_EQ(arguments[0], "kept");
    EXPECT_EQ(fs::path(arguments[1].str()).filename(), "foundation_system_tests");

    {
        ScopedVariable share("VEXLO_SHARE_DIR", nullptr);
        // Two levels up from the program file: for /opt/suite/bin/program the default is
        // /opt/suite/share.
        EXPECT_EQ(GetCommonFilesFolder().str(), self.parent_path().parent_path().string() + "/share");
    }
    {
        ScopedVariable share("VEXLO_SHARE_DIR", "/opt/suite/share");
        EXPECT_EQ(GetCommonFilesFolder(), "/opt/suite/share");
    }
    {
        ScopedVariable documents("XDG_DOCUMENTS_DIR", nullptr);
        ScopedVariable home("HOME", "/home/someone");
        EXPECT_EQ(GetDocumentsFolder(), "/home/someone/Documents");
    }

    const fs::path root = fs::temp_directory_path() / ("os_env_" + std::to_string(getpid()));
    fs::create_directories(root / "data");
    {
        ScopedVariable local("LOCALAPPDATA", nullptr);
        ScopedVariable xdg("XDG_DATA_HOME", (root / "data").c_str());
        EXPECT_EQ(GetLocalAppDataFolder(false).str(), (root / "data").string());
        EXPECT_EQ(GetLocalAppDataFolder(true).str(), (root / "data/VEXLO").string());
        EXPECT_TRUE(fs::is_directory(root / "data/VEXLO"));
        // LOCALAPPDATA now wins over XDG_DATA_HOME, which is still set. Its parent does not exist,
        // so the path is returned without being created, while the VEXLO folder under the existing
        // data folder was.
        ScopedVariable local_set("LOCALAPPDATA", (root / "missing/deeper").c_str());
        EXPECT_EQ(GetLocalAppDataFolder(true).str(), (root / "missing/deeper/VEXLO").string());
        EXPECT_FALSE(fs::exists(root / "missing"));  // parents are not created
    }
    fs::remove_all(root);
}

// Without HOME, XDG_DATA_HOME and LOCALAPPDATA the per-user folders lie below the home folder of
// the password database, never at the file-system root ("" + "/VEXLO").
TEST(Environment, PerUserFoldersWithoutHome)
{
    const passwd* me = ::getpwuid(::geteuid());
    ASSERT_TRUE(me != nullptr && me->pw_dir != nullptr && me->pw_dir[0] == '/') << "no password entry";
    const std::string home = me->pw_dir;
    ScopedVariable no_home("HOME", nullptr);
    ScopedVariable no_local("LOCALAPPDATA", nullptr);
    ScopedVariable no_xdg("XDG_DATA_HOME", nullptr);
    ScopedVariable no_documents("XDG_DOCUMENTS_DIR", nullptr);
    EXPECT_EQ(GetLocalAppDataFolder(false).str(), home + "/.local/share");
    EXPECT_EQ(GetDocumentsFolder().str(), home + "/Documents");
    const std::string crash = GetCrashDumpFolder(false);
    EXPECT_EQ(crash.rfind(home + "/.local/share/VEXLO/CrashDumps/", 0), 0u) << crash;
    // A relative HOME is treated like a missing one, otherwise the folder would depend on the
    // current folder.
    ScopedVariable relative_home("HOME", "relative/home");
    EXPECT_EQ(GetLocalAppDataFolder(false).str(), home + "/.local/share");
}

TEST(Environment, CurrentFolder)
{
    const CString before = GetCurrentFolder(false);
    SetCurrentFolder("/");
    EXPECT_EQ(GetCurrentFolder(false), "/");
    // The closing slash is added even to the root, so the result is "//".
    EXPECT_EQ(GetCurrentFolder(true), "//");
    // A null path leaves the current folder as it is.
    SetCurrentFolder(nullptr);
    EXPECT_EQ(GetCurrentFolder(false), "/");
    SetCurrentFolder(before);
    EXPECT_EQ(GetCurrentFolder(false), before);
}

TEST(Environment, LanguageAndErrorTexts)
{
    struct Case { const char* lang; WORD id; };
    // Language and region select the id, with or without an encoding suffix; whatever is not
    // recognised, including "C" and an empty text, falls back to 9.
    const Case cases[] = {{"en_US.UTF-8", 0x0409}, {"en_GB.UTF-8", 0x0809}, {"de_DE.UTF-8", 0x0407},
                          {"nl_NL", 0x0413}, {"C", 9}, {"", 9}, {"xx_YY", 9}, {"english", 9}};
    // By the usual locale rules these two take precedence over LANG, so they must be unset for the
    // cases to count.
    ScopedVariable all("LC_ALL", nullptr);
    ScopedVariable messages("LC_MESSAGES", nullptr);
    for (const Case& c : cases) {
        ScopedVariable lang("LANG", c.lang);
        EXPECT_EQ(GetUserUiLanguage(), c.id) << c.lang;
    }

    const std::vector<std::string> expected =
        vexlo_test::run_python("import os, sys\nfor line in sys.stdin:\n    print(os.strerror(int(line)))\n", {"2", "13"});
    CString text;
    if (vexlo_test::oracle_present(vexlo_test::program_available(vexlo_test::python3()), "python3 (package python3)")) {
        ASSERT_EQ(expected.size(), 2u);
        EXPECT_EQ(FormatSystemErrorMessage(text, 2, true).str(), expected[0]);
        // With false the code comes from errno and the 0 is ignored. It is set right before the
        // call because library calls in between could change it.
        errno = 13;
        EXPECT_EQ(FormatSystemErrorMessage(text, 0, false).str(), expected[1]);
    }
    EXPECT_EQ(FormatSystemErrorMessage(text, 999999, true), "Unknown error");
    EXPECT_EQ(DebugTrace("E: %s %d\n", "x", 1), 0);
}

}  // namespace

#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace {

// Runs only inside the child that ArgumentsOfAChild starts: writes what it sees of its own
// command line to the file named by VEXLO_ARGUMENTS_OUT.
TEST(Environment, ChildWritesItsArguments)
{
    const char* out = std::getenv("VEXLO_ARGUMENTS_OUT");
    if (out == nullptr) {
        GTEST_SKIP() << "only in the child";
    }
    std::ofstream file(out);
    // The first line is the whole argument text; the loop then writes the split arguments one per
    // line, starting at 1 to leave out the program path.
    file << GetProgramArguments().str() << '\n';
    CStringArray arguments;
    GetCommandLineArguments(arguments);
    for (INT_PTR i = 1; i < arguments.GetSize(); ++i) {
        file << arguments[i].str() << '\n';
    }
}

TEST(Environment, ArgumentsOfAChild)
{
    // The variable marks a child, which must not start a further child of its own.
    if (std::getenv("VEXLO_ARGUMENTS_OUT") != nullptr) {
        return;
    }
    const fs::path out = fs::temp_directory_path() / ("arguments_" + std::to_string(getpid()));
    const std::string setting = "VEXLO_ARGUMENTS_OUT=" + out.string();
    std::vector<std::string> env_text = {setting};
    for (char** e = environ; *e != nullptr; ++e) {
        env_text.emplace_back(*e);
    }
    // Pointers are taken only after env_text is complete: a growing vector moves its strings, and
    // data() of a short string would then point to freed memory.
    std::vector<char*> env;
    for (std::string& e : env_text) {
        env.push_back(e.data());
    }
    env.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=Environment.ChildWritesItsArguments";
    std::string spaced = "a b";
    std::string quoted = "q\"x";
    // No shell is involved, so the blank and the quote reach the child exactly as written here.
    char* argv[] = {self.data(), filter.data(), spaced.data(), quoted.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    waitpid(child, &status, 0);
    // A skipped test also exits with 0, so this alone does not show that the child wrote anything;
    // the comparison of the lines does.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    fs::remove(out);
    // The joined text puts quotes around "a b" because of its blank but leaves q"x as it is. The
    // split list has the blank intact and loses the lone quote, giving qx.
    EXPECT_EQ(lines, (std::vector<std::string>{filter + " \"a b\" q\"x", filter, "a b", "qx"}));
}

}  // namespace
