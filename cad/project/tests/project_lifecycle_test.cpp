// Opening, the lock-file check, saving and the project-wide settings.
#include "project_fixture.h"

#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <atomic>
#include <csignal>
#include <thread>

namespace fs = std::filesystem;

using LifecycleTest = ProjectFixture;

TEST_F(LifecycleTest, AMissingProjectIsCreatedInMemoryWithTheSurveyLinesLayerAndMetres)
{
    CTMProjectFile& p = open("new.pro");
    EXPECT_FALSE(fs::exists(path("new.pro"))) << "nothing is written before saving";
    EXPECT_EQ(p.GetNumLayers(), 2);
    EXPECT_EQ(p.GetLayerName(p.GetCurrentLayerIndex()), "SURVEYLINES");
    EXPECT_EQ(p.GetUnitName(), "Meters");
    EXPECT_TRUE(p.AttributesLoaded());
    EXPECT_FALSE(p.IsDirty());
    ASSERT_TRUE(p.NewPoint(1, 2, 3, 0.0, FALSE, -1));
    ASSERT_TRUE(p.SaveProject(nullptr, 0, TRUE));
    EXPECT_TRUE(fs::exists(path("new.pro")));
    EXPECT_FALSE(fs::exists(path("new.plk")));
    const TMProjectHeader header = p.ReadProjectHeader();
    EXPECT_FLOAT_EQ(header.fVersion, 1.0f);
    EXPECT_EQ(header.nCounter1, 1); // records
    EXPECT_EQ(header.nCounter2, 1); // points
}

TEST_F(LifecycleTest, TheFolderTemplateIsReadUnderTheNewNameAndNeverOverwritten)
{
    {
        CTMProjectFile& t = open("Template.pro");
        t.GetOrCreateLayer("FROM TEMPLATE");
        ASSERT_TRUE(t.SaveProject(nullptr, 0, TRUE));
        project.reset();
    }
    const auto template_size = fs::file_size(path("Template.pro"));
    CTMProjectFile& p = open("fresh.pro");
    EXPECT_GE(p.FindLayer("from template"), 0);
    EXPECT_STREQ(p.m_szFileName, path("fresh.pro").c_str());
    EXPECT_FALSE(fs::exists(path("fresh.pro")));
    p.GetOrCreateLayer("ONLY IN FRESH");
    ASSERT_TRUE(p.SaveProject(nullptr, 0, FALSE));
    EXPECT_EQ(fs::file_size(path("Template.pro")), template_size);
}

TEST_F(LifecycleTest, NamesThatWouldOpenAnotherFileAreRefused)
{
    struct Case {
        std::string name;
        int32_t status;
    };
    const Case cases[] = {
        {"a.p", kTmBadArgument},                                    // shorter than 4: no Template.pro of the working folder
        {"/" + std::string(300, 'x') + ".pro", kTmBadArgument},     // never cut to another file's name
    };
    for (const Case& c : cases) {
        CTMProjectFile p(c.name.c_str(), FALSE, FALSE, FALSE);
        EXPECT_EQ(p.m_nStatus, c.status) << c.name;
    }
    // A null name is a scratch project without a file: saving it needs a name.
    CTMProjectFile scratch(nullptr, FALSE, FALSE, TRUE);
    ASSERT_EQ(scratch.m_nStatus, 0);
    EXPECT_FALSE(scratch.SaveProject(nullptr, 0, FALSE));
    EXPECT_TRUE(scratch.SaveProject(path("scratch").c_str(), 0, FALSE));
    EXPECT_TRUE(fs::exists(path("scratch.pro")));
}

TEST_F(LifecycleTest, ImportingADrawingNeverReplacesAnExistingProject)
{
    std::ofstream(path("Plan.DGN")) << "not read";
    std::ofstream(path("Plan.pro")) << "the user's project";
    CTMProjectFile p(path("Plan.DGN").c_str(), FALSE, TRUE, FALSE);
    EXPECT_EQ(p.m_nStatus, kTmExists);
    std::ifstream in(path("Plan.pro"));
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "the user's project");
}

TEST_F(LifecycleTest, SavingAddsTheExtensionAndKeepsTheCase)
{
    struct Case {
        const char* given;
        const char* written;
        bool exactly;
    };
    // SaveProjectExactly writes the name as given, whatever it ends in.
    const Case cases[] = {{"x", "x.pro", false},          {"y.~PR", "y.~PR", false},
                          {"Z.Pro", "Z.Pro", false},      {"Mixed.Dat", "Mixed.Dat.pro", false},
                          {"Line.spd2", "Line.spd2", true}, {"plain", "plain", true}};
    CTMProjectFile& p = open();
    for (const Case& c : cases) {
        const std::string given = path(c.given);
        ASSERT_TRUE(c.exactly ? p.SaveProjectExactly(given.c_str(), 0, FALSE) : p.SaveProject(given.c_str(), 0, FALSE))
            << c.given;
        EXPECT_TRUE(fs::exists(path(c.written))) << c.given;
        EXPECT_EQ(p.GetFileName(FALSE), CString(path(c.written))) << c.given;
        if (c.exactly) {
            EXPECT_FALSE(fs::exists(given + ".pro")) << c.given;
        }
    }
    const std::string long_name = path(std::string(260, 'n'));
    EXPECT_FALSE(p.SaveProject(long_name.c_str(), 0, FALSE));
}

