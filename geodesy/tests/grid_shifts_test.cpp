// Grid datum shifts: NTv2 through the datum transformation against PROJ's hgridshift on
// Debian's ntf_r93.gsb, and NADCON on a synthetic plane grid (the plane is the oracle), with the
// direction rules and the refusal of points the grids cannot shift.
#include "geodesy/datum_trafo.h"
#include "geodesy/shifts/grid_shifts.h"
#include "grid_fixtures.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace grid_shifts_test {

// Runs grid datum shifts two ways: through CDatumTrafo on a filled set-up block, and directly
// through CDatumShift::Create and GeographicToGeographic. Each test puts catalogue entries in a
// Files resolver, hands that to CGridShiftClasses, converts points forward, compares them with an
// independent result (PROJ's cct, the fixture's plane formulas or a direct grid lookup) and
// converts them back. The resolver, the class source and the ellipsoids are locals passed by
// reference or raw pointer, so they are declared before the shifts that use them. Angles are
// radians in sGeoPoint and degrees in the arrays given to CDatumTrafo::Convert.
constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr const char* kCct = "/usr/bin/cct";
constexpr const char* kNtf = "/usr/share/proj/ntf_r93.gsb";

// A catalogue in memory. The search is linear, so the first of two entries with one id wins, and
// an unknown id returns false with the caller's entry left as it was. The list is public because
// tests add or replace entries after the class source has been built on it.
class Files final : public CShiftFileResolver {
public:
    bool Resolve(int32_t id, sShiftFileEntry& entry) const override
    {
        for (const auto& [key, value] : entries) {
            if (key == id) {
                entry = value;
                return true;
            }
        }
        return false;
    }
    std::vector<std::pair<int32_t, sShiftFileEntry>> entries;
};

// Hands out the address of its own member, so an object of this class has to outlive the
// CDatumTrafo that was given it.
class Services final : public CDatumTrafoServices {
public:
    explicit Services(const CShiftFileResolver& files) : classes(files) {}
    const CShiftClassSource* ShiftClasses() const override { return &classes; }
    CGridShiftClasses classes;
};

// The number counts from 1 and picks slot number - 1, so datum 2 lands in datums[1]. The copies
// stop one byte short of each name field and write no terminator for a name that fills it; the end
// of the string then relies on the block having been zeroed by its caller.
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

