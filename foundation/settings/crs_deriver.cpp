/*
 * Keeps one process-wide conversion function in an atomic pointer, so registering and calling it
 * may overlap between threads.
 */
#include "foundation/settings/crs_deriver.h"

#include <atomic>

namespace {
std::atomic<CrsWktDeriver> g_deriver{nullptr};
}

void SetCrsWktDeriver(CrsWktDeriver deriver) { g_deriver.store(deriver); }

std::string derive_crs_wkt(const std::string& geodetic_db_file)
{
    const CrsWktDeriver deriver = g_deriver.load();
    return deriver ? deriver(geodetic_db_file) : std::string();
}
