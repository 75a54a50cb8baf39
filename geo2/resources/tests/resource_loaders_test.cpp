// The resource list loaders over a scratch tree of resource folders: search order and hiding by
// file name, what counts as a definition file, the problems reported for damaged files (file and
// line), the predefined configurations' names, and the EPSG dataset search.
#include "geo2/resources/resource_loaders.h"

#include "resource_folders.h"

#include "geo2/grids/settings.h"
#include "testing/hang_guard.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using namespace Vexlo::geo2;
using resources_test::read_all;
using resources_test::resource_tree;
using resources_test::wkt_models_folder;

namespace {

std::string egm96_text() { return read_all(wkt_models_folder() / "geoid" / "egm96.wkt"); }
std::string ntf_text() { return read_all(wkt_models_folder() / "shift" / "ntf_rgf93.wkt"); }

bool has_problem(const std::vector<resource_problem>& problems, const std::filesystem::path& file, int32_t line)
{
    return std::any_of(problems.begin(), problems.end(), [&](const resource_problem& p) {
        return p.path == file.string() && p.line == line && p.text().find(file.string()) == 0;
    });
}

} // namespace

TEST(ResourceLoaders, EarlierSearchPathHidesLaterAndOnlyExactWktFilesCount)
{
    ASSERT_FALSE(egm96_text().empty()) << wkt_models_folder();
    const resource_tree tree;
    (void)take_resource_problems();
    // Project (kind 1) before public (kind 3): the project's file of one name wins.
    const auto project = tree.write(1, "Geoid", "egm96.wkt", egm96_text());
    tree.write(3, "Geoid", "egm96.wkt", egm96_text());
    tree.write(3, "Geoid", "upper.WKT", egm96_text());
    tree.write(3, "Geoid/deeper", "nested.wkt", egm96_text());
    const auto loader = default_geoid_models_wkts_initializer();
    const auto first = loader();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->path, project.string());
    EXPECT_EQ(first[0]->geoid_file, "egm96_15.gtx");

    // A loader keeps nothing: a second call reads the folders as they are now.
    tree.write(7, "Geoid", "second.wkt", egm96_text());
    const auto second = loader();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(second[0].get(), first[0].get());
    EXPECT_TRUE(take_resource_problems().empty());
}

TEST(ResourceLoaders, BrokenFileHidesGoodOneAndIsReportedWithItsLine)
{
    const resource_tree tree;
    (void)take_resource_problems();
    const auto broken = tree.write(1, "Geoid", "egm96.wkt", "TRANSFORM[\"x\",\n  PARAM_MT[\"Geoid_Height_Model\",\n");
    tree.write(2, "Geoid", "egm96.wkt", egm96_text());
    const auto empty = tree.write(2, "Geoid", "empty.wkt", "");
    EXPECT_TRUE(default_geoid_models_wkts_initializer()().empty());
    const auto problems = take_resource_problems();
    EXPECT_TRUE(has_problem(problems, broken, 2)) << (problems.empty() ? "" : problems[0].text());
    EXPECT_TRUE(has_problem(problems, empty, 0));
}

// A model identifier that is no hexadecimal number makes the reader throw: the loader keeps
// going and names the file and the identifier's line.
TEST(ResourceLoaders, HexErrorOfAnIdentifierIsCaughtAndLocated)
{
    const resource_tree tree;
    (void)take_resource_problems();
    std::string text = egm96_text();
    const std::string good = "AUTHORITY[\"VEXLO\",\"700\"]";
    const size_t at = text.find(good);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, good.size(), "AUTHORITY[\"VEXLO\",\"0123456789abcdef0123456789abcdeZ\"]");
    const auto bad = tree.write(1, "Geoid", "bad_id.wkt", text);
    tree.write(1, "Geoid", "good.wkt", egm96_text());
    const auto models = default_geoid_models_wkts_initializer()();
    ASSERT_EQ(models.size(), 1u);
    const int32_t line = 1 + static_cast<int32_t>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
    const auto problems = take_resource_problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].path, bad.string());
    EXPECT_EQ(problems[0].line, line);
    EXPECT_NE(problems[0].text().find("line " + std::to_string(line)), std::string::npos) << problems[0].text();
}

TEST(ResourceLoaders, ShiftFoldersComeBeforeNadconFolders)
{
    const resource_tree tree;
    const auto shift = tree.write(7, "Shift", "same.wkt", ntf_text());
    tree.write(1, "NadCon", "same.wkt", ntf_text());
    const auto nadcon_only = tree.write(1, "NadCon", "other.wkt", ntf_text());
    const auto models = default_shift_models_initializer()();
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0]->path, shift.string());
    EXPECT_EQ(models[1]->path, nadcon_only.string());
}

