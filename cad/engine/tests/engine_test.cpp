// The engine's contract, call group by call group, and its project and lock files.
#include "cad/engine/engine_crc.h"
#include "cad/engine/engine_file.h"
#include "cad/engine/engine_model.h"
#include "cad/engine/tm_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a reset engine with an empty project open and a directory of its own. The TM
// calls act on the engine's current project, so the tests pass no project to them; those that need
// its records directly take them from current().
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Vexlo::TmEngine::reset_engine();
        // The process id and the test name keep test programs running at the same time out of each
        // other's files. A directory left by an earlier process with the same id is removed before
        // use.
        dir = fs::temp_directory_path() / ("cad_engine_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        int32_t lock = 0;
        ASSERT_EQ(TM_NewProject((dir / "p.pro").c_str(), &lock), kTmOk);
        EXPECT_EQ(lock, 1);
    }
    void TearDown() override
    {
        // The engine lets go of its project before the directory that belongs to it is deleted.
        Vexlo::TmEngine::reset_engine();
        fs::remove_all(dir);
    }
    // Returns the record number and hands out the point number through the pointer. The two are
    // separate sequences: records of all types share the first, points alone use the second. The
    // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    int32_t point(double x, double y, double z, int32_t layer = 0, int32_t* number = nullptr)
    {
        int32_t n = 0;
        int32_t r = 0;
        EXPECT_EQ(TM_NewPtRec(x, y, z, layer, 0, 0, &n, &r), kTmOk);
        if (number != nullptr) {
            *number = n;
        }
        return r;
    }
    fs::path dir;
};

// Runs the script through the shell and returns what it prints. The script stands between single
// quotes, so it must not contain one; callers write their Python strings with double quotes. Error
// output is merged in, so a failure to start python3 ends up in the text that the caller compares.
std::string run_python(const std::string& script)
{
    const std::string command = "python3 -c '" + script + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    std::string out;
    char buf[256];
    // A line longer than the buffer arrives in several pieces, which the appending joins again.
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
        out += buf;
    }
    ::pclose(pipe);
    return out;
}

} // namespace

TEST_F(EngineTest, LayerCallsRefuseBadNamesAndKeepIndices)
{
    struct Case {
        const char* name;
        int32_t code;
    };
    int32_t index = -1;
    ASSERT_EQ(TM_NewLayer(1, 2, 0, 1, 0, 1, 0, "SURVEYLINES", &index), kTmOk);
    // The first new layer gets index 1 because layer 0 is there from the start; it is also the one
    // that cannot be deleted, as checked below.
    EXPECT_EQ(index, 1);
    const Case cases[] = {
        {"", kTmBadArgument},                   // empty
        {"ABCDEFGHIJKLMNOPQ", kTmBadArgument},  // 17 characters
        {"surveylines", kTmNameInUse},          // same name, other case
        {"ABCDEFGHIJKLMNOP", kTmOk},            // 16 characters
    };
    for (const Case& c : cases) {
        // A separate output keeps index at 1, the value that the lookups after the loop are
        // compared with.
        int32_t out = -1;
        EXPECT_EQ(TM_NewLayer(1, 1, 0, 1, 0, 1, 0, c.name, &out), c.code) << c.name;
    }
    EXPECT_EQ(TM_NewLayer(1, 1, 0, 1, 0, 1, 0, nullptr, &index), kTmBadArgument);
    EXPECT_EQ(TM_GetLayerIndex("SurveyLines", &index), kTmOk);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(TM_DeleteLayer(0), kTmBadArgument);
    // A layer holding objects is not deleted; after deleting them, higher layers move down.
    const int32_t rec = point(1, 2, 3, 1);
    int32_t highest = -1;
    // The accepted 16-character name took index 2, so TOP becomes layer 3. Once layer 1 is gone,
    // its point must report layer 2.
    ASSERT_EQ(TM_NewLayer(1, 1, 0, 1, 0, 1, 0, "TOP", &highest), kTmOk);
    const int32_t top_rec = point(4, 5, 6, highest);
    EXPECT_EQ(TM_DeleteLayer(1), kTmBadArgument);
    EXPECT_EQ(TM_DeleteObjectsOnLayer(0, 1), kTmOk);
    EXPECT_EQ(TM_ValidRec(rec, 0), kTmNoRecord);
    // The deleted record has not been compressed away yet. Only live objects keep a layer from
    // being deleted.
    EXPECT_EQ(TM_DeleteLayer(1), kTmOk);
    int32_t type, layer, colour, a, link, b, c, status, count;
    ASSERT_EQ(TM_GetRecInfo(top_rec, &type, &layer, &colour, &a, &link, &b, &c, &status, &count), kTmOk);
    EXPECT_EQ(layer, highest - 1);
}

TEST_F(EngineTest, RecordNumbersStayStableUntilCompression)
{
    int32_t n1 = 0, n2 = 0, n3 = 0;
    const int32_t r1 = point(0, 0, 0, 0, &n1);
    const int32_t r2 = point(10, 0, 0, 0, &n2);
    const int32_t r3 = point(20, 0, 0, 0, &n3);
    // The set skips the middle point, so deleting that point does not touch the set, while
    // compression has to renumber the set's second entry.
    const int32_t numbers[] = {n1, n3};
    int32_t set = 0;
    ASSERT_EQ(TM_NewSetRec(0, 0, 2, numbers, &set), kTmOk);
    ASSERT_EQ(TM_DeleteRecs(r2), kTmOk);
    EXPECT_EQ(TM_ValidRec(r2, 0), kTmNoRecord);
    EXPECT_EQ(TM_ValidRec(r3, 0), kTmOk);
    // Deleting the record also ends its point number, although both numbers stay taken until
    // compression.
    EXPECT_EQ(TM_ValidPoint(n2), kTmNoPoint);
    int32_t count = 0;
    TM_GetObjectCount(&count);
    EXPECT_EQ(count, 4); // the tombstone keeps its number
    int32_t first = 0;
    TM_FirstAvailablePt(&first);
    EXPECT_EQ(first, 4); // point numbers are not reused before compression
    ASSERT_EQ(TM_CompressProject(), kTmOk);
    TM_GetObjectCount(&count);
    EXPECT_EQ(count, 3);
    // The SET follows its points' new numbers.
    int32_t p = 0, rec = 0;
    // The set was record 4. With the tombstone gone, the two live points are records 1 and 2 and
    // the set is record 3. Its second entry is recognised by the coordinate x = 20, since its
    // number may have changed.
    ASSERT_EQ(TM_GetSetPoint(2 + 1, 2, &p), kTmOk);
    ASSERT_EQ(TM_PtNum2PtRec(p, &rec), kTmOk);
    double x, y, z;
    ASSERT_EQ(TM_GetPtXyz(p, &x, &y, &z), kTmOk);
    EXPECT_EQ(x, 20.0);
    (void)r1;
}

