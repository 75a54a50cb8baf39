// Node data, nodes, fixes, pipe-marker source info and history: loading rules and the
// computations on them.
#include "spd/history.h"
#include "spd/node_data.h"
#include "spd/ping.h"
#include "spd/source_info.h"
#include "spd/configuration.h"
#include "spd/tests/spd_test_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using spd_test::loaded;
using spd_test::stored;

// Writes the x straight into the raw integer position, so no unit conversion runs and the tests
// can compare whole numbers exactly.
CSPDNodeData state_at(double t, int32_t x)
{
    CSPDNodeData d;
    d.m_dTime = t;
    d.m_ValidatedPos[0] = x;
    return d;
}

// A version 1 record holds no node status, so loading leaves the object's own, while the position
// mode is set to 0. The valid bit comes from the stored flags: flags 0 load as valid, 0x00020000
// as not valid.
TEST(SpdNodeData, OlderVersionsKeepWhatTheyLackAndDeriveTheValidBit)
{
    for (uint32_t flags : {0x00020000u, 0u}) {
        CSPDNodeData d;
        d.m_dTime = 5.0;
        d.m_nFlags = flags;
        std::string bytes = stored([&](CArchive& ar) { d.Serialize(ar); });
        // The older layout is a prefix of the current one, so changing the version byte and
        // cutting the tail makes a genuine version 1 record.
        bytes = std::string(1, 1) + bytes.substr(1, 66); // version 1: 67 bytes
        CSPDNodeData back;
        // Both fields start non-zero so that a field left alone (77 stays) can be told from one
        // that loading resets (9 becomes 0).
        back.m_nNodeStatus = 77;
        back.m_nPosMode = 9;
        ASSERT_EQ(loaded(bytes, [&](CArchive& ar) { back.Serialize(ar); }), -1);
        EXPECT_EQ(back.m_nNodeStatus, 77);
        EXPECT_EQ(back.m_nPosMode, 0);
        EXPECT_EQ((back.m_nFlags & SpdFlag::kValid) != 0, flags == 0);
    }
}

TEST(SpdNodeData, InterpolationBlendsHeadingAcrossNorth)
{
    struct Case {
        float a, b, mid;
    };
    // The blend follows the shorter arc: 350 and 10 meet at 0, where a plain average would give
    // 180. At exactly half a turn, 90 and 270, the plain average 180 is kept.
    const Case cases[] = {{350.0f, 10.0f, 0.0f}, {10.0f, 350.0f, 0.0f}, {340.0f, 20.0f, 0.0f}, {90.0f, 270.0f, 180.0f},
                          {100.0f, 120.0f, 110.0f}, {359.0f, 3.0f, 1.0f}};
    for (const Case& c : cases) {
        CSPDNodeData a = state_at(0.0, 0);
        CSPDNodeData b = state_at(2.0, 100);
        a.m_fHeading = c.a;
        b.m_fHeading = c.b;
        // The inputs carry different resolutions, yet the result must come out with its resolution
        // bits clear. Time 1 is halfway between 0 and 2, so raw x 0 and 100 give 50.
        a.m_nFlags = SpdResolution::kMillimetre | SpdFlag::kValid;
        b.m_nFlags = SpdResolution::kCentimetre | SpdFlag::kValid;
        CSPDNodeData r;
        CSPDNodeData::Interpolate(r, 1.0, a, b);
        EXPECT_NEAR(r.m_fHeading, c.mid, 1e-4) << c.a << " " << c.b;
        EXPECT_EQ(r.m_ValidatedPos[0], 50);
        EXPECT_EQ(r.m_nFlags & SpdResolution::kMask, 0u);
    }
}

TEST(SpdNodeData, ShiftAndRemoveRestoreTheValidatedPosition)
{
    CSPDNodeData d;
    d.m_ValidatedPos[0] = 1000;
    // With the default flags one raw unit is a hundredth, so 0.5 adds 50. The same 50 is kept in
    // the offset, which is what lets RemoveShift take it back out and zero it.
    d.ShiftPosition(0.5, 0.0, 0.0);
    EXPECT_EQ(d.m_ValidatedPos[0], 1050);
    EXPECT_EQ(d.m_PosOffset[0], 50);
    d.RemoveShift();
    EXPECT_EQ(d.m_ValidatedPos[0], 1000);
    EXPECT_EQ(d.m_PosOffset[0], 0);
}

