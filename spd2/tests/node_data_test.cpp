// The node-data record: every layout against the independent encoder, reading, interpolation
// and tide operations.
#include "spd2/records/node_data.h"
#include "spd2/records/packed_offsets.h"
#include "spd2/tests/field_archive.h"
#include "spd2/tests/oracle.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Vexlo;
using namespace Vexlo::Spd2;

namespace {

// The sample of the oracle's fixtures (NODE there).
CSPDNodeData fixture_node()
{
    CSPDNodeData n;
    n.time.SetTotalSeconds(5097600000.5);
    n.object_id = 70001;
    n.adjustment_id = -2;
    n.node_id = 12;
    // The first argument selects the positions to set: 1 is the reduced one, 2 the validated one,
    // and 3, used by later tests, sets both. Here they differ in height alone, by the 2.00 m of
    // tide set below.
    n.SetPosition(1, 123456.789, 6543210.123, -1.25);
    n.SetPosition(2, 123456.789, 6543210.123, 0.75);
    n.tide = 200;
    n.heading = 359.5f;
    n.pitch = -1.5f;
    n.roll = 2.25f;
    n.heave = 0.125f;
    n.depth_below_waterline = 3.5f;
    // Bit 0x80000 marks a validated height that includes the tide, and 0x40000 is the active bit.
    n.status = 0x00080000 | 0x40000;
    n.node_status = 0x10000;
    n.position_mode = 4;
    n.update = 0x80;
    // Five 32-bit values fill the 20 bytes of the standard node row. The copy relies on the row
    // already having that size, which a newly constructed sample provides.
    const int32_t values[5] = {1, 2, 3, -4, 5};
    std::memcpy(n.attributes.Bytes().data(), values, sizeof values);
    return n;
}

// Reads one sample from a copy, because the archive works on a vector it may change while the
// caller's bytes are const. The check for zero bytes left catches a layout that takes too few
// bytes, even when the values read look right.
CSPDNodeData read_node(const ByteVector& bytes, int32_t version, const AttributeSet& set = MakeNodeAttributeSet())
{
    CSPDNodeData n;
    ByteVector copy = bytes;
    ByteVectorArchive archive(copy);
    n.Read(archive, version, set);
    EXPECT_EQ(archive.bytes_left(), 0u) << "version " << version;
    return n;
}

} // namespace

TEST(NodeData, WrittenLayoutsMatchTheIndependentEncoder)
{
    REQUIRE_ORACLE();
    const CSPDNodeData n = fixture_node();
    EXPECT_EQ(spd2_test::hex(spd2_test::written(n, 0)), spd2_test::hex(spd2_test::record("node_layout5")));
    // Version 0 asks for the current layout, so it must give the same bytes as an explicit 5.
    EXPECT_EQ(spd2_test::written(n, 5), spd2_test::written(n, 0));
    // 119 bytes are 99 of fixed fields followed by the 20 bytes of attributes.
    EXPECT_EQ(spd2_test::record("node_layout5").size(), 119u);
    EXPECT_EQ(spd2_test::hex(spd2_test::written(n, 4)), spd2_test::hex(spd2_test::record("node_layout4")));
    EXPECT_EQ(spd2_test::hex(spd2_test::written(n, 3)), spd2_test::hex(spd2_test::record("node_layout3")));
    ByteVector bytes;
    ByteVectorArchive archive(bytes);
    // Layouts 1 and 2 can be read but not written, and 6 does not exist. The three attempts share
    // one archive, so the check after the loop shows that a refused version puts out nothing, not
    // even a partial record.
    for (int32_t version : {1, 2, 6}) {
        try {
            n.serialize_to(archive, version);
            ADD_FAILURE() << version;
        } catch (const IArchiveException& e) {
            EXPECT_EQ(e.text, spd2_test::failure_text(7, "SPDNODEDATA"));
        }
    }
    EXPECT_TRUE(bytes.empty());
}

