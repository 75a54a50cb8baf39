#include "foundation/settings/project_file.h"
#include "foundation/settings/project_settings.h"
#include "foundation/settings/registry_settings.h"
#include "platform/ipc/namespace.h"
#include "platform/ipc/objects.h"
#include "platform/registry/tests/store_fixture.h"
#include "testing/hang_guard.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using registry_test::run_in_child;

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits (polling) until the condition holds or ten seconds have passed.
bool eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

class ProjectSettingsTest : public registry_test::PrivateStore {
protected:
    void SetUp() override
    {
        PrivateStore::SetUp();
        project_ = dir_ + "/Harbour";
        fs::create_directories(project_);
        setenv(ipc::kNamespaceEnv, (dir_ + "/ipc").c_str(), 1);
        setenv("LOCALAPPDATA", (dir_ + "/local").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv(ipc::kNamespaceEnv);
        unsetenv("LOCALAPPDATA");
        PrivateStore::TearDown();
    }
    // Builds a settings file with the independent fixture script.
    std::string make(const std::string& name, int schema, const std::vector<std::string>& fields = {})
    {
        const std::string path = project_ + "/" + name;
        std::string cmd = "'" + oracle::interpreter() + "' '" + vexlo_test::data_dir() + "/make_settings_file.py' '" +
                          path + "' " + std::to_string(schema);
        for (const auto& f : fields) {
            cmd += " '" + f + "'";
        }
        bool ok = false;
        oracle::run(cmd, ok);
        EXPECT_TRUE(ok) << cmd;
        return path;
    }
    void name_in_store(const std::string& path)
    {
        CVEXLORegistry store(0, 0, HKEY_CURRENT_USER, 0);
        ASSERT_TRUE(store.WriteValue("ProjectSettingsFile 9", CString(path.c_str())));
    }
    std::string project_;
};

// Loads a file straight through the archive; the archive exception's cause, or 0.
int load_cause(const std::string& path, ProjectSettingsData& d, bool force = false)
{
    CFile file(path.c_str(), CFile::modeRead);
    CArchive ar(&file, CArchive::load);
    ar.m_strFileName = path.c_str();
    try {
        SerializeProjectSettings(ar, d, force);
    } catch (CArchiveException* e) {
        const int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return 0;
}

TEST_F(ProjectSettingsTest, SchemasEightToElevenLoad)
{
    struct Case {
        int schema;
        int32_t schema9;
        int32_t s10_last;
        const char* job;
        int32_t state;
    };
    const Case cases[] = {{8, 0, 0, "", 2}, {9, 77, 0, "", 2}, {10, 77, 4, "", 2}, {11, 77, 4, "J-42", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schema);
        const std::string path =
            make("s" + std::to_string(c.schema) + ".scn", c.schema,
                 {"user=surveyor", "geodb=rd.xml", "schema9=77", "s10=1,2,3,4", "job=J-42", "i0=-1", "i11=14",
                  "i4=12345", "survey=Multibeam", "description=Harbour entrance", "shared=/srv/shared", "mask=255"});
        CProjectSettings s(false, 0);
        s.ResetSettings(false);
        // A left-over job number and block from before must not survive an older file.
        ASSERT_NE(s.LoadProjectSettingsFile(path.c_str()), 0);
        const auto d = s.Snapshot();
        EXPECT_EQ(d->m_Record.m_nSchema9, c.schema9);
        EXPECT_EQ(d->m_nSchema10[3], c.s10_last);
        EXPECT_STREQ(d->m_strJobNumber, c.job);
        EXPECT_EQ(d->m_nSchemaState, c.state);
        EXPECT_STREQ(d->m_strGeodeticDbFile, "rd.xml");
        EXPECT_STREQ(d->m_strSharedRoot, "/srv/shared");
        EXPECT_EQ(d->m_nFolderMask, 255);
        EXPECT_EQ(d->m_Record.m_nValues[0], -1);
        EXPECT_EQ(d->m_Record.m_nValues[11], 14);
        EXPECT_EQ(d->m_Record.m_nValues[4], 12345);
        EXPECT_STREQ(d->m_Record.m_szSurveyType, "Multibeam");
        EXPECT_STREQ(d->m_strProjectFolder, project_.c_str());
        EXPECT_STREQ(d->m_strProjectName, "Harbour");
        fs::remove(project_ + "/vexlo.project");
    }
}

TEST_F(ProjectSettingsTest, WritingAResetObjectGivesTheFixtureBytes)
{
    const std::string expected = make("expected.scn", 11);
    CProjectSettings s(false, 0);
    const std::string out = project_ + "/written.scn";
    {
        CFile file(out.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        s.SerializeSettings(ar, false);
        ar.Close();
    }
    EXPECT_EQ(read_file(out), read_file(expected));

    // Read back: the record is the same byte for byte, padding included.
    ProjectSettingsData fresh;
    ResetProjectSettingsData(fresh, 0, false);
    ProjectSettingsData back;
    std::memset(static_cast<void*>(&back.m_Record), 0xAB, sizeof(back.m_Record));
    back.m_Record.m_nValues[5] = 1;
    ASSERT_EQ(load_cause(out, back), 0);
    EXPECT_EQ(std::memcmp(&back.m_Record, &fresh.m_Record, sizeof(SettingsRecord)), 0);
}

TEST_F(ProjectSettingsTest, SchemaAndRangeChecks)
{
    struct Case {
        const char* label;
        int schema;
        std::vector<std::string> fields;
        bool force;
        int cause;
    };
    const Case cases[] = {
        {"schema 12", 12, {}, false, CArchiveException::badSchema},
        {"schema 7", 7, {}, false, CArchiveException::badSchema},
        {"i11 -12", 11, {"i11=-12"}, false, 0},
        {"i11 14", 11, {"i11=14"}, false, 0},
        {"i11 -13", 11, {"i11=-13"}, false, CArchiveException::badIndex},
        {"i11 15", 11, {"i11=15"}, false, CArchiveException::badIndex},
        {"i0 -1", 11, {"i0=-1"}, false, 0},
        {"i0 15", 11, {"i0=15"}, false, CArchiveException::badIndex},
        {"i1 13", 11, {"i1=13"}, false, CArchiveException::badIndex},
        {"i10 3", 11, {"i10=3"}, false, CArchiveException::badIndex},
        {"switch 2", 11, {"switch=2"}, false, CArchiveException::badIndex},
        {"flag 2", 11, {"flag=2"}, false, CArchiveException::badIndex},
        {"fifth integer 7 ignored", 11, {"i5=7"}, false, 0},
        {"forced schema 9", 9, {}, true, CArchiveException::endOfFile},
        {"cut short", 11, {"truncate=3"}, false, CArchiveException::endOfFile},
        // A text length of 2^63 in the file: refused before anything is allocated.
        {"huge text", 11, {"rawshared=ffffffffffffffff0000000000000080"}, false, CArchiveException::endOfFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = make("check.scn", c.schema, c.fields);
        ProjectSettingsData d;
        ResetProjectSettingsData(d, 0, false);
        EXPECT_EQ(load_cause(path, d, c.force), c.cause);
        if (c.schema == 12) {
            EXPECT_EQ(d.m_nSchemaState, 0);
        }
        if (c.fields == std::vector<std::string>{"i5=7"}) {
            EXPECT_EQ(d.m_Record.m_nValues[5], 1);
        }
    }
    // The object reports failure and keeps what was read before the failing check.
    const std::string bad = make("bad.scn", 11, {"user=partial", "i11=99"});
    CProjectSettings s(false, 0);
    EXPECT_EQ(s.LoadProjectSettingsFile(bad.c_str()), 0);
    EXPECT_STREQ(s.Snapshot()->m_strUser, "partial");
}

TEST_F(ProjectSettingsTest, FolderPaths)
{
    // No project configured: nothing resolves to the file-system root.
    {
        CProjectSettings none(false, 0);
        EXPECT_TRUE(none.GetProjectFolder().IsEmpty());
        const CString results = none.GetFolderPath(0x1000, true);
        EXPECT_STREQ(results, (dir_ + "/local/VEXLO/NoProject/Results/").c_str());
        EXPECT_NE(none.GetFolderPath(0x800, false).Find(dir_.c_str()), -1);
    }
    const std::string path = make("p.scn", 11, {"shared=/srv/shared", "mask=" + std::to_string(0xF9FFFFFF - 0x4 - (1LL << 32))});
    name_in_store(path);
    CProjectSettings s(false, 0);
    const std::string p = project_;
    struct Case {
        DWORD id;
        bool flag;
        std::string expected;
    };
    const Case cases[] = {
        {0x4, false, "/srv/shared/GridData"},        // mask lacks the bit: shared root
        {0x1, true, p + "/Database/"},               // mask has the bit: project folder
        {0x4000, false, p + "/Database"},
        {0x2, false, p + "/DxfToSxf"},
        {0x8000, false, p + "/DxfToSxf"},
        {0x100, false, p + "/DtmData"},              // never under the shared root
        {0x10000, false, p + "/Export/PRO"},
        {0x3, false, p},                             // two bits: the project folder
        {0x1000, true, p + "/Results/"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(s.GetFolderPath(c.id, c.flag), c.expected.c_str()) << std::hex << c.id;
    }
    EXPECT_STREQ(s.GetDatabaseFolder(true), (p + "/Database/").c_str());
    EXPECT_STREQ(s.GetProjectFileLocation(nullptr, true), (p + "/vexlo.project").c_str());
    EXPECT_STREQ(s.GetProjectFileLocation(nullptr, false), "vexlo.project");

    // Source mode 1 reads the last project of the other product, with its own default mask.
    {
        CVEXLORegistry store(CString("Project"), 3, 0, HKEY_CURRENT_USER, 0);
        ASSERT_TRUE(store.WriteValue("Last Project", CString(path.c_str())));
    }
    CProjectSettings mode1(false, 1);
    EXPECT_STREQ(mode1.GetProjectFolder(), p.c_str());

    // A copy shares the state but not the settings file path.
    CProjectSettings copy(s, false, 0);
    EXPECT_STREQ(copy.GetFolderPath(0x4, false), "/srv/shared/GridData");
    EXPECT_TRUE(copy.GetSettingsFile().IsEmpty());
}

TEST_F(ProjectSettingsTest, MissingProjectFileIsCreatedAndExistingOneIsRead)
{
    const std::string path = make("p.scn", 11, {"user=anna", "survey=Singlebeam", "description=Quay wall", "job=7"});
    CProjectSettings s(false, 0);
    ASSERT_NE(s.LoadProjectSettingsFile(path.c_str()), 0);
    const std::string pf = project_ + "/vexlo.project";
    ASSERT_TRUE(fs::exists(pf));
    {
        ProjectFile file(pf);
        EXPECT_EQ(file.GetUser().value_or(""), "anna");
        EXPECT_EQ(file.GetSurveyType().value_or(""), "Singlebeam");
        EXPECT_EQ(file.GetDescription().value_or(""), "Quay wall");
        EXPECT_EQ(file.GetJobNumber().value_or(""), "7");
        EXPECT_FALSE(file.GetCrsWkt().has_value());
        EXPECT_EQ(file.GetFileVersion(), 300);
    }
    const std::string text = read_file(pf);
    EXPECT_NE(text.find("<last_opened_app>"), std::string::npos);
    EXPECT_NE(text.find("<last_opened_date_time>"), std::string::npos);

    // Values of the project file win over the settings file; absent ones leave what was there.
    {
        ProjectFile file(pf);
        file.SetUser("bert");
        file.SetCrsWkt("GEOGCRS[\"x\"]");
        file.SetDescription(std::string(3000, 'd'));
    }
    ASSERT_NE(s.LoadProjectSettingsFile(nullptr), 0);
    auto d = s.Snapshot();
    EXPECT_STREQ(d->m_strUser, "bert");
    EXPECT_STREQ(d->m_strCrsWkt, "GEOGCRS[\"x\"]");
    EXPECT_EQ(std::strlen(d->m_Record.m_szDescription), 2047u);
    {
        ProjectFile file(pf);
        file.SetCrsWkt("");
    }
    ASSERT_NE(s.LoadProjectSettingsFile(nullptr), 0);
    EXPECT_STREQ(s.Snapshot()->m_strCrsWkt, "GEOGCRS[\"x\"]");
}

// The project folder may be others' to write: a FIFO planted at the settings file's name or at
// the project file's would keep a blocking open waiting for good. Each is refused without a wait
// (as a link in the settings file's place is, never followed) and the settings file's refusal is
// named; the project's folder still follows from the settings file's path, as for a missing file.
TEST_F(ProjectSettingsTest, SpecialFilesInTheProjectAreRefusedWithoutAWait)
{
    const std::string valid = make("valid.scn", 11, {"user=anna"});
    const std::string fifo = project_ + "/Survey.settings";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const std::string link = project_ + "/linked.scn";
    fs::create_symlink(valid, link);
    struct refusal_case {
        std::string path;
        std::string refusal;
    };
    const refusal_case cases[] = {
        {fifo, "'" + fifo + "' is a FIFO, not a regular file"},
        {link, "'" + link + "' is a symbolic link, which is not followed"},
        {project_ + "/missing.scn", ""},
    };
    CProjectSettings s(false, 0);
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.path);
        vexlo_test::HangGuard guard("loading the project settings " + c.path);
        EXPECT_EQ(s.LoadProjectSettingsFile(c.path.c_str()), 0);
        EXPECT_EQ(s.LoadRefusal(), c.refusal);
        EXPECT_STREQ(s.GetProjectFolder(), project_.c_str());
        EXPECT_STREQ(s.Snapshot()->m_strUser, "");
    }
    // The settings file itself loads, and its refusal is forgotten.
    ASSERT_NE(s.LoadProjectSettingsFile(valid.c_str()), 0);
    EXPECT_EQ(s.LoadRefusal(), "");
    EXPECT_STREQ(s.Snapshot()->m_strUser, "anna");

    // A FIFO at the project file's name: the settings still load, the FIFO stays as it was.
    const std::string pf = project_ + "/vexlo.project";
    fs::remove(pf);
    ASSERT_EQ(::mkfifo(pf.c_str(), 0666), 0);
    {
        vexlo_test::HangGuard guard("reading a FIFO as the project file");
        ASSERT_NE(s.LoadProjectSettingsFile(valid.c_str()), 0);
        ProjectFile file(pf);
        EXPECT_TRUE(file.LoadFailed());
    }
    EXPECT_STREQ(s.Snapshot()->m_strUser, "anna");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pf)));
}

