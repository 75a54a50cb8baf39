// The records of the processed-data file: byte-exact layouts against the independent Python
// writer, version and count failures, and the packed positions.
#include "spd/configuration.h"
#include "spd/history.h"
#include "spd/node_data.h"
#include "spd/ping.h"
#include "spd/record.h"
#include "spd/source_info.h"
#include "spd/spd_file.h"
#include "spd/coverage.h"
#include "spd/tests/spd_test_helpers.h"
#include "spd/transducer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using spd_test::loaded;
using spd_test::stored;

constexpr double kT0 = 60000 * 86400.0 + 3600.5;

std::string hex_of(const std::string& bytes)
{
    return vexlo_test::to_hex(bytes);
}

template <class R>
std::string record_bytes(R record)
{
    return stored([&](CArchive& ar) { record.Serialize(ar); });
}

TEST(SpdRecordLayout, RecordsMatchTheIndependentWriterByteForByte)
{
    VEXLO_REQUIRE_PYTHON();
    CSPDNodeData nd;
    nd.m_dTime = kT0;
    nd.m_RawPos[0] = 1, nd.m_RawPos[1] = -2, nd.m_RawPos[2] = 3;
    nd.m_ValidatedPos[0] = 4, nd.m_ValidatedPos[1] = 5, nd.m_ValidatedPos[2] = -6;
    nd.m_PosOffset[0] = 7, nd.m_PosOffset[1] = 8, nd.m_PosOffset[2] = 9;
    nd.m_nTide = -12;
    nd.m_fHeading = 359.5f, nd.m_fPitch = 1.25f, nd.m_fRoll = -2.5f, nd.m_fHeave = 0.75f;
    nd.m_nFlags = 0x10040000, nd.m_nNodeStatus = 0x10000000, nd.m_nPosMode = 3;

    CFixData fix;
    fix.SetNumberAndTime(17, kT0);
    fix.m_dX = 1.5, fix.m_dY = -2.5, fix.m_dZ = 3.25;

    CFootPrint fp;
    fp.m_nBeam = -2;
    fp.m_Raw[0] = 1, fp.m_Raw[1] = -2, fp.m_Raw[2] = 3;
    fp.m_Validated[0] = -4, fp.m_Validated[1] = 5, fp.m_Validated[2] = -6;
    fp.m_nFlags = 0x00840000, fp.m_nQuality = 201;
    fp.m_nBeamAngle = 182, fp.m_nTiltAngle = -364, fp.m_nRoll = 91, fp.m_nTravelTime = 7654321;

    FootPrintInfo::Container one;
    one.AddSourceInfo({0, 3, 4, 9, 7}, 1);
    FootPrintInfo::Container minus;
    minus.AddSourceInfo({-1, 0, 0, 0, 1}, 2);

    auto text = [](char c, int n) { return stored([&](CArchive& ar) { ar << CString(std::string(static_cast<size_t>(n), c)); }); };
    struct Case {
        const char* name;
        std::string bytes;
        size_t size;
    };
    const Case cases[] = {
        {"node_data_v3", record_bytes(nd), 75},
        {"fix_v2", record_bytes(fix), 37},
        {"footprint_v4", record_bytes(fp), 30},
        {"cstring_254", text('a', 254), 255},
        {"cstring_255", text('b', 255), 258},
        {"cstring_65534", text('c', 65534), 65541},
        {"source_info_empty", record_bytes(FootPrintInfo::Container()), 5},
        {"source_info_one", record_bytes(one), 40},
        {"source_info_minus", record_bytes(minus), 40},
    };
    const auto& oracle = spd_test::oracle_records();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(oracle.contains(c.name));
        EXPECT_EQ(c.bytes.size(), c.size);
        EXPECT_EQ(hex_of(c.bytes), oracle.at(c.name));
    }

    // The records the oracle wrote read back into the same fields.
    CSPDNodeData back;
    ASSERT_EQ(loaded(vexlo_test::from_hex(oracle.at("node_data_v3")), [&](CArchive& ar) { back.Serialize(ar); }), -1);
    EXPECT_EQ(back.m_fHeading, 359.5f);
    EXPECT_EQ(back.m_fPitch, 1.25f);
    EXPECT_EQ(back.m_fRoll, -2.5f);
    EXPECT_EQ(back.m_nPosMode, 3);
    EXPECT_EQ(back.m_nFlags, 0x10040000u);
    CString wide;
    ASSERT_EQ(loaded(vexlo_test::from_hex(oracle.at("cstring_wide")), [&](CArchive& ar) { ar >> wide; }), -1);
    EXPECT_EQ(wide, CString(u"Ab\u00e9"));
}

