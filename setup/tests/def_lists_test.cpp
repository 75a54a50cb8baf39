// The definition lists: their blocks as Python's struct wrote them (current and older layouts),
// the conversions, the list frame and the look-ups the roads use.
#include "foundation/units/units_library.h"
#include "setup/deflists/es_dtm_def_list.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/records/record_helpers.h"
#include "setup/deflists/sys_def_list.h"
#include "setup/tests/setup_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using setup_test::Fixture;

// Opens a fixture and positions it at the block with the id.
struct BlockOf {
    // The file stays open at the block for as long as this object lives, so tests keep it in a
    // variable while they read. When the id is absent, found is false and the test has to stop.
    BlockOf(const std::string& name, int32_t id) : file(Fixture(name).c_str(), CFile::modeRead)
    {
        found = SeekFileBlock(file, id) != FALSE;
    }
    CFile file;
    bool found = false;
};

// A number of 0 means "same as the id", so this helper cannot build an observation whose number is
// 0.
sObsDef obs(int32_t id, int32_t system, int32_t type, int32_t a = 0, int32_t b = 0, int32_t number = 0)
{
    sObsDef r{};
    r.nId = id;
    r.nNumber = number == 0 ? id : number;
    r.nSystemId = system;
    r.nType = type;
    r.nNodeA = a;
    r.nNodeB = b;
    return r;
}

// Type 4 is the default for an ordinary node; the height test passes 2 for the node that must be
// skipped.
sNodeDef node(int32_t id, int32_t number, int32_t object, double x, double y, double z, int32_t type = 4)
{
    sNodeDef r{};
    r.nId = id;
    r.nNumber = number;
    r.nObjectId = object;
    r.nType = type;
    r.dOffsetX = x;
    r.dOffsetY = y;
    r.dOffsetZ = z;
    return r;
}

// The fixed result 42 works as a tracer: where a converted object holds 42, the value came through
// this converter. The arguments are copied, because the reference need not outlive the call.
class FixedTideStrategy : public ILegacyTideConverter {
public:
    uint32_t ConvertTideSettings(const sLegacyTideRecord& record) override
    {
        seen = record;
        // seen keeps the last record alone, so the order over several calls is read from all.
        all.push_back(record);
        ++calls;
        return 42;
    }
    sLegacyTideRecord seen{};
    std::vector<sLegacyTideRecord> all;
    int calls = 0;
};

TEST(ObsDefList, CurrentBlockReadsRecordsWhole)
{
    SETUP_REQUIRE_FIXTURES();
    BlockOf b("lists.set", 40);
    ASSERT_TRUE(b.found);
    CObsDefList list;
    ASSERT_EQ(list.ReadBlock(b.file), 1);
    ASSERT_EQ(list.GetCount(), 2);
    sObsDef* first = list.Find(11);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->szName, "first");
    EXPECT_EQ(first->bTransient, 1); // kept on reading, cleared on writing
    EXPECT_EQ(first->nType, 54);
    EXPECT_DOUBLE_EQ(first->dQuadratic, 0.125);
    EXPECT_STREQ(first->szCode3, "MBE");
    EXPECT_EQ(list.FindPartner(first)->nId, 12);

    CMemFile out;
    list.WriteBlock(out);
    // Reading starts at the current position, which after writing is the end of the memory file.
    out.SeekToBegin();
    CObsDefList again;
    ASSERT_EQ(again.ReadBlock(out), 1);
    EXPECT_EQ(again.Find(11)->bTransient, 0);
    // The written copy has the flag cleared and the original still has it set. It is cleared here
    // too, so that Compare can show that nothing else changed on the way.
    first->bTransient = 0;
    EXPECT_EQ(list.Compare(again), 0);
}

TEST(ObsDefList, OlderLayoutsConvertFieldByField)
{
    SETUP_REQUIRE_FIXTURES();
    BlockOf b37("obs_old.set", 37);
    CObsDefList list;
    ASSERT_EQ(list.ReadBlock(b37.file), 1);
    const sObsDef* r = list.Find(21);
    ASSERT_NE(r, nullptr);
    // The name fills sixty characters; it has to come over whole and still end properly in the new
    // record.
    EXPECT_EQ(std::string(r->szName), std::string(60, 'N'));
    EXPECT_EQ(r->byAttr1, 11);
    EXPECT_EQ(r->byAttr2, 12);
    EXPECT_EQ(r->nAttr3, 26);
    EXPECT_DOUBLE_EQ(r->dScale, 6.0);
    // The converted record ends up without a quadratic term, so old calibrations stay linear.
    EXPECT_EQ(r->dQuadratic, 0.0);
    EXPECT_FLOAT_EQ(r->fAttr1, 7.5);
    EXPECT_FLOAT_EQ(r->fAttr2, 8.5);
    EXPECT_STREQ(r->szCode1, "CODEONE");
    EXPECT_STREQ(r->szCode3, "BUFFERNAME");
    EXPECT_FLOAT_EQ(r->fTypeValue, 33.0f);

    BlockOf b4("obs_old.set", 4);
    ASSERT_EQ(list.ReadBlock(b4.file), 1);
    struct Case {
        int32_t id;
        float type_value;
    };
    // fTypeValue follows from the observation type here: 60 for the tide, 1 for the pitch and 5
    // for the range, although the other checked fields are equal in all three.
    for (const Case c : {Case{31, 60.0f}, Case{32, 1.0f}, Case{33, 5.0f}}) { // Tide, Pitch, Range
        const sObsDef* o = list.Find(c.id);
        ASSERT_NE(o, nullptr);
        EXPECT_FLOAT_EQ(o->fTypeValue, c.type_value) << c.id;
        EXPECT_EQ(o->byAttr1, 0);
        EXPECT_EQ(o->nAttr2, 0);
        EXPECT_EQ(o->nAttr1, 34);
        EXPECT_FLOAT_EQ(o->fAttr1, 6.5f);
        EXPECT_EQ(o->fAttr2, 0.0f);
        EXPECT_STREQ(o->szCode3, "C3");
    }
}

