/*
 * Checks how version records, small text files beside a program, are read at three levels: the raw
 * query functions, ModuleVersionInfo and VersionResource, and CFileVersion with its list of text
 * blocks. The fixture writes programs and records into a temporary folder of its own. The running
 * program can also have a record set in memory, which is shared by the process and therefore
 * cleared after each test.
 */
#include "foundation/system/file_version.h"
#include "foundation/system/module_version.h"
#include "foundation/system/version_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class VersionFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vexlo-version-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        // Clearing the record keeps the one set by a test from answering for the running program
        // in the next test.
        SetProgramVersionRecord("");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // A program file with the given record beside it; returns the program's path.
    std::string program(const std::string& name, const std::string& record)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << "binary";
        // An empty record means that no file is written, which gives the tests a program without
        // version data.
        if (!record.empty()) {
            std::ofstream(path + ".version") << record;
        }
        return path;
    }
    std::string dir_;
};

// The translation pair 0407 04E4 joined together names the block [040704e4]. The two differ in
// case, so the lookup must not depend on it.
const char* kGerman = "FileVersion = 2.3.4.5\n"
                      "ProductVersion = 2.15.7.3\n"
                      "FileType = 0x1\n"
                      "Translation = 0407 04E4\n"
                      "[040704e4]\n"
                      "CompanyName = Vermessung GmbH Nord\n"
                      "ProductName = Peiltool\n";

TEST_F(VersionFiles, ModuleRecordFollowsTheTranslationTable)
{
    const std::string file = program("peil", kGerman);
    ModuleVersionInfo info(file.c_str());
    WORD parts[4] = {};
    ASSERT_TRUE(info.GetFileVersion(parts));
    EXPECT_EQ(parts[0], 2);
    EXPECT_EQ(parts[1], 3);
    EXPECT_EQ(parts[2], 4);
    EXPECT_EQ(parts[3], 5);
    DWORD type = 0;
    EXPECT_TRUE(info.GetFileType(type));
    EXPECT_EQ(type, 1u);
    char buffer[64];
    ASSERT_TRUE(info.GetProductName(buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "Peiltool");
    // A buffer of 10 receives 8 characters and the terminating zero.
    char small[10];
    ASSERT_TRUE(info.GetCompanyName(small, sizeof(small)));
    EXPECT_STREQ(small, "Vermessu");  // length - 2 characters
    EXPECT_FALSE(info.GetCompanyName(nullptr, 10));
    VS_FIXEDFILEINFO fixed{};
    ASSERT_TRUE(info.GetFixedFileInfo(fixed));
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);

    // The US-English Unicode block only: nothing in a German record.
    VersionResource res;
    ASSERT_TRUE(res.Open(file.c_str()));
    // The old content shows that a failed query empties the text.
    CString text("x");
    EXPECT_FALSE(res.QueryText("CompanyName", text));
    EXPECT_TRUE(text.IsEmpty());

    // A file without a record: versions 0, texts empty.
    ModuleVersionInfo none(program("plain", "").c_str());
    // Preset to 9 so that the sum of 0 proves that all four parts were written.
    WORD zero[4] = {9, 9, 9, 9};
    none.GetProductVersion(zero);
    EXPECT_EQ(zero[0] + zero[1] + zero[2] + zero[3], 0);
    EXPECT_FALSE(none.GetFixedFileInfo(fixed));
}

TEST_F(VersionFiles, MissingFileReadsTheRunningProgram)
{
    SetProgramVersionRecord("ProductVersion = 8.5\n[040904b0]\nProductVersion = 8.5\nProductName = Brevolt\n");
    VersionResource res;
    // The path does not exist, yet Open succeeds and the texts come from the record set in memory.
    ASSERT_TRUE(res.Open((dir_ + "/missing").c_str()));
    CString text;
    EXPECT_TRUE(res.QueryText("ProductName", text));
    EXPECT_STREQ(text, "Brevolt");
    EXPECT_FALSE(res.QueryText("FileVersion", text));
    CFileVersion own;
    EXPECT_STREQ(own.GetProductVersion(), "8.5");
    uint32_t a, b, c, d;
    EXPECT_TRUE(own.GetProductVersionNumbers(a, b, c, d));
    // Folds both numbers into one check: 8 * 1000 + 5 = 8005.
    EXPECT_EQ(a * 1000 + b, 8005u);
}

TEST_F(VersionFiles, BlockListShrinksToTheBlockThatAnswers)
{
    const std::string file = program("tool", "ProductVersion = 2.15.7.3\n"
                                             "[040904E4]\nProductName = Latin\n"
                                             "[040904B0]\nComments = only here\n");
    // The blocks are tried in the order given, so the second one is used only when the first has
    // no answer.
    CFileVersion v(file.c_str(), "040904B0", "040904E4");
    EXPECT_TRUE(v.GetSpecialBuild().IsEmpty());
    // No block had the text, so neither name was dropped.
    EXPECT_EQ(v.GetBlockNames().GetSize(), 2);
    EXPECT_STREQ(v.GetProductName(), "Latin");
    // ProductName was found only in the second block, and from then on that block is the only one
    // asked.
    ASSERT_EQ(v.GetBlockNames().GetSize(), 1);
    EXPECT_STREQ(v.GetBlockNames()[0], "040904E4");
    EXPECT_TRUE(v.GetComments().IsEmpty());  // the first block is not tried any more
    uint32_t a, b, c, d;
    ASSERT_TRUE(v.GetProductVersionNumbers(a, b, c, d));
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 15u);
    EXPECT_EQ(c, 7u);
    EXPECT_EQ(d, 3u);

    CFileVersion none(program("bare", "").c_str(), "040904B0");
    EXPECT_TRUE(none.GetProductName().IsEmpty());
    EXPECT_FALSE(none.GetProductVersionNumbers(a, b, c, d));
    // The numbers still held 2, 15, 7 and 3 from above, so a failed query must set them to 0.
    EXPECT_EQ(a + b + c + d, 0u);
}

TEST(VersionRecordText, MalformedLinesAreSkipped)
{
    // Each line before the last block fails in its own way: 70000 exceeds 16 bits, five version
    // parts are one too many, "zz" is not hexadecimal, "0409" lacks its second number, the bracket
    // is not closed, and the file type has too many digits.
    const std::string text = "FileVersion = 70000.1\nProductVersion = 1.2.3.4.5\nTranslation = zz 04b0, 0409\n"
                             "[broken\nFileType = 99999999999\n[ 040904B0 ]\n  productname =  X  \n";
    VS_FIXEDFILEINFO fixed{};
    EXPECT_FALSE(VerQueryFixed(text.data(), text.size(), fixed));
    std::vector<std::pair<WORD, WORD>> tr;
    EXPECT_FALSE(VerQueryTranslations(text.data(), text.size(), tr));
    std::string value;
    // The value is found although case and blanks differ in both the block name and the key.
    EXPECT_TRUE(VerQueryString(text.data(), text.size(), "\\StringFileInfo\\040904b0\\ProductName", value));
    EXPECT_EQ(value, "X");
    EXPECT_FALSE(VerQueryString(text.data(), text.size(), "\\Other\\040904b0\\ProductName", value));
}

} // namespace
