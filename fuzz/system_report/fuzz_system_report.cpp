// Reads arbitrary bytes as the system-information report that is joined into the system report.
#include "foundation/system/support_information.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text;
    DecodeSystemInfoReport(std::string(reinterpret_cast<const char*>(data), size), text);
    return 0;
}