TEST(DefinitionLists, UnknownBlocksAndTruncatedFilesEndTheReadWithAnError)
{
    SETUP_REQUIRE_FIXTURES();
    // The file stands at a node block. The observation reader must compare the id and refuse, or
    // it would take node bytes for observations.
    BlockOf nodes("lists.set", 38);
    CObsDefList list;
    EXPECT_EQ(list.ReadBlock(nodes.file), 0); // a node block is not an observation block
    EXPECT_TRUE(list.IsEmpty());

    // The observation block cut inside its second record: the first stays, the read fails and
    // ends (it used to loop for ever on the short read).
    auto bytes = setup_test::ReadBytes(Fixture("lists.set"));
    CMemFile cut;
    // The cut falls inside the second record: 4 bytes of block count, 8 of block header, one whole
    // record of 240 bytes and 100 bytes of the next.
    cut.Write(bytes.data(), 4 + 8 + 240 + 100);
    cut.SeekToBegin();
    // The seek still succeeds, since the block header is intact and just the data behind it is
    // short.
    ASSERT_TRUE(SeekFileBlock(cut, 40));
    EXPECT_EQ(list.ReadBlock(cut), 0);
    // A return of 0 does not mean an empty list: the caller finds the records read before the
    // failure and must discard them itself if it does not want them.
    EXPECT_EQ(list.GetCount(), 1);

    // Every list's reader stops the same way.
    CMemFile empty_tail;
    // The header announces 1000 bytes and none follow. No block count stands in front, as the
    // readers start at the block header.
    const sFileBlockHeader h{38, 1000};
    empty_tail.Write(&h, sizeof h);
    empty_tail.SeekToBegin();
    CNodeDefList node_list;
    EXPECT_EQ(node_list.ReadBlock(empty_tail), 0);
    empty_tail.SeekToBegin();
    CObjDefList objects;
    EXPECT_EQ(objects.ReadBlock(empty_tail, TRUE), 0);
    empty_tail.SeekToBegin();
    CEsDtmDefList dtm;
    EXPECT_EQ(dtm.ReadBlock(empty_tail, 22), 0);
    empty_tail.SeekToBegin();
    CHeightDefList heights;
    EXPECT_EQ(heights.ReadBlock(empty_tail), 0);
}

TEST(DefinitionLists, EmptyListWritesAnEmptyBlock)
{
    CMemFile file;
    CNodeDefList empty;
    empty.WriteBlock(file);
    // The 8 bytes are the block header alone, with no records after it.
    EXPECT_EQ(file.GetLength(), 8u);
    file.SeekToBegin();
    CNodeDefList read;
    // An empty block is a success and returns 1, while 0 is kept for errors.
    EXPECT_EQ(read.ReadBlock(file), 1);
    EXPECT_TRUE(read.IsEmpty());
}

TEST(DefinitionLists, CompareAndFind)
{
    CObsDefList a;
    CObsDefList b;
    for (int32_t id : {1, 2, 3}) {
        a.AddCopy(obs(id, 7, 54));
    }
    for (int32_t id : {3, 1, 2}) {
        b.AddCopy(obs(id, 7, 54));
    }
    EXPECT_EQ(a.Compare(b), 0); // same records, other order
    // The name is empty, so byte 40 lies behind the end of its text. That it still counts as a
    // difference shows that whole records are compared and not their strings.
    b.Find(2)->szName[40] = 'x';
    EXPECT_EQ(a.Compare(b), -1);
    // Swapping the two lists swaps the sign, so the result can serve as an order.
    EXPECT_EQ(b.Compare(a), 1);
    b.RemoveRecordAt(b.GetHeadPosition());
    // The same call gave -1 while the lists were equally long. Now a has three records against
    // two, and the count decides before the contents do.
    EXPECT_EQ(a.Compare(b), 1);
    CObsDefList c;
    for (int32_t id : {0, 1, 2}) {
        c.AddCopy(obs(id, 7, 54));
    }
    // The counts agree, but record 0 of c has no partner in a. Lists that do not hold the same ids
    // give 999, apart from the -1 and 1 of differing contents.
    EXPECT_EQ(c.Compare(a), 999);

    a.AddCopy(obs(0, 7, 54));
    a.AddCopy(obs(-5, 7, 54));
    // Both records are in the list, but ids that are zero or negative mean "none" and are never
    // looked up.
    EXPECT_EQ(a.Find(0), nullptr);
    EXPECT_EQ(a.Find(-5), nullptr);
}

TEST(ObsDefList, Calibration)
{
    struct Case {
        double addend1, addend2, scale, quadratic, x, y;
    };
    // With a scale the result is (x + addend1) x scale + quadratic x x squared + addend2. A scale
    // of 0 means none, so the first row is just 3 + 1 + 1 = 5. The quadratic term takes x without
    // the addend.
    const Case cases[] = {
        {1, 1, 0, 2, 3, 5},        // no scale: the quadratic term is skipped
        {1, 0, 2, 0.5, 2, 8},      // (2 + 1) x 2 + 0.5 x 4
        {0.5, 0, 4, 0, 1, 6},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(CObsDefList::ApplyCalibration(c.x, c.addend1, c.addend2, c.scale, c.quadratic), c.y);
        // Going back means solving a quadratic equation, so the result may be off by rounding and
        // is compared with a tolerance.
        EXPECT_NEAR(CObsDefList::RemoveCalibration(c.y, c.addend1, c.addend2, c.scale, c.quadratic), c.x, 1e-12);
    }
    CObsDefList list;
    // No observation has the id 0, and without a calibration the value passes unchanged.
    EXPECT_EQ(list.ApplyCalibration(3.0, 0), 3.0);
    // Solving x squared + x + 100 = 0 gives the discriminant 1 - 400 = -399. There is no real
    // answer, and NaN tells the caller so.
    EXPECT_TRUE(std::isnan(CObsDefList::RemoveCalibration(-100.0, 0, 0, 1, 1))); // negative discriminant
}

