// The selection: the check that repairs it, moving and rotating entries, and path remapping
// with its refusal of names too long for the 256-byte fields.
#include "session/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

using Vexlo::CSurveyLine;

namespace session_selection_test {

// Fills s with lines whose place is one below their record number: record 1 sits at index 0 and
// record 3 at index 2. The tests rely on this to tell an index from a record number.
CSession& ThreeLines(CSession& s)
{
    s.Init();
    for (int32_t id : {1, 2, 3}) {
        s.m_Lines.push_back(std::make_unique<CSurveyLine>("/db/a.pro", "L" + std::to_string(id), 1, id,
                                                          Vexlo::color{0, 0, 0, 1}));
        // A newly built line carries LINE_ACTIVE. It is cleared here so that the lines start out
        // unselected, in step with the empty selection.
        s.m_Lines.back()->flags &= ~Vexlo::LINE_ACTIVE;
    }
    return s;
}

// The index is taken as given and may be wrong on purpose, to give ValidatePriorities something to
// repair. The name is copied without a length check, so it has to fit the 256-byte field with its
// terminating zero.
CSession::PRIORITY Entry(int32_t index, const char* db, int32_t record)
{
    CSession::PRIORITY p;
    p.nLineIndex = index;
    std::strcpy(p.szLineDb, db);
    p.nRecordNr = record;
    return p;
}

// Reduces the selection to its record numbers in order, so one comparison checks both membership
// and order. The first number belongs to the entry that GetActiveLine looks at.
std::vector<int32_t> Records(const CSession& s)
{
    std::vector<int32_t> out;
    for (const auto& p : s.m_Priorities) {
        out.push_back(p.nRecordNr);
    }
    return out;
}

TEST(SessionSelection, ValidateDropsDuplicatesAndVanishedLinesAndLinksFlags)
{
    CSession s;
    ThreeLines(s);
    s.m_Lines[0]->flags |= Vexlo::LINE_ACTIVE; // named by no entry: loses the flag
    // The first entry has a wrong index and another spelling of the database, yet it names record
    // 3 and is kept. The third names the same line once case and index are disregarded, so it is
    // the duplicate. The fourth names a database without lines here.
    s.m_Priorities = {Entry(9, "/DB/A.PRO", 3), Entry(0, "/db/a.pro", 2), Entry(0, "/db/a.pro", 3),
                      Entry(0, "/db/other.pro", 1)};
    s.ValidatePriorities();
    EXPECT_EQ(Records(s), (std::vector<int32_t>{3, 2}));
    // The index is found again from database and record number: the 9 becomes 2, the place of
    // record 3 in m_Lines, and the 0 of record 2 becomes 1.
    EXPECT_EQ(s.m_Priorities[0].nLineIndex, 2);
    EXPECT_EQ(s.m_Priorities[1].nLineIndex, 1);
    EXPECT_EQ(s.m_Lines[0]->flags & Vexlo::LINE_ACTIVE, 0u);
    EXPECT_NE(s.m_Lines[2]->flags & Vexlo::LINE_ACTIVE, 0u);
    EXPECT_EQ(s.GetActiveLine(), s.m_Lines[2].get());
}

TEST(SessionSelection, MovingRotatingCycling)
{
    CSession s;
    ThreeLines(s);
    EXPECT_EQ(s.SelectAllLines(), 3);
    EXPECT_EQ(Records(s), (std::vector<int32_t>{1, 2, 3}));
    // With true the line is lifted out and put in front while the others move down: 1, 2, 3
    // becomes 3, 1, 2.
    EXPECT_EQ(s.MoveLineToTop("/db/A.pro", 3, true), 1);
    EXPECT_EQ(Records(s), (std::vector<int32_t>{3, 1, 2}));
    // With false the line trades places with the first one: in 3, 1, 2 the 2 and the 3 swap,
    // giving 2, 1, 3, and the middle entry stays put.
    EXPECT_EQ(s.MoveLineToTop("/db/a.pro", 2, false), 1);
    EXPECT_EQ(Records(s), (std::vector<int32_t>{2, 1, 3}));
    // A negative count turns the list towards its end, so the last entry comes to the front: 2, 1,
    // 3 becomes 3, 2, 1.
    s.RotatePriorities(-1);
    EXPECT_EQ(Records(s), (std::vector<int32_t>{3, 2, 1}));
    // Three steps on three entries are a full turn and change nothing. A count above the number of
    // entries is refused, as the 4 below shows.
    s.RotatePriorities(3);
    EXPECT_EQ(Records(s), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_THROW(s.RotatePriorities(4), std::invalid_argument);
    // Positions count from 0, so 3 is one past the last of three entries.
    EXPECT_THROW(s.SwapPriorities(0, 3), std::invalid_argument);
    // Cycling forward sends the first entry to the end, 3, 2, 1 to 2, 1, 3, and cycling back
    // undoes it. The result 1 reports that the order changed.
    EXPECT_EQ(s.CyclePriorities(true), 1);
    EXPECT_EQ(Records(s), (std::vector<int32_t>{2, 1, 3}));
    EXPECT_EQ(s.CyclePriorities(false), 1);
    EXPECT_EQ(Records(s), (std::vector<int32_t>{3, 2, 1}));
    // With this selection type cycling returns 0 and leaves the order alone; the 3, 1 expected
    // after the next removal depends on that.
    s.m_AutoSurvey.m_nNextLineSelType = 2;
    EXPECT_EQ(s.CyclePriorities(true), 0);
    // The argument is not a record number: in 3, 2, 1 it is record 2 that goes, and record 1
    // stays.
    s.DeselectLine(1);
    EXPECT_EQ(Records(s), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(s.SelectLineByKey(2, "/db/a.pro", true), 1);
    EXPECT_EQ(Records(s), (std::vector<int32_t>{2, 3, 1}));
    // A key that matches no line gives 0, and a position outside the selection gives an entry with
    // index -1, where RotatePriorities and SwapPriorities throw.
    EXPECT_EQ(s.SelectLineByKey(9, "/db/a.pro", true), 0);
    EXPECT_EQ(s.GetPriority(7).nLineIndex, -1);
    s.DeselectAllLines();
    EXPECT_TRUE(s.m_Priorities.empty());
    EXPECT_EQ(s.m_Lines[1]->flags & Vexlo::LINE_ACTIVE, 0u);
}

TEST(SessionSelection, RemapPathsAllOrNothing)
{
    CSession s;
    ThreeLines(s);
    s.SelectAllLines();
    s.m_FileTimes["/db/a.pro"] = CTime(1700000000);
    s.m_TerrainDefs[0].m_sFileName = "/db/t.grd";
    // The function gets a whole path and returns the new one: "/db/a.pro" starts with "/db/", so
    // it becomes "/new/" plus "a.pro". Paths without that prefix come back unchanged.
    EXPECT_TRUE(s.RemapPaths([](const std::string& p) { return p.rfind("/db/", 0) == 0 ? "/new/" + p.substr(4) : p; }));
    EXPECT_EQ(s.m_Lines[0]->name, "/new/a.pro");
    EXPECT_EQ(s.m_Priorities[2].LineDb(), "/new/a.pro");
    EXPECT_EQ(s.m_FileTimes.count("/new/a.pro"), 1u);
    EXPECT_STREQ(s.m_TerrainDefs[0].m_sFileName, "/new/t.grd");
    // The active line is still found because the line and its selection entry were renamed
    // together.
    EXPECT_NE(s.GetActiveLine(), nullptr);

    // A result too long for the selection's 256-byte field: refused, nothing renamed.
    EXPECT_FALSE(s.RemapPaths([](const std::string& p) { return p + std::string(300, 'x'); }));
    // "/new/a.pro" has 10 characters, so the refused result had 310. The line's name is checked as
    // well as the entry's, since renaming just one of them would part the selection from its
    // lines.
    EXPECT_EQ(s.m_Lines[0]->name, "/new/a.pro");
    EXPECT_EQ(s.m_Priorities[0].LineDb(), "/new/a.pro");
    // The braces make an empty std::function, and calling one throws this exception.
    EXPECT_THROW(s.RemapPaths({}), std::bad_function_call);
}

TEST(SessionSelection, RemovingADatabaseAndItsTimes)
{
    CSession s;
    ThreeLines(s);
    // This line shares record number 1 with a line of the other database, so a removal that went
    // by record number alone would take it too.
    s.m_Lines.push_back(std::make_unique<CSurveyLine>("/db/b.pro", "B", 1, 1, Vexlo::color{0, 0, 0, 1}));
    s.m_Lines.back()->flags &= ~Vexlo::LINE_ACTIVE;
    s.SelectAllLines();
    s.m_FileTimes["/db/a.pro"] = CTime(1);
    for (int i = 0; i < 10; ++i) {
        s.m_MruFiles.push_back(CString(("/db/old" + std::to_string(i)).c_str()));
    }
    // The removal ignores case, and the name goes to the front of the recent files as it was
    // spelled in the call. The list already holds ten, old0 to old9, so old9 drops off the end.
    s.RemoveLineDatabase("/DB/A.PRO");
    ASSERT_EQ(s.m_Lines.size(), 1u);
    EXPECT_EQ(Records(s), (std::vector<int32_t>{1}));
    // The remaining line moved from index 3 to 0 when the three before it went, and its selection
    // entry has to follow.
    EXPECT_EQ(s.m_Priorities[0].nLineIndex, 0);
    EXPECT_EQ(s.m_MruFiles.size(), 10u);
    EXPECT_STREQ(s.m_MruFiles.front(), "/DB/A.PRO");
    EXPECT_STREQ(s.m_MruFiles.back(), "/db/old8");
    // The map's keys are exact: the entry under the other spelling stays.
    EXPECT_EQ(s.m_FileTimes.count("/db/a.pro"), 1u);

    // The process id keeps test runs that share the temporary directory from using the same file.
    const std::string file = testing::TempDir() + "db_time_" + std::to_string(getpid()) + ".pro";
    std::ofstream(file) << "x";
    // A database without a recorded time counts as unchanged; a difference needs a recorded time
    // to compare with.
    EXPECT_FALSE(s.HasDatabaseChanged(file.c_str()));
    s.UpdateDatabaseTime(file.c_str());
    EXPECT_FALSE(s.HasDatabaseChanged(file.c_str()));
    // A time five seconds after the epoch stands in the map instead of the file's own, so the
    // comparison now finds a difference.
    s.m_FileTimes[file] = CTime(5);
    EXPECT_TRUE(s.HasDatabaseChanged(file.c_str()));
    EXPECT_TRUE(s.IsLineDatabase(CString(file.c_str())));
    s.RemoveDatabaseTime(file.c_str());
    // The file still exists at this point, so the answer follows the recorded time and not the
    // presence of the file.
    EXPECT_FALSE(s.IsLineDatabase(CString(file.c_str())));
    std::remove(file.c_str());
}

} // namespace session_selection_test
