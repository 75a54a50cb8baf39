// Pen colours and colour-map files, and the view arithmetic.
#include "cad/display/pen_colours.h"
#include "cad/display/view_port.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace Vexlo::cad::display;

namespace display_test {

// The colour table outlives a single test, so it is reset before and after each one. The process
// id in the file name keeps test processes running at the same time from sharing a file, and
// write() replaces the whole content, so one test can try several files in turn.
class ColourMap : public ::testing::Test {
protected:
    void SetUp() override { ResetPenColours(); }
    void TearDown() override
    {
        ResetPenColours();
        std::remove(path.c_str());
    }
    void write(const std::string& text) { std::ofstream(path) << text; }
    std::string path =
        (std::filesystem::temp_directory_path() / ("vexlo_redevar_" + std::to_string(::getpid()) + ".ini")).string();
};

// The initial table repeats every 16 entries, so 17 shows the colour of 1, and 63 that of 15,
// white. DefaultColour takes the index modulo 16 itself: 22 gives entry 6.
TEST_F(ColourMap, InitialTableAndIndices)
{
    EXPECT_EQ(GetPenColour(1), RGB(0, 0, 170));
    EXPECT_EQ(GetPenColour(17), RGB(0, 0, 170));
    EXPECT_EQ(GetPenColour(63), RGB(255, 255, 255));
    EXPECT_EQ(GetPenColour(70), GetPenColour(63)) << "64 and more select entry 63";
    EXPECT_EQ(GetPenColour(0x10001), GetPenColour(1)) << "low 16 bits";
    EXPECT_EQ(GetPenColour(-1), GetPenColour(63)) << "0xFFFF, unsigned";
    EXPECT_EQ(DefaultColour(6), RGB(170, 85, 0));
    EXPECT_EQ(DefaultColour(22), RGB(170, 85, 0));
    EXPECT_EQ(DefaultColour(-3), RGB(0, 0, 0));
}

TEST_F(ColourMap, LoadsMapAndPalette)
{
    // A map of 2 entries over a palette of 100 colours: pens 0..63 alternate palette colours 3
    // and 1; palette colour 1 is "0 0 0", which reads as white.
    std::string text = "[Colormaps]\nCurrentColormap=M\n[Colormap.M]\nColormapSize=2\n0=3\n1=1\n"
                       "[Palettes]\nCurrentPalette=P\n[Palette.P]\nPaletteSize=100\n";
    // Colour i is "i 2 3", so a pen's red value tells which palette entry it came from. Pen 62
    // takes map entry 62 mod 2 = 0, which names colour 3, and pen 63 entry 1, which names the
    // white one.
    for (int i = 0; i < 100; ++i) {
        text += std::to_string(i) + "=" + (i == 1 ? "0 0 0" : std::to_string(i) + " 2 3") + "\n";
    }
    write(text);
    ASSERT_TRUE(LoadColourMap(path));
    EXPECT_EQ(GetPenColour(0), RGB(3, 2, 3));
    EXPECT_EQ(GetPenColour(1), RGB(255, 255, 255));
    EXPECT_EQ(GetPenColour(62), RGB(3, 2, 3));
    EXPECT_EQ(GetPenColour(63), RGB(255, 255, 255));
}

TEST_F(ColourMap, ShortPaletteKeepsTheRestAndFaultsStopWithoutReadingOutside)
{
    // Pens 0 and 1 are written before map entry 2 fails; pen 3 lies beyond the palette size of 3
    // and would keep its colour even without the fault.
    write("[Colormaps]\nCurrentColormap=M\n[Colormap.M]\nColormapSize=3\n0=0\n1=1\n2=5\n"
          "[Palettes]\nCurrentPalette=P\n[Palette.P]\nPaletteSize=3\n0=10 20 30\n1=40 50 60\n2=1 1 1\n");
    EXPECT_FALSE(LoadColourMap(path)) << "map entry 2 names palette colour 5 of 0..2";
    EXPECT_EQ(GetPenColour(0), RGB(10, 20, 30));
    EXPECT_EQ(GetPenColour(1), RGB(40, 50, 60));
    EXPECT_EQ(GetPenColour(2), RGB(0, 170, 0)) << "entry at the fault keeps its colour";
    EXPECT_EQ(GetPenColour(3), RGB(0, 170, 170));
    // Pen 0 still holds 10 20 30 from the first load; without the reset the check for black below
    // would fail.
    ResetPenColours();
    write("[Colormaps]\nCurrentColormap=M\n[Colormap.M]\nColormapSize=1\n0=-1\n"
          "[Palettes]\nCurrentPalette=P\n[Palette.P]\nPaletteSize=2\n0=1 2 3\n");
    EXPECT_FALSE(LoadColourMap(path)) << "negative palette index";
    EXPECT_EQ(GetPenColour(0), RGB(0, 0, 0));
    // The empty map ends the load before any palette key is read, so the file needs no palette
    // section.
    write("[Colormaps]\nCurrentColormap=M\n[Colormap.M]\nColormapSize=0\n");
    EXPECT_TRUE(LoadColourMap(path));
    std::remove(path.c_str());
    EXPECT_TRUE(LoadColourMap(path)) << "a missing file changes nothing";
    EXPECT_EQ(GetPenColour(1), RGB(0, 0, 170));
}

TEST(ViewPort, Arithmetic)
{
    TMViewPort v;
    // The centre is (50, 20) and the longer side 100, so y runs 50 to either side of 20.
    FitView(v, 0, 0, 100, 40, 1.0, 1);
    EXPECT_DOUBLE_EQ(v.ymin, -30.0);
    EXPECT_DOUBLE_EQ(v.ymax, 70.0);
    ZoomView(v, 0.5);
    EXPECT_DOUBLE_EQ(v.xmin, 25.0);
    EXPECT_DOUBLE_EQ(v.xmax, 75.0);
    TMViewPort tiny;
    SetViewWindow(tiny, 3, 4, 1, 2);
    EXPECT_DOUBLE_EQ(tiny.xmin, 1.0);
    EXPECT_DOUBLE_EQ(tiny.ymax, 4.0);
    ZoomView(tiny, 2.0); // each side taken as 5 first
    EXPECT_DOUBLE_EQ(tiny.xmax - tiny.xmin, 10.0);
    // The zoom left y at -5 to 45, a height of 50, so a tenth of it moves ymin from -5 to 0.
    PanView(v, 0, 0.1);
    EXPECT_DOUBLE_EQ(v.ymin, 0.0);
    PanView(v, 2, 0.5);
    EXPECT_DOUBLE_EQ(v.xmin, 0.0);
    CentreView(v, 0, 0);
    EXPECT_DOUBLE_EQ(v.xmax, 25.0);
    EXPECT_DOUBLE_EQ(ViewWidthToHeight(v), 1.0);

    // Values other than 0 show that both conversions write their results even for a view that has
    // no pixel size yet.
    int px[2] = {9, 9};
    double x = 1, y = 1;
    EXPECT_TRUE(IsViewUndrawn(v));
    PixelToWorld(v, 10, 10, &x, &y);
    WorldToPixel(v, 3, 3, px);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(px[0], 0);
    v.width = 200;
    v.height = 100;
    SetViewWindow(v, 0, 0, 100, 100);
    // A pixel is half a unit wide and one unit high here: x = 50 * 100 / 200 = 25 and y = 100 - 25
    // = 75.
    PixelToWorld(v, 50, 25, &x, &y);
    EXPECT_DOUBLE_EQ(x, 25.0);
    EXPECT_DOUBLE_EQ(y, 75.0);
    WorldToPixel(v, 25.0, 75.0, px);
    EXPECT_EQ(px[0], 50);
    EXPECT_EQ(px[1], 25);
    WorldToPixel(v, 1e300, -1e300, px);
    EXPECT_EQ(px[0], INT32_MAX);
    v.aspect = 1.0;
    int32_t w = 200, h = 100;
    // The target is wider than the square window, so the width shrinks to the height.
    AspectPixels(v, w, h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);
}

} // namespace display_test