TEST(GridShiftOracle, Ntv2ThroughTheDatumTransformationAgainstHgridshift)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "cct (package proj-bin)");
    VEXLO_REQUIRE_ORACLE(std::filesystem::exists(kNtf), "ntf_r93.gsb (package proj-data)");
    Files files;
    // The id 500 is the link to the set-up block: the shift record below carries the same id and
    // type 12, and the file is found through them.
    files.entries.push_back({500, sShiftFileEntry{12, kNtf, ""}});
    Services services(files);
    sGeodeticSetup block{};
    block.projection_kind = 1;
    block.parameters[1] = 3.0 * kDeg;
    block.parameters[2] = 500000.0;
    block.parameters[4] = 0.9996;
    SetDatum(block, 1, "RGF93", "GRS 1980", 6378137.0, 298.257222101);
    SetDatum(block, 2, "NTF", "Clarke 1880 IGN", 6378249.2, 293.466021293627);
    // The record runs from datum 2 to datum 1, numbered as in SetDatum, so NTF to RGF93. That is
    // the direction in which hgridshift applies this file forward, which lets cct's output be
    // compared without inverting it.
    block.shifts[0].from = 2;
    block.shifts[0].to = 1;
    block.shifts[0].shift_id = 500;
    block.shifts[0].shift_type = 12;
    block.wgs84_index = -1;
    CDatumTrafo trafo(&services);
    trafo.Setup(&block, 0, 1);
    ASSERT_TRUE(trafo.HasShift());
    EXPECT_EQ(trafo.Shift()->ConversionPath(), 1);
    std::string input;
    std::vector<std::pair<double, double>> points;
    // Ten latitudes (42.1 to 50.83) by ten longitudes (-4.3 to 7.49) give 100 points. Input lines
    // and points are filled in the same order, because the results are matched by index later.
    for (double lat = 42.1; lat <= 50.9; lat += 0.97) {
        for (double lon = -4.3; lon <= 7.9; lon += 1.31) {
            char line[80];
            std::snprintf(line, sizeof line, "%.6f %.6f 0 0\n", lon, lat);
            input += line;
            points.push_back({lon, lat});
        }
    }
    bool ok = false;
    // hgridshift works in radians, so the pipeline converts degrees on the way in and back on the
    // way out. Twelve decimals keep the printed result far finer than the 1e-8 degree tolerance.
    const std::string out = oracle::run_with_input(
        std::string(kCct) + " -d 12 +proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step "
                            "+proj=hgridshift +grids=" + kNtf + " +step +proj=unitconvert +xy_in=rad +xy_out=deg",
        input, ok);
    ASSERT_TRUE(ok);
    const std::vector<std::string> lines = oracle::lines(out);
    ASSERT_EQ(lines.size(), points.size());
    int compared = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        double lon_want = 0;
        double lat_want = 0;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf %lf", &lon_want, &lat_want), 2);
        // Convert takes latitude first, cct longitude first, hence the swapped pair. The array is
        // converted in place.
        double p[3] = {points[i].second, points[i].first, 12.5};
        const double dh = trafo.Convert(p, 0, 0, 1, 0, 0);
        // An infinite value, or one above 1e3, cannot be a longitude in degrees and is taken as
        // PROJ having no shift for the point. The transformation then has to refuse it too and
        // leave the coordinates as they were.
        if (!std::isfinite(lon_want) || std::fabs(lon_want) > 1e3) {
            EXPECT_EQ(dh, CDatumTrafo::kRefused) << "outside the grid";
            EXPECT_EQ(p[0], points[i].second);
            continue;
        }
        EXPECT_EQ(dh, 0.0); // the height is carried
        EXPECT_NEAR(p[0], lat_want, 1e-8);
        EXPECT_NEAR(p[1], lon_want, 1e-8);
        // Starts from the shifted point still in p, with the two direction arguments swapped, so
        // it must return to the input. The tolerance of 1e-8 degrees is about 1 mm on the ground.
        trafo.Convert(p, 0, 0, 0, 1, 0);
        EXPECT_NEAR(p[0], points[i].second, 1e-8);
        EXPECT_NEAR(p[1], points[i].first, 1e-8);
        ++compared;
    }
    // Points outside the grid skip the comparison, so without this count the test could pass
    // having compared nothing. More than 60 of the 100 points must have been shifted.
    EXPECT_GT(compared, 60);
    // Far outside every grid: refused, not passed on unshifted.
    double far[3] = {10.0, -60.0, 0.0};
    EXPECT_EQ(trafo.Convert(far, 0, 1, 1, 0, 0), CDatumTrafo::kRefused);
    EXPECT_EQ(far[0], 10.0);
}

// Grid files of these tests go to a folder of this process, removed at the end of the run.
std::string TestFile(const std::string& name)
{
    // Initialised on the first call only, so the folder is made once. The process id in its name
    // keeps test runs going on at the same time out of each other's files.
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("geodesy_grid_shifts_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return (dir / name).string();
}

// TestFile is called only for the folder it yields; the file "x" is never made. With the
// error_code overload a failed removal does not throw out of the tear-down.
class RemoveTestFiles final : public ::testing::Environment {
public:
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(TestFile("x")).parent_path(), ec);
    }
};
// The constant exists for its initialiser, which registers the environment before main runs the
// tests. GoogleTest takes ownership of the pointer, so nothing here deletes it.
const ::testing::Environment* const remove_test_files = ::testing::AddGlobalTestEnvironment(new RemoveTestFiles);

std::string WriteNadcon(const std::string& name, bool latitude)
{
    return geodesy_grid_fixtures::WritePlaneNadcon(TestFile(name), latitude);
}

