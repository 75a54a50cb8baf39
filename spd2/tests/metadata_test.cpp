// The metadata records: transducers, systems, node definitions, vehicles, the configuration
// and the metadata packet, written and read against the independent encoder (older layouts
// included), their merging rules and their failures.
#include "spd2/records/metadata.h"
#include "spd2/tests/oracle.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

using namespace Vexlo;
using namespace Vexlo::Spd2;
using spd2_test::hex;
using spd2_test::record;

namespace metadata_test {

// TRANSDUCER of the encoder, with another transducer id, node and setup id when asked.
CTransducer fixture_transducer(int32_t system = -7, int32_t transducer = 3, uint32_t node = 12,
                               uint32_t setup = 40003)
{
    CTransducer t;
    t.system_id = system;
    t.transducer_id = transducer;
    t.node_id = node;
    t.vehicle_id = 2;
    t.setup_transducer_id = setup;
    // Both setters swap their first two arguments when storing, and the getters swap them back.
    // All values within a triple differ, so a mistaken order cannot go unnoticed.
    t.SetFirstTriple(1.5, 0.5, -2.5); // stored as 0.5, 1.5, -2.5
    t.SetMountAngles(1.0, 2.0, 3.0);  // stored as roll 2, pitch 1, heading 3
    return t;
}

CNodeDefinition node_definition(int32_t node, const std::string& name, double ox, double oy, double oz, double sx,
                                double sy, double sz)
{
    CNodeDefinition d;
    d.SetVehicleId(2);
    d.SetNodeId(node);
    d.SetName(name);
    d.SetOffsets(ox, oy, oz);
    d.SetStandardDeviations(sx, sy, sz);
    return d;
}

CSPDVehicle fixture_vehicle()
{
    CSPDVehicle v;
    v.SetName("Survey boat");
    v.SetVehicleId(2);
    // The reference node must be one of the vehicle's own nodes for this fixture to be of use: 13
    // is the GPS antenna added below.
    v.SetRefNodeId(13);
    v.AddNodeDefinition(node_definition(12, "Transducer head", 0.5, -1.25, 3.0, 0.01, 0.02, 0.03));
    v.AddNodeDefinition(node_definition(13, "GPS antenna", 0.0, 2.0, -8.5, 0.05, 0.05, 0.1));
    return v;
}

CConfiguration fixture_configuration()
{
    CConfiguration c;
    c.project_name = "Harbour 2024";
    c.user_name = "surveyor";
    c.flag = true;
    c.AddOrReplaceVehicle(fixture_vehicle());
    // The second vehicle has a reference node but no node definitions, which puts an empty list in
    // the middle of the configuration's bytes.
    CSPDVehicle tender;
    tender.SetName("Tender");
    tender.SetVehicleId(3);
    tender.SetRefNodeId(1);
    c.AddOrReplaceVehicle(tender);
    return c;
}

CSystem multibeam()
{
    CSystem s;
    s.name = "Multibeam";
    s.system_id = -7;
    s.type = 2;
    // The uncertainty values come from the oracle's data, so the oracle must be loaded before this
    // is called; the tests that use it start with REQUIRE_ORACLE. The loop runs over the oracle's
    // list, which must not be longer than the array.
    const ::Json::Value& u = (*spd2_test::oracle())["uncertainty"];
    for (::Json::ArrayIndex k = 0; k < u.size(); ++k) {
        s.uncertainty[k] = spd2_test::real(u[k]);
    }
    return s;
}

CPing ping_with_beams(uint32_t ping_id, std::initializer_list<int16_t> beam_ids)
{
    CPing p;
    // The beam list has to have its full size before ids are assigned by index. An empty id list
    // gives a ping without beams, which the index tests use.
    p.ResizeBeams(static_cast<uint32_t>(beam_ids.size()));
    size_t i = 0;
    for (int16_t id : beam_ids) {
        p.beams[i++].SetBeamId(id);
    }
    p.SetPingId(ping_id);
    return p;
}

} // namespace metadata_test

using namespace metadata_test;

