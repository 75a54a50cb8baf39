// TIN geoid models (method 32) read from an SGF drawing through the geodesy library, with the TIN
// loaders over CAD drawings registered as the program registers them: heights on the triangle
// surface, -999 outside it, and the failures of a missing file or a drawing without a geoid
// layer. The SGF bytes follow the SGF block layout (tag, flags, length, payload).
#include "geodesy/heights/tests/heights_test_support.h"

#include "cad/geodesy_adapters/cad_tin_loaders.h"
#include "cad/geodesy_adapters/engine_project.h"

#include <gtest/gtest.h>

namespace geoid_tin_model_test {

using namespace heights_test;

// Without the loaders registered no TIN model loads: the geodesy library finds them in its
// loader registry only.
struct TinModel : ::testing::Test {
    void SetUp() override
    {
        Vexlo::geo2::register_cad_tin_loaders(Vexlo::cad::pro::make_engine_project_converter());
        SetGeoidCatalogueSource(-1);
    }
};

// A tag: the four characters as a big-endian number, stored little-endian.
void tag(bytes& b, const char* code)
{
    b.put(static_cast<uint32_t>((uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
                                (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]))));
}

bytes block(const char* code, const bytes& payload, uint16_t flags = 0)
{
    bytes b;
    tag(b, code);
    b.put(flags).put(static_cast<uint32_t>(payload.data.size()));
    b.data.insert(b.data.end(), payload.data.begin(), payload.data.end());
    return b;
}

bytes join(std::initializer_list<bytes> parts)
{
    bytes b;
    for (const bytes& p : parts) {
        b.data.insert(b.data.end(), p.data.begin(), p.data.end());
    }
    return b;
}

// One triangle (0,0,1.5) (100,0,2.5) (0,100,3.5) on the layer.
void write_mesh(const std::string& path, const char* layer)
{
    bytes vertices, triangles, name;
    for (double v : {0.0, 0.0, 1.5, 100.0, 0.0, 2.5, 0.0, 100.0, 3.5}) {
        vertices.put(v);
    }
    triangles.put(uint32_t(0)).put(uint32_t(1)).put(uint32_t(2));
    name.text(layer);
    const bytes mesh = block("tmsh", join({block("vtcs", vertices), block("trgs", triangles)}), 1);
    const bytes inner = block("grup", join({block("layr", name), mesh}), 1);
    const bytes root = block("grup", inner, 1);
    bytes file;
    file.put(uint8_t(0x81)).text("SGF\r\n\x1a\n");
    file.data.insert(file.data.end(), root.data.begin(), root.data.end());
    file.save(path);
}

TEST_F(TinModel, HeightsFromAnSgfDrawing)
{
    const std::string file = scratch_file("harbour.sgfvom");
    write_mesh(file, "GEOIDPOINTS");
    CGeoidModel model(900, 0, 32, file.c_str(), 1.0, 0.25, true);
    ASSERT_TRUE(model.IsLoaded());
    EXPECT_TRUE(model.UsesGridCoordinates());
    // The plane through the three vertices: z = 1.5 + 0.01 x + 0.02 y; the offset is added.
    EXPECT_NEAR(model.GetHeight(20.0, 30.0, 0.0), 1.5 + 0.2 + 0.6 + 0.25, 1e-9);
    EXPECT_EQ(model.GetHeight(90.0, 90.0, 0.0), -999.0);
    EXPECT_NEAR(model.GetHeight(10.0, 10.0, 1.0), 1.5 + 0.1 + 0.2 + 0.25 - 1.0, 1e-9);
}

TEST_F(TinModel, DrawingsWithoutAModelDoNotLoad)
{
    const std::string other = scratch_file("other_layer.sgfvom");
    write_mesh(other, "SOMETHING");
    CGeoidModel wrong_layer(900, 0, 32, other.c_str(), 1.0, 0.0, true);
    EXPECT_FALSE(wrong_layer.IsLoaded());
    CGeoidModel missing(900, 0, 32, scratch_file("missing.sgfvom").c_str(), 1.0, 0.0, true);
    EXPECT_FALSE(missing.IsLoaded());
    // A ".pro" file that is no CAD project (here an SGF drawing) loads nothing, whether or not
    // the program registered the project reader.
    const std::string project = scratch_file("harbour.pro");
    write_mesh(project, "GEOIDPOINTS");
    CGeoidModel pro(900, 0, 32, project.c_str(), 1.0, 0.0, true);
    EXPECT_FALSE(pro.IsLoaded());
}

} // namespace geoid_tin_model_test
