// Profile values: case-blind names, blanks and quotes dropped, comments, defaults, cutting to the
// buffer, and a missing file.
#include "platform/win32/private_profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace private_profile_test {

TEST(PrivateProfile, ReadsValuesAsWindowsDoes)
{
    // The process id keeps test runs that go on at the same time from sharing a file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vexlo_profile_" + std::to_string(::getpid()) + ".ini")).string();
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // first read. The CRLF endings check that the carriage return is trimmed off values.
    std::ofstream(path) << "; comment\r\n[Colormaps]\r\n  CurrentColormap = Blue Map  \r\n[Other]\r\nkey=\"quoted value\"\r\n"
                           "[colormaps]\r\nCurrentColormap=second\r\nlate=1\r\n";
    char buffer[261];
    struct row {
        const char* section;
        const char* key;
        const char* fallback;
        const char* expected;
    };
    // The key "late" exists only in the second section of that name, so its row must give the
    // fallback.
    for (const row& r : {row{"Colormaps", "CurrentColormap", "", "Blue Map"}, row{"COLORMAPS", "currentcolormap", "", "Blue Map"},
                         row{"Other", "Key", "", "quoted value"}, row{"Other", "missing", " dflt ", "dflt"},
                         row{"Colormaps", "late", "x", "x"}, row{"None", "key", nullptr, ""}}) {
        const DWORD n = GetPrivateProfileStringA(r.section, r.key, r.fallback, buffer, sizeof buffer, path.c_str());
        EXPECT_STREQ(buffer, r.expected) << r.section << "/" << r.key;
        EXPECT_EQ(n, std::string(r.expected).size());
    }
    // Room for four chars and the terminator, which cuts "Blue Map" to "Blue".
    char small[5];
    EXPECT_EQ(GetPrivateProfileStringA("Colormaps", "CurrentColormap", "", small, sizeof small, path.c_str()), 4u);
    EXPECT_STREQ(small, "Blue");
    std::remove(path.c_str());
    // With the file gone the default is copied, and 1 is its length.
    EXPECT_EQ(GetPrivateProfileStringA("Colormaps", "CurrentColormap", "d", buffer, sizeof buffer, path.c_str()), 1u);
    EXPECT_STREQ(buffer, "d");
}

} // namespace private_profile_test
