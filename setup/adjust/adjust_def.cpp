/*
 * Keeps one computation's parameter record and its list of observation entries, and answers
 * questions about them. The definition owns its entries and deletes them, while the object,
 * system, observation and node lists are only borrowed through SetLists. Entries come in through
 * AddObservation, which refuses a second entry for an observation id, normalises the mode, raises
 * the time limits and renews the kind flags. A usage change goes through set_usage, which creates
 * a missing entry, propagates the change and then looks after the primary system. The questions
 * and comparisons walk the entry list linearly, and many of them count used entries alone.
 */
#include "setup/adjust/adjust_def.h"

#include "platform/mfc/exceptions.h"
#include "setup/adjust/adjust_type_tests.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/deflists/setup_enums.h"
#include "setup/deflists/sys_def_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace adjust_types;

namespace {

// strcmp and memcmp promise only the sign of their result, so it is reduced to -1, 0 or 1; this
// keeps it apart from the codes 888 and 999 used in the comparisons.
int sign_of(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

void set_name(sAdjDef& r, const char* name)
{
    // The whole field is cleared first, so a null name gives an empty one and no bytes of an
    // earlier, longer name remain.
    std::memset(r.szName, 0, sizeof r.szName);
    if (name) {
        std::strncpy(r.szName, name, sAdjDef::kNameLength);
    }
}

} // namespace

// ---- construction ----

CAdjustDef::CAdjustDef() { InitParametersNamed(m_def, 0, nullptr); }

CAdjustDef::CAdjustDef(const char* name) { InitParametersNamed(m_def, 0, name); }

CAdjustDef::CAdjustDef(int32_t id, const char* name) { InitParametersNamed(m_def, id, name); }

// MFC's CObject cannot be copied, so the base is default-constructed. The member initialisers give
// an empty list and null references, which the assignment then fills.
CAdjustDef::CAdjustDef(const CAdjustDef& other) : CObject() { *this = other; }

CAdjustDef& CAdjustDef::operator=(const CAdjustDef& other)
{
    // Needed before Reset, which would otherwise delete the very entries that are about to be
    // copied.
    if (this == &other) {
        return *this;
    }
    // Also clears the list references, and they are not taken over from the other definition: call
    // SetLists on the copy before using operations that need them.
    Reset();
    m_def = other.m_def;
    for (POSITION p = other.m_entries.GetHeadPosition(); p;) {
        // A new entry object for each one, because both definitions delete their own entries.
        m_entries.AddTail(new sAdjObs(*other.m_entries.GetNext(p)));
    }
    return *this;
}

CAdjustDef::~CAdjustDef() { free_entries(); }

void CAdjustDef::InitParameters(sAdjDef& r)
{
    // Clears the fields not set below as well, so a record can be initialised over old contents.
    std::memset(&r, 0, sizeof r);
    r.dwOptions |= 0x11;
    r.nPrimarySystem = -1;
    r.nLevel = 2;
    r.nValue72 = 10;
    r.nValue76 = 1;
    r.fValue80 = 80.0f;
    // No priority. Together with level 2 this already satisfies the level rule in Validate, which
    // leaves such a record's level alone.
    r.fValue84 = 1.0f;
    r.fMinTimeLimit = 0.0f;
    r.fTimeLimit = 0.0f;
    r.ref.SetDefault();
    r.nPriority = -1;
    r.byValue172 = 10;
}

void CAdjustDef::InitParametersNamed(sAdjDef& r, int32_t id, const char* name)
{
    // Must come first, since it wipes the record and would erase the name and id.
    InitParameters(r);
    set_name(r, name);
    r.nId = id;
    r.dwKinds = 0;
}

void CAdjustDef::InitParametersFrom(sAdjDef& r, const sAdjDef* source)
{
    InitParameters(r);
    if (source) {
        r = *source;
    }
}

void CAdjustDef::ValidateReferenceBlock(sAdjReference& ref)
{
    // Runs before the position test below, so that a block filled in here can still lose its
    // option 25 there.
    if (ref.bySet == 0) {
        ref.bySet = 1;
        ref.byCoordType = 2;
        ref.byOption = 25;
    }
    if (ref.nRange < 1) {
        ref.nRange = 10000;
        ref.nVesselObject = -2;
    }
    // Holds for a length strictly between 5371000 and 7371000. An all-zero position has length 0,
    // which is 6371000 away, so its option stays as it is; a length of 6378000 is 7000 away and
    // clears it.
    if (ref.byCoordType == 2 && ref.byOption != 0 && std::fabs(ref.Length3D() - 6371000.0) < 1000000.0) {
        ref.byOption = 0;
    }
}

void CAdjustDef::Validate(sAdjDef& r)
{
    // 5 and 60 themselves are kept; 4.9 and 61 both become 0, so a value is dropped rather than
    // moved to the nearer bound.
    auto limit = [](float& x) {
        if (x < 5.0f || x > 60.0f) {
            x = 0.0f;
        }
    };
    limit(r.fMinTimeLimit);
    limit(r.fTimeLimit);
    // A priority of 0 or more forces level 0, and without one level 0 is not allowed: priority 3
    // with level 2 gives level 0, priority -1 with level 0 gives 1, and priority -1 with level 2
    // stays 2.
    if (r.nPriority >= 0) {
        r.nLevel = 0;
    } else if (r.nLevel == 0) {
        r.nLevel = 1;
    }
    ValidateReferenceBlock(r.ref);
}

void CAdjustDef::free_entries()
{
    while (!m_entries.IsEmpty()) {
        delete m_entries.RemoveHead();
    }
}

// Leaves zeros, not the defaults of InitParameters: the primary system and priority become 0
// rather than -1. SetNameAndId brings the defaults back.
void CAdjustDef::Reset()
{
    m_pObjects = nullptr;
    m_pSystems = nullptr;
    m_pObservations = nullptr;
    m_pNodes = nullptr;
    m_pFilters = nullptr;
    m_pTideSources = nullptr;
    free_entries();
    std::memset(&m_def, 0, sizeof m_def);
}

void CAdjustDef::SetLists(CObjDefList* objects, CSysDefList* systems, CObsDefList* observations, CNodeDefList* nodes,
                          IPositionFilterList* filters, const ITideObservationSources* tide_sources)
{
    // Only the pointers are kept. The lists stay the caller's and must outlive their use here; the
    // destructor does not touch them.
    m_pObjects = objects;
    m_pSystems = systems;
    m_pObservations = observations;
    m_pNodes = nodes;
    m_pFilters = filters;
    m_pTideSources = tide_sources;
}

// Puts every other parameter back to its default too, so set the name and id before the rest.
// Entries and list references stay, but the kind flags are 0 until the next
// UpdateObservationKinds.
void CAdjustDef::SetNameAndId(int32_t id, const char* name) { InitParametersNamed(m_def, id, name); }

// ---- entries ----

std::vector<sAdjObs*> CAdjustDef::entry_snapshot() const
{
    // Copies the pointers so that a caller can loop while the list itself changes. The entries
    // still belong to the definition, and a pointer is dead once its entry has been removed.
    std::vector<sAdjObs*> out;
    out.reserve(static_cast<size_t>(m_entries.GetCount()));
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        out.push_back(m_entries.GetNext(p));
    }
    return out;
}

