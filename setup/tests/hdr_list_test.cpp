// The header-record list: blocks 33 and 1 as Python's struct wrote them, read failures and their
// messages, links, the writer, and the list operations.
// Boost.Signals2's connection bookkeeping trips GCC's flow analysis at -O2.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "foundation/logging/slog.h"
#include "setup/headers/hdr_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/sub_lists.h"
#include "setup/tests/setup_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using setup_test::Fixture;

// Collects the warnings the list logs while it lives.
class LoggedMessages {
public:
    // The level and the options are settings of the whole log, so the previous values are kept for
    // the destructor. The slot holds a pointer to this object, which must therefore stay where it
    // is while connected.
    LoggedMessages()
    {
        m_level = SLog::set_level(2);
        m_connection = SLog::message_signal.connect(
            [this](const CVEXLOTime&, SLog::eSeverity s, const std::string& text) {
                if (s == SLog::Warning)
                    messages.push_back(text);
            });
        m_options = SLog::set_options(SLog::options() | SLog::OptionSubscribers);
    }
    ~LoggedMessages()
    {
        // A plain connection does not disconnect when it is destroyed. Without this call, a later
        // message would reach a slot whose object is gone.
        m_connection.disconnect();
        SLog::set_options(m_options);
        SLog::set_level(m_level);
    }
    std::vector<std::string> messages;

private:
    boost::signals2::connection m_connection;
    int32_t m_level;
    int32_t m_options;
};

// The file is closed on return, so everything the tests look at afterwards, record data included,
// has to be held by the list.
int read(CHdrList& list, const std::string& fixture, BOOL report = FALSE, int mode = 0)
{
    CFile file(Fixture(fixture).c_str(), CFile::modeRead);
    return list.ReadBlock(file, report, mode);
}

TEST(HdrList, Block33WithAndWithoutObservationEvents)
{
    SETUP_REQUIRE_FIXTURES();
    CHdrList with_events;
    ASSERT_EQ(read(with_events, "hdr33_events.set"), 1);
    ASSERT_EQ(with_events.GetCount(), 3);
    int32_t link = 0;
    EXPECT_NE(with_events.FindRecordAndLink(153, 1, link), nullptr);
    EXPECT_EQ(link, 4);
    const sHdrEntry* unknown = with_events.FindEntry(263, 1); // no table size: its stored size
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->Size, 10u);
    EXPECT_EQ(std::memcmp(unknown->pData, "0123456789", 10), 0);
    EXPECT_EQ(unknown->Link, 6);
    EXPECT_EQ(unknown->Version, 2);
    EXPECT_EQ(with_events.FindEntry(153, 1)->Version, 1);
    // The sum is 77: it ends after the entry's nine leading bytes and its 48 data bytes, which is
    // where the link is stored.
    EXPECT_EQ(with_events.FindEntry(153, 1)->FilePos, 4 + 8 + 8 + 9 + 48);
    EXPECT_DOUBLE_EQ(with_events.m_dUnitToMeters, 0.3048006096);
    EXPECT_DOUBLE_EQ(with_events.m_dUtcToGpsSeconds, 17.0);

    CHdrList without;
    ASSERT_EQ(read(without, "hdr33_noevents.set"), 1);
    for (POSITION p = without.GetHeadPosition(); p;)
        EXPECT_EQ(without.GetNextEntry(p)->Link, -1);
}

TEST(HdrList, OldBlock1)
{
    SETUP_REQUIRE_FIXTURES();
    CHdrList list;
    ASSERT_EQ(read(list, "hdr1.set"), 1);
    ASSERT_EQ(list.GetCount(), 2);
    const sHdrEntry* version = list.FindEntry(151, 1);
    EXPECT_EQ(version->Link, 8);
    EXPECT_EQ(version->Link2, 9);
    EXPECT_EQ(version->Version, 0);
    EXPECT_STREQ(list.GetVersionText(), "6.20.0002");
    EXPECT_DOUBLE_EQ(list.m_dUtcToGpsSeconds, 12.5);
}

TEST(HdrList, ReadFailuresAreReportedWithTheFileTitle)
{
    SETUP_REQUIRE_FIXTURES();
    LoggedMessages log;
    CHdrList bad;
    EXPECT_EQ(read(bad, "hdr33_badsize.set", TRUE), 0); // 153 stored with 40 bytes
    CHdrList none;
    EXPECT_EQ(read(none, "hdr_none.set", TRUE), 0);
    // The same file is read without reporting, so it must add no message; the count of two below
    // depends on it.
    CHdrList quiet;
    EXPECT_EQ(read(quiet, "hdr_none.set", FALSE), 0);
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_NE(log.messages[0].find("hdr33_badsize"), std::string::npos);
    EXPECT_NE(log.messages[0].find("size"), std::string::npos);
    EXPECT_NE(log.messages[1].find("hdr_none"), std::string::npos);
    EXPECT_NE(log.messages[1].find("no header definitions"), std::string::npos);
}

