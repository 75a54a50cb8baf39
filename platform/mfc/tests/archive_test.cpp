/*
 * Checks archives against stored byte fixtures. Where a form can be both written and read, values
 * go through store() and are compared with the expected bytes, then the bytes go through load()
 * and are compared with the values. Failures are checked by the cause of the exception, which
 * thrown_cause gets by running a lambda. The tests go from texts and plain values to object
 * graphs, where tags depend on running indexes, and last to the 4096-byte buffer between archive
 * and file. Tests that need a real file or pipe make one under /tmp and remove it at their end.
 */
#include "platform/mfc/archive.h"

#include "archive_io.h"
#include "test_classes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

CString load_text(const std::string& bytes)
{
    CString s;
    load(bytes, [&](CArchive& ar) { ar >> s; });
    return s;
}

int load_text_cause(const std::string& bytes)
{
    return thrown_cause<CArchiveException>([&] { load_text(bytes); });
}

// Sets the code page variable for one scope. The destructor removes the variable instead of
// restoring an earlier value, so these scopes must not be nested. The effect depends on the code
// page being looked up again after earlier loads in the same process.
class AnsiCodePage {
public:
    explicit AnsiCodePage(const char* value) { setenv("VEXLO_ANSI_CODEPAGE", value, 1); }
    ~AnsiCodePage() { unsetenv("VEXLO_ANSI_CODEPAGE"); }
};

TEST(ArchiveText, PrefixFormsMatchTheFixtures)
{
    // The lengths sit on both sides of each change of prefix: 254 is the last that fits in a
    // single byte, 255 needs a byte 0xFF and a WORD, 0xFFFD is the last WORD length and 0xFFFE
    // takes the DWORD form.
    const std::pair<const char*, CString> cases[] = {
        {"text_empty", CString()},
        {"text_254", CString('a', 254)},
        {"text_255", CString('b', 255)},
        {"text_65533", CString('c', 0xFFFD)},
        {"text_65534", CString('d', 0xFFFE)},
    };
    for (const auto& [name, text] : cases) {
        const std::string& bytes = fixture(name);
        EXPECT_EQ(store([&, &text = text](CArchive& ar) { ar << text; }), bytes) << name;
        EXPECT_EQ(load_text(bytes), text) << name;
        // A missing fixture comes back as an empty string, for which size() - 1 would wrap round.
        // For the others, one byte less must fail instead of giving a shortened text.
        if (!bytes.empty()) {
            EXPECT_EQ(load_text_cause(bytes.substr(0, bytes.size() - 1)), CArchiveException::endOfFile) << name;
        }
    }
    EXPECT_EQ(load_text(fixture("text_u64_prefix")), "hello");
}

TEST(ArchiveText, WideFormLoadsIntoTheAnsiCodePage)
{
    // The three characters take 2, 3 and 1 bytes in UTF-8, the code page used while the variable
    // is unset. Under 1252 below each takes one byte, so the 300 characters of wide_300 give 600
    // bytes here and 300 there.
    EXPECT_EQ(load_text(fixture("wide_short")), "\xC3\xA9\xE2\x82\xAC" "x");
    std::string u_300;
    for (int i = 0; i < 300; ++i) {
        u_300 += "\xC3\xBC";
    }
    EXPECT_EQ(load_text(fixture("wide_300")).view(), u_300);
    EXPECT_EQ(load_text(fixture("wide_zero_inside")), "ab");
    {
        AnsiCodePage cp("1252");
        EXPECT_EQ(load_text(fixture("wide_short")), "\xE9\x80x");
        EXPECT_EQ(load_text(fixture("wide_300")), CString('\xFC', 300));
    }
    EXPECT_EQ(store([](CArchive& ar) { WriteWideString(ar, u"\u00E9\u20ACx"); }), fixture("wide_short"));
    const std::string& wide = fixture("wide_300");
    EXPECT_EQ(load_text_cause(wide.substr(0, wide.size() - 1)), CArchiveException::endOfFile);
}