TEST(TransducerRecord, WrittenAndReadAgainstTheEncoder)
{
    REQUIRE_ORACLE();
    const CTransducer t = fixture_transducer();
    // Written without a version, a transducer takes the version 6 layout, so this line and the
    // next must give the same bytes.
    EXPECT_EQ(hex(spd2_test::written(t)), hex(record("transducer_v6")));
    EXPECT_EQ(hex(spd2_test::written(t, 6)), hex(record("transducer_v6")));
    CTransducer read;
    spd2_test::read_all(read, record("transducer_v6"));
    EXPECT_EQ(read, t);
    EXPECT_TRUE(read.pings.empty());
    double pitch = 0.0, roll = 0.0, heading = 0.0;
    read.GetMountAngles(pitch, roll, heading);
    EXPECT_EQ(pitch, 1.0);
    EXPECT_EQ(roll, 2.0);
    double a = 0.0, b = 0.0, c = 0.0;
    read.GetFirstTriple(a, b, c);
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(b, 0.5);

    // Version 5 carries its pings: what is read writes back to the encoder's bytes.
    CTransducer with_pings;
    spd2_test::read_all(with_pings, record("transducer_v5"));
    ASSERT_EQ(with_pings.pings.size(), 2u);
    EXPECT_EQ(with_pings.pings[0].GetPingId(), 4242u); // first id is not 0: ids stay as read
    EXPECT_EQ(with_pings.pings[0].GetBeamCount(), 3u);
    // Written again: the same header and count, and pings that read back equal (their flags
    // were derived on reading, so their bytes differ from the stored ones).
    const ByteVector again = spd2_test::written(with_pings, 5);
    // 1 + 12 + 48 + 4 + 4 = 69 bytes, ending with the ping count. What follows belongs to the
    // pings and is compared by value below.
    const size_t header = 1 + 12 + 48 + 4 + 4;
    const ByteVector stored = record("transducer_v5");
    EXPECT_EQ(hex(ByteVector(again.begin(), again.begin() + header)), hex(ByteVector(stored.begin(), stored.begin() + header)));
    CTransducer reread;
    spd2_test::read_all(reread, again);
    EXPECT_EQ(reread, with_pings);
    // Nothing here calls RebuildIndexes: reading a layout with pings fills the beam table by
    // itself. The table is ordered by signed id, so -5 comes first.
    EXPECT_EQ(with_pings.BeamTable().size(), 3u);
    EXPECT_EQ(with_pings.BeamTable()[0].beam_id, -5);

    // Version 0 is accepted for writing alongside the layouts 5 and 6.
    for (int32_t version : {0, 5, 6}) {
        EXPECT_NO_THROW(spd2_test::written(t, version));
    }
    // Layouts 1 and 4 can be read, as the next test shows, but not written. The refusal comes
    // before the first byte goes out, so the archive is not left with half a record.
    for (int32_t version : {1, 4, 7}) {
        ByteVector out;
        ByteVectorArchive archive(out);
        EXPECT_THROW(t.serialize_to(archive, version), IArchiveException);
        EXPECT_TRUE(out.empty());
    }
}

TEST(TransducerRecord, OlderLayoutsWidenIdsAndNumberPings)
{
    REQUIRE_ORACLE();
    for (int32_t version : {1, 2, 3, 4}) {
        CTransducer t;
        t.node_id = 99; // a field the layout lacks is reset, not kept
        spd2_test::read_all(t, record("transducer_v" + std::to_string(version)));
        // 200 does not fit a signed byte. The narrow id must be widened as unsigned, or it would
        // arrive as -56.
        EXPECT_EQ(t.system_id, 200) << version;
        EXPECT_EQ(t.transducer_id, 3) << version;
        // The layouts grew step by step: the first triple is there from version 2, the mount
        // angles from version 3 and the node id in version 4. What a version lacks must read as
        // zero.
        EXPECT_EQ(t.node_id, version == 4 ? 12u : 0u) << version;
        EXPECT_EQ(t.first_triple[1], version >= 2 ? 1.5 : 0.0) << version;
        EXPECT_EQ(t.mount_angles[2], version >= 3 ? 3.0 : 0.0) << version;
        ASSERT_EQ(t.pings.size(), 3u);
        // Stored ids 0, 5, 0 become positions; stored 7, 0, 0 stay.
        const uint32_t expected[2][3] = {{0, 1, 2}, {7, 0, 0}};
        for (size_t i = 0; i < 3; ++i) {
            // The comparison used as an index picks the first row for versions 1 to 3 and the
            // second for version 4. A first id of 0 means the ids are replaced by positions, so
            // the stored 5 becomes 1; a first id of 7 keeps them all, zeros included.
            EXPECT_EQ(t.pings[i].GetPingId(), expected[version == 4][i]) << version << " ping " << i;
            // The raw footprints carry the ping id a second time, and renumbering has to change
            // both or they no longer match.
            EXPECT_EQ(t.pings[i].raw_footprints.ping_id, expected[version == 4][i]);
        }
    }
    ByteVector bytes = record("transducer_v6");
    bytes[0] = 7;
    CTransducer t;
    EXPECT_EQ(spd2_test::read_failure(t, bytes), std::make_pair(7, spd2_test::failure_text(7, "SPD TRANSDUCER")));
    ByteVector huge = record("transducer_v1");
    const int32_t count = 0x7FFFFFFF;
    // In version 1 the ping count starts at byte 3, behind the version and two bytes of ids. A
    // count of two thousand million must end in a read failure, not in an attempt to make that
    // many pings.
    std::memcpy(huge.data() + 3, &count, 4);
    EXPECT_EQ(spd2_test::read_failure(t, huge).first, 7);
}