TEST(GridShift, NadconDirectionFollowsTheEllipsoids)
{
    Files files;
    // A NADCON entry names two files, the latitude grid first and the longitude grid second.
    files.entries.push_back({77, sShiftFileEntry{2, WriteNadcon("shift_plane.las", true),
                                                 WriteNadcon("shift_plane.los", false)}});
    const CGridShiftClasses classes(files);
    auto clarke = sDatumEllipsoid::FromInverseFlattening("Clarke 1866", 6378206.4, 294.9786982, 1.0, 1.0);
    auto grs = sDatumEllipsoid::FromInverseFlattening("GRS 1980", 6378137.0, 298.257222101, 1.0, 1.0);
    sDatumShiftRecord r{};
    const double none[7] = {};
    auto shift = CDatumShift::Create(77, 2, r, nullptr, nullptr, nullptr, clarke.get(), grs.get(), none, &classes);
    ASSERT_TRUE(shift);
    EXPECT_EQ(shift->Initialise(), 1);
    const double x = -97.3;
    const double y = 33.2;
    double dlat = 0.0;
    double dlon_east = 0.0;
    // The plane gives both shifts in arc seconds, the longitude one positive to the east. They are
    // divided by 3600 below before being added to degrees.
    geodesy_grid_fixtures::PlaneNadconShift(x, y, dlat, dlon_east);
    sGeoPoint in(clarke.get());
    in.latitude = y * kDeg;
    in.longitude = x * kDeg;
    in.height = 7.0;
    // Starts with no ellipsoid. A successful conversion sets it to the target's, so a null pointer
    // afterwards shows that the shift wrote nothing; the refusal checks in these tests rest on
    // this.
    sGeoPoint out(static_cast<const sDatumEllipsoid*>(nullptr));
    shift->GeographicToGeographic(in, out); // from Clarke 1866: forward
    ASSERT_EQ(out.ellipsoid, grs.get());
    EXPECT_NEAR(out.latitude / kDeg, y + dlat / 3600.0, 1e-9);
    EXPECT_NEAR(out.longitude / kDeg, x + dlon_east / 3600.0, 1e-9);
    EXPECT_EQ(out.height, 7.0);
    sGeoPoint back(static_cast<const sDatumEllipsoid*>(nullptr));
    // No direction is passed: the shift takes it from the ellipsoid of the input point, which the
    // forward call has set to GRS 1980.
    shift->GeographicToGeographic(out, back); // towards Clarke 1866: inverse
    ASSERT_EQ(back.ellipsoid, clarke.get());
    EXPECT_NEAR(back.latitude / kDeg, y, 1e-10);
    EXPECT_NEAR(back.longitude / kDeg, x, 1e-10);
    // Outside the grid: the output stays unwritten.
    sGeoPoint outside(clarke.get());
    outside.latitude = 60.0 * kDeg;
    outside.longitude = x * kDeg;
    sGeoPoint untouched(static_cast<const sDatumEllipsoid*>(nullptr));
    shift->GeographicToGeographic(outside, untouched);
    EXPECT_EQ(untouched.ellipsoid, nullptr);
    // Without a catalogue entry, or with files that cannot be read: no stand-in (the record's
    // Helmert part, here the identity), the shift converts nothing and says why.
    files.entries.push_back({80, sShiftFileEntry{2, TestFile("absent.las"), TestFile("absent.los")}});
    for (const int32_t id : {78, 80}) {
        auto plain = CDatumShift::Create(id, 2, r, nullptr, nullptr, nullptr, clarke.get(), grs.get(), none, &classes);
        // Initialise only tells the two cases apart: 0 for id 78, which has no entry, and 1 for id
        // 80, whose entry exists but whose files do not. Unusable gives a reason for both, so it
        // is the one to ask whether a shift can convert.
        EXPECT_EQ(plain->Initialise(), id == 78 ? 0 : 1);
        EXPECT_NE(plain->Unusable().find("shift id " + std::to_string(id)), std::string::npos) << plain->Unusable();
        sGeoPoint unshifted(static_cast<const sDatumEllipsoid*>(nullptr));
        // This is the point that was converted with the readable grid above, so the refusal comes
        // from the missing grid and not from the position.
        plain->GeographicToGeographic(in, unshifted);
        EXPECT_EQ(unshifted.ellipsoid, nullptr);
    }
    EXPECT_TRUE(shift->Unusable().empty());
    // Types without a shift class yield no shift.
    EXPECT_FALSE(CDatumShift::Create(79, 14, r, nullptr, nullptr, nullptr, clarke.get(), grs.get(), none, &classes));
}


