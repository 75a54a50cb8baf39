// The observation readers against buffers another process fills: newest records taken once,
// a ring's newest record only, the first matching record of a plain block, a writer that laps
// the ring between two polls, records of the wrong size skipped and logged once, and the time
// series fed only with new records. The container's conversions and typed copies on
// hand-built records.
#include "setup/observations/obs_readers.h"

#include "foundation/logging/slog.h"
#include "platform/ipc/tests/ipc_test_support.h"
#include "setup/observations/buffer_objects.h"
#include "setup/observations/host_obs_rules.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/observations/tests/host_peer.h"
#include "setup/observations/tests/test_obs_rules.h"
#include "setup/observations/tests/test_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace obs_readers_test {

using setup_test::HostPeer;
using setup_test::TestEventData;

using setup_test::int32_at;
using setup_test::TestRules;

sObsDef observation(int32_t id, int32_t type, const char* buffer, int32_t number = 0)
{
    sObsDef d{};
    d.nId = id;
    d.nNumber = number;
    d.nType = type;
    std::strncpy(d.szCode3, buffer, sizeof d.szCode3);
    return d;
}

std::vector<int32_t> indices(const CArray<int32_t, int32_t>& a)
{
    return std::vector<int32_t>(a.GetData(), a.GetData() + a.GetSize());
}

// What the set found on one poll.
std::vector<int32_t> poll(ObservationReaderSet& set)
{
    CArray<int32_t, int32_t> found;
    const bool any = set.PollAll(&found);
    EXPECT_EQ(any, found.GetSize() > 0);
    return indices(found);
}

// The event as the host peer wrote it (see host_peer_main.cpp).
void expect_event(const SObsContainer& c, int32_t id, double seconds)
{
    TestEventData e;
    ASSERT_TRUE(c.ToData(e));
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.time, CVEXLOTime(sDaySeconds{60000, 0, seconds}));
    EXPECT_EQ(e.text, "event " + std::to_string(id));
    EXPECT_EQ(e.values, (std::vector<double>{seconds, -seconds}));
    EXPECT_EQ(c.ObservationTime(), e.time);
    EXPECT_EQ(c.Key(), id);
}

// Collects the warnings logged while it lives.
class LogLines {
public:
    LogLines()
    {
        SLog::message_signal.connect(
            [this](const CVEXLOTime&, SLog::eSeverity, const std::string& line) { lines.push_back(line); });
        options_ = SLog::set_options(SLog::OptionSubscribers);
        level_ = SLog::set_level(2);
    }
    ~LogLines()
    {
        SLog::set_options(options_);
        SLog::set_level(level_);
        SLog::message_signal.disconnect_all_slots();
    }
    std::vector<std::string> lines;

private:
    int32_t options_ = 0;
    int32_t level_ = 0;
};

using ObsReaders = ipc_test::PrivateFolder;

TEST_F(ObsReaders, NewestEventOfEachObservationOnceFromARing)
{
    TestRules rules;
    ObservationReaderSet set(rules);
    const sObsDef five = observation(5, 75, "OBS_A");
    EXPECT_EQ(set.FindOrAdd(five), 0);
    EXPECT_EQ(set.FindOrAdd(five), 0);
    EXPECT_EQ(set.FindOrAdd(observation(6, 75, "OBS_A")), 1);
    EXPECT_EQ(set.GetSize(), 2);
    EXPECT_TRUE(rules.made.empty()); // generic events keep no time series
    EXPECT_TRUE(poll(set).empty());  // the host has not made the buffer yet

    std::vector<std::string> steps{"ring:87:256:8", "event:1:5:10", "wait", "event:1:6:11", "event:1:5:12", "wait",
                                   "event:1:6:13", "wait"};
    // Twenty events of observation 5 between two polls: the ring of eight goes round twice.
    for (int k = 0; k < 20; ++k)
        steps.push_back("event:1:5:" + std::to_string(100 + k));
    HostPeer host("OBS_A", steps);
    ASSERT_TRUE(host.Reached(1));
    EXPECT_EQ(poll(set), (std::vector<int32_t>{0}));
    expect_event(set[0].Container(), 5, 10);
    EXPECT_EQ(set[0].Container().RecordNumber(), 1);
    EXPECT_EQ(set[0].Container().RecordType(), 87);
    EXPECT_TRUE(poll(set).empty()); // nothing new: the same time is not reported twice

    // The ring's newest record is 5's: 6's older record in the ring is not looked at.
    host.Next(1);
    ASSERT_TRUE(host.Reached(2));
    EXPECT_EQ(poll(set), (std::vector<int32_t>{0}));
    expect_event(set[0].Container(), 5, 12);
    EXPECT_EQ(set[0].Container().RecordNumber(), 3);
    EXPECT_FALSE(set[1].Container().ObservationTime().IsValid());

    host.Next(2);
    ASSERT_TRUE(host.Reached(3));
    EXPECT_EQ(poll(set), (std::vector<int32_t>{1}));
    expect_event(set[1].Container(), 6, 13);
    EXPECT_EQ(set.IndexOfEarliest(), 0);
    EXPECT_EQ(set.IndexOfLatest(), 1);

    host.Next(3);
    ASSERT_TRUE(host.Done());
    EXPECT_EQ(poll(set), (std::vector<int32_t>{0}));
    expect_event(set[0].Container(), 5, 119);
    EXPECT_EQ(set[0].Container().RecordNumber(), (4 + 20 - 1) % 8 + 1);
    EXPECT_EQ(set.IndexOfLatest(), 0);
    EXPECT_EQ(host.Finish(), 0);
}

