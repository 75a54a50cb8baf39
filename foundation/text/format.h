// Moved to foundation/base/format.h; this path forwards there until every caller includes the new one.
#pragma once

#include "foundation/base/format.h"