std::string WriteOstn(const std::string& name, bool easting)
{
    return geodesy_grid_fixtures::WritePlaneEastNorth(TestFile(name), easting);
}

// Runs one point through cct: longitude and latitude in degrees give easting and northing, and
// with -I the reverse. The checks are EXPECT because the ASSERT macros need a function returning
// void; after a failure the result may stay at zeros.
std::array<double, 2> CctPoint(const std::string& args, double x, double y)
{
    char input[80];
    std::snprintf(input, sizeof input, "%.10f %.10f 0 0\n", x, y);
    bool ok = false;
    const std::string out = oracle::run_with_input(std::string(kCct) + " -d 10 " + args, input, ok);
    EXPECT_TRUE(ok) << args;
    std::array<double, 2> r{};
    EXPECT_EQ(std::sscanf(out.c_str(), "%lf %lf", &r[0], &r[1]), 2) << out;
    return r;
}

TEST(GridShiftOracle, OstnThroughTwoTransverseMercatorGrids)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "cct (package proj-bin)");
    Files files;
    files.entries.push_back({53, sShiftFileEntry{6, WriteOstn("ostn_planeE.bin", true), WriteOstn("ostn_planeN.bin", false)}});
    const CGridShiftClasses classes(files);
    auto grs = sDatumEllipsoid::FromInverseFlattening("GRS 1980", 6378137.0, 298.257222101, 1.0, 1.0);
    auto airy = sDatumEllipsoid::FromInverseFlattening("Airy 1830", 6377563.396, 299.3249646, 1.0, 1.0);
    // The same projection as in the two cct strings below: origin latitude and longitude in
    // radians, false easting and northing in metres, then the scale. A change here has to be made
    // there as well.
    const double tm[7] = {49.0 * kDeg, -2.0 * kDeg, 400000.0, -100000.0, 0.9996012717, 0, 0};
    sDatumShiftRecord r{};
    auto shift = CDatumShift::Create(53, 6, r, nullptr, nullptr, nullptr, grs.get(), airy.get(), tm, &classes);
    ASSERT_TRUE(shift);
    EXPECT_EQ(shift->ConversionPath(), 2);
    EXPECT_EQ(shift->Initialise(), 1);
    const auto* ostn = dynamic_cast<const COSTNShift*>(shift.get());
    ASSERT_NE(ostn, nullptr);
    ASSERT_NE(ostn->Grids(), nullptr);
    ASSERT_EQ(ostn->Grids()->Kind(), 6) << ostn->Grids()->Error();
    const std::string grs_tm = "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +ellps=GRS80";
    const std::string airy_tm = "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +ellps=airy";
    for (const auto& [lat, lon] : std::vector<std::pair<double, double>>{{51.5, -1.5}, {52.3, -2.7}, {50.9, -1.0}}) {
        // The expected point is built in three steps: project on GRS 1980, add the plane's shifts,
        // invert the projection on Airy. For 51.5, -1.5 the easting is about 434.7 km, half a
        // degree east of the 400 km origin. Both shifts are taken at the unshifted position en.
        const auto en = CctPoint(grs_tm, lon, lat);
        const double e = en[0] + geodesy_grid_fixtures::PlaneEastShift(en[0], en[1]);
        const double n = en[1] + geodesy_grid_fixtures::PlaneNorthShift(en[0], en[1]);
        const auto want = CctPoint("-I " + airy_tm, e, n);
        sGeoPoint in(grs.get());
        in.latitude = lat * kDeg;
        in.longitude = lon * kDeg;
        in.height = 3.0;
        sGeoPoint out(static_cast<const sDatumEllipsoid*>(nullptr));
        shift->GeographicToGeographic(in, out);
        ASSERT_EQ(out.ellipsoid, airy.get());
        // The inverse projection prints longitude first, so want[1] is the latitude.
        EXPECT_NEAR(out.latitude / kDeg, want[1], 1e-9);
        EXPECT_NEAR(out.longitude / kDeg, want[0], 1e-9);
        EXPECT_EQ(out.height, 3.0);
        sGeoPoint back(static_cast<const sDatumEllipsoid*>(nullptr));
        shift->GeographicToGeographic(out, back);
        ASSERT_EQ(back.ellipsoid, grs.get());
        // These tolerances are in radians: 1e-9 is about 6 mm, which leaves room for the 1 mm at
        // which the inverse stops.
        EXPECT_NEAR(back.latitude, in.latitude, 1e-9); // the grid inverse stops within 1 mm
        EXPECT_NEAR(back.longitude, in.longitude, 1e-9);
    }
    // Off the grid: refused, not converted without the shift.
    sGeoPoint far(grs.get());
    // The projection still works here, but the northing is near 790 km, far north of the fixture
    // grid.
    far.latitude = 57.0 * kDeg;
    far.longitude = -2.0 * kDeg;
    sGeoPoint untouched(static_cast<const sDatumEllipsoid*>(nullptr));
    shift->GeographicToGeographic(far, untouched);
    EXPECT_EQ(untouched.ellipsoid, nullptr);
    // An id of no OSTN variant takes the grid its type names, through the entry of id 53: the
    // same point as the entry's own id; off the grid still refused.
    auto by_type = CDatumShift::Create(42, 6, r, nullptr, nullptr, nullptr, grs.get(), airy.get(), tm, &classes);
    ASSERT_TRUE(by_type);
    EXPECT_TRUE(by_type->Unusable().empty()) << by_type->Unusable();
    sGeoPoint inside(grs.get());
    inside.latitude = 51.5 * kDeg;
    inside.longitude = -1.5 * kDeg;
    sGeoPoint by_id(static_cast<const sDatumEllipsoid*>(nullptr));
    sGeoPoint by_type_out(static_cast<const sDatumEllipsoid*>(nullptr));
    shift->GeographicToGeographic(inside, by_id);
    by_type->GeographicToGeographic(inside, by_type_out);
    ASSERT_EQ(by_type_out.ellipsoid, airy.get());
    EXPECT_EQ(by_type_out.latitude, by_id.latitude);
    EXPECT_EQ(by_type_out.longitude, by_id.longitude);
    by_type->GeographicToGeographic(far, untouched);
    EXPECT_EQ(untouched.ellipsoid, nullptr);
    // With its files missing the shift says so, naming them, and converts nothing.
    files.entries.front().second = sShiftFileEntry{6, "absentE.bin", "absentN.bin"};
    auto missing = CDatumShift::Create(53, 6, r, nullptr, nullptr, nullptr, grs.get(), airy.get(), tm, &classes);
    EXPECT_NE(missing->Unusable().find("absentE.bin and absentN.bin of shift id 53"), std::string::npos)
        << missing->Unusable();
    missing->GeographicToGeographic(inside, untouched);
    EXPECT_EQ(untouched.ellipsoid, nullptr);
}

