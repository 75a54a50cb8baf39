// Station positions to node definitions and to their other form, against PROJ's cct on the
// survey ellipsoid (International 1924, UTM 31), and polar offsets with propagated deviations.
#include "geodesy/chart_datum.h"
#include "geodesy/stations.h"
#include "setup/records/def_records.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace stations_test {

constexpr const char* kCctStations = "/usr/bin/cct";
using P3 = std::array<double, 3>;

// Feeds one coordinate line to cct, in the order of the PROJ operation (longitude, latitude,
// height for a forward one), with 0 as the time value. If the run or the parse fails, the
// expectation is recorded without stopping the test.
P3 CctStation(const std::string& args, const P3& in)
{
    char line[200];
    std::snprintf(line, sizeof line, "%.12f %.12f %.6f 0\n", in[0], in[1], in[2]);
    bool ok = false;
    const std::string out = oracle::run_with_input(std::string(kCctStations) + " -d 10 " + args, line, ok);
    // NaN is the start value because a comparison with NaN is false, so EXPECT_NEAR against an
    // unparsed value fails too.
    P3 r{NAN, NAN, NAN};
    EXPECT_TRUE(ok && std::sscanf(out.c_str(), "%lf %lf %lf", &r[0], &r[1], &r[2]) == 3) << args;
    return r;
}

sGeodeticSetup StationSetup()
{
    sGeodeticSetup block{};
    block.projection_kind = 1;
    // The central meridian is held in radians; UTM zone 31 is centred on 31 * 6 - 183 = 3 degrees
    // east.
    block.parameters[1] = 3.0 * 3.14159265358979323846 / 180.0;
    block.parameters[2] = 500000.0;
    block.parameters[4] = 0.9996;
    sDatumRecord& d = block.datums[0];
    // Datum numbers count from 1 while the array counts from 0, so datums[0] holds number 1.
    d.number = 1;
    std::strcpy(d.datum_name, "ED50");
    std::strcpy(d.ellipsoid_name, "International 1924");
    d.a = 6378388.0;
    d.unit = 1.0;
    d.inverse_flattening = 297.0;
    // wgs84_index is an array index, so -1 matches no datum and the setup has no WGS 84 entry.
    block.wgs84_index = -1;
    block.metres_per_unit = 1.0;
    return block;
}

sStation GeographicStation()
{
    sStation s;
    s.id = 12;
    std::strcpy(s.name, "Pier head");
    s.form = 0;
    // 52 degrees 15 minutes is 52.25 and 3 degrees 45 minutes is 3.75, the values passed to cct in
    // decimal form.
    s.latitude = {52, 15, 0.0f, 'N'};
    s.longitude = {3, 45, 0.0f, 'E'};
    s.height = 21.5;
    return s;
}

TEST(Stations, NodeDefinitionsAndOtherFormAgainstCct)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCctStations), "cct (package proj-bin)");
    const P3 cart = CctStation("+proj=cart +ellps=intl", {3.75, 52.25, 21.5});
    const P3 grid = CctStation("+proj=utm +zone=31 +ellps=intl", {3.75, 52.25, 21.5});
    CDatumTrafo trafo(StationSetup(), 0, 0);

    sStation station = GeographicStation();
    sNodeDef node;
    ASSERT_TRUE(trafo.StationToNodeDefinition(station, node));
    EXPECT_EQ(node.nNumber, 12);
    EXPECT_STREQ(node.szName, "Pier head");
    EXPECT_EQ(node.nType, 2);
    EXPECT_EQ(node.nObjectId, -2);
    // The form code goes with the offsets: 2 here with geocentric metres, 0 in the raw test below
    // with degrees.
    EXPECT_EQ(node.byAttr3, 2);
    EXPECT_EQ(node.byAttr2, 25);
    EXPECT_NEAR(node.dOffsetX, cart[0], 1e-4);
    EXPECT_NEAR(node.dOffsetY, cart[1], 1e-4);
    EXPECT_NEAR(node.dOffsetZ, cart[2], 1e-4);

    sShortStation short_station;
    short_station.latitude = station.latitude;
    short_station.longitude = station.longitude;
    short_station.height = 21.5;
    ASSERT_TRUE(trafo.StationToNodeDefinition(short_station, node));
    EXPECT_EQ(node.nType, 1);
    EXPECT_NEAR(node.dOffsetZ, cart[2], 1e-4);

    // StationConvert fills the form the station lacks: easting and northing are added from the
    // angles, and form still says geographic.
    EXPECT_NE(trafo.StationConvert(station), CDatumTrafo::kRefused);
    EXPECT_NEAR(station.easting, grid[0], 1e-4);
    EXPECT_NEAR(station.northing, grid[1], 1e-4);
    EXPECT_EQ(station.form, 0);

    sStation on_grid;
    on_grid.form = 1;
    on_grid.easting = grid[0];
    on_grid.northing = grid[1];
    on_grid.height = 21.5;
    EXPECT_NE(trafo.StationConvert(on_grid), CDatumTrafo::kRefused);
    // Projecting back can land a hair under the minute, such as 52 14 59.99999. Without a carry
    // the minutes would read 14 and the seconds almost 60, so degrees, minutes and seconds are
    // checked separately.
    EXPECT_EQ(on_grid.latitude.nDegrees, 52);
    EXPECT_EQ(on_grid.latitude.nMinutes, 15);
    EXPECT_NEAR(on_grid.latitude.fSeconds, 0.0f, 1e-3f); // within the carry, never 60
    EXPECT_EQ(on_grid.longitude.cHemisphere, 'E');

    // Form 5 is neither geographic (0) nor grid (1). The node still holds the geocentric X from
    // the calls above, so reading 0.0 shows that a refusal also clears the output.
    sStation other_form = station;
    other_form.form = 5;
    EXPECT_FALSE(trafo.StationToNodeDefinition(other_form, node));
    EXPECT_EQ(node.dOffsetX, 0.0);
}

