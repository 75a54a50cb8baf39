// Moved to foundation/base/unicode.h; this path forwards there until every caller includes the new one.
#pragma once

#include "foundation/base/unicode.h"