TEST(ObsDefList, LookUps)
{
    CObsDefList list;
    list.AddCopy(obs(1, 7, 11, 10, 20));
    list.AddCopy(obs(2, 7, 54, 10, 0));
    list.AddCopy(obs(3, 8, 54, 30, 10));
    list.AddCopy(obs(4, 7, 91, 0, 0, 9));
    list.AddCopy(obs(5, 7, 51, 0, 0, -9));
    // A type of 0 accepts any type, and the last argument counts matches from one: the second
    // record of system 7 is number 2.
    EXPECT_EQ(list.FindBySystem(7, 0, 2)->nId, 2);
    EXPECT_EQ(list.FindBySystem(7, 54, 1)->nId, 2);
    // System 0 is not a wildcard as type 0 is; it finds nothing.
    EXPECT_EQ(list.FindBySystem(0, 54, 1), nullptr);
    EXPECT_EQ(list.FindBySystemAndNodes(7, 0, 10, 20)->nId, 1);
    // The partners carry opposite numbers: 9 for the pressure and -9 for the depth, in the same
    // system.
    EXPECT_EQ(list.FindPartnerOfPressure(list.Find(4))->nId, 5); // ROV depth partner
    EXPECT_EQ(list.CountByType(-1), -1);
    EXPECT_EQ(list.CountByType(54), 2);
    // Node 10 is matched as nNodeA and 0 accepts any nNodeB, which gives records 1 and 2. Record 3
    // has node 10 at its other end and is not counted.
    EXPECT_EQ(list.CountByNodes(10, 0), 2);
    EXPECT_EQ(list.FindSounderBySystem(7, 1)->nId, 2);
    EXPECT_EQ(list.FindSounderBySystem(7, 2), nullptr); // ROV depth is no sounder

    CNodeDefList nodes;
    nodes.AddCopy(node(10, 1, 1, 0, 0, 0));
    nodes.AddCopy(node(20, 2, 2, 0, 0, 0));
    nodes.AddCopy(node(30, 3, 2, 0, 0, 0));
    CObsDefList leaving;
    list.CopyLeavingObject(leaving, nodes, 1);
    // Just record 1 goes from object 1 (node 10) to another object (node 20). Record 2 has no
    // second node, and record 3 runs the other way, from node 30 to node 10.
    ASSERT_EQ(leaving.GetCount(), 1);
    EXPECT_EQ(leaving.GetRecordAt(leaving.GetHeadPosition())->nId, 1);

    // A collected list shares the records: emptying it frees nothing of the owner.
    CObsDefList shared;
    list.CollectByNode(shared, 10, TRUE, FALSE);
    // TRUE, FALSE takes records 1 and 2, with node 10 as nNodeA, and leaves out record 3, which
    // has it as nNodeB.
    EXPECT_EQ(shared.GetCount(), 2);
    shared.RemoveAll();
    EXPECT_EQ(list.Find(2)->nType, 54);
}

TEST(NodeDefList, BlocksAndDisplayDefaults)
{
    SETUP_REQUIRE_FIXTURES();
    BlockOf b38("lists.set", 38);
    CNodeDefList list;
    ASSERT_EQ(list.ReadBlock(b38.file), 1);
    const sNodeDef* gps = list.Find(102);
    ASSERT_NE(gps, nullptr);
    EXPECT_EQ(gps->byAttr1, 4); // set: kept, the other two unchanged
    EXPECT_EQ(gps->byAttr2, 0);
    EXPECT_EQ(gps->byAttr3, 0);
    // Node 101 shows the three display defaults 1, 25 and 2 together. They are filled in as a set,
    // which is why the zeros of node 102 above stay as they are.
    const sNodeDef* ref = list.Find(101);
    EXPECT_EQ(ref->byAttr1, 1);
    EXPECT_EQ(ref->byAttr2, 25);
    EXPECT_EQ(ref->byAttr3, 2);
    EXPECT_EQ(list.FindReferenceNode(1), ref);

    BlockOf b6("nodes_old.set", 6);
    ASSERT_EQ(list.ReadBlock(b6.file), 1);
    const sNodeDef* old = list.Find(201);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(std::string(old->szName), std::string(60, 'S'));
    // The old layout gives -1 for this field and not 0, so a converted node counts as not set.
    EXPECT_EQ(old->nAttr1, -1);
    EXPECT_EQ(old->nExternalNumber, 17);
    EXPECT_EQ(old->nObjectId, 2);
    EXPECT_DOUBLE_EQ(old->dOffsetZ, 3.0);
    EXPECT_EQ(old->byAttr1, 1);
    EXPECT_EQ(old->byAttr2, 25);
}

