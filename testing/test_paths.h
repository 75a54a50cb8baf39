// Where a test finds its data files and the helper programs built beside it, resolved when the
// test runs rather than compiled in as absolute paths: two checkouts then compile the same test
// sources to the same objects, which the compiler cache can share between them.
//
// vexlo_add_test compiles VEXLO_TEST_DATA_DIR in as the path of the module's tests/data folder
// relative to the folder of the test program, which is where CTest runs it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vexlo_test {

// The folder of the running program.
inline const std::filesystem::path& program_folder()
{
    static const std::filesystem::path folder = [] {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) {
            throw std::runtime_error("cannot read /proc/self/exe: " + error.message());
        }
        return self.parent_path();
    }();
    return folder;
}

// A program built into the folder of the running test program (a peer or child of the test).
inline std::string program_beside(const char* name)
{
    return (program_folder() / name).string();
}

// The module's tests/data folder, absolute, without a trailing '/': VEXLO_TEST_DATA_DIR (which
// vexlo_add_test defines relative to the program's folder) resolved against that folder, so it
// holds whatever the current folder is.
inline const char* data_dir()
{
    static const std::string dir =
        std::filesystem::weakly_canonical(program_folder() / VEXLO_TEST_DATA_DIR).string();
    return dir.c_str();
}

} // namespace vexlo_test

