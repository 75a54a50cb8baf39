// River-profile import into a scratch project: parsing (decimal commas, headers, types, banks),
// the records made, the height model's boundary ring and terrain model, asking before the old
// model layer goes, and no state carried from one import to the next.
#include "cad/riverprofile/profil2000.h"

#include "foundation/settings/registry_settings.h"
#include "platform/mfc/archive.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"
#include "platform/registry/registry.h"
#include "testing/numeric_locale.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace profil2000_test {

// Gives each test a fresh scratch project. The confirmation callback is static and shared by all
// projects, so it is reset on both sides of a test.
class RiverProfile : public ::testing::Test {
protected:
    void SetUp() override
    {
        CTMProjectFile::SetConfirmation(nullptr);
        project = std::make_unique<CTMProjectFile>(nullptr, TRUE, FALSE, FALSE);
        ASSERT_EQ(project->m_nStatus, 0);
    }
    void TearDown() override
    {
        project.reset();
        // A test may have installed a callback that answers yes; left in place, it would let later
        // tests delete layers unasked.
        CTMProjectFile::SetConfirmation(nullptr);
    }
    int32_t count(const char* layer, int32_t kind) { return project->CountObjectsOnLayer(layer, kind); }

    std::unique_ptr<CTMProjectFile> project;
};

// The position of each name is the field index used by the data lines below, so "Typ" is the
// thirteenth field, index 12.
const char* kHeader = "Datum;Name;StromKm;Rechtsw;Hochw;Tiefe;Abschnitt;Hoehe;RNW;Station;Ufer;Code;Typ";

TEST_F(RiverProfile, ReadsFieldsColumnsAndTypes)
{
    CProfil2000 importer(project.get(), false);
    CProfil2000::ProfileRecord r;
    EXPECT_EQ(importer.ReadLine("1;2;3;4;5;6;7;8;9;10;11;12;1", r), CProfil2000::LineKind::data);
    EXPECT_EQ(r.nType, -1) << "before any header no column is mapped";
    EXPECT_FALSE(importer.ParseLine("1;2;3;4;5;6;7;8;9;10;11;12;1"));
    EXPECT_FALSE(importer.ParseLine("a;b;c;d")) << "fewer than 5 fields";
    EXPECT_TRUE(importer.ParseLine(kHeader));
    EXPECT_EQ(importer.m_nHeaderLines, 1);
    // Leading blanks are stripped and decimal commas become points before the fields are read.
    ASSERT_EQ(importer.ReadLine("  2024-01-01;P 1;12,5;452000,25;6105000;1,5;A;3,75;0,5;7;Links;4;1", r),
              CProfil2000::LineKind::data);
    EXPECT_STREQ(r.szDate, "2024-01-01");
    EXPECT_STREQ(r.szName, "P 1");
    EXPECT_DOUBLE_EQ(r.dKm, 12.5);
    EXPECT_DOUBLE_EQ(r.dEasting, 452000.25);
    EXPECT_DOUBLE_EQ(r.dDepth, 1.5);
    EXPECT_DOUBLE_EQ(r.dHeight, 3.75);
    EXPECT_EQ(r.nBank, -1);
    EXPECT_EQ(r.nCode, 4);
    EXPECT_EQ(r.nType, 1);
    struct bank {
        const char* text;
        int32_t value;
    };
    for (const bank b : {bank{"Rechts", 1}, bank{"links", 0}, bank{"RECHTS", 0}, bank{"", 0}}) {
        // Ten semicolons put the bank text at index 10, "Ufer", and two more put type 0 at index
        // 12. The match is exact, so "links" and "RECHTS" give 0.
        const std::string line = std::string(";;;1;2;;;;;;") + b.text + ";;0";
        ASSERT_EQ(importer.ReadLine(line.c_str(), r), CProfil2000::LineKind::data);
        EXPECT_EQ(r.nBank, b.value) << b.text;
    }
    // Numbers are read the same in every locale; whole numbers as atoi reads them.
    const vexlo_test::numeric_locale comma;
    vexlo_test::oracle_present(comma.active(), "the de_DE.UTF-8 locale (scripts/install-deps.sh)");
    // The exponent form 1e3 reads as 1000, the long code is cut to INT32_MAX, and "4x" yields 4
    // because reading stops at the first character that is no digit.
    ASSERT_EQ(importer.ReadLine(";;;1e3;2,75;;;;;;;99999999999;4x", r), CProfil2000::LineKind::data);
    EXPECT_DOUBLE_EQ(r.dEasting, 1000.0);
    EXPECT_DOUBLE_EQ(r.dNorthing, 2.75);
    EXPECT_EQ(r.nCode, INT32_MAX);
    EXPECT_EQ(r.nType, 4);
    EXPECT_TRUE(importer.ParseLine(";;;1;2;;;;;;;;0")) << "type 0 is accepted";
    EXPECT_FALSE(importer.ParseLine(";;;1;2;;;;;;;;5")) << "type 5 is not";
    // A later header remaps the names it holds.
    EXPECT_TRUE(importer.ParseLine("Typ;Rechtsw;Hochw;x;y"));
    ASSERT_EQ(importer.ReadLine("1;7;8;9;9", r), CProfil2000::LineKind::data);
    EXPECT_EQ(r.nType, 1);
    EXPECT_DOUBLE_EQ(r.dEasting, 7.0);
    // "Rechtsw" moved to index 1, where "Name" still points, so both read the same field.
    EXPECT_STREQ(r.szName, "7") << "the name keeps its old column";
    // Four fields are too few even though every column of the latest header would be filled.
    ASSERT_EQ(importer.ReadLine("1;7;8;9", r), CProfil2000::LineKind::unusable);
}

