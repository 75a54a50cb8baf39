// The lat/lon writer's conversion through the configuration's chart datum: run under the
// configuration (not at all without a chart datum), every point through the datum's grid-to-
// geographic conversion, and all or nothing.
#include "recording/dtm/dtm_chart_datum.h"

#include <gtest/gtest.h>

namespace dtm_chart_datum_test {

using namespace Vexlo::Recording;

// Latitude = northing / 1000, longitude = easting / 1000; refuses a negative easting.
class ScaleDatum : public IRecordingChartDatum {
public:
    void Setup(const std::array<uint8_t, kGeodeticSetupSize>&) override {}
    bool IsSetUp() const override { return true; }
    std::array<uint8_t, kGeodeticSetupSize> GetGeodeticSetup() const override { return {}; }
    bool TransformLine(Vexlo::CSurveyLine&, int32_t) override { return false; }
    // Swaps the axes while scaling: easting 1000 and northing 52000 become latitude 52 and
    // longitude 1. The height is left as it is, and a refused point is not changed at all.
    bool Convert(double point[3], int32_t mode) override
    {
        // Noted before the refusal, so the list has an entry for refused points too.
        modes.push_back(mode);
        if (point[0] < 0.0) {
            return false;
        }
        // The easting is kept aside because the latitude overwrites point[0] on the next line.
        const double e = point[0];
        point[0] = point[1] / 1000.0;
        point[1] = e / 1000.0;
        return true;
    }
    std::vector<int32_t> modes;
};

class Configuration : public IDtmConfiguration {
public:
    int32_t GetDtmFormat() const override { return 9; }
    std::string GetDtmFileName() const override { return ""; }
    std::array<uint8_t, kProjectNameRecordSize> GetProjectNameRecord() const override { return {}; }
    std::array<uint8_t, kMediaFormatRecordSize> GetMediaFormatRecord() const override { return {}; }
    std::array<uint8_t, kLineRecordSize> GetLineRecord() const override { return {}; }
    std::string GetCrsWkt() const override { return ""; }
    std::array<uint8_t, kRecordingIdValueSize> GetRecordingId() const override { return {}; }
    bool GetSurveyLine(Vexlo::CSurveyLine&) const override { return false; }
    void WithDefinitions(
        const std::function<void(const CObjDefList&, const CNodeDefList&, const SystemsMap&)>&) const override
    {
    }
    bool WithSystem(int32_t, const std::function<void(EchosounderInfoContainer&)>&) override { return false; }
    // Counts each request, also one made without a datum; in that case the callback does not run
    // and false is returned.
    bool WithChartDatum(const std::function<void(IRecordingChartDatum&)>& use) override
    {
        ++calls;
        if (datum == nullptr) {
            return false;
        }
        use(*datum);
        return true;
    }
    // Not owned: the test points it at a local object, and null stands for a configuration without
    // a chart datum.
    ScaleDatum* datum = nullptr;
    int calls = 0;
};

TEST(ConfigurationGridToGeographic, ConvertsUnderTheConfigurationAllOrNothing)
{
    Configuration configuration;
    CConfigurationGridToGeographic converter(configuration);
    // The third easting is negative, which ScaleDatum refuses; only the call with a count of 3
    // reaches it.
    const double x[3] = {1000.0, 2000.0, -1.0};
    const double y[3] = {52000.0, 53000.0, 0.0};
    const double z[3] = {-5.0, -6.0, -7.0};
    double lat[3] = {};
    double lon[3] = {};
    EXPECT_FALSE(converter.IsSetUp());
    EXPECT_FALSE(converter.ToGeographic(x, y, z, 2, lat, lon));

    ScaleDatum datum;
    // Set after the converter was built, so the checks below hold only if the converter asks the
    // configuration at each call and keeps no earlier answer.
    configuration.datum = &datum;
    EXPECT_TRUE(converter.IsSetUp());
    // Taken here so that the requests made by the calls above do not count.
    const int before = configuration.calls;
    ASSERT_TRUE(converter.ToGeographic(x, y, z, 2, lat, lon));
    EXPECT_EQ(configuration.calls, before + 1); // one lock for the whole ping
    EXPECT_EQ(lat[0], 52.0);
    EXPECT_EQ(lon[1], 2.0);
    // One entry of mode 1 for each of the two points; checked before the next call, which converts
    // again and would add more.
    EXPECT_EQ(datum.modes, (std::vector<int32_t>{1, 1}));
    EXPECT_FALSE(converter.ToGeographic(x, y, z, 3, lat, lon)); // the third point is refused
    // No points is a success, and the output arrays may then be null.
    EXPECT_TRUE(converter.ToGeographic(x, y, z, 0, nullptr, nullptr));
    // A null input array with a point to convert is refused although the datum is set up.
    EXPECT_FALSE(converter.ToGeographic(nullptr, y, z, 1, lat, lon));
}

} // namespace dtm_chart_datum_test
