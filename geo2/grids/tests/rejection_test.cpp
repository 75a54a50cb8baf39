// Headers that promise what the file does not hold, or numbers no grid can have, are refused
// (read answers false) before they size anything: no crash, no huge allocation, no value read
// from outside the file. Each case edits bytes of a good fixture.
#include "grid_fixtures.h"

#include "geo2/grids/grid_data_loader.h"
#include "geo2/grids/loader_registry.h"
#include "geo2/grids/settings.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include <sys/stat.h>

using namespace Vexlo::geo2;
using grid_test::byte_edit;
using grid_test::fixture;
using grid_test::raw;

namespace grids_rejection_test {

struct bad_header {
    const char* what;
    const char* format;
    const char* source;
    std::vector<byte_edit> edits;
    size_t truncate_to = std::string::npos;
};

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();

std::string be32(int32_t v)
{
    const uint32_t u = __builtin_bswap32(static_cast<uint32_t>(v));
    return raw(u);
}

std::string be64(double v)
{
    const uint64_t u = __builtin_bswap64(std::bit_cast<uint64_t>(v));
    return raw(u);
}

} // namespace grids_rejection_test
using namespace grids_rejection_test;

TEST(grid_rejection, bad_headers_are_refused)
{
    REQUIRE_FIXTURES();
    const bad_header cases[] = {
        {"short header", "lldlld", "grid.lldlld", {}, 20},
        {"zero spacing", "lldlld", "grid.lldlld", {{20, raw(0.0f)}}},
        {"NaN spacing", "lldlld", "grid.lldlld", {{8, raw(nan_f)}}},
        {"negative spacing", "eednnd", "grid.eednnd", {{8, raw(-50.0f)}}},
        {"maximum below minimum", "eednnd", "grid.eednnd", {{4, raw(1.0f)}}},
        {"extent of 1e30 cells", "eednnd", "grid.eednnd", {{4, raw(1e30f)}}},
        {"body shorter than the header says", "lldlld", "grid.lldlld", {}, 150},
        {"NADCON values per node 2", "nadcon", "grid.las", {{72, raw(int32_t{2})}}},
        {"NADCON no columns", "nadcon", "grid.las", {{64, raw(int32_t{0})}}},
        {"NADCON 2^31 - 1 columns", "nadcon", "grid.las", {{64, raw(int32_t{0x7fffffff})}}},
        {"NADCON a row too many", "nadcon", "grid.las", {{68, raw(int32_t{7})}}},
        {"NGS value kind 2", "ngs", "grid.ngs", {{40, raw(int32_t{2})}}},
        {"NGS negative rows", "ngs", "grid.ngs", {{32, raw(int32_t{-7})}}},
        {"NGS a billion rows", "ngs", "grid.ngs", {{32, raw(int32_t{1000000000})}}},
        {"NGS NaN spacing", "ngs", "grid.ngs", {{16, raw(nan_d)}}},
        {"NRCan check at 22", "nrcan", "grid.byn", {{22, raw(int16_t{0})}}},
        {"NRCan value size 2", "nrcan", "grid.byn", {{32, raw(int16_t{2})}}},
        {"NRCan check at 40", "nrcan", "grid.byn", {{40, raw(int16_t{1})}}},
        {"NRCan check at 48", "nrcan", "grid.byn", {{48, raw(int16_t{0})}}},
        {"NRCan zero spacing", "nrcan", "grid.byn", {{16, raw(int16_t{0})}}},
        {"GTX no rows", "gtx", "little.gtx", {{32, raw(int32_t{0})}}},
        {"GTX big-endian count beyond the file", "gtx", "big.gtx", {{36, be32(70000)}}},
        {"GTX infinite origin", "gtx", "little.gtx", {{8, raw(std::numeric_limits<double>::infinity())}}},
        {"DSBB one column", "dsbb", "surfer.grd", {{4, raw(uint16_t{1})}}},
        {"DSBB 65535 columns", "dsbb", "surfer.grd", {{4, raw(uint16_t{65535})}}},
        {"NTv2 a million sub-grids", "ntv2", "multi.gsb", {{40, raw(int32_t{1000000})}}},
        {"NTv2 no sub-grids", "ntv2", "multi.gsb", {{40, raw(int32_t{0})}}},
        {"NTv2 fewer records than cells", "ntv2", "multi.gsb", {{176 + 168, raw(int32_t{10})}}},
        {"NTv2 zero longitude spacing", "ntv2", "multi.gsb", {{176 + 152, raw(0.0)}}},
        {"NTv2 first sub-grid cut", "ntv2", "multi.gsb", {}, 1000},
        {"NTv2 overview only", "ntv2", "multi.gsb", {}, 176},
        {"NTv2 half an overview", "ntv2", "multi.gsb", {}, 100},
        {"NTv1 little-endian record count", "ntv1", "grid_ntv1.gsb", {{8, raw(int32_t{12})}}},
        {"NTv1 NTv2's record count", "ntv1", "grid_ntv1.gsb", {{8, be32(11)}}},
        {"NTv1 zero latitude spacing", "ntv1", "grid_ntv1.gsb", {{88, std::string(8, '\0')}}},
        {"NTv1 east of west", "ntv1", "grid_ntv1.gsb", {{56, be64(113.0)}}},
        {"NTv1 NaN south", "ntv1", "grid_ntv1.gsb", {{24, be64(nan_d)}}},
        {"NTv1 last record cut", "ntv1", "grid_ntv1.gsb", {}, 192 + 16 * 17 * 13 - 1},
        {"NTv1 header only", "ntv1", "grid_ntv1.gsb", {}, 192},
        {"NTv1 half a header", "ntv1", "grid_ntv1.gsb", {}, 100},
        {"empty file", "gtx", "little.gtx", {}, 0},
    };
    int serial = 0;
    for (const bad_header& c : cases) {
        const auto file = grid_test::edited_copy(fixture(c.source), "bad" + std::to_string(++serial), c.edits,
                                                 c.truncate_to);
        auto loader = loader_registry::create_grid_loader(c.format);
        ASSERT_TRUE(loader);
        loader->open(file.string());
        EXPECT_FALSE(loader->read()) << c.what;
        std::vector<double> values;
        EXPECT_FALSE(loader->read_all(values)) << c.what;
        EXPECT_FALSE(loader->read_around(0, 0, values)) << c.what;
        EXPECT_TRUE(values.empty()) << c.what;
    }
}

