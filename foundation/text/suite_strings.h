// The suite's resource library: texts that the suite's programs share, addressed by number.
//
// The suite keeps these texts in a resource file of its own, which is not part of this program.
// This table holds the texts that this program's modules name by number; a number without a
// text here gives "Suite text <number>", so a missing text shows which one it is rather than
// an empty label.
#pragma once

#include "platform/mfc/cstring.h"

#include <cstdint>

CString SRES_GetString(uint32_t id);