// Footprints of versions 1 to 4 written by the independent writer one after another: each reads
// its own fields and leaves the next one where it begins, alone and inside a ping.
TEST(SpdRecordLayout, FootprintsOfEveryVersionReadBackFromTheIndependentWriter)
{
    const auto& oracle = spd_test::oracle_records();
    ASSERT_TRUE(oracle.contains("footprints_v1_to_v4"));
    const std::string footprints = vexlo_test::from_hex(oracle.at("footprints_v1_to_v4"));
    ASSERT_EQ(footprints.size(), 19u + 20u + 20u + 30u + 19u);
    struct Expected {
        int beam;
        int raw[3];
        int validated[3];
        uint32_t flags;
        int quality;
        int beam_angle, tilt, roll, travel;
    };
    const Expected expected[] = {
        {-3, {1, 2, 3}, {4, 5, 6}, 0x00040001u, 0, 0, 0, 0, 0},
        {7, {-1, -2, -3}, {-4, -5, -6}, 0x00840000u, 250, 0, 0, 0, 0},
        {300, {32767, -32767, 0}, {10, 20, 30}, 0x10000002u, 17, 0, 0, 0, 0},
        {-2, {1, -2, 3}, {-4, 5, -6}, 0x00840000u, 201, 182, -364, 91, 7654321},
        {9, {9, 9, 9}, {8, 8, 8}, 0x80000000u, 0, 0, 0, 0, 0},
    };
    // Footprints read alone (serializable objects) and inside a ping (plain data).
    auto check = [&](const auto& got) {
        ASSERT_EQ(got.size(), std::size(expected));
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            const SpdFootPrint& f = got[i];
            const Expected& e = expected[i];
            EXPECT_EQ(f.m_nBeam, e.beam);
            EXPECT_EQ((std::vector<int>{f.m_Raw[0], f.m_Raw[1], f.m_Raw[2]}), (std::vector<int>{e.raw[0], e.raw[1], e.raw[2]}));
            EXPECT_EQ((std::vector<int>{f.m_Validated[0], f.m_Validated[1], f.m_Validated[2]}),
                      (std::vector<int>{e.validated[0], e.validated[1], e.validated[2]}));
            EXPECT_EQ(f.m_nQuality, e.quality);
            EXPECT_EQ(f.m_nBeamAngle, e.beam_angle);
            EXPECT_EQ(f.m_nTiltAngle, e.tilt);
            EXPECT_EQ(f.m_nRoll, e.roll);
            EXPECT_EQ(f.m_nTravelTime, e.travel);
        }
    };

    std::vector<CFootPrint> alone(std::size(expected));
    std::string rest = "?";
    ASSERT_EQ(loaded(footprints + "end",
                     [&](CArchive& ar) {
                         for (CFootPrint& f : alone) {
                             f.Serialize(ar);
                         }
                         rest.assign(3, '\0');
                         rest.resize(ar.Read(rest.data(), 3));
                     }),
              -1);
    check(alone);
    EXPECT_EQ(rest, "end");
    for (size_t i = 0; i < alone.size(); ++i) {
        EXPECT_EQ(alone[i].m_nFlags, expected[i].flags) << i; // as stored: nothing derived here
    }

    // Inside a ping: the stored ping without footprints ends in its footprint count.
    CPing empty;
    std::string ping = stored([&](CArchive& ar) { empty.Serialize(ar); });
    const int32_t count = static_cast<int32_t>(std::size(expected));
    ping.replace(ping.size() - 4, 4, std::string(reinterpret_cast<const char*>(&count), 4));
    CPing back;
    rest = "?";
    ASSERT_EQ(loaded(ping + footprints + "end",
                     [&](CArchive& ar) {
                         back.Serialize(ar);
                         rest.assign(3, '\0');
                         rest.resize(ar.Read(rest.data(), 3));
                     }),
              -1);
    check(back.m_FootPrints);
    EXPECT_EQ(rest, "end");
    EXPECT_EQ(back.FindBeam(300), 2);

    // Cut anywhere, or with a version 5 in place of one footprint's version: the count check
    // wants 19 bytes per footprint; past it, the first fault met in the stream decides.
    const size_t starts[] = {0, 19, 39, 59, 89};
    for (int bad = -1; bad < 5; ++bad) {
        std::string damaged = footprints;
        if (bad >= 0) {
            damaged[starts[bad]] = 5;
        }
        for (size_t cut = 0; cut <= damaged.size(); ++cut) {
            int expected_cause = -1;
            if (cut < 5 * 19) {
                expected_cause = CArchiveException::endOfFile;
            } else if (bad >= 0 && cut > starts[bad]) {
                expected_cause = CArchiveException::badSchema;
            } else if (cut < damaged.size()) {
                expected_cause = CArchiveException::endOfFile;
            }
            CPing p;
            EXPECT_EQ(loaded(ping + damaged.substr(0, cut), [&](CArchive& ar) { p.Serialize(ar); }), expected_cause)
                << "version 5 at footprint " << bad << ", cut after " << cut << " bytes";
        }
    }
}