TEST(SpdNode, LoadingSortsByTimeAndKeepsTheFirstRecordOfATime)
{
    CSPDNode node;
    node.m_nNodeId = 5;
    int32_t x = 1;
    // The x values 1 to 4 mark the order of writing. Of the two records at time 3 the one with x 2
    // stays and x 3 is dropped, leaving x 2, 4, 1 in time order.
    for (double t : {5.0, 3.0, 3.0, 4.0}) {
        node.m_NodeData.push_back(state_at(t, x++)); // bypasses the index, as a file may hold it
    }
    const std::string bytes = stored([&](CArchive& ar) { node.Serialize(ar); });
    CSPDNode back;
    ASSERT_EQ(loaded(bytes, [&](CArchive& ar) { back.Serialize(ar); }), -1);
    ASSERT_EQ(back.m_NodeData.size(), 3u);
    EXPECT_EQ(back.m_NodeData[0].m_dTime, 3.0);
    EXPECT_EQ(back.m_NodeData[0].m_ValidatedPos[0], 2);
    EXPECT_EQ(back.m_NodeData[1].m_dTime, 4.0);
    EXPECT_EQ(back.m_NodeData[2].m_dTime, 5.0);
    int32_t index = -1;
    ASSERT_TRUE(back.Lookup(5.0, index));
    EXPECT_EQ(index, 2);
    // Lookup matches the time exactly: even the next representable double after 5.0 is not found.
    EXPECT_FALSE(back.Lookup(std::nextafter(5.0, 6.0), index));

    // Exact hits and the ends of the series.
    EXPECT_EQ(back.GetNodeDataAt(5.0).m_ValidatedPos[0], 1);
    // A time before the first record takes the first record's position; nothing is extrapolated.
    EXPECT_EQ(back.GetNodeDataAt(1.0).m_ValidatedPos[0], 2);
    EXPECT_EQ(back.GetNodeDataAt(3.5).m_ValidatedPos[0], 3); // (2 + 4) / 2
    CSPDNode empty;
    bool thrown = false;
    try {
        empty.GetNodeDataAt(1.0);
    } catch (CInvalidArgException* e) {
        // MFC exceptions are thrown by pointer, so the handler that ends one has to delete it.
        e->Delete();
        thrown = true;
    }
    EXPECT_TRUE(thrown);
}

TEST(SpdNode, SortingALongSeriesIsStableAndKeepsTheIndex)
{
    CSPDNode node;
    for (int i = 0; i < 20000; ++i) {
        // 7919 shares no factor with 20000, so the times are a permutation of 0 to 19999, each
        // used once. The second record added has time 7919 and must be found at index 7919 after
        // the sort, so the lookup index has to follow the moved records.
        node.AddNodeData(state_at(static_cast<double>((i * 7919) % 20000), i));
    }
    node.SortByTime();
    for (size_t k = 0; k < node.m_NodeData.size(); ++k) {
        ASSERT_EQ(node.m_NodeData[k].m_dTime, static_cast<double>(k));
        int32_t index = -1;
        ASSERT_TRUE(node.Lookup(static_cast<double>(k), index));
        ASSERT_EQ(index, static_cast<int32_t>(k));
    }
}

TEST(SpdFixData, AVersionOneFixKeepsItsPosition)
{
    // The explicit lengths matter: without them the string would end at the first zero byte. The
    // record is the version, the number 7 in little-endian order and eight more bytes, with no
    // position, so the x set beforehand survives.
    const std::string bytes = std::string(1, 1) + std::string("\x07\x00\x00\x00", 4) + std::string(8, '\0');
    CFixData fix;
    fix.m_dX = 1.0;
    ASSERT_EQ(loaded(bytes, [&](CArchive& ar) { fix.Serialize(ar); }), -1);
    EXPECT_EQ(fix.m_nFixNumber, 7);
    EXPECT_EQ(fix.m_dX, 1.0);
}