TEST_F(ObsReaders, PlainBlockFirstMatchingRecordAndBlocksAfterATakenOne)
{
    TestRules rules;
    ObservationReaderSet set(rules);
    set.FindOrAdd(observation(5, 75, "OBS_B"));
    // Block 1 (plain): 6, 5 at 31, 5 at 32. Block 2 (ring): 5 at 40, added after the first poll.
    HostPeer host("OBS_B", {"plain:87:256:4", "ring:87:256:4", "event:1:6:30", "event:1:5:31", "event:1:5:32", "wait",
                            "event:2:5:40"});
    ASSERT_TRUE(host.Reached(1));
    EXPECT_EQ(poll(set), (std::vector<int32_t>{0}));
    expect_event(set[0].Container(), 5, 31);
    EXPECT_EQ(set[0].Container().RecordNumber(), 2);
    EXPECT_TRUE(poll(set).empty()); // the first record of 5 was taken; the later one is not considered

    // The plain block's record was taken: the search goes on to the next block of the type.
    host.Next(1);
    ASSERT_TRUE(host.Done());
    EXPECT_EQ(poll(set), (std::vector<int32_t>{0}));
    expect_event(set[0].Container(), 5, 40);
    EXPECT_EQ(host.Finish(), 0);
}

TEST_F(ObsReaders, RecordsOfTheWrongSizeAreSkippedAndLoggedOnce)
{
    LogLines log;
    TestRules rules;
    ObservationReaderSet set(rules);
    set.FindOrAdd(observation(5, 75, "OBS_C"));
    set.FindOrAdd(observation(7, 1, "OBS_C"));
    // A generic event whose header claims more payload than its slot holds, then a good one;
    // navigation records in a plain block of 48-byte records, shorter than a sample (a ring's
    // slots would grow to the record).
    HostPeer host("OBS_C", {"ring:87:256:4", "plain:11:48:4", "event:1:5:1", "wait", "oversized:1:5", "nav:2:7:3", "wait",
                            "event:1:5:2"});
    ASSERT_TRUE(host.Reached(1));
    EXPECT_EQ(poll(set), (std::vector<int32_t>{0}));
    host.Next(1);
    ASSERT_TRUE(host.Reached(2));
    EXPECT_TRUE(poll(set).empty());
    EXPECT_TRUE(poll(set).empty());
    expect_event(set[0].Container(), 5, 1); // the last good record stays
    EXPECT_EQ(set[0].SkippedRecords(), 1u); // counted and logged once, not on every poll
    EXPECT_EQ(set[1].SkippedRecords(), 1u);
    EXPECT_FALSE(set[1].Container().ObservationTime().IsValid());
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].find("states 100040 bytes"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[1].find("too small"), std::string::npos) << log.lines[1];

    host.Next(2);
    ASSERT_TRUE(host.Done());
    EXPECT_EQ(poll(set), (std::vector<int32_t>{0}));
    expect_event(set[0].Container(), 5, 2);
    EXPECT_EQ(host.Finish(), 0);
}