TEST(NodeDefList, OrderingWithTheMillimetreTolerance)
{
    // The tolerance is one millimetre, so its size in offsets depends on the unit. The test sets
    // the unit itself, as another test may have changed it.
    SetUnit(1);
    CNodeDefList list;
    list.AddCopy(node(1, 1, 1, 3.0, 0, 0));
    list.AddCopy(node(2, 2, 1, 1.0, 0, 0));
    list.AddCopy(node(3, 3, 1, 2.0, 0, 0));
    ASSERT_EQ(list.SortByOffset(0, TRUE), 1);
    // GetNextRecord moves the position on, so the three calls read the list in order: x = 1, 2 and
    // 3, which are the ids 2, 3 and 1.
    POSITION p = list.GetHeadPosition();
    EXPECT_EQ(list.GetNextRecord(p)->nId, 2);
    EXPECT_EQ(list.GetNextRecord(p)->nId, 3);
    EXPECT_EQ(list.GetNextRecord(p)->nId, 1);
    list.SortByOffset(0, FALSE);
    EXPECT_EQ(list.GetRecordAt(list.GetHeadPosition())->nId, 1);

    // x differing by less than a millimetre: ordered along y (along x they would swap).
    CNodeDefList near;
    near.AddCopy(node(1, 1, 1, 0.0004, 0.0, 0));
    near.AddCopy(node(2, 2, 1, 0.0, 2.0, 0));
    near.SortByOffset(0, TRUE);
    EXPECT_EQ(near.GetRecordAt(near.GetHeadPosition())->nId, 1);
    CNodeDefList single;
    single.AddCopy(node(1, 1, 1, 0, 0, 0));
    // 0 here means that there was nothing to sort, not that the call failed.
    EXPECT_EQ(single.SortByOffset(0, TRUE), 0);

    // Numbers above 10000 are reduced first: 10002 is looked up as 2. The number 0 means none and
    // gives -1.
    EXPECT_EQ(list.IdByNumber(10002), 2);
    EXPECT_EQ(list.IdByNumber(0), -1);
    EXPECT_EQ(list.FindReferenceNode(1), nullptr); // no node at the origin
}

TEST(NodeDefList, DredgingNodesAndLinks)
{
    CNodeDefList nodes;
    nodes.AddCopy(node(1, 5, 1, 1, 0, 0));
    nodes.AddCopy(node(2, 6, 2, 0, 0, 0));
    nodes.AddCopy(node(3, 7, 3, 0, 0, 0));
    CHdrList headers;
    uint8_t dredge[552] = {};
    setup_record::set_i32(dredge, 0, 4);
    setup_record::set_i32(dredge, 8, 0); // number 0: not looked up
    // The record names its nodes by number and not by id: number 5 is the node with the id 1.
    setup_record::set_i32(dredge, 12, 5);
    setup_record::set_i32(dredge, 44, 1);
    headers.AddRecord(207, sizeof dredge, dredge, -1);
    uint8_t sensor[200] = {};
    setup_record::set_i32(sensor, 0, 7);
    headers.AddRecord(217, sizeof sensor, sensor, -1);

    CNodeDefList target;
    // The two nodes are number 5 from record 207 and number 7 from record 217. Number 6 stands in
    // neither record.
    EXPECT_EQ(nodes.CollectDredgingNodes(target, 4, headers), 2);
    EXPECT_EQ(target.GetRecordAt(target.GetHeadPosition())->nId, 1);
    // No record 207 belongs to 9, and then the sensor of record 217 is not collected either.
    EXPECT_EQ(nodes.CollectDredgingNodes(target, 9, headers), 0);

    // -1 says that there are no link records at all, while 0 further down says that there are
    // links but none on this object. Callers must keep the two apart.
    EXPECT_EQ(nodes.LinkedNodeOn(2, headers), -1); // no links at all
    // The first two values are the numbers of the linked nodes, here 5 and 6; the rest of the
    // array is zero.
    const int32_t link[28] = {5, 6};
    headers.AddRecord(230, sizeof link, link, -1);
    EXPECT_EQ(nodes.LinkedNodeOn(2, headers), 2);
    EXPECT_EQ(nodes.LinkedNodeOn(3, headers), 0);
    EXPECT_EQ(nodes.CountLinksTo(1, headers), 1);
    CNodeDefList linked;
    // Starting from number 5, the list receives the node at the other end, number 6, and not the
    // start node itself.
    EXPECT_EQ(linked.AddLinkedNodes(5, nodes, headers, FALSE), 1);
    EXPECT_EQ(linked.GetRecordAt(linked.GetHeadPosition())->nId, 2);
}

TEST(SysDefList, BlockSelectionAndTypeCodeUpgrade)
{
    SETUP_REQUIRE_FIXTURES();
    CFile file(Fixture("lists.set").c_str(), CFile::modeRead);
    CSysDefList list;
    // This reader looks for its block itself, so the file is passed as opened, without a seek to
    // the block.
    ASSERT_EQ(list.ReadBlock(file), 1);
    ASSERT_EQ(list.GetCount(), 3);
    const sSysDef* upgraded = list.Find(5); // version 0: retired code 1010
    EXPECT_EQ(upgraded->nDriverId, 310001);
    EXPECT_EQ(upgraded->nType, 31);
    const sSysDef* current = list.Find(6); // version 2: left alone
    // The same code 1010 was replaced for system 5. Here it stays, because the record's version
    // says that it is already in the newer scheme.
    EXPECT_EQ(current->nDriverId, 1010);
    EXPECT_EQ(list.Find(7)->nDriverId, 200057); // the list-wide remap
    EXPECT_EQ(list.IdByName("Gyro"), 5);
    // Names are compared with regard to case, and an unknown name gives -1.
    EXPECT_EQ(list.IdByName("gyro"), -1);

    CFile both(Fixture("sys_2_43.set").c_str(), CFile::modeRead);
    CSysDefList only43;
    ASSERT_EQ(only43.ReadBlock(both), 1);
    ASSERT_EQ(only43.GetCount(), 1);
    EXPECT_EQ(only43.Find(9)->nType, 5);

    CFile none(Fixture("no_sys.set").c_str(), CFile::modeRead);
    CSysDefList empty;
    // A file without any system block is fine and reads as an empty list. The return value is the
    // sole way to tell it from a block that could not be read, which gives 0 below.
    EXPECT_EQ(empty.ReadBlock(none), 1);
    EXPECT_TRUE(empty.IsEmpty());

    // Block 27 alone: its layout is unknown here, so the read reports it instead of dropping it.
    CFile old(Fixture("sys_27.set").c_str(), CFile::modeRead);
    CSysDefList unreadable;
    EXPECT_EQ(unreadable.ReadBlock(old), 0);
}

