// One computation definition of the set-up: one of the host's position computations, with its
// parameter record and one entry per observation that the computation knows, each used, on
// standby or excluded. Also the rules that keep the usage consistent with the network of
// observations, nodes, objects and systems when a set-up editor takes a system, object or
// observation into or out of the computation (adjust_topology.cpp).
//
// The driver builds definitions from the host's settings buffer (CAdjDefList::ReadFromIpc) and
// asks them UsesNode; everything else serves a host that edits the set-up. The operations that
// need the definition's list references (SetLists) do nothing and return false or 0 while a
// needed one is not set; the driver never sets them.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/object.h"
#include "setup/records/result_records.h"

#include <cstdint>
#include <map>
#include <vector>

class CObjDefList;
class CSysDefList;
class CObsDefList;
class CNodeDefList;
class CHdrList;
class CAdjDefList;

// The observation ids of the tide settings' observation sources (source type 1), in container
// order. Implemented over the tide settings of the models library, which stands above the
// set-up; a definition only reads these ids.
class ITideObservationSources {
public:
    virtual ~ITideObservationSources() = default;
    virtual std::vector<int32_t> ObservationSourceIds() const = 0;
};

// The position filter records of the set-up (264 bytes each: computation definition id at 8,
// object id at 12, time limit at 224 and long time limit at 232 as float64, seconds). The
// filter list of the set-up implements it; the definitions keep their objects' records in it.
class IPositionFilterList {
public:
    virtual ~IPositionFilterList() = default;
    // The record of the two ids; null when either is 0 or less or there is none.
    virtual uint8_t* FindFilter(int32_t computation_id, int32_t object_id) const = 0;
    virtual void RemoveFilter(uint8_t* record) = 0;
    // Appends a record with the defaults of a new filter and the two ids; returns it.
    virtual uint8_t* AddDefaultFilter(int32_t computation_id, int32_t object_id) = 0;
    // Appends a copy of 264 bytes; returns it.
    virtual uint8_t* AddFilterCopy(const uint8_t* record) = 0;
};

// Link-search options (16 bytes): word 0 bit 0 use Node Link records, bit 1 use observations
// that join two object nodes, bit 2 follow the links of linked objects; word 1 a direction mask
// (1: links whose first node lies on the start object; 2: links whose second node does); word 2
// bit 1 admit objects of every type.
struct LinkSearchOptions {
    int32_t anWords[3] = {0, 0, 0};
    uint8_t abyPad[4] = {0, 0, 0, 0};

    bool UseNodeLinks() const { return (anWords[0] & 1) != 0; }
    bool UseObservationLinks() const { return (anWords[0] & 2) != 0; }
    bool FollowLinks() const { return (anWords[0] & 4) != 0; }
    int32_t DirectionMask() const { return anWords[1]; }
    bool AdmitAllObjects() const { return (anWords[2] & 2) != 0; }
    LinkSearchOptions WithWord0(int32_t word0) const
    {
        LinkSearchOptions copy = *this;
        copy.anWords[0] = word0;
        return copy;
    }
};
static_assert(sizeof(LinkSearchOptions) == 16);

// Object id -> code: 1 and -1 for the two ends of a Node Link, 2 and -2 for those of an
// observation link; deeper in a recursive search -c and -c - 1 for an object reached through a
// mapped object of code c. Ordered by id, so that a search visits objects in a fixed order.
using CObjectLinkMap = std::map<int32_t, int32_t>;

class CAdjustDef : public CObject {
public:
    using EntryList = CList<sAdjObs*, sAdjObs*>;

    CAdjustDef();
    explicit CAdjustDef(const char* name);
    CAdjustDef(int32_t id, const char* name);
    CAdjustDef(const CAdjustDef& other);
    CAdjustDef& operator=(const CAdjustDef& other);
    ~CAdjustDef() override;

    // ---- the parameter record ----
    // The defaults of a new definition.
    static void InitParameters(sAdjDef& record);
    // The defaults from an all-zero record, the name cut to 49 characters, the id.
    static void InitParametersNamed(sAdjDef& record, int32_t id, const char* name);
    // The defaults, then all 176 bytes of the source when there is one.
    static void InitParametersFrom(sAdjDef& record, const sAdjDef* source);
    static void CopyParameters(sAdjDef& record, const sAdjDef& source) { record = source; }
    // Minimum and definition time limits outside 5..60 become 0; the level follows the
    // priority; a never-set reference block gets marker 1, ECEF and option 25; a range below 1
    // becomes 10000 with vessel object -2; an ECEF position near the earth's surface (within
    // 1000 km of 6371 km from the centre) clears the reference option.
    static void Validate(sAdjDef& record);
    static void ValidateReferenceBlock(sAdjReference& block);

