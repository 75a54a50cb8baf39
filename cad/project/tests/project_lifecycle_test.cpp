// Opening, the lock-file check, saving and the project-wide settings.
#include "project_fixture.h"

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <csignal>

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
    };
    const Case cases[] = {{"x", "x.pro"}, {"y.~PR", "y.~PR"}, {"Z.Pro", "Z.Pro"}, {"Mixed.Dat", "Mixed.Dat.pro"}};
    CTMProjectFile& p = open();
    for (const Case& c : cases) {
        ASSERT_TRUE(p.SaveProject(path(c.given).c_str(), 0, FALSE)) << c.given;
        EXPECT_TRUE(fs::exists(path(c.written))) << c.given;
    }
    const std::string long_name = path(std::string(260, 'n'));
    EXPECT_FALSE(p.SaveProject(long_name.c_str(), 0, FALSE));
}

TEST_F(LifecycleTest, TheLockFileCheckRemovesOnlyStaleReadLocks)
{
    CTMProjectFile& p = open();
    ASSERT_TRUE(p.SaveProject(nullptr, 0, FALSE));
    const std::string lock = path("p.plk");
    struct Case {
        const char* text;
        BOOL saves;
    };
    const Case cases[] = {
        {"12 host\nLocked for Read\n", TRUE},   // nobody holds it: stale, removed
        {"12 host\nLocked for Write\n", FALSE}, // any other lock blocks saving
        {"Locked for Read\n", FALSE},           // one line only: the second read is empty
    };
    for (const Case& c : cases) {
        std::ofstream(lock) << c.text;
        EXPECT_EQ(p.SaveProject(nullptr, 0, FALSE), c.saves) << c.text;
        EXPECT_EQ(fs::exists(lock), !c.saves) << c.text;
        fs::remove(lock);
    }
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

TEST_F(LifecycleTest, ASecondProjectObjectIsRefusedAndLeavesTheFirstAlone)
{
    CTMProjectFile& first = open("first.pro");
    first.GetOrCreateLayer("MINE");
    {
        CTMProjectFile second(path("second.pro").c_str(), FALSE, TRUE, TRUE);
        EXPECT_EQ(second.m_nStatus, kTmLocked);
        EXPECT_EQ(second.m_strMessage, "Could not create a context handle to open a TM project file");
    }
    EXPECT_GE(first.FindLayer("MINE"), 0) << "the first object's project is still open";
    project.reset();
    CTMProjectFile third(path("third.pro").c_str(), FALSE, FALSE, TRUE);
    EXPECT_EQ(third.m_nStatus, 0);
}