TEST(SysDefList, DiffMaskAndHeaderReferences)
{
    sSysDef a{};
    // -1 in a setting means "not set", so it does not count as a difference from the 3 in b; 4
    // against 3 does.
    a.nSetting4 = -1;
    sSysDef b = a;
    b.nSetting4 = 3;
    EXPECT_EQ(CSysDefList::DiffMask(a, b), 0u);
    a.nSetting4 = 4;
    EXPECT_EQ(CSysDefList::DiffMask(a, b), CSysDefList::kSettings);
    b.fAttr1 = std::nanf("");
    // b is compared with itself and still differs, since NaN is unequal to itself: the floats are
    // compared as values and not as bytes.
    EXPECT_EQ(CSysDefList::DiffMask(b, b) & CSysDefList::kFloat1, CSysDefList::kFloat1);
    // The first argument is the target: the settings go from b to a.
    CSysDefList::CopyByMask(a, b, CSysDefList::kSettings);
    EXPECT_EQ(a.nSetting4, 3);

    CSysDefList list;
    sSysDef gnss{};
    gnss.nSystemId = 40;
    gnss.nType = 12;
    gnss.nKey1 = 1;
    gnss.nKey2 = 2;
    gnss.nKey3 = 3;
    list.AddCopy(gnss);
    sSysDef mb{};
    mb.nSystemId = 41;
    mb.nType = 20;
    list.AddCopy(mb);
    CHdrList headers;
    uint8_t position[712] = {};
    // Record 258 has no system id. It is matched by its keys at 8, 12 and 16, which must equal
    // nKey1, nKey2 and nKey3 of a system.
    setup_record::set_i32(position, 8, 1);
    setup_record::set_i32(position, 12, 2);
    setup_record::set_i32(position, 16, 3);
    headers.AddRecord(258, sizeof position, position, -1);
    uint8_t multibeam[360] = {};
    // Record 220 names its system directly at offset 4, so no keys are needed.
    setup_record::set_i32(multibeam, 4, 41);
    headers.AddRecord(220, sizeof multibeam, multibeam, -1);
    headers.AddRecord(139, 4, nullptr, -1);
    EXPECT_EQ(list.SystemOfHeader(headers.FindEntry(258, 1)), 40);
    EXPECT_EQ(list.SystemOfHeader(headers.FindEntry(220, 1)), 41);
    // Record 139 refers to no system, and the answer is -1 without its data being needed.
    EXPECT_EQ(list.SystemOfHeader(headers.FindEntry(139, 1)), -1);
    EXPECT_EQ(list.IdIfType(41, 20), 41);
    EXPECT_EQ(list.IdIfType(41, 21), -1);
}

TEST(ObjDefList, LayoutsByRecordHeader)
{
    SETUP_REQUIRE_FIXTURES();
    BlockOf b("lists.set", 5);
    CObjDefList list;
    FixedTideStrategy tides;
    ASSERT_EQ(list.ReadBlock(b.file, TRUE, &tides), 1);
    // The four records of this one block have different layouts, so the reader has to find the
    // layout and the step to the next record anew for each one.
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(tides.calls, 2); // the layouts 3 and 4 carry legacy tide settings

    const sObjDef* vessel = list.Find(1);
    EXPECT_EQ(vessel->nType, 10);
    EXPECT_FLOAT_EQ(vessel->fWaterDensity, 1025.0f);

    const sObjDef* fish = list.Find(250); // layout 4
    ASSERT_NE(fish, nullptr);
    EXPECT_EQ(fish->byFlag1, 0xA1);
    EXPECT_EQ(fish->nRefNodeId, 88);
    // The source counts on from 1000 through three lists of ten, so 1000 at the start and 1029 at
    // the end show that no list is shifted.
    EXPECT_EQ(fish->anList1[0], 1000);
    EXPECT_EQ(fish->anList3[9], 1029);
    EXPECT_EQ(fish->anList4[0], 42); // the tide strategy made from its legacy settings
    EXPECT_EQ(fish->nAttr4, 14);
    EXPECT_DOUBLE_EQ(fish->dAttr2, 2.5);
    EXPECT_EQ(fish->nOrder, 3);
    EXPECT_EQ(fish->nAttr8, 18);
    EXPECT_EQ(fish->abyAttr[39], 39);
    EXPECT_EQ(fish->nType, 13);
    EXPECT_EQ(fish->nAttr10, 20);
    EXPECT_FLOAT_EQ(fish->fAirPressure, 1.5f);
    EXPECT_EQ(fish->nAttr11, 7);
    EXPECT_EQ(fish->anAttr[4], 25);
    // A converted record states the size and version of the current layout and not those it was
    // read with.
    EXPECT_EQ(fish->nSize, 384u);
    EXPECT_EQ(fish->byVersion, 5);

    const sObjDef* guns = list.Find(301); // layout 3: type 0 derived from the id
    ASSERT_NE(guns, nullptr);
    EXPECT_EQ(guns->nType, 2);
    EXPECT_EQ(guns->nAttr1, 31);
    EXPECT_EQ(guns->anList2[0], 2010);
    EXPECT_EQ(guns->nAttr11, 5);
    EXPECT_EQ(guns->fWaterDensity, 0.0f);
    // The converter was called in file order: first for object 250, then for object 301.
    ASSERT_EQ(tides.all.size(), 2u);
    EXPECT_EQ(tides.all[0].nModel, 2); // layout 4's settings at 172
    EXPECT_EQ(tides.all[0].anIds[0], 301);
    EXPECT_EQ(tides.all[1].nModel, 0);

    // Version 4 with size 1000 is no valid pair: read as a 29296-byte layout-2 record.
    const sObjDef* streamer = list.Find(202);
    ASSERT_NE(streamer, nullptr);
    EXPECT_EQ(streamer->nType, 1);
    EXPECT_EQ(streamer->nAttr1, 41);
    EXPECT_EQ(streamer->nOrder, 1);
    EXPECT_EQ(streamer->nAttr5, 45);
    EXPECT_FLOAT_EQ(streamer->fAirPressure, 1.01325f); // defaults of the initialised record
    EXPECT_FLOAT_EQ(streamer->fWaterDensity, 1000.0f);
    EXPECT_EQ(streamer->nAttr7, 5);
    EXPECT_EQ(streamer->anList4[0], 0);
}

