// Block-file reports and queries on files that tests/data/make_report_files.py writes with
// Python's struct: the directory dump line by line as the script expects it, the time spans
// of fixes, nodes and heartbeats, damaged chains, the version and unit queries, the history
// entry appended to a file, and the copy of the set-up lists through a temporary file.
#include "setup/reports/block_reports.h"
#include "setup/blocks/block_file.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/sub_lists.h"
#include "setup/deflists/sys_def_list.h"
#include "setup/tests/setup_test_support.h"

#include "foundation/files/file_operations.h"
#include "foundation/text/suite_strings.h"
#include "foundation/units/units_library.h"
#include "foundation/time/time_conversions.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace block_reports_test {

using namespace setup_record;

// The folder of the script's files (written once); empty without the Python oracle.
const std::string& reports()
{
    // The lambda runs once, at the first call, so all tests of the process share one folder. Tests
    // that change a file or its permissions must therefore work on a copy from copy_of. The result
    // has three forms: a folder, an empty string for "skip", and kWriterFailed for "fail".
    static const std::string folder = [] {
#ifdef VEXLO_PYTHON3
        // The interpreter path is fixed when the tests are built, so it may not exist where they
        // run; the empty result then turns into a skip.
        if (!std::filesystem::exists(VEXLO_PYTHON3))
            return std::string();
        const std::string out = setup_test::TempFolder();
        const std::string cmd = std::string("'") + VEXLO_PYTHON3 + "' '" + VEXLO_TEST_DATA_DIR +
                                "/make_report_files.py' '" + out + "'";
        // A script that starts but ends with a non-zero status gives the marker instead of an
        // empty string, so that a broken writer fails the tests rather than skipping them.
        return std::system(cmd.c_str()) == 0 ? out : std::string(setup_test::kWriterFailed);
#else
        return std::string();
#endif
    }();
    return folder;
}

// This has to be a macro: GTEST_SKIP and ASSERT_NE leave the function they stand in, and from a
// helper function the test body would simply go on. The emptiness check comes first, since an
// empty result means a skip and not a failure.
#define REQUIRE_REPORT_FILES()                                                                    \
    do {                                                                                          \
        VEXLO_REQUIRE_PYTHON();                                                                   \
        if (reports().empty())                                                                    \
            GTEST_SKIP() << "the Python fixture writer is not available";                         \
        ASSERT_NE(reports(), setup_test::kWriterFailed);                                          \
    } while (0)

// copy_file throws if the target exists, so two copies of the same name depend on TempFolder
// giving a different folder at each call, as the history test needs.
std::string copy_of(const std::string& name)
{
    const std::string folder = setup_test::TempFolder();
    const std::string path = folder + "/" + name;
    std::filesystem::copy_file(reports() + "/" + name, path);
    return path;
}

