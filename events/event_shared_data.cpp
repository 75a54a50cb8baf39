/*
 * Creates the shared object and fills in its geodetic set-up.
 */
#include "events/event_shared_data.h"


#include <algorithm>
#include <cstring>

CEventSharedData& CEventSharedData::GetInstance()
{
    static CEventSharedData instance;
    return instance;
}

void CEventSharedData::SetGeodeticSetup(const void* data, size_t size)
{
    GeodeticSetup.fill(0);
    if (data != nullptr) {
        std::memcpy(GeodeticSetup.data(), data, std::min(size, GeodeticSetup.size()));
    }
    // Set for null data too: that counts as an all-zero set-up.
    m_bGeodeticSetup = true;
}