sAdjObs* CAdjustDef::FindObservationById(int32_t id) const
{
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        sAdjObs* e = m_entries.GetNext(p);
        // Matches by id, not by pointer, so another record of the same observation finds the entry
        // as well. Entries without an observation cannot be found this way.
        if (e->pObs && e->pObs->nId == id) {
            return e;
        }
    }
    return nullptr;
}

sAdjObs* CAdjustDef::FindObservation(const sObsDef* observation) const
{
    return observation ? FindObservationById(observation->nId) : nullptr;
}

// Brings the two low hex digits of the mode to permitted values and leaves the higher bits alone.
// For example, 0x35 has the high digit 3, which becomes 2, and the low digit 5, which becomes 0,
// giving 0x20; with an observation of type 68 the low digit then becomes 1, giving 0x21.
void CAdjustDef::NormaliseObservationMode(sAdjObs* entry, const sObsDef* observation)
{
    if (!entry) {
        return;
    }
    uint32_t mode = entry->rec.dwMode;
    const uint32_t high = mode & 0xF0u;
    if (high != 0x10 && high != 0x20 && high != 0x40 && high != 0x80) {
        mode = (mode & ~0xF0u) | 0x20u;
    }
    uint32_t m = mode & 0xFu;
    if (m != 0 && m != 1 && m != 2 && m != 4) {
        m = 0;
    }
    if (observation) {
        const int32_t t = observation->nType;
        if (in(t, 30, 32) || t == 68 || t == 69) {
            if (m == 0) {
                m = 1;
            }
        } else if (t == 40) {
            // For type 40 a low digit of 0 survives only with a non-zero standard deviation; 4 is
            // always replaced, while 1 and 2 stay.
            if (m == 4 || (m == 0 && entry->rec.fStdDev == 0.0f)) {
                m = 1;
            }
        }
    }
    entry->rec.dwMode = (mode & ~0xFu) | m;
}