TEST(TransducerRecord, IndexesFollowThePings)
{
    CTransducer t;
    // The ping list is filled directly, which does not touch the indexes; RebuildIndexes has to
    // run before the beam table or the maps are used.
    t.pings.push_back(ping_with_beams(4, {5, 1}));
    t.pings.push_back(ping_with_beams(9, {5, 3}));
    t.pings.push_back(ping_with_beams(4, {}));
    t.RebuildIndexes();
    // Beam 5 occurs in two pings but gets one row. The table becomes 1, 3, 5, and the map gives
    // the row of an id, so 5 is found at 2.
    ASSERT_EQ(t.BeamTable().size(), 3u);
    EXPECT_EQ(t.BeamTable()[0].beam_id, 1);
    EXPECT_EQ(t.BeamTable()[2].beam_id, 5);
    EXPECT_EQ(t.BeamMap().at(5), 2);
    EXPECT_EQ(t.PingMap().at(4), 2); // the later of two pings with one id

    // Ids at both ends of the 16 bits, repeated from ping to ping, and a rebuild over pings
    // that changed: the table holds every id once, in order, as a set of them all gives.
    CTransducer e;
    const std::vector<std::vector<int16_t>> ids_of_pings[] = {
        {{-32768, 32767, -1, 0}, {0, -1, 32767, -32768, 1}, {1, 1, -2}},
        {{-2, 300}, {-32768, 7}},
    };
    // The same transducer serves both rounds. The first leaves six ids in the table, the second
    // must leave just -32768, -2, 7 and 300, so a row surviving from the first round, such as
    // 32767, is noticed.
    for (const auto& pings : ids_of_pings) {
        e.pings.clear();
        std::set<int32_t> want;
        for (size_t i = 0; i < pings.size(); ++i) {
            // The helper takes an initializer list, which cannot be made from a vector at run
            // time, so the ping starts without beams and they are added here.
            CPing ping = ping_with_beams(static_cast<uint32_t>(i), {});
            ping.ResizeBeams(static_cast<uint32_t>(pings[i].size()));
            for (size_t j = 0; j < pings[i].size(); ++j) {
                ping.beams[j].SetBeamId(pings[i][j]);
            }
            e.pings.push_back(ping);
            want.insert(pings[i].begin(), pings[i].end());
        }
        e.RebuildIndexes();
        ASSERT_EQ(e.BeamTable().size(), want.size());
        size_t k = 0;
        // The set runs through its ids in rising order, so k is the row where the table must hold
        // that id.
        for (int32_t id : want) {
            EXPECT_EQ(e.BeamTable()[k].beam_id, id) << k;
            EXPECT_EQ(e.BeamMap().at(static_cast<int16_t>(id)), static_cast<int32_t>(k));
            ++k;
        }
    }

    CTransducer m;
    m.pings.push_back(ping_with_beams(1, {1, 2, 3}));
    m.RebuildIndexes();
    // Beam 2 gets a flag first, and the merge then offers the same beam with flag 0. The existing
    // row keeps its 7; the unknown beam 4 is added with the 9 it brings, and the map learns its
    // row.
    m.SetBeamFlag(2, 7);
    m.MergeBeamTable({{2, 0}, {3, 0}, {4, 9}});
    ASSERT_EQ(m.BeamTable().size(), 4u);
    EXPECT_EQ(m.BeamTable()[1].flag, 7);
    EXPECT_EQ(m.BeamTable()[3].flag, 9);
    EXPECT_EQ(m.BeamMap().at(4), 3);

    // Queries over the pings' active bits, times and positions.
    CTransducer q;
    for (int i = 0; i < 5; ++i) {
        CPing p = ping_with_beams(static_cast<uint32_t>(i), {1});
        p.SetTime(100.0 + 10.0 * i);
        // Ping 2 has another bit set but not the active one, so it tells queries that look at
        // activity from those that look at time alone.
        p.flags = i == 2 ? 0x10000u : PingFlags::kActive;
        p.beams[0].MutableStatus().status = StatusBits::kActive;
        p.validated[0] = 0.0;
        p.validated[1] = 10.0 * i; // heading north
        q.pings.push_back(p);
    }
    q.pings[0].validated[0] = -10.0; // the first leg heads north-east
    EXPECT_EQ(q.CountActivePings(0, -1), 4);
    // A start before the list counts from its beginning: pings 0 and 1 are active and ping 2 is
    // not, which gives 2.
    EXPECT_EQ(q.CountActivePings(-3, 2), 2);
    // The pings are at 100, 110, 120, 130 and 140 s. 125 falls between pings 2 and 3, and ping 2
    // is returned although it is not active: the search by time does not look at the active bit.
    EXPECT_EQ(q.FindPingAtOrBefore(125.0, -1), 2);
    EXPECT_EQ(q.FindPingAtOrBefore(99.0, -1), -1);
    EXPECT_EQ(q.FindPingAtOrAfter(125.0, -1), 3);
    // The second argument 9 lies beyond the five pings, and the answer is -1, as for a time
    // without a match.
    EXPECT_EQ(q.FindPingAtOrAfter(125.0, 9), -1);
    EXPECT_EQ(q.FirstPing(true), &q.pings[0]);
    EXPECT_EQ(q.LastPing(true), &q.pings[4]);
    // The bearings run from the newest pair back. The oldest leg goes from (-10, 0) to (0, 10),
    // equal steps east and north, hence 45 degrees; the others go due north and give 0.
    const std::vector<double> bearings = q.GetRecentBearings(4, 4);
    ASSERT_EQ(bearings.size(), 3u); // pairs (3, 4), (1, 3), (0, 1): ping 2 is not active
    EXPECT_NEAR(bearings[0], 0.0, 1e-12);
    EXPECT_NEAR(bearings[1], 0.0, 1e-12);
    EXPECT_NEAR(bearings[2], 45.0, 1e-12);
    // Nothing lies before ping 0, so its bearing is taken forward, towards ping 1.
    const std::vector<double> forward = q.GetRecentBearings(0, 2);
    ASSERT_EQ(forward.size(), 1u);
    EXPECT_NEAR(forward[0], 45.0, 1e-12);
    EXPECT_TRUE(q.GetRecentBearings(7, 2).empty());
    // Asking for more pings than there are gives an empty list, not a shorter one; a caller has to
    // expect that near the ends of a line.
    EXPECT_TRUE(q.GetRecentBearings(1, 9).empty());
}