TEST_F(ObsReaders, NavigationSamplesFeedTheTimeSeriesOnlyWhenNew)
{
    TestRules rules;
    ObservationReaderSet set(rules);
    set.FindOrAdd(observation(7, 1, "OBS_D"));  // bufferable navigation: a series of 500
    set.FindOrAdd(observation(8, 10, "OBS_D")); // a bearing: none
    set.FindOrAdd(observation(9, 46, "OBS_D")); // motion: a series of 500, fed from block 40
    EXPECT_EQ(rules.made, (std::vector<int32_t>{500, 500}));
    ASSERT_NE(set[0].TimeSeries(), nullptr);
    EXPECT_EQ(set[1].TimeSeries(), nullptr);
    EXPECT_EQ(set[2].TimeSeries()->RecordType(), kObsRecordTypeMotion);

    HostPeer host("OBS_D", {"plain:11:56:4", "nav:1:8:2", "nav:1:7:5", "wait", "nav:1:7:6"});
    ASSERT_TRUE(host.Reached(1));
    EXPECT_EQ(poll(set), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(rules.updates, 1); // only the reader with a series
    const SObsContainer& c = set[0].Container();
    EXPECT_EQ(c.Key(), 7);
    EXPECT_EQ(c.RecordNumber(), 2);
    EXPECT_EQ(c.ObservationTime(), CVEXLOTime(sDaySeconds{60436, 0, 5.0})); // 2024-05-06 00:00:05
    EXPECT_EQ(c.Data().size(), 56u);
    double value = 0;
    std::memcpy(&value, c.Data().data() + 24, 8);
    EXPECT_EQ(value, 7.5);
    EXPECT_TRUE(poll(set).empty());
    EXPECT_EQ(rules.updates, 1);

    // A new sample of 7 written to the plain block's next record: the first record of 7 is still
    // the one considered, and it was taken.
    host.Next(1);
    ASSERT_TRUE(host.Done());
    EXPECT_TRUE(poll(set).empty());
    // The feeds check the series' kind.
    CIpcRecordBuffer buffer("OBS_D", 0);
    ASSERT_TRUE(buffer.Lock());
    EXPECT_FALSE(set[0].FeedMotionRing(buffer));
    EXPECT_TRUE(set[0].FeedNavRing(buffer));
    EXPECT_FALSE(set[1].FeedNavRing(buffer));
    buffer.Unlock();
    set.ClearRingBuffers();
    EXPECT_EQ(rules.clears, 2);
    EXPECT_EQ(host.Finish(), 0);
}

TEST(ObsReaderSet, KeysConfigurationAndTimes)
{
    TestRules rules;
    CObsDefList list;
    list.AddCopy(observation(5, 75, "OBS_E", 50));
    list.AddCopy(observation(6, 75, "OBS_E", 60));

    ObservationReaderSet set(rules);
    EXPECT_TRUE(set.AllConfigured());
    EXPECT_EQ(set.FindOrAddByKey(list, 0), -1);
    EXPECT_EQ(set.FindOrAddByKey(list, 70), -1);
    EXPECT_EQ(set.FindOrAddByKey(list, 60), 0);
    EXPECT_EQ(set.FindOrAddByKey(list, 50), 1);
    EXPECT_EQ(set.FindOrAdd(*list.Find(6)), 0);
    EXPECT_EQ(set.IndexOf(5), 1);
    EXPECT_EQ(set.IndexOf(9), -1);
    EXPECT_TRUE(set.AllConfigured());
    set.Resize(3);
    EXPECT_FALSE(set.AllConfigured()); // the new reader follows nothing
    EXPECT_FALSE(set[2].Poll());
    set[2].ConfigureByKey(list, 50);
    EXPECT_EQ(set[2].Id(), 5);
    EXPECT_TRUE(set[2].HasBuffer());
    // Configured with another observation: reset first; the same one again changes nothing.
    set[2].ConfigureByKey(list, 60);
    EXPECT_EQ(set[2].Id(), 6);

    // Earliest and latest pass over readers without a valid time; the first wins on equal times.
    EXPECT_EQ(set.IndexOfEarliest(), -1);
    const std::vector<uint8_t> record(64, 0);
    const auto hold = [&](int32_t i, double seconds) {
        set[i].Container().SetFromRecord(record.data(), record.size(), CVEXLOTime(sDaySeconds{60000, 0, seconds}),
                                         CVEXLOTime(), 0, 87, 1);
    };
    hold(1, 20);
    hold(2, 10);
    EXPECT_EQ(set.IndexOfEarliest(), 2);
    EXPECT_EQ(set.IndexOfLatest(), 1);
    hold(0, 10);
    EXPECT_EQ(set.IndexOfEarliest(), 0);
    set.Resize(1);
    EXPECT_EQ(set.GetSize(), 1);
    set.Clear();
    EXPECT_EQ(set.GetSize(), 0);
}

TEST(ObsContainer, ConversionsOfTheHeldRecord)
{
    TestRules rules;
    TestEventData e;
    e.id = 42;
    e.time = CVEXLOTime(sDaySeconds{60100, 0, 3600.25});
    e.text = "pump";
    e.values = {1.0};
    Vexlo::ByteVector bytes;
    ASSERT_TRUE(StoreDataRecord(bytes, e));

    SObsContainer c(rules, bytes.data(), bytes.size(), 87, 3);
    EXPECT_EQ(c.Key(), 42);
    EXPECT_EQ(c.RecordNumber(), 3);
    EXPECT_EQ(c.ObservationTime(), e.time);
    EXPECT_EQ(c.BlockTime(), e.time);
    TestEventData back;
    ASSERT_TRUE(c.ToData(back));
    EXPECT_EQ(back.text, "pump");
    CByteArray copy;
    c.CopyData(copy);
    EXPECT_EQ(std::vector<uint8_t>(copy.GetData(), copy.GetData() + copy.GetSize()), bytes);

    // A payload cut short does not decode.
    SObsContainer cut(rules, bytes.data(), bytes.size() - 4, 87, 1);
    EXPECT_FALSE(cut.ToData(back));

    // Exactly a header: the object is cleared and false.
    SObsContainer header(rules, bytes.data(), 40, 87, 1);
    back.id = 9;
    back.text = "kept?";
    EXPECT_FALSE(header.ToData(back));
    EXPECT_EQ(back.id, 0);
    EXPECT_TRUE(back.text.empty());

    // A null record leaves the container as it was; Reset empties it.
    SObsContainer same = c;
    same.Assign(rules, nullptr, 10, 87, 9);
    EXPECT_EQ(same.RecordNumber(), 3);
    same.Reset();
    EXPECT_EQ(same.Key(), 0);
    EXPECT_FALSE(same.ObservationTime().IsValid());
    EXPECT_TRUE(same.Data().empty());
    same.CopyData(copy);
    EXPECT_EQ(copy.GetSize(), 0);
    EXPECT_FALSE(same.ToData(back));
}

TEST(ObsContainer, TypedCopiesOfFixedRecords)
{
    std::vector<uint8_t> data(56);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i + 10);
    SObsContainer c;
    c.SetFromRecord(data.data(), data.size(), CVEXLOTime(), CVEXLOTime(), 1, 11, 1);

    struct Case {
        size_t size;
        ObsCopyFailure failure;
        bool strictly_longer;
        bool copied;
        int first_byte; // of the caller's record afterwards (it starts as 0xEE)
        int last_byte;
    };
    const Case cases[] = {
        {56, ObsCopyFailure::Zero, false, true, 10, 65},   // exactly enough
        {20, ObsCopyFailure::Zero, false, true, 10, 29},   // longer data: the first bytes
        {64, ObsCopyFailure::Zero, false, false, 0, 0},
        {64, ObsCopyFailure::Keep, false, false, 0xEE, 0xEE},
        {64, ObsCopyFailure::Default, false, false, 1, 0},
        {56, ObsCopyFailure::Zero, true, false, 0, 0},     // "more than" needs a longer record
        {40, ObsCopyFailure::Zero, true, true, 10, 49},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> out(k.size, 0xEE);
        EXPECT_EQ(c.CopyRecord(out.data(), out.size(), k.failure, k.strictly_longer), k.copied) << k.size;
        EXPECT_EQ(out.front(), k.first_byte) << k.size;
        EXPECT_EQ(out.back(), k.last_byte) << k.size;
    }
}

