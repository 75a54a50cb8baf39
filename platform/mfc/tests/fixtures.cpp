/*
 * Provides the archive test bytes by running a Python script in a temporary folder, reading the
 * files it leaves there into a map and deleting the folder. This happens on the first call of
 * archive_fixtures; later calls share the same map. A problem is recorded as a failure of the test
 * running at that moment.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

std::map<std::string, std::string> load_fixtures()
{
    std::map<std::string, std::string> fixtures;
#ifdef VEXLO_PYTHON3
    char dir_template[] = "/tmp/vexlo_archive_fixtures_XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) {
        ADD_FAILURE() << "no temporary folder";
        return fixtures;
    }
    const std::string command = std::string(VEXLO_PYTHON3) + " " + VEXLO_TEST_DATA_DIR
                                + "/make_archive_fixtures.py " + dir;
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "fixture script failed: " << command;
    }
    // A failed script does not return early, so whatever it wrote is still loaded and the folder
    // is still removed.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        // The key is the file name without its extension, so "time.bin" is found as "time".
        fixtures[entry.path().stem().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(dir);
#else
    ADD_FAILURE() << "python3 is needed for the archive fixtures";
#endif
    return fixtures;
}

} // namespace

const std::map<std::string, std::string>& archive_fixtures()
{
    // A function-level static is initialised once, even when several threads call this.
    static const std::map<std::string, std::string> fixtures = load_fixtures();
    return fixtures;
}