// The transducer's ping id map against std::map filled the way the ping list is read (a later
// ping of an id overwrites): ids rising, repeated, falling and scattered, and a second batch
// merged onto the first.
TEST(TransducerRecord, PingIdMapAgreesWithAnOrderedMap)
{
    // The last case holds both ends of the 32-bit range. The lowest is written as a subtraction
    // because 2147483648 does not fit an int before the minus sign is applied.
    const std::vector<std::vector<int32_t>> cases = {
        {}, {5}, {1, 2, 3, 10}, {4, 4, 4}, {9, 7, 5, 3}, {3, -8, 3, 0, 2147483647, -2147483647 - 1, 0, 1}};
    for (const auto& ids : cases) {
        // The split runs from 0, where Finish is called once at the end, to the full length, where
        // the final Finish finds nothing new. Between them, repeated ids fall on both sides of the
        // split.
        for (size_t split = 0; split <= ids.size(); ++split) {
            PingIdMap map;
            std::map<int32_t, int32_t> oracle;
            for (size_t i = 0; i < ids.size(); ++i) {
                map.Add(ids[i], static_cast<int32_t>(i));
                // Assigning through the index operator overwrites, which is the rule wanted: in
                // the last case id 3 stands at 0 and 2 and must give 2, and id 0 at 3 and 6 must
                // give 6.
                oracle[ids[i]] = static_cast<int32_t>(i);
                if (i + 1 == split) {
                    map.Finish(); // the first batch, then the rest merged onto it
                }
            }
            map.Finish();
            ASSERT_EQ(map.size(), oracle.size());
            EXPECT_TRUE(std::equal(map.begin(), map.end(), oracle.begin(), oracle.end(),
                                   [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }));
            for (const auto& [id, position] : oracle) {
                EXPECT_EQ(map.at(id), position) << id;
                EXPECT_EQ(map.count(id), 1u);
            }
            // No case contains 6, so it serves as the missing id for all of them; find and at must
            // answer as a standard map does.
            EXPECT_EQ(map.find(6), map.end());
            EXPECT_THROW(map.at(6), std::out_of_range);
        }
    }
}

TEST(TransducerDataRecord, BothVersions)
{
    REQUIRE_ORACLE();
    CTransducerData d;
    spd2_test::read_all(d, record("transducer_data_v1"));
    // Days and seconds are joined into one count: 59000 * 86400 + 3600.5 = 5097603600.5. A double
    // holds this exactly, so a plain comparison will do.
    EXPECT_EQ(d.time, 59000.0 * 86400.0 + 3600.5);
    EXPECT_EQ(d.system_number, 7);
    EXPECT_EQ(d.transducer_number, 3);
    EXPECT_EQ(d.x, 123);
    EXPECT_EQ(d.y, -123);
    EXPECT_EQ(d.z, 500);
    CTransducerData v2;
    v2.time = 5097600000.25;
    v2.system_number = 7;
    v2.transducer_number = 3;
    // At two decimals 1.239 gives 1.24 when rounded but 1.23 when cut off. With both signs
    // present, the encoder's bytes settle which of these SetPosition has to do, also below zero.
    v2.SetPosition(1.239, -1.239, 5.0);
    EXPECT_EQ(hex(spd2_test::written(v2)), hex(record("transducer_data_v2")));
    CTransducerData back;
    spd2_test::read_all(back, record("transducer_data_v2"));
    EXPECT_EQ(back, v2);
    ByteVector bytes = record("transducer_data_v2");
    bytes[0] = 3;
    EXPECT_EQ(spd2_test::read_failure(back, bytes), std::make_pair(7, spd2_test::failure_text(7, "SPD Transducer Data")));
}

