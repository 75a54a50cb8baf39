/*
 * Checks CFile against real files in a temporary folder, and CMemFile against plain memory. The
 * disk tests cover open modes, sharing between several open objects in one process, path handling
 * and the static file calls. Failures are read in two ways: open_cause uses the Open call that
 * fills in an exception object, while thrown_cause catches what constructors and other calls
 * throw. VectorFile replaces the memory hooks of CMemFile to show when the base class allocates,
 * grows and frees.
 */
#include "platform/mfc/file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Owns a fresh folder and deletes it with its contents. Declare it before the files of a test:
// locals are destroyed in reverse order, so the files go first.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // literal.
        char name[] = "/tmp/vexlo_cfile_XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string operator/(const char* leaf) const { return path + "/" + leaf; }
    std::string path;
};

// Returns the whole content from any position and leaves the position at the end.
std::string read_all(CFile& f)
{
    f.SeekToBegin();
    std::string s(static_cast<size_t>(f.GetLength()), '\0');
    EXPECT_EQ(f.Read(s.data(), static_cast<UINT>(s.size())), s.size());
    return s;
}

// Returns -1 when the open succeeds, otherwise the cause reported by Open. The file object is
// local, so a successful open does not outlast the call.
int open_cause(const std::string& path, UINT flags)
{
    CFile f;
    CFileException e;
    if (f.Open(path.c_str(), flags, &e)) {
        return -1;
    }
    return e.m_cause;
}

TEST(File, OpenModesAndErrors)
{
    TempDir dir;
    const std::string path = dir / "a.bin";
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        f.Write("hello world", 11);
        EXPECT_EQ(f.GetPosition(), 11u);
    }
    {
        // modeNoTruncate makes modeCreate keep an existing file, so the first text is still there.
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
        EXPECT_EQ(read_all(f), "hello world");
        // Five back from 11 is position 6; the six bytes written there overwrite "world" and
        // extend the file to 12.
        f.Seek(-5, CFile::end);
        f.Write("WORLD!", 6);
        f.SeekToBegin();
        EXPECT_EQ(f.SeekToEnd(), 12u);
        f.SetLength(5);
        EXPECT_EQ(read_all(f), "hello");
        EXPECT_EQ(thrown_cause<CFileException>([&] { f.Seek(-10, CFile::begin); }), CFileException::badSeek);
    }
    {
        CFile f(path.c_str(), CFile::modeRead);
        char c;
        // The file was cut to 5 bytes above, so this is its end. Reading there returns 0 and does
        // not throw.
        f.Seek(5, CFile::begin);
        EXPECT_EQ(f.Read(&c, 1), 0u);
        EXPECT_EQ(thrown_cause<CFileException>([&] { f.Write("x", 1); }), CFileException::invalidFile);
    }
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite); // truncates
        EXPECT_EQ(f.GetLength(), 0u);
    }
    EXPECT_EQ(open_cause(dir / "missing.bin", CFile::modeRead), CFileException::fileNotFound);
    // A missing folder on the way is reported with the same cause as a missing file.
    EXPECT_EQ(open_cause(dir / "no/such/dir.bin", CFile::modeCreate | CFile::modeWrite), CFileException::fileNotFound);
    EXPECT_EQ(open_cause(dir.path, CFile::modeRead), CFileException::accessDenied);
    EXPECT_EQ(open_cause("", CFile::modeRead), CFileException::badPath);
    EXPECT_EQ(thrown_cause<CFileException>([&] { CFile f((dir / "missing.bin").c_str(), CFile::modeRead); }),
              CFileException::fileNotFound);
}

