// Catalogue entries from geo2 grid-shift models, the legacy spheroid ids of geo2 ellipsoids and
// the start and release of the geo2 library on the catalogue's behalf.
#include "geo2/items/datum_ellipsoid.h"
#include "geo2/resources/geo2_initializer.h"
#include "geo2/wkt/shift_model_list.h"
#include "geodesy/geo2_shift_models.h"

#include <gtest/gtest.h>

namespace geo2_shift_models_test {

// "Clarke 1880 (IGN)" is id 7; axes 6378249.2 / 293.4660213 are id 8; a sphere of 6371000 m id 9.
class Spheroids final : public CSpheroidCatalogue {
public:
    int32_t FindByName(const std::string& name) const override { return name == "Clarke 1880 (IGN)" ? 7 : -1; }
    int32_t FindByAxes(double a, double rf) const override
    {
        if (a == 6378249.2 && std::fabs(rf - 293.4660213) < 1e-6) {
            return 8;
        }
        return a == 6371000.0 && rf == 0.0 ? 9 : -1;
    }
};

TEST(Geo2ShiftModels, EntriesFromModels)
{
    const Spheroids spheroids;
    Vexlo::geo2::wkt::shift_model_info model;
    model.name = "NTF to RGF93 (grid)";
    model.method_code = 9615; // NTv2
    model.shift_file = "no_such_grid.gsb";
    model.source_ellipsoid = Vexlo::geo2::datum_ellipsoid("Clarke 1880 (IGN)", 6378249.2, 293.4660213);
    model.target_ellipsoid = Vexlo::geo2::datum_ellipsoid("GRS 1980", 6378137.0, 298.257222101);
    model.has_accuracy = true;
    model.accuracy = 0.05;
    CShiftInfo e = ShiftInfoFromGeo2Model(4321, model, &spheroids);
    EXPECT_EQ(e.id, 4321);
    EXPECT_EQ(e.type, 12);
    EXPECT_EQ(e.kind, 2);
    EXPECT_EQ(e.parameter_count, GetShiftParameterCount(12));
    EXPECT_EQ(e.source_spheroid, 7);
    EXPECT_EQ(e.target_spheroid, 24);
    EXPECT_EQ(e.name, "no_such_grid.gsb"); // not found: the name as given
    EXPECT_EQ(e.description, "NTF to RGF93 (grid)");
    EXPECT_EQ(e.accuracy, 0.05);

    model.source_ellipsoid = Vexlo::geo2::datum_ellipsoid("Other name", 6378249.2, 293.4660213);
    model.target_ellipsoid = Vexlo::geo2::datum_ellipsoid("WGS 84", 6378137.0, 298.257223563);
    model.name.clear();
    model.has_accuracy = false;
    e = ShiftInfoFromGeo2Model(4321, model, &spheroids);
    EXPECT_EQ(e.source_spheroid, 8); // by axes
    EXPECT_EQ(e.target_spheroid, 23);
    EXPECT_EQ(e.description, "no_such_grid");
    EXPECT_EQ(ShiftInfoFromGeo2Model(4321, model, nullptr).source_spheroid, -1);

    // A built-in id keeps its built-in entry.
    const CShiftInfo builtin = ShiftInfoFromGeo2Model(158, model, &spheroids);
    EXPECT_EQ(builtin.projection_kind, 14);
    EXPECT_EQ(builtin.name, "RDNAPTRANS");

    EXPECT_EQ(FindLegacySpheroidId(Vexlo::geo2::datum_ellipsoid("Sphere", 6371000.0, 0.0), &spheroids), 9);
    EXPECT_EQ(FindLegacySpheroidId(Vexlo::geo2::datum_ellipsoid("Bessel", 6377397.155, 299.1528128), &spheroids),
              -1);
}

TEST(Geo2ShiftModels, StartAndReleaseOnlyWhatThisPartStarted)
{
    if (Vexlo::geo2::geo2_level() >= 0) {
        GTEST_SKIP() << "the geo2 library was started elsewhere in this process";
    }
    EXPECT_FALSE(HasGeo2ShiftModels());
    ASSERT_TRUE(EnsureGeo2Initialised(2));
    EXPECT_EQ(Vexlo::geo2::geo2_reference_count(), 1);
    EXPECT_TRUE(EnsureGeo2Initialised(2)); // no second reference
    EXPECT_EQ(Vexlo::geo2::geo2_reference_count(), 1);
    CShiftList list;
    EXPECT_EQ(list.Load(), list.IsAvailable());
    EXPECT_EQ(list.Count(), 0u);
    ReleaseGeo2();
    EXPECT_EQ(Vexlo::geo2::geo2_level(), -1);
    ReleaseGeo2(); // nothing more to give back
    EXPECT_EQ(Vexlo::geo2::geo2_reference_count(), 0);
}

} // namespace geo2_shift_models_test