TEST(ArchiveText, StoresEveryByteAndLoadsUpToTheFirstZero)
{
    const CString with_zero("a\0b", 3);
    const std::string bytes = store([&](CArchive& ar) { ar << with_zero; });
    // The literal is split because \x would take the following a as another hex digit. The length
    // 4 is given since the text holds a zero byte: one prefix byte with 3, then all three
    // characters.
    EXPECT_EQ(bytes, std::string("\x03" "a\0b", 4));
    EXPECT_EQ(load_text(bytes).GetLength(), 1);
}

TEST(ArchiveText, LengthsBeyondTheDataAreEndOfFileBeforeAllocating)
{
    for (const char* name : {"huge_text", "huge_text_u64", "huge_wide"}) {
        EXPECT_EQ(load_text_cause(fixture(name)), CArchiveException::endOfFile) << name;
    }
    // The same through a file on disk, where the rest of the file counts.
    char path[] = "/tmp/vexlo_archive_huge_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string& bytes = fixture("huge_text");
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    CFile file(path, CFile::modeRead);
    EXPECT_EQ(thrown_cause<CArchiveException>([&] {
                  CArchive ar(&file, CArchive::load);
                  CString s;
                  ar >> s;
              }),
              CArchiveException::endOfFile);
    file.Close();
    unlink(path);
}

// A pipe has no length: texts load from it without the length check getting in the way.
TEST(ArchiveText, LoadsFromAPipe)
{
    char dir_name[] = "/tmp/vexlo_archive_fifo_XXXXXX";
    const std::string dir = mkdtemp(dir_name);
    const std::string fifo = dir + "/p";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening one end of a FIFO waits until the other end is opened, so the writer needs a thread
    // of its own; both opens in one thread would hang.
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        const std::string& bytes = fixture("text_255");
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    });
    CFile file(fifo.c_str(), CFile::modeRead);
    EXPECT_EQ(thrown_cause<CFileException>([&] { file.GetLength(); }), CFileException::badSeek);
    {
        CArchive ar(&file, CArchive::load);
        CString s;
        ar >> s;
        EXPECT_EQ(s, CString('b', 255));
        ar.Abort();
    }
    writer.join();
    file.Close();
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

TEST(ArchiveValues, WidthsAndByteOrderMatchTheFixture)
{
    // The fields take 1, 2, 4, 4, 4, 8, 8, 8 and 1 bytes, 40 in all, with no padding or type marks
    // between them. The reader must therefore ask for the same types in the same order.
    const std::string bytes = store([](CArchive& ar) {
        ar << BYTE(0xAB) << WORD(0xBEEF) << DWORD(0xDEADBEEF) << LONG(-2) << 1.5f << -0.1 << LONGLONG(-9000000000)
           << ULONGLONG(18000000000000000000ull) << true;
    });
    EXPECT_EQ(bytes, fixture("values"));
    load(bytes, [](CArchive& ar) {
        BYTE b;
        WORD w;
        DWORD d;
        LONG l;
        float f;
        double g;
        LONGLONG q;
        ULONGLONG u;
        bool t;
        ar >> b >> w >> d >> l >> f >> g >> q >> u >> t;
        EXPECT_EQ(b, 0xAB);
        EXPECT_EQ(w, 0xBEEF);
        EXPECT_EQ(d, 0xDEADBEEFu);
        EXPECT_EQ(l, -2);
        EXPECT_EQ(f, 1.5f);
        EXPECT_EQ(g, -0.1);
        EXPECT_EQ(q, -9000000000);
        EXPECT_EQ(u, 18000000000000000000ull);
        EXPECT_TRUE(t);
        EXPECT_EQ(thrown_cause<CArchiveException>([&] { ar >> b; }), CArchiveException::endOfFile);
    });
    load(std::string("\x02", 1), [](CArchive& ar) {
        bool t = false;
        ar >> t;
        EXPECT_TRUE(t);
    });

    // 5 and 0xFFFE fit the WORD form, while 70000 needs the mark 0xFFFF and a DWORD. Counts thus
    // change form at 0xFFFF, one later than text lengths do.
    const std::string counts = store([](CArchive& ar) {
        ar.WriteCount(5);
        ar.WriteCount(70000);
        ar.WriteCount(0xFFFE);
    });
    EXPECT_EQ(counts, fixture("counts"));
    load(counts, [](CArchive& ar) {
        EXPECT_EQ(ar.ReadCount(), 5u);
        EXPECT_EQ(ar.ReadCount(), 70000u);
        EXPECT_EQ(ar.ReadCount(), 0xFFFEu);
    });
}

