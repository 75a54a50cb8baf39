/*
 * Checks that XML documents survive saving, loading from several encodings and removal or emptying
 * of elements. The file tests work in a temporary folder that is made before each test and removed
 * after it. Loading compares whole documents, with the plain UTF-8 file as the reference. A
 * separate test covers thread names, where the kernel's copy is shorter than the one kept by the
 * program.
 */
#include "foundation/system/smarkup.h"
#include "foundation/system/thread_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class SMarkupTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run side by side apart; tests within one process
        // reuse the same path one after the other.
        dir_ = fs::temp_directory_path() / ("smarkup_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    void write(const char* name, const std::string& bytes) const
    {
        // Binary mode writes the bytes untouched, and the temporary stream closes at the end of
        // the statement, so the file is complete before it is loaded.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    fs::path dir_;
};

std::string body(const CSMarkup& m)
{
    const std::string doc = m.GetDoc().GetString();
    // Cuts by length without comparing, so it is meant for documents that start with the
    // declaration; substr throws if the text is shorter than that.
    return doc.substr(std::string(CSMarkup::kDeclaration).size());
}

TEST_F(SMarkupTest, NewDocumentSavesTheDeclaration)
{
    CSMarkup m;
    ASSERT_TRUE(m.Save(path("new.xml").c_str()));
    std::ifstream in(path("new.xml"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n");
    // The declaration has 43 characters, and the line end adds two.
    EXPECT_EQ(s.str().size(), 45u);
    EXPECT_EQ(m.GetFileName(), CString(path("new.xml").c_str()));
    EXPECT_EQ(m.GetNumberFormat(), CString("%.2lf"));
}

TEST_F(SMarkupTest, LoadsEncodingsAlike)
{
    const std::string xml = "<?xml version=\"1.0\"?>\r\n<root><name>caf\xC3\xA9</name></root>";
    write("plain.xml", xml);
    write("utf8bom.xml", "\xEF\xBB\xBF" + xml);
    // The UTF-16LE file comes from Python's codec.
    const std::string cmd = std::string("'") + VEXLO_PYTHON3 + "' -c \"import sys; open(sys.argv[1],'wb').write(" +
                            "b'\\xff\\xfe' + open(sys.argv[2],'rb').read().decode('utf-8').encode('utf-16-le'))\" '" +
                            path("utf16.xml") + "' '" + path("plain.xml") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    CSMarkup plain;
    ASSERT_TRUE(plain.Load(path("plain.xml").c_str()));
    for (const char* name : {"utf8bom.xml", "utf16.xml"}) {
        CSMarkup other;
        ASSERT_TRUE(other.Load(path(name).c_str())) << name;
        // Equal documents show that the byte-order mark is dropped and that the accented letter
        // comes out the same from both encodings.
        EXPECT_EQ(other.GetDoc(), plain.GetDoc()) << name;
    }
    EXPECT_EQ(plain.GetTagName(), CString("root"));

    // 100 bytes, the eleventh zero: 10 characters are fewer than 100 / 2 - 20.
    std::string early(100, 'x');
    early.replace(0, 10, "<a>xxxxxxx");
    early[10] = 0;
    write("early.xml", early);
    EXPECT_FALSE(CSMarkup().Load(path("early.xml").c_str()));
    // 30 bytes with a zero second byte: only the parse decides.
    std::string short_file = "<" + std::string(29, 'x');
    // For 30 bytes the limit is 30 / 2 - 20 = -5, which the single character before the zero is
    // not below, so the length test lets the file through.
    short_file[1] = 0;
    write("short.xml", short_file);
    EXPECT_FALSE(CSMarkup().Load(path("short.xml").c_str()));
    EXPECT_FALSE(CSMarkup().Load(path("missing.xml").c_str()));
}

TEST_F(SMarkupTest, ElementEdits)
{
    const std::string xml = std::string(CSMarkup::kDeclaration) + "<a><b>x</b><c/></a>";
    struct Case {
        bool empty;
        const char* tag;
        bool ok;
        const char* body;
    };
    const Case cases[] = {
        {false, "b", true, "<a><c/></a>"},
        {true, "b", true, "<a><b/>\n<c/></a>"},
        {false, "a", false, "<a><b>x</b><c/></a>"},
        {false, "zz", false, "<a><b>x</b><c/></a>"},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh document because the edits change it in place. The root and an
        // unknown tag are refused, and the text then stays as it was.
        CSMarkup m;
        ASSERT_TRUE(m.SetDoc(xml.c_str()));
        EXPECT_EQ(c.empty ? m.EmptyElement(CString(c.tag)) : m.RemoveElement(CString(c.tag)), c.ok) << c.tag;
        EXPECT_EQ(body(m), c.body) << c.tag;
    }
}

TEST(ThreadNames, KernelKeepsFifteenCharactersFullNameKept)
{
    uint32_t id = 0;
    bool set = false;
    std::string kernel;
    std::string full;
    // The worker writes the captured variables and the test reads them only after join, so they
    // need no lock. The checks run inside the worker because its /proc entry disappears when the
    // thread ends.
    std::thread worker([&] {
        id = GetCurrentThreadIdValue();
        set = SetThreadName(id, "result writer thread 7");
        std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
        std::getline(comm, kernel);
        full = GetThreadName(id);
    });
    worker.join();
    EXPECT_TRUE(set);
    EXPECT_EQ(kernel, "result writer t");
    EXPECT_EQ(full, "result writer thread 7");
    // A thread that does not exist cannot be named, and the failed attempt leaves no name behind.
    EXPECT_FALSE(SetThreadName(0x7FFFFFF0u, "none"));
    EXPECT_EQ(GetThreadName(0x7FFFFFF0u), "");
}

} // namespace
