// Moved to foundation/system/suite_folders.h; this path forwards there until every caller includes the new one.
#pragma once

#include "foundation/system/suite_folders.h"
