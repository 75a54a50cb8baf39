// The indexed list of set-ups: indices, appending, copies that share set-ups nobody changes and
// still behave as deep copies; and the model file list with its lookups through the settings.
#include "geo2/manager/transform_manager.h"
#include "geo2/manager/tests/manager_world.h"

#include "foundation/base/unicode.h"
#include "geo2/grids/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace Vexlo::geo2;

namespace transform_manager_test {

coordinate_manager named(const std::string& setup_name)
{
    coordinate_manager m = manager_world::make_manager("ED50");
    m.set_name(component_setup, setup_name);
    return m;
}

std::string setup_name(const coordinate_manager* m) { return m ? m->name_of(component_setup, false) : "<null>"; }

// A folder of its own below the system's temporary folder, removed at the end.
struct scratch_folder {
    std::filesystem::path path;
    scratch_folder()
        : path(std::filesystem::temp_directory_path() / ("vexlo_model_files_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path / "public" / "Shifts");
    }
    ~scratch_folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        settings::set_folders({});
        settings::set_directories({});
    }
};

} // namespace transform_manager_test

using namespace transform_manager_test;

TEST(TransformManager, IndicesAndAppending)
{
    transform_manager list;
    EXPECT_EQ(list.get(0), nullptr);
    EXPECT_EQ(list.add(named("first")), 0);
    EXPECT_EQ(list.add(named("second")), 1);
    EXPECT_EQ(list.get(-1), nullptr);
    EXPECT_EQ(list.get(2), nullptr);
    EXPECT_EQ(std::as_const(list).get(2), nullptr);
    EXPECT_EQ(setup_name(list.get(1)), "second");

    list.append(list);
    EXPECT_EQ(list.count(), 2) << "appending a list to itself changes nothing";
    transform_manager other;
    other.add(named("third"));
    list.append(other);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(setup_name(list.get(2)), "third");
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(other.count(), 1);
}

TEST(TransformManager, CopiesShareUntouchedSetUpsAndBehaveAsDeepCopies)
{
    transform_manager original;
    original.add(named("a"));
    original.add(named("b"));
    // Reading through the constant form hands out nothing for changing.
    EXPECT_EQ(setup_name(std::as_const(original).get(0)), "a");

    transform_manager copy(original);
    EXPECT_TRUE(copy.is_shared(0));
    EXPECT_TRUE(copy.is_shared(1));
    EXPECT_EQ(std::as_const(copy).get(0), std::as_const(original).get(0)) << "one set-up, not two";

    // Changing the copy's set-up gives the copy its own; the original keeps its value.
    copy.get(0)->set_name(component_setup, "changed");
    EXPECT_EQ(setup_name(std::as_const(copy).get(0)), "changed");
    EXPECT_EQ(setup_name(std::as_const(original).get(0)), "a");
    EXPECT_FALSE(copy.is_shared(0));
    EXPECT_TRUE(copy.is_shared(1)) << "the untouched set-up is still shared";

    // A set-up handed out for changing before the copy is copied at once: later changes
    // through the old pointer do not reach the copy.
    coordinate_manager* held = original.get(1);
    transform_manager second(original);
    EXPECT_FALSE(second.is_shared(1));
    held->set_name(component_setup, "later");
    EXPECT_EQ(setup_name(std::as_const(second).get(1)), "b");
    EXPECT_EQ(setup_name(std::as_const(original).get(1)), "later");

    // Assignment and building the operations of a copy leave the original unbuilt.
    transform_manager assigned;
    assigned = copy;
    assigned.build_operations();
    EXPECT_TRUE(std::as_const(assigned).get(1)->has_operations());
    EXPECT_FALSE(std::as_const(copy).get(1)->has_operations());
    EXPECT_FALSE(std::as_const(original).get(1)->has_operations());
    copy.ensure_operations();
    EXPECT_TRUE(std::as_const(copy).get(0)->has_operations());
    EXPECT_FALSE(std::as_const(original).get(0)->has_operations());

    // The shared set-up outlives the list it came from.
    transform_manager survivor;
    {
        transform_manager gone;
        gone.add(named("kept"));
        survivor = gone;
    }
    EXPECT_EQ(setup_name(survivor.get(0)), "kept");
}

TEST(TransformManager, SelectedSetUpsOfACopyConvert)
{
    transform_manager readers;
    readers.add(named("source"));
    readers.add(named("target"));
    transform_manager transform(readers);
    coordinate_manager* source = transform.get(0);
    ASSERT_NE(source, nullptr);
    source->ensure_operations();
    const int32_t ed50 = source->index_of("ED50");
    const int32_t wgs84 = source->index_of("WGS 84");
    source->set_source({2.0, 50.0, 100.0}, ed50, 0x0212);
    uint16_t valid = 0;
    const point3 p = source->target(wgs84, 0x0212, &valid);
    EXPECT_TRUE(valid != 0 && valid < 0x100);
    // EPSG 1133 moves ED50 by about 100 m at this place.
    EXPECT_GT(std::abs(p.x - 2.0) + std::abs(p.y - 50.0), 1e-4);
    EXPECT_FALSE(std::as_const(readers).get(0)->has_operations());
}

TEST(ModelFileList, EntriesByFileNameAndTheirLookup)
{
    scratch_folder scratch;
    std::ofstream(scratch.path / "public" / "Shifts" / "present.gsb") << "x";
    settings::set_folders({{3, ::utf8_to_utf16(scratch.path.string() + "/public")}});
    settings::set_directories({{2, u"Shifts"}});

    model_file_list list;
    list.add("C:\\Data\\a.gsb", model_file_first);
    list.add("present.gsb", model_file_third);
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(list.entries()[0].path, u"a.gsb") << "not found: the file name alone";
    EXPECT_EQ(list.entries()[0].status, 2);
    EXPECT_EQ(::utf16_to_utf8(list.entries()[1].path), scratch.path.string() + "/public/Shifts/present.gsb");
    EXPECT_EQ(list.entries()[1].status, 1);
    EXPECT_GT(list.entries()[1].time, 1600000000);

    // The same file name in another folder and case replaces the entry in place.
    list.add("/elsewhere/A.GSB", model_file_second);
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(list.entries()[0].path, u"A.GSB");
    EXPECT_EQ(list.entries()[0].kind, model_file_second);

    EXPECT_EQ(list.remove("missing.gsb"), 0u);
    EXPECT_EQ(list.count(), 2u);
    EXPECT_EQ(list.remove("D:/x/PRESENT.GSB"), 1u);
    ASSERT_EQ(list.count(), 1u);
    EXPECT_EQ(list.entries()[0].path, u"A.GSB");
    list.clear();
    EXPECT_EQ(list.count(), 0u);
}