TEST(ResourceLoaders, PredefinedConfigurationsTakeTheirNamesFromTheirFiles)
{
    const resource_tree tree;
    (void)take_resource_problems();
    const std::string utm = "PROJCS[\"ED50_/_UTM\",GEOGCS[\"ED50\"],PARAMETER[\"false_easting\",1]]";
    tree.write(1, "Setup", "ED50_UTM_31N.wkt", utm);
    tree.write(1, "Setup", "RD'NAP.wkt", utm);
    tree.write(1, "Setup", "a.wkt", utm);
    tree.write(1, "Setup", "Predefined_Info.wkt", utm);
    tree.write(1, "Setup", "predefined_info.wkt", utm);
    tree.write(1, "Setup", "gm_coords.wkt", utm);
    tree.write(1, "Setup", "blank.wkt", "");
    const auto entries = default_predefined_initializer()();
    std::vector<std::string> names;
    for (const auto& e : entries) {
        names.push_back(e->name);
    }
    // Name order of the files; "predefined info" and "gm coords" (exact) are not listed.
    EXPECT_EQ(names, (std::vector<std::string>{"ED50 UTM 31N", "Predefined Info", "RD/NAP", "a"}));
    const auto* info = dynamic_cast<const wkt::predefined_configuration_info*>(entries[0].get());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->wkt_text, utm);
    EXPECT_EQ(info->wkt(), "PROJCS[\"ED50 / UTM\",GEOGCS[\"ED50\"],PARAMETER[\"false_easting\",1]]");
    EXPECT_EQ(take_resource_problems().size(), 1u); // the empty file
}

TEST(ResourceLoaders, EpsgDatasetIsFoundAmongSetupResourcesOnly)
{
    const resource_tree tree;
    EXPECT_TRUE(find_epsg_dataset_path().empty());
    tree.write(3, "Geoid", epsg_dataset_file_name, "x");
    EXPECT_TRUE(find_epsg_dataset_path().empty());
    const auto in_support = tree.write(2, "Setup", epsg_dataset_file_name, "x");
    const auto in_public = tree.write(3, "Setup", epsg_dataset_file_name, "x");
    EXPECT_EQ(std::filesystem::path(find_epsg_dataset_path()), in_support);
}

// A project's resource folders may be others' to write: a FIFO under the dataset's name or a
// definition file's is neither opened nor read (either would wait for a writer for good); the
// next folder's dataset stands in for it, and the FIFO is passed over as no model file.
TEST(ResourceLoaders, AFifoInAResourceFolderIsPassedOverWithoutAWait)
{
    const resource_tree tree;
    (void)take_resource_problems();
    (void)settings::take_refused_model_files();
    std::filesystem::create_directories(tree.folder(1) / "Setup");
    std::filesystem::create_directories(tree.folder(1) / "Geoid");
    const auto fifo_dataset = tree.folder(1) / "Setup" / epsg_dataset_file_name;
    const auto fifo_model = tree.folder(1) / "Geoid" / "egm96.wkt";
    ASSERT_EQ(::mkfifo(fifo_dataset.c_str(), 0666), 0);
    ASSERT_EQ(::mkfifo(fifo_model.c_str(), 0666), 0);
    const auto dataset = tree.write(3, "Setup", epsg_dataset_file_name, "x");
    const auto model = tree.write(3, "Geoid", "egm96.wkt", egm96_text());
    vexlo_test::HangGuard guard("FIFOs among the resource folders");
    EXPECT_EQ(std::filesystem::path(find_epsg_dataset_path()), dataset);
    EXPECT_EQ(settings::take_refused_model_files(), std::vector<std::filesystem::path>{fifo_dataset});
    const auto models = default_geoid_models_wkts_initializer()();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0]->path, model.string());
    std::string text = "kept";
    EXPECT_FALSE(read_file_text(fifo_model, text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(read_file_text(model, text));
    EXPECT_EQ(text, egm96_text());
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(fifo_dataset)));
}

TEST(ResourceLoaders, FaultLinesOfWktTexts)
{
    struct row {
        const char* text;
        int32_t line;
    };
    for (const row& r : {row{"A[1,\nB[2]]", 0}, row{"A[1,\n\"open]", 2}, row{"A[1]\n]", 2},
                         row{"A[\n\"x\"\"y\",\nB[", 3}, row{"", 0}}) {
        EXPECT_EQ(wkt_fault_line(r.text), r.line) << r.text;
    }
}