TEST(Stations, RawNodeDefinitionsAndPolarOffsets)
{
    const sStation station = GeographicStation();
    sNodeDef node;
    // The raw form needs no datum or projection: it writes latitude then longitude in decimal
    // degrees, the reverse of cct's order.
    StationToNodeDefinitionRaw(station, node);
    EXPECT_EQ(node.byAttr3, 0);
    EXPECT_DOUBLE_EQ(node.dOffsetX, 52.25);
    EXPECT_DOUBLE_EQ(node.dOffsetY, 3.75);

    sPolarOffset offset;
    offset.range = 100.0;
    offset.bearing = 30.0;
    offset.height = -2.0;
    offset.range_sd = 0.1;
    offset.bearing_sd = 1.0;
    offset.reference = 4;
    offset.extra = 99;
    // With the flag true, range and bearing become offsets, the bearing running clockwise from the
    // Y axis: 100 * sin 30 = 50 in X and 100 * cos 30 = 86.6 in Y.
    StationToNodeDefinitionRaw(offset, node, true);
    EXPECT_EQ(node.nType, 4);
    EXPECT_EQ(node.nObjectId, 4);
    EXPECT_EQ(node.nAttr1, -1);
    EXPECT_NEAR(node.dOffsetX, 50.0, 1e-9);
    EXPECT_NEAR(node.dOffsetY, 86.60254037844386, 1e-9);
    // sqrt(sin^2 b sr^2 + r^2 cos^2 b sb^2) with sb = 1 degree in radians.
    EXPECT_NEAR(node.afStdDev[0], 1.512326f, 1e-5f); // Python math of the same formula
    // Y swaps sine and cosine: sqrt(0.75 * 0.01 + 10000 * 0.25 * 0.01745^2) = 0.877. At this range
    // the bearing term outweighs the range term.
    EXPECT_NEAR(node.afStdDev[1], 0.876951f, 1e-5f);
    int32_t extra;
    // The third float slot carries the integer's bits, not its value, so it has to be copied out
    // bytewise; read as a float it would be a tiny denormal.
    std::memcpy(&extra, &node.afStdDev[2], sizeof extra);
    EXPECT_EQ(extra, 99);
    // With the flag false the polar values stay as they are, so Y holds the bearing in degrees and
    // can be compared exactly.
    StationToNodeDefinitionRaw(offset, node, false);
    EXPECT_EQ(node.dOffsetY, 30.0);
}

} // namespace stations_test

namespace stations_test {

// A constant 30 m undulation makes the expected heights independent of the station's position.
class FlatGeoid final : public CHeightModel {
public:
    bool IsFileBased() const override { return false; }
    double GetHeight(double, double, double) override { return 30.0; }
};

// Answers the file queries with fixed values and ignores the model id in Load, which hands a new
// FlatGeoid to the caller.
class FlatSource final : public CHeightModelSource {
public:
    int32_t FileDatum(int32_t) const override { return 0; }
    std::string CatalogueFile(int32_t) const override { return ""; }
    bool ResolveFile(int32_t, std::string&, const CProjectSettings*) const override { return true; }
    int32_t CheckFile(int32_t, std::string&, const CProjectSettings*) const override { return 0; }
    std::string TempFolder(const CProjectSettings*) const override { return ""; }
    std::unique_ptr<CHeightModel> Load(int32_t, bool, const std::string&, double, double) const override
    {
        return std::make_unique<FlatGeoid>();
    }
};

TEST(Stations, ReducedStationHeight)
{
    const FlatSource models;
    sGeodeticSetup block = StationSetup();
    block.height_models[0].geoid_id = 5;
    // Level id 1000 stands for no level model, which leaves geoid 5 as the model in use.
    block.height_models[0].level_id = 1000;
    // The chart is given the address of models, which is declared earlier and therefore destroyed
    // later.
    CChartDatum chart(block, -1, -1, &models);
    sStation station = GeographicStation();
    station.height_terms[0] = 1.25;
    station.height_terms[1] = -0.5;
    // With 0 as second argument the model height is returned and the station is left alone.
    EXPECT_DOUBLE_EQ(chart.ReduceStationHeight(&station, 0), 30.0);
    EXPECT_EQ(station.height, 21.5);
    EXPECT_DOUBLE_EQ(chart.ReduceStationHeight(&station, 2), 30.0);
    // With 2 the station is rewritten as model height plus its two terms, 30 + 1.25 - 0.5 = 30.75;
    // the former 21.5 does not enter.
    EXPECT_DOUBLE_EQ(station.height, 30.75);
    // A selector of -1 and a null station both give -999.0, so callers must test for that value
    // before using the result as a height.
    station.selector = -1;
    EXPECT_EQ(chart.ReduceStationHeight(&station, 2), -999.0);
    EXPECT_EQ(chart.ReduceStationHeight(nullptr, 2), -999.0);
}

} // namespace stations_test
