// The program's start-up registration of the CAD adapters: afterwards the geodesy libraries find
// the TIN loaders over CAD drawings and projects in their loader registry, and the line height
// models open their projects through the CAD engine.
#include "cad/geodesy_adapters/geodesy_registration.h"

#include "cad/geodesy_adapters/geoid_line_cad.h"
#include "geo2/grids/loader_registry.h"

#include <gtest/gtest.h>

namespace geodesy_registration_test {

TEST(GeodesyRegistration, TheGeodesyLibrariesReachTheCadAdaptersThroughTheirRegistries)
{
    SetGeoidLineProjects(nullptr);
    Vexlo::cad::register_geodesy_adapters("RegistrationTest");
    EXPECT_NE(Vexlo::geo2::loader_registry::create_tin_loader("sgf"), nullptr);
    EXPECT_NE(Vexlo::geo2::loader_registry::create_tin_loader("pro"), nullptr);
    EXPECT_NE(dynamic_cast<const CCadGeoidLineProjects*>(GetGeoidLineProjects()), nullptr);
    SetGeoidLineProjects(nullptr);
}

} // namespace geodesy_registration_test