    sAdjDef& Parameters() { return m_def; }
    const sAdjDef& Parameters() const { return m_def; }
    int32_t GetId() const { return m_def.nId; }
    int32_t GetLevel() const { return m_def.nLevel; }
    int32_t GetPriority() const { return m_def.nPriority; }

    // Clears the list references, frees every entry and zeroes the parameter record.
    void Reset();
    void SetLists(CObjDefList* objects, CSysDefList* systems, CObsDefList* observations, CNodeDefList* nodes,
                  IPositionFilterList* filters, const ITideObservationSources* tide_sources);
    void SetNameAndId(int32_t id, const char* name);

    // ---- entries ----
    // Takes the entry (returns 1) unless its observation has one already (0; the caller keeps
    // it). Normalises the mode, raises the time limits to the minimum and renews the kind flags.
    int AddObservation(sAdjObs* entry);
    // A new default entry made from the observation and linked to it (the caller owns it).
    sAdjObs* MakeObservationEntry(const sObsDef* observation) const;
    void UseObservation(const sObsDef* observation);
    void StandbyObservation(const sObsDef* observation);
    void ExcludeObservation(const sObsDef* observation);
    // A new excluded entry with the template's values (its links not); 0 when the observation
    // has an entry.
    int AddExcludedObservation(const sObsDef* observation, const sAdjObs* template_entry);
    void RemoveAllObservations();
    // Throws CInvalidArgException* for a null position.
    void RemoveObservationAt(POSITION position);
    void RemoveObservation(const sObsDef* observation);
    void RemoveEntry(const sAdjObs* entry);
    sAdjObs* FindObservation(const sObsDef* observation) const;
    sAdjObs* FindObservationById(int32_t id) const;
    bool HasObservation(const sObsDef* observation) const { return FindObservation(observation) != nullptr; }
    bool IsObservationUsed(const sObsDef* observation) const;
    bool IsObservationStandby(const sObsDef* observation) const;
    bool IsObservationExcluded(const sObsDef* observation) const;
    static bool IsEntryUsed(const sAdjObs* entry);
    static bool IsEntryStandby(const sAdjObs* entry);
    static bool IsEntryExcluded(const sAdjObs* entry);
    bool IsObservationIdUsed(int32_t id) const;
    // Bits 0 (a used GPS observation) and 1 (a used differential correction) of the kind flags.
    uint32_t UpdateObservationKinds();
    // Steps 3 and 4 of AddObservation on an entry that is not added.
    static void NormaliseObservationMode(sAdjObs* entry, const sObsDef* observation);
    static bool IsEntryValid(const sAdjObs* entry) { return entry && entry->pObs; }

    const EntryList& Entries() const { return m_entries; }
    int GetEntryCount() const { return static_cast<int>(m_entries.GetCount()); }

    // ---- questions on the observations (false for ids of 0 or less) ----
    bool UsesNode(int32_t node_id, bool include_offsets) const;
    bool UsesNodeFiltered(int32_t node_id, bool include_offsets, bool positioning_only) const;
    bool UsesSystem(const sSysDef* system, int32_t object_id, bool positioning_only) const;
    bool UsesSystemId(int32_t system_id, int32_t object_id, bool positioning_only) const;
    bool HasStandbyForSystem(const sSysDef* system, bool positioning_only) const;
    bool HasExcludedForSystem(const sSysDef* system, bool positioning_only) const;
    bool HasObservationOfTypeForSystem(int32_t system_id, int32_t type) const;
    bool HasUsedObservationOfTypeForSystem(int32_t system_id, int32_t type) const;
    bool SystemHasHeightSource(int32_t system_id) const;
    bool SystemHasAnyHeight(int32_t system_id) const;
    // 1 a height source, 0 any height, -1 neither.
    int GetSystemHeightState(int32_t system_id) const;

    // ---- primary system and limits ----
    bool EnsurePrimarySystem(bool search);
    bool IsPrimarySystem(const sSysDef* system) const;
    static bool IsPositionSystemType(const sSysDef* system);
    void RaiseTimeLimits(sAdjObs* entry) const;
    void RaiseEntryTimeLimits(sAdjObs* entry, float limit) const;
    void RaiseObservationTimeLimits(const sObsDef* observation);
    float GetMaxTimeLimitForType(int32_t type, bool require_positive, bool used_only) const;
    float GetMinTimeLimitForType(int32_t type, bool require_positive, bool used_only) const;

