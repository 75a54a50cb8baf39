// The result and computation-definition records against images that Python's struct wrote
// from the layouts: defaults byte for byte, and every named field at its offset.
#include "setup/adjust/adjust_def.h"
#include "setup/records/result_records.h"
#include "setup/observations/ring_buffers.h"
#include "setup/tests/setup_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Loads a stored image into a record. A wrong length is reported but does not stop the test: the
// shorter of the two lengths is copied into a zeroed record, so neither buffer is overrun and the
// remaining fields read as 0. T must be a plain record that may be filled by memcpy.
template <class T> T image_of(const std::string& name)
{
    const std::vector<uint8_t> bytes = setup_test::ResultRecord(name);
    EXPECT_EQ(bytes.size(), sizeof(T)) << name;
    T out{};
    std::memcpy(&out, bytes.data(), std::min(bytes.size(), sizeof out));
    return out;
}

// Compares the full record, padding included, so callers must give the padding a known value too.
// The length is asserted before the loop indexes the image, and the first differing byte ends the
// comparison with its offset in the message.
template <class T> void expect_same_bytes(const T& ours, const std::string& name)
{
    const std::vector<uint8_t> expected = setup_test::ResultRecord(name);
    ASSERT_EQ(expected.size(), sizeof ours) << name;
    const auto* b = reinterpret_cast<const uint8_t*>(&ours);
    for (size_t i = 0; i < sizeof ours; ++i)
        ASSERT_EQ(b[i], expected[i]) << name << " byte " << i;
}

// The time records share one time stamp. Seconds and the day of the week are not checked here.
void expect_time(const SYSTEMTIME& t)
{
    EXPECT_EQ(t.wYear, 2024);
    EXPECT_EQ(t.wMonth, 5);
    EXPECT_EQ(t.wDay, 3);
    EXPECT_EQ(t.wHour, 14);
    EXPECT_EQ(t.wMilliseconds, 500);
}

TEST(ResultRecords, DefaultsMatchTheLayouts)
{
    RESULT_RECORDS_REQUIRED();
    sFiltNodeResult node;
    // With 0x5A everywhere beforehand, a field or padding byte that Init does not write differs
    // from the image. The records below are prepared in the same way.
    std::memset(&node, 0x5A, sizeof node);
    node.Init();
    expect_same_bytes(node, "filt_node_result_default");

    sAdjDef def;
    std::memset(&def, 0x5A, sizeof def);
    CAdjustDef::InitParameters(def);
    expect_same_bytes(def, "adj_def_default");

    // A 60-character name keeps its first 49 characters and is terminated.
    CAdjustDef::InitParametersNamed(def, 12, std::string(60, 'N').c_str());
    // The record still holds the defaults from above, and the image covers the id 12 and the
    // shortened name together with them.
    expect_same_bytes(def, "adj_def_named");
    // The constructor must shorten the name in the same way, leaving index 49 for the terminator.
    EXPECT_EQ(CAdjustDef(12, std::string(60, 'N').c_str()).Parameters().szName[49], '\0');

    sAdjObsEntry entry;
    std::memset(&entry, 0x5A, sizeof entry);
    entry.SetDefault();
    expect_same_bytes(entry, "adj_obs_entry_default");
}