TEST_F(RiverProfile, MakesPointsProfilesAndRoutes)
{
    {
        // The inner scope destroys the importer before the project is examined.
        CProfil2000 importer(project.get(), false);
        importer.m_strSourcePath = "/data/river/elbe.txt";
        ASSERT_TRUE(importer.ParseLine(kHeader));
        EXPECT_TRUE(importer.ParseLine(";S1;1;452000;6105000;;;2;;3;;7;1"));
        EXPECT_TRUE(importer.ParseLine(";S0;1;0;6105000;;;2;;3;;7;1")) << "easting 0: accepted, nothing made";
        // Two points without a further one between them make a profile. Low water and code differ
        // between the ends, which the comment text checked below shows as ranges.
        EXPECT_TRUE(importer.ParseLine(";Q1;1;452000;6105000;2;A;1;0,5;;;3;2"));
        EXPECT_TRUE(importer.ParseLine(";Q1;1;452100;6105000;2;A;1;0,75;;;4;4"));
        EXPECT_TRUE(importer.ParseLine(";R1;1;452000;6105100;;;0;;;;;2"));
        // The type 3 point makes this a route of three vertices instead of a profile.
        EXPECT_TRUE(importer.ParseLine(";R1;2;452500;6105100;;;0;;;;;3"));
        EXPECT_TRUE(importer.ParseLine(";R1;3;453000;6105100;;;0;;;;;4"));
        EXPECT_EQ(importer.m_nSinglePoints, 1);
        EXPECT_EQ(importer.m_nProfileLines, 1);
        EXPECT_EQ(importer.m_nRoutes, 1);
        // One further point plus the two ends of the route; the vertices of the profile are not
        // counted.
        EXPECT_EQ(importer.m_nRouteVertices, 3);
    }
    EXPECT_EQ(count("EINZELPUNKTE", 0), 1);
    EXPECT_EQ(count("PROFILLINIEN", 3), 1);
    EXPECT_EQ(count("FAHRRINNEN", 3), 1);
    const int32_t line = project->FindSingleSegmentLine("Q1", "PROFILLINIEN");
    ASSERT_GT(line, 0);
    TMRecInfo rec;
    ASSERT_TRUE(project->GetRecInfo(line, rec));
    EXPECT_STREQ(rec.szHyperlink, "/data/river/elbe.txt");
    // Low water and code show both ends, the equal depth appears once, and the station is left out
    // because it is 0.
    EXPECT_STREQ(rec.szComment, "Name:      Q1\r\nAbschnitt: A\r\nRWN: 0.500 - 0.750\r\nTiefe:  2.00\r\nCode: 3 - 4");
}