int CAdjustDef::AddObservation(sAdjObs* entry)
{
    // On 0 the entry has not been taken over and the caller must still delete it. An entry without
    // an observation is accepted, as there is no id to clash with.
    if (!entry || (entry->pObs && FindObservationById(entry->pObs->nId))) {
        return 0;
    }
    m_entries.AddTail(entry);
    NormaliseObservationMode(entry, entry->pObs);
    RaiseTimeLimits(entry);
    // Last, because the flags are worked out from the list and must include the new entry.
    UpdateObservationKinds();
    return 1;
}

sAdjObs* CAdjustDef::MakeObservationEntry(const sObsDef* observation) const
{
    auto* e = new sAdjObs;
    e->SetDefault();
    if (observation) {
        e->InitFromObservation(*observation, true, false);
    }
    return e;
}

// Finds the entry or creates and adds one, so the returned pointer belongs to the definition and
// the caller must not delete it.
sAdjObs* CAdjustDef::ensure_entry(const sObsDef* observation)
{
    if (!observation) {
        return nullptr;
    }
    if (sAdjObs* e = FindObservation(observation)) {
        return e;
    }
    sAdjObs* e = MakeObservationEntry(observation);
    // A refused entry is still owned here, so it is deleted and the one already in the list is
    // returned.
    if (!AddObservation(e)) {
        delete e;
        return FindObservation(observation);
    }
    return e;
}

void CAdjustDef::set_usage(const sObsDef* observation, int32_t usage)
{
    sAdjObs* e = ensure_entry(observation);
    // The same usage ends the work here, so nothing is propagated. This also holds for a new entry
    // that starts out with the requested usage.
    if (!e || e->rec.nUsage == usage) {
        return;
    }
    e->rec.nUsage = usage;
    if (usage == sAdjObsEntry::kUsed) {
        RaiseTimeLimits(e);
    }
    // Comes after the new usage is stored, so the rules see the changed state; the primary system
    // is checked only once they have run.
    PropagateObservationChange(observation);
    if (usage == sAdjObsEntry::kUsed) {
        keep_primary_system();
    }
}

void CAdjustDef::UseObservation(const sObsDef* observation) { set_usage(observation, sAdjObsEntry::kUsed); }
void CAdjustDef::StandbyObservation(const sObsDef* observation) { set_usage(observation, sAdjObsEntry::kStandby); }
void CAdjustDef::ExcludeObservation(const sObsDef* observation) { set_usage(observation, sAdjObsEntry::kExcluded); }

// Keeps the current primary system while a used positioning observation belongs to it. Otherwise
// the first position system in list order that has one takes over; if there is none, the old id
// stays.
void CAdjustDef::keep_primary_system()
{
    if (!m_pSystems) {
        return;
    }
    const sSysDef* primary = m_pSystems->Find(m_def.nPrimarySystem);
    if (primary && UsesSystem(primary, 0, true)) {
        return;
    }
    for (POSITION p = m_pSystems->GetHeadPosition(); p;) {
        const sSysDef* s = m_pSystems->GetNextRecord(p);
        if (IsPositionSystemType(s) && UsesSystem(s, 0, true)) {
            m_def.nPrimarySystem = s->nSystemId;
            return;
        }
    }
}