// The message of the archive exception a load raises ("" when none).
std::string load_failure(const std::string& bytes, const std::function<void(CArchive&)>& read, int& cause)
{
    CMemFile file;
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.Seek(0, CFile::begin);
    CArchive ar(&file, CArchive::load);
    cause = -1;
    try {
        read(ar);
    } catch (CArchiveException* e) {
        cause = e->m_cause;
        std::string text = e->m_strFileName;
        e->Delete();
        return text;
    }
    return "";
}

template <class R>
std::function<void(CArchive&)> reader()
{
    return [](CArchive& ar) {
        R r;
        r.Serialize(ar);
    };
}

TEST(SpdRecordLayout, AVersionAboveTheSchemaFailsWithTheRecordsTag)
{
    struct Case {
        const char* tag;
        std::string version; // the version item one above the schema
        std::function<void(CArchive&)> read;
    };
    auto u8 = [](int v) { return std::string(1, static_cast<char>(v)); };
    auto i32 = [](int v) { return std::string{static_cast<char>(v), 0, 0, 0}; };
    const Case cases[] = {
        {"(Geodetic)", i32(3), reader<CGeodetic>()},
        {"(SPD CONFIGURATION)", u8(2), reader<CConfiguration>()},
        {"(Configuration)", u8(2), reader<CNodeDefinition>()},
        {"(SPD VEHICLE)", u8(2), reader<CSPDVehicle>()},
        {"(Foot Print)", u8(5), reader<CFootPrint>()},
        {"(Ping)", u8(6), reader<CPing>()},
        {"(Transducer)", u8(6), reader<CTransducer>()},
        {"(System info)", i32(7), reader<CSystem>()},
        {"(Point data)", u8(3), reader<CPointData>()},
        {"(Transducer data)", u8(3), reader<CTransducerData>()},
        {"(Hystory item)", i32(3), reader<CHistoryItem>()},
        {"(Hystory data)", i32(2), reader<CHistory>()},
        {"(SPDNodeData)", u8(4), reader<CSPDNodeData>()},
        {"(SPDNode)", u8(2), reader<CSPDNode>()},
        {"(Fix Data)", u8(3), reader<CFixData>()},
        {"(PipeMarker::SourceInfo)", u8(2), reader<FootPrintInfo::Container>()},
        {"(Coverage Data)", i32(2), reader<CSPDCoverageContainer>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        int cause = 0;
        const std::string text = load_failure(c.version + std::string(64, '\0'), c.read, cause);
        EXPECT_EQ(cause, CArchiveException::badSchema);
        EXPECT_EQ(text, std::string("File : ") + c.tag);
    }
}

TEST(SpdRecordLayout, StoredCountsAreCheckedBeforeAnythingIsAllocated)
{
    // A negative count is a load error of the record; a count the rest of the file cannot hold
    // ends the load before the collection is sized.
    auto i32 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    struct Case {
        const char* what;
        std::string prefix; // everything up to the count
        std::function<void(CArchive&)> read;
    };
    const std::string node = std::string(1, 1) + i32(1) + i32(2);
    const std::string vehicles = std::string(1, 1) + std::string(2, '\0') + i32(0);
    const std::string transducer = std::string(1, 5) + i32(1) + i32(1) + i32(1) + std::string(48, '\0') + i32(0);
    const std::string ping = std::string(1, 1) + std::string(8 + 24 + 2 + 4, '\0');
    const std::string history = i32(1);
    const std::string source = std::string(1, 1) + i32(1) + i32(0) + i32(1) + i32(0) + i32(1) + i32(0) + i32(1) + i32(9);
    const Case cases[] = {
        {"node data", node, reader<CSPDNode>()},
        {"vehicles", vehicles, reader<CConfiguration>()},
        {"pings", transducer, reader<CTransducer>()},
        {"footprints", ping, reader<CPing>()},
        {"history items", history, reader<CHistory>()},
        {"source items", source, reader<FootPrintInfo::Container>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loaded(c.prefix + i32(-1), c.read), CArchiveException::badIndex);
        EXPECT_EQ(loaded(c.prefix + i32(0x7FFFFFFF), c.read), CArchiveException::endOfFile);
        EXPECT_EQ(loaded(c.prefix + i32(0), c.read), -1);
    }
}

TEST(SpdPackedPositions, PackingCoarsensByTensAndRoundsHalfAwayFromZero)
{
    struct Case {
        double x, y, z;
        uint32_t start;
        int32_t limit;
        int32_t X, Y, Z;
        uint32_t code;
    };
    const Case cases[] = {
        {1000000.0, 5800000.0, -25.0, SpdResolution::kMillimetre, 2147483647, 100000000, 580000000, -2500, 0},
        {2147483.647, 0, 0, SpdResolution::kMillimetre, 2147483647, 2147483647, 0, 0, SpdResolution::kMillimetre},
        {2147483.648, 0, 0, SpdResolution::kMillimetre, 2147483647, 214748365, 0, 0, SpdResolution::kCentimetre},
        {0.0005, -0.0005, 0, SpdResolution::kMillimetre, 2147483647, 1, -1, 0, SpdResolution::kMillimetre},
        {1.0005, -1.0005, 0, SpdResolution::kMillimetre, 2147483647, 1001, -1001, 0, SpdResolution::kMillimetre},
        {400.0, -5.2, 12.345, SpdResolution::kCentimetre, 32767, 4000, -52, 123, SpdResolution::kDecimetre},
        {500000.0, 6000000.0, -25.0, SpdResolution::kMillimetre, 2147483647, 50000000, 600000000, -2500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        int32_t X = 0, Y = 0, Z = 0;
        EXPECT_EQ(PackOffsetXYZ(c.x, c.y, c.z, X, Y, Z, c.start, c.limit), c.code);
        EXPECT_EQ(X, c.X);
        EXPECT_EQ(Y, c.Y);
        EXPECT_EQ(Z, c.Z);
    }
    double x = 0, y = 0, z = 0;
    UnpackOffsetXYZ(100, 2, 5, SpdResolution::kLargeHeight, x, y, z);
    EXPECT_DOUBLE_EQ(x, 1.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_DOUBLE_EQ(z, 655.39);
    UnpackOffsetXYZ(100, 2, 5, 0x11800000u, x, y, z);
    EXPECT_EQ(x + y + z, 0.0);
}

TEST(SpdPackedPositions, ACoarserCodeReencodesTheTriplesStoredBefore)
{
    // The raw position is packed at millimetres; the validated one needs centimetres. Both
    // share one code, so the raw integers are re-encoded and keep their metres.
    CSPDNodeData nd;
    nd.m_nFlags = SpdResolution::kMillimetre;
    nd.SetPosition(CSPDNodeData::kRaw, 1.234, -5.678, 2.0);
    nd.SetPosition(CSPDNodeData::kValidated, 3000000.0, 1.0, 0.0);
    EXPECT_EQ(nd.GetResolution(), SpdResolution::kCentimetre);
    double x = 0, y = 0, z = 0;
    nd.GetRawPosition(x, y, z);
    EXPECT_NEAR(x, 1.23, 1e-9);
    EXPECT_NEAR(y, -5.68, 1e-9);
    EXPECT_NEAR(z, 2.0, 1e-9);

    CPing ping;
    ping.m_nFlags = SpdResolution::kMillimetre;
    ping.SetPosition(CPing::kRaw, 10.001, 20.002, -3.003);
    ping.SetPosition(CPing::kValidated, 5000000.0, 6000000.0, -3.0);
    const SpdPoint raw = ping.GetRawPosition();
    EXPECT_NEAR(raw.x, 10.0, 1e-9);
    EXPECT_NEAR(raw.y, 20.0, 1e-9);
    EXPECT_NEAR(raw.z, -3.0, 1e-9);

    CFootPrint fp;
    fp.m_nFlags = SpdResolution::kCentimetre;
    fp.SetOffsets(CFootPrint::kRaw, 1.5, -2.5, 0.25);
    fp.SetOffsets(CFootPrint::kValidated, 400.0, 0.0, 0.0);
    const SpdPoint fr = fp.RawOffset();
    EXPECT_NEAR(fr.x, 1.5, 1e-9);
    EXPECT_NEAR(fr.y, -2.5, 1e-9);
    EXPECT_NEAR(fr.z, 0.3, 1e-9); // 2.5 dm rounds away from zero
}

TEST(SpdPackedPositions, AnOverflowMarksTheRecordWithoutSettingEveryFlag)
{
    CFootPrint fp;
    fp.m_nFlags = SpdResolution::kMetre | SpdFlag::kValid | 0x1000u;
    fp.SetOffsets(CFootPrint::kRaw | CFootPrint::kValidated, 40000.0, 0.0, 0.0);
    EXPECT_NE(fp.m_nFlags, 0xFFFFFFFFu);
    EXPECT_EQ(fp.m_nFlags & SpdFlag::kValid, 0u);
    EXPECT_NE(fp.m_nFlags & SpdFlag::kNoData, 0u);
    EXPECT_NE(fp.m_nFlags & 0x1000u, 0u);
    EXPECT_EQ(fp.m_nFlags & SpdResolution::kMask, SpdResolution::kMetre);

    CPing ping;
    ping.m_nFlags = SpdFlag::kValid;
    ping.SetPosition(CPing::kValidated, 1e12, 0.0, 0.0);
    EXPECT_NE(ping.m_nFlags, 0xFFFFFFFFu);
    EXPECT_FALSE(ping.IsValid());

    EXPECT_EQ(fp.SetLargeHeight(CFootPrint::kValidated, 100000), 1699);
    EXPECT_EQ(fp.m_Validated[1], 3);
    EXPECT_DOUBLE_EQ(fp.ValidatedOffset().z, 1000.0);
    EXPECT_EQ(fp.ValidatedOffset().x, 0.0);
}

} // namespace

namespace {

TEST(SpdRecordLayout, EveryRecordClassIsRegisteredWithItsSchema)
{
    const std::pair<const char*, UINT> classes[] = {
        {"CSPD", 7}, {"CGeodetic", 2}, {"CConfiguration", 1}, {"CNodeDefinition", 1}, {"CSPDVehicle", 1},
        {"CFootPrint", 4}, {"CPing", 5}, {"CTransducer", 5}, {"CSystem", 6}, {"CPointData", 2},
        {"CTransducerData", 2}, {"CHistoryItem", 2}, {"CHistory", 1}, {"CSPDNodeData", 3}, {"CSPDNode", 1},
        {"CFixData", 2}, {"Container", 1}, {"CSPDCoverageContainer", 1},
    };
    for (const auto& [name, schema] : classes) {
        SCOPED_TRACE(name);
        const CRuntimeClass* cls = CRuntimeClass::FromName(name);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->m_wSchema, schema);
        CObject* object = cls->CreateObject();
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CObject)));
        delete object;
    }
}

} // namespace