TEST(ObjDefList, SeparateConversionsOfTheOldestLayouts)
{
    SETUP_REQUIRE_FIXTURES();
    const auto layout0 = setup_test::ReadBytes(Fixture("obj_layout0.bin"));
    // The conversion gets a bare pointer and no length, so a file of the wrong size has to end the
    // test before it is read.
    ASSERT_EQ(layout0.size(), kObjDefLayoutSize[0]);
    sObjDef r{};
    // The defaults must be set before the conversion, which fills just the fields that the old
    // layout has. Afterwards they would overwrite the converted values.
    InitObjectDefinition(r);
    ConvertObjDefLayout0(layout0.data(), r);
    EXPECT_EQ(r.nObjectId, 41);
    EXPECT_STREQ(r.szName, "layout0");
    EXPECT_EQ(r.nRefNodeId, 7);
    EXPECT_EQ(r.anList1[0], 100);
    EXPECT_EQ(r.anList2[0], 1000001);
    EXPECT_EQ(r.anList3[0], 1000003);

    const auto layout1 = setup_test::ReadBytes(Fixture("obj_layout1.bin"));
    ASSERT_EQ(layout1.size(), kObjDefLayoutSize[1]);
    sObjDef s{};
    InitObjectDefinition(s);
    ConvertObjDefLayout1(layout1.data(), s);
    EXPECT_EQ(s.nObjectId, 42);
    EXPECT_EQ(s.nRefNodeId, 8);
    EXPECT_EQ(s.anList1[0], 11);
    EXPECT_EQ(s.anList3[9], 22);
    EXPECT_EQ(s.nAttr4, 4);
    EXPECT_DOUBLE_EQ(s.dAttr2, 0.25);
    EXPECT_EQ(s.nOrder, -1); // layout 1 has no order: the default stays
}

TEST(ObjDefList, OrderRepair)
{
    struct Case {
        int32_t in[3];
        int32_t out[3];
    };
    // A valid order is 0, 1, 2 without repeats. The second row is valid and stays as it is. In the
    // third, 5 is out of range for three objects and becomes -1, while the others keep their
    // places.
    const Case cases[] = {
        {{0, 0, 2}, {1, 0, 2}}, // duplicate: master (id 2, the first vessel with id 1 missing) 0, others in order
        {{2, 0, 1}, {2, 0, 1}},
        {{5, 0, 1}, {-1, 0, 1}},
    };
    for (const Case& c : cases) {
        CObjDefList list;
        for (int k = 0; k < 3; ++k) {
            sObjDef r{};
            InitObjectDefinition(r);
            // The ids 10 to 12 play no part in the expected orders; the type set below decides who
            // the master is.
            r.nObjectId = 10 + k;
            r.nType = k == 1 ? 0 : 1; // the second object is the only vessel: the master
            r.nOrder = c.in[k];
            list.AddCopy(r);
        }
        list.RenumberOrder();
        int k = 0;
        for (POSITION p = list.GetHeadPosition(); p; ++k) {
            EXPECT_EQ(list.GetNextRecord(p)->nOrder, c.out[k]) << c.in[0] << c.in[1] << c.in[2] << " at " << k;
        }
    }
    CObjDefList unset;
    sObjDef r{};
    r.nOrder = -1;
    unset.AddCopy(r);
    unset.AddCopy(r);
    EXPECT_EQ(unset.MinOrder(), -1);
}

TEST(ObjDefList, InitialisedRecordAndHeaderRecords)
{
    sObjDef r{};
    // The id is set before the initialisation because the type is derived from it: -2 gives 101,
    // and the vessel with the id 1 below gets 10.
    r.nObjectId = -2;
    InitObjectDefinition(r);
    EXPECT_EQ(r.nType, 101);
    EXPECT_FLOAT_EQ(r.fAirPressure, 1.01325f);
    EXPECT_FLOAT_EQ(r.fWaterDensity, 1000.0f);
    EXPECT_EQ(r.nAttr1, -1);
    EXPECT_EQ(r.nOrder, -1);
    EXPECT_EQ(r.nAttr7, 5);
    EXPECT_TRUE(HasDefaultAtmosphere(r));

    CObjDefList list;
    sObjDef vessel{};
    vessel.nObjectId = 1;
    InitObjectDefinition(vessel);
    vessel.anList2[3] = 1000005;
    // A density of 0 is put in to show that applying the records repairs it to the default of
    // 1000.
    vessel.fWaterDensity = 0.0f;
    vessel.nAttr1 = 3;
    list.AddCopy(vessel);
    CHdrList headers;
    uint8_t reference[104] = {};
    // Both records name their object at offset 0, here 1. The values at 4 and 12 of record 197 and
    // at 28 of record 213 are the ones that reach the object.
    setup_record::set_i32(reference, 0, 1);
    setup_record::set_i32(reference, 4, 10);
    setup_record::set_f32(reference, 12, 2.5f);
    headers.AddRecord(197, sizeof reference, reference, -1);
    uint8_t squat[32] = {};
    setup_record::set_i32(squat, 0, 1);
    setup_record::set_i32(squat, 28, 102);
    headers.AddRecord(213, sizeof squat, squat, -1);
    list.ApplyHeaderRecords(headers);
    // AddCopy stored a copy, so the changes are seen through the list and not in the variable
    // vessel.
    const sObjDef* v = list.Find(1);
    EXPECT_EQ(v->nType, 10);
    EXPECT_EQ(v->nAttr6, 0);
    EXPECT_DOUBLE_EQ(v->dAttr1, 2.5);
    // The 102 from record 213 replaces the 3 that was set before.
    EXPECT_EQ(v->nAttr1, 102);
    EXPECT_EQ(v->anList3[0], 1000007);
    EXPECT_FLOAT_EQ(v->fWaterDensity, 1000.0f);
}

