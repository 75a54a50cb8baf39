/*
 * Checks how CStdioFile translates between line ends in memory and on disk. Text mode is written,
 * appended to and read back, while the raw bytes are checked through a plain stream that bypasses
 * the class. Binary mode must leave the same kinds of bytes untouched.
 */
#include "platform/mfc/stdiofile.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The path lies in a new folder, so the file does not exist until a test creates it.
struct TempFile {
    TempFile()
    {
        char name[] = "/tmp/vexlo_stdio_XXXXXX";
        dir = mkdtemp(name);
        path = dir + "/f.txt";
    }
    ~TempFile() { std::filesystem::remove_all(dir); }
    std::string dir, path;
};

TEST(StdioFile, TextModeTranslatesLineEnds)
{
    TempFile t;
    {
        CStdioFile f(t.path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyNone);
        f.WriteString("one\ntwo\n");
        f.Write("three\nfour", 10);
    }
    EXPECT_EQ(file_bytes(t.path), "one\r\ntwo\r\nthree\r\nfour");
    {
        // modeWrite without modeCreate appends.
        CStdioFile f(t.path.c_str(), CFile::modeWrite);
        // The literal is split because the 'a' of "after" would otherwise be read as part of the
        // hex escape. On disk the "\r\n" becomes "\r\r\n".
        f.WriteString("\nlast\r\n\x1A" "after");
    }
    CStdioFile f(t.path.c_str(), CFile::modeRead);
    CString line;
    std::vector<std::string> lines;
    while (f.ReadString(line)) {
        lines.emplace_back(line.view());
    }
    // "\r\r\n" keeps its first '\r'; Ctrl-Z ends the text.
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", "last\r"}));
    f.SeekToBegin();
    char buffer[8];
    // The buffer form keeps the newline that the CString form drops. A size of 3 leaves room for
    // two characters and the closing zero.
    EXPECT_STREQ(f.ReadString(buffer, sizeof buffer), "one\n");
    EXPECT_STREQ(f.ReadString(buffer, 3), "tw");
    char raw[64];
    f.SeekToBegin();
    // The translated lines take 4 + 4 + 6 + 5 + 6 = 25 bytes; reading stops at the Ctrl-Z.
    EXPECT_EQ(f.Read(raw, sizeof raw), 25u);
    EXPECT_EQ(std::string(raw, 25), "one\ntwo\nthree\nfour\nlast\r\n");
}

TEST(StdioFile, BinaryModeKeepsBytes)
{
    TempFile t;
    {
        CStdioFile f(t.path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        f.WriteString("a\nb\r\n");
        EXPECT_EQ(f.GetLength(), 5u);
    }
    EXPECT_EQ(file_bytes(t.path), "a\nb\r\n");
    CStdioFile f(t.path.c_str(), CFile::modeRead | CFile::typeBinary);
    CString line;
    ASSERT_TRUE(f.ReadString(line));
    EXPECT_EQ(line, "a");
    ASSERT_TRUE(f.ReadString(line));
    // Just the '\n' ends a line here, so the '\r' stays in the text.
    EXPECT_EQ(line, "b\r");
    EXPECT_FALSE(f.ReadString(line));
    EXPECT_EQ(thrown_cause<CFileException>([] { CStdioFile g("/nonexistent/x", CFile::modeRead); }),
              CFileException::fileNotFound);
}

} // namespace