TEST_F(EngineTest, SetControlPointsByPosition)
{
    int32_t numbers[4];
    for (int i = 0; i < 4; ++i) {
        point(i, 0, 0, 0, &numbers[i]);
    }
    int32_t set = 0;
    ASSERT_EQ(TM_NewSetRec(0, 0, 2, numbers, &set), kTmOk);
    struct Case {
        int32_t position;
        int32_t number;
        int32_t code;
    };
    // The cases run in order on the same set and build on each other. Starting from points 1, 2,
    // the append gives 1, 2, 3 and the insertion at the front gives -4, 1, 2, 3. With four
    // entries, position 5 would still be an append and 6 is refused.
    const Case cases[] = {
        {kTmSetAppend, numbers[2], kTmOk}, // end
        {1, -numbers[3], kTmOk},           // front, as a radius point
        {6, numbers[0], kTmBadArgument},   // beyond count + 1
        {0, numbers[0], kTmBadArgument},
        {2, 99, kTmNoPoint},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TM_SetAddPt(0, set, c.position, c.number), c.code) << c.position;
    }
    int32_t got = 0;
    ASSERT_EQ(TM_GetSetPoint(set, 1, &got), kTmOk);
    EXPECT_EQ(got, -numbers[3]);
    ASSERT_EQ(TM_GetSetPoint(set, 4, &got), kTmOk);
    EXPECT_EQ(got, numbers[2]);
    EXPECT_EQ(TM_GetSetPoint(set, 5, &got), kTmBadArgument);
    // The last two arguments are the first and the last position. Read as a start and a count, 3
    // and 2 would fit the four entries; as a range they run backwards and are refused.
    EXPECT_EQ(TM_SetDelPt(0, set, 3, 2), kTmBadArgument);
    EXPECT_EQ(TM_SetDelPt(0, set, 1, 1), kTmOk);
    // Deleting position 1 removed the radius point and left 1, 2, 3. Reversed, this is 3, 2, 1, so
    // numbers[2] comes first.
    EXPECT_EQ(TM_SetReverseElems(0, set, 1, 3), kTmOk);
    ASSERT_EQ(TM_GetSetPoint(set, 1, &got), kTmOk);
    EXPECT_EQ(got, numbers[2]);
    // A point record is not a SET.
    EXPECT_EQ(TM_GetSetPoint(1, 1, &got), kTmWrongType);
}