TEST(File, SharingModes)
{
    TempDir dir;
    const std::string path = dir / "shared.bin";
    CFile first(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
    // This request asks for no protection itself, so it passes even beside an exclusive holder.
    // The next two ask to keep others out and are refused.
    EXPECT_EQ(open_cause(path, CFile::modeRead | CFile::shareDenyNone), -1);
    EXPECT_EQ(open_cause(path, CFile::modeRead | CFile::shareDenyWrite), CFileException::sharingViolation);
    EXPECT_EQ(open_cause(path, CFile::modeWrite | CFile::shareExclusive), CFileException::sharingViolation);
    first.Close();
    CFile reader(path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
    // Two readers that both deny writing can share the file; adding write access to the same
    // request makes it conflict.
    EXPECT_EQ(open_cause(path, CFile::modeRead | CFile::shareDenyWrite), -1);
    EXPECT_EQ(open_cause(path, CFile::modeReadWrite | CFile::shareDenyWrite), CFileException::sharingViolation);
    // A refused open that would truncate leaves the file alone.
    reader.Abort();
    {
        CFile w(path.c_str(), CFile::modeWrite);
        w.Write("keep", 4);
    }
    CFile holder(path.c_str(), CFile::modeRead | CFile::shareExclusive);
    // Truncating before the sharing check would leave 0 bytes here instead of the 4 of "keep".
    EXPECT_EQ(open_cause(path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive),
              CFileException::sharingViolation);
    EXPECT_EQ(holder.GetLength(), 4u);
}

TEST(File, NamesStatusRemoveRename)
{
    TempDir dir;
    // The path is reported as it was given, backslash included. The name starts after that
    // backslash, and the title loses just the last extension, so "report.v1" keeps its dot.
    const std::string windows_style = dir.path + "\\report.v1.txt";
    {
        CFile f(windows_style.c_str(), CFile::modeCreate | CFile::modeWrite);
        f.Write("12345", 5);
        EXPECT_EQ(f.GetFilePath(), windows_style.c_str());
        EXPECT_EQ(f.GetFileName(), "report.v1.txt");
        EXPECT_EQ(f.GetFileTitle(), "report.v1");
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "report.v1.txt")); // the backslash was a separator
    CFileStatus status;
    ASSERT_TRUE(CFile::GetStatus((dir / "report.v1.txt").c_str(), status));
    EXPECT_EQ(status.m_size, 5u);
    EXPECT_EQ(status.m_attribute & CFile::directory, 0);
    EXPECT_GT(status.m_mtime.GetTime(), 0);
    EXPECT_FALSE(CFile::GetStatus((dir / "none").c_str(), status));
    ASSERT_TRUE(CFile::GetStatus(dir.path.c_str(), status));
    EXPECT_NE(status.m_attribute & CFile::directory, 0);

    CFile::Rename((dir / "report.v1.txt").c_str(), (dir / "b.txt").c_str());
    {
        CFile other((dir / "c.txt").c_str(), CFile::modeCreate | CFile::modeWrite);
    }
    // A plain POSIX rename would replace c.txt silently, so an existing target has to be refused.
    // The cause is left open; -1 would mean that nothing was thrown.
    EXPECT_NE(thrown_cause<CFileException>([&] { CFile::Rename((dir / "b.txt").c_str(), (dir / "c.txt").c_str()); }),
              -1);
    CFile::Remove((dir / "b.txt").c_str());
    EXPECT_EQ(thrown_cause<CFileException>([&] { CFile::Remove((dir / "b.txt").c_str()); }),
              CFileException::fileNotFound);
}

TEST(MemFile, GrowsByStepsAndKeepsItsBytes)
{
    CMemFile f(100);
    std::string data(250, 'z');
    f.Write(data.data(), 250);
    EXPECT_EQ(f.GetLength(), 250u);
    f.Seek(300, CFile::begin); // beyond the end: the gap reads as zeros once written over
    f.Write("!", 1);
    EXPECT_EQ(f.GetLength(), 301u);
    std::string back(400, 'q');
    f.SeekToBegin();
    // Asking for 400 bytes returns the 301 that exist: 250 letters, a gap of 50 zeros and the
    // final mark.
    EXPECT_EQ(f.Read(back.data(), 400), 301u);
    EXPECT_EQ(back.substr(0, 250), data);
    EXPECT_EQ(back.substr(250, 50), std::string(50, '\0'));
    EXPECT_EQ(f.Read(back.data(), 1), 0u);
    EXPECT_EQ(thrown_cause<CFileException>([&] { f.Seek(-1, CFile::begin); }), CFileException::badSeek);
    // Shortening the file also pulls the position back, from 301 to the new end at 10.
    f.SetLength(10);
    EXPECT_EQ(f.GetPosition(), 10u);

    // A caller's buffer without growth holds exactly its size.
    BYTE buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CMemFile fixed(buffer, sizeof buffer);
    EXPECT_EQ(fixed.GetLength(), 8u);
    fixed.Seek(6, CFile::begin);
    fixed.Write("ab", 2);
    EXPECT_EQ(thrown_cause<CMemoryException>([&] { fixed.Write("c", 1); }), 0);
    // Detach gives the caller's own array back and leaves the file object empty.
    EXPECT_EQ(fixed.Detach(), buffer);
    EXPECT_EQ(buffer[7], 'b');
    EXPECT_EQ(fixed.GetLength(), 0u);
}

// A memory file that keeps its bytes in a vector through the memory hooks.
class VectorFile : public CMemFile {
public:
    // The growth step is 16 bytes. The vector is held by reference and has to outlive this object.
    explicit VectorFile(std::vector<BYTE>& v, bool growable) : CMemFile(16), m_vector(v), m_growable(growable) {}
    ~VectorFile() override
    {
        // Closing has to happen here, because in the base destructor a virtual call would no
        // longer reach this class's Free. After DetachVector the pointer is null and there is
        // nothing to close.
        if (m_lpBuffer) {
            Close();
        }
    }
    // Buffer size and file size both equal the vector's size, so the first byte written past the
    // end has to go through Realloc.
    void AttachVector()
    {
        m_lpBuffer = m_vector.data();
        m_nBufferSize = m_nFileSize = m_vector.size();
    }
    void DetachVector()
    {
        // The vector may be larger than the file, for example 32 bytes for 19 written, so it is
        // cut to the file length. Clearing the pointer then keeps the destructor from emptying the
        // vector through Free.
        m_vector.resize(static_cast<size_t>(GetLength()));
        m_lpBuffer = nullptr;
        m_nBufferSize = 0;
    }

protected:
    BYTE* Alloc(SIZE_T bytes) override
    {
        m_vector.resize(bytes);
        return m_vector.data();
    }
    // The old pointer can be ignored because resizing the vector carries the bytes over. Returning
    // null refuses to grow, which the writer sees as a CMemoryException.
    BYTE* Realloc(BYTE*, SIZE_T bytes) override
    {
        if (!m_growable) {
            return nullptr;
        }
        m_vector.resize(bytes);
        return m_vector.data();
    }
    void Free(BYTE*) override { m_vector.clear(); }

private:
    std::vector<BYTE>& m_vector;
    bool m_growable;
};

TEST(MemFile, MemoryHooksOfADerivedFile)
{
    std::vector<BYTE> v;
    {
        VectorFile f(v, true);
        f.Write("0123456789abcdefXYZ", 19);
        EXPECT_EQ(v.size(), 32u); // two grow steps
        f.DetachVector();
    }
    EXPECT_EQ(std::string(v.begin(), v.end()), "0123456789abcdefXYZ");
    {
        VectorFile f(v, false);
        f.AttachVector();
        // The attached buffer is full at 19 bytes, so one more byte needs growth, which this
        // object refuses. The vector must keep its size afterwards.
        f.SeekToEnd();
        EXPECT_EQ(thrown_cause<CMemoryException>([&] { f.Write("!", 1); }), 0);
        f.DetachVector();
    }
    EXPECT_EQ(v.size(), 19u);
}

} // namespace