TEST(ResultRecords, FieldsSitAtTheirOffsets)
{
    RESULT_RECORDS_REQUIRED();
    const auto node = image_of<sFiltNodeResult>("filt_node_result");
    EXPECT_EQ(node.nSize, 496);
    EXPECT_EQ(node.wVersion, 258);
    EXPECT_EQ(node.nNodeId, 17);
    EXPECT_EQ(node.nStatus, 0x10000001);
    EXPECT_EQ(node.dScale1, 0.5);
    EXPECT_EQ(node.dScale2, 2.0);
    EXPECT_EQ(node.dAngle, 123.25);
    // The first and a far element of the array carry marks of their own, so a wrong start or a
    // wrong length shows up here or in the arrays that follow.
    EXPECT_EQ(node.abyValues1[0], 0xA1);
    EXPECT_EQ(node.abyValues1[327], 0xA2);
    EXPECT_EQ(node.abyValues2[0], 0xA3);
    EXPECT_EQ(node.abyValues3[111], 0xA4);

    const auto ie = image_of<IeRecord>("ie_record");
    expect_time(ie.tTime);
    EXPECT_EQ(ie.nAdjId, 7);
    EXPECT_EQ(ie.abyHost1[0], 0x40);
    EXPECT_EQ(ie.abyHost2[3], 0x44);

    const auto fix = image_of<FixHeader>("fix_header");
    expect_time(fix.tTime);
    EXPECT_EQ(fix.nFixNumber, 99);
    EXPECT_EQ(fix.nAdjId, 7);

    const auto wire = image_of<sAdjResultsWire>("adj_results_wire");
    EXPECT_EQ(wire.nAdjId, 7);
    // The host bytes follow a formula; index 83 gives 83 * 3 + 1 = 250.
    EXPECT_EQ(wire.abyHost[83], (83 * 3 + 1) & 0xFF);
    // The complete IeRecord is embedded behind the host bytes, so its id reads correctly only if
    // the lengths of all fields before it are right.
    EXPECT_EQ(wire.ie.nAdjId, 7);

    const auto def = image_of<sAdjDef>("adj_def");
    EXPECT_STREQ(def.szName, "Primary DGPS");
    EXPECT_EQ(def.nId, 3);
    EXPECT_EQ(def.nPrimarySystem, 11);
    EXPECT_EQ(def.nLevel, 0);
    EXPECT_EQ(def.dwKinds, 3u);
    EXPECT_EQ(def.dwOptions, 0x11u);
    EXPECT_EQ(def.nValue72, 10);
    EXPECT_EQ(def.nValue76, 1);
    EXPECT_EQ(def.fValue80, 80.0f);
    EXPECT_EQ(def.fMinTimeLimit, 5.0f);
    EXPECT_EQ(def.fTimeLimit, 10.0f);
    // The reference block is nested in the definition. Its checks cover single bytes, signed ints
    // and doubles, so wrong padding between them would shift a later value.
    EXPECT_EQ(def.ref.nRange, 500);
    EXPECT_EQ(def.ref.nValue8, 2);
    EXPECT_STREQ(def.ref.szText, "REF");
    EXPECT_EQ(def.ref.bySet, 1);
    EXPECT_EQ(def.ref.byOption, 25);
    EXPECT_EQ(def.ref.byCoordType, 2);
    // Negative values also show that these fields are signed.
    EXPECT_EQ(def.ref.nVesselObject, -2);
    EXPECT_EQ(def.ref.nValue44, -1);
    EXPECT_EQ(def.ref.adPosition[0], 6378137.0);
    EXPECT_EQ(def.ref.adPosition[2], -2.5);
    EXPECT_EQ(def.nPriority, 4);
    EXPECT_EQ(def.byValue172, 10);

    const auto entry = image_of<sAdjObsEntry>("adj_obs_entry");
    EXPECT_EQ(entry.nUsage, 1);
    EXPECT_EQ(entry.dwOptions, 0x17u);
    EXPECT_EQ(entry.fValue12, 4.0f);
    EXPECT_EQ(entry.dwMode, 0x41u);
    EXPECT_EQ(entry.fStdDev, 0.25f);
    EXPECT_EQ(entry.nObsId, 101);
    EXPECT_EQ(entry.nFromNodeId, 55);
    EXPECT_EQ(entry.nToNodeId, 66);
    EXPECT_EQ(entry.fTimeLimit, 10.0f);
    EXPECT_EQ(entry.fSecondTimeLimit, 20.0f);
    EXPECT_EQ(entry.fValue56, 0.75f);
    // Element 3 and the field after it are checked together, which pins down where the array ends.
    EXPECT_EQ(entry.anValues60[3], 72);
    EXPECT_EQ(entry.nValue76, -1);

    const auto nav = image_of<sNavBufEntry>("nav_entry");
    expect_time(nav.tTime);
    EXPECT_EQ(nav.nId, 301);
    EXPECT_EQ(nav.dValue, 359.5);
    EXPECT_EQ(nav.fStdDev, 0.125f);
    EXPECT_EQ(nav.adExtra[1], -2.5);

    const auto vru = image_of<sVRUBufEntry>("vru_entry");
    EXPECT_EQ(vru.nRollId, 401);
    EXPECT_EQ(vru.dRoll, 1.5);
    EXPECT_EQ(vru.nPitchId, 402);
    EXPECT_EQ(vru.dPitch, -2.5);
    EXPECT_EQ(vru.fPitchStdDev, 0.02f);
    EXPECT_EQ(vru.nHeaveId, 403);
    EXPECT_EQ(vru.dHeave, 0.75);
    // An int between doubles: the next check fails if the gap before the following double is not
    // the one in the image.
    EXPECT_EQ(vru.nFlags, 7);
    EXPECT_EQ(vru.dMeanHeave, 0.3);
    EXPECT_EQ(vru.dWindow, 10.0);
    EXPECT_EQ(vru.abyCarried[15], 0xBF);
}

