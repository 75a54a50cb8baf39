/*
 * Checks how a system report is put together from a hardware part and a system-information part.
 * The first test supplies the part files itself, including missing and unreadable ones, and
 * compares the joined file byte for byte. The second lets the program gather the facts and
 * compares them with what Python reads from the same machine. In both, a part that was copied into
 * the report has to be gone from the folder afterwards.
 */
#include "foundation/system/support_information.h"

#include "system_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using system_test::read_file;
using system_test::run_python;
using system_test::TempFolder;
using system_test::write_file;

namespace {

// These headings are compared exactly, so every blank line and equals sign in them counts.
const std::string kHardwareHeading =
    " ==================== DirectX report (dxdiag) ====================================\n\n";
const std::string kInfoHeading =
    "\n\n\n\n\n\n ==================== MS System Information report (msinfo32) ====================\n\n";
const std::string kEnd =
    "\n\n\n\n\n\n ==================== END OF SYSTEM REPORT =======================================\n";

std::string utf16le(const std::u16string& text)
{
    std::string bytes;
    for (char16_t unit : text) {
        // The low byte goes first: U+00E9 becomes E9 00. No byte-order mark is added, so a case
        // that wants one starts its text with U+FEFF.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

TEST(SupportReport, JoinsWhateverTheFolderHolds)
{
    struct Case {
        const char* what;
        const char* hardware;   // null: missing; "<dir>": a folder in its place
        std::string info;       // "-": missing
        std::string expected_hardware;
        std::string expected_info;
    };
    // The information part is UTF-16 and ends up as UTF-8 without its mark. A single byte left
    // over at the end is dropped, while a lone surrogate such as D800 has no valid conversion and
    // makes the part unreadable. A folder in place of the file cannot be read even by root, whom
    // permission bits would not stop.
    const Case cases[] = {
        {"neither", nullptr, "-", " **** DirectX report NOT FOUND.", " **** MS System Information report NOT FOUND."},
        {"both", "cpu: x86\n", utf16le(u"\uFEFFOS: Debian \u00e9\n"), "cpu: x86\n", "OS: Debian \xC3\xA9\n"},
        {"no byte-order mark", "", utf16le(u"OS"), "", "OS"},
        {"odd last byte", "a", utf16le(u"\uFEFFOK") + "\x01", "a", "OK"},
        {"unreadable", "<dir>", utf16le(u"\xD800 lone"), " **** DirectX report COULD NOT BE READ.",
         " **** MS System Information report COULD NOT BE READ."},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string hardware = folder / "dxdiagReport.txt";
        const std::string info = folder / "msinfoReport.txt";
        if (c.hardware && std::string(c.hardware) == "<dir>") {
            std::filesystem::create_directory(hardware);
        } else if (c.hardware) {
            write_file(hardware, c.hardware);
        }
        if (c.info != "-") {
            write_file(info, c.info);
        }
        // Missing or unreadable parts still count as success; the report carries a note in their
        // place.
        ASSERT_TRUE(JoinSystemReport(CString(folder.path().c_str()))) << c.what;
        EXPECT_EQ(read_file(folder / "SystemReport.txt"),
                  kHardwareHeading + c.expected_hardware + kInfoHeading + c.expected_info + kEnd)
            << c.what;
        // Only parts that were copied are deleted. In the "unreadable" case both stay in the
        // folder.
        const bool copied_hw = c.hardware && std::string(c.hardware) != "<dir>";
        const bool copied_info = c.info != "-" && std::string(c.what) != "unreadable";
        EXPECT_EQ(std::filesystem::exists(hardware), c.hardware && !copied_hw) << c.what;
        EXPECT_EQ(std::filesystem::exists(info), c.info != "-" && !copied_info) << c.what;
    }
    EXPECT_FALSE(JoinSystemReport(CString("/nonexistent/vexlo folder")));
}

TEST(SupportReport, GathersTheMachineFactsIntoOneFile)
{
    // Blanks and shell syntax in the folder reach no shell.
    TempFolder folder("vexlo report $(touch x) ; ");
    // The old text must be replaced, not extended: the check that the report begins with the
    // hardware heading would fail otherwise.
    write_file(folder / "SystemReport.txt", "older report");
    ASSERT_TRUE(WriteSystemReport(CString(folder.path().c_str())));
    const std::string report = read_file(folder / "SystemReport.txt");
    EXPECT_EQ(report.rfind(kHardwareHeading, 0), 0u);
    EXPECT_NE(report.find(kInfoHeading), std::string::npos);
    // The distance from the last match to the end equals the length of kEnd only if nothing
    // follows it.
    EXPECT_EQ(report.size() - report.rfind(kEnd), kEnd.size());
    EXPECT_EQ(report.find("NOT FOUND"), std::string::npos);
    EXPECT_EQ(report.find("COULD NOT BE READ"), std::string::npos);
    EXPECT_EQ(report.find("\xEF\xBB\xBF"), std::string::npos); // no byte-order mark inside
    // The system-information part starts with its first character.
    const size_t info = report.find(kInfoHeading) + kInfoHeading.size();
    EXPECT_EQ(report.compare(info, 5, "---- "), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "dxdiagReport.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "msinfoReport.txt"));

    // Python reads the same facts on its own. The MemTotal line is put together again with its
    // original padding, so it has to match the line from /proc/meminfo exactly.
    const auto py = run_python(R"(
import os, socket
u = os.uname()
print('Release: ' + u.release)
print('Machine: ' + u.machine)
print('MemTotal:' + open('/proc/meminfo').readline().split(':', 1)[1].rstrip('\n'))
for line in open('/etc/os-release'):
    if line.startswith('PRETTY_NAME='):
        print(line.rstrip('\n'))
)");
    // Release, machine and memory are always printed; the PRETTY_NAME line appears only if the
    // system's file has one.
    ASSERT_GE(py.size(), 3u);
    for (const std::string& line : py) {
        EXPECT_NE(report.find(line + "\n"), std::string::npos) << line;
    }
}

TEST(SupportReport, PagesAreNotOpenedWithoutADesktop)
{
    // As with ShellExecute, a result above 32 would mean that the page was opened.
    EXPECT_LE(OpenMakerWebSite(), 32);
    EXPECT_LE(OpenServiceDesk(), 32);
}

} // namespace
