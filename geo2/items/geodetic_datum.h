// Moved to geo2/operations/geodetic_datum.h; this path forwards there until every caller includes the new one.
#pragma once

#include "geo2/operations/geodetic_datum.h"