TEST(NodeData, EveryLayoutReads)
{
    REQUIRE_ORACLE();
    const CSPDNodeData n = fixture_node();
    CSPDNodeData stored = n;
    // 70001 is 0x11171, so the stored id comes back as 0x1171, which is 4465. The original id
    // cannot be recovered from the record.
    stored.object_id = 70001 & 0xFFFF; // kept in 16 bits
    EXPECT_EQ(read_node(spd2_test::record("node_layout5"), 5), stored);
    // Read field by field (an archive whose numbers are not known to be their bytes): the same.
    {
        ByteVector bytes = spd2_test::record("node_layout5");
        spd2_test::FieldByFieldArchive archive(bytes);
        CSPDNodeData r;
        r.Read(archive, 5, MakeNodeAttributeSet());
        EXPECT_EQ(archive.bytes_left(), 0u);
        EXPECT_EQ(r, stored);
    }

    // Layouts 1 to 4 hold positions as scaled integers, so the doubles read back are compared with
    // the oracle's unpacked values and not with the fixture's.
    const ::Json::Value& positions = (*spd2_test::oracle())["node_packed_read"];
    for (int32_t version = 1; version <= 4; ++version) {
        const CSPDNodeData r = read_node(spd2_test::record("node_layout" + std::to_string(version)), version);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(r.reduced[i], positions["reduced"][i].asDouble()) << version;
            EXPECT_EQ(r.validated[i], positions["validated"][i].asDouble()) << version;
        }
        EXPECT_EQ(r.time, n.time);
        EXPECT_EQ(r.tide, 200);
        EXPECT_EQ(r.heading, 359.5f);
        EXPECT_EQ(r.heave, 0.125f);
        // Only these two bits are compared, since the status of a packed record also carries the
        // resolution of its positions.
        EXPECT_EQ(r.status & 0x000C0000u, 0x000C0000u);
        // From here on the fields depend on the layout: node_status starts with 2, position_mode
        // with 3, and the ids, update byte and depth with 4. An older layout must leave the
        // default, which for adjustment_id is -1 and for the others 0.
        EXPECT_EQ(r.node_status, version >= 2 ? 0x10000u : 0u) << version;
        EXPECT_EQ(r.position_mode, version >= 3 ? 4 : 0) << version;
        EXPECT_EQ(r.adjustment_id, version == 4 ? -2 : -1) << version;
        EXPECT_EQ(r.object_id, version == 4 ? 70001 & 0xFFFF : 0) << version;
        EXPECT_EQ(r.update, version == 4 ? 0x80 : 0) << version;
        EXPECT_EQ(r.depth_below_waterline, version == 4 ? 3.5f : 0.0f) << version;
    }
}

// One sample read again and again (as a node's reader does) ends each read as a fresh sample
// reading the same bytes would: no values of an earlier read or of another set are left.
TEST(NodeData, ReadingAgainLeavesNothingOfTheLastRead)
{
    REQUIRE_ORACLE();
    AttributeSet wider = MakeNodeAttributeSet();
    // The extra attribute takes 4 bytes, so a packet for this set needs the four bytes appended
    // below, 123 in all.
    wider.AddCustom("Extra", {kAttributeUInt32, "uint32_t", 4, 4});
    ByteVector wide = spd2_test::record("node_layout5");
    for (uint8_t b : {0xA1, 0xB2, 0xC3, 0xD4}) {
        wide.push_back(b);
    }
    struct Step {
        ByteVector bytes;
        int32_t version;
        const AttributeSet* set;
    };
    const AttributeSet plain = MakeNodeAttributeSet();
    // The order matters. Going from 5 to 3 must clear fields that layout 3 lacks, going from the
    // wide set to the plain one must shrink the attribute row, and ending on 4 goes back to packed
    // positions.
    const Step steps[] = {{spd2_test::record("node_layout5"), 5, &plain},
                          {spd2_test::record("node_layout3"), 3, &plain},
                          {wide, 5, &wider},
                          {spd2_test::record("node_layout5"), 5, &plain},
                          {spd2_test::record("node_layout4"), 4, &plain}};
    CSPDNodeData reused;
    for (const Step& step : steps) {
        ByteVector copy = step.bytes;
        ByteVectorArchive archive(copy);
        reused.Read(archive, step.version, *step.set);
        const CSPDNodeData fresh = read_node(step.bytes, step.version, *step.set);
        EXPECT_EQ(reused, fresh) << step.version;
        EXPECT_EQ(reused.attributes.Bytes(), fresh.attributes.Bytes()) << step.version;
        EXPECT_EQ(reused.attributes.Set().Count(), step.set->Count());
    }
}