// A refused NTv1 header says why, in words a log or a chain's error text can carry.
TEST(grid_rejection, ntv1_refusals_say_why)
{
    REQUIRE_FIXTURES();
    struct reason_case {
        const char* what;
        std::vector<byte_edit> edits;
        size_t truncate_to;
        const char* reason;
    };
    const reason_case cases[] = {
        {"little-endian record count", {{8, raw(int32_t{12})}}, std::string::npos,
         "its header record count is 201326592, not NTv1's 12"},
        {"zero latitude spacing", {{88, std::string(8, '\0')}}, std::string::npos,
         "its spacings (N GRID 0.000000, W GRID 0.750000) are not finite and non-zero"},
        {"east of west", {{56, be64(113.0)}}, std::string::npos,
         "its bounds (S LAT 50.000000, N LAT 56.000000, E LONG 113.000000, W LONG 112.000000) are not finite and "
         "ordered"},
        {"NaN south", {{24, be64(nan_d)}}, std::string::npos, "are not finite and ordered"},
        {"last record cut", {}, 192 + 16 * 17 * 13 - 1, "its header's grid of 17 x 13 nodes"},
        {"half a header", {}, 100, "the file holds 100 bytes, fewer than its 192-byte header"},
    };
    int serial = 0;
    for (const reason_case& c : cases) {
        const auto file = grid_test::edited_copy(fixture("grid_ntv1.gsb"), "why" + std::to_string(++serial), c.edits,
                                                 c.truncate_to);
        auto loader = loader_registry::create_grid_loader("ntv1");
        ASSERT_TRUE(loader);
        loader->open(file.string());
        EXPECT_FALSE(loader->read()) << c.what;
        EXPECT_NE(loader->problem().find(c.reason), std::string::npos) << c.what << ": " << loader->problem();
    }
    auto good = loader_registry::create_grid_loader("ntv1");
    good->open(fixture("grid_ntv1.gsb").string());
    EXPECT_TRUE(good->read());
    EXPECT_EQ(good->problem(), "");
}