// getline drops the newline and also returns a last line that has none. A file that cannot be
// opened gives an empty list, which the size check of the caller then reports.
std::vector<std::string> lines_of(const std::string& path)
{
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// wDayOfWeek stays 0 here, which is why expect_time leaves it out of the comparison.
SYSTEMTIME st(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s, WORD ms)
{
    SYSTEMTIME t{};
    t.wYear = y;
    t.wMonth = mo;
    t.wDay = d;
    t.wHour = h;
    t.wMinute = mi;
    t.wSecond = s;
    t.wMilliseconds = ms;
    return t;
}

void expect_time(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    EXPECT_EQ(a.wYear, b.wYear);
    EXPECT_EQ(a.wMonth, b.wMonth);
    EXPECT_EQ(a.wDay, b.wDay);
    EXPECT_EQ(a.wHour, b.wHour);
    EXPECT_EQ(a.wMinute, b.wMinute);
    EXPECT_EQ(a.wSecond, b.wSecond);
    EXPECT_EQ(a.wMilliseconds, b.wMilliseconds);
}

// Expected times of records that hold a day and seconds go through the time library, so the tests
// can state the stored pair instead of a calendar date.
SYSTEMTIME of_pair(int32_t day, double seconds) { return TimeValueToSystemTime(CVEXLOTime(sDaySeconds{day, 0, seconds})); }

TEST(BlockReports, DirectoryDumpAsTheWriterLaidTheFileOut)
{
    REQUIRE_REPORT_FILES();
    CFile file(CString((reports() + "/report.res").c_str()), CFile::modeRead);
    CStringArray lines;
    // The array is filled beforehand to show that the dump replaces the contents; if it appended,
    // the size below would be one too high.
    lines.Add("stale line");
    DumpBlockDirectory(file, lines);
    const std::vector<std::string> expected = lines_of(reports() + "/report.dump.txt");
    // The loop indexes lines by the expected count, so a shorter dump must end the test here.
    ASSERT_EQ(lines.GetSize(), static_cast<INT_PTR>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(std::string(lines[static_cast<INT_PTR>(i)]), expected[i]) << "line " << i;
}

TEST(BlockReports, TimeSpansOfFixesNodesAndHeartbeats)
{
    REQUIRE_REPORT_FILES();
    CFile file(CString((reports() + "/report.res").c_str()), CFile::modeRead);

    // The starting values differ from the expected 2 and 3, so outputs that are never written
    // cannot pass.
    int32_t first = -1, last = -1;
    SYSTEMTIME t1{}, t2{};
    // The first fix event has no date: the second one counts as the first.
    ReadFixRange(file, first, t1, last, t2);
    EXPECT_EQ(first, 2);
    expect_time(t1, st(2024, 5, 6, 10, 0, 1, 250));
    EXPECT_EQ(last, 3);
    expect_time(t2, st(2024, 5, 6, 10, 0, 3, 500));

    // t1 and t2 still hold the fix times of ten o'clock, so a call that left them alone would fail
    // against eleven o'clock.
    ReadNodeTimeRange(file, t1, t2);
    expect_time(t1, st(2024, 5, 6, 11, 0, 0, 0));
    expect_time(t2, st(2024, 5, 6, 11, 0, 2, 500));

    CHdrList headers;
    // The headers are read before the event ranges because the fix chain starts at the Link of
    // record 215 in this list; the damaged-chain test changes that Link to show it.
    ASSERT_EQ(headers.ReadBlock(file, FALSE, 0), 1);
    ASSERT_TRUE(ReadFixEventRange(file, headers, first, t1, last, t2));
    EXPECT_EQ(first, 101);
    expect_time(t1, of_pair(60000, 1000.25));
    EXPECT_EQ(last, 103);
    expect_time(t2, of_pair(60000, 1002.25));

    ASSERT_TRUE(ReadHeartbeatRange(file, headers, t1, t2));
    expect_time(t1, of_pair(60000, 100.5));
    expect_time(t2, of_pair(60000, 300.5));
    // From the second heartbeat on.
    ASSERT_TRUE(ReadHeartbeatRangeAt(file, t1, t2, 24));
    expect_time(t1, of_pair(60000, 200.5));
    // An offset outside block 7, and none.
    EXPECT_FALSE(ReadHeartbeatRangeAt(file, t1, t2, 239));
    // -1 is also the Link value of a header record without a chain, so it has to be refused and
    // not used as a file offset.
    EXPECT_FALSE(ReadHeartbeatRangeAt(file, t1, t2, -1));

    // 90000 s is 25 hours, more than the 86400 s of a day, so the difference in days must enter
    // the result and not just the seconds.
    EXPECT_DOUBLE_EQ(GetSurveyDuration(headers), 90000.0);
    EXPECT_EQ(ReadVersionBlock(file), 70001);
}

TEST(BlockReports, DamagedChainsEndTheWalk)
{
    REQUIRE_REPORT_FILES();
    CFile file(CString((reports() + "/backward.res").c_str()), CFile::modeRead);
    CHdrList headers;
    ASSERT_EQ(headers.ReadBlock(file, FALSE, 0), 1);
    // The file links forward to 203 and then back to 202. The walk has to notice the step back, or
    // it would circle between these two records without end.
    int32_t first = 0, last = 0;
    SYSTEMTIME t1{}, t2{};
    // 201 -> 202 -> 203 -> back to 202: false, the last record reached kept.
    EXPECT_FALSE(ReadFixEventRange(file, headers, first, t1, last, t2));
    EXPECT_EQ(first, 201);
    // A false return does not mean empty outputs: what was reached before the bad link stays, here
    // 201 to 203 with the time of 203.
    EXPECT_EQ(last, 203);
    expect_time(t2, of_pair(60000, 52.0));

    // A chain start past the block, and no fix record at all.
    headers.FindEntry(215, 1)->Link = 160;
    EXPECT_FALSE(ReadFixEventRange(file, headers, first, t1, last, t2));
    // first still held 201 from the walk above. Now no record was reached at all, so it is set to
    // 0 and does not keep the old number.
    EXPECT_EQ(first, 0);
    headers.RemoveRecord(215, 1);
    EXPECT_FALSE(ReadFixEventRange(file, headers, first, t1, last, t2));
    EXPECT_FALSE(ReadHeartbeatRange(file, headers, t1, t2));

    // Files without the index blocks: zero outputs, node outputs untouched.
    int32_t number = 5;
    ReadFixRange(file, number, t1, last, t2);
    EXPECT_EQ(number, 0);
    // An odd year marks the node times, since the return type gives no sign of failure: the caller
    // can tell just by its own values being unchanged.
    SYSTEMTIME kept = st(1999, 1, 1, 0, 0, 0, 0);
    SYSTEMTIME kept2 = kept;
    ReadNodeTimeRange(file, kept, kept2);
    EXPECT_EQ(kept.wYear, 1999);
    EXPECT_EQ(ReadVersionBlock(file), 0);
}

TEST(BlockReports, MetaDataWithoutAnEndDayHasNoDuration)
{
    CHdrList headers;
    // Without record 233 there is nothing to measure, and the answer is 0 and not an error.
    EXPECT_EQ(GetSurveyDuration(headers), 0.0);
    std::vector<uint8_t> meta(1280, 0);
    set(meta.data(), 16, sDaySeconds{60000, 0, 10.0});
    headers.AddRecord(233, 1280, meta.data(), -1);
    // The start at offset 16 is set but the end day at offset 56 is still 0. Plain subtraction
    // would give a huge negative span, so a zero end day counts as no duration.
    EXPECT_EQ(GetSurveyDuration(headers), 0.0);
    set(meta.data(), 56, sDaySeconds{60000, 0, 70.5});
    // The record is taken out and added again with the changed buffer, so the test does not depend
    // on whether the list shares the caller's bytes.
    headers.RemoveRecord(233, 1);
    headers.AddRecord(233, 1280, meta.data(), -1);
    // Same day 60000 at both ends: 70.5 - 10.0 = 60.5 s.
    EXPECT_DOUBLE_EQ(GetSurveyDuration(headers), 60.5);
}

TEST(BlockReports, VersionAndUnitOfTheDatabase)
{
    REQUIRE_REPORT_FILES();
    // A copy, because the test takes away the write permission and the shared report.res must keep
    // its own.
    const std::string path = copy_of("report.res");
    {
        // The inner scope closes the file before its permissions change and before it is opened
        // again by name.
        CFile file(CString(path.c_str()), CFile::modeRead);
        EXPECT_EQ(GetSetupBuild(file), 35);
        // The build number 35 appears as the last group of the version text, padded to four
        // digits.
        EXPECT_EQ(std::string(GetSetupVersionText(file)), "7.00.0035");
    }
    // A read-only database is read and stays read-only.
    ASSERT_TRUE(SetReadOnly(path.c_str(), true));
    // The CFile is handed over unopened; the function opens it from the path. Each of the three
    // calls gets its own object, so no open handle carries over from the call before.
    CFile file;
    EXPECT_EQ(std::string(ReadDatabaseUnitName(file, CString(path.c_str()))), "US survey foot");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    // Without a survey unit record: the name of unit 1; an unreadable name: empty.
    CFile other;
    EXPECT_EQ(std::string(ReadDatabaseUnitName(other, CString((reports() + "/backward.res").c_str()))),
              std::string(GetUnitName(1)));
    CFile missing;
    EXPECT_EQ(std::string(ReadDatabaseUnitName(missing, CString((path + ".none").c_str()))), "");
}

TEST(BlockReports, HistoryEntryReplacesTheOldBlock)
{
    REQUIRE_REPORT_FILES();
    const std::string path = copy_of("history8.set");
    const auto before = setup_test::ReadBytes(path);
    CFile file;
    ASSERT_TRUE(AppendHistoryEntry(file, CString(path.c_str()), 6, 60));

    // The expected growth shows that the old history block keeps its bytes in the file: 7 bytes of
    // junk go, 8 bytes of block header and 20 entries come, and nothing else is taken off.
    const auto after = setup_test::ReadBytes(path);
    CFile check(CString(path.c_str()), CFile::modeRead);
    // The retired block is still counted, so the count goes up by one for the new block 35.
    EXPECT_EQ(ReadBlockCount(check), 3);
    EXPECT_FALSE(SeekFileBlock(check, setup_block::kHistoryOld)); // retired
    // The junk after the counted blocks is cut; the new block 35 follows them.
    EXPECT_EQ(after.size(), before.size() - 7 + 8 + 20 * sizeof(sHisEntry));
    CHisList history;
    // This reader returns the id of the block it found, unlike the definition lists, which return
    // 1.
    EXPECT_EQ(history.ReadBlock(check), setup_block::kHistory);
    EXPECT_EQ(history.GetEntry(6).nValue, 60);
    EXPECT_EQ(history.GetEntry(6).nSet, 1);
    EXPECT_EQ(history.GetEntry(6).tFirst.wYear >= 2024, true); // stamped now
    EXPECT_EQ(history.GetEntry(1).nValue, 11);                 // the old entries come along
    EXPECT_EQ(history.GetEntry(4).nValue, 14);
    ASSERT_TRUE(SeekFileBlock(check, CObsDefList::kBlockId));
    CObsDefList observations;
    EXPECT_EQ(observations.ReadBlock(check), 1);
    EXPECT_NE(observations.Find(9), nullptr);
    // The file is closed before the next call opens the same path for writing.
    check.Close();

    // A second entry rewrites the block in place: same size, same count.
    CFile again;
    ASSERT_TRUE(AppendHistoryEntry(again, CString(path.c_str()), 7, 70));
    // Now block 35 exists and has its fixed 20 entries, so it can be overwritten where it stands
    // and nothing needs to be retired.
    EXPECT_EQ(setup_test::ReadBytes(path).size(), after.size());
    CFile reread(CString(path.c_str()), CFile::modeRead);
    EXPECT_EQ(ReadBlockCount(reread), 3);
    CHisList history2;
    history2.ReadBlock(reread);
    // The entry of the first call must survive the second: the existing list is read, one entry
    // changed, and the whole block written back.
    EXPECT_EQ(history2.GetEntry(6).nValue, 60);
    EXPECT_EQ(history2.GetEntry(7).nValue, 70);

    CFile missing;
    EXPECT_FALSE(AppendHistoryEntry(missing, CString((path + ".none").c_str()), 1, 1));

    // A damaged count: nothing written, and a read-only file stays read-only after the failure.
    const std::string damaged = copy_of("history8.set");
    {
        // Opening with both in and out keeps the contents, where out alone would empty the file.
        // The write then replaces the first four bytes, which hold the block count.
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        const int32_t count = 20000;
        f.write(reinterpret_cast<const char*>(&count), sizeof count);
    }
    // The reference bytes are taken after the damage, so the comparison below covers the refused
    // call alone.
    const auto damaged_bytes = setup_test::ReadBytes(damaged);
    ASSERT_TRUE(SetReadOnly(damaged.c_str(), true));
    CFile refused;
    EXPECT_FALSE(AppendHistoryEntry(refused, CString(damaged.c_str()), 1, 1));
    EXPECT_EQ(setup_test::ReadBytes(damaged), damaged_bytes);
    EXPECT_EQ(std::filesystem::status(damaged).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
}

TEST(BlockReports, SetupListsCopiedThroughATemporaryFile)
{
    REQUIRE_REPORT_FILES();
    const std::string target = copy_of("history8.set");
    CFile source(CString((reports() + "/report.res").c_str()), CFile::modeRead);
    // The result is the number of lists copied: header definitions, systems and history.
    EXPECT_EQ(CopySetupLists(source, CString(target.c_str()), FALSE, 0, 1), 3);

    CFile copy(CString(target.c_str()), CFile::modeRead);
    // Five blocks: the two that history8.set began with, replaced ones included, and the three
    // copied ones.
    EXPECT_EQ(ReadBlockCount(copy), 5);
    CHdrList headers;
    ASSERT_EQ(headers.ReadBlock(copy, FALSE, 0), 1);
    EXPECT_EQ(headers.GetVersionBuild(), 35);
    // A Link is an offset into the source file and would point at unrelated bytes in the copy,
    // hence -1.
    EXPECT_EQ(headers.FindEntry(215, 1)->Link, -1); // written as a new file
    CSysDefList systems;
    ASSERT_EQ(systems.ReadBlock(copy), 1);
    ASSERT_NE(systems.Find(5), nullptr);
    EXPECT_EQ(std::string(systems.Find(5)->szName), "GNSS 1");
    CHisList history;
    EXPECT_EQ(history.ReadBlock(copy), setup_block::kHistory);
    EXPECT_EQ(history.GetEntry(2).nSet, 1);
    EXPECT_EQ(history.GetEntry(1).nSet, 0); // a new history, not the target's old one
    ASSERT_TRUE(SeekFileBlock(copy, CObsDefList::kBlockId)); // the target's own blocks stay
    copy.Close();

    // Copying again retires the lists of the first copy.
    source.SeekToBegin();
    // The source was rewound first because the earlier copy left its position elsewhere.
    EXPECT_EQ(CopySetupLists(source, CString(target.c_str()), FALSE, 0, 1), 3);
    CFile twice(CString(target.c_str()), CFile::modeRead);
    // 5 + 3 = 8: replaced blocks lose their id but stay in the count.
    EXPECT_EQ(ReadBlockCount(twice), 8);
    // The whole file is walked because a seek by id stops at the first match and could not show a
    // second header block left behind.
    int headers_found = 0;
    sFileBlockHeader h{};
    for (bool more = ReadFirstBlockHeader(twice, h); more; more = ReadNextBlockHeader(twice, h))
        headers_found += h.nId == setup_block::kHeaderDefinitions ? 1 : 0;
    EXPECT_EQ(headers_found, 1);
    twice.Close();

    // A source that cannot be read leaves the target as it was, byte for byte.
    const auto before = setup_test::ReadBytes(target);
    // history8.set serves well as a target but yields nothing as a source, so the result is 0
    // lists and the target must not be touched.
    CFile broken(CString((reports() + "/history8.set").c_str()), CFile::modeRead);
    EXPECT_EQ(CopySetupLists(broken, CString(target.c_str()), FALSE, 0, 1), 0);
    EXPECT_EQ(setup_test::ReadBytes(target), before);
    // A target that cannot be replaced (a folder) is refused and stays.
    const std::string folder = setup_test::TempFolder();
    source.SeekToBegin();
    EXPECT_EQ(CopySetupLists(source, CString(folder.c_str()), FALSE, 0, 1), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // A missing target becomes a file of the three blocks.
    const std::string fresh = folder + "/new.set";
    source.SeekToBegin();
    EXPECT_EQ(CopySetupLists(source, CString(fresh.c_str()), FALSE, 0, 1), 3);
    CFile made(CString(fresh.c_str()), CFile::modeRead);
    EXPECT_EQ(ReadBlockCount(made), 3);
    // The folder was new, so any entry besides new.set would be a temporary file that one of the
    // two copies into it left behind.
    size_t leftovers = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        leftovers += e.path().filename() != "new.set" ? 1 : 0;
    EXPECT_EQ(leftovers, 0u);
}

TEST(BlockReports, CodeTexts)
{
    // The columns are resource string ids, one for each function and flag setting. A 0 in second
    // stands for an empty text, not for a string with the id 0.
    struct Case {
        int32_t code;
        uint32_t with_flag, without_flag, plain, second;
    };
    // Codes 1 to 3 have texts of their own in all columns. Codes 4 and 5 share 42808 in the first
    // three and differ just in the last, while 6 and -1 show what unknown codes give: 42808 and
    // 43320.
    const Case cases[] = {
        {0, 42806, 42806, 42806, 0},         {1, 42887, 42351, 42167, 42333}, {2, 42888, 42352, 42168, 42329},
        {3, 42889, 42353, 42170, 42337},     {4, 42808, 42808, 42808, 42339}, {5, 42808, 42808, 42808, 42349},
        {6, 42808, 42808, 42808, 43320},     {-1, 42808, 42808, 42808, 43320},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(GetCodeTextWithFlag(c.code, true)), std::string(SRES_GetString(c.with_flag))) << c.code;
        EXPECT_EQ(std::string(GetCodeTextWithFlag(c.code, false)), std::string(SRES_GetString(c.without_flag)))
            << c.code;
        EXPECT_EQ(std::string(GetCodeText(c.code)), std::string(SRES_GetString(c.plain))) << c.code;
        EXPECT_EQ(std::string(GetCodeText2(c.code)), c.second ? std::string(SRES_GetString(c.second)) : "")
            << c.code;
    }
}

} // namespace block_reports_test
