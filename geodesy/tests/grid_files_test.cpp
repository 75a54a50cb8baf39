// Grid files found through the catalogue in the suite's geodetic folders (a temporary common
// documents folder), the presence check and its warnings, and the datum transformation built
// on the catalogue's services: an NTv2 shift and a datum on the Paris meridian.
#include "geodesy/grid_files.h"
#include "foundation/logging/slog.h"
#include "foundation/system/suite_folders.h"
#include "grid_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace grid_files_test {

constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr const char* kNtf = "/usr/share/proj/ntf_r93.gsb";

// Supplies two catalogue entries of type 12: code 500 names a file the tests install, code 501 one
// that is never there. For other codes it returns false and leaves the entry untouched.
class Models final : public CShiftModelSource {
public:
    bool Find(int32_t code, CShiftInfo& entry) const override
    {
        if (code != 500 && code != 501) {
            return false;
        }
        entry.id = code;
        entry.type = 12;
        entry.kind = 2;
        // The second name has no extension; the warning checked below speaks of missing_grid.gsb,
        // so the extension is added when the file name is made.
        entry.name = code == 500 ? "ntf_r93.gsb" : "missing_grid";
        return true;
    }
};

using GridFolders = geodesy_grid_fixtures::TemporarySuiteFolders;

TEST_F(GridFolders, PresenceCheckAndResolvedPaths)
{
    ASSERT_TRUE(std::filesystem::exists(kNtf)) << "ntf_r93.gsb (package proj-data) is missing";
    std::filesystem::copy_file(kNtf, shift_folder_ + "ntf_r93.gsb");
    Models models;
    // The source is passed by address, so it is declared first and outlives the object using it.
    CCatalogueGridFiles files(&models);
    std::string message;
    // Id 0 stands for no shift at all and so reports nothing missing.
    EXPECT_EQ(CheckShiftGridFiles(files.Catalogue(), 0, message, 1), 0u);
    EXPECT_EQ(CheckShiftGridFiles(files.Catalogue(), 500, message, 1), 0u);
    EXPECT_TRUE(message.empty());
    std::vector<std::string> logged;
    // The lambda holds a reference to the local vector, so it must be disconnected before the test
    // returns.
    SLog::message_signal.connect(
        [&logged](const CVEXLOTime&, SLog::eSeverity, const std::string& line) { logged.push_back(line); });
    // Options and level belong to the whole process. The setters hand back the previous values,
    // which are restored after the two calls under test.
    const int32_t options = SLog::set_options(SLog::OptionSubscribers);
    const int32_t level = SLog::set_level(2);
    // The last argument selects the reporting: 2 fills the message only, 1 fills it and logs it,
    // and 0 does neither.
    EXPECT_EQ(CheckShiftGridFiles(files.Catalogue(), 501, message, 2), 512u); // message, not logged
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(CheckShiftGridFiles(files.Catalogue(), 501, message, 1), 512u);
    SLog::set_options(options);
    SLog::set_level(level);
    SLog::message_signal.disconnect_all_slots();
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.front().find("missing_grid.gsb"), std::string::npos) << logged.front();
    EXPECT_NE(message.find("Shift file missing_grid.gsb was not found"), std::string::npos) << message;
    EXPECT_NE(message.find("Please verify that Database Setup"), std::string::npos);
    // An id the catalogue does not know gives 32, distinct from 512 for a missing file. The
    // message still held the text for 501, so finding it empty shows that the call clears it.
    EXPECT_EQ(CheckShiftGridFiles(files.Catalogue(), 777, message, 0), 32u);
    EXPECT_TRUE(message.empty());
    // Two files are absent here, but the flag is a single 512 and one message names both.
    EXPECT_EQ(CheckShiftGridFiles(files.Catalogue(), 53, message, 2), 512u); // OSTN02 files absent
    EXPECT_NE(message.find("OSTN02 Files OSTN02E.BIN and OSTN02N.BIN"), std::string::npos) << message;

    sShiftFileEntry entry;
    ASSERT_TRUE(files.Resolve(500, entry));
    EXPECT_EQ(entry.type, 12);
    EXPECT_EQ(entry.first_path, shift_folder_ + "ntf_r93.gsb");
    std::string names[2];
    // For type 2 the partner's name comes from swapping the extension, las to los; for type 15 a
    // suffix and extension are added to the bare name.
    EXPECT_EQ(MakeShiftGridFileNames(2, "conus.las", names), 2);
    EXPECT_EQ(names[0], "conus.las");
    EXPECT_EQ(names[1], "conus.los");
    EXPECT_EQ(MakeShiftGridFileNames(15, "BD72LB72", names), 2);
    EXPECT_EQ(names[1], "BD72LB72N.bin");
}

// Datum numbers start at 1 and array slots at 0. The block must be zeroed beforehand, because
// strncpy stops one short of the field and relies on the last byte being zero already.
void SetDatum(sGeodeticSetup& block, int number, const char* datum, const char* ellipsoid, double a, double rf)
{
    sDatumRecord& d = block.datums[number - 1];
    d.number = number;
    std::strncpy(d.datum_name, datum, sizeof d.datum_name - 1);
    std::strncpy(d.ellipsoid_name, ellipsoid, sizeof d.ellipsoid_name - 1);
    d.a = a;
    d.unit = 1.0;
    d.inverse_flattening = rf;
}

