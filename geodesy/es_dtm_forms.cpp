/*
 * Converts echosounder DTM definition records between their byte layouts by way of a local
 * sEsDtmDef: a source not already in that current form is first brought to it, then converted down
 * to the layout asked for.
 */
#include "geodesy/es_dtm_forms.h"

#include "setup/deflists/es_dtm_records.h"

#include <cstring>

namespace {

uint16_t RecordVersion(const uint8_t* record)
{
    // Copied out because a byte pointer need not be aligned for a uint16.
    uint16_t v = 0;
    std::memcpy(&v, record + 4, sizeof v);
    return v;
}

} // namespace

int32_t EsDtmDefinitionToCommon(uint8_t* common, const uint8_t* source, int32_t version)
{
    if (common == nullptr || source == nullptr || (version != 1 && version != 2)) {
        return -1;
    }
    const int32_t found = RecordVersion(source);
    if (found != version) {
        // A version 2 record asked for as version 1 gives 2 - 1 = 1.
        return found - version;
    }
    sEsDtmDef current{};
    if (version == 1) {
        UpgradeEsDtmDef768(current, source);
    } else {
        std::memcpy(&current, source, sizeof current);
    }
    return ConvertEsDtmDef968To568(common, current) == 0 ? 0 : -1;
}

void EsDtmDefinitionFromCommon(uint8_t* version1, const uint8_t* common)
{
    if (version1 == nullptr || common == nullptr) {
        return;
    }
    sEsDtmDef current{};
    UpgradeEsDtmDef568(current, common);
    // The upgrade always gives version 2, which the conversion takes.
    ConvertEsDtmDef968To768(version1, current);
}

int32_t EsDtmDefinitionV2ToV1(uint8_t* version1, const sEsDtmDef& source)
{
    return version1 == nullptr ? -1 : ConvertEsDtmDef968To768(version1, source);
}