TEST(ResultRecords, ReferenceBlockCopiesKeepTheWholePosition)
{
    sAdjReference source;
    source.SetDefault();
    source.adPosition[0] = 3875000.125;
    source.adPosition[1] = 332000.5;
    source.adPosition[2] = 5029000.75;
    source.nValue44 = 9;
    sAdjReference copy;
    // The target has not been given defaults, so the copy has to write the whole block for the
    // memcmp to succeed.
    copy.CopyFrom(source, true);
    EXPECT_EQ(std::memcmp(&copy, &source, sizeof copy), 0);
    // The length is the root of the sum of the three squares, about 6357 km for this position. An
    // axis that was dropped or rounded to float would change it.
    EXPECT_DOUBLE_EQ(copy.Length3D(), std::sqrt(3875000.125 * 3875000.125 + 332000.5 * 332000.5 +
                                                5029000.75 * 5029000.75));

    sNodeDef node{};
    node.nId = 4;
    node.nNumber = 40;
    // The name has 30 characters, while the reference text keeps the first 20, ending in "longer
    // t".
    std::strcpy(node.szName, "A node name longer than twenty");
    node.byAttr1 = 1;
    node.byAttr3 = 2;
    node.nType = 3;
    node.nObjectId = 8;
    node.nAttr1 = -1;
    node.dOffsetZ = -1.25;
    sAdjReference filled;
    // Several values land in fields of another name: the node id in nRange, its number in nValue4,
    // byAttr1 in bySet, byAttr3 in byCoordType, the type in nValue36, the object in nVesselObject
    // and nAttr1 in nValue44. The source values are mostly different, so that a mix-up shows.
    filled.FillFromNode(node, true);
    EXPECT_EQ(filled.nRange, 4);
    EXPECT_EQ(filled.nValue4, 40);
    EXPECT_STREQ(filled.szText, "A node name longer t");
    EXPECT_EQ(filled.bySet, 1);
    EXPECT_EQ(filled.byCoordType, 2);
    EXPECT_EQ(filled.nValue36, 3);
    EXPECT_EQ(filled.nVesselObject, 8);
    EXPECT_EQ(filled.nValue44, -1);
    EXPECT_EQ(filled.adPosition[2], -1.25);
}

TEST(ResultRecords, EntryCopiesKeepTheirOwnLinksUnlessAsked)
{
    sObsDef obs_a{};
    obs_a.nId = 1;
    obs_a.fAttr1 = 0.5f;
    obs_a.fTypeValue = 7.0f;
    sObsDef obs_b{};
    obs_b.nId = 2;
    sNodeDef from{};
    sNodeDef to{};

    sAdjObs source;
    source.SetDefault();
    // The entry takes its deviation from fAttr1 and its time limit from fTypeValue. It stores the
    // address of the observation and no copy, so the observation must outlive the entry.
    source.InitFromObservation(obs_a, true, false);
    source.pFromNode = &from;
    source.pToNode = &to;
    source.rec.nUsage = 0;
    EXPECT_EQ(source.rec.fStdDev, 0.5f);
    EXPECT_EQ(source.rec.fTimeLimit, 7.0f);
    EXPECT_EQ(source.pObs, &obs_a);

    sAdjObs target;
    target.SetDefault();
    target.pObs = &obs_b;
    // With false the record's values are copied but the links stay: the target keeps its own
    // observation and its empty node pointers. With true, as in the next call, it takes over all
    // links of the source.
    target.InitFromEntry(source, false, false);
    EXPECT_EQ(target.rec.nUsage, 0);
    EXPECT_EQ(target.pObs, &obs_b);
    EXPECT_EQ(target.pFromNode, nullptr);
    target.InitFromEntry(source, true, false);
    EXPECT_EQ(target.pObs, &obs_a);
    EXPECT_EQ(target.pToNode, &to);

    sAdjObs partial;
    partial.SetDefault();
    // The flag governs the observation link alone; the node pointers stay empty even with true.
    partial.CopyWithoutNodeLinks(source, true);
    EXPECT_EQ(partial.pObs, &obs_a);
    EXPECT_EQ(partial.pFromNode, nullptr);
    // The target had both nodes from the copy before, so this call actively clears them. Its
    // observation link, already obs_a, is left in place.
    source.CopyToWithoutNodeLinks(target, false);
    EXPECT_EQ(target.pFromNode, nullptr);
    EXPECT_EQ(target.pToNode, nullptr);
    EXPECT_EQ(target.pObs, &obs_a);

    // The written form carries the linked ids; node ids only when asked.
    from.nId = 55;
    to.nId = -3;
    // The ids are read through the pointers at the time of the call, which is why ids set after
    // the linking appear here. The negative node id -3 is written as 0, the same value that stands
    // for a node when node ids are not asked for.
    const sAdjObsEntry with_nodes = source.ToWire(true);
    EXPECT_EQ(with_nodes.nObsId, 1);
    EXPECT_EQ(with_nodes.nFromNodeId, 55);
    EXPECT_EQ(with_nodes.nToNodeId, 0);
    EXPECT_EQ(source.ToWire(false).nFromNodeId, 0);
}

} // namespace
