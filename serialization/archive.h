// Moved to serialization/core/archive.h; this path forwards there until every caller includes the new one.
#pragma once

#include "serialization/core/archive.h"