int CAdjustDef::AddExcludedObservation(const sObsDef* observation, const sAdjObs* template_entry)
{
    if (!observation || FindObservation(observation)) {
        return 0;
    }
    sAdjObs* e = MakeObservationEntry(observation);
    if (template_entry) {
        // Takes the values but not the links of the template. The usage must be set after this
        // copy, which would overwrite it with the template's.
        e->rec = template_entry->rec;
    }
    e->rec.nUsage = sAdjObsEntry::kExcluded;
    if (!AddObservation(e)) {
        delete e;
        return 0;
    }
    return 1;
}

void CAdjustDef::RemoveAllObservations()
{
    free_entries();
    UpdateObservationKinds();
}

void CAdjustDef::RemoveObservationAt(POSITION position)
{
    if (!position) {
        AfxThrowInvalidArgException();
    }
    // The entry is fetched before RemoveAt, because the position is no longer valid afterwards.
    sAdjObs* e = m_entries.GetAt(position);
    m_entries.RemoveAt(position);
    delete e;
    UpdateObservationKinds();
}

void CAdjustDef::RemoveObservation(const sObsDef* observation)
{
    if (!observation) {
        return;
    }
    // The id is read once before anything is deleted, so the loop does not depend on the record
    // behind the argument.
    const int32_t id = observation->nId;
    bool removed = false;
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        const POSITION here = p;
        // GetNext moves p on before the node at `here` is removed, so the walk can go on safely
        // past a removal.
        sAdjObs* e = m_entries.GetNext(p);
        if (e->pObs && e->pObs->nId == id) {
            m_entries.RemoveAt(here);
            delete e;
            removed = true;
        }
    }
    if (removed) {
        UpdateObservationKinds();
    }
}

void CAdjustDef::RemoveEntry(const sAdjObs* entry)
{
    if (entry && entry->pObs) {
        // Removal goes by observation id, so the argument may be an entry of another definition.
        // An entry without an observation is left in place.
        RemoveObservation(entry->pObs);
    }
}

// These three tests are false for null and for an entry without an observation, so callers may use
// pObs without checking it once one of them holds.
bool CAdjustDef::IsEntryUsed(const sAdjObs* e) { return e && e->pObs && e->rec.nUsage == sAdjObsEntry::kUsed; }
bool CAdjustDef::IsEntryStandby(const sAdjObs* e) { return e && e->pObs && e->rec.nUsage == sAdjObsEntry::kStandby; }
bool CAdjustDef::IsEntryExcluded(const sAdjObs* e) { return e && e->pObs && e->rec.nUsage == sAdjObsEntry::kExcluded; }

bool CAdjustDef::IsObservationUsed(const sObsDef* o) const { return IsEntryUsed(FindObservation(o)); }
bool CAdjustDef::IsObservationStandby(const sObsDef* o) const { return IsEntryStandby(FindObservation(o)); }
bool CAdjustDef::IsObservationExcluded(const sObsDef* o) const { return IsEntryExcluded(FindObservation(o)); }

bool CAdjustDef::IsObservationIdUsed(int32_t id) const { return id > 0 && IsEntryUsed(FindObservationById(id)); }

uint32_t CAdjustDef::UpdateObservationKinds()
{
    uint32_t kinds = 0;
    // Stops as soon as both flags are set, since further entries cannot add anything.
    for (POSITION p = m_entries.GetHeadPosition(); p && kinds != 3;) {
        const sAdjObs* e = m_entries.GetNext(p);
        if (!IsEntryUsed(e)) {
            continue;
        }
        if (IsGpsObs(e->pObs)) {
            kinds |= sAdjDef::kKindGps;
        } else if (IsDifferentialCorrectionObs(e->pObs)) {
            kinds |= sAdjDef::kKindDifferential;
        }
    }
    // Replaces only the two lowest bits and keeps the others in the record.
    m_def.dwKinds = (m_def.dwKinds & ~3u) | kinds;
    return kinds;
}

// ---- questions ----

const sNodeDef* CAdjustDef::from_node_of(const sObsDef* o, const CNodeDefList* nodes) const
{
    return o && nodes ? nodes->Find(o->nNodeA) : nullptr;
}

const sNodeDef* CAdjustDef::to_node_of(const sObsDef* o, const CNodeDefList* nodes) const
{
    return o && nodes ? nodes->Find(o->nNodeB) : nullptr;
}