TEST_F(RiverProfile, BuildsTheHeightModel)
{
    std::vector<std::array<double, 3>> ring;
    {
        CProfil2000 importer(project.get(), true);
        importer.m_strSourcePath = "/data/river/elbe.txt";
        ASSERT_TRUE(importer.ParseLine(kHeader));
        // Three profiles lie 100 apart to the north, each running 200 to the east. Profile i rises
        // from height i to i + 1.
        for (int i = 0; i < 3; ++i) {
            const std::string y = std::to_string(6105000 + 100 * i);
            ASSERT_TRUE(importer.ParseLine((";P;" + std::to_string(i) + ";452000;" + y + ";;;" + std::to_string(i) + ";;;;;2").c_str()));
            ASSERT_TRUE(importer.ParseLine((";P;" + std::to_string(i) + ";452200;" + y + ";;;" + std::to_string(i + 1) + ";;;;;4").c_str()));
        }
        EXPECT_EQ(importer.m_nModelProfiles, 3);
        ASSERT_EQ(importer.m_arrSections.size(), 3u);
        // Profiles run east: each is extended by LinkAcross (10) at both ends.
        EXPECT_NEAR(importer.m_arrSections[0].dStartX, 451990.0, 1e-9);
        EXPECT_NEAR(importer.m_arrSections[0].dEndX, 452210.0, 1e-9);
        // The model is built by hand here because the ring is a member and would be gone after the
        // destructor.
        importer.CreateModel();
        ring = importer.m_arrModelRing;
        // With fewer than two sections CreateModel returns at once.
        importer.m_arrSections.clear(); // the destructor builds nothing more
    }
    // Three starts and three ends, four extension points and the repeated first point make 11.
    ASSERT_EQ(ring.size(), 2u * 3u + 5u);
    EXPECT_EQ(ring.front(), ring.back());
    EXPECT_NEAR(ring[0][1], 6104990.0, 1e-9) << "the first start extended back along the river";
    // Index 0 is an extension and 1 to 3 are the starts, so index 4 is the last start at 6105200
    // moved on by LinkAlong, 10.
    EXPECT_NEAR(ring[4][1], 6105210.0, 1e-9);
    // These are the left, centre and right lines; the profiles themselves lie on "GEOIDPOINTS".
    EXPECT_EQ(count("SURVEYLINES", 3), 3);
    const int32_t layer = project->FindLayer("GEOIDPOINTS");
    ASSERT_GE(layer, 0);
    EXPECT_TRUE(project->IsDtmLinked(layer));
    int32_t reference = -1;
    ASSERT_TRUE(project->CheckDtm(layer, &reference));
    double z = 0.0;
    // Midway between the first two profiles at their middle: heights 0.5 .. 1.5 → 1.0.
    EXPECT_TRUE(project->GetDtmElevation(reference, 452100.0, 6105050.0, &z));
    EXPECT_NEAR(z, 1.0, 1e-9);
    // The boundary ends at x 452210, so this position lies outside the terrain model and has no
    // height.
    EXPECT_FALSE(project->GetDtmElevation(reference, 460000.0, 6105050.0, &z));
}