TEST(SystemRecord, WrittenAndReadAgainstTheEncoder)
{
    REQUIRE_ORACLE();
    EXPECT_EQ(hex(spd2_test::written(multibeam())), hex(record("system_v6")));
    EXPECT_EQ(hex(spd2_test::written(CSystem())), hex(record("system_default")));
    CSystem read;
    spd2_test::read_all(read, record("system_v6"));
    EXPECT_EQ(read, multibeam());

    CSystem old;
    spd2_test::read_all(old, record("system_v1"));
    EXPECT_EQ(old.version, 1);
    EXPECT_EQ(old.name, "Old");
    EXPECT_EQ(old.system_id, 4);
    spd2_test::read_all(old, record("system_v2"));
    EXPECT_EQ(old.type, 3);
    CSystem v3;
    spd2_test::read_all(v3, record("system_v3"));
    // The list has two entries after reading, the second being 0 here because the object is new;
    // the version 4 case below starts with other values to show where the second one comes from.
    EXPECT_EQ(v3.values, (std::vector<double>{25.0, 0.0}));
    CSystem v4;
    v4.values = {1.0, 2.0};
    spd2_test::read_all(v4, record("system_v4_one"));
    EXPECT_EQ(v4.values, (std::vector<double>{8.5, 2.0})); // the second value as it was
    CSystem v5;
    spd2_test::read_all(v5, record("system_v5"));
    EXPECT_EQ(v5.name, std::string(300, 'x'));
    EXPECT_EQ(v5.type, 7);
    EXPECT_EQ(v5.values, (std::vector<double>{1.0, 2.0}));
    // memcmp compares the doubles bit for bit, which is stricter than == : it would also tell 0.0
    // from -0.0.
    EXPECT_EQ(std::memcmp(v5.uncertainty, multibeam().uncertainty, sizeof v5.uncertainty), 0);

    // Long and short names: 0xFF and a uint16 length for 300, one byte for 254.
    CSystem named;
    named.name = std::string(300, 'x');
    const ByteVector long_name = spd2_test::written(named);
    EXPECT_EQ(long_name[4], 0xFF);
    // The length is stored low byte first: 300 is 0x012C, so 0x2C comes first and then 0x01. The
    // shift binds tighter than the bar, so no brackets are needed.
    EXPECT_EQ(long_name[5] | long_name[6] << 8, 300);
    // 0xFF announces the long form, which leaves 254 as the highest length one byte can state.
    named.name = std::string(254, 'n');
    named.system_id = 1;
    named.type = 1;
    EXPECT_EQ(hex(spd2_test::written(named)), hex(record("system_name254")));
}

TEST(SystemRecord, MoreThanTwoValuesAreReadSoTheStreamStaysInStep)
{
    REQUIRE_ORACLE();
    // Three stored values followed by an int32 1234: the third value is consumed and dropped.
    const ByteVector bytes = record("system_v4_three");
    ByteVector copy = bytes;
    ByteVectorArchive archive(copy);
    CSystem s;
    s.serialize_from(archive);
    EXPECT_EQ(s.values, (std::vector<double>{8.5, -1.0}));
    int32_t next = 0;
    // The next field reads as 1234 only if the dropped value's bytes were passed over; stopping
    // after two values would shift all that follows.
    archive.read_int32(next);
    EXPECT_EQ(next, 1234);
    EXPECT_EQ(archive.bytes_left(), 0u);

    ByteVector bad = record("system_v6");
    bad[0] = 7;
    EXPECT_EQ(spd2_test::read_failure(s, bad), std::make_pair(7, spd2_test::failure_text(7, "SPD SYSTEM")));
    // The version is stored before it is checked, so a refused record leaves its number in the
    // object. After a failure the version says what was met, not what the other fields hold.
    EXPECT_EQ(s.version, 7);
}

TEST(SystemRecord, TransducersMergeAndCompareByValue)
{
    CSystem s;
    CTransducer a = fixture_transducer(1, 1);
    a.pings.push_back(ping_with_beams(1, {1, 2}));
    a.RebuildIndexes();
    CTransducer b = fixture_transducer(1, 2);
    CTransducer c = fixture_transducer(1, 1);
    c.pings.push_back(ping_with_beams(2, {3}));
    c.RebuildIndexes();
    s.AddTransducer(a);
    s.AddTransducer(b);
    // c has the same transducer id as a, so its ping is appended to the one already held instead
    // of adding a third transducer. The beam tables join to 1, 2, 3, and ping 2 is found at
    // position 1.
    s.AddTransducer(c);
    ASSERT_EQ(s.Transducers().size(), 2u);
    const CTransducer* first = s.FindTransducer(1);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->pings.size(), 2u);
    EXPECT_EQ(first->pings[1].GetPingId(), 2u);
    EXPECT_EQ(first->BeamTable().size(), 3u);
    EXPECT_EQ(first->PingMap().at(2), 1);
    EXPECT_EQ(first->Owner(), &s);
    EXPECT_EQ(a.Owner(), nullptr); // the caller's transducer is not adopted
    EXPECT_EQ(s.FindTransducer(9), nullptr);
    EXPECT_EQ(s.GetPingCount(), 2u);

    // Equality looks at the transducers' values, not at where they are held.
    CSystem copy = s;
    EXPECT_EQ(copy, s);
    // The owner is a pointer back to the system. Copying has to set it to the new system, or the
    // copy's transducers would go on pointing at s.
    EXPECT_EQ(copy.FindTransducer(1)->Owner(), &copy);
    copy.FindTransducer(2)->node_id = 77;
    EXPECT_NE(copy, s);

    // Systems moved around in a growing list keep owning their transducers.
    std::vector<CSystem> systems;
    // No space is reserved, so the vector moves its elements several times while growing. An owner
    // pointer left as it was would then point to freed memory.
    for (int i = 0; i < 20; ++i) {
        systems.push_back(s);
    }
    for (const CSystem& held : systems) {
        for (const auto& transducer : held.Transducers()) {
            EXPECT_EQ(transducer->Owner(), &held);
        }
    }

    // Clone is not a full copy: it keeps the transducers and their settings but leaves their pings
    // behind.
    const CSystem clone = s.Clone();
    ASSERT_EQ(clone.Transducers().size(), 2u);
    EXPECT_TRUE(clone.FindTransducer(1)->pings.empty());
    EXPECT_EQ(clone.FindTransducer(1)->node_id, 12u);
}