int32_t CAdjustDef::from_object_of(const sObsDef* o, const CNodeDefList* nodes) const
{
    const sNodeDef* n = from_node_of(o, nodes);
    // -1 stands for no node, be it a missing observation, list or node.
    return n ? n->nObjectId : -1;
}

int32_t CAdjustDef::to_object_of(const sObsDef* o, const CNodeDefList* nodes) const
{
    const sNodeDef* n = to_node_of(o, nodes);
    return n ? n->nObjectId : -1;
}

bool CAdjustDef::IsPositioningOrBundle(const sObsDef* o) const
{
    if (!o) {
        return false;
    }
    if (IsPositioningObs(o)) {
        return true;
    }
    // The bundle test needs all three lists. Before SetLists supplies them, only observations that
    // are positioning by themselves count.
    return m_pNodes && m_pObjects && m_pSystems && IsBundleObs(o, m_pNodes, m_pObjects, m_pSystems);
}

bool CAdjustDef::counts_for_positioning(const sObsDef* o) const { return IsPositioningOrBundle(o); }

// Counts entries of every usage, standby and excluded ones included; UsesNodeFiltered is the form
// that looks at used entries only.
bool CAdjustDef::UsesNode(int32_t node_id, bool include_offsets) const
{
    if (node_id <= 0) {
        return false;
    }
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        const sObsDef* o = m_entries.GetNext(p)->pObs;
        if (!o || (o->nNodeA != node_id && o->nNodeB != node_id)) {
            continue;
        }
        if (include_offsets || !IsOffsetObs(o)) {
            return true;
        }
    }
    return false;
}

bool CAdjustDef::UsesNodeFiltered(int32_t node_id, bool include_offsets, bool positioning_only) const
{
    if (node_id <= 0) {
        return false;
    }
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        const sAdjObs* e = m_entries.GetNext(p);
        if (!IsEntryUsed(e)) {
            continue;
        }
        const sObsDef* o = e->pObs;
        if (o->nNodeA != node_id && o->nNodeB != node_id) {
            continue;
        }
        if (!include_offsets && IsOffsetObs(o)) {
            continue;
        }
        if (positioning_only && !counts_for_positioning(o)) {
            continue;
        }
        return true;
    }
    return false;
}

bool CAdjustDef::UsesSystemId(int32_t system_id, int32_t object_id, bool positioning_only) const
{
    if (system_id <= 0) {
        return false;
    }
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        const sAdjObs* e = m_entries.GetNext(p);
        if (!IsEntryUsed(e) || e->pObs->nSystemId != system_id) {
            continue;
        }
        if (positioning_only && !counts_for_positioning(e->pObs)) {
            continue;
        }
        // An object id below 1 means any object, which is how the primary system checks call this.
        // Otherwise one end of the observation must lie on the object.
        if (object_id >= 1) {
            // The entry's own node links, else the observation's nodes in the definition's list.
            const sNodeDef* a = e->pFromNode ? e->pFromNode : from_node_of(e->pObs, m_pNodes);
            const sNodeDef* b = e->pToNode ? e->pToNode : to_node_of(e->pObs, m_pNodes);
            if (!((a && a->nObjectId == object_id) || (b && b->nObjectId == object_id))) {
                continue;
            }
        }
        return true;
    }
    return false;
}

bool CAdjustDef::UsesSystem(const sSysDef* system, int32_t object_id, bool positioning_only) const
{
    return system && UsesSystemId(system->nSystemId, object_id, positioning_only);
}

