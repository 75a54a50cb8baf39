// A sound-velocity profile from the set-up's header records and back: one profile header
// record (RecId 193, 136 bytes) and its point records (RecId 194, 32 bytes).
#pragma once

#include "models/svp/velocity_profile.h"

class CHdrList;
class CHdrSubList;

namespace Vexlo::Svp {

inline constexpr int32_t kProfileHeaderRecId = 193;
inline constexpr uint32_t kProfileHeaderSize = 136;
inline constexpr int32_t kProfilePointRecId = 194;
inline constexpr uint32_t kProfilePointSize = 32;

// Fills the profile from the first header record and the point records of its profile id, in
// list order; with `sort` the points are sorted by depth. False, the profile untouched, without
// a header record.
bool LoadVelocityProfile(CVelocityProfile& profile, const CHdrSubList& headers, const CHdrSubList& points, bool sort);
// The same from the list's records of the two kinds; the profile is cleared first.
bool LoadVelocityProfileFromHeaderList(CVelocityProfile& profile, const CHdrList& list, bool sort);
// Replaces the list's profile records by the profile (sorted by depth first).
void StoreVelocityProfile(CHdrList& list, CVelocityProfile& profile);

} // namespace Vexlo::Svp