// Samples read with one stream row share its set and layout, yet each keeps its own values
// and reads as a sample read alone.
TEST(NodeData, SamplesOfOneStreamShareTheirSetButNotTheirValues)
{
    REQUIRE_ORACLE();
    AttributeSet wider = MakeNodeAttributeSet();
    wider.AddCustom("Extra", {kAttributeUInt32, "uint32_t", 4, 4});
    std::vector<ByteVector> packets;
    for (uint8_t first : {0xA1, 0x5E, 0x00}) {
        ByteVector bytes = spd2_test::record("node_layout5");
        for (uint8_t b : {first, uint8_t(0xB2), uint8_t(0xC3), uint8_t(0xD4)}) {
            bytes.push_back(b);
        }
        packets.push_back(bytes);
    }
    AttributeTable row; // not a packed row yet: made on the first read
    std::vector<CSPDNodeData> samples(packets.size());
    for (size_t i = 0; i < packets.size(); ++i) {
        for (int pass = 0; pass < 2; ++pass) { // the second read reuses the sample's own row
            ByteVector copy = packets[i];
            ByteVectorArchive archive(copy);
            samples[i].Read(archive, 5, wider, row);
            EXPECT_EQ(archive.bytes_left(), 0u);
        }
        const CSPDNodeData alone = read_node(packets[i], 5, wider);
        EXPECT_EQ(samples[i], alone) << i;
        EXPECT_EQ(samples[i].attributes.Bytes(), alone.attributes.Bytes()) << i;
        // Addresses are compared, not contents: equal but separate sets would mean that the
        // samples do not share the stream's one set.
        EXPECT_EQ(&samples[i].attributes.Set(), &samples[0].attributes.Set()) << "one set for the stream";
        EXPECT_EQ(&samples[i].attributes.Layout(), &samples[0].attributes.Layout());
    }
    EXPECT_TRUE(row.IsPackedRow());
    EXPECT_EQ(row.Set().Count(), wider.Count());
    EXPECT_NE(samples[0].attributes.Bytes(), samples[1].attributes.Bytes());
    // The value buffers must be separate too, otherwise reading one sample would overwrite the
    // attributes of another.
    EXPECT_NE(samples[0].attributes.Bytes().data(), samples[1].attributes.Bytes().data());
    // The row itself stays a fresh row: zeros and defaults, whatever was read through it.
    const AttributeTable fresh = AttributeTable::PackedRow(wider);
    EXPECT_EQ(row.Bytes(), fresh.Bytes());
}

