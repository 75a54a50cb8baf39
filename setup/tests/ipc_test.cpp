// The lists in shared buffers: a round trip of every list through a second process, the
// channel form of the header list, and readers that never trust counts and sizes they find.
#include "platform/ipc/objects.h"
#include "platform/ipc/tests/ipc_test_support.h"
#include "setup/deflists/es_dtm_def_list.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/records/record_helpers.h"
#include "setup/deflists/sub_lists.h"
#include "setup/deflists/sys_def_list.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

using Buffers = ipc_test::PrivateFolder;

// Records with every byte set, so that a copy that loses or moves a byte shows.
template <typename T> T filled(int32_t seed)
{
    // Byte i becomes (seed * 31 + i * 7 + 1) modulo 256, so seed 1 starts 32, 39, 46. As 7 is odd,
    // a value repeats only after 256 bytes, which exposes shifted copies. T must be a plain record
    // that may be written byte by byte, and callers overwrite the ids afterwards because the
    // pattern leaves arbitrary numbers in them.
    T r;
    auto* p = reinterpret_cast<uint8_t*>(&r);
    for (size_t i = 0; i < sizeof r; ++i)
        p[i] = static_cast<uint8_t>(seed * 31 + i * 7 + 1);
    return r;
}

// Walks both lists in step. The counts are asserted first so that the second position cannot run
// out, and the sizes before memcmp so that it stays inside both data blocks. A failed ASSERT
// leaves this helper but not the calling test.
void expect_same_entries(const CHdrList& a, const CHdrList& b)
{
    ASSERT_EQ(a.GetCount(), b.GetCount());
    POSITION q = b.GetHeadPosition();
    for (POSITION p = a.GetHeadPosition(); p;) {
        const sHdrEntry* x = a.GetNextEntry(p);
        const sHdrEntry* y = b.GetNextEntry(q);
        EXPECT_EQ(x->RecId, y->RecId);
        ASSERT_EQ(x->Size, y->Size);
        EXPECT_EQ(std::memcmp(x->pData, y->pData, x->Size), 0);
        EXPECT_EQ(x->Link, y->Link);
        EXPECT_EQ(x->Link2, y->Link2);
        EXPECT_EQ(x->FilePos, y->FilePos);
        EXPECT_EQ(x->Version, y->Version);
    }
}

