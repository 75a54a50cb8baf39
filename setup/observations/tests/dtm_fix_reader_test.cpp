// The fix reader against a ring that another process fills: catching up with what the ring
// holds, only new fixes on later looks, across the ring's wrap, a writer that laps the ring
// between two looks, records too small to hold a fix, and a writer that keeps writing while
// the reader looks.
#include "setup/observations/dtm_fix_reader.h"

#include "foundation/logging/slog.h"
#include "platform/ipc/tests/ipc_test_support.h"
#include "setup/observations/tests/host_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace dtm_fix_reader_test {

using Fixes = std::vector<std::shared_ptr<Vexlo::Dtm::Fix::CDtmFix>>;

using FixReader = ipc_test::PrivateFolder;
using setup_test::HostPeer;

std::vector<int32_t> numbers(const Fixes& fixes)
{
    std::vector<int32_t> out;
    for (const auto& f : fixes)
        out.push_back(f->m_nFixNumber);
    return out;
}

// The fix as the peer wrote it (see host_peer_main.cpp).
void expect_fix(const Vexlo::Dtm::Fix::CDtmFix& f)
{
    const int32_t k = f.m_nFixNumber;
    EXPECT_EQ(f.m_dX, 1000.0 + k);
    EXPECT_EQ(f.m_dY, 2000.0 + k / 2.0);
    EXPECT_EQ(f.m_dZ, -k / 8.0);
    EXPECT_EQ(f.m_tTime.GetDay(), 60436); // 2024-05-06
    EXPECT_EQ(f.m_tTime.GetSeconds(), static_cast<double>(k));
}

std::vector<int32_t> range(int32_t first, int32_t last)
{
    std::vector<int32_t> out;
    for (int32_t k = first; k <= last; ++k)
        out.push_back(k);
    return out;
}

TEST_F(FixReader, CatchesUpThenReadsOnlyNewFixesAcrossTheWrap)
{
    DtmFixReader reader("FIXES_A");
    EXPECT_TRUE(reader.ReadNewFixes().empty()); // the host has not made the buffer yet

    HostPeer host("FIXES_A", {"wait", "ring:1:48:8", "fixes:1:5", "wait", "fixes:6:6"});
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.Reached(1));
    EXPECT_TRUE(reader.ReadNewFixes().empty()); // the buffer has no blocks yet
    host.Next(1);
    ASSERT_TRUE(host.Reached(2));
    Fixes first = reader.ReadNewFixes();
    EXPECT_EQ(numbers(first), range(1, 5));
    for (const auto& f : first)
        expect_fix(*f);
    EXPECT_TRUE(reader.ReadNewFixes().empty()); // nothing written since

    // Six more in a ring of eight: the ring wraps, the reader gets exactly the new ones in order.
    host.Next(2);
    ASSERT_TRUE(host.Done());
    EXPECT_EQ(numbers(reader.ReadNewFixes()), range(6, 11));
    EXPECT_EQ(reader.LostFixes(), 0u);

    // A fresh reader catches up with every fix the wrapped ring holds, oldest first (not in slot
    // order, which would hand the writers 9, 10, 11 before 4).
    DtmFixReader late("FIXES_A");
    EXPECT_EQ(numbers(late.ReadNewFixes()), range(4, 11));
    EXPECT_EQ(host.Finish(), 0);
}

TEST_F(FixReader, AWriterThatLapsTheRingLosesTheOverwrittenFixes)
{
    DtmFixReader reader("FIXES_B");
    HostPeer host("FIXES_B", {"ring:1:48:8", "fixes:1:3", "wait", "fixes:4:20", "wait", "fixes:24:8"});
    ASSERT_TRUE(host.Reached(1));
    EXPECT_EQ(numbers(reader.ReadNewFixes()), range(1, 3));

    // Twenty fixes into eight slots between two looks: the newest eight, oldest first; twelve lost.
    host.Next(1);
    ASSERT_TRUE(host.Reached(2));
    const Fixes fixes = reader.ReadNewFixes();
    EXPECT_EQ(numbers(fixes), range(16, 23));
    for (const auto& f : fixes)
        expect_fix(*f);
    EXPECT_EQ(reader.LostFixes(), 12u);

    // Exactly one lap: the same slots as before but all of them new.
    host.Next(2);
    ASSERT_TRUE(host.Done());
    EXPECT_EQ(numbers(reader.ReadNewFixes()), range(24, 31));
    EXPECT_EQ(reader.LostFixes(), 12u);
    EXPECT_EQ(host.Finish(), 0);
}