TEST(NodeData, OneResolutionReadsBothPackedPositions)
{
    REQUIRE_ORACLE();
    // The reduced position fits millimetres, the validated one needs centimetres.
    CSPDNodeData n;
    n.time.SetTotalSeconds(1.0);
    n.SetPosition(1, 1.0, 2147483.0, 3.0);
    // In millimetres this is 2147483700, above the 32-bit limit of 2147483647, while 2147483.0
    // gives 2147483000 and fits. The record has one resolution for both positions, so both must go
    // to centimetres, where 2147483.7 is 214748370.
    n.SetPosition(2, 1.0, 2147483.7, 3.0);
    n.status = Resolution::kMillimetre;
    const ByteVector bytes = spd2_test::written(n, 4);
    const ::Json::Value& want = (*spd2_test::oracle())["node_mixed_resolution"];
    int32_t stored[6];
    // In layout 4 the six packed integers start at byte 17, the reduced x, y and z before the
    // validated ones.
    std::memcpy(stored, bytes.data() + 17, sizeof stored);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stored[i], want["reduced"][i].asInt()) << i;
        EXPECT_EQ(stored[3 + i], want["validated"][i].asInt()) << i;
    }
    const CSPDNodeData r = read_node(bytes, 4);
    // Centimetre storage limits the precision, hence the tolerance of 0.01 in place of an exact
    // match.
    EXPECT_NEAR(r.reduced[1], 2147483.0, 0.01);
    EXPECT_NEAR(r.validated[1], 2147483.7, 0.01);
}

TEST(NodeData, ActiveBitAndFailures)
{
    REQUIRE_ORACLE();
    ByteVector bytes = spd2_test::record("node_layout5");
    // The status sits at byte 86 of layout 5. The reader works out the active bit 0x40000 itself:
    // it is dropped here although stored, because 0x10000 is set, and added below for a stored
    // status of 0.
    uint32_t status = 0x40000 | 0x10000;
    std::memcpy(bytes.data() + 86, &status, 4);
    EXPECT_EQ(read_node(bytes, 5).status, 0x10000u);
    status = 0;
    std::memcpy(bytes.data() + 86, &status, 4);
    EXPECT_EQ(read_node(bytes, 5).status, 0x40000u);

    // A layout-5 body with no attributes ends after the update byte.
    AttributeSet empty(AttributeSet::Kind::Node);
    ByteVector short_body(bytes.begin(), bytes.begin() + 99);
    EXPECT_EQ(read_node(short_body, 5, empty).attributes.Bytes().size(), 0u);

    CSPDNodeData n = fixture_node();
    ByteVectorArchive archive(bytes);
    try {
        n.Read(archive, 6, MakeNodeAttributeSet());
        ADD_FAILURE();
    } catch (const IArchiveException& e) {
        EXPECT_EQ(e.text, spd2_test::failure_text(7, "SPD NODE DATA"));
    }
    // A refused version still resets the sample: the fixture's -2 and 12 are gone. The oversized
    // set below behaves differently and leaves its sample untouched.
    EXPECT_EQ(n.adjustment_id, -1);
    EXPECT_EQ(n.node_id, 0);

    // A set whose values the packet cannot hold fails before anything changes.
    AttributeSet huge(AttributeSet::Kind::Node);
    // The single value claims 0x40000000 bytes, 1 GiB, against a packet of 119 bytes, so the size
    // has to be checked before the row is made.
    huge.AddCustom("huge", {kAttributeStruct, "struct", 0x40000000, 8});
    CSPDNodeData kept = fixture_node();
    ByteVectorArchive small(bytes);
    EXPECT_THROW(kept.Read(small, 5, huge), IArchiveException);
    EXPECT_EQ(kept, fixture_node());

    CSPDNodeData other = fixture_node();
    // Byte 16 begins the fifth value, which the fixture sets to 5. Equality must therefore take in
    // the attribute bytes as well as the plain fields.
    other.attributes.Bytes()[16] = 9; // TideStrategyId
    EXPECT_NE(other, fixture_node());
}

