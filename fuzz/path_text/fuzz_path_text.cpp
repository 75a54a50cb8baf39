// Names and paths from outside, cleaned: a cleaned name is a valid name, and a cleaned path never
// climbs out of the folder it is put below.
#include "foundation/files/path_text.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_path_text {

bool has_parent_element(const std::string& path)
{
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_path_text;
    // Texts stop at their first zero byte, as C strings do.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string input = text.substr(0, text.find('\0'));
    for (bool replace : {true, false}) {
        const CString name = MakeValidFileName(input.c_str(), replace, '_');
        if (!name.IsEmpty() && !IsValidFileName(name)) {
            __builtin_trap();
        }
        const CString path = MakeValidPath(input.c_str(), replace, '_');
        if (has_parent_element(path.str())) {
            __builtin_trap();
        }
    }
    CString drive, folder, file, extension;
    SplitPath(input.c_str(), drive, folder, file, extension);
    (void)AbbreviatePath(input.c_str(), static_cast<int>(size % 40));
    (void)WithReplacedExtension(input.c_str(), "txt", "csv");
    // The whole input as a fixed-size path field of another program's record: taken when it
    // ends within the field, refused (with a bounded sample) when it fills it.
    std::string field_text;
    std::string shown;
    const bool ended = PathFieldText(reinterpret_cast<const char*>(data), size, field_text, shown);
    if (ended != (text.find('\0') != std::string::npos) || (ended && field_text != input) ||
        (!ended && (!field_text.empty() || shown.size() > 63 || shown.find('\0') != std::string::npos))) {
        __builtin_trap();
    }
    return 0;
}