    // ---- comparison: 0 means equal ----
    int Compare(const CAdjustDef& other) const;
    int CompareParameters(const CAdjustDef& other) const;
    int CompareEntries(const CAdjustDef& other) const;
    static int CompareEntry(const sAdjObs* entry, const sAdjObs* other);

    // ---- topology questions ----
    bool ObservesObject(int32_t object_id, const CNodeDefList* nodes) const;
    bool ObservesObjectUsed(int32_t object_id, const CNodeDefList* nodes, bool positioning_only) const;
    bool ObservesObjectOfNode(int32_t node_id, const CObjDefList* objects, const CNodeDefList* nodes) const;
    bool ObservesObjectOfNodeUsed(int32_t node_id, const CObjDefList* objects, const CNodeDefList* nodes,
                                  bool positioning_only) const;
    bool ObservesObjectOrLinked(int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                                const CHdrList* headers) const;
    bool ObservesObjectOrLinkedUsed(int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                                    const CHdrList* headers, bool positioning_only) const;
    bool HasSystemObservation(int32_t system_id, int32_t object_id) const;
    bool HasObservationId(int32_t observation_id) const { return observation_id > 0 && FindObservationById(observation_id); }
    bool HasHorizontalSourceOnObject(int32_t object_id) const;
    bool HasHeightReference(const CNodeDefList* nodes) const;
    bool HasHeightSourceKind(bool flag) const;
    // The first record of the list (first int32 its id) that an entry's observation has.
    const void* FirstRecordWithEntry(const CPtrList* records) const;
    const sNodeDef* FirstObservedObjectNode(const CNodeDefList* nodes) const;
    bool IsPositioningOrBundle(const sObsDef* observation) const;

    // ---- height and position sources of an object (excluded system -1: none) ----
    bool CountHeightAidingOnObject(int32_t object_id, const CNodeDefList* nodes, int32_t excluded_system,
                                   int32_t* count, int32_t* first_id) const;
    bool CountPositionSourcesOnObject(int32_t object_id, const CNodeDefList* nodes, int32_t excluded_system,
                                      int32_t* count, int32_t* first_id) const;
    bool HasHeightSourceThroughLinks(int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                                     const CHdrList* headers, bool recurse, bool admit_all, int32_t excluded_object,
                                     int32_t* first_id, int32_t* via) const;
    bool HasHorizontalSourceThroughLinks(int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                                         const CHdrList* headers, bool recurse, bool admit_all,
                                         int32_t excluded_object, int32_t* first_id, int32_t* via) const;
    bool HasHeightSourceThroughLinkMap(int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                                       const CHdrList* headers, bool recurse, bool admit_all, int32_t excluded_object,
                                       int32_t* first_id) const;
    bool HasHorizontalSourceThroughLinkMap(int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                                           const CHdrList* headers, bool recurse, bool admit_all,
                                           int32_t excluded_object, int32_t* first_id) const;
    bool HasHeightSourceForObject(int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                                  const CHdrList* headers, int32_t excluded_system, int32_t excluded_object,
                                  int32_t* count, int32_t* first_id) const;
    bool HasHorizontalSourceForObject(int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                                      const CHdrList* headers, int32_t excluded_system, int32_t excluded_object,
                                      int32_t* count, int32_t* first_id) const;

    // ---- object links ----
    bool BuildObjectLinkMap(CObjectLinkMap& map, int32_t start_object, const CObjDefList* objects,
                            const CNodeDefList* nodes, const CHdrList* headers, bool recurse, bool admit_all) const;
    bool BuildObjectLinkMapWithObservations(CObjectLinkMap& map, int32_t start_object, const CObjDefList* objects,
                                            const CNodeDefList* nodes, const CHdrList* headers, bool recurse,
                                            bool admit_all) const;
    // Node Links only (word 0 bit 0) and the admission of word 2; this form does not follow
    // links further.
    bool BuildObjectLinkMapWithOptions(CObjectLinkMap& map, int32_t start_object, const CObjDefList* objects,
                                       const CNodeDefList* nodes, const CHdrList* headers,
                                       const LinkSearchOptions& options) const;
    bool BuildObjectLinkMapWithObservationsAndOptions(CObjectLinkMap& map, int32_t start_object,
                                                      const CObjDefList* objects, const CNodeDefList* nodes,
                                                      const CHdrList* headers,
                                                      const LinkSearchOptions& options) const;
    bool IsLinkedFromObservedObject(int32_t object_id, bool flag, const CNodeDefList* nodes,
                                    const CHdrList* headers) const;
    bool IsLinkedToObservedObject(int32_t object_id, bool flag, const CNodeDefList* nodes,
                                  const CHdrList* headers) const;