TEST_F(EngineTest, SelectionByLayerThenViewWalksInRecordOrder)
{
    // Layer L1 gets records 1 and 2, points in different views, and record 3, a polyline. Record 4
    // lies on layer 0 and must stay out of the selections by layer.
    int32_t layer = 0;
    ASSERT_EQ(TM_NewLayer(1, 1, 0, 1, 0, 1, 0, "L1", &layer), kTmOk);
    point(0, 0, 0, layer);
    int32_t n = 0, r = 0;
    ASSERT_EQ(TM_NewPtRec(1, 1, 1, layer, 2, 0, &n, &r), kTmOk); // view 2
    const double xy[] = {0, 0, 1, 1};
    int32_t pline = 0;
    ASSERT_EQ(TM_NewPlineRec(layer, 0, 2, xy, &pline), kTmOk);
    point(5, 5, 5, 0);
    int32_t count = 0;
    // The lower-case name still finds L1, and the type mask 2 takes its two points but not the
    // polyline.
    ASSERT_EQ(TM_SelectByLayer("l1", 2, 0, 3, 0), kTmOk);
    TM_SelectFlagCount(0, 0, &count);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(TM_SelectByView(0, 2, 0, 0, 0), kTmOk);
    TM_SelectFlagCount(0, 0, &count);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(TM_SelectByLayer("L1", kTmMaskAll, 0, 3, 0), kTmOk);
    std::vector<int32_t> walked;
    int32_t from = 1, rec = 0;
    // The search starts at from and includes it, so from has to move one past the record just
    // found; otherwise the same record would come back forever. The loop ends when no selected
    // record is left.
    while (TM_Search4SelectRec(0, 0, from, 1, &rec) == kTmOk) {
        walked.push_back(rec);
        from = rec + 1;
    }
    EXPECT_EQ(walked, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(TM_SelectByLayer("NOPE", 2, 0, 3, 0), kTmNoLayer);
    // The three records selected before are no longer flagged: a selection by an unknown layer
    // name fails and still leaves nothing selected.
    TM_SelectFlagCount(0, 0, &count);
    EXPECT_EQ(count, 0);
}

TEST_F(EngineTest, AttributesFollowTheirDefinitions)
{
    const fs::path adf = dir / "defs.adf";
    // The stream is a temporary, closed at the end of the statement, so the whole text is in the
    // file before the engine loads it.
    std::ofstream(adf) << "[PointTML]\nkp double\nsetrec int\n[Comments]\ncomment1 string\n";
    ASSERT_EQ(TM_LoadAttribDefFile(adf.c_str()), kTmOk);
    int32_t defs = 0;
    TM_GetNumAttribDefs(&defs);
    // Definitions are counted by bracketed section, not by field. PointTML is definition 0 with
    // two fields and Comments is definition 1.
    EXPECT_EQ(defs, 2);
    const int32_t rec = point(0, 0, 0);
    int32_t has = -1;
    ASSERT_EQ(TM_RecHasAttribute(0, rec, &has), kTmOk);
    EXPECT_EQ(has, 0);
    double kp = 0;
    // A field that is defined but has never been put on this record is reported as absent, not as
    // zero.
    EXPECT_EQ(TM_GetDblAttrib(0, "kp", rec, 1, &kp), kTmNoAttribute);
    // Putting one field attaches the whole block of the definition to the record, which is why kp
    // can be read afterwards although it was never set.
    ASSERT_EQ(TM_PutIntAttrib(0, "setrec", rec, 1, 7), kTmOk);
    ASSERT_EQ(TM_RecHasAttribute(0, rec, &has), kTmOk);
    EXPECT_EQ(has, 1);
    // The other fields of the definition exist from then on, zero.
    EXPECT_EQ(TM_GetDblAttrib(0, "kp", rec, 1, &kp), kTmOk);
    EXPECT_EQ(kp, 0.0);
    EXPECT_EQ(TM_PutDblAttrib(0, "setrec", rec, 1, 1.0), kTmNoAttribute); // wrong kind
    // A NaN is refused on the way in, so a put cannot store a value that fails when the project is
    // written and read again.
    EXPECT_EQ(TM_PutDblAttrib(0, "kp", rec, 1, NAN), kTmBadArgument);
    EXPECT_EQ(TM_PutDblAttrib(5, "kp", rec, 1, 1.0), kTmNoAttribute);
    const std::string long_text(400, 'x');
    // The width 256 counts the terminator, so 255 of the 400 characters are kept and the call
    // still succeeds.
    ASSERT_EQ(TM_PutStringAttrib(1, "comment1", rec, 1, 256, long_text.c_str()), kTmOk);
    char text[256];
    ASSERT_EQ(TM_GetStringAttrib(1, "comment1", rec, 1, 256, text), kTmOk);
    EXPECT_EQ(std::strlen(text), 255u);
    // The block layout: kp at 0, setrec at 8, size rounded to 16.
    unsigned char block[16];
    // The double takes 8 bytes and the int 4, and the 12 are rounded up to 16. A buffer of 15 is
    // refused instead of being filled in part.
    EXPECT_EQ(TM_GetAttribBuffer(0, rec, 1, 15, block), kTmBadArgument);
    ASSERT_EQ(TM_GetAttribBuffer(0, rec, 1, 16, block), kTmOk);
    int32_t setrec = 0;
    std::memcpy(&setrec, block + 8, 4);
    EXPECT_EQ(setrec, 7);
    // Malformed files change nothing.
    for (const char* bad : {"kp double\n", "[X]\nkp float\n", "[X]\nkp double extra\n", "[X]\nkp double\nkp int\n"}) {
        // In turn: a field before any section, an unknown type, a third word on a line, and a
        // field defined twice in one section. A rejected file must leave the two earlier
        // definitions in force.
        std::ofstream(adf) << bad;
        EXPECT_EQ(TM_LoadAttribDefFile(adf.c_str()), kTmFormatError) << bad;
    }
    TM_GetNumAttribDefs(&defs);
    EXPECT_EQ(defs, 2);
}

TEST_F(EngineTest, ProjectFileRoundTripsAndItsHeaderReadsWithPythonStruct)
{
    int32_t layer = 0;
    ASSERT_EQ(TM_NewLayer(3, 4, 0, 1, 0, 1, 0, "SURVEYLINES", &layer), kTmOk);
    const fs::path adf = dir / "defs.adf";
    std::ofstream(adf) << "[PointTML]\nkp double\nsetrec int\n[HyperLink]\nhyperlink string\n";
    ASSERT_EQ(TM_LoadAttribDefFile(adf.c_str()), kTmOk);
    int32_t n1 = 0, n2 = 0;
    const int32_t r1 = point(1.5, 2.5, -3.25, layer, &n1);
    point(4, 5, 6, layer, &n2);
    // The negative number marks a radius point. Its sign must survive the file, which is checked
    // after reading.
    const int32_t numbers[] = {n1, -n2};
    int32_t set = 0;
    ASSERT_EQ(TM_NewSetRec(layer, 0, 2, numbers, &set), kTmOk);
    // The name ends in a single byte above 127. It has to come back unchanged, so names are
    // carried as bytes and not checked or converted as UTF-8.
    ASSERT_EQ(TM_PutRecName(set, 80, "Line \xe9"), kTmOk);
    ASSERT_EQ(TM_PutDblAttrib(0, "kp", r1, 1, 0.125), kTmOk);
    ASSERT_EQ(TM_PutStringAttrib(1, "hyperlink", set, 1, 256, "http://x"), kTmOk);
    int32_t text = 0;
    ASSERT_EQ(TM_NewTextRec(1, 2, 3, 3.0, 0, 1, 0, 2, 0, 15, 0, 0, 0, 2, 0, 5, "hello", &text), kTmOk);
    ASSERT_EQ(TM_DeleteRecs(text), kTmOk); // a tombstone travels too
    ASSERT_EQ(TM_SetAppVersion(5, 700), kTmOk);
    int32_t lock = 0;
    const fs::path path = dir / "p.pro";
    ASSERT_EQ(TM_WriteProject(0, path.c_str(), &lock), kTmOk);
    EXPECT_EQ(lock, 1);
    EXPECT_FALSE(fs::exists(dir / "p.plk")); // the lock file is removed afterwards
    // The temporary file that the project is written through must be gone once the write has
    // succeeded.
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
    // Independent oracle: Python's struct and zlib read the header.
    const std::string py = "import struct,zlib; b=open(\"" + path.string() +
                           "\",\"rb\").read(); h=struct.unpack(\"<8sIIiiIIIIIiII8s\",b[:64]); "
                           "print(h[0][:7].decode(), h[1], h[3], h[4], h[5], h[6], h[7], h[8], h[11]==len(b)-64, "
                           "h[12]==zlib.crc32(b[64:]))";
    const std::string out = run_python(py);
    // Without python3 the output lacks the magic, and the test is skipped only if the environment
    // variable allows it. Otherwise the comparison below fails and shows the shell's message.
    if (out.find("VXTMPRJ") == std::string::npos && std::getenv("VEXLO_ALLOW_MISSING_ORACLES") != nullptr) {
        GTEST_SKIP() << "python3 missing: " << out;
    }
    // After the magic come the revision 1 and the application version 5 and 700. The 4 counts
    // records, with the deleted text among them, and the 2 after it counts points. The last two
    // fields are the body's length and its CRC, both taken over the bytes from 64 on.
    EXPECT_EQ(out, "VXTMPRJ 1 5 700 2 2 4 2 True True\n");
    // Closing first makes sure that what is checked below comes out of the file and not from the
    // project still in memory.
    ASSERT_EQ(TM_CloseProject(), kTmOk);
    ASSERT_EQ(TM_ReadProject(path.c_str(), &lock), kTmOk);
    char name[81];
    ASSERT_EQ(TM_GetRecName(set, 81, name), kTmOk);
    EXPECT_STREQ(name, "Line \xe9");
    double x, y, z, kp = 0;
    ASSERT_EQ(TM_GetPtXyz(n1, &x, &y, &z), kTmOk);
    // The stored values -3.25 and 0.125 are exact in binary, so they can be compared without a
    // tolerance.
    EXPECT_EQ(z, -3.25);
    ASSERT_EQ(TM_GetDblAttrib(0, "kp", r1, 1, &kp), kTmOk);
    EXPECT_EQ(kp, 0.125);
    int32_t got = 0;
    ASSERT_EQ(TM_GetSetPoint(set, 2, &got), kTmOk);
    EXPECT_EQ(got, -n2);
    EXPECT_EQ(TM_ValidRec(text, 0), kTmNoRecord);
    int32_t values[12] = {};
    ASSERT_EQ(TM_ReadProjectHeader(path.c_str(), values), kTmOk);
    EXPECT_EQ(values[8], 4);
    EXPECT_EQ(values[9], 2);
}

TEST_F(EngineTest, DamagedProjectFilesAreRefusedAndTheOpenProjectStays)
{
    point(1, 2, 3);
    int32_t lock = 0;
    const fs::path path = dir / "p.pro";
    ASSERT_EQ(TM_WriteProject(0, path.c_str(), &lock), kTmOk);
    std::vector<uint8_t> good;
    {
        std::ifstream in(path, std::ios::binary);
        // The inner block closes the stream as soon as the bytes are in memory.
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Each case starts from its own copy of the good bytes. Byte 80 is 16 bytes into the body, so
    // flipping it leaves the header intact; byte 8 is the low byte of the revision, which turns 1
    // into 2.
    const Case cases[] = {
        {"truncated body", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
        {"header only", [](std::vector<uint8_t>& b) { b.resize(64); }},
        {"flipped body byte", [](std::vector<uint8_t>& b) { b[80] ^= 1; }},
        {"wrong magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"next revision", [](std::vector<uint8_t>& b) { b[8] = 2; }},
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        std::unique_ptr<Vexlo::TmEngine::Project> project;
        EXPECT_EQ(Vexlo::TmEngine::decode_project(bytes.data(), bytes.size(), project), kTmFormatError) << c.what;
        // A refused decode leaves the output pointer null, so a caller never gets a half-filled
        // project.
        EXPECT_EQ(project, nullptr);
    }
    std::ofstream(dir / "bad.pro", std::ios::binary) << "garbage";
    EXPECT_EQ(TM_ReadProject((dir / "bad.pro").c_str(), &lock), kTmFormatError);
    int32_t count = 0;
    ASSERT_EQ(TM_GetObjectCount(&count), kTmOk); // the open project is still there
    EXPECT_EQ(count, 1);
    // A file that cannot be opened is told apart from one that can be read but makes no sense.
    EXPECT_EQ(TM_ReadProject((dir / "missing.pro").c_str(), &lock), kTmFileError);
}

TEST_F(EngineTest, WritingWaitsForNoOneAndRefusesWhileAnotherProcessHoldsTheLock)
{
    const fs::path path = dir / "p.pro";
    point(1, 1, 1);
    int32_t lock = 0;
    ASSERT_EQ(TM_WriteProject(0, path.c_str(), &lock), kTmOk);
    const auto size_before = fs::file_size(path);
    // The second point makes the next encoding longer. An unchanged file size therefore shows that
    // a refused write left the file alone, and the growth at the end shows that the last write
    // went through.
    point(2, 2, 2);
    struct Case {
        const char* text;
        int operation;
        int32_t read_code;
        int32_t read_status;
        int32_t write_status;
    };
    // Another process holds the lock file: shared while it reads, exclusive while it writes.
    const Case cases[] = {
        {"1 other\nLocked for Read\n", LOCK_SH, kTmOk, 1, 5},
        {"1 other\nLocked for Write\n", LOCK_EX, kTmLocked, 6, 6},
    };
    for (const Case& c : cases) {
        int ready[2];
        // The pipe tells the parent when the lock is held. Without it the parent could try to
        // write before the child has reached flock, and the result would depend on timing.
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        // The child leaves through _exit, so it does not go on to run the rest of the test program
        // or its clean-up. It sleeps with the lock held until the parent kills it, which also ends
        // the lock.
        if (child == 0) {
            // The file is not truncated: the second child writes over the text that the first one
            // left. Its own text is one character longer, so nothing of the old text remains.
            const int fd = ::open((dir / "p.plk").c_str(), O_RDWR | O_CREAT, 0644);
            if (::write(fd, c.text, std::strlen(c.text)) < 0 || ::flock(fd, c.operation) != 0 ||
                ::write(ready[1], "x", 1) != 1) {
                ::_exit(1);
            }
            ::sleep(30);
            ::_exit(0);
        }
        char x;
        ASSERT_EQ(::read(ready[0], &x, 1), 1);
        int32_t status = 0;
        EXPECT_EQ(TM_WriteProject(0, path.c_str(), &status), kTmLocked) << c.text;
        EXPECT_EQ(status, c.write_status) << c.text;
        EXPECT_EQ(fs::file_size(path), size_before) << "nothing was written";
        std::unique_ptr<Vexlo::TmEngine::Project> read_back;
        // This reads into a separate project instead of calling TM_ReadProject, so the open
        // project keeps its unsaved second point for the writes that follow. A reader can share
        // the lock with another reader but not with a writer.
        EXPECT_EQ(Vexlo::TmEngine::read_project_file(path.string(), read_back, status), c.read_code) << c.text;
        EXPECT_EQ(status, c.read_status) << c.text;
        EXPECT_TRUE(fs::exists(dir / "p.plk")) << "a held lock file is never removed";
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    // The holder ended: its file is left over from this host ("other" is not a host name here,
    // so it counts as another user's and is respected).
    int32_t status = 0;
    // Nobody holds the lock now, yet the file alone is enough to refuse the write, with status 4
    // in place of the 5 and 6 given for a held lock. Removing the file by hand makes the way free
    // again.
    EXPECT_EQ(TM_WriteProject(0, path.c_str(), &status), kTmLocked);
    EXPECT_EQ(status, 4);
    fs::remove(dir / "p.plk");
    EXPECT_EQ(TM_WriteProject(0, path.c_str(), &status), kTmOk);
    EXPECT_EQ(status, 1);
    EXPECT_GT(fs::file_size(path), size_before);
}

// A lock file that a save of this host left when it ended is taken over by the next write (3) and
// removed after it; another user's, left the same way, is respected (4): nothing is written, and
// its file keeps its owner and text. Before, another user's lock file was taken over, its text
// written by this process.
TEST_F(EngineTest, ALeftLockOfThisHostIsTakenOverAndAnotherUsersIsRespected)
{
    const fs::path path = dir / "p.pro";
    const fs::path lock = dir / "p.plk";
    point(1, 1, 1);
    // The buffer starts as zeros and one byte is kept back, so the name is terminated even if
    // gethostname cuts it off.
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    // The first line has the form of a number and a host name. With this host's name, and no
    // process holding a lock on the file, it counts as left over.
    const std::string text = "12 " + std::string(host) + "\nLocked for Write\n";
    std::ofstream(lock) << text;
    int32_t status = 0;
    ASSERT_EQ(TM_WriteProject(0, path.c_str(), &status), kTmOk);
    EXPECT_EQ(status, 3);
    EXPECT_FALSE(fs::exists(lock));
    // Only the superuser can give a file to another user. The takeover above has already been
    // checked when the rest is skipped.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's lock file needs the superuser";
    }
    const auto size_before = fs::file_size(path);
    point(2, 2, 2);
    std::ofstream(lock) << text;
    // The text is the same as in the first half, so the owner is the only thing that can make the
    // engine decide differently.
    ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
    EXPECT_EQ(TM_WriteProject(0, path.c_str(), &status), kTmLocked);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(fs::file_size(path), size_before) << "nothing was written";
    struct stat st{};
    // lstat looks at the entry itself, so a link put in its place would not be mistaken for the
    // untouched file.
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    std::ifstream in(lock);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

// Links planted in the places of the temporary file and of the lock file (to a file of the user,
// or to nothing) are never followed: the first is passed over, the second refuses the write; the
// targets keep their bytes and nothing is created through a dangling link.
TEST_F(EngineTest, LinksInThePlacesOfTheTemporaryAndLockFilesAreNotFollowed)
{
    const fs::path path = dir / "p.pro";
    const fs::path victim = dir / "notes.txt";
    const fs::path nowhere = dir / "nowhere";
    std::ofstream(victim) << "the user's notes\n";
    const auto victim_size = fs::file_size(victim);
    point(1, 1, 1);
    // The name ends in this process's id, the form in which the writer is expected to try its
    // temporary file first. The write must then succeed under another name and leave the link in
    // place.
    const fs::path temp_link = dir / ("p.pro.tmp" + std::to_string(::getpid()));
    fs::create_symlink(victim, temp_link);
    int32_t status = 0;
    ASSERT_EQ(TM_WriteProject(0, path.c_str(), &status), kTmOk);
    EXPECT_TRUE(fs::is_symlink(temp_link));
    EXPECT_EQ(fs::file_size(victim), victim_size);
    const auto size_before = fs::file_size(path);
    point(2, 2, 2);
    // One target exists and one does not. Opening the first through the link would change the
    // notes, and creating a file through the second would make nowhere appear; both are checked
    // after the loop.
    for (const fs::path& target : {victim, nowhere}) {
        SCOPED_TRACE(target);
        // On the first pass there is normally nothing to remove. On the second pass this removes
        // the link itself, not the file it points to.
        fs::remove(dir / "p.plk");
        fs::create_symlink(target, dir / "p.plk");
        EXPECT_EQ(TM_WriteProject(0, path.c_str(), &status), kTmFileError);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(fs::file_size(path), size_before) << "nothing was written";
        EXPECT_TRUE(fs::is_symlink(dir / "p.plk"));
    }
    EXPECT_EQ(fs::file_size(victim), victim_size);
    EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(EngineTest, PolysegArcsFollowTheRadiusSign)
{
    // Centre (1, -sqrt 3) right of the chord (0,0) -> (2,0): radius +2, the arc bulges north.
    int32_t a = 0, b = 0, c = 0;
    // The entry between the two end points is the centre, marked by its negative number. It lies
    // sqrt(1 + 3) = 2 from both ends, so the three entries make a single arc.
    point(0, 0, 0, 0, &a);
    point(1, -std::sqrt(3.0), 0, 0, &c);
    point(2, 0, 0, 0, &b);
    const int32_t numbers[] = {a, -c, b};
    int32_t set = 0;
    ASSERT_EQ(TM_NewSetRec(0, 0, 3, numbers, &set), kTmOk);
    int32_t count = 0, type = 0, ps = 0;
    ASSERT_EQ(TM_ComputePolysegRec(set, 0, 0.0, &count, &type, &ps), kTmOk);
    EXPECT_EQ(count, 1);
    // The chord is as long as the radius, which makes the sweep 60 degrees and the arc 2 * pi / 3,
    // about 2.094.
    const double length = 2.0 * M_PI / 3.0; // r = 2, sweep 60 degrees
    double x, y, z, east, north;
    // Half-way along is the top of the arc, 2 above the centre: y = 2 - sqrt(3), about 0.268.
    // There the arc runs due east, so the direction is (1, 0).
    ASSERT_EQ(TM_LocateStationOnPolyseg(ps, length / 2.0, &x, &y, &z, &east, &north), kTmOk);
    EXPECT_NEAR(x, 1.0, 1e-12);
    EXPECT_NEAR(y, 2.0 - std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(east, 1.0, 1e-12);
    EXPECT_NEAR(north, 0.0, 1e-12);
    // A station past the end is not found; it is neither clamped to the end nor extrapolated.
    EXPECT_EQ(TM_LocateStationOnPolyseg(ps, length + 0.1, &x, &y, &z, &east, &north), kTmNotFound);
    // Offset 1 to the right: towards the centre, radius 1, same centre.
    int32_t off = 0;
    ASSERT_EQ(TM_OffsetPolyseg(ps, 1.0, &off), kTmOk);
    // The offset arc has radius 1 and the same 60 degrees, so it is pi / 3 long and its middle is
    // at pi / 6. That point is 1 above the centre, at about y = -0.732.
    ASSERT_EQ(TM_LocateStationOnPolyseg(off, M_PI / 6.0, &x, &y, &z, &east, &north), kTmOk);
    EXPECT_NEAR(x, 1.0, 1e-12);
    EXPECT_NEAR(y, 1.0 - std::sqrt(3.0), 1e-12);
    int32_t too_far = 0;
    // An offset of 2.5 towards the centre would turn the radius 2 into -0.5, so no arc is left to
    // return.
    EXPECT_EQ(TM_OffsetPolyseg(ps, 2.5, &too_far), kTmGeometry);
    EXPECT_EQ(TM_DeletePolyseg(ps), kTmOk);
    EXPECT_EQ(TM_DeletePolyseg(ps), kTmNoPolyseg);
    // The offset result has a handle of its own and is deleted separately.
    TM_DeletePolyseg(off);
}

TEST_F(EngineTest, CallsWithoutAProjectFail)
{
    TM_CloseProject();
    int32_t out = 0;
    double d = 0;
    EXPECT_EQ(TM_NumLayers(&out), kTmNoProject);
    EXPECT_EQ(TM_NewPtRec(0, 0, 0, 0, 0, 0, &out, &out), kTmNoProject);
    // Neither the field kp nor record 1 exists here, yet the answer is kTmNoProject: the lack of a
    // project is reported ahead of bad arguments.
    EXPECT_EQ(TM_GetDblAttrib(0, "kp", 1, 1, &d), kTmNoProject);
    int32_t lock = 0;
    EXPECT_EQ(TM_WriteProject(0, "x.pro", &lock), kTmNoProject);
}

TEST_F(EngineTest, AnyProjectWrittenReadsBackToTheSameBytes)
{
    // A seeded random mix of the engine's changes; after each round the project written and read
    // back encodes to exactly the bytes it was written from.
    const fs::path adf = dir / "defs.adf";
    std::ofstream(adf) << "[PointTML]\nkp double\nsetrec int\n[Comments]\ncomment1 string\n";
    ASSERT_EQ(TM_LoadAttribDefFile(adf.c_str()), kTmOk);
    uint32_t seed = 12345;
    // Gives a number from 0 to n - 1. The low 8 bits are dropped because in a generator that works
    // modulo a power of two they repeat after a short period.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    std::vector<int32_t> numbers;
    const fs::path path = dir / "p.pro";
    for (int round = 0; round < 20; ++round) {
        for (int op = 0; op < 50; ++op) {
            int32_t count = 0;
            TM_GetObjectCount(&count);
            // The record can be of any type or already deleted, and is 0 in an empty project. Most
            // operations below therefore ignore their result: a refused call is as good a step as
            // an accepted one, as long as the project still writes and reads back.
            const int32_t rec = count > 0 ? static_cast<int32_t>(next(static_cast<uint32_t>(count))) + 1 : 0;
            switch (next(8)) {
            case 0:
            case 1: {
                int32_t n = 0, r = 0;
                // Numbers are added but never taken out, so a later set may ask for a point that
                // has been deleted in the meantime. The engine may refuse it.
                if (TM_NewPtRec(next(1000) * 0.25, next(1000) * 0.5, -1.0 * next(50), 0, 0, 0, &n, &r) == kTmOk) {
                    numbers.push_back(n);
                }
                break;
            }
            case 2:
                if (numbers.size() >= 2) {
                    const int32_t pts[] = {numbers[next(static_cast<uint32_t>(numbers.size()))],
                                           -numbers[next(static_cast<uint32_t>(numbers.size()))]};
                    int32_t set = 0;
                    TM_NewSetRec(0, 0, 2, pts, &set);
                }
                break;
            case 3: TM_DeleteRecs(rec); break;
            case 4: TM_PutDblAttrib(0, "kp", rec, 1, next(100) * 0.001); break;
            case 5: TM_PutStringAttrib(1, "comment1", rec, 1, 256, next(2) ? "note" : ""); break;
            case 6: TM_PutRecName(rec, 80, "name of a record"); break;
            case 7: {
                const double xy[] = {0.0, 1.0, 2.0 * next(9), 3.0};
                int32_t pl = 0;
                TM_NewPlineRec(0, 1, 2, xy, &pl);
                break;
            }
            }
        }
        if (round == 10) {
            // After compression the collected point numbers may mean other points or none. That
            // does not matter here, since no result is tied to a particular point.
            ASSERT_EQ(TM_CompressProject(), kTmOk);
        }
        // Encoded before the write, so a write that altered the project on the way would show up
        // in the comparison.
        const auto before = Vexlo::TmEngine::encode_project(*Vexlo::TmEngine::current());
        int32_t lock = 0;
        ASSERT_EQ(TM_WriteProject(0, path.c_str(), &lock), kTmOk);
        // The project read back replaces the open one, and the next round goes on changing it.
        // Errors in what a read restores can thus also appear in later rounds.
        ASSERT_EQ(TM_ReadProject(path.c_str(), &lock), kTmOk);
        EXPECT_EQ(Vexlo::TmEngine::encode_project(*Vexlo::TmEngine::current()), before) << "round " << round;
    }
}

TEST_F(EngineTest, PointLabelsReadBackBitForBitWhetherOrNotTheyDifferFromTheDefault)
{
    // A point whose label has the default value holds no payload of its own after reading; any
    // other label, even one that differs from the default only in the sign of a zero, must still
    // be written back as it was read.
    struct Case {
        const char* what;
        Vexlo::TmEngine::PointLabel label;
    };
    // The members are the size, the doubles, the ints and the presence flag, in this order. Three
    // cases carry a value or a signed zero although the flag is false, which a writer or reader
    // that looks at the flag alone would lose.
    const Case cases[] = {
        {"default", {}},
        {"negative zero size", {-0.0, {}, {}, false}},
        {"value without presence", {0.0, {0.0, 0.0, 1.5, 0.0}, {}, false}},
        {"int without presence", {0.0, {}, {0, 0, 0, 0, 0, 7}, false}},
        {"present", {0.1, {}, {0, 0, 1, 107, 0, 0}, true}},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        point(1.0 + static_cast<double>(k), 2, 3);
    }
    Vexlo::TmEngine::Project& p = *Vexlo::TmEngine::current();
    // The label is set directly in the record, since the point is to reach states that need not
    // come from the TM calls. One point was made for each case, so record k holds case k.
    for (size_t k = 0; k < std::size(cases); ++k) {
        p.records[k].edit().label = cases[k].label;
    }
    const auto bytes = Vexlo::TmEngine::encode_project(p);
    std::unique_ptr<Vexlo::TmEngine::Project> back;
    ASSERT_EQ(Vexlo::TmEngine::decode_project(bytes.data(), bytes.size(), back), kTmOk);
    EXPECT_EQ(Vexlo::TmEngine::encode_project(*back), bytes);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Vexlo::TmEngine::PointLabel& got = back->records[k].data().label;
        // -0.0 == 0.0 is true, so only the sign bit can show whether the negative zero survived.
        EXPECT_EQ(std::signbit(got.size), std::signbit(cases[k].label.size)) << cases[k].what;
        EXPECT_EQ(got.d[2], cases[k].label.d[2]) << cases[k].what;
        EXPECT_EQ(got.i[5], cases[k].label.i[5]) << cases[k].what;
        EXPECT_EQ(got.present, cases[k].label.present) << cases[k].what;
    }
    // The first record was opened with edit() before encoding, but its label has the default
    // value, and after decoding it takes no memory of its own.
    EXPECT_FALSE(back->records[0].has_payload());
}

TEST_F(EngineTest, RecordsCutByTheReadPiecesReadBackFromTheFileAsWritten)
{
    // A file is read in pieces of some tens of kilobytes: with names of every length and labels
    // of every kind, record headers, names and labels fall across the cuts at many offsets.
    Vexlo::TmEngine::Project& p = *Vexlo::TmEngine::current();
    for (int32_t i = 0; i < 6000; ++i) {
        const int32_t r = point(100.0 + i, 200.0 - i, -0.5 * (i % 11));
        Vexlo::TmEngine::Record& rec = p.records[static_cast<size_t>(r - 1)];
        // The lengths run from 0 to 16, so the records differ in size and the cuts between pieces
        // move through them from one piece to the next.
        rec.name = std::string(static_cast<size_t>(i % 17), static_cast<char>('A' + i % 26));
        // One record in three keeps the default label. Of the others, half are marked present and
        // half carry values without the mark, and the value of 1 + i makes sure that none of them
        // equals the default.
        if (i % 3 != 0) {
            Vexlo::TmEngine::PointLabel& label = rec.edit().label;
            label.present = i % 3 == 1;
            label.size = i % 5 == 0 ? -0.0 : 0.25 * (i % 5);
            label.d[static_cast<size_t>(i % 4)] = 1.0 + i;
            label.i[static_cast<size_t>(i % 6)] = i;
        }
    }
    const auto expected = Vexlo::TmEngine::encode_project(p);
    // More than 900 KB guarantees many cuts at pieces of some tens of kilobytes.
    ASSERT_GT(expected.size(), size_t{900} << 10);
    const fs::path path = dir / "cut.pro";
    int32_t lock = 0;
    ASSERT_EQ(TM_WriteProject(0, path.c_str(), &lock), kTmOk);
    // The expected bytes were taken before this point; p belongs to the closed project and is not
    // used any more.
    ASSERT_EQ(TM_CloseProject(), kTmOk);
    ASSERT_EQ(TM_ReadProject(path.c_str(), &lock), kTmOk);
    const Vexlo::TmEngine::Project& back = *Vexlo::TmEngine::current();
    EXPECT_TRUE(Vexlo::TmEngine::encode_project(back) == expected);
    ASSERT_EQ(back.records.size(), size_t{6000});
    size_t with_payload = 0;
    for (const Vexlo::TmEngine::Record& rec : back.records) {
        with_payload += rec.has_payload() ? 1 : 0;
    }
    // Of the 6000 records the 2000 with i divisible by 3 have the default label, which leaves
    // 4000.
    EXPECT_EQ(with_payload, size_t{4000}); // the default labels hold none
}

TEST_F(EngineTest, NonFiniteCoordinatesAndLabelValuesAreRefusedEvenUnderAGoodCrc)
{
    // Each value is found by its bytes in the encoded body, replaced, and the CRC made good
    // again: only the field checks can refuse the file, from memory and from disk alike.
    const double kX = 1234.5, kLabelSize = 0.375, kLabelD = 777.25;
    const int32_t r = point(kX, 2, 3);
    Vexlo::TmEngine::Project& p = *Vexlo::TmEngine::current();
    p.records[static_cast<size_t>(r - 1)].edit().label.size = kLabelSize;
    p.records[static_cast<size_t>(r - 1)].edit().label.d[3] = kLabelD;
    const auto good = Vexlo::TmEngine::encode_project(p);
    struct Case {
        const char* what;
        double value;
        double replacement;
    };
    const Case cases[] = {
        {"x NaN", kX, std::nan("")},
        {"x infinite", kX, HUGE_VAL},
        {"label size infinite", kLabelSize, -HUGE_VAL},
        {"label value NaN", kLabelD, std::nan("")},
        {"label value unchanged", kLabelD, kLabelD},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        uint8_t pattern[8];
        std::memcpy(pattern, &c.value, 8);
        // The search skips the 64 header bytes. It compares the bytes of the double as they lie in
        // memory, so it relies on the file storing them in the same order.
        const auto at = std::search(bytes.begin() + 64, bytes.end(), std::begin(pattern), std::end(pattern));
        ASSERT_NE(at, bytes.end()) << c.what;
        std::memcpy(&*at, &c.replacement, 8);
        const uint32_t crc = Vexlo::TmEngine::crc32(0, bytes.data() + 64, bytes.size() - 64);
        // The header keeps the CRC of the body at byte 52, and the header itself is not covered by
        // it.
        std::memcpy(bytes.data() + 52, &crc, 4);
        // The unchanged value is the control: it goes through the same search, replacement and new
        // CRC and must be accepted, which shows that a refusal comes from the value and not from
        // the patching.
        const int32_t want = std::isfinite(c.replacement) ? kTmOk : kTmFormatError;
        std::unique_ptr<Vexlo::TmEngine::Project> project;
        EXPECT_EQ(Vexlo::TmEngine::decode_project(bytes.data(), bytes.size(), project), want) << c.what;
        const fs::path path = dir / "nonfinite.pro";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        int32_t lock = 0;
        EXPECT_EQ(TM_ReadProject(path.c_str(), &lock), want) << c.what;
    }
}

TEST_F(EngineTest, PointEntriesAndPointRecordsThatDoNotNameEachOtherAreRefused)
{
    // Each case breaks the pairing of point entries and POINT records in a copy of a good
    // project and encodes it (the encoder checks nothing, the CRC is good): only the reader's
    // pairing checks can refuse it.
    int32_t second = 0;
    point(1, 2, 3);
    point(4, 5, 6, 0, &second);
    point(7, 8, 9);
    const double xy[] = {0.0, 1.0, 2.0, 3.0};
    int32_t pline = 0;
    ASSERT_EQ(TM_NewPlineRec(0, 1, 2, xy, &pline), kTmOk);
    int32_t deleted_number = 0;
    // The project now has points 1 to 3 in records 1 to 3, the line in record 4, and the deleted
    // point 4 in record 5. Numbers count from 1 and the vectors from 0, hence the - 1 in the cases
    // below.
    const int32_t deleted = point(10, 11, 12, 0, &deleted_number);
    ASSERT_EQ(TM_DeleteRecs(deleted), kTmOk);
    const Vexlo::TmEngine::Project& good = *Vexlo::TmEngine::current();
    using Vexlo::TmEngine::Project;
    struct Case {
        const char* what;
        std::function<void(Project&)> damage;
    };
    // An entry gives its record and a POINT record gives its entry, and the two must agree. After
    // the swap both entries still name live points, so only the way back from the record reveals
    // the error.
    const Case cases[] = {
        {"unchanged (control)", nullptr},
        {"two entries swap their records", [](Project& p) { std::swap(p.points[0].record, p.points[1].record); }},
        {"an entry names no record", [](Project& p) { p.points[2].record = 0; }},
        {"an entry names the line", [pline, deleted_number](Project& p) { p.points[static_cast<size_t>(deleted_number - 1)].record = pline; }},
        {"an entry names a deleted point", [deleted, deleted_number](Project& p) { p.points[static_cast<size_t>(deleted_number - 1)].record = deleted; }},
        {"a record names another entry", [second](Project& p) { p.records[0].point_number = second; }},
        {"a record names no entry", [](Project& p) { p.records[0].point_number = 0; }},
        {"a live point is marked deleted", [](Project& p) { p.records[2].deleted = true; }},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so the cases do not add up and the open project stays
        // good.
        Project copy = good;
        if (c.damage) {
            c.damage(copy);
        }
        const auto bytes = Vexlo::TmEngine::encode_project(copy);
        std::unique_ptr<Project> back;
        const int32_t want = c.damage == nullptr ? kTmOk : kTmFormatError;
        EXPECT_EQ(Vexlo::TmEngine::decode_project(bytes.data(), bytes.size(), back), want) << c.what;
    }
}

TEST_F(EngineTest, DamageUnderAGoodCrcReadsAlikeFromMemoryAndFromTheFile)
{
    // The file is read in pieces, memory whole: wherever damage falls (a field across a cut
    // included), both must refuse it or both read the same project, which encodes back to the
    // damaged bytes (a reader that took a flag of 2 as 1 would not).
    Vexlo::TmEngine::Project& p = *Vexlo::TmEngine::current();
    int32_t numbers[2] = {};
    for (int32_t i = 0; i < 1500; ++i) {
        // The even and odd turns write to different slots, so after the loop numbers holds the
        // last two points, which the set below refers to.
        const int32_t r = point(10.0 + i, 20.0 + i, 0.25 * i, 0, &numbers[i % 2]);
        p.records[static_cast<size_t>(r - 1)].name = std::to_string(i);
        if (i % 4 == 0) {
            p.records[static_cast<size_t>(r - 1)].edit().label.d[1] = 0.5 * i;
        }
    }
    const double xy[] = {0.0, 1.0, 2.0, 3.0};
    int32_t pline = 0, set = 0, text = 0;
    ASSERT_EQ(TM_NewPlineRec(0, 1, 2, xy, &pline), kTmOk);
    // The line, the set and the text bring their own record layouts into the body, so damage can
    // also fall into those.
    const int32_t set_numbers[] = {numbers[0], -numbers[1]};
    ASSERT_EQ(TM_NewSetRec(0, 0, 2, set_numbers, &set), kTmOk);
    ASSERT_EQ(TM_NewTextRec(1, 2, 3, 3.0, 0, 1, 0, 2, 0, 15, 0, 0, 0, 2, 0, 5, "hello", &text), kTmOk);
    const auto good = Vexlo::TmEngine::encode_project(p);
    ASSERT_GT(good.size(), size_t{200} << 10);
    const fs::path path = dir / "damaged.pro";
    uint64_t state = 42;
    const auto next = [&state](uint64_t below) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // Takes the upper 31 bits of the state, which vary better than the low ones. The limit may
        // therefore be at most 2^31, the largest one asked for below.
        return (state >> 33) % below;
    };
    constexpr int kRounds = 100;
    int32_t read = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<uint8_t> bytes = good;
        for (uint64_t k = 0, n = 1 + next(3); k < n; ++k) {
            // The position starts after the header and is at most size - 5, so a write of four
            // bytes ends inside the buffer.
            const size_t at = 64 + static_cast<size_t>(next(bytes.size() - 64 - 4));
            // Small numbers and all ones are likely to hit flags, counts and record numbers in
            // ways that a random value rarely would.
            const uint32_t values[] = {0u, 1u, 2u, 0xFFFFFFFFu, static_cast<uint32_t>(next(1u << 31))};
            // A round makes one to three changes, each of them a flipped bit, four bytes replaced
            // at any alignment, or one byte replaced.
            switch (next(3)) {
            case 0: bytes[at] ^= static_cast<uint8_t>(1u << next(8)); break;
            case 1: std::memcpy(&bytes[at], &values[next(std::size(values))], 4); break;
            default: bytes[at] = static_cast<uint8_t>(next(256)); break;
            }
        }
        const uint32_t crc = Vexlo::TmEngine::crc32(0, bytes.data() + 64, bytes.size() - 64);
        std::memcpy(bytes.data() + 52, &crc, 4);
        std::unique_ptr<Vexlo::TmEngine::Project> from_memory;
        const int32_t memory_code = Vexlo::TmEngine::decode_project(bytes.data(), bytes.size(), from_memory);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        int32_t lock = 0;
        // The code has to be the same, not just success or failure. A refused read leaves the
        // project of an earlier round open, so the contents are compared only when both reads
        // succeeded.
        ASSERT_EQ(TM_ReadProject(path.c_str(), &lock), memory_code) << "round " << round;
        if (memory_code == kTmOk) {
            ++read;
            EXPECT_TRUE(Vexlo::TmEngine::encode_project(*from_memory) == bytes) << "round " << round;
            EXPECT_TRUE(Vexlo::TmEngine::encode_project(*Vexlo::TmEngine::current()) == bytes) << "round " << round;
        }
    }
    // Most damage to coordinates and names is readable: both outcomes were compared.
    EXPECT_GT(read, kRounds / 10);
    EXPECT_LT(read, kRounds);
}

TEST_F(EngineTest, FlagsOtherThanZeroOrOneAreRefused)
{
    // A flag read as "not 0" would be written back as 1: the file would not read back as the
    // same bytes. Each flag is found next to a unique value, set, and the CRC made good again.
    const double kLabelD = 777.25;
    const int32_t r = point(1, 2, 3);
    Vexlo::TmEngine::Project& p = *Vexlo::TmEngine::current();
    p.records[static_cast<size_t>(r - 1)].edit().label.d[0] = kLabelD;
    const double xy[] = {0.0, 1.0, 2.0, 3.0};
    int32_t pline = 0;
    ASSERT_EQ(TM_NewPlineRec(0, 1, 2, xy, &pline), kTmOk);
    ASSERT_EQ(TM_PutRecName(pline, 3, "ZZQ"), kTmOk);
    const auto good = Vexlo::TmEngine::encode_project(p);
    uint8_t d_bytes[8];
    std::memcpy(d_bytes, &kLabelD, 8);
    // The distance from the start of the file. If the value were not found it would be the size of
    // the file, which the assertions below catch before the offsets are used.
    const auto d_at = std::search(good.begin() + 64, good.end(), std::begin(d_bytes), std::end(d_bytes)) - good.begin();
    const char name[] = "ZZQ";
    // The end is name + 3, which leaves out the terminator of the literal; the file need not
    // contain one.
    const auto name_at = std::search(good.begin() + 64, good.end(), name, name + 3) - good.begin();
    ASSERT_LT(static_cast<size_t>(d_at), good.size());
    ASSERT_LT(static_cast<size_t>(name_at), good.size());
    struct Case {
        const char* what;
        ptrdiff_t at; // of the 32-bit flag
        uint32_t value;
        int32_t want;
    };
    // In the encoded record the presence flag comes before the 8-byte size and the doubles, so it
    // lies 4 + 8 = 12 bytes ahead of d[0]. For the line, the closed flag lies 8 bytes and the
    // deleted flag 16 bytes ahead of the name.
    const Case cases[] = {
        {"label present 1", d_at - 12, 1, kTmOk},
        {"label present 2", d_at - 12, 2, kTmFormatError},
        {"label present -1", d_at - 12, 0xFFFFFFFFu, kTmFormatError},
        {"line closed 1", name_at - 8, 1, kTmOk},
        {"line closed 2", name_at - 8, 2, kTmFormatError},
        {"line deleted 2", name_at - 16, 2, kTmFormatError},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(&bytes[static_cast<size_t>(c.at)], &c.value, 4);
        const uint32_t crc = Vexlo::TmEngine::crc32(0, bytes.data() + 64, bytes.size() - 64);
        std::memcpy(bytes.data() + 52, &crc, 4);
        std::unique_ptr<Vexlo::TmEngine::Project> back;
        EXPECT_EQ(Vexlo::TmEngine::decode_project(bytes.data(), bytes.size(), back), c.want) << c.what;
        // A refused project leaves back null. An accepted one has to encode to the patched bytes,
        // so a 1 must be kept as a 1.
        if (back != nullptr) {
            EXPECT_TRUE(Vexlo::TmEngine::encode_project(*back) == bytes) << c.what;
        }
    }
}

TEST_F(EngineTest, ALargeProjectIsWrittenAsTheBytesItEncodesTo)
{
    // 30,000 points make a body of several megabytes, written out in pieces: the file must hold
    // exactly what the project encodes to, and its CRC must be zlib's over the whole body.
    std::vector<double> x(10), y(10), z(10);
    // Each name has room for 16 characters and the terminator; the longest one used is 30000.
    char names[10][17] = {};
    int32_t numbers[10], records[10], created = 0;
    // The points go in ten at a time, so the arrays stay small while i + k still gives each point
    // its own coordinates and name.
    for (int32_t i = 0; i < 30000; i += 10) {
        for (int32_t k = 0; k < 10; ++k) {
            x[static_cast<size_t>(k)] = 1000.0 + (i + k) * 0.25;
            y[static_cast<size_t>(k)] = 2000.0 - (i + k) * 0.5;
            z[static_cast<size_t>(k)] = -0.001 * (i + k);
            std::snprintf(names[k], sizeof names[k], "%d", i + k + 1);
        }
        ASSERT_EQ(TM_PutPtArray(x.data(), y.data(), z.data(), names, 10, 0, 0, 0, 0, 0, 1, 0, nullptr, &created,
                                numbers, records, nullptr),
                  kTmOk);
    }
    const double xy[] = {0.0, 1.0, 2.0, 3.0};
    int32_t pline = 0;
    // One record that is not a point makes the record count 30001, so the 30000 expected from the
    // header can only be the number of points.
    ASSERT_EQ(TM_NewPlineRec(0, 1, 2, xy, &pline), kTmOk);
    const auto expected = Vexlo::TmEngine::encode_project(*Vexlo::TmEngine::current());
    ASSERT_GT(expected.size(), size_t{3} << 20);
    const fs::path path = dir / "large.pro";
    int32_t lock = 0;
    ASSERT_EQ(TM_WriteProject(0, path.c_str(), &lock), kTmOk);
    std::vector<uint8_t> file(fs::file_size(path));
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // The comparison covers the header as well as the body, so a piece written twice, left out or
    // put in the wrong place would show.
    EXPECT_TRUE(file == expected);
    const std::string out = run_python("import struct,zlib; b=open(\"" + path.string() +
                                       "\",\"rb\").read(); h=struct.unpack(\"<8sIIiiIIIIIiII8s\",b[:64]); "
                                       "print(h[8], h[11]==len(b)-64, h[12]==zlib.crc32(b[64:]))");
    if (out.find("True") == std::string::npos && std::getenv("VEXLO_ALLOW_MISSING_ORACLES") != nullptr) {
        GTEST_SKIP() << "python3 missing: " << out;
    }
    EXPECT_EQ(out, "30000 True True\n");
    ASSERT_EQ(TM_ReadProject(path.c_str(), &lock), kTmOk);
    EXPECT_TRUE(Vexlo::TmEngine::encode_project(*Vexlo::TmEngine::current()) == expected);
    // A flipped bit in a coordinate deep in the body still decodes field by field: only the CRC
    // over the last piece read can refuse it.
    std::vector<uint8_t> damaged = file;
    // Three quarters of the way into the body, so most of the records have been decoded before the
    // reader can know that the CRC is wrong.
    damaged[64 + (damaged.size() - 64) / 4 * 3] ^= 0x01;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
    EXPECT_EQ(TM_ReadProject(path.c_str(), &lock), kTmFormatError);
    // The project from the good read is still open. The reader therefore has to build the new
    // project apart and put it in place only after the CRC has matched.
    EXPECT_TRUE(Vexlo::TmEngine::encode_project(*Vexlo::TmEngine::current()) == expected);
}

namespace {

// Contexts: each has its own project; a call acts on the context selected on its thread (the
// default project when none is); an unknown handle is refused and changes nothing; a destroyed
// context drops its project and its thread falls back to the default project.
TEST_F(EngineTest, ContextsKeepTheirOwnProjects)
{
    point(1, 1, 1); // the default project, opened by the fixture
    int32_t a = 0;
    ASSERT_EQ(TM_ContextCreate(&a), kTmOk);
    int32_t count = -1;
    // Creating a context also selects it on this thread. The point made above belongs to the
    // default project and is not seen here.
    EXPECT_EQ(TM_GetObjectCount(&count), kTmNoProject) << "a new context has no project and is selected";
    int32_t lock = 0;
    ASSERT_EQ(TM_NewProject((dir / "a.pro").c_str(), &lock), kTmOk);
    point(2, 2, 2);
    point(3, 3, 3);
    int32_t b = 0;
    ASSERT_EQ(TM_ContextCreate(&b), kTmOk);
    EXPECT_NE(a, b);
    // From here on the calls act on the second context, whose project stays empty while the first
    // one keeps its two points.
    ASSERT_EQ(TM_NewProject((dir / "b.pro").c_str(), &lock), kTmOk);

    int32_t previous = -1;
    // The context that was selected until now is handed back, so a caller can return to it.
    // Passing a null pointer is allowed when it is not needed, as below.
    ASSERT_EQ(TM_ContextSelect(a, &previous), kTmOk);
    EXPECT_EQ(previous, b);
    ASSERT_EQ(TM_GetObjectCount(&count), kTmOk);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(TM_ContextSelect(b + 100, &previous), kTmBadArgument);
    EXPECT_EQ(previous, b) << "unchanged by a refused selection";
    ASSERT_EQ(TM_GetObjectCount(&count), kTmOk);
    EXPECT_EQ(count, 2) << "still the first context";

    // Another thread sees only the default project until it selects a context.
    std::thread other([&] {
        // The selection belongs to the thread, so this one starts on the default project with its
        // single point although the main thread has selected another context. After selecting b it
        // sees the empty project.
        int32_t n = -1;
        EXPECT_EQ(TM_GetObjectCount(&n), kTmOk);
        EXPECT_EQ(n, 1);
        ASSERT_EQ(TM_ContextSelect(b, nullptr), kTmOk);
        EXPECT_EQ(TM_GetObjectCount(&n), kTmOk);
        EXPECT_EQ(n, 0);
    });
    // The thread uses b by reference and has to end before this function goes on. Its selection
    // has no effect on the main thread.
    other.join();

    // Handle 0 stands for the default project.
    ASSERT_EQ(TM_ContextSelect(0, nullptr), kTmOk);
    ASSERT_EQ(TM_GetObjectCount(&count), kTmOk);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(TM_ContextSelect(a, nullptr), kTmOk);
    // The context is destroyed while it is selected on this very thread, the case in which a stale
    // selection would be left behind.
    ASSERT_EQ(TM_ContextDestroy(a), kTmOk);
    ASSERT_EQ(TM_GetObjectCount(&count), kTmOk);
    EXPECT_EQ(count, 1) << "back on the default project";
    // The handle stays refused after the context has gone, both for selecting and for destroying
    // it a second time. The other context is not affected and can still be destroyed.
    EXPECT_EQ(TM_ContextSelect(a, nullptr), kTmBadArgument);
    EXPECT_EQ(TM_ContextDestroy(a), kTmBadArgument);
    EXPECT_EQ(TM_ContextDestroy(b), kTmOk);
}

} // namespace