TEST(ArchiveValues, WrongDirectionRaisesTheClassicCauses)
{
    CMemFile file;
    CArchive storing(&file, CArchive::store);
    BYTE b = 0;
    CString s;
    CObject* o = nullptr;
    EXPECT_EQ(thrown_cause<CArchiveException>([&] { storing >> b; }), CArchiveException::writeOnly);
    EXPECT_EQ(thrown_cause<CArchiveException>([&] { storing >> s; }), CArchiveException::writeOnly);
    EXPECT_EQ(thrown_cause<CArchiveException>([&] { storing.Read(&b, 1); }), CArchiveException::writeOnly);
    EXPECT_EQ(thrown_cause<CArchiveException>([&] { storing >> o; }), CArchiveException::writeOnly);
    storing.Close();

    load("abc", [&](CArchive& ar) {
        EXPECT_EQ(thrown_cause<CArchiveException>([&] { ar << b; }), CArchiveException::readOnly);
        EXPECT_EQ(thrown_cause<CArchiveException>([&] { ar << s; }), CArchiveException::readOnly);
        EXPECT_EQ(thrown_cause<CArchiveException>([&] { ar.Write("x", 1); }), CArchiveException::readOnly);
        EXPECT_EQ(thrown_cause<CArchiveException>([&] { ar.WriteObject(nullptr); }), CArchiveException::readOnly);
    });
}

TEST(ArchiveObjects, TagsMatchTheFixtures)
{
    CTestPoint p1(1, 2), p2(3, 4);
    // Classes and objects share one index count, with 0 kept for null. The first point writes a
    // new-class tag: the class gets 1 and p1 gets 2. p2 then needs only the class tag 0x8001 and
    // gets 3. The second p1 is written as the reference 2, and null as 0.
    const std::string points = store([&](CArchive& ar) { ar << &p1 << &p2 << &p1 << static_cast<CObject*>(nullptr); });
    EXPECT_EQ(points, fixture("objects_points"));
    load(points, [](CArchive& ar) {
        CTestPoint *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
        ar >> a >> b >> c >> d;
        // Only a and b get owners: c is the same pointer as a, and a third owner would delete it
        // twice.
        std::unique_ptr<CTestPoint> own_a(a), own_b(b);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->m_x * 10 + a->m_y, 12);
        EXPECT_EQ(b->m_x * 10 + b->m_y, 34);
        EXPECT_EQ(c, a);
        EXPECT_EQ(d, nullptr);
    });

    CTestNode node;
    node.m_name = "root";
    node.m_child = new CTestPoint(5, 6);
    // The node refers to itself. This works because an object gets its index before its contents
    // are stored or loaded, so m_other becomes a reference to index 2 and does not recurse.
    node.m_other = &node;
    const std::string tree = store([&](CArchive& ar) { ar << &node; });
    EXPECT_EQ(tree, fixture("objects_node"));
    load(tree, [](CArchive& ar) {
        CObject* loaded = ar.ReadObject(RUNTIME_CLASS(CTestNode));
        std::unique_ptr<CObject> own(loaded);
        ASSERT_TRUE(loaded && loaded->IsKindOf(RUNTIME_CLASS(CTestNode)));
        auto* n = static_cast<CTestNode*>(loaded);
        EXPECT_EQ(n->m_name, "root");
        EXPECT_EQ(n->m_loadedSchema, 3u);
        ASSERT_NE(n->m_child, nullptr);
        EXPECT_EQ(n->m_child->m_x * 10 + n->m_child->m_y, 56);
        EXPECT_EQ(n->m_other, n);
    });

    // A versionable class reads an older schema and learns it from the archive.
    load(fixture("node_schema_2"), [](CArchive& ar) {
        CTestNode* n = nullptr;
        ar >> n;
        std::unique_ptr<CTestNode> own(n);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->m_loadedSchema, 2u);
        EXPECT_EQ(n->m_name, "old");
        EXPECT_EQ(n->m_child, nullptr);
        EXPECT_EQ(n->m_other, nullptr);
    });
}

