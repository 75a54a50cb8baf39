// Reads arbitrary bytes as an initialisation file ("[section]" headers, "name=value" lines).
// The first line of the input names the section and the key looked up (split at the first '/'),
// the rest is the file. The value must come back terminated and cut to every buffer size tried.
#include "../grid_formats/scratch_file.h"

#include "platform/win32/private_profile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz_profile_file {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace fuzz_profile_file

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*>(data);
    const auto* end = static_cast<const char*>(std::memchr(text, '\n', size));
    const std::string query(text, end != nullptr ? end : text + size);
    const size_t rest = end != nullptr ? static_cast<size_t>(end + 1 - text) : size;
    const std::string& path = fuzz_scratch::write(data + rest, size - rest);
    const size_t slash = query.find('/');
    const std::string section = query.substr(0, slash);
    const std::string key = slash == std::string::npos ? std::string() : query.substr(slash + 1);
    for (const DWORD buffer_size : {DWORD{1}, DWORD{2}, DWORD{8}, DWORD{4096}}) {
        std::vector<char> buffer(buffer_size + 1, '\x7f');
        const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "  fallback ", buffer.data(),
                                                 buffer_size, path.c_str());
        fuzz_profile_file::check(n < buffer_size);
        fuzz_profile_file::check(buffer[n] == '\0' && buffer[buffer_size] == '\x7f');
    }
    char small[4];
    GetPrivateProfileStringA(section.c_str(), key.c_str(), nullptr, small, sizeof small, path.c_str());
    GetPrivateProfileStringA(nullptr, key.c_str(), "x", small, sizeof small, path.c_str());
    return 0;
}
