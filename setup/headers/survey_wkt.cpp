/*
 * Lets a registered function rewrite the geodetic header records from WKT text, then repairs the
 * records that depend on them, in a fixed order.
 */
#include "setup/headers/survey_wkt.h"

#include "setup/headers/hdr_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/sub_lists.h"
#include "setup/deflists/sys_def_list.h"

#include <atomic>

namespace {

std::atomic<SurveyWktApplier> g_applier{nullptr};

constexpr uint32_t kEllipsoidSize = 72;

} // namespace

void SetSurveyWktApplier(SurveyWktApplier applier) { g_applier.store(applier); }

bool ApplySurveyWkt(CHdrList& headers, CSysDefList& systems, bool check, const std::string* wkt)
{
    std::string text;
    if (wkt) {
        text = *wkt;
    } else {
        headers.GetWkt(text);
    }
    // Loaded once, so that the null test and the call below use the same pointer even if another
    // thread registers a new one meanwhile.
    const SurveyWktApplier applier = g_applier.load();
    if (text.empty() || !applier) {
        return false;
    }
    // Built before the applier replaces the records, because the remapping afterwards needs the
    // former ellipsoids.
    const CHdrSubList old_ellipsoids(setup_record::kEllipsoidRecId, headers, kEllipsoidSize);
    if (!applier(text, headers)) {
        return false;
    }
    headers.RemapEllipsoidReferences(old_ellipsoids);
    headers.CheckDatumShift();
    headers.SyncGnssSystems();
    if (check) {
        headers.CheckGnssPositions(systems);
        headers.CheckFixedNodeDatums();
    }
    headers.SetMetaDataFlag();
    return true;
}
