// Reads arbitrary bytes as a program's version record text and asks every kind of query.
#include "foundation/system/version_records.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VS_FIXEDFILEINFO fixed{};
    VerQueryFixed(data, size, fixed);
    std::vector<std::pair<WORD, WORD>> translations;
    if (VerQueryTranslations(data, size, translations)) {
        char block[9];
        std::snprintf(block, sizeof(block), "%04x%04x", translations[0].first, translations[0].second);
        std::string value;
        VerQueryString(data, size, std::string("\\StringFileInfo\\") + block + "\\ProductName", value);
    }
    std::string value;
    VerQueryString(data, size, "\\StringFileInfo\\040904b0\\CompanyName", value);
    return 0;
}
