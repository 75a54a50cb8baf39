/*
 * Makes the tests' input files by running Python scripts through the shell and hands out their
 * paths and bytes. The two folder getters each keep their result in a static, so a script runs
 * once per program, on first use. Every folder created here goes into one shared list that an exit
 * handler empties from disk.
 */
#include "setup/tests/setup_test_support.h"

#include "testing/test_paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace setup_test {

namespace {

std::vector<std::string>& folders()
{
    static std::vector<std::string> list;
    return list;
}

void remove_folders()
{
    // The error_code overload reports failures here instead of throwing, which would end the
    // program during exit.
    std::error_code ec;
    for (const auto& f : folders())
        std::filesystem::remove_all(f, ec);
}

} // namespace

std::string TempFolder()
{
    // mkdtemp overwrites the X characters in place, so this must be a writable array.
    char tmpl[] = "/tmp/vexlo-setup-test-XXXXXX";
    if (!mkdtemp(tmpl))
        return {};
    // folders() has built its static list before atexit registers the handler, so the handler runs
    // before that list is destroyed.
    if (folders().empty())
        std::atexit(remove_folders);
    folders().push_back(tmpl);
    return tmpl;
}

namespace {

// A folder that the writer script `script` of the tests' data folder fills: empty when there is
// no Python to run it, kWriterFailed when it failed.
std::string WrittenFolder(const char* script)
{
#ifdef VEXLO_PYTHON3
    if (!std::filesystem::exists(VEXLO_PYTHON3))
        return std::string();
    const std::string out = TempFolder();
    const std::string cmd =
        std::string("'") + VEXLO_PYTHON3 + "' '" + VEXLO_TEST_DATA_DIR + "/" + script + "' '" + out + "'";
    if (std::system(cmd.c_str()) != 0)
        return std::string(kWriterFailed);
    return out;
#else
    (void)script;
    return std::string();
#endif
}

} // namespace

const std::string& FixtureFolder()
{
    static const std::string folder = WrittenFolder("make_setup_files.py");
    return folder;
}

std::string Fixture(const std::string& name) { return FixtureFolder() + "/" + name; }

const std::string& ResultRecordFolder()
{
    static const std::string folder = WrittenFolder("make_result_records.py");
    return folder;
}

std::vector<uint8_t> ResultRecord(const std::string& name)
{
    return ReadBytes(ResultRecordFolder() + "/" + name + ".bin");
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace setup_test
