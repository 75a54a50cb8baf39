// Runs a Python script as an independent oracle: the script reads one case per input line and
// writes one answer per line. Used only by the tests of this folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace text_test {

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

// Runs `script` with python3, one input line per case; returns the output lines. Sets `ok` to
// false when no interpreter is known or the script fails.
inline std::vector<std::string> run_python(const std::string& script, const std::vector<std::string>& lines,
                                           bool& ok)
{
    ok = false;
    std::vector<std::string> result;
#ifdef VEXLO_PYTHON3
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "text_oracle_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return result;
    }
    const fs::path dir(pattern);
    {
        std::ofstream(dir / "oracle.py") << script;
        std::ofstream in(dir / "input.txt");
        for (const std::string& line : lines) {
            in << line << '\n';
        }
    }
    const std::string command = std::string("'") + VEXLO_PYTHON3 + "' '" + (dir / "oracle.py").string() +
                                "' < '" + (dir / "input.txt").string() + "'";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::string text;
        char buffer[65536];
        size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            text.append(buffer, got);
        }
        ok = pclose(pipe) == 0;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);) {
            result.push_back(line);
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
#else
    (void)script;
    (void)lines;
#endif
    return result;
}

} // namespace text_test