TEST(ObsContainer, TypedCopiesOfArrayElements)
{
    // A record of 112 bytes of head with 2 ids (count at 52) and 3 items of 36 bytes (count at
    // 56) after the ids; the third item is cut off by the end of the data.
    std::vector<uint8_t> data(112 + 8 + 36 * 2 + 10, 0);
    const auto put = [&](size_t at, int32_t v) { std::memcpy(data.data() + at, &v, 4); };
    put(52, 2);
    put(56, 3);
    put(112, 700);
    put(116, 701);
    put(120, 900);      // item 0
    put(120 + 36, 901); // item 1
    put(120 + 72, 902); // item 2, only 10 bytes of it there
    SObsContainer c;
    c.SetFromRecord(data.data(), data.size(), CVEXLOTime(), CVEXLOTime(), 1, 55, 1);

    struct Case {
        const ObsElementLayout* layout;
        size_t element;
        int32_t i;
        bool copied;
        int32_t first_int; // of the element
    };
    const Case cases[] = {
        {&ObsElements::kIds, 4, 0, true, 700},     {&ObsElements::kIds, 4, 1, true, 701},
        {&ObsElements::kIds, 4, 2, false, 0},      {&ObsElements::kIds, 4, -1, false, 0},
        {&ObsElements::kItems36, 36, 0, true, 900}, {&ObsElements::kItems36, 36, 1, true, 901},
        {&ObsElements::kItems36, 36, 2, false, 0}, // counted but beyond the data
        {&ObsElements::kItems48, 48, 0, false, 0}, // that record's count (inside item 0 here) is 0
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> out(k.element, 0xEE);
        EXPECT_EQ(c.CopyElement(out.data(), out.size(), *k.layout, k.i), k.copied) << k.i;
        EXPECT_EQ(int32_at(out.data(), 0), k.first_int) << k.i;
    }

    // Skipped ids that the host counts as negative place nothing.
    put(52, -5);
    c.SetFromRecord(data.data(), data.size(), CVEXLOTime(), CVEXLOTime(), 1, 55, 1);
    std::vector<uint8_t> out(36, 0xEE);
    EXPECT_FALSE(c.CopyElement(out.data(), out.size(), ObsElements::kItems36, 0));
}

} // namespace obs_readers_test

