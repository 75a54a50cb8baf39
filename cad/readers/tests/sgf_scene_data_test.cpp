// SGF drawings wrapped in a tagged scene-data file (written here by Python's struct module from
// the file layout): the wrapped drawing equals the plain one; other first tags give an empty
// group; a drawing read from a stream region equals the file's.
#include "cad/readers/sgf_reader.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace Vexlo::cad;

namespace sgf_scene_data_test {

std::string data(const char* name) { return std::string(VEXLO_TEST_DATA_DIR) + "/" + name; }

// Writes `target`: a scene-data header, then tag `outer` holding tag `inner` with the SGF bytes
// of `source`, then the end tag. Tag headers: id, int32 length, int16 0, extended 1, flag 1,
// little-endian 1, int16 version 1, int64 length, 9 label bytes.
void wrap(const std::string& source, const std::string& target, int outer, int inner)
{
    const std::string script = R"(
import struct, sys
src, dst, outer, inner = sys.stdin.read().split()
data = open(src, "rb").read()
def tag(i, n):
    return struct.pack("<iihBBBhq9s", int(i), n, 0, 1, 1, 1, 1, n, b"")
inner_block = tag(inner, len(data)) + data
out = b"%% TDR 2.1 Binary\n%%\f\n" + tag(outer, len(inner_block)) + inner_block + tag(999999999, 0)
open(dst, "wb").write(out)
print(len(out))
)";
    const auto out = vexlo_test::run_python(
        script, {source + " " + target + " " + std::to_string(outer) + " " + std::to_string(inner)});
    ASSERT_FALSE(out.empty());
}

void expect_same(const group& a, const group& b)
{
    ASSERT_EQ(a.children.size(), b.children.size());
    EXPECT_EQ(a.name(), b.name());
    for (size_t i = 0; i < a.children.size(); ++i) {
        EXPECT_EQ(typeid(a.children[i]), typeid(b.children[i])) << i;
        EXPECT_EQ(a.children[i].id, b.children[i].id) << i;
        EXPECT_EQ(a.children[i].name(), b.children[i].name()) << i;
    }
}

TEST(SgfSceneData, WrappedDrawingEqualsThePlainOne)
{
    VEXLO_REQUIRE_PYTHON();
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_sdsgf_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const group plain = read_sgf_group_file(data("drawing.sgf"));
    ASSERT_FALSE(plain.children.empty());

    const std::string wrapped = (folder / "wrapped.sd").string();
    wrap(data("drawing.sgf"), wrapped, 10640, 1600);
    expect_same(read_sgf_group_file(wrapped), plain);

    const std::string other_outer = (folder / "other1.sd").string();
    wrap(data("drawing.sgf"), other_outer, 10635, 1600);
    EXPECT_TRUE(read_sgf_group_file(other_outer).children.empty());
    const std::string other_inner = (folder / "other2.sd").string();
    wrap(data("drawing.sgf"), other_inner, 10640, 1500);
    EXPECT_TRUE(read_sgf_group_file(other_inner).children.empty());

    // The region constructor over the wrapped file's SGF bytes: header, two tag headers.
    std::ifstream file(wrapped, std::ios::binary);
    const int64_t start = static_cast<int64_t>(std::string("%% TDR 2.1 Binary\n%%\f\n").size()) + 64;
    const int64_t length = static_cast<int64_t>(std::filesystem::file_size(data("drawing.sgf")));
    expect_same(read_sgf_group_region(file, start, length), plain);
    std::filesystem::remove_all(folder);
}

} // namespace sgf_scene_data_test
