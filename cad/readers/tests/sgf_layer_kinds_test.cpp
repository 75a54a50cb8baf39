// Layer kinds by extension, captions and file-dialog filters.
#include "cad/readers/sgf_layer_kinds.h"

#include <gtest/gtest.h>

using namespace Vexlo::cad;

TEST(SgfLayerKinds, TagsCaptionsAndKindsFromPaths)
{
    // Neither 0 nor 256 equals a table row, so both take the fallback.
    EXPECT_EQ(sgf_layer_tag(0), "sgf");
    EXPECT_EQ(sgf_layer_tag(256), "sgf");
    EXPECT_EQ(sgf_layer_tag(sgf_layer::shift_model), "sgfhom");
    EXPECT_EQ(sgf_layer_caption(4096), "SGF");
    EXPECT_EQ(sgf_layer_caption(128), "Contour or Sounding");
    EXPECT_EQ(sgf_layer_kind_from_path("/data/model.SGFVOM"), 16);
    EXPECT_EQ(sgf_layer_kind_from_path("lines.sgfline"), 1);
    EXPECT_EQ(sgf_layer_kind_from_path("plain.sgf"), 4096);
    EXPECT_EQ(sgf_layer_kind_from_path("notes.txt"), 4096);
    // Only the last path component counts; the folder's extension must not decide the kind.
    EXPECT_EQ(sgf_layer_kind_from_path("folder.sgfline/noext"), 4096);
    // The standard library gives ".." an empty extension.
    EXPECT_EQ(sgf_layer_kind_from_path(".."), 4096);
}

TEST(SgfLayerKinds, Filters)
{
    // 3 is 1 + 2, so two entries appear in table order, and the second bar at the end closes the
    // list.
    EXPECT_EQ(sgf_file_filter(3), "Line Planning Files (*.sgfline)|*.sgfline|Background Files (*.sgfback)|*.sgfback||");
    EXPECT_EQ(sgf_file_filter(4096), "SGF Files (*.sgf)|*.sgf||");
    // 0x800 is 2048, a bit that no row uses, which leaves just the closing bar.
    EXPECT_EQ(sgf_file_filter(0x800), "|");
    EXPECT_EQ(sgf_file_filter_for_kind(64, "Areas"), "Areas (*.sgfarea)|*.sgfarea||");
    EXPECT_EQ(sgf_extension_filter("dxf"), " (*.dxf)|*.dxf|");
}