// Stale locks (nobody holds them) are removed before a save: a read lock, and a write lock of
// this host and user that a save killed before its end left (before, it blocked every later save
// of the project). Another host's write lock blocks saving, as does a lock file of one line.
TEST_F(LifecycleTest, TheLockFileCheckRemovesOnlyStaleReadLocksAndWriteLocksLeftByAnEndedSaveOfThisHost)
{
    CTMProjectFile& p = open();
    ASSERT_TRUE(p.SaveProject(nullptr, 0, FALSE));
    const std::string lock = path("p.plk");
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    ASSERT_STRNE(host, "host");
    const std::string left_here = "12 " + std::string(host) + "\nLocked for Write\n";
    struct Case {
        const char* text;
        BOOL saves;
    };
    const Case cases[] = {
        {"12 host\nLocked for Read\n", TRUE},   // nobody holds it: stale, removed
        {left_here.c_str(), TRUE},               // this host's, nobody holds it: stale, removed
        {"12 host\nLocked for Write\n", FALSE}, // another host's write lock blocks saving
        {"Locked for Read\n", FALSE},           // one line only: the second read is empty
    };
    for (const Case& c : cases) {
        std::ofstream(lock) << c.text;
        EXPECT_EQ(p.SaveProject(nullptr, 0, FALSE), c.saves) << c.text;
        EXPECT_EQ(fs::exists(lock), !c.saves) << c.text;
        fs::remove(lock);
    }
    // A link in the lock file's place, to a file that reads as a stale read lock, is neither
    // read through nor removed: it blocks saving, and its target keeps its bytes.
    const std::string target = path("elsewhere.txt");
    std::ofstream(target) << "12 host\nLocked for Read\n";
    fs::create_symlink(target, lock);
    EXPECT_FALSE(p.SaveProject(nullptr, 0, FALSE));
    EXPECT_TRUE(fs::is_symlink(lock));
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "12 host\nLocked for Read\n");
    fs::remove(lock);
    // A read lock held by a live process is never deleted.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
        const char text[] = "1 host\nLocked for Read\n";
        if (::write(fd, text, sizeof text - 1) < 0 || ::flock(fd, LOCK_SH) != 0 || ::write(ready[1], "x", 1) != 1) {
            ::_exit(1);
        }
        ::sleep(30);
        ::_exit(0);
    }
    char x;
    ASSERT_EQ(::read(ready[0], &x, 1), 1);
    EXPECT_FALSE(p.CheckLockFile());
    EXPECT_TRUE(fs::exists(lock));
    EXPECT_FALSE(p.SaveProject(nullptr, 0, FALSE));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_TRUE(p.SaveProject(nullptr, 0, FALSE)); // the holder ended: the lock is stale now
}

TEST_F(LifecycleTest, SettingsAndTexts)
{
    CTMProjectFile& p = open();
    EXPECT_FALSE(p.SetView(5));
    EXPECT_EQ(p.GetView(), 0);
    EXPECT_TRUE(p.SetView(4));
    EXPECT_EQ(p.GetView(), 4);
    EXPECT_FLOAT_EQ(p.GetVersion(TRUE), 1.0f);
    EXPECT_EQ(p.SetUnitFactor(0.3048), 0);
    EXPECT_EQ(p.GetUnitName(), "Feet");
    EXPECT_EQ(p.SetUnitFactor(0.5), 0);
    EXPECT_EQ(p.GetUnitName(), "User-Defined");
    struct Status {
        int32_t value;
        const char* text;
    };
    const Status statuses[] = {{1, "Not locked"},
                               {3, "Locked by local user"},
                               {6, "Temporarily locked for writing by another process"},
                               {0, "No lock status information available"}};
    for (const Status& s : statuses) {
        p.m_nLockStatus = s.value;
        EXPECT_EQ(p.GetLockStatusText(), s.text);
    }
    EXPECT_EQ(CTMProjectFile::GetRecTypeName(2), "Undefined Type (2)");
    EXPECT_EQ(CTMProjectFile::GetRecTypeName(5), "SET");
    EXPECT_EQ(CTMProjectFile::GetLineKindName(2), "Route");
    p.SetFileName("C:relative.pro");
    EXPECT_EQ(p.GetFileName(TRUE), "C:");
    p.SetFileName("/a/b/c.pro");
    EXPECT_EQ(p.GetFileName(TRUE), "/a/b/");
    p.SetFileName("plain.pro");
    EXPECT_EQ(p.GetFileName(TRUE), "plain.pro");
}

