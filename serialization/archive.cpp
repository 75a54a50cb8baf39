/*
 * Builds the archive exception, which carries its numeric code both as a field and inside the
 * message, and throws it from fail.
 */
#include "serialization/archive.h"

#include "foundation/text/format.h"

namespace Vexlo {

IArchiveException::IArchiveException(int32_t code_, const std::string& message)
    : code(code_), text(format_string("Vexlo archive exception: %s - code: \"%d\"", message.c_str(), code_))
{
}

void IArchive::fail(int32_t code, const std::string& message)
{
    throw IArchiveException(code, message);
}

} // namespace Vexlo