TEST_F(Buffers, EveryListTravelsToAnotherProcessAndBack)
{
    CObsDefList observations;
    CNodeDefList nodes;
    CSysDefList systems;
    CObjDefList objects;
    CEsDtmDefList echosounders;
    CHeightDefList heights;
    CHdrList headers;
    CHdrSubList records;
    CAnchorDefList anchors;
    for (int32_t k = 1; k <= 3; ++k) {
        sObsDef o = filled<sObsDef>(k);
        o.nId = k;
        o.bTransient = 0; // cleared by every writer
        observations.AddCopy(o);
        sNodeDef n = filled<sNodeDef>(k + 10);
        n.nId = k;
        nodes.AddCopy(n);
        sSysDef s = filled<sSysDef>(k + 20);
        s.nSystemId = k;
        systems.AddCopy(s);
        sObjDef b = filled<sObjDef>(k + 30);
        b.nObjectId = k;
        objects.AddCopy(b);
        sEsDtmDef e = filled<sEsDtmDef>(k + 40);
        e.nKey = k;
        echosounders.AddCopy(e);
        sHeightDef h = filled<sHeightDef>(k + 50);
        h.nSystemId = k;
        heights.AddCopy(h);
        const auto data = filled<std::array<uint8_t, 48>>(k + 60);
        // Gives record 263 with 10 bytes, 153 with 48 and 263 with 30, linked to 1, 2 and 3. The
        // mixed lengths test the stepping from entry to entry, and 153 needs its full 48 bytes
        // because a double is read from its offset 40.
        headers.AddRecord(k == 2 ? 153 : 263, k == 2 ? 48 : static_cast<uint32_t>(10 * k), data.data(), k);
        const auto copy = filled<std::array<uint8_t, 40>>(k + 70);
        records.AddCopy(copy.data(), 40);
        sAnchorDef a = filled<sAnchorDef>(k + 80);
        a.nId = k;
        anchors.AddTail(new sAnchorDef(a));
    }
    // AddRecord leaves Link2 and FilePos at -1, so values of their own are needed here to show
    // that the channel carries these fields.
    headers.FindEntry(263, 1)->Link2 = 77;
    headers.FindEntry(263, 1)->FilePos = 1234;
    headers.FindEntry(263, 1)->Version = 3;

    CIpcRecordBuffer a("SETUP_A", 1);
    ASSERT_TRUE(a.Lock());
    auto& m = a.Buffer();
    // The blocks have exactly the room for three records of their list. Their order fixes the
    // numbers 1 to 9 used by the writers below and by the other process.
    m.AddBlock(1, 3 * sizeof(sObsDef), sizeof(sObsDef));
    m.AddBlock(2, 3 * sizeof(sNodeDef), sizeof(sNodeDef));
    m.AddBlock(3, 3 * sizeof(sSysDef), sizeof(sSysDef));
    m.AddBlock(4, 3 * sizeof(sObjDef), sizeof(sObjDef));
    m.AddBlock(5, 3 * sizeof(sEsDtmDef), sizeof(sEsDtmDef));
    m.AddBlock(6, 3 * sizeof(sHeightDef), sizeof(sHeightDef));
    m.AddBlock(7, 0, 1);
    m.AddBlock(8, 3 * 40, 40);
    m.AddBlock(9, 3 * sizeof(sAnchorDef), sizeof(sAnchorDef));
    observations.WriteToIpc(a, 1);
    nodes.WriteToIpc(a, 2);
    systems.WriteToIpc(a, 3);
    objects.WriteToIpc(a, 4);
    echosounders.WriteToIpc(a, 5);
    heights.WriteToIpc(a, 6);
    headers.WriteToIpc(a, 7);
    records.WriteToIpc(a, 8);
    anchors.WriteToIpc(a, 9);
    // The other process locks this buffer, so it must be free before that process starts. The
    // object itself stays alive to the end of the test, keeping the buffer available.
    a.Unlock();

    // Both events exist before the other process starts, so its signal finds the event that is
    // waited on here.
    auto written = ipc::Event::Create("SETUP_B_WRITTEN");
    auto done = ipc::Event::Create("SETUP_B_DONE");
    CIpcRecordBuffer b("SETUP_B", 0);
    ipc_test::Peer peer(vexlo_test::program_beside("setup_ipc_peer"), {"SETUP_A", "SETUP_B"});
    ASSERT_EQ(written->Wait(20000), WAIT_OBJECT_0);
    ASSERT_TRUE(b.Lock());
    CObsDefList observations2;
    CNodeDefList nodes2;
    CSysDefList systems2;
    CObjDefList objects2;
    CEsDtmDefList echosounders2;
    CHeightDefList heights2;
    CHdrList headers2;
    CHdrSubList records2;
    CAnchorDefList anchors2;
    observations2.ReadFromIpc(b, 1);
    nodes2.ReadFromIpc(b, 2);
    systems2.ReadFromIpc(b, 3);
    objects2.ReadFromIpc(b, 4);
    echosounders2.ReadFromIpc(b, 5);
    heights2.ReadFromIpc(b, 6);
    headers2.ReadFromIpc(b, 7);
    records2.ReadFromIpc(b, 8);
    anchors2.ReadFromIpc(b, 9);
    b.Unlock();
    // This comes after the last read and the unlock, because the other process gives up its buffer
    // once it is set. It must also precede join: otherwise that process would wait out its 20
    // seconds and return 6.
    done->Set();
    EXPECT_EQ(peer.join(), 0);

    EXPECT_EQ(observations.Compare(observations2), 0);
    EXPECT_EQ(nodes.Compare(nodes2), 0);
    EXPECT_EQ(systems.Compare(systems2), 0);
    EXPECT_EQ(objects.Compare(objects2), 0);
    EXPECT_EQ(echosounders.Compare(echosounders2), 0);
    EXPECT_EQ(heights.Compare(heights2), 0);
    expect_same_entries(headers, headers2);
    // Reading the headers also sets the unit factor, from the double at offset 40 of record 153.
    EXPECT_DOUBLE_EQ(headers2.m_dUnitToMeters, setup_record::get_f64(headers.FindRecord(153, 1), 40));
    ASSERT_EQ(records2.GetCount(), 3);
    // GetRecord counts from 0, so this is the third and last record.
    EXPECT_EQ(std::memcmp(records.GetRecord(2), records2.GetRecord(2), 40), 0);
    EXPECT_TRUE(anchors.IsEqual(anchors2));
}

