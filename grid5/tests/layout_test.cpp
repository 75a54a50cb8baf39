// Byte layouts of the grid file, checked against the offsets and sizes the format fixes.
#include "grid5/byte_codec.h"
#include "grid5/cell_configuration.h"
#include "grid5/grid_layout.h"
#include "grid5/sd_object_file.h"

#include <gtest/gtest.h>

namespace {

TEST(Grid5Layout, SizesOfTheRecords)
{
    EXPECT_EQ(Vexlo::Grid5::grid_header_size, 108u);
}

} // namespace