    // ---- usage rules ----
    void UseOffsetsOfObject(const sObjDef* object);
    void UseOffsetsOfObjectFrom(const sObjDef* object, const CObsDefList* observations, const CNodeDefList* nodes);
    void UseOffsetsOfObservedObjects(const CObjDefList* objects, const CObsDefList* observations,
                                     const CNodeDefList* nodes);
    void ExcludeObject(const sObjDef* object);
    void UseSystem(const sSysDef* system, const CHdrList* headers, bool apply_height_rules);
    void UseSystemWith(const sSysDef* system, bool apply_height_rules) { UseSystem(system, nullptr, apply_height_rules); }
    void UseSystemPlain(const sSysDef* system) { UseSystem(system, nullptr, false); }
    void ExcludeSystem(const sSysDef* system);
    void ApplyObservationRules(const CAdjDefList* templates);
    void SetSystemHeightMode(int32_t system_id, int32_t mode);
    void PropagateObservationChange(const sObsDef* observation);
    void PropagateObservationChangeWith(const sObsDef* observation, const CObjDefList* objects,
                                        const CNodeDefList* nodes);
    void PropagateDefinition();
    void ApplyUsblRule(const sObsDef* observation, const CObsDefList* observations, const CNodeDefList* nodes);

    // ---- flags and limits ----
    void UpdateHeightFlags(const CObjDefList* objects, const CNodeDefList* nodes);
    int ScaleStandardDeviations(const CObsDefList* observations);
    void UpdateFilterDefinitions(IPositionFilterList* filters, const CObjDefList* objects, const CNodeDefList* nodes);
    void CopyFilterDefinitionsFrom(const CAdjustDef& other, IPositionFilterList* filters, const CObjDefList* objects,
                                   const CNodeDefList* nodes);
    double GetFilterTimeLimit(const IPositionFilterList* filters, const CObjDefList* objects,
                              const CNodeDefList* nodes) const;
    void RaiseFilterTimeLimit(uint8_t* record, double limit) const;
    void ApplyMinimumTimeLimit(float limit);
    void RaiseTimeLimitsOfObject(const sObjDef* object, float limit);
    void RaiseTimeLimitsOfSystemObject(float limit, const sSysDef* system);
    void RaiseTimeLimitsForDefinitions(CAdjDefList* definitions, float limit) const;

    // One usage value: 1 when it changed, 0 for null or the same value.
    static int SetUsageUsed(int32_t* usage);
    static int SetUsageStandby(int32_t* usage);
    static int SetUsageExcluded(int32_t* usage);

private:
    void free_entries();
    // Makes sure the observation has an entry; returns it (null for a null observation).
    sAdjObs* ensure_entry(const sObsDef* observation);
    void set_usage(const sObsDef* observation, int32_t usage);
    void keep_primary_system();
    bool counts_for_positioning(const sObsDef* observation) const;
    const sNodeDef* from_node_of(const sObsDef* observation, const CNodeDefList* nodes) const;
    const sNodeDef* to_node_of(const sObsDef* observation, const CNodeDefList* nodes) const;
    int32_t from_object_of(const sObsDef* observation, const CNodeDefList* nodes) const;
    int32_t to_object_of(const sObsDef* observation, const CNodeDefList* nodes) const;
    std::vector<sAdjObs*> entry_snapshot() const;
    bool links_search(bool height, int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                      const CHdrList* headers, bool recurse, bool admit_all, int32_t excluded_object,
                      int32_t* first_id, int32_t* via, std::vector<int32_t>& visited) const;
    bool link_map_search(bool height, int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                         const CHdrList* headers, bool recurse, bool admit_all, int32_t excluded_object,
                         int32_t* first_id) const;
    // One level of a link map; `observation_links` adds the observations that join object nodes.
    bool link_map_level(CObjectLinkMap& map, int32_t start_object, const CObjDefList* objects,
                        const CNodeDefList* nodes, const CHdrList* headers, bool node_links,
                        bool observation_links, bool object_nodes_only, bool admit_all, int32_t direction_mask) const;
    bool filters_ready(const IPositionFilterList* filters, const CObjDefList* objects) const;

    CObjDefList* m_pObjects = nullptr;
    CSysDefList* m_pSystems = nullptr;
    CObsDefList* m_pObservations = nullptr;
    CNodeDefList* m_pNodes = nullptr;
    IPositionFilterList* m_pFilters = nullptr;
    const ITideObservationSources* m_pTideSources = nullptr;
    EntryList m_entries;
    sAdjDef m_def{};
};