TEST_F(FixReader, RecordsTooSmallForAFixAreSkippedAndLogged)
{
    std::vector<std::string> lines;
    SLog::message_signal.connect([&](const CVEXLOTime&, SLog::eSeverity, const std::string& line) { lines.push_back(line); });
    const int32_t options = SLog::set_options(SLog::OptionSubscribers);
    const int32_t level = SLog::set_level(2);

    DtmFixReader reader("FIXES_C");
    // 40-byte records: the fix number would lie outside them.
    HostPeer host("FIXES_C", {"ring:1:40:8", "fixes:1:4"});
    ASSERT_TRUE(host.Done());
    EXPECT_TRUE(reader.ReadNewFixes().empty());
    EXPECT_EQ(reader.SkippedRecords(), 4u);
    EXPECT_EQ(host.Finish(), 0);

    SLog::set_options(options);
    SLog::set_level(level);
    SLog::message_signal.disconnect_all_slots();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("4 records skipped"), std::string::npos) << lines.back();
}

TEST_F(FixReader, AFixWithoutADateKeepsItsPosition)
{
    uint8_t record[48] = {};
    sDtmFixRecord r{};
    r.dX = 1.5;
    r.dY = -2.5;
    r.dZ = 3.25;
    r.nFixNumber = 77;
    std::memcpy(record, &r, kDtmFixRecordSize);
    Vexlo::Dtm::Fix::CDtmFix fix;
    ReadDtmFixRecord(record, fix);
    EXPECT_FALSE(fix.m_tTime.IsValid());
    EXPECT_EQ(fix.m_dX, 1.5);
    EXPECT_EQ(fix.m_dY, -2.5);
    EXPECT_EQ(fix.m_dZ, 3.25);
    EXPECT_EQ(fix.m_nFixNumber, 77);

    // Fields out of their ranges make no time either.
    r.tTime = SYSTEMTIME{2024, 13, 0, 1, 0, 0, 0, 0};
    std::memcpy(record, &r, kDtmFixRecordSize);
    ReadDtmFixRecord(record, fix);
    EXPECT_FALSE(fix.m_tTime.IsValid());
    r.tTime = SYSTEMTIME{2024, 2, 4, 29, 23, 59, 59, 999}; // a leap day, the last millisecond
    std::memcpy(record, &r, kDtmFixRecordSize);
    ReadDtmFixRecord(record, fix);
    EXPECT_EQ(fix.m_tTime.GetDay(), 60369);
    EXPECT_NEAR(fix.m_tTime.GetSeconds(), 86399.999, 1e-9);
}

TEST_F(FixReader, EveryFixOnceAndWholeWhileTheHostKeepsWriting)
{
    DtmFixReader reader("FIXES_D");
    constexpr int32_t kCount = 400;
    HostPeer host("FIXES_D", {"ring:1:64:32", "stream:" + std::to_string(kCount) + ":200"});
    ASSERT_TRUE(host.started());
    std::vector<int32_t> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((seen.empty() || seen.back() != kCount) && std::chrono::steady_clock::now() < deadline) {
        for (const auto& f : reader.ReadNewFixes()) {
            expect_fix(*f);
            seen.push_back(f->m_nFixNumber);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_EQ(host.Finish(), 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), kCount);
    for (size_t i = 1; i < seen.size(); ++i)
        ASSERT_LT(seen[i - 1], seen[i]) << "at " << i;
    // Whatever the reader did not see was counted as lost.
    EXPECT_EQ(seen.size() + reader.LostFixes(), static_cast<size_t>(kCount) - (seen.front() - 1));
}

} // namespace dtm_fix_reader_test