TEST(ArchiveObjects, LongTagFormsFromIndex0x7FFF)
{
    load(fixture("objects_big_tags"), [](CArchive& ar) {
        CObject *a = nullptr, *b = nullptr, *c = nullptr;
        ar >> a >> b >> c;
        std::unique_ptr<CObject> own_a(a), own_b(b);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(static_cast<CTestPoint*>(b)->m_x, 9);
        EXPECT_EQ(c, a);
    });

    // 0x7FFF mapped objects push the class to index 0x8000 and p1 to 0x8001.
    std::vector<CTestPoint> dummies(0x7FFF);
    CTestPoint p1(1, 1), p2(2, 2);
    const std::string bytes = store([&](CArchive& ar) {
        for (const auto& d : dummies) {
            ar.MapObject(&d);
        }
        ar << &p1 << &p2 << &p1;
    });
    // The first tag is a new class with schema 1 and a name of 10 bytes. In the next two, 0x7FFF
    // announces a DWORD: 0x80008000 is the class flag with index 0x8000, and 0x8001 is the
    // reference to p1. The parts add up to 24 + 14 + 6 = 44 bytes, a length that must be given
    // because of the zero bytes.
    std::string expected("\xFF\xFF\x01\x00\x0A\x00" "CTestPoint" "\x01\x00\x00\x00\x01\x00\x00\x00"
                         "\xFF\x7F\x00\x80\x00\x80" "\x02\x00\x00\x00\x02\x00\x00\x00"
                         "\xFF\x7F\x01\x80\x00\x00",
                         44);
    EXPECT_EQ(bytes, expected);
    load(bytes, [&](CArchive& ar) {
        // The loader must map as many objects first, or its indexes would not agree with those in
        // the bytes.
        for (const auto& d : dummies) {
            ar.MapObject(&d);
        }
        CObject *a = nullptr, *b = nullptr, *c = nullptr;
        ar >> a >> b >> c;
        std::unique_ptr<CObject> own_a(a), own_b(b);
        EXPECT_EQ(static_cast<CTestPoint*>(b)->m_x, 2);
        EXPECT_EQ(c, a);
    });
}

// Reads objects until the stream fails; returns the cause. Objects read before are freed.
int read_objects_cause(const std::string& bytes, const CRuntimeClass* requested = nullptr)
{
    // A set, because a back reference returns a pointer already read; each object is then deleted
    // once. A null entry is harmless to delete.
    std::set<CObject*> loaded;
    const int cause = thrown_cause<CArchiveException>([&] {
        load(bytes, [&](CArchive& ar) {
            // Only an exception ends this loop, so intact data ends as endOfFile too.
            for (;;) {
                loaded.insert(ar.ReadObject(requested));
            }
        });
    });
    for (CObject* o : loaded) {
        delete o;
    }
    return cause;
}

TEST(ArchiveObjects, DamagedStreamsRaiseTheirCauses)
{
    const std::pair<const char*, int> cases[] = {
        {"bad_class_index", CArchiveException::badIndex},
        {"class_tag_names_object", CArchiveException::badIndex},
        {"reference_names_class", CArchiveException::badIndex},
        {"reference_ahead", CArchiveException::badIndex},
        {"big_reference_ahead", CArchiveException::badIndex},
        {"class_index_zero", CArchiveException::badIndex},
        {"unknown_class", CArchiveException::badClass},
        {"class_name_too_long", CArchiveException::badClass},
        {"wrong_schema", CArchiveException::badSchema},
        {"node_cut_short", CArchiveException::endOfFile},
        {"objects_points", CArchiveException::endOfFile}, // read past its end
    };
    for (const auto& [name, cause] : cases) {
        EXPECT_EQ(read_objects_cause(fixture(name)), cause) << name;
    }
    EXPECT_EQ(read_objects_cause(fixture("objects_points"), RUNTIME_CLASS(CTestNode)), CArchiveException::badClass);
    // A node (class index 1) where the node expects its point child.
    const std::string wrong_child = fixture("objects_node").substr(0, 20) + "\x01\x80";
    // The 20 bytes kept are the new-class tag, schema, name length and 9-byte class name (15),
    // then the stored text "root" (5). The tag 0x8001 follows where the child begins.
    EXPECT_EQ(read_objects_cause(wrong_child), CArchiveException::badClass);
}