namespace {

// A beam or ping map answers as an ordered map of its last entries would, whether it holds a
// run of consecutive keys on consecutive indexes, a run broken by a later entry, or pairs.
TEST(SpdKeyIndexMap, AnswersAsAnOrderedMapOfTheLastEntries)
{
    using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;
    struct Case {
        const char* what;
        Pairs assigned;
        Pairs set_after; // entered one by one after the assignment
    };
    const Case cases[] = {
        {"a run from 0", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {}},
        {"a run of high keys on low indexes", {{65533, 0}, {65534, 1}, {65535, 2}}, {}},
        {"one entry", {{7, 3}}, {}},
        {"a gap in the keys", {{0, 0}, {2, 1}, {3, 2}}, {}},
        {"a gap in the indexes", {{0, 0}, {1, 2}, {2, 3}}, {}},
        {"descending keys", {{3, 0}, {2, 1}, {1, 2}}, {}},
        {"repeated keys: the last stays", {{1, 0}, {2, 1}, {1, 2}}, {}},
        {"a run grown by its next entry", {{4, 0}, {5, 1}}, {{6, 2}, {7, 3}}},
        {"a run re-entering its own entry", {{4, 0}, {5, 1}, {6, 2}}, {{5, 1}}},
        {"a run with an entry moved", {{4, 0}, {5, 1}, {6, 2}}, {{5, 9}}},
        {"a run with a key below it", {{4, 0}, {5, 1}}, {{3, 7}}},
        {"a run with a key past its end", {{4, 0}, {5, 1}}, {{9, 2}}},
        {"a run at the top of the keys", {{65534, 0}, {65535, 1}}, {{0, 2}}},
        {"a run on the top indexes", {{10, 65534}, {11, 65535}}, {{12, 0}}},
        {"entries into an empty map", {}, {{0, 0}, {1, 1}, {5, 2}, {1, 4}}},
        {"a run into a cleared map", {}, {{2, 0}, {3, 1}, {4, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<uint16_t, uint16_t> oracle;
        for (const auto& [key, index] : c.assigned) {
            oracle[key] = index;
        }
        Spd::KeyIndexMap map;
        map.set(100, 100); // what an assignment replaces
        map.assign(c.assigned);
        for (const auto& [key, index] : c.set_after) {
            map.set(key, index);
            oracle[key] = index;
        }
        EXPECT_EQ(map.size(), oracle.size());
        EXPECT_EQ(map.empty(), oracle.empty());
        for (uint32_t key = 0; key <= 0xFFFFu; ++key) {
            const auto it = oracle.find(static_cast<uint16_t>(key));
            const int expected = it == oracle.end() ? -1 : it->second;
            ASSERT_EQ(map.find(static_cast<uint16_t>(key)), expected) << "key " << key;
        }
        // Equal contents compare equal however each map holds them.
        Spd::KeyIndexMap as_pairs;
        for (const auto& [key, index] : oracle) {
            as_pairs.set(key, index);
        }
        Spd::KeyIndexMap reassigned;
        reassigned.assign(Pairs(oracle.begin(), oracle.end()));
        EXPECT_TRUE(map == as_pairs);
        EXPECT_TRUE(map == reassigned);
        if (!oracle.empty()) {
            Spd::KeyIndexMap other = reassigned;
            other.set(oracle.begin()->first, static_cast<uint16_t>(oracle.begin()->second + 1));
            EXPECT_FALSE(map == other);
        }
    }
    Spd::KeyIndexMap cleared;
    cleared.assign({{0, 0}, {1, 1}});
    cleared.clear();
    EXPECT_TRUE(cleared.empty());
    EXPECT_EQ(cleared.find(0), -1);
}

} // namespace

namespace {

// A ping's footprints are written in blocks: one of more footprints than a block holds comes
// out as the independent writer packs it, and reads back whole.
TEST(SpdRecordLayout, FootprintRunsReadAsStoredAcrossBufferEndsVersionChangesAndCuts)
{
    // A version-1 ping of 2500 footprints, mostly version 4 with single ones of versions 1 to 3
    // among them, encoded here field by field from the layout in ping.h. Through the archive's
    // 4 KiB buffer the runs of version-4 footprints meet the buffer's end many times: they read
    // as stored; a cut anywhere fails as the end of the file, a bad version byte as a bad schema.
    constexpr int kCount = 2500;
    auto version_of = [](int i) -> uint8_t { return i % 397 == 5 ? 2 : i == 1234 ? 3 : i == 2000 ? 1 : 4; };
    auto put = [](std::string& s, auto v) { s.append(reinterpret_cast<const char*>(&v), sizeof v); };
    std::string bytes = std::string(1, 1) + std::string(8 + 24 + 2 + 4, '\0');
    put(bytes, int32_t{kCount});
    std::vector<size_t> at;
    for (int i = 0; i < kCount; ++i) {
        at.push_back(bytes.size());
        const uint8_t v = version_of(i);
        put(bytes, v);
        put(bytes, static_cast<int16_t>(i - 1000));
        for (int16_t x : {i, -i, 2 * i, 3 * i, 7, -i}) {
            put(bytes, x);
        }
        put(bytes, static_cast<uint32_t>(0x40000 | i));
        if (v >= 2) {
            put(bytes, static_cast<uint8_t>(i));
        }
        if (v == 4) {
            put(bytes, static_cast<int16_t>(3 * i));
            put(bytes, static_cast<int16_t>(-2 * i));
            put(bytes, static_cast<int16_t>(i / 2));
            put(bytes, static_cast<int32_t>(100000 + i));
        }
    }
    CPing p;
    ASSERT_EQ(loaded(bytes, [&](CArchive& ar) { p.Serialize(ar); }), -1);
    ASSERT_EQ(p.m_FootPrints.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        const SpdFootPrint& f = p.m_FootPrints[static_cast<size_t>(i)];
        const uint8_t v = version_of(i);
        const bool v4 = v == 4;
        ASSERT_TRUE(f.m_nBeam == i - 1000 && f.m_Raw[0] == i && f.m_Raw[1] == -i && f.m_Raw[2] == 2 * i &&
                    f.m_Validated[0] == 3 * i && f.m_Validated[1] == 7 && f.m_Validated[2] == -i &&
                    f.m_nFlags == static_cast<uint32_t>(0x40000 | i) &&
                    f.m_nQuality == (v >= 2 ? static_cast<uint8_t>(i) : 0) && f.m_nBeamAngle == (v4 ? 3 * i : 0) &&
                    f.m_nTiltAngle == (v4 ? -2 * i : 0) && f.m_nRoll == (v4 ? i / 2 : 0) &&
                    f.m_nTravelTime == (v4 ? 100000 + i : 0))
            << "footprint " << i << " version " << int{v};
    }
    std::vector<size_t> cuts{at[0], at[0] + 1, bytes.size() - 1};
    for (int i : {5, 402, 1233, 1234, 1235, 1999, 2000, 2001}) {
        for (size_t d : {0, 1, 15, 19, 20}) {
            cuts.push_back(at[static_cast<size_t>(i)] + d);
        }
    }
    for (size_t cut = at[0] + 7; cut < bytes.size(); cut += 4093) {
        cuts.push_back(cut);
    }
    for (size_t cut : cuts) {
        CPing cut_ping;
        EXPECT_EQ(loaded(bytes.substr(0, cut), [&](CArchive& ar) { cut_ping.Serialize(ar); }),
                  CArchiveException::endOfFile)
            << "cut at " << cut;
    }
    for (int bad : {0, 1500, 2000, kCount - 1}) {
        std::string damaged = bytes;
        damaged[at[static_cast<size_t>(bad)]] = 5;
        CPing bad_ping;
        EXPECT_EQ(loaded(damaged, [&](CArchive& ar) { bad_ping.Serialize(ar); }), CArchiveException::badSchema)
            << "bad version at " << bad;
        EXPECT_EQ(bad_ping.m_FootPrints.size(), static_cast<size_t>(bad)) << "bad version at " << bad;
    }
}

TEST(SpdRecordLayout, APingOfManyFootprintsMatchesTheIndependentWriter)
{
    VEXLO_REQUIRE_PYTHON();
    CPing p;
    p.m_dTime = kT0;
    p.m_RawPos[0] = 1, p.m_RawPos[1] = -2, p.m_RawPos[2] = 3;
    p.m_ValidatedPos[0] = 4, p.m_ValidatedPos[1] = 5, p.m_ValidatedPos[2] = -6;
    p.m_nTide = -7;
    p.m_nFlags = 0x00800000;
    p.m_nPingNumber = 99;
    for (int i = 0; i < 130; ++i) {
        SpdFootPrint& f = p.m_FootPrints.emplace_back();
        f.m_nBeam = static_cast<int16_t>(i - 65);
        f.m_Raw[0] = static_cast<int16_t>(i), f.m_Raw[1] = static_cast<int16_t>(-2 * i),
        f.m_Raw[2] = static_cast<int16_t>(3 * i);
        f.m_Validated[0] = static_cast<int16_t>(-i), f.m_Validated[1] = 5,
        f.m_Validated[2] = static_cast<int16_t>(7 * i - 300);
        f.m_nFlags = 0x00040000u | static_cast<uint32_t>(i);
        f.m_nQuality = static_cast<uint8_t>(i);
        f.m_nBeamAngle = static_cast<int16_t>(182 * i - 10000);
        f.m_nTiltAngle = static_cast<int16_t>(-i);
        f.m_nRoll = static_cast<int16_t>(2 * i);
        f.m_nTravelTime = 1000000 + 7 * i;
    }
    const auto& oracle = spd_test::oracle_records();
    ASSERT_TRUE(oracle.contains("ping_130"));
    EXPECT_EQ(hex_of(record_bytes(p)), oracle.at("ping_130"));

    CPing back;
    ASSERT_EQ(loaded(vexlo_test::from_hex(oracle.at("ping_130")), [&](CArchive& ar) { back.Serialize(ar); }), -1);
    ASSERT_EQ(back.m_FootPrints.size(), 130u);
    EXPECT_EQ(back.m_FootPrints[64].m_nBeam, -1);
    EXPECT_EQ(back.m_FootPrints[129].m_nTravelTime, 1000000 + 7 * 129);
    EXPECT_EQ(back.FindBeam(-65), 0);
    EXPECT_EQ(back.FindBeam(64), 129);
    EXPECT_EQ(back.FindBeam(65), -1);
}

} // namespace
