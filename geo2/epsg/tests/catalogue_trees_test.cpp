// The coordinate-system catalogue export, read back line by line, and the EPSG names and
// authorities put into WKT trees.
#include "epsg_test_support.h"

#include "geo2/wkt/wkt_object.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using namespace epsg_test_support;
using Vexlo::geo2::wkt::wkt_object;

// A folder of the catalogue as read back: its name, its definitions and its folders, in order.
struct folder {
    std::string name;
    std::vector<std::string> definitions;
    // A vector of the type still being defined, which std::vector permits since C++17.
    std::vector<folder> folders;
};

// Indentation is dropped here, so read_catalogue takes the nesting from the folder tags alone; the
// tabs are checked later by writing the catalogue again.
std::string trimmed_line(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
        line.pop_back();
    }
    const size_t start = line.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : line.substr(start);
}

// Reads the file by the format's rules; false on a nesting error.
bool read_catalogue(const std::string& path, std::string& header, folder& root)
{
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, header)) {
        return false;
    }
    // A stack of the folders not yet closed, with root at the bottom. The pointers stay valid
    // because a new folder is only added to the list of the innermost open one, and the earlier
    // entries of that list have already been closed and popped.
    std::vector<folder*> open{&root};
    while (std::getline(in, line)) {
        const std::string text = trimmed_line(line);
        if (text.rfind("<dir=\"", 0) == 0) {
            // The opening tag up to its quote is six characters long. For <dir="World"> the
            // closing quote is at 11, so the name is the five characters from 6.
            const size_t end = text.find('"', 6);
            if (end == std::string::npos) {
                return false;
            }
            open.back()->folders.push_back({text.substr(6, end - 6), {}, {}});
            open.push_back(&open.back()->folders.back());
        } else if (text == "</dir>") {
            // Only root is left, so this closing tag has no folder to match and root must not be
            // popped.
            if (open.size() < 2) {
                return false;
            }
            open.pop_back();
        } else if (!text.empty()) {
            open.back()->definitions.push_back(text);
        }
    }
    // A folder left open at the end of the file keeps the stack above one entry.
    return open.size() == 1;
}

// The export's own layout of a read catalogue.
std::string write_catalogue(const std::string& header, const folder& root)
{
    // Writes exactly two folder levels with definitions in the inner one. Anything the reader
    // found elsewhere is left out and so shows up as a difference when the text is compared with
    // the file.
    std::string text = header + "\n";
    for (const folder& top : root.folders) {
        text += "<dir=\"" + top.name + "\">\n";
        for (const folder& area : top.folders) {
            text += "\t<dir=\"" + area.name + "\">\n";
            for (const std::string& d : area.definitions) {
                text += "\t\t" + d + "\n";
            }
            text += "\t</dir>\n";
        }
        text += "</dir>\n";
    }
    return text;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(EpsgCatalogue, AreaNames)
{
    // Pins how an extent is cut down to an area: most keep the part before the first separator,
    // while the USA ones may keep a second part, as with Alabama but not with "48 states". An
    // extent of dashes alone gives an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"Europe - onshore", "Europe"},
        {"USA - Alabama - SPCS - E", "USA - Alabama"},
        {"World", "World"},
        {"USA - 48 states", "USA"},
        {"USA (Alaska)", "USA - Alaska)"},
        {"Brazil - offshore - Santos basin", "Brazil"},
        {"  Spain(Canary)", "Spain"},
        {"--", ""},
    };
    for (const auto& [extent, area] : cases) {
        EXPECT_EQ(epsg::catalogue_area_name(extent), area) << extent;
    }
}