namespace {

// Skips entries without an observation, so the tests passed in can read pObs directly.
template <typename Test> bool any_entry(const CAdjustDef::EntryList& entries, Test test)
{
    for (POSITION p = entries.GetHeadPosition(); p;) {
        const sAdjObs* e = entries.GetNext(p);
        if (e->pObs && test(*e)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool CAdjustDef::HasStandbyForSystem(const sSysDef* system, bool positioning_only) const
{
    return system && system->nSystemId > 0 && any_entry(m_entries, [&](const sAdjObs& e) {
               return e.rec.nUsage == sAdjObsEntry::kStandby && e.pObs->nSystemId == system->nSystemId &&
                      (!positioning_only || counts_for_positioning(e.pObs));
           });
}

bool CAdjustDef::HasExcludedForSystem(const sSysDef* system, bool positioning_only) const
{
    return system && system->nSystemId > 0 && any_entry(m_entries, [&](const sAdjObs& e) {
               return e.rec.nUsage == sAdjObsEntry::kExcluded && e.pObs->nSystemId == system->nSystemId &&
                      (!positioning_only || counts_for_positioning(e.pObs));
           });
}

// Any usage counts here, even excluded; the next method asks the same of used entries only.
bool CAdjustDef::HasObservationOfTypeForSystem(int32_t system_id, int32_t type) const
{
    return system_id > 0 && any_entry(m_entries, [&](const sAdjObs& e) {
               return e.pObs->nSystemId == system_id && e.pObs->nType == type;
           });
}

bool CAdjustDef::HasUsedObservationOfTypeForSystem(int32_t system_id, int32_t type) const
{
    return system_id > 0 && any_entry(m_entries, [&](const sAdjObs& e) {
               return e.rec.nUsage == sAdjObsEntry::kUsed && e.pObs->nSystemId == system_id && e.pObs->nType == type;
           });
}

bool CAdjustDef::SystemHasHeightSource(int32_t system_id) const
{
    return system_id > 0 && any_entry(m_entries, [&](const sAdjObs& e) {
               return e.rec.nUsage == sAdjObsEntry::kUsed && e.pObs->nSystemId == system_id && IsHeightAiding(e.pObs);
           });
}

bool CAdjustDef::SystemHasAnyHeight(int32_t system_id) const
{
    return system_id > 0 && any_entry(m_entries, [&](const sAdjObs& e) {
               return e.rec.nUsage == sAdjObsEntry::kUsed && e.pObs->nSystemId == system_id && IsHeight(e.pObs);
           });
}

// The height source is tested first, so a system that has both a source and another height gives
// 1.
int CAdjustDef::GetSystemHeightState(int32_t system_id) const
{
    if (SystemHasHeightSource(system_id)) {
        return 1;
    }
    return SystemHasAnyHeight(system_id) ? 0 : -1;
}

// ---- primary system and limits ----

bool CAdjustDef::IsPositionSystemType(const sSysDef* s)
{
    return s && (s->nType == 2 || s->nType == 10 || s->nType == 11 || s->nType == 12);
}

bool CAdjustDef::IsPrimarySystem(const sSysDef* system) const
{
    return system && system->nSystemId == m_def.nPrimarySystem;
}

// With `search` false this only reports whether the current primary system is still in use. With
// true it may change the primary system to the first suitable one in list order.
bool CAdjustDef::EnsurePrimarySystem(bool search)
{
    if (!m_pSystems) {
        return false;
    }
    const sSysDef* primary = m_pSystems->Find(m_def.nPrimarySystem);
    if (primary && UsesSystem(primary, 0, true)) {
        return true;
    }
    if (!search) {
        return false;
    }
    for (POSITION p = m_pSystems->GetHeadPosition(); p;) {
        const sSysDef* s = m_pSystems->GetNextRecord(p);
        if (IsPositionSystemType(s) && UsesSystem(s, 0, true)) {
            m_def.nPrimarySystem = s->nSystemId;
            return true;
        }
    }
    return false;
}

void CAdjustDef::RaiseEntryTimeLimits(sAdjObs* entry, float limit) const
{
    if (!entry) {
        return;
    }
    // 0 asks for the definition's own minimum. If that is 0 as well, the test below cannot hold
    // and nothing changes.
    if (limit == 0.0f) {
        limit = std::max(m_def.fMinTimeLimit, 0.0f);
    }
    // Only a limit that is set is raised: with a minimum of 20, a limit of 8 becomes 20, while 30
    // and 0 stay. The second limit is set along with the first, and only if it is itself above 0.
    if (entry->rec.fTimeLimit > 0.0f && entry->rec.fTimeLimit < limit) {
        entry->rec.fTimeLimit = limit;
        if (entry->rec.fSecondTimeLimit > 0.0f) {
            entry->rec.fSecondTimeLimit = limit;
        }
    }
}

void CAdjustDef::RaiseTimeLimits(sAdjObs* entry) const { RaiseEntryTimeLimits(entry, 0.0f); }

// An observation without an entry gives null here, which RaiseEntryTimeLimits ignores.
void CAdjustDef::RaiseObservationTimeLimits(const sObsDef* observation) { RaiseTimeLimits(FindObservation(observation)); }

float CAdjustDef::GetMaxTimeLimitForType(int32_t type, bool require_positive, bool used_only) const
{
    bool matched = false;
    float best = 0.0f;
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        const sAdjObs* e = m_entries.GetNext(p);
        if (!e->pObs || e->pObs->nType != type || (used_only && e->rec.nUsage != sAdjObsEntry::kUsed)) {
            continue;
        }
        matched = true;
        if (e->rec.fTimeLimit <= 0.0f) {
            // One matching entry without a limit decides the result, wherever it stands in the
            // list. With limits 0, 12 and 30 the answer is 0 when `require_positive` is set and 30
            // when it is not.
            if (require_positive) {
                return 0.0f;
            }
            continue;
        }
        best = std::max(best, e->rec.fTimeLimit);
    }
    // The type's default is used only when no entry matched; if entries matched but none has a
    // limit, the result is 0.
    return matched ? best : GetDefaultObsTimeLimit(type);
}

float CAdjustDef::GetMinTimeLimitForType(int32_t type, bool require_positive, bool used_only) const
{
    bool found = false;
    float best = 0.0f;
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        const sAdjObs* e = m_entries.GetNext(p);
        if (!e->pObs || e->pObs->nType != type || (used_only && e->rec.nUsage != sAdjObsEntry::kUsed)) {
            continue;
        }
        if (e->rec.fTimeLimit <= 0.0f) {
            if (require_positive) {
                return 0.0f;
            }
            continue;
        }
        if (!found || e->rec.fTimeLimit < best) {
            best = e->rec.fTimeLimit;
        }
        found = true;
    }
    // Differs from the maximum: only entries with a limit above 0 count as found, so matching
    // entries without one lead to the type's default. Limits 0, 12 and 30 give 12.
    return found ? best : GetDefaultObsTimeLimit(type);
}

// ---- comparison ----

int CAdjustDef::CompareParameters(const CAdjustDef& other) const
{
    const sAdjDef& a = m_def;
    const sAdjDef& b = other.m_def;
    // One byte longer than the field and zero-filled, so strcmp finds an end even when the name
    // fills its field completely.
    char na[sizeof a.szName + 1] = {};
    char nb[sizeof b.szName + 1] = {};
    std::memcpy(na, a.szName, sizeof a.szName);
    std::memcpy(nb, b.szName, sizeof b.szName);
    if (const int c = std::strcmp(na, nb); c != 0) {
        return sign_of(c);
    }
    // 999 and 888 say only that something differs and which group it is in; they give no order,
    // unlike the sign returned for the texts. Floats are compared exactly, with no tolerance.
    if (a.nId != b.nId || a.nPrimarySystem != b.nPrimarySystem || a.nLevel != b.nLevel || a.dwKinds != b.dwKinds ||
        a.dwOptions != b.dwOptions || a.nValue72 != b.nValue72 || a.nValue76 != b.nValue76 ||
        a.fValue80 != b.fValue80 || a.fValue84 != b.fValue84 || a.fMinTimeLimit != b.fMinTimeLimit ||
        a.fTimeLimit != b.fTimeLimit || a.nPriority != b.nPriority || a.byValue172 != b.byValue172) {
        return 999;
    }
    char ta[sizeof a.ref.szText + 1] = {};
    char tb[sizeof b.ref.szText + 1] = {};
    std::memcpy(ta, a.ref.szText, sizeof a.ref.szText);
    std::memcpy(tb, b.ref.szText, sizeof b.ref.szText);
    if (const int c = std::strcmp(ta, tb); c != 0) {
        return sign_of(c);
    }
    if (a.ref.nRange != b.ref.nRange || a.ref.nValue4 != b.ref.nValue4 || a.ref.nValue8 != b.ref.nValue8 ||
        a.ref.nVesselObject != b.ref.nVesselObject || a.ref.adPosition[0] != b.ref.adPosition[0] ||
        a.ref.adPosition[1] != b.ref.adPosition[1] || a.ref.adPosition[2] != b.ref.adPosition[2]) {
        return 888;
    }
    return 0;
}

namespace {

// The byte steps of one entry pair's comparison; 0 when equal. The caller has checked that
// both have their observation.
int compare_entry_bytes(const sAdjObs& a, const sAdjObs& b)
{
    // The byte counts and offsets in this function are tied to the record layouts, so moving or
    // adding fields changes what is compared. The sign follows byte order in memory, which need
    // not be numeric order.
    if (const int c = std::memcmp(&a.rec, &b.rec, 28); c != 0) {
        return sign_of(c);
    }
    if (const int c = std::memcmp(a.pObs, b.pObs, 236); c != 0) {
        return sign_of(c);
    }
    if ((a.pFromNode != nullptr) != (b.pFromNode != nullptr)) {
        return 0;
    }
    if (a.pFromNode) {
        if (const int c = std::memcmp(a.pFromNode, b.pFromNode, 124); c != 0) {
            return sign_of(c);
        }
    }
    if ((a.pToNode != nullptr) != (b.pToNode != nullptr)) {
        return 0;
    }
    if (a.pToNode) {
        if (const int c = std::memcmp(a.pToNode, b.pToNode, 124); c != 0) {
            return sign_of(c);
        }
    }
    // Continues at byte 44 and covers 32 bytes, up to byte 75; bytes 28 to 43 of the record take
    // no part.
    const auto* wa = reinterpret_cast<const uint8_t*>(&a.rec) + 44;
    const auto* wb = reinterpret_cast<const uint8_t*>(&b.rec) + 44;
    for (size_t i = 0; i < 32; i += 4) {
        uint32_t x = 0;
        uint32_t y = 0;
        std::memcpy(&x, wa + i, 4);
        std::memcpy(&y, wb + i, 4);
        // The words are compared as unsigned numbers, so a field holding a negative value ranks
        // above a positive one.
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

} // namespace

int CAdjustDef::CompareEntry(const sAdjObs* a, const sAdjObs* b)
{
    if (!a || !b) {
        // Two null entries are equal, and a single null gives 999.
        return a == b ? 0 : 999;
    }
    if ((a->pObs != nullptr) != (b->pObs != nullptr)) {
        return 0;
    }
    if (!a->pObs) {
        const int c = std::memcmp(&a->rec, &b->rec, 28);
        return sign_of(c);
    }
    return compare_entry_bytes(*a, *b);
}

int CAdjustDef::CompareEntries(const CAdjustDef& other) const
{
    // The difference in counts is returned as it is: 3 entries against 5 give -2.
    if (m_entries.GetCount() != other.m_entries.GetCount()) {
        return static_cast<int>(m_entries.GetCount() - other.m_entries.GetCount());
    }
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        const sAdjObs* e = m_entries.GetNext(p);
        if (!e->pObs) {
            continue;
        }
        // Pairs entries by observation id, so the order in the two lists does not matter. A found
        // partner is sure to have an observation, as compare_entry_bytes requires.
        const sAdjObs* o = other.FindObservationById(e->pObs->nId);
        if (!o) {
            return 999;
        }
        if (const int c = compare_entry_bytes(*e, *o); c != 0) {
            return c;
        }
    }
    return 0;
}

int CAdjustDef::Compare(const CAdjustDef& other) const
{
    // Entries come first, so the parameters are compared only when the entries give 0.
    if (const int c = CompareEntries(other); c != 0) {
        return c;
    }
    return CompareParameters(other);
}

int CAdjustDef::SetUsageUsed(int32_t* usage)
{
    if (!usage || *usage == sAdjObsEntry::kUsed) {
        return 0;
    }
    *usage = sAdjObsEntry::kUsed;
    return 1;
}

int CAdjustDef::SetUsageStandby(int32_t* usage)
{
    if (!usage || *usage == sAdjObsEntry::kStandby) {
        return 0;
    }
    *usage = sAdjObsEntry::kStandby;
    return 1;
}

int CAdjustDef::SetUsageExcluded(int32_t* usage)
{
    if (!usage || *usage == sAdjObsEntry::kExcluded) {
        return 0;
    }
    *usage = sAdjObsEntry::kExcluded;
    return 1;
}
