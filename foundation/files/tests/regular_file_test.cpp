// Opening a file in a folder others may write to: only a regular file is handed back; a link, a
// FIFO (which would keep the open or a read waiting for good), a device, a socket or a folder in
// its place is refused with the errno and the message of its kind, and nothing is made through a
// link. Each case runs under a hang guard: a refusal that waits fails instead of hanging.
#include "foundation/files/regular_file.h"

#include "platform/mfc/file.h"
#include "temp_tree.h"
#include "testing/hang_guard.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class RegularFile : public TempTree {
protected:
    // A socket bound at `name` in the tree (its descriptor, or -1): what a socket file in a
    // file's place looks like.
    int bound_socket(const char* name)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = at(name);
        if (fd >= 0 && path.size() < sizeof address.sun_path) {
            std::strcpy(address.sun_path, path.c_str());
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                return fd;
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
};

TEST_F(RegularFile, OnlyARegularFileIsHandedBack)
{
    const std::string target = file("target.txt", "the user's notes");
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0666), 0);
    folder("folder");
    ASSERT_EQ(::symlink(target.c_str(), at("link").c_str()), 0);
    ASSERT_EQ(::symlink(at("never-made").c_str(), at("dangling").c_str()), 0);
    const int listener = bound_socket("socket");
    ASSERT_GE(listener, 0);

    struct open_case {
        const char* name; // below the tree, or a full path
        int flags;
        int error; // 0: opened
        const char* why;
    };
    const open_case cases[] = {
        {"target.txt", O_RDONLY, 0, ""},
        {"target.txt", O_RDWR | O_APPEND, 0, ""},
        {"new.txt", O_WRONLY | O_CREAT | O_EXCL, 0, ""},
        {"fifo", O_RDONLY, ENODEV, "is a FIFO, not a regular file"},
        {"fifo", O_RDWR, ENODEV, "is a FIFO, not a regular file"},
        {"fifo", O_RDWR | O_CREAT, ENODEV, "is a FIFO, not a regular file"},
        // No reader: the open itself is refused (the system's ENXIO), as every special file is.
        {"fifo", O_WRONLY | O_CREAT | O_TRUNC, ENODEV, "is a FIFO, not a regular file"},
        {"folder", O_RDONLY, EISDIR, "is a folder, not a regular file"},
        {"link", O_RDONLY, ELOOP, "is a symbolic link, which is not followed"},
        {"dangling", O_RDWR | O_CREAT, ELOOP, "is a symbolic link, which is not followed"},
        {"socket", O_RDWR, ENODEV, "is a socket, not a regular file"},
        {"socket", O_RDONLY, ENODEV, "is a socket, not a regular file"},
        {"/dev/null", O_RDWR, ENODEV, "is a character device, not a regular file"},
        {"missing.txt", O_RDONLY, ENOENT, "could not be opened (No such file or directory)"},
    };
    const int tree = ::open(at("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(tree, 0);
    for (const open_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
        vexlo_test::HangGuard guard(std::string("opening ") + c.name);
        std::string why;
        errno = 0;
        const int fd = open_regular_file(tree, c.name, c.flags, 0666, &why);
        if (c.error == 0) {
            ASSERT_GE(fd, 0) << why;
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            ::close(fd);
            continue;
        }
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(errno, c.error) << std::strerror(errno);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(regular_file_refusal(tree, c.name, c.error), c.why);
    }
    ::close(tree);
    ::close(listener);
    // Nothing was made through the dangling link; the link's target kept its bytes.
    EXPECT_FALSE(std::filesystem::exists(at("never-made")));
    EXPECT_EQ(std::filesystem::file_size(target), 16u);
    // A full path opens as well (AT_FDCWD).
    const int fd = open_regular_file(AT_FDCWD, target.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    ::close(fd);
}

// An input the user names is read through links to a regular file; whatever the name leads to
// that is no regular file (a FIFO, a folder, a socket, a device, also through a link) is refused
// before it is opened, without waiting.
TEST_F(RegularFile, AnInputIsReadThroughLinksToARegularFile)
{
    const std::string target = file("survey_2026.dxf", "the user's drawing");
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0666), 0);
    folder("folder");
    const int listener = bound_socket("socket");
    ASSERT_GE(listener, 0);
    const std::pair<const char*, std::string> links[] = {
        {"current.dxf", target},          {"relative.dxf", "survey_2026.dxf"}, {"chain.dxf", at("current.dxf")},
        {"to_fifo", at("fifo")},          {"to_folder", at("folder")},        {"to_null", "/dev/null"},
        {"dangling", at("never-made")},   {"loop_a", at("loop_b")},           {"loop_b", at("loop_a")},
    };
    for (const auto& [name, to] : links) {
        ASSERT_EQ(::symlink(to.c_str(), at(name).c_str()), 0) << name;
    }
    struct open_case {
        const char* name;
        int error; // 0: opened
        const char* why;
    };
    const open_case cases[] = {
        {"survey_2026.dxf", 0, ""},
        {"current.dxf", 0, ""},
        {"relative.dxf", 0, ""},
        {"chain.dxf", 0, ""},
        {"fifo", ENODEV, "is a FIFO, not a regular file"},
        {"to_fifo", ENODEV, "is a FIFO, not a regular file"},
        {"folder", EISDIR, "is a folder, not a regular file"},
        {"to_folder", EISDIR, "is a folder, not a regular file"},
        {"socket", ENODEV, "is a socket, not a regular file"},
        {"to_null", ENODEV, "is a character device, not a regular file"},
        {"dangling", ENOENT, "could not be opened (No such file or directory)"},
        {"loop_a", ELOOP, "could not be opened (Too many levels of symbolic links)"},
        {"missing.dxf", ENOENT, "could not be opened (No such file or directory)"},
    };
    const int tree = ::open(at("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(tree, 0);
    for (const open_case& c : cases) {
        SCOPED_TRACE(c.name);
        vexlo_test::HangGuard guard(std::string("opening ") + c.name + " to read");
        std::string why;
        errno = 0;
        const int fd = open_regular_file_following_links(tree, c.name, O_RDONLY, 0, &why);
        if (c.error == 0) {
            ASSERT_GE(fd, 0) << why;
            EXPECT_EQ(::fcntl(fd, F_GETFL) & (O_NONBLOCK | O_ACCMODE), O_RDONLY);
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            char bytes[64] = {};
            EXPECT_EQ(::read(fd, bytes, sizeof bytes), 18);
            EXPECT_STREQ(bytes, "the user's drawing");
            ::close(fd);
            continue;
        }
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(errno, c.error) << std::strerror(errno);
        EXPECT_EQ(why, c.why);
    }
    ::close(tree);
    ::close(listener);
}

// The classic file class opened through the regular open: what CFile::Open would wait on for
// good is refused, a link is followed unless the caller asks for none, and the sharing lock and
// the truncation keep CFile::Open's order (a refused open changes nothing).
TEST_F(RegularFile, ACFileIsOpenedThroughTheRegularOpen)
{
    const std::string target = file("sub/target.txt", "the user's notes");
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0666), 0);
    ASSERT_EQ(::symlink(target.c_str(), at("link").c_str()), 0);
    struct cfile_case {
        std::string name;
        UINT flags;
        LONG error; // 0: opened
        std::string why;
    };
    const cfile_case cases[] = {
        {at("fifo"), CFile::modeRead | CFile::shareDenyWrite, ENODEV, "is a FIFO, not a regular file"},
        {at("fifo"), CFile::modeReadWrite | CFile::shareDenyWrite | CFile::modeNoFollow, ENODEV,
         "is a FIFO, not a regular file"},
        {at("link"), CFile::modeRead | CFile::modeNoFollow, ELOOP, "is a symbolic link, which is not followed"},
        {at("link"), CFile::modeRead | CFile::shareDenyWrite, 0, ""},
        // '\\' separates folders, as CFile takes it.
        {root_.string() + "\\sub\\target.txt", CFile::modeRead, 0, ""},
        {at("missing"), CFile::modeRead, ENOENT, "could not be opened (No such file or directory)"},
    };
    for (const cfile_case& c : cases) {
        SCOPED_TRACE(c.name);
        vexlo_test::HangGuard guard("opening " + c.name);
        CFile opened;
        CFileException error;
        std::string why;
        const bool ok = open_regular_cfile(opened, c.name.c_str(), c.flags, &error, &why);
        if (c.error == 0) {
            ASSERT_TRUE(ok) << why;
            char text[32] = {};
            EXPECT_EQ(opened.Read(text, sizeof text), 16u);
            EXPECT_STREQ(text, "the user's notes");
            EXPECT_EQ(opened.GetFilePath(), CString(c.name.c_str()));
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(opened.m_hFile, CFile::hFileNull);
        EXPECT_EQ(error.m_lOsError, c.error);
        EXPECT_EQ(why, c.why);
    }

    // A writer that holds the file (shareDenyWrite): a second writer is refused with a sharing
    // violation and its truncation never happens; once the first lets go, it opens and truncates.
    CFile holder;
    ASSERT_TRUE(open_regular_cfile(holder, target.c_str(), CFile::modeReadWrite | CFile::shareDenyWrite));
    CFile second;
    CFileException error;
    EXPECT_FALSE(open_regular_cfile(second, target.c_str(),
                                    CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::modeNoFollow,
                                    &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    EXPECT_EQ(std::filesystem::file_size(target), 16u);
    holder.Close();
    ASSERT_TRUE(open_regular_cfile(second, target.c_str(),
                                   CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::modeNoFollow));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
    // A new file is made (0666 less the umask, as by CFile::Open).
    CFile made;
    ASSERT_TRUE(open_regular_cfile(made, at("new.txt").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::modeNoFollow));
    EXPECT_TRUE(std::filesystem::is_regular_file(at("new.txt")));
}

} // namespace