TEST_F(RiverProfile, RingWithoutExtensionAndTooFewProfiles)
{
    CProfil2000 importer(project.get(), true);
    // Setting this after construction works because CreateModel reads it when it runs.
    importer.m_nLinkAlong = 0;
    ASSERT_TRUE(importer.ParseLine(kHeader));
    ASSERT_TRUE(importer.ParseLine(";P;0;452000;6105000;;;0;;;;;2"));
    ASSERT_TRUE(importer.ParseLine(";P;0;452200;6105000;;;0;;;;;4"));
    importer.CreateModel();
    // CreateModel returns before it assigns the ring.
    EXPECT_TRUE(importer.m_arrModelRing.empty()) << "one profile builds no model";
    ASSERT_TRUE(importer.ParseLine(";P;0;452000;6105100;;;0;;;;;2"));
    ASSERT_TRUE(importer.ParseLine(";P;0;452200;6105100;;;0;;;;;4"));
    importer.CreateModel();
    // Two starts, two ends and the closing point; the four extension points are left out.
    EXPECT_EQ(importer.m_arrModelRing.size(), 2u * 2u + 1u);
    // The destructor would otherwise build the same model again.
    importer.m_arrSections.clear();
}

TEST_F(RiverProfile, AsksBeforeDeletingTheOldModelLayer)
{
    const int32_t old = project->GetOrCreateLayer("GEOIDPOINTS");
    ASSERT_GT(old, 0);
    // This point shows whether the old layer survived: it is counted after each of the two
    // imports.
    ASSERT_TRUE(project->NewPoint(1.0, 2.0, 3.0, 0.0, FALSE, old));
    {
        CProfil2000 importer(project.get(), true); // no confirmation: cancelled
        EXPECT_FALSE(importer.m_bBuildModel);
    }
    EXPECT_EQ(count("GEOIDPOINTS", 0), 1);
    CTMProjectFile::SetConfirmation([](const char*, UINT) { return IDYES; });
    {
        // The constructor deletes the layer and creates it anew. No sections are read, so the
        // destructor adds nothing and the layer stays empty.
        CProfil2000 importer(project.get(), true);
        EXPECT_TRUE(importer.m_bBuildModel);
    }
    EXPECT_EQ(count("GEOIDPOINTS", 0), 0);
}

TEST_F(RiverProfile, NoLineCarriesOverBetweenImports)
{
    {
        CProfil2000 first(project.get(), false);
        ASSERT_TRUE(first.ParseLine(kHeader));
        // The line is opened but gets no last point, so its vertex is still waiting when the first
        // importer goes.
        ASSERT_TRUE(first.ParseLine(";A;0;452000;6105000;;;0;;;;;2"));
    }
    CProfil2000 second(project.get(), false);
    ASSERT_TRUE(second.ParseLine(kHeader));
    // A last point alone would complete a line if the vertex of the first import were still there.
    ASSERT_TRUE(second.ParseLine(";B;0;452100;6105000;;;0;;;;;4"));
    EXPECT_EQ(second.m_nProfileLines, 0) << "one vertex only: no line";
    EXPECT_EQ(count("PROFILLINIEN", 3), 0);
}

TEST_F(RiverProfile, SettingsComeFromTheStoreWhichKeepsTheDefaults)
{
    // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
    char pattern[] = "/tmp/vexlo-profil2000-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // The variable has to be set before the store is opened, so that the test's values land in the
    // temporary folder.
    setenv(registry::kSettingsDirEnv, dir.c_str(), 1);
    {
        CVEXLORegistry store(CString("Survey"), CString("Profil2000"), 2, 3, HKEY_CURRENT_USER, 0);
        ASSERT_TRUE(store.IsOpen());
        {
            CProfil2000 importer(project.get(), false, &store);
            EXPECT_EQ(importer.m_nLinkAcross, 10);
            EXPECT_EQ(importer.m_strRoutesLayer, CString("FAHRRINNEN"));
        }
        int across = 0;
        CString routes;
        // The fallback 99 differs from the importer's default, so reading 10 proves that the value
        // is in the store.
        EXPECT_TRUE(store.ReadValue("LinkAcross", across, 99)) << "the default was written";
        EXPECT_EQ(across, 10);
        EXPECT_TRUE(store.ReadValue("LayerRoutes", routes, "x"));
        EXPECT_EQ(routes, CString("FAHRRINNEN"));
        store.WriteValue("LinkAngle", 120);
        store.WriteValue("LayerPoints", "PUNKTE");
        CProfil2000 importer(project.get(), false, &store);
        EXPECT_EQ(importer.m_nLinkAngle, 120);
        // The importer created the layer under the name found in the store.
        EXPECT_GE(project->FindLayer("PUNKTE"), 0);
    }
    // Later tests must not be pointed at the folder that is removed next.
    unsetenv(registry::kSettingsDirEnv);
    std::filesystem::remove_all(dir);
}

} // namespace profil2000_test