TEST(SpdSourceInfo, ARoundTripKeepsEveryKey)
{
    // The keys include the largest values of their fields (65535, 255, 0xFFFFFFFF) and negative
    // ones. The second and third entries share their first four keys and so land in one list.
    FootPrintInfo::Container c;
    c.AddSourceInfo({5, 1, 1, 1, 65535}, 255);
    c.AddSourceInfo({2, 3, 4, 9, 7}, 1);
    c.AddSourceInfo({2, 3, 4, 9, 8}, 0);
    c.AddSourceInfo({-1, -7, 0, 0xFFFFFFFFu, 1}, 2);
    const std::string bytes = stored([&](CArchive& ar) { c.Serialize(ar); });
    FootPrintInfo::Container back;
    ASSERT_EQ(loaded(bytes, [&](CArchive& ar) { back.Serialize(ar); }), -1);
    EXPECT_TRUE(back == c);

    std::vector<int> firsts;
    FootPrintInfo::ContainerIterator it(back);
    FootPrintInfo::sSourceInfoRecord r;
    uint8_t second = 0;
    while (it.Next(r, second)) {
        firsts.push_back(r.first);
    }
    // Iteration goes by ascending signed first key, so -1 comes before 2 although it was added
    // last.
    EXPECT_EQ(firsts, (std::vector<int>{-1, 2, 2, 5}));
}

TEST(SpdSourceInfo, ARepeatedFourthKeyKeepsItsFirstListAndAnEmptyListEndsIteration)
{
    // Copies the integer in the machine's own byte order, which matches the archive's on a
    // little-endian machine.
    auto i32 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const std::string item = std::string("\x07\x00\x01", 3);
    // Each level is a count followed by its keys. The innermost level lists key 9 twice, first
    // with one item and then with two; a size of 1 shows that the second list neither replaces the
    // first (2) nor is appended to it (3).
    const std::string bytes = std::string(1, 1) + i32(1) + i32(0) + i32(1) + i32(3) + i32(1) + i32(4) + i32(2) +
                              i32(9) + i32(1) + item + i32(9) + i32(2) + item + item;
    FootPrintInfo::Container c;
    ASSERT_EQ(loaded(bytes, [&](CArchive& ar) { c.Serialize(ar); }), -1);
    EXPECT_EQ(c.Map().at(0).at(3).at(4).at(9).size(), 1u);

    FootPrintInfo::Container gap;
    gap.AddSourceInfo({0, 0, 0, 2, 1}, 1);
    FootPrintInfo::Container with_empty;
    // Fourth key 1 has an empty list and key 2 has one item. The first Next already returns false,
    // so the item behind the empty list is not reached.
    const std::string empty_first = std::string(1, 1) + i32(1) + i32(0) + i32(1) + i32(0) + i32(1) + i32(0) + i32(2) +
                                    i32(1) + i32(0) + i32(2) + i32(1) + item;
    ASSERT_EQ(loaded(empty_first, [&](CArchive& ar) { with_empty.Serialize(ar); }), -1);
    FootPrintInfo::ContainerIterator it(with_empty);
    FootPrintInfo::sSourceInfoRecord r;
    uint8_t second = 0;
    EXPECT_FALSE(it.Next(r, second));
}

