// Reads arbitrary bytes as a text in whatever byte-order mark they carry.
#include "foundation/files/c_stream.h"
#include "foundation/base/unicode.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const std::string text = read_text(in);
        if (text.size() > size * 2 + 4) {
            __builtin_trap();
        }
    } catch (const Vexlo::utf_encoding_error&) {
    } catch (const std::runtime_error&) {
    }
    return 0;
}