TEST_F(GridFolders, DatumTransformationOnTheCatalogueServices)
{
    ASSERT_TRUE(std::filesystem::exists(kNtf));
    std::filesystem::copy_file(kNtf, shift_folder_ + "ntf_r93.gsb");
    Models models;
    CCatalogueGridFiles files(&models);
    sGeodeticSetup block{};
    // Kind 1000 is a geographic set-up, so the points below are latitude and longitude in degrees,
    // not grid coordinates.
    block.projection_kind = 1000;
    SetDatum(block, 1, "RGF93", "GRS 1980", 6378137.0, 298.257222101);
    SetDatum(block, 2, "NTF", "Clarke 1880 IGN", 6378249.2, 293.466021293627);
    block.shifts[0].from = 2;
    block.shifts[0].to = 1;
    block.shifts[0].shift_id = 500;
    block.shifts[0].shift_type = 12;
    CDatumTrafo trafo(&files);
    trafo.Setup(&block, 0, 1);
    ASSERT_TRUE(trafo.HasShift());
    double p[3] = {47.0, 2.0, 0.0};
    double lat = 47.0 * kDeg;
    double lon = 2.0 * kDeg;
    // The expected result is taken straight from the grid file, which works in radians and changes
    // both values in place. Convert works in degrees, hence the division by kDeg in the
    // comparison.
    ASSERT_TRUE(CNtv2GridSet(kNtf).Forward(lat, lon));
    EXPECT_EQ(trafo.Convert(p, 0, 0, 1, 0, 0), 0.0);
    EXPECT_NEAR(p[0], lat / kDeg, 1e-12);
    EXPECT_NEAR(p[1], lon / kDeg, 1e-12);

    // A datum on the Paris meridian (code 8900, EPSG 8903): its longitudes count from Paris.
    sGeodeticSetup paris{};
    paris.projection_kind = 1000;
    SetDatum(paris, 1, "WGS 84", "WGS 84", 6378137.0, 298.257223563);
    SetDatum(paris, 2, "Paris", "WGS 84", 6378137.0, 298.257223563);
    // Both datums share one ellipsoid and no shift is set, so the meridian is the only thing that
    // can move the point: longitude 0 from Paris becomes 2.33722917 east of Greenwich.
    paris.datums[1].shift_type = 8900;
    paris.datums[1].shift_id = 8903;
    CDatumTrafo meridian(paris, 0, 1, &files);
    double q[3] = {48.0, 0.0, 0.0};
    meridian.Convert(q, 0, 0, 1, 0, 0);
    EXPECT_NEAR(q[1], 2.33722917, 1e-6);
    // Without the catalogue the side that needs the meridian is refused, not left on Greenwich.
    CDatumTrafo bare(paris, 0, 1);
    double r[3] = {48.0, 0.0, 0.0};
    EXPECT_EQ(bare.Convert(r, 0, 0, 1, 0, 0), CDatumTrafo::kRefused);
}

// Accepts geoid ids 0 and 1 and flags higher ones with 4, so the test can see that the services
// pass its answer through.
class NoModels final : public CHeightModelBlockCheck {
public:
    uint32_t Check(const sHeightModelBlock& block, bool) const override { return block.geoid_id > 1 ? 4u : 0u; }
};

TEST_F(GridFolders, SetupServicesOnTheCatalogue)
{
    // Built without a model source, so ids such as 158 and 53 must come from the catalogue's own
    // entries, and 4242 is not found.
    CCatalogueGridFiles files;
    NoModels heights;
    CClassicSetupServices services(files, heights);
    int32_t id = 0;
    int32_t type = 0;
    EXPECT_TRUE(services.LookUpShift(158, id, type));
    EXPECT_EQ(type, 15);
    EXPECT_FALSE(services.LookUpShift(4242, id, type));
    EXPECT_EQ(services.MissingFileFlags(53), 512u); // no OSTN02 files in the folders
    EXPECT_EQ(services.MissingFileFlags(0), 0u);
    EXPECT_EQ(services.MissingFileFlags(61), 0u); // a parameter entry needs no file
    sHeightModelBlock block{};
    block.geoid_id = 5;
    EXPECT_EQ(services.CheckHeightModelBlock(block, true), 4u);
    sDatumShiftRecord shift{};
    shift.from = 1;
    shift.to = 3;
    shift.translation[0] = 10.0;
    shift.rotation_form = 1;
    // The rotations are zero, so reversing the pair amounts to swapping the datums and changing
    // the sign: 1 to 3 with +10 becomes 3 to 1 with -10. The null arguments are companion records
    // this pair does not have.
    services.ReversePair(shift, nullptr, nullptr, nullptr);
    EXPECT_EQ(shift.from, 3);
    EXPECT_EQ(shift.translation[0], -10.0);
    EXPECT_EQ(services.GridCorrections(), &files);
}

} // namespace grid_files_test
