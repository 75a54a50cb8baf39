// Independent oracles of the tests: programs from Debian packages (Debian's python3 with its
// standard modules, PROJ's cct and projinfo, GeographicLib's GeoConvert, GNU units, the sqlite3
// shell, xmllint) that compute the expected answers in a separate process.
//
// A test whose oracle is missing does not pass: VEXLO_REQUIRE_ORACLE fails it with the name of
// what is missing, since scripts/install-deps.sh installs every oracle and a missing one means a
// broken set-up. On a machine that cannot have one, VEXLO_ALLOW_MISSING_ORACLES=1 in the
// environment turns those failures into skips, which the test output lists.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vexlo_test {

// The interpreter of the oracle scripts: Debian's python3, whose modules come from Debian
// packages (vexlo_add_test compiles its path in as VEXLO_PYTHON3).
inline const char* python3()
{
#ifdef VEXLO_PYTHON3
    return VEXLO_PYTHON3;
#else
    return "/usr/bin/python3";
#endif
}

inline bool program_available(const char* path)
{
    return path != nullptr && ::access(path, X_OK) == 0;
}

inline bool file_available(const char* path)
{
    return path != nullptr && ::access(path, R_OK) == 0;
}

inline bool missing_oracles_allowed()
{
    const char* value = std::getenv("VEXLO_ALLOW_MISSING_ORACLES");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// For a test that checks an oracle's answers beside checks of its own: true when the oracle is
// there. A missing one is a failure of the test (or only a note with
// VEXLO_ALLOW_MISSING_ORACLES=1); the test's other checks still run.
inline bool oracle_present(bool available, const char* what)
{
    if (available) {
        return true;
    }
    if (missing_oracles_allowed()) {
        std::printf("[  ORACLE  ] %s is missing; its checks were left out\n", what);
    } else {
        ADD_FAILURE() << what << " is missing: run scripts/install-deps.sh "
                      << "(or set VEXLO_ALLOW_MISSING_ORACLES=1 to skip what needs it)";
    }
    return false;
}

// Bytes as lower-case hex digits and back: how bytes travel to and from the scripts in text lines.
inline std::string to_hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

inline std::string from_hex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// UTF-16 units as little-endian bytes, the way Python's "utf-16-le" codec sees them.
inline std::string units_le(const std::u16string& units)
{
    std::string out;
    for (const char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

} // namespace vexlo_test

// Runners of oracle programs (Python scripts, xmllint, PROJ's and GDAL's programs) that hand back
// what they printed: the one process runner of the tests.
namespace oracle {

// Output of a shell command line (its standard output only); `ok` is false when it could not
// start or exited with a failure. For callers that report a missing oracle themselves.
inline std::string run(const std::string& command, bool& ok)
{
    std::string out;
    ok = false;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    ok = ::pclose(pipe) == 0;
    return out;
}

// Output of a shell command line (its standard output only); throws when it fails.
inline std::string run(const std::string& command)
{
    bool ok = false;
    std::string out = run(command, ok);
    if (!ok) {
        throw std::runtime_error("failed: " + command);
    }
    return out;
}

// The lines of a program's output, without their line ends.
inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

// A scratch file that is removed again.
class TempFile {
public:
    TempFile(const std::string& suffix, const std::string& content)
    {
        static int serial = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("vexlo_oracle_" + std::to_string(::getpid()) + "_" + std::to_string(++serial) + suffix);
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Output of a command whose standard input is `input`, passed through a scratch file.
inline std::string run_with_input(const std::string& command, const std::string& input, bool& ok)
{
    TempFile file(".in", input);
    return run(command + " < '" + file.path() + "'", ok);
}

// True when Debian's python3 is there. A missing one is a failure of the calling test (or only a
// note with VEXLO_ALLOW_MISSING_ORACLES=1), so a test that skips on false never passes silently.
inline bool have_python()
{
    return vexlo_test::oracle_present(vexlo_test::program_available(vexlo_test::python3()),
                                      "python3 (package python3)");
}

// The Python 3 interpreter of the oracle scripts (see vexlo_test::python3()); callers that run it
// without checking have_python() or VEXLO_REQUIRE_PYTHON fail where it is missing.
inline std::string interpreter()
{
    return vexlo_test::python3();
}

// Output of a Python 3 script; throws when it cannot run or fails.
inline std::string python(const std::string& script)
{
    TempFile file(".py", script);
    return run(std::string("'") + vexlo_test::python3() + "' '" + file.path() + "'");
}

// Bytes printed by a Python script as one hex string (print(data.hex())).
inline std::vector<uint8_t> python_bytes(const std::string& script)
{
    const std::string hex = python(script);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

} // namespace oracle

namespace vexlo_test {

// Runs `script` with python3, the `input` lines on its standard input, and returns the lines
// it printed. The script goes through a file, so quoting never matters. A script that cannot
// run or ends with a failure is a failure of the calling test; the lines read so far are
// returned.
inline std::vector<std::string> run_python(const std::string& script, const std::vector<std::string>& input = {})
{
    std::string text;
    for (const std::string& line : input) {
        text += line;
        text += '\n';
    }
    const oracle::TempFile file(".py", script);
    bool ok = false;
    const std::string output =
        oracle::run_with_input(std::string("'") + python3() + "' '" + file.path() + "'", text, ok);
    EXPECT_TRUE(ok) << "the python oracle failed (" << python3() << ")";
    return oracle::lines(output);
}

} // namespace vexlo_test

// Ends the calling test when its oracle is missing: a failure naming it, or a skip with
// VEXLO_ALLOW_MISSING_ORACLES=1. `what` names the oracle and its Debian package.
#define VEXLO_REQUIRE_ORACLE(available, what)                                                          \
    do {                                                                                               \
        if (!(available)) {                                                                            \
            if (::vexlo_test::missing_oracles_allowed()) {                                             \
                GTEST_SKIP() << (what) << " is missing";                                               \
            } else {                                                                                   \
                GTEST_FAIL() << (what) << " is missing: run scripts/install-deps.sh "                  \
                             << "(or set VEXLO_ALLOW_MISSING_ORACLES=1 to skip what needs it)";        \
            }                                                                                          \
        }                                                                                              \
    } while (0)

#define VEXLO_REQUIRE_PYTHON()                                                                         \
    VEXLO_REQUIRE_ORACLE(::vexlo_test::program_available(::vexlo_test::python3()), "python3 (package python3)")