// Exports the whole catalogue, reads it back into folders, and checks the layout, the order and
// the content of each stub. The number of stubs per top folder is then compared with a count made
// directly on the dataset by the sqlite3 shell, independently of the manager.
TEST(EpsgCatalogue, ExportReadBack)
{
    auto& m = real_dataset();
    ASSERT_TRUE(have_sqlite3());
    const std::string path = scratch_file("catalogue.txt");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(m.export_coordinate_system_file(path));
    // The time is only printed; no limit is tested.
    std::printf("[  TIME    ] export %.2f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::string header;
    folder root;
    ASSERT_TRUE(read_catalogue(path, header, root));
    EXPECT_EQ(header, "<Glimmerado Coordinate System File Version - Version 2.0>");
    // Rebuilding the file from what was read proves the tabs, line order and absence of stray
    // lines, which the tolerant reader would let pass.
    EXPECT_EQ(write_catalogue(header, root), file_text(path));
    // Fatal, because the loop below indexes five folders.
    ASSERT_EQ(root.folders.size(), 5u);
    const char* tops[] = {"Geographic Coordinate Systems", "Projected Coordinate Systems",
                          "Compound Coordinate Systems", "Vertical Coordinate Systems",
                          "Geographic 3D Coordinate Systems"};
    const char* keywords[] = {"GEOGCS[", "PROJCS[", "COMPD_CS[", "VERT_CS[", "GEOGCS["};
    const char* kinds[] = {"geographic 2D", "projected", "compound", "vertical", "geographic 3D"};
    // Declared outside the loop, so a stub's name has to be unique across the whole file and not
    // just within its top folder.
    std::set<std::string> names;
    for (size_t k = 0; k < 5; ++k) {
        const folder& top = root.folders[k];
        EXPECT_EQ(top.name, tops[k]);
        EXPECT_TRUE(top.definitions.empty());
        size_t stubs = 0;
        for (size_t a = 0; a < top.folders.size(); ++a) {
            EXPECT_FALSE(top.folders[a].definitions.empty());
            if (a > 0) {
                // The strict comparison also rules out two areas of the same name in one top
                // folder.
                EXPECT_LT(top.folders[a - 1].name, top.folders[a].name);  // byte order
            }
            for (const std::string& d : top.folders[a].definitions) {
                // rfind with position 0 can only match at the start, so this is a prefix test.
                EXPECT_EQ(d.rfind(keywords[k], 0), 0u) << d;
                const wkt_object tree(d.c_str(), d.size());
                // The parsed object is a holder whose single child is the system itself. It is
                // fatal because children[0] is read next.
                ASSERT_EQ(tree.children.size(), 1u) << d;
                EXPECT_EQ(tree.children[0].children.size(), 1u) << d;  // the authority alone
                EXPECT_TRUE(names.insert(tree.children[0].name()).second) << d;
                ++stubs;
            }
        }
        // One stub per usage of each listed system (counted by the sqlite3 shell); projected
        // systems of unsupported methods and geographic 3D systems without a geographic 2D
        // system on them are left out.
        std::string unsupported;
        for (const int64_t method : epsg::epsg_manager::unsupported_projection_methods()) {
            // Joins the codes with commas for the NOT IN list; the first one gets no comma before
            // it.
            unsupported += (unsupported.empty() ? "" : ",") + std::to_string(method);
        }
        std::string condition;
        if (k == 1) {
            condition = " AND (SELECT coord_op_method_code FROM epsg_coordoperation WHERE "
                        "coord_op_code=c.projection_conv_code) NOT IN (" + unsupported + ")";
        } else if (k == 4) {
            condition = " AND EXISTS (SELECT 1 FROM epsg_coordinatereferencesystem g WHERE "
                        "g.base_crs_code=c.coord_ref_sys_code AND g.coord_ref_sys_kind='geographic 2D')";
        }
        // The join yields one row per usage, so a system with two usages counts twice, just as it
        // is expected to give two stubs. Only current systems with codes below 32767 count.
        const std::string expected = sqlite3_answer(
            dataset_path(), std::string("SELECT count(*) FROM epsg_coordinatereferencesystem c JOIN epsg_usage u ON "
                                        "u.object_code=c.coord_ref_sys_code AND "
                                        "u.object_table_name='epsg_coordinatereferencesystem' WHERE "
                                        "c.coord_ref_sys_kind='") +
                                kinds[k] + "' AND c.coord_ref_sys_code<32767 AND c.deprecated=0" + condition + ";");
        std::printf("[  COUNT   ] %-34s %3zu areas, %5zu stubs\n", tops[k], top.folders.size(), stubs);
        // Compared as text, since the shell's answer is a string.
        EXPECT_EQ(std::to_string(stubs), expected) << tops[k];
    }
    // A geographic 3D stub carries the geographic 2D system built on it (4979 gives 4326).
    bool found_3d = false;
    for (const folder& area : root.folders[4].folders) {
        for (const std::string& d : area.definitions) {
            if (d.rfind("GEOGCS[\"WGS_84_3D\",", 0) == 0) {
                EXPECT_NE(d.find("AUTHORITY[\"EPSG\",\"4326\"]"), std::string::npos) << d;
                found_3d = true;
            }
            // The last ," in a stub stands before its authority code, so two characters further on
            // the number begins, and stoll stops at the closing quote. For a stub ending in
            // "EPSG","4326"]] this reads 4326.
            EXPECT_EQ(m.get_crs_kind(std::stoll(d.substr(d.rfind(",\"") + 2))), "geographic 2D") << d;
        }
    }
    // Without this flag the check on WGS_84_3D would pass even if no such stub had been exported.
    EXPECT_TRUE(found_3d);
    // Failures: no dataset, a file that cannot be made.
    epsg::epsg_manager closed(scratch_file("missing.sqlite3"));
    // Without a dataset the call fails outright, and it must do so before creating the file.
    EXPECT_FALSE(closed.export_coordinate_system_file(scratch_file("never.txt")));
    EXPECT_FALSE(std::ifstream(scratch_file("never.txt")).good());
    // A file that cannot be opened does not make the call return false; the failure is told only
    // through last_error.
    EXPECT_TRUE(m.export_coordinate_system_file(scratch_file("no/such/folder/file.txt")));
    EXPECT_EQ(m.last_error, "FILE_ERROR");
    // real_dataset() hands out a reference, so the error left here would otherwise stay in the
    // manager after this test.
    m.last_error.clear();
}

TEST(EpsgWktTrees, RenamesAndAuthorities)
{
    auto& m = real_dataset();
    // Each node covers one case: PROJCS has no authority, GEOGCS has an EPSG one, and VERT_CS has
    // one of another body. The DATUM and the PARAMETER both repeat the old name of the GEOGCS.
    const std::string text = "COMPD_CS[\"c\",PROJCS[\"p\",GEOGCS[\"old geographic\",DATUM[\"old geographic\"],"
                             "AUTHORITY[\"EPSG\",\"4326\"]]],VERT_CS[\"v\",AUTHORITY[\"OTHER\",\"5714\"]],"
                             "PARAMETER[\"model_datum_name\",\"old geographic\"]]";
    wkt_object tree(text.c_str(), text.size());
    epsg::rename_map renames;
    EXPECT_TRUE(m.collect_epsg_renames(tree, renames));
    // Only the GEOGCS qualifies, so the map holds that single pair.
    EXPECT_EQ(renames, (epsg::rename_map{{"old geographic", "WGS 84"}}));
    // Already true before rename_tree runs, because collecting the names renames the system nodes
    // themselves.
    EXPECT_NE(tree.find_named("GEOGCS", "WGS 84"), nullptr);
    // Applied to the tree: the parameter follows, the DATUM keeps its name.
    EXPECT_TRUE(epsg::rename_tree(&tree, renames));
    EXPECT_EQ(tree.find_named("PARAMETER", "model_datum_name")->value(1), "WGS 84");
    EXPECT_NE(tree.find_named("DATUM", "old geographic"), nullptr);
    EXPECT_FALSE(epsg::rename_tree(nullptr, renames));
    std::string old_name;
    std::string new_name;
    EXPECT_FALSE(m.rename_to_epsg_name(tree, "VERT_CS", old_name, new_name));  // not an EPSG authority
    // Authorities: added where missing, kept where present; a zero code gets a second one.
    epsg::crs_identification id;
    // The PROJCS has no authority and takes 32631. The GEOGCS is offered 4230 but must keep its
    // 4326, which shows that identification does not override a code already in the text.
    id.projected_code = 32631;
    id.geographic_code = 4230;  // present already
    EXPECT_TRUE(epsg::add_epsg_authorities(&tree, id));
    EXPECT_EQ(epsg::epsg_authority_code(tree.find("PROJCS")), 32631);
    EXPECT_EQ(epsg::epsg_authority_code(tree.find("GEOGCS")), 4326);
    const std::string zero_text = "GEOGCS[\"g\",AUTHORITY[\"EPSG\",\"0\"]]";
    wkt_object zero(zero_text.c_str(), zero_text.size());
    EXPECT_TRUE(epsg::ensure_epsg_authority(zero.find("GEOGCS"), 4326));
    EXPECT_EQ(zero.find("GEOGCS")->count_keyword("AUTHORITY"), 2u);
    EXPECT_FALSE(epsg::ensure_epsg_authority(nullptr, 4326));
    // The tree has no PROJCS, so there is no node to receive the code.
    EXPECT_FALSE(epsg::add_epsg_authority(&zero, "PROJCS", 1));
    epsg::crs_identification none;
    // An identification without codes must leave the text exactly as it was, although the call
    // still returns true.
    const std::string before = tree.to_text();
    EXPECT_TRUE(epsg::add_epsg_authorities(&tree, none));
    EXPECT_EQ(tree.to_text(), before);
    EXPECT_TRUE(epsg::is_crs_keyword(*tree.find("COMPD_CS")));
    EXPECT_FALSE(epsg::is_crs_keyword(*tree.find("VERT_CS")));
}