// A sub-grid whose records run past the end of the file is not selected; the current one stays.
TEST(grid_rejection, ntv2_sub_grid_beyond_the_file_is_not_selected)
{
    REQUIRE_FIXTURES();
    // The third sub-grid (12 records) loses its last record.
    const auto file = grid_test::edited_copy(fixture("multi.gsb"), "cut_third.gsb", {}, 2864 - 16 - 16);
    auto loader = loader_registry::create_grid_loader("ntv2");
    loader->open(file.string());
    ASSERT_TRUE(loader->read());
    loader->select_grid(1);
    EXPECT_EQ(loader->sub_grid_name(), "CHILD1");
    loader->select_grid(2);
    EXPECT_EQ(loader->sub_grid_name(), "CHILD1");
    EXPECT_EQ(loader->columns(), 9u);
    value_pairs pairs;
    EXPECT_TRUE(loader->read_all(pairs));
    EXPECT_EQ(pairs.size(), 45u);
}

// Every cut of a real NTv2 file inside its headers and records is refused, never read past.
TEST(grid_rejection, cuts_of_a_real_ntv2_file)
{
    REQUIRE_PROJ_DATA("BETA2007.gsb");
    const std::string source = grid_test::proj_data("BETA2007.gsb");
    const size_t size = std::filesystem::file_size(source);
    for (const size_t cut : {size_t{0}, size_t{16}, size_t{175}, size_t{176}, size_t{200}, size_t{351}, size_t{352},
                             size_t{368}, size_t{5000}, size - 17, size - 16}) {
        const auto file = grid_test::edited_copy(source, "cut.gsb", {}, cut);
        auto loader = loader_registry::create_grid_loader("ntv2");
        loader->open(file.string());
        // The last 16 bytes are the END record, which no sub-grid needs.
        EXPECT_EQ(loader->read(), cut == size - 16) << "cut at " << cut;
    }
}

// A name that is a folder or a FIFO is no grid file: refused, and the FIFO does not hang the open.
TEST(grid_rejection, folders_and_fifos_are_no_grid_files)
{
    const std::filesystem::path fifo = grid_test::scratch().path() / "grid.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::filesystem::path& p : {fifo, grid_test::scratch().path()}) {
        auto loader = loader_registry::create_grid_loader("gtx");
        loader->open(p.string());
        EXPECT_FALSE(loader->read()) << p;
    }
}

// With quiet failing off, a file that cannot be found throws file_not_found with its path.
TEST(grid_rejection, missing_files_and_quiet_failing)
{
    auto quiet = loader_registry::create_grid_loader("gtx");
    quiet->open("/nonexistent/folder/none.gtx");
    EXPECT_FALSE(quiet->file_exists());
    EXPECT_FALSE(quiet->open_file());
    EXPECT_FALSE(quiet->read());

    settings::set_value("loader_quiet_fail", u"0");
    auto loud = loader_registry::create_grid_loader("gtx");
    settings::set_value("loader_quiet_fail", u"1");
    try {
        loud->open("/nonexistent/folder/none.gtx");
        FAIL() << "no exception";
    } catch (const file_not_found& e) {
        EXPECT_STREQ(e.what(), "geo2::error: file '/nonexistent/folder/none.gtx' cannot be found");
        EXPECT_EQ(e.file_name(), "/nonexistent/folder/none.gtx");
    }
}