TEST(ObjDefList, FieldStreamRoundTripAndShortStreams)
{
    CObjDefList list;
    sObjDef r{};
    r.nObjectId = 3;
    InitObjectDefinition(r);
    r.anList4[0] = 77;
    r.nAttr4 = 9;
    list.AddCopy(r);
    CMemFile file;
    list.WriteStream(file);
    // One version byte, a count of four bytes and one record of 332 bytes. That is less than the
    // 384 of a full record, so not all fields travel in the stream.
    EXPECT_EQ(file.GetLength(), 1u + 4u + 332u);

    CObjDefList target;
    sObjDef t{};
    t.nObjectId = 3;
    // A field that the stream does not bring must keep the target's value. That is why reading
    // updates the existing record with the same id and does not replace it.
    t.nAttr4 = 123; // dropped on reading: kept
    target.AddCopy(t);
    file.SeekToBegin();
    EXPECT_EQ(target.ReadStream(file, TRUE), 1);
    EXPECT_EQ(target.Find(3)->anList4[0], 77);
    EXPECT_EQ(target.Find(3)->nAttr4, 123);
    // The id 3 was there already, so the record was merged and not added.
    EXPECT_EQ(target.GetCount(), 1);

    // A count far beyond the data ends the read at the data (no endless loop).
    CMemFile damaged;
    const uint8_t version = 5;
    // The count claims over two thousand million records in a file of five bytes. The loop must
    // end when the data ends and not trust the count.
    const int32_t count = 0x7FFFFFFF;
    damaged.Write(&version, 1);
    damaged.Write(&count, 4);
    damaged.SeekToBegin();
    EXPECT_EQ(target.ReadStream(damaged, TRUE), 0);
}

TEST(EsDtmDefList, LayoutsByVersion)
{
    SETUP_REQUIRE_FIXTURES();
    BlockOf b568("esdtm_568.set", 23);
    CEsDtmDefList list;
    // The second argument is the version of the file and selects the record size: 14 reads 568
    // bytes for each record, 15 reads 768.
    ASSERT_EQ(list.ReadBlock(b568.file, 14), 1);
    ASSERT_EQ(list.GetCount(), 2);
    const sEsDtmDef* r = list.Find(7);
    ASSERT_NE(r, nullptr);
    // nSize therefore tells where a record came from and not how large it is in memory, so it must
    // not be used to step through records.
    EXPECT_EQ(r->nSize, 568u); // the source's size field is carried
    EXPECT_EQ(r->nVersion, 2);
    EXPECT_EQ(setup_record::get_i32(r, 12), 42);
    EXPECT_DOUBLE_EQ(r->dFactor1, 2.5);
    EXPECT_EQ(r->nColor1, 10);
    EXPECT_EQ(r->nAttr1, 1);    // the five int32 of the old layout at 468 ...
    EXPECT_EQ(r->anIds[0], 2);
    EXPECT_EQ(r->anIds[3], 5);
    EXPECT_EQ(r->anIds[4], -1); // ... and ten of -1 after them
    EXPECT_EQ(r->dwFlags, 0x30001u | 0x1000u | 0x4000u | 0x8000u | 0x40000u);

    BlockOf b768("esdtm_768.set", 23);
    ASSERT_EQ(list.ReadBlock(b768.file, 15), 1);
    const sEsDtmDef* s = list.Find(9);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->dwFlags, 0x000FF1FFu);
    EXPECT_FLOAT_EQ(s->soundvelo_manual_used, 1500.0f);
    EXPECT_EQ(s->nSvObsId, 17);
    EXPECT_EQ(s->wSvMode, 0);

    BlockOf b968("esdtm_968.set", 23);
    ASSERT_EQ(list.ReadBlock(b968.file, -1), 1); // a negative version counts as large
    // Being taken as large, the version -1 selects the longest layout, and its flags come over
    // unchanged.
    EXPECT_EQ(list.Find(10)->dwFlags, 0x1234u);
}

TEST(EsDtmDefList, WritesTheLayoutOfTheVersion)
{
    CEsDtmDefList list;
    sEsDtmDef r{};
    r.Init();
    r.nKey = 4;
    r.dFactor1 = 2.0;
    r.dwFlags = 0x1000 | 0x40000 | 0x3;
    // The list keeps its own copy, so r can be changed and added again with the next key.
    list.AddCopy(r);
    r.nKey = 5;
    list.AddCopy(r);
    struct Case {
        int32_t version;
        uint32_t record;
    };
    // The versions lie on both sides of each change of layout: 14 and 15, then 21 and 22.
    for (const Case c : {Case{14, 568}, Case{15, 768}, Case{21, 768}, Case{22, 968}}) {
        CMemFile file;
        list.WriteBlock(file, c.version);
        // The 8 bytes of block header and two records: for version 14 this is 8 + 2 x 568 = 1144.
        EXPECT_EQ(file.GetLength(), 8u + 2u * c.record) << c.version;
        file.SeekToBegin();
        CEsDtmDefList back;
        // Reading needs the version that was used for writing, because it decides how the bytes
        // are divided into records.
        ASSERT_EQ(back.ReadBlock(file, c.version), 1);
        ASSERT_EQ(back.GetCount(), 2);
        EXPECT_DOUBLE_EQ(back.Find(5)->dFactor1, 2.0);
        EXPECT_EQ(back.Find(5)->dwFlags, r.dwFlags) << c.version;
    }
}