TEST(SystemRecord, CoverageByType)
{
    CSystem s;
    for (int32_t type = 0; type <= 11; ++type) {
        s.type = type;
        const bool expected = type == 1 || type == 2 || type == 3 || (type >= 7 && type <= 10);
        EXPECT_EQ(s.HasCoverage(), expected) << type;
    }
}

TEST(SystemRecord, PointDataBecomeOnePingPerRecord)
{
    CSystem s;
    // Without point data there is nothing to convert, and the call says so by returning false.
    EXPECT_FALSE(s.ConvertPointData());
    const double t1 = 5097600000.0;
    const double t2 = 5097600001.0;
    // Two records share a time on purpose: a conversion that grouped points by time would give two
    // pings here instead of three.
    const double times[3] = {t1, t1, t2};
    for (int i = 0; i < 3; ++i) {
        CPointData p;
        p.time = times[i];
        p.system_number = 4;
        p.transducer_number = 1;
        p.SetPosition(3, 100.0 + i, 200.0, -10.0 - i);
        p.tide = 50;
        // 0x000C0000 is 0x00040000 with the bit 0x00080000 added, and that bit marks the tide as
        // applied.
        p.status = i == 2 ? 0x000C0000u : 0x00040000u; // the last one has the tide applied
        s.point_data.push_back(p);
    }
    // The heights are -10, -11 and -12: the minimum is the lowest height, not the smallest
    // distance from the surface, and the mean is -11.
    EXPECT_DOUBLE_EQ(s.GetMinDepth(), -12.0);
    EXPECT_DOUBLE_EQ(s.GetMeanDepth(), -11.0);
    double earliest = 0.0, latest = 0.0;
    ASSERT_TRUE(s.GetTimeRange(earliest, latest));
    EXPECT_EQ(latest, t2);

    ASSERT_TRUE(s.ConvertPointData());
    EXPECT_EQ(s.type, 4);
    // The points are handed over, not copied: after the conversion both source lists are empty and
    // the pings are the one place that holds the data.
    EXPECT_TRUE(s.point_data.empty());
    EXPECT_TRUE(s.transducer_data.empty());
    ASSERT_EQ(s.Transducers().size(), 1u);
    const CTransducer& t = *s.Transducers()[0];
    EXPECT_EQ(t.system_id, 4);
    EXPECT_EQ(t.transducer_id, 1);
    ASSERT_EQ(t.pings.size(), 3u);
    // Equally long lists: each ping takes one point, the first ping only the first t1 point.
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(t.pings[i].GetBeamCount(), 1u) << i;
        EXPECT_DOUBLE_EQ(t.pings[i].GetBeamPosition(0).x, 100.0 + static_cast<double>(i)) << i;
    }
    EXPECT_EQ(t.pings[0].GetTotalSeconds(), t1);
    EXPECT_DOUBLE_EQ(t.pings[0].GetBeamPosition(0).z, -10.0);
    // The tide-applied point loses its tide (0.5) from the validated height.
    EXPECT_DOUBLE_EQ(t.pings[2].GetBeamPosition(0).z, -12.5);
    // The tide bit of the point is carried over to the flags of its ping, so later steps can tell
    // this ping from the other two.
    EXPECT_EQ(t.pings[2].flags & 0x80000u, 0x80000u);
    EXPECT_DOUBLE_EQ(t.pings[2].GetValidatedPosition().x, 102.0);
}