TEST(SpdHistory, FindItemAndKindNames)
{
    CHistory h;
    for (int kind : {1, 4, 1}) {
        CHistoryItem item;
        item.m_nKind = kind;
        item.m_strUser = kind == 1 ? "a" : "b";
        h.Add(item);
    }
    // Gives the two items of kind 1 different users, so the checks can tell which one was found.
    h.m_Items[2]->m_strUser = "c";
    // The second argument counts matches of the kind from 1. Both -1 and a number past the last
    // match give the last one, and a kind with no items gives null.
    EXPECT_EQ(h.FindItem(1, 1)->m_strUser, CString("a"));
    EXPECT_EQ(h.FindItem(1, 2)->m_strUser, CString("c"));
    EXPECT_EQ(h.FindItem(1, -1)->m_strUser, CString("c"));
    EXPECT_EQ(h.FindItem(1, 5)->m_strUser, CString("c"));
    EXPECT_EQ(h.FindItem(2, -1), nullptr);
    CHistoryItem item;
    EXPECT_EQ(item.GetKindName(), CString(""));
    item.m_nKind = 8;
    EXPECT_EQ(item.GetKindName(), CString("Sound Velocity Processor"));

    // Loading appends to the items held; a version-1 item has no texts.
    const std::string bytes = stored([&](CArchive& ar) { h.Serialize(ar); });
    CHistory more = h;
    ASSERT_EQ(loaded(bytes, [&](CArchive& ar) { more.Serialize(ar); }), -1);
    // Three items copied from h plus the three loaded.
    EXPECT_EQ(more.GetCount(), 6);
    std::string v1(4, '\0');
    v1[0] = 1;
    v1 += std::string("\x03\x00\x00\x00", 4) + std::string("\x01\x00\x00\x00", 4) + std::string(12, '\0') +
          std::string("\x01\x00\x00\x00", 4) + std::string(12, '\0');
    CHistoryItem old;
    ASSERT_EQ(loaded(v1, [&](CArchive& ar) { old.Serialize(ar); }), -1);
    EXPECT_EQ(old.m_nKind, 3);
    EXPECT_TRUE(old.m_strUser.IsEmpty());
}

TEST(SpdConfiguration, VehiclesGeodeticVersionsAndParameters)
{
    CConfiguration c;
    c.AddVehicleNamed("one");
    CSPDVehicle v;
    // SetVehicle goes by id: id 2 is new and is appended, while id 1 replaces "one", which
    // AddVehicleNamed had numbered 1. The size therefore stays 2.
    v.SetName("two");
    v.SetVehicleId(2);
    c.SetVehicle(v);
    v.SetName("replaced");
    v.SetVehicleId(1);
    c.SetVehicle(v);
    ASSERT_EQ(c.m_Vehicles.size(), 2u);
    EXPECT_EQ(c.m_Vehicles[0].m_strName, CString("replaced"));
    // An unknown id gives a vehicle with id 0 instead of failing.
    EXPECT_EQ(c.FindVehicle(9).m_nVehicleId, 0);
    const std::string empty = stored([](CArchive& ar) { CConfiguration().Serialize(ar); });
    EXPECT_EQ(empty.size(), 1u + 1 + 1 + 4 + 4);

    CGeodetic fresh;
    EXPECT_EQ(stored([&](CArchive& ar) { fresh.Serialize(ar); }).size(), 4u + 1 + 1 + 16 + 8 + 7 + 4 + 2 + 64);
    // Reset does not return to the constructed state: a reset object stores 43 bytes, 64 fewer
    // than a fresh one.
    CGeodetic reset;
    reset.Reset();
    EXPECT_EQ(stored([&](CArchive& ar) { reset.Serialize(ar); }).size(), 4u + 1 + 1 + 16 + 8 + 7 + 4 + 2);

    // Version 1 has no scale and unit: the object's own stay.
    std::string v1("\x01\x00\x00\x00", 4);
    // These 28 bytes are the 43 of a reset object less the 8-byte scale and the 7-byte unit name
    // (a length byte and "Meters"). Loading also empties the parameters.
    v1 += std::string(1, 0) + std::string(1, 0) + std::string(16, '\0') + std::string(4, '\0') + std::string(2, '\0');
    CGeodetic g;
    g.m_dScale = 0.3048;
    ASSERT_EQ(loaded(v1, [&](CArchive& ar) { g.Serialize(ar); }), -1);
    EXPECT_EQ(g.m_dScale, 0.3048);
    EXPECT_EQ(g.m_strUnitName, CString("Meters"));
    EXPECT_TRUE(g.m_Parameters.empty());
}

} // namespace
