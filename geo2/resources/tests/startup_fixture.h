// A machine for the start-up tests: every folder the library looks in (shared data, the suite's
// share folder, the program folder, application data, the user settings store) moved below one
// scratch folder through the environment, the EPSG dataset of the build installed among the
// suite's own setup resources, and the library shut down at the end however many references a
// test left.
#pragma once

#include "geo2/grids/settings.h"
#include "geo2/resources/geo2_initializer.h"

#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace resources_test {

struct startup_machine : ::testing::Test {
    std::filesystem::path root;
    std::filesystem::path share;    // the suite's share folder
    std::filesystem::path shared;   // the common documents folder
    std::filesystem::path appdata;
    std::filesystem::path program;

    void SetUp() override
    {
        static int serial = 0;
        root = std::filesystem::temp_directory_path() /
               ("vexlo_startup_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        share = root / "share";
        shared = root / "documents";
        appdata = root / "appdata";
        program = root / "bin";
        for (const auto& p : {share, shared, appdata, program, root / "registry"}) {
            std::filesystem::create_directories(p);
        }
        ::setenv("VEXLO_SHARE_DIR", share.c_str(), 1);
        ::setenv("VEXLO_COMMON_DOCUMENTS_DIR", shared.c_str(), 1);
        ::setenv("LOCALAPPDATA", appdata.c_str(), 1);
        ::setenv("VEXLO_PROGRAM_DIR", program.c_str(), 1);
        ::setenv("VEXLO_SETTINGS_DIR", (root / "registry").c_str(), 1);
        Vexlo::geo2::settings::set_folders({});
        Vexlo::geo2::settings::set_directories({});
    }

    void TearDown() override
    {
        while (Vexlo::geo2::geo2_reference_count() > 0) {
            Vexlo::geo2::geo2_shutdown();
        }
        Vexlo::geo2::settings::set_folders({});
        Vexlo::geo2::settings::set_directories({});
        Vexlo::geo2::settings::reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    std::filesystem::path setup_folder() const { return share / "VEXLO" / "GeodeticResources" / "Setup"; }

    void install_dataset() const
    {
        std::filesystem::create_directories(setup_folder());
        std::filesystem::create_symlink(VEXLO_EPSG_DATASET, setup_folder() / "EPSGGeodeticDatasetV10.sqlite3");
    }

    std::filesystem::path write(const std::filesystem::path& folder, const std::string& name,
                                const std::string& text) const
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    }

    static void set_user_value(const char* name, const std::string& text)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\VEXLO", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>(text.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
};

} // namespace resources_test