TEST(ArchiveBuffer, FlushesWhenFullAndReadsShortAtTheEnd)
{
    char path[] = "/tmp/vexlo_archive_buffer_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string pattern(10000, '\0');
    // i * 7 alone repeats every 256 bytes; adding i / 256 makes neighbouring blocks differ, so
    // data shifted by a block is noticed.
    for (size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<char>(i * 7 + i / 256);
    }
    {
        CFile file(path, CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        ar.Write(pattern.data(), 3000);
        EXPECT_EQ(file.GetLength(), 0u); // still in the buffer
        // Of the 5000 bytes written so far one full buffer of 4096 goes out and 904 stay. The
        // single bytes that follow fill it once more, to 8192, and Close writes the last 1808.
        ar.Write(pattern.data() + 3000, 2000);
        EXPECT_EQ(file.GetLength(), 4096u);
        for (size_t i = 5000; i < pattern.size(); ++i) {
            ar << static_cast<BYTE>(pattern[i]);
        }
        EXPECT_EQ(file.GetLength(), 8192u);
        ar.Close();
        EXPECT_EQ(file.GetLength(), 10000u);
    }
    {
        CFile file(path, CFile::modeRead);
        CArchive ar(&file, CArchive::load);
        // The filler shows where a short read stops: 10 + 9000 bytes leave 990, and the byte after
        // them must stay 0x55. Read reports the end by its count, unlike the >> operators, which
        // raise endOfFile.
        std::string got(12000, '\x55');
        EXPECT_EQ(ar.Read(got.data(), 10), 10u);
        EXPECT_EQ(ar.Read(got.data() + 10, 9000), 9000u); // mostly straight from the file
        EXPECT_EQ(ar.Read(got.data() + 9010, 2990), 990u); // short at the end, no error
        EXPECT_EQ(got.substr(0, 10000), pattern);
        EXPECT_EQ(got[10000], '\x55');
        EXPECT_EQ(ar.Read(got.data(), 1), 0u);
    }
    {
        // Looking into the buffer reads nothing: the bytes shown are the next ones read, across
        // a refill of the buffer (4096 bytes), and fewer only at the end of the file.
        CFile file(path, CFile::modeRead);
        CArchive ar(&file, CArchive::load);
        std::string got(10, '\0');
        ar.EnsureRead(got.data(), 10);
        const BYTE* data = nullptr;
        UINT have = ar.Peek(100, data);
        ASSERT_GE(have, 100u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 100), pattern.substr(10, 100));
        ar.Advance(4000);
        have = ar.Peek(500, data); // 86 bytes were left buffered
        ASSERT_GE(have, 500u);
        ASSERT_LE(have, 4096u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 500), pattern.substr(4010, 500));
        EXPECT_EQ(ar.Peek(1 << 20, data), 4096u); // at most a buffer full
        BYTE next = 0;
        ar >> next;
        EXPECT_EQ(next, static_cast<BYTE>(pattern[4010]));
        // Peek with 0 reports what is buffered already, and all of it is skipped. The next check
        // holds however much that was: tail bytes are compared with as many from the end of the
        // pattern.
        ar.Advance(ar.Peek(0, data));
        std::string rest(10000, '\0');
        const UINT tail = ar.Read(rest.data(), 10000);
        EXPECT_EQ(rest.substr(0, tail), pattern.substr(10000 - tail));
        EXPECT_EQ(ar.Peek(10, data), 0u);
        EXPECT_EQ(thrown_cause<CInvalidArgException>([&] { ar.Advance(1); }), 0);
    }
    {
        // Closing a loading archive gives unread buffered bytes back to the file.
        CFile file(path, CFile::modeRead);
        CArchive ar(&file, CArchive::load);
        DWORD first = 0;
        ar >> first;
        ar.Close();
        EXPECT_EQ(file.GetPosition(), 4u);
    }
    unlink(path);
}

} // namespace