TEST(HdrList, ARecordOfUnknownTypeNeverReservesMoreThanTheFileHolds)
{
    SETUP_REQUIRE_FIXTURES();
    CHdrList list;
    EXPECT_EQ(read(list, "hdr33_huge.set"), 0); // declares 2 GiB in a 26-byte file
    EXPECT_TRUE(list.IsEmpty());
}

TEST(HdrList, WriterSetsFilePositionsAndLinks)
{
    CHdrList list;
    list.AddRecord(139, 4, nullptr, 3);
    list.AddRecord(263, 5, "abcde", 4);
    // The order 0, then 1 is needed. Writing with 1 sets the links in the list's own entries to
    // -1, so the 3 and 4 could not be checked afterwards.
    for (int new_file : {0, 1}) {
        CMemFile file;
        // The leading count moves the block to offset 4, which shows that FilePos is measured from
        // the start of the file and not of the block.
        const int32_t count = 1;
        file.Write(&count, sizeof count);
        list.WriteBlock(file, new_file);
        for (POSITION p = list.GetHeadPosition(); p;) {
            const sHdrEntry* e = list.GetNextEntry(p);
            file.Seek(e->FilePos, CFile::begin);
            int32_t stored = 0;
            ASSERT_EQ(file.Read(&stored, 4), 4u);
            EXPECT_EQ(stored, e->Link);
            EXPECT_EQ(e->Link, new_file == 1 ? -1 : e->RecId == 139 ? 3 : 4);
        }
        EXPECT_EQ(file.GetLength(), 4u + 8u + (9 + 4 + 4) + (9 + 5 + 4));
    }
}

TEST(HdrList, ReplaceRecordsKeepsPositions)
{
    CHdrList list;
    list.AddRecord(129, 8, nullptr, -1);
    list.AddRecord(5, 53, nullptr, -1);
    list.AddRecord(129, 8, nullptr, -1);
    CHdrSubList three;
    for (int32_t k = 1; k <= 3; ++k) {
        const int32_t v[2] = {k, k * 10};
        three.AddCopy(v, sizeof v);
    }
    // The first two new records take the places of the two old ones, around the record 5, and the
    // third has no place to take. The order becomes 129, 5, 129, 129.
    ASSERT_EQ(list.ReplaceRecords(three, 129, 8), 1);
    EXPECT_EQ(list.GetRecordCount(129), 3);
    EXPECT_EQ(setup_record::get_i32(list.FindRecord(129, 3), 4), 30);
    EXPECT_EQ(static_cast<sHdrEntry*>(list.GetTail())->RecId, 129); // the extra one at the end
    CHdrSubList none;
    // An empty replacement removes all records of the id and leaves the others alone.
    list.ReplaceRecords(none, 129, 8);
    EXPECT_FALSE(list.HasRecord(129));
    EXPECT_EQ(list.GetCount(), 1);
}

TEST(HdrList, CachedValuesSurviveRemoval)
{
    CHdrList list;
    const float gps = 12.5f;
    list.AddRecord(139, 4, &gps, -1);
    list.RemoveAll();
    EXPECT_DOUBLE_EQ(list.m_dUtcToGpsSeconds, 12.5);
    CHdrList copy(list);
    // The copy does not take over the cached 12.5. The source has no record left to derive it
    // from, so the copy has the initial 18.0.
    EXPECT_DOUBLE_EQ(copy.m_dUtcToGpsSeconds, 18.0);
}

TEST(HdrList, CountsRemovalAndIntegrity)
{
    CHdrList list;
    for (int32_t key : {1, 2, 1}) {
        int32_t d[16] = {};
        // For this record id the key is the second word, unlike the 129 records above, whose key
        // comes first.
        d[1] = key;
        list.AddRecord(210, 64, d, -1);
    }
    int a = 0;
    int b = 0;
    // The same id given twice is counted once, under the first counter, so the total is 3 and not
    // 6.
    EXPECT_EQ(list.GetRecordCounts(210, 210, a, b), 3);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(list.RemoveRecords(210, 1), 2);
    // The 0 returned here is not a number of removed records, as it is for RemoveRecords: the
    // record was there and is gone afterwards.
    EXPECT_EQ(list.RemoveRecord(210, 2), 0);
    EXPECT_EQ(list.FindRecord(210, 2), nullptr);

    const std::string report = setup_test::TempFolder() + "/integrity.txt";
    EXPECT_TRUE(list.CheckIntegrity(report.c_str()));
    // One entry has no id and the other no size. Each is a fault of its own and gives one line in
    // the report.
    list.AddRecord(0, 8, nullptr, -1);
    list.AddRecord(5, 0, nullptr, -1);
    EXPECT_FALSE(list.CheckIntegrity(report.c_str()));
    std::ifstream in(report);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        EXPECT_EQ(line.rfind("pHdrEntry ", 0), 0u);
        ++lines;
    }
    EXPECT_EQ(lines, 2);
}

} // namespace