// The archive forms of the sections and of profile points, against Python's struct module.
namespace profil2000_archive_test {

std::string stored(const std::function<void(CArchive&)>& fn)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        fn(ar);
        // Closing flushes the archive's buffer; without it the file could lack the last bytes when
        // its length is taken.
        ar.Close();
    }
    std::string bytes(static_cast<size_t>(file.GetLength()), '\0');
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

template <class Fn>
void loaded(std::string bytes, Fn fn)
{
    // The memory file works directly on the buffer of `bytes`, which is a by-value parameter and
    // so outlives it.
    CMemFile file(reinterpret_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    fn(ar);
}

TEST(RiverProfileArchive, SectionsAndProfilePointsAsTheClassLibraryWritesThem)
{
    VEXLO_REQUIRE_PYTHON();
    // Sections need no project to be stored or loaded, so a null one is enough.
    CProfil2000 importer(nullptr, false);
    importer.m_arrSections = {{1, 2, 3, 4, 5, 6, 7, 8}, {-1.5, 2.25, 0, 1e6, 6.1e6, -3, 0.5, -0.5}};
    const std::string sections = stored([&](CArchive& ar) { importer.SerializeSections(ar); });
    std::vector<sProfileAttr> points = {{12, 1, 452000.5, 6105000.25}, {12, 2, -1.0, 2.0}};
    const std::string profile = stored([&](CArchive& ar) { SerializeProfilePoints(ar, points); });
    const auto expected = vexlo_test::run_python(R"(
import struct
s = [(1, 2, 3, 4, 5, 6, 7, 8), (-1.5, 2.25, 0, 1e6, 6.1e6, -3, 0.5, -0.5)]
print((struct.pack("<H", 2) + b"".join(struct.pack("<8d", *x) for x in s)).hex())
p = [(12, 1, 452000.5, 6105000.25), (12, 2, -1.0, 2.0)]
print((struct.pack("<H", 2) + b"".join(struct.pack("<iidd", *x) for x in p)).hex())
)");
    ASSERT_EQ(expected.size(), 2u);
    // Both forms start with a two-byte count. A section takes 64 bytes, so two make 2 + 128 = 130;
    // a profile point takes 24, so two make 50.
    EXPECT_EQ(vexlo_test::to_hex(sections), expected[0]);
    EXPECT_EQ(vexlo_test::to_hex(profile), expected[1]);

    CProfil2000 back(nullptr, false);
    loaded(sections, [&](CArchive& ar) { back.SerializeSections(ar); });
    ASSERT_EQ(back.m_arrSections.size(), 2u);
    EXPECT_EQ(back.m_arrSections[1].dEndY, 6.1e6);
    std::vector<sProfileAttr> read;
    loaded(profile, [&](CArchive& ar) { SerializeProfilePoints(ar, read); });
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].x, 452000.5);
    // A count beyond the bytes that follow is refused before anything is allocated.
    std::string cut = profile.substr(0, profile.size() - 1);
    bool refused = false;
    try {
        loaded(cut, [&](CArchive& ar) { SerializeProfilePoints(ar, read); });
    } catch (CArchiveException* e) {
        refused = true;
        // Class library exceptions are thrown as pointers, and the handler has to delete them.
        e->Delete();
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(read.size(), 2u) << "the points read before stay";
}

} // namespace profil2000_archive_test
