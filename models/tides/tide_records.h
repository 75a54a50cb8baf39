// Helpers shared by the readers of the tide records.
#pragma once

#include "foundation/archive/archive.h"

#include <cstdint>
#include <string>

namespace Vexlo::Tides {

// Fails the archive with code 7 and "Unsupported version in <function>".
[[noreturn]] inline void fail_unsupported_version(IArchive& archive, const char* function)
{
    const std::string message = std::string("Unsupported version in ") + function;
    archive.fail(7, message);
    throw IArchiveException(7, message); // fail never returns; the compiler cannot see that through the call
}

// Reads the int32 version of a record and fails unless it lies in [lowest, highest].
inline int32_t read_version(IArchive& archive, int32_t lowest, int32_t highest, const char* function)
{
    int32_t version = 0;
    archive.read_int32(version);
    if (version < lowest || version > highest) {
        fail_unsupported_version(archive, function);
    }
    return version;
}

} // namespace Vexlo::Tides
