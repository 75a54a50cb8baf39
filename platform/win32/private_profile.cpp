/*
 * Looks up one value by scanning the file from the top on each call, with nothing cached, so an
 * edit to the file shows at the next call. The scan stops at the first match; when it finds none,
 * the default takes the value's place and is cut to the buffer in the same way.
 */
#include "platform/win32/private_profile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

bool same_name(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool find_value(const char* section, const char* key, const char* path, std::string& value)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    bool in_section = false;
    bool section_seen = false;
    std::string line;
    while (std::getline(file, line)) {
        const std::string t = trimmed(line);
        if (t.empty() || t[0] == ';') {
            continue;
        }
        if (t[0] == '[') {
            const auto close = t.find(']');
            // Without a closing bracket the rest of the line is the name. For "[Other]" close is
            // 6, so 5 chars are taken.
            const std::string name = trimmed(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            if (in_section) {
                section_seen = true; // the first section of the name ended without the key
            }
            // Once the first matching section has ended, later ones of the same name stay shut.
            in_section = !section_seen && same_name(name, section);
            continue;
        }
        if (!in_section) {
            continue;
        }
        const auto equals = t.find('=');
        if (equals == std::string::npos || !same_name(trimmed(t.substr(0, equals)), key)) {
            continue;
        }
        value = trimmed(t.substr(equals + 1));
        // The length test keeps a lone quote from counting as both ends. Blanks inside the quotes
        // survive, since trimming came first.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        return true;
    }
    return false;
}

} // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                               LPCSTR path)
{
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    std::string value;
    if (section == nullptr || key == nullptr || path == nullptr || !find_value(section, key, path, value)) {
        // The default is trimmed like a file value but keeps its quotes.
        value = default_value != nullptr ? trimmed(default_value) : std::string();
    }
    // The subtraction cannot wrap, because a size of 0 has already returned.
    const size_t n = std::min<size_t>(value.size(), size - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}