TEST_F(Buffers, HeaderChannelFormLayout)
{
    CHdrList headers;
    uint8_t unit[48] = {};
    setup_record::set_f64(unit, 40, 0.3048);
    headers.AddRecord(153, sizeof unit, unit, 5);
    CIpcRecordBuffer buffer("SETUP_CHANNEL", 1);
    ASSERT_TRUE(buffer.Lock());
    buffer.Buffer().AddBlock(7, 0, 1);
    // The number passed is the block's position counted from 1, not its id: block id 7 was added
    // first and is addressed as 1. The buffer's own methods count from 0, hence GetBlockSize(0)
    // for the same block.
    headers.WriteToIpc(buffer, 1);
    auto& m = buffer.Buffer();
    EXPECT_EQ(m.GetBlockSize(0), 76); // 28-byte entry header and 48 bytes of data
    EXPECT_EQ(m.GetRecordCount(0), 1);
    sHdrChannelEntry head;
    std::memcpy(&head, m.GetBlockData(0), sizeof head);
    EXPECT_EQ(head.nData, 0); // the writer's pointer is never stored
    EXPECT_EQ(head.RecId, 153);
    EXPECT_EQ(head.Size, 48u);
    EXPECT_EQ(head.Link, 5);
    // No second link or file position was given, and both are written as -1, not 0.
    EXPECT_EQ(head.Link2, -1);
    EXPECT_EQ(head.FilePos, -1);
    buffer.Unlock();
}

TEST_F(Buffers, ReadersBoundCountsAndSizesByTheBlock)
{
    CIpcRecordBuffer buffer("SETUP_BOUNDS", 1);
    ASSERT_TRUE(buffer.Lock());
    auto& m = buffer.Buffer();

    // Larger records than the list's and a damaged count: the records the block holds, each
    // copied no further than the list's record.
    m.AddBlock(3, 2 * (sizeof(sNodeDef) + 64), sizeof(sNodeDef) + 64);
    std::memset(m.GetBlockData(0), 0x5A, static_cast<size_t>(m.GetBlockSize(0)));
    // The block has room for two records, so two must be read in spite of the count of a million.
    // The step between them has to be the block's record size, 64 bytes more than the list's.
    m.SetRecordCount(0, 1000000);
    CNodeDefList nodes;
    EXPECT_EQ(nodes.ReadFromIpc(buffer, 1), 1);
    EXPECT_EQ(nodes.GetCount(), 2);
    CHdrSubList copies;
    copies.ReadFromIpc(buffer, 1);
    EXPECT_EQ(copies.GetCount(), 2);

    // A channel block whose entries claim more than the block holds, after a line-name record
    // of the wrong size (its queries would read past it) and a good one.
    m.AddBlock(7, 28 + 8 + 28 + 4 + 28, 1);
    // The three entries start at 0, at 28 + 8 = 36 and at 36 + 28 + 4 = 68, and the block ends at
    // 96.
    uint8_t* data = m.GetBlockData(1);
    // The entry is dropped for its size of 8, yet that size still has to be used to step over it,
    // or the good entry at 36 would be missed.
    const sHdrChannelEntry short_name{0, 176, 8, -1, -1, -1, 0, {}};
    std::memcpy(data, &short_name, sizeof short_name);
    const sHdrChannelEntry gps{0, 139, 4, -1, -1, -1, 0, {}};
    std::memcpy(data + 36, &gps, sizeof gps);
    // Not one data byte follows this header. Its size plus the 28 header bytes is 2147483660,
    // beyond a signed 32-bit int, so a bounds check must not rely on such a sum.
    const sHdrChannelEntry huge{0, 263, 0x7FFFFFF0u, -1, -1, -1, 0, {}};
    std::memcpy(data + 68, &huge, sizeof huge);
    // Claims 50 entries where three headers fit; reading has to end with the block, and the call
    // still reports success.
    m.SetRecordCount(1, 50);
    CHdrList headers;
    EXPECT_EQ(headers.ReadFromIpc(buffer, 2), 1);
    EXPECT_EQ(headers.GetCount(), 1); // the wrong-sized, oversized and missing entries are not read
    EXPECT_TRUE(headers.HasRecord(139));
    // Without a line-name record the query answers -1.
    EXPECT_EQ(headers.GetLineNameNumber(), -1);
    buffer.Unlock();
}

} // namespace