namespace obs_readers_test {

// The readers over the host's own record-type tables and rings: an event and a navigation sample
// found by their keys and times as the host lays them out, and the navigation ring fed from the
// host's ring block of the observation.
TEST_F(ObsReaders, HostRulesReadTheHostsRecordsAndFeedItsRings)
{
    HostObsRecordRules rules;
    EXPECT_EQ(rules.RecordType(75), kObsRecordTypeGenericEvent);
    EXPECT_EQ(rules.MakeTimeSeries(kObsRecordTypeGenericEvent, observation(5, 75, "OBS_H"), 500), nullptr);
    EXPECT_EQ(rules.MakeTimeSeries(kObsRecordTypeMotion, observation(9, 46, "OBS_H"), 500)->RecordType(),
              kObsRecordTypeMotion);

    ObservationReaderSet set(rules);
    set.FindOrAdd(observation(5, 75, "OBS_H")); // generic events
    set.FindOrAdd(observation(7, 1, "OBS_H"));  // navigation with a ring
    set.FindOrAdd(observation(8, 1, "OBS_H"));  // navigation whose ring block the host does not keep
    ASSERT_NE(set[1].TimeSeries(), nullptr);
    EXPECT_EQ(set[1].TimeSeries()->RecordType(), kObsRecordTypeNavigation);

    HostPeer host("OBS_H", {"ring:87:256:8", "plain:11:56:4", "plain:86:56:8", "event:1:5:10", "nav:2:7:5",
                            "nav:2:8:4", "nav:3:7:5", "nav:3:7:6"});
    ASSERT_TRUE(host.Done());
    EXPECT_EQ(poll(set), (std::vector<int32_t>{0, 1, 2}));
    expect_event(set[0].Container(), 5, 10);
    const SObsContainer& nav = set[1].Container();
    EXPECT_EQ(nav.Key(), 7);
    EXPECT_EQ(nav.ObservationTime(), CVEXLOTime(sDaySeconds{60436, 0, 5.0})); // 2024-05-06 00:00:05
    EXPECT_EQ(set[2].Container().Key(), 8);

    CIpcRecordBuffer buffer("OBS_H", 0);
    ASSERT_TRUE(buffer.Lock());
    EXPECT_TRUE(set[1].FeedNavRing(buffer));  // block 86 starts with a sample of 7
    EXPECT_FALSE(set[2].FeedNavRing(buffer)); // and holds none of 8
    EXPECT_FALSE(set[1].FeedMotionRing(buffer));
    buffer.Unlock();
    EXPECT_EQ(host.Finish(), 0);
}

} // namespace obs_readers_test