TEST(EsDtmDefList, ValidateAndResetIds)
{
    CEsDtmDefList list;
    sEsDtmDef r{};
    r.Init();
    r.nKey = 1;
    // This flag depends on the header records: without any it is cleared, and with a record 193 in
    // the list it stays, as the second call to Validate shows.
    r.dwFlags = 0x8000;
    r.nColor1 = -1;
    r.nColor2 = 3;
    // Both factors are out of range, one too large and one negative. They go back to their own
    // defaults, 1.0 and 0.5, and are not moved to the nearest limit. A factor of 0 is refused as
    // well.
    r.dFactor1 = 20000;
    r.dFactor2 = -3;
    list.AddCopy(r);
    r.nKey = 2;
    r.nColor1 = 3;
    r.nColor2 = -1;
    r.dFactor1 = 0;
    list.AddCopy(r);
    list.Validate(nullptr);
    const sEsDtmDef* a = list.Find(1);
    EXPECT_EQ(a->dwFlags, 0u);
    EXPECT_EQ(a->nColor2, 0); // nColor1 -1 resets all three
    EXPECT_EQ(a->dFactor1, 1.0);
    EXPECT_EQ(a->dFactor2, 0.5);
    const sEsDtmDef* b = list.Find(2);
    EXPECT_EQ(b->nColor2, -1); // nColor2 -1 alone does not
    EXPECT_EQ(b->dFactor1, 1.0);

    CHdrList headers;
    headers.AddRecord(193, 136, nullptr, -1);
    list.Find(1)->dwFlags = 0x8000;
    list.Validate(&headers);
    EXPECT_EQ(list.Find(1)->dwFlags, 0x8000u);

    sEsDtmDef ids{};
    // One id that is not 0 shows that the array is in use, and then its zeros are left alone. When
    // all are 0, the array counts as never set and is filled with -1.
    ids.anIds[3] = 7;
    CEsDtmDefList::ResetIds(&ids, FALSE);
    EXPECT_EQ(ids.anIds[0], 0);
    std::memset(ids.anIds, 0, sizeof ids.anIds);
    CEsDtmDefList::ResetIds(&ids, FALSE);
    EXPECT_EQ(ids.anIds[13], -1);
}

TEST(HeightDefList, OldHeightBlockMovesSettingsIntoTheObject)
{
    SETUP_REQUIRE_FIXTURES();
    CObjDefList objects;
    sObjDef vessel{};
    // The id comes before the initialisation, as the type is derived from it.
    vessel.nObjectId = 1;
    InitObjectDefinition(vessel);
    objects.AddCopy(vessel);
    CNodeDefList nodes;
    nodes.AddCopy(node(100, 1, 1, 0, 0, 0, 2)); // fixed kind: skipped
    nodes.AddCopy(node(101, 2, 1, 0, 0, 0, 4));
    CObsDefList observations;
    // The old height block names a system. The way to its object leads through these observations:
    // system 5, then nNodeA, then the node's object. Node 100 comes first but is passed over, so
    // node 101 leads to object 1.
    observations.AddCopy(obs(1, 5, 50, 100));
    observations.AddCopy(obs(2, 5, 50, 101));

    BlockOf b("heights_old.set", 30);
    CHeightDefList heights;
    FixedTideStrategy converter;
    ASSERT_EQ(heights.ReadOldHeightBlock(b.file, 30, &objects, &observations, &nodes, &converter), 1);
    ASSERT_EQ(heights.GetCount(), 1);
    EXPECT_EQ(heights.Find(5)->nValue, 9);
    EXPECT_EQ(heights.Find(5)->byVersion, 1);
    // The pointer is used again after the second read below, which changes this object in the list
    // and must not replace it.
    const sObjDef* o = objects.Find(1);
    EXPECT_EQ(o->anList3[0], 24);
    EXPECT_EQ(o->anList3[1], 88);
    // The 42 shows that the old tide settings went through the converter and that its result was
    // stored in the object.
    EXPECT_EQ(o->anList4[0], 42);
    EXPECT_EQ(o->nAttr1, -1);
    EXPECT_EQ(o->nAttr2, 1404);
    EXPECT_EQ(o->nAttr3, 1408);
    EXPECT_EQ(o->nAttr4, 44);
    EXPECT_EQ(converter.seen.nModel, 1);
    EXPECT_EQ(converter.seen.nSetting1, -1);
    EXPECT_FLOAT_EQ(setup_record::get_f32(converter.seen.abySetting2, 0), 2.75f);
    EXPECT_EQ(converter.seen.nSetting3, 66);
    EXPECT_EQ(converter.seen.anIds[3], 504);
    EXPECT_STREQ(converter.seen.aszFiles[0], "tide.txt");

    // Block 24: the height record, and only the settings that its flags name; no tide settings.
    BlockOf b24("heights_old.set", 24);
    // Block 24 belongs to system 6, which needs an observation of its own to be traced to object
    // 1.
    observations.AddCopy(obs(3, 6, 50, 101));
    ASSERT_EQ(heights.ReadOldHeightBlock(b24.file, 24, &objects, &observations, &nodes, &converter), 1);
    EXPECT_EQ(heights.Find(6)->nValue, 3);
    EXPECT_EQ(o->anList3[0], 24);
    // This entry was 88 after block 30 and is now 0, so the second block does write to the same
    // object.
    EXPECT_EQ(o->anList3[1], 0);
    EXPECT_EQ(converter.calls, 1);

    CMemFile other;
    // The id 26 is none of the old height blocks read above, and with an empty file and no
    // converter the call gives 0.
    EXPECT_EQ(heights.ReadOldHeightBlock(other, 26, &objects, &observations, &nodes, nullptr), 0);
}

} // namespace
