// Grid datum shifts: NTv2 through the datum transformation against PROJ's hgridshift on
// Debian's ntf_r93.gsb, and NADCON on a synthetic plane grid (the plane is the oracle), with the
// direction rules and the refusal of points the grids cannot shift.
#include "geodesy/datum_trafo.h"
#include "geodesy/grid_shifts.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace grid_shifts_test {

constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr const char* kCct = "/usr/bin/cct";
constexpr const char* kNtf = "/usr/share/proj/ntf_r93.gsb";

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

class Services final : public CDatumTrafoServices {
public:
    explicit Services(const CShiftFileResolver& files) : classes(files) {}
    const CShiftClassSource* ShiftClasses() const override { return &classes; }
    CGridShiftClasses classes;
};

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
    files.entries.push_back({500, sShiftFileEntry{12, kNtf, ""}});
    Services services(files);
    sGeodeticSetup block{};
    block.projection_kind = 1;
    block.parameters[1] = 3.0 * kDeg;
    block.parameters[2] = 500000.0;
    block.parameters[4] = 0.9996;
    SetDatum(block, 1, "RGF93", "GRS 1980", 6378137.0, 298.257222101);
    SetDatum(block, 2, "NTF", "Clarke 1880 IGN", 6378249.2, 293.466021293627);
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
    for (double lat = 42.1; lat <= 50.9; lat += 0.97) {
        for (double lon = -4.3; lon <= 7.9; lon += 1.31) {
            char line[80];
            std::snprintf(line, sizeof line, "%.6f %.6f 0 0\n", lon, lat);
            input += line;
            points.push_back({lon, lat});
        }
    }
    bool ok = false;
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
        double p[3] = {points[i].second, points[i].first, 12.5};
        const double dh = trafo.Convert(p, 0, 0, 1, 0, 0);
        if (!std::isfinite(lon_want) || std::fabs(lon_want) > 1e3) {
            EXPECT_EQ(dh, CDatumTrafo::kRefused) << "outside the grid";
            EXPECT_EQ(p[0], points[i].second);
            continue;
        }
        EXPECT_EQ(dh, 0.0); // the height is carried
        EXPECT_NEAR(p[0], lat_want, 1e-8);
        EXPECT_NEAR(p[1], lon_want, 1e-8);
        trafo.Convert(p, 0, 0, 0, 1, 0);
        EXPECT_NEAR(p[0], points[i].second, 1e-8);
        EXPECT_NEAR(p[1], points[i].first, 1e-8);
        ++compared;
    }
    EXPECT_GT(compared, 60);
    // Far outside every grid: refused, not passed on unshifted.
    double far[3] = {10.0, -60.0, 0.0};
    EXPECT_EQ(trafo.Convert(far, 0, 1, 1, 0, 0), CDatumTrafo::kRefused);
    EXPECT_EQ(far[0], 10.0);
}

std::string WriteNadcon(const std::string& name, bool latitude)
{
    const int32_t nc = 30;
    const int32_t nr = 12;
    const float h[4] = {-100.0f, 0.25f, 30.0f, 0.5f};
    const size_t record = 4 * (nc + 1);
    std::vector<uint8_t> b(record * (nr + 1), 0);
    auto put = [&](size_t at, const void* v) { std::memcpy(&b[at], v, 4); }; // little-endian host
    put(64, &nc);
    put(68, &nr);
    for (int i = 0; i < 4; ++i) {
        put(76 + 4 * i, &h[i]);
    }
    for (int r = 0; r < nr; ++r) {
        for (int c = 0; c < nc; ++c) {
            const float v = static_cast<float>(latitude ? 0.4 + 0.2 * c + 0.5 * r : -1.0 + 0.8 * c - 0.3 * r);
            put(record * (r + 1) + 4 + 4 * c, &v);
        }
    }
    const std::string path = std::filesystem::temp_directory_path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return path;
}

TEST(GridShift, NadconDirectionFollowsTheEllipsoids)
{
    Files files;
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
    const double c = (x + 100.0) / 0.25;
    const double rr = (y - 30.0) / 0.5;
    const double dlat = 0.4 + 0.2 * c + 0.5 * rr;
    const double dlon = -1.0 + 0.8 * c - 0.3 * rr;
    sGeoPoint in(clarke.get());
    in.latitude = y * kDeg;
    in.longitude = x * kDeg;
    in.height = 7.0;
    sGeoPoint out(static_cast<const sDatumEllipsoid*>(nullptr));
    shift->GeographicToGeographic(in, out); // from Clarke 1866: forward
    ASSERT_EQ(out.ellipsoid, grs.get());
    EXPECT_NEAR(out.latitude / kDeg, y + dlat / 3600.0, 1e-9);
    EXPECT_NEAR(out.longitude / kDeg, x - dlon / 3600.0, 1e-9);
    EXPECT_EQ(out.height, 7.0);
    sGeoPoint back(static_cast<const sDatumEllipsoid*>(nullptr));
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
    // Without a catalogue entry: the base Helmert shift of the record (here the identity).
    auto plain = CDatumShift::Create(78, 2, r, nullptr, nullptr, nullptr, clarke.get(), grs.get(), none, &classes);
    EXPECT_EQ(plain->Initialise(), 0);
    // Types not built here yield no shift.
    EXPECT_FALSE(CDatumShift::Create(79, 6, r, nullptr, nullptr, nullptr, clarke.get(), grs.get(), none, &classes));
}

} // namespace grid_shifts_test