TEST_F(ProjectSettingsTest, ProjectFileMergesChangesAndNeverOverwritesADamagedFile)
{
    const std::string pf = project_ + "/vexlo.project";
    {
        ProjectFile file(pf);
        file.SetUser("anna");
    }
    // Checked with Python's XML reader: the user element, then the version 300.
    if (oracle::have_python()) {
        bool ok = false;
        const std::string text =
            oracle::run("'" + oracle::interpreter() +
                            "' -c \"import sys,xml.dom.minidom as m; t=open(sys.argv[1]).read(); "
                            "d=m.parseString('<r>'+t.split('?>',1)[1]+'</r>'); "
                            "print(','.join(e.tagName+'='+e.firstChild.data for e in d.documentElement.childNodes "
                            "if e.nodeType==1))\" '" + pf + "'",
                        ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(text, "user=anna,version=300\n");
    }
    EXPECT_NE(read_file(pf).find("encoding=\"utf-8\""), std::string::npos);

    // Two handles change different properties: both changes are kept.
    {
        ProjectFile a(pf);
        ProjectFile b(pf);
        a.SetDescription("from a");
        b.SetJobNumber("from b");
        EXPECT_TRUE(a.Save());
        EXPECT_TRUE(b.Save());
        EXPECT_EQ(b.GetDescription().value_or(""), "from a");
    }
    struct stat before {};
    ::stat(pf.c_str(), &before);
    {
        ProjectFile c(pf);
        EXPECT_EQ(c.GetDescription().value_or(""), "from a");
        EXPECT_EQ(c.GetJobNumber().value_or(""), "from b");
        // The same text marks nothing: closing writes nothing (a save would replace the file).
        c.SetDescription("from a");
    }
    struct stat after_close {};
    ::stat(pf.c_str(), &after_close);
    EXPECT_EQ(before.st_ino, after_close.st_ino);
    {
        ProjectFile c(pf);
        c.SetLastOpened("Brevolt 8.5");
        EXPECT_TRUE(c.Save());
    }
    // The time is seconds since 1970 as 17 significant digits, close to now.
    const std::string text = read_file(pf);
    const size_t at = text.find("<last_opened_date_time>");
    ASSERT_NE(at, std::string::npos);
    const std::string value = text.substr(at + 23, text.find('<', at + 23) - at - 23);
    const double seconds = std::stod(value);
    EXPECT_LT(std::abs(seconds - static_cast<double>(std::time(nullptr))), 60.0);
    // 17 significant digits (trailing zeros dropped, as the stream form does): exact round trip.
    char exact[40];
    std::snprintf(exact, sizeof(exact), "%.17g", seconds);
    EXPECT_EQ(value, exact);

    // A damaged file: everything absent, every save refused, the file untouched.
    std::ofstream(pf) << "<user>broken";
    {
        ProjectFile d(pf);
        EXPECT_TRUE(d.LoadFailed());
        EXPECT_FALSE(d.GetUser().has_value());
        d.SetUser("x");
        EXPECT_FALSE(d.Save());
    }
    EXPECT_EQ(read_file(pf), "<user>broken");

    // No version key: read as 0 and written back as 0.
    std::ofstream(pf) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<user>u</user>\n<other>kept</other>\n";
    {
        ProjectFile e(pf);
        EXPECT_EQ(e.GetFileVersion(), 0);
        e.SetUser("");
    }
    const std::string after = read_file(pf);
    EXPECT_EQ(after.find("<user>"), std::string::npos);
    EXPECT_NE(after.find("<other>kept</other>"), std::string::npos);
    EXPECT_NE(after.find("<version>0</version>"), std::string::npos);
    for (const auto& e : fs::directory_iterator(project_)) {
        EXPECT_EQ(e.path().filename().string().find("vexlo.project."), std::string::npos) << "temporary left";
    }
}

// Saves of the project file from several processes at once keep every process's last change
// (each save holds the file's lock while it re-reads and writes), and none of them waits for the
// project folder's own flock, which a recording driver holds for its whole run.
TEST_F(ProjectSettingsTest, ProjectFileSavesKeepEachOthersChangesBesideALockedProjectFolder)
{
    const std::string pf = project_ + "/vexlo.project";
    ASSERT_TRUE(ProjectFile(pf).Save());
    const int held = ::open(project_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    using Setter = void (ProjectFile::*)(const std::string&);
    const Setter setters[] = {&ProjectFile::SetDescription, &ProjectFile::SetUser, &ProjectFile::SetSurveyType,
                              &ProjectFile::SetJobNumber};
    constexpr int kSaves = 20;
    std::vector<pid_t> savers;
    for (size_t k = 0; k < std::size(setters); ++k) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(held); // the driver's lock stays the parent's
            bool saved = true;
            for (int i = 0; i < kSaves; ++i) {
                ProjectFile file(pf);
                (file.*setters[k])("saver " + std::to_string(k) + " save " + std::to_string(i));
                saved = file.Save() && saved;
            }
            ::_exit(saved ? 0 : 1);
        }
        savers.push_back(child);
    }
    {
        vexlo_test::HangGuard guard("saves of the project file beside a locked project folder");
        for (const pid_t child : savers) {
            int status = -1;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    }
    ::close(held);
    const ProjectFile file(pf);
    const std::string last = " save " + std::to_string(kSaves - 1);
    EXPECT_EQ(file.GetDescription().value_or(""), "saver 0" + last);
    EXPECT_EQ(file.GetUser().value_or(""), "saver 1" + last);
    EXPECT_EQ(file.GetSurveyType().value_or(""), "saver 2" + last);
    EXPECT_EQ(file.GetJobNumber().value_or(""), "saver 3" + last);
}

TEST_F(ProjectSettingsTest, ReloadSignalledFromAnotherProcess)
{
    const std::string path = make("live.scn", 11, {"user=one"});
    name_in_store(path);
    CProjectSettings watched(true, 0);
    const auto first = watched.Snapshot();
    ASSERT_STREQ(first->m_strUser, "one");
    fs::remove(project_ + "/vexlo.project");
    make("live.scn", 11, {"user=two"});

    ASSERT_EQ(run_in_child([] {
                  auto event = ipc::Event::Create("Console_Global_Settings");
                  return event && event->Set() ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(eventually([&] { return std::string(watched.Snapshot()->m_strUser) == "two"; }));
    // A snapshot handed out earlier never changes under its reader.
    EXPECT_STREQ(first->m_strUser, "one");
    auto event = ipc::Event::Create("Console_Global_Settings");
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(eventually([&] { return !event->IsSet(); }));

    // A failing reload leaves the event set for the others and the watcher still stops.
    {
        const std::string doomed = make("doomed.scn", 11);
        CProjectSettings failing(true, 0);
        ASSERT_NE(failing.LoadProjectSettingsFile(doomed.c_str()), 0);
        fs::remove(doomed);
        event->Set();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(event->IsSet());
    }
    event->Reset();
}

} // namespace