TEST(GridShiftOracle, RdShiftTakesTheGridPositionAndTheFixedHeightHelmertHeight)
{
    // The grid gives the position; the record's Helmert part, run at the fixed heights (0 m on
    // Bessel 1841, 43 m on the other side) with the point's own height carried past it, gives
    // the height. A record without Helmert parameters has no height step: the height is carried
    // as the NTv2 shift and PROJ's hgridshift (EPSG 9282 is that grid alone) carry it, not moved
    // by the ellipsoids' separation at one geocentric position (741 m from GRS 1980 to Bessel
    // 1841 in the Netherlands).
    VEXLO_REQUIRE_ORACLE(std::filesystem::exists(kNtf), "ntf_r93.gsb (package proj-data)");
    Files files;
    // The only entry has id 259, while the shift below is created with id 59 and type 9, so this
    // also checks that the shift finds its grid under 259.
    files.entries.push_back({259, sShiftFileEntry{12, kNtf, ""}});
    const CGridShiftClasses classes(files);
    auto bessel = sDatumEllipsoid::FromInverseFlattening("Bessel 1841", 6377397.155, 299.1528128, 1.0, 1.0);
    auto grs = sDatumEllipsoid::FromInverseFlattening("GRS 1980", 6378137.0, 298.257222101, 1.0, 1.0);
    struct Row {
        const char* what;
        std::array<double, 3> t;
    };
    for (const Row& row :
         {Row{"with a Helmert part (control)", {565.0, 50.0, 465.0}}, Row{"without", {0.0, 0.0, 0.0}}}) {
        SCOPED_TRACE(row.what);
        sDatumShiftRecord r{};
        for (size_t i = 0; i < 3; ++i) {
            r.translation[i] = row.t[i];
        }
        const double none[7] = {};
        auto rd = CDatumShift::Create(59, 9, r, nullptr, nullptr, nullptr, bessel.get(), grs.get(), none, &classes);
        // The reference for the height: type 0 with no class source, so just the Helmert part of
        // the same record.
        auto plain = CDatumShift::Create(0, 0, r, nullptr, nullptr, nullptr, bessel.get(), grs.get(), none);
        ASSERT_TRUE(rd && plain);
        auto* typed = dynamic_cast<CRDNAPTRANS*>(rd.get());
        ASSERT_NE(typed, nullptr);
        EXPECT_EQ(typed->to_height, 43.0);
        CNtv2GridSet grid(kNtf);
        sGeoPoint in(bessel.get());
        in.latitude = 47.0 * kDeg;
        in.longitude = 2.0 * kDeg;
        in.height = 10.0;
        // Copies, since Forward overwrites its arguments with the shifted position in radians.
        double lat = in.latitude;
        double lon = in.longitude;
        // The grid's source ellipsoid is Clarke 1880, so neither side matches it: the from side
        // is the source.
        ASSERT_TRUE(grid.Forward(lat, lon));
        sGeoPoint out(static_cast<const sDatumEllipsoid*>(nullptr));
        rd->GeographicToGeographic(in, out);
        ASSERT_EQ(out.ellipsoid, grs.get());
        // Exact equality holds only if the Helmert part leaves the grid position untouched, also
        // in the row with translations.
        EXPECT_EQ(out.latitude, lat);
        EXPECT_EQ(out.longitude, lon);
        if (typed->IsIdentity() != 0) {
            EXPECT_EQ(out.height, in.height);
        } else {
            sGeoPoint at_zero = in;
            at_zero.height = 0.0; // Bessel is the from side: its fixed height is 0 m
            sGeoPoint helmert(static_cast<const sDatumEllipsoid*>(nullptr));
            plain->GeographicToGeographic(at_zero, helmert);
            // The point's own 10 m is added after a Helmert step run at height 0, not fed into it.
            EXPECT_NEAR(out.height, helmert.height + 10.0, 1e-6);
        }
        // And back through the grid's inverse (the height, without a Helmert part, carried).
        sGeoPoint back(static_cast<const sDatumEllipsoid*>(nullptr));
        rd->GeographicToGeographic(out, back);
        ASSERT_EQ(back.ellipsoid, bessel.get());
        EXPECT_NEAR(back.latitude, in.latitude, 1e-10);
        EXPECT_NEAR(back.longitude, in.longitude, 1e-10);
        if (typed->IsIdentity() != 0) {
            EXPECT_EQ(back.height, in.height);
        }
    }
}

} // namespace grid_shifts_test