TEST_F(LifecycleTest, WithoutTheDefinitionFileAttributeCallsRefuse)
{
    CTMProjectFile::SetAttributeFolder(dir.string());
    CTMProjectFile& p = open("noattr.pro");
    EXPECT_FALSE(p.AttributesLoaded());
    EXPECT_NE(std::string(p.m_strMessage.GetString()).find("Could not find attribute definition file"),
              std::string::npos);
    TMPointAttributes a;
    a.dKp = 7.0;
    EXPECT_FALSE(p.GetPointAttributes(1, a));
    EXPECT_EQ(a.dKp, 7.0); // left untouched
    EXPECT_FALSE(p.PutPointAttributes(1, a));
}

// Several project objects are open at once, each on a project of its own: on one thread
// (nested, and used in any order) and on two threads at the same time. Each saves only its own
// layers and records, and direct engine calls after a nested object went act on the outer one.
TEST_F(LifecycleTest, ProjectObjectsOpenAtOnceKeepTheirOwnProjects)
{
    CTMProjectFile& first = open("first.pro");
    const int32_t mine = first.GetOrCreateLayer("MINE");
    ASSERT_GE(mine, 0);
    {
        CTMProjectFile second(path("second.pro").c_str(), FALSE, TRUE, TRUE);
        ASSERT_EQ(second.m_nStatus, 0) << second.m_strMessage.GetString();
        ASSERT_GE(second.GetOrCreateLayer("OTHER"), 0);
        EXPECT_LT(second.FindLayer("MINE"), 0);
        EXPECT_LT(first.FindLayer("OTHER"), 0) << "the first object is used after the second was opened";
        ASSERT_GE(first.GetOrCreateLayer("MINE2"), 0);
        EXPECT_LT(second.FindLayer("MINE2"), 0);
        EXPECT_TRUE(second.SaveProject(nullptr, 0, FALSE));
    }
    int32_t index = -1;
    EXPECT_EQ(TM_GetLayerIndex("MINE", &index), kTmOk) << "direct calls act on the first project again";
    EXPECT_EQ(index, mine);

    // A second thread works on its own project while this one works on the first; each line
    // adds the same records (its points and its SET) in either project.
    const int32_t empty = first.GetObjectCount();
    line({0.0, 1.0}, {5.0, 5.0}, "F");
    const int32_t per_line = first.GetObjectCount() - empty;
    ASSERT_GT(per_line, 0);
    std::atomic<int32_t> other_count{-1};
    std::atomic<bool> other_ok{false};
    std::thread other([&] {
        CTMProjectFile third(path("third.pro").c_str(), FALSE, FALSE, TRUE);
        bool ok = third.m_nStatus == 0;
        const int32_t start = third.GetObjectCount();
        for (int i = 0; ok && i < 200; ++i) {
            const double x[2] = {0.0, 1.0 + i};
            const double y[2] = {0.0, 0.0};
            const double z[2] = {0.0, 0.0};
            ok = third.NewLine(x, y, z, 2, "T", -1, -1) > 0;
        }
        other_count = third.GetObjectCount() - start;
        other_ok = ok && third.FindLayer("MINE") < 0 && third.SaveProject(nullptr, 0, FALSE);
    });
    for (int i = 1; i < 100; ++i) {
        line({0.0, 2.0 + i}, {5.0, 5.0}, "F");
    }
    other.join();
    EXPECT_TRUE(other_ok);
    EXPECT_EQ(other_count, 200 * per_line);
    const int32_t first_count = first.GetObjectCount();
    EXPECT_EQ(first_count, empty + 100 * per_line);
    ASSERT_TRUE(first.SaveProject(nullptr, 0, FALSE));
    project.reset();

    // Read back: every file holds what its own object wrote.
    CTMProjectFile a(path("first.pro").c_str(), FALSE, FALSE, TRUE);
    EXPECT_GE(a.FindLayer("MINE2"), 0);
    EXPECT_LT(a.FindLayer("OTHER"), 0);
    EXPECT_EQ(a.GetObjectCount(), first_count);
    CTMProjectFile b(path("second.pro").c_str(), FALSE, FALSE, TRUE);
    EXPECT_GE(b.FindLayer("OTHER"), 0);
    EXPECT_LT(b.FindLayer("MINE"), 0);
    CTMProjectFile c(path("third.pro").c_str(), FALSE, FALSE, TRUE);
    EXPECT_EQ(c.GetObjectCount(), empty + 200 * per_line);
    EXPECT_EQ(a.GetObjectCount(), first_count) << "a later object does not replace an earlier one's project";
}