TEST(NodeData, Interpolation)
{
    CSPDNodeData a;
    a.time.SetTotalSeconds(100.0);
    a.SetPosition(3, 10.0, 20.0, 30.0);
    a.heading = 350.0f;
    a.tide = -1;
    a.status = 0x40000 | 0x80000;
    a.node_id = 5;
    CSPDNodeData b = a;
    b.time.SetTotalSeconds(110.0);
    b.SetPosition(3, 20.0, 40.0, 50.0);
    b.heading = 10.0f;
    b.tide = 0;
    b.status = 0x40000;
    b.node_id = 6;

    // At either end the stored sample comes back whole, and a time before the first gives the
    // first sample, with no extrapolation.
    EXPECT_EQ(CSPDNodeData::Interpolate(100.0, a, b), a);
    EXPECT_EQ(CSPDNodeData::Interpolate(110.0, a, b), b);
    EXPECT_EQ(CSPDNodeData::Interpolate(90.0, a, b), a);
    const CSPDNodeData mid = CSPDNodeData::Interpolate(105.0, a, b);
    EXPECT_EQ(mid.heading, 0.0f); // the short way round passes north
    EXPECT_EQ(mid.tide, 0);       // -0.5 truncated toward zero
    EXPECT_EQ(mid.validated[1], 30.0);
    // The tide bit, set in a but not in b, is gone at the midpoint, while node_id is not blended
    // and stays a's.
    EXPECT_EQ(mid.status, 0x40000u);
    EXPECT_EQ(mid.node_id, 5);
    EXPECT_EQ(mid.time.GetTotalSeconds(), 105.0);
    const CSPDNodeData quarter = CSPDNodeData::Interpolate(102.5, a, b);
    // From 350 to 10 the short way is +20 degrees, and a quarter of it gives 355.
    EXPECT_FLOAT_EQ(quarter.heading, 355.0f);
    CSPDNodeData c = a;
    c.heading = 100.0f;
    CSPDNodeData d = b;
    d.heading = 300.0f; // 200 degrees apart: the short way passes 0 backwards
    // From 100 to 300 the short way is -160 degrees. Half of that is -80, which gives 20 and not
    // the plain mean of 200.
    EXPECT_FLOAT_EQ(CSPDNodeData::Interpolate(105.0, c, d).heading, 20.0f);
}

TEST(NodeData, TideOperations)
{
    CSPDNodeData n;
    n.SetPosition(3, 0.0, 0.0, 10.0);
    n.status = 0x80000;
    n.tide = 20;
    // With the tide bit set the height already contains the old 0.20 m, so only the difference is
    // added: 10.0 + (0.5 - 0.2) = 10.3.
    n.SetTide(0.5);
    EXPECT_NEAR(n.validated[2], 10.3, 1e-6);
    EXPECT_EQ(n.tide, 50);
    EXPECT_EQ(n.status & 0x80000u, 0x80000u);
    // This takes the tide out of the height, 10.3 - 0.5 = 9.8, then zeroes the tide and clears the
    // bit, so that a second call cannot subtract it again.
    n.ApplyTide();
    EXPECT_NEAR(n.validated[2], 9.8, 1e-6);
    EXPECT_EQ(n.tide, 0);
    EXPECT_EQ(n.status & 0x80000u, 0u);
    n.ApplyTide(); // without the flag: nothing
    EXPECT_NEAR(n.validated[2], 9.8, 1e-6);
    n.SetTide(1e9); // beyond the centimetre field: clamped
    EXPECT_EQ(n.tide, 32767);
    // The height is rebuilt from the reduced position, still 10.0, plus the clamped tide of 327.67
    // m. Starting from the current validated height would miss by 0.2.
    n.RestoreValidated();
    EXPECT_NEAR(n.validated[2], 10.0 + 327.67, 1e-4);
    EXPECT_EQ(n.NodeStatusName(), "Ok");
    n.node_status = 0x20000000;
    EXPECT_EQ(n.NodeStatusName(), "Too Old");
    // 3 has no name of its own and gets the fallback text.
    n.node_status = 3;
    EXPECT_EQ(n.NodeStatusName(), "Unhandled Status");
    n.Reset();
    EXPECT_FALSE(n.time.IsValid());
    // A reset keeps the standard row of 20 bytes with zeros and does not leave it empty, so
    // attributes can be written into it again at once.
    EXPECT_EQ(n.attributes.Bytes(), ByteVector(20, 0));
}