TEST(VehicleRecords, WrittenAndReadAgainstTheEncoder)
{
    REQUIRE_ORACLE();
    const CSPDVehicle v = fixture_vehicle();
    EXPECT_EQ(hex(spd2_test::written(v.node_definitions[0])), hex(record("node_definition")));
    EXPECT_EQ(hex(spd2_test::written(v)), hex(record("vehicle")));
    CSPDVehicle tender;
    tender.SetName("Tender");
    tender.SetVehicleId(3);
    tender.SetRefNodeId(1);
    EXPECT_EQ(hex(spd2_test::written(tender)), hex(record("vehicle_empty")));

    CSPDVehicle read;
    // The list starts with three entries and the packet has two, so entries that reading fails to
    // remove would spoil the comparison.
    read.node_definitions.resize(3);
    spd2_test::read_all(read, record("vehicle"));
    EXPECT_EQ(read, v);
    EXPECT_EQ(read.FindNodeDefinition(13).name, "GPS antenna");
    // An unknown node gives a default definition, not an error, so a caller has to check the
    // result itself.
    EXPECT_EQ(read.FindNodeDefinition(99), CNodeDefinition());
    // Adding a node id that is already there does not replace it, and the search returns the first
    // match, so the older definition stays in force. Vehicles in a configuration behave the other
    // way round.
    read.AddNodeDefinition(node_definition(13, "second", 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(read.FindNodeDefinition(13).name, "GPS antenna");
    EXPECT_TRUE(read.IsValid());
    read.SetRefNodeId(0);
    EXPECT_FALSE(read.IsValid());

    ByteVector bad = record("node_definition");
    bad[0] = 2;
    CNodeDefinition d;
    EXPECT_EQ(spd2_test::read_failure(d, bad), std::make_pair(7, spd2_test::failure_text(7, "CNodeDefinition")));
    ByteVector bad_vehicle = record("vehicle");
    bad_vehicle[0] = 2;
    EXPECT_EQ(spd2_test::read_failure(read, bad_vehicle), std::make_pair(7, spd2_test::failure_text(7, "SPD VEHICLE")));
    // A count the packet cannot hold.
    ByteVector huge = record("vehicle_empty");
    const int32_t count = 1 << 30;
    // A vehicle without nodes ends with its node count, so the last four bytes of the record are
    // the ones to overwrite.
    std::memcpy(huge.data() + huge.size() - 4, &count, 4);
    EXPECT_EQ(spd2_test::read_failure(read, huge).first, 7);
    // Offsets compare bit for bit: 0.0 and -0.0 differ.
    CNodeDefinition zero = v.node_definitions[0];
    CNodeDefinition negative_zero = zero;
    negative_zero.offsets[1] = 0.0;
    zero.offsets[1] = -0.0;
    // With == the two zeros would be equal and this check would fail; the definitions have to be
    // compared by their bits.
    EXPECT_NE(zero, negative_zero);
}

TEST(ConfigurationRecord, WrittenAndReadAgainstTheEncoder)
{
    REQUIRE_ORACLE();
    EXPECT_EQ(hex(spd2_test::written(fixture_configuration())), hex(record("configuration")));
    EXPECT_EQ(hex(spd2_test::written(CConfiguration())), hex(record("configuration_default")));
    CConfiguration read;
    read.vehicles.resize(5);
    spd2_test::read_all(read, record("configuration_flag5"));
    EXPECT_TRUE(read.flag);
    EXPECT_EQ(read, fixture_configuration());
    // Writing what was read from the other record gives the usual bytes again: the flag is kept as
    // true or false, not as the number that was stored.
    EXPECT_EQ(hex(spd2_test::written(read)), hex(record("configuration")));

    EXPECT_EQ(read.GetVehicleOfNode(13).vehicle_id, 2);
    // Node 1 is the tender's reference node but has no definition there, and the search goes by
    // definitions. The result is therefore a default vehicle, whose id is 0.
    EXPECT_EQ(read.GetVehicleOfNode(1).vehicle_id, 0);
    EXPECT_EQ(read.GetAllNodeDefinitions().size(), 2u);
    EXPECT_EQ(read.GetVehicle(42), CSPDVehicle());
    EXPECT_TRUE(read.HasVehicle(3));
    CSPDVehicle replacement;
    replacement.SetVehicleId(3);
    replacement.SetName("Second tender");
    replacement.AddNodeDefinition(node_definition(1, "x", 0, 0, 0, 0, 0, 0));
    read.AddOrReplaceVehicle(replacement);
    // The second call finds the vehicle by its id and puts the new one in its place, so repeating
    // it does not make the list longer.
    read.AddOrReplaceVehicle(replacement);
    ASSERT_EQ(read.vehicles.size(), 2u);
    EXPECT_EQ(read.GetVehicle(3), replacement);

    CConfiguration empty;
    EXPECT_EQ(empty.GetFirstVehicleName(), "Undefined");
    // With no vehicle to rename, this call makes one and gives it vehicle id 1 and reference node
    // 1. The later call with "Ship" finds that vehicle and changes its name.
    empty.SetFirstVehicleName("Boat");
    ASSERT_EQ(empty.vehicles.size(), 1u);
    EXPECT_EQ(empty.vehicles[0].vehicle_id, 1);
    EXPECT_EQ(empty.vehicles[0].ref_node_id, 1);
    empty.SetFirstVehicleName("Ship");
    EXPECT_EQ(empty.GetFirstVehicleName(), "Ship");

    ByteVector bad = record("configuration");
    bad[0] = 0;
    EXPECT_EQ(spd2_test::read_failure(read, bad), std::make_pair(7, spd2_test::failure_text(7, "SPD CONFIGURATION")));
}

TEST(MetadataRecord, WrittenAndReadAgainstTheEncoder)
{
    REQUIRE_ORACLE();
    MetaData m;
    m.voetmaat_minimum = 12.5;
    m.voetmaat_maximum = 987.25;
    m.fix_number_minimum = 3;
    m.fix_number_maximum = 41;
    spd2_test::read_all(m.recording_id, record("recording_id"));
    m.configuration = fixture_configuration();
    m.geodetic.wkt = "PROJCS[\"x\"]";
    CSystem first = multibeam();
    first.AddTransducer(fixture_transducer());
    // The two transducers sit on different nodes, 12 and 13, so that the node search below can
    // tell them apart.
    first.AddTransducer(fixture_transducer(-7, 4, 13, 40004));
    m.systems.push_back(first);
    CSystem placeholder_kind;
    placeholder_kind.name = "Placeholder kind";
    placeholder_kind.system_id = 9;
    placeholder_kind.type = 6;
    placeholder_kind.values = {1.5, -2.5};
    placeholder_kind.AddTransducer(fixture_transducer(9, 1));
    m.systems.push_back(placeholder_kind);
    // A system of type 6 is present: no placeholder entry.
    EXPECT_EQ(hex(spd2_test::written(m)), hex(record("metadata")));

    MetaData read;
    read.systems.resize(4);
    read.systems[0].AddTransducer(fixture_transducer(-7, 8)); // held before: replaced by the packet's
    spd2_test::read_all(read, record("metadata"));
    ASSERT_EQ(read.systems.size(), 2u);
    EXPECT_EQ(read.systems[0], m.systems[0]);
    EXPECT_EQ(read.systems[1], m.systems[1]);
    EXPECT_EQ(read.configuration, m.configuration);
    EXPECT_EQ(read.recording_id, m.recording_id);
    EXPECT_EQ(read.fix_number_maximum, 41);
    EXPECT_EQ(hex(spd2_test::written(read)), hex(record("metadata")));

    EXPECT_EQ(read.FindSystem(9), &read.systems[1]);
    EXPECT_EQ(read.FindSystem(1), nullptr);
    // The search takes two steps, from the transducer to its node id and from there to the
    // configuration: transducer 4 has node 13, which is the GPS antenna. An unknown transducer or
    // system ends in a default definition.
    EXPECT_EQ(read.GetNodeDefinition(-7, 4).name, "GPS antenna");
    EXPECT_EQ(read.GetNodeDefinition(-7, 3).name, "Transducer head");
    EXPECT_EQ(read.GetNodeDefinition(9, 7), CNodeDefinition());
    EXPECT_EQ(read.GetNodeDefinition(5, 1), CNodeDefinition());
}

TEST(MetadataRecord, EmptyListCarriesThePlaceholderAndBadInputFails)
{
    REQUIRE_ORACLE();
    MetaData m;
    m.voetmaat_minimum = 12.5;
    m.voetmaat_maximum = 987.25;
    m.fix_number_minimum = 3;
    m.fix_number_maximum = 41;
    spd2_test::read_all(m.recording_id, record("recording_id"));
    m.configuration = fixture_configuration();
    m.geodetic.wkt = "PROJCS[\"x\"]";
    EXPECT_EQ(hex(spd2_test::written(m)), hex(record("metadata_empty")));
    MetaData read;
    spd2_test::read_all(read, record("metadata_empty"));
    // The placeholder exists in the packet alone: the writer adds it for an empty list and the
    // reader drops it, so the list comes back empty and not with one default system.
    EXPECT_TRUE(read.systems.empty());

    const MetaData fresh;
    EXPECT_EQ(fresh.fix_number_minimum, -1);
    EXPECT_EQ(fresh.voetmaat_maximum, 0.0);

    ByteVector bad = record("metadata");
    bad[0] = 2;
    MetaData untouched;
    untouched.fix_number_maximum = 5;
    // The metadata packet reports an unknown version with code 0, where the records inside it use
    // 7. It does so before it stores a field, so the value set above survives.
    EXPECT_EQ(spd2_test::read_failure(untouched, bad), std::make_pair(0, spd2_test::failure_text(0, "SPD Metadata")));
    EXPECT_EQ(untouched.fix_number_maximum, 5);

    // A system count far beyond the packet fails before the list grows.
    ByteVector huge = record("metadata_empty");
    // n, then k = 1, the default system, the int32 1 and the default transducer (77 bytes).
    const size_t at = huge.size() - (77 + 4 + record("system_default").size() + 4 + 4);
    const int32_t count = 0x7FFFFFFF;
    std::memcpy(huge.data() + at, &count, 4);
    EXPECT_EQ(spd2_test::read_failure(read, huge).first, 7);
    // Every cut fails inside the archive.
    const ByteVector whole = record("metadata");
    // Seven has no common factor with the 4- and 8-byte fields, so the cuts fall inside fields as
    // well as between them, starting with an empty packet. The loop stops short of the full
    // length, which would read without failure.
    for (size_t n = 0; n < whole.size(); n += 7) {
        // A new object for each cut keeps what an earlier, partly successful read left behind out
        // of the next one.
        MetaData cut;
        EXPECT_EQ(spd2_test::read_failure(cut, ByteVector(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n))).first, 7)
            << n;
    }
}
