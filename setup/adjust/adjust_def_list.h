// All computation definitions of the set-up: read from the host's settings buffer, written to
// a record buffer and to the set-up file (read back in every older layout), looked up by id,
// priority and level, and the driver's question about results: which definition's node result
// stands for a node.
//
// Settings-buffer form (blocks from `first_block` on, in pairs; a last block without partner
// is ignored): block b record 1 the sAdjDef, block b + 1 records 1..n the sAdjObsEntry records
// (observation id at 32, node ids at 36 and 40). Only the record's own size is taken from each
// buffer record, whatever the host's record size.
//
// Set-up file form (layout 6): uint8 layout, int32 count, per definition 176 parameter bytes,
// int32 n, n x 80 entry bytes (node ids 0). Older layouts 0 to 5 are read (see ReadFromFile).
//
// Node-result buffer: from block 1 on in pairs: record 1 of block i a 40-byte IeRecord (the
// definition id at 32), block i + 1 the sFiltNodeResult records.
#pragma once

#include "channel/ipc_record_buffer.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/file.h"
#include "setup/adjust/adjust_def.h"

#include <cstdint>
#include <utility>
#include <vector>

class CAdjDefList : public CObList {
public:
    static constexpr int32_t kIpcDefinitionBlockId = 16;
    static constexpr int32_t kIpcEntryBlockId = 18;
    static constexpr int32_t kCurrentLayout = 6;

    CAdjDefList() = default;
    CAdjDefList(const CAdjDefList&) = delete;
    CAdjDefList& operator=(const CAdjDefList&) = delete;
    ~CAdjDefList() override;

    CAdjustDef* GetNextDef(POSITION& p) const { return static_cast<CAdjustDef*>(const_cast<CObject*>(GetNext(p))); }
    int32_t GetLayoutVersion() const { return m_nLayoutVersion; }
    void SetLayoutVersion(int32_t v) { m_nLayoutVersion = v; }

    // Deletes every definition; layout version 0.
    void RemoveAll();
    void CopyFrom(const CAdjDefList& other);
    // The caller holds the buffer's lock. Never fails: TRUE.
    BOOL ReadFromIpc(CIpcRecordBuffer& buffer, int32_t first_block, const CObsDefList* observations,
                     const CNodeDefList* nodes);
    // Appends blocks 16 (the definition) and 18 (its entries) per definition. The caller holds
    // the writer's lock.
    BOOL WriteToIpc(CIpcRecordBuffer& buffer) const;
    BOOL WriteToFile(CFile& file) const;
    // FALSE when the file ends inside the definitions (those read before stay).
    BOOL ReadFromFile(CFile& file, const CNodeDefList* nodes, const CObsDefList* observations, bool has_version_byte);
    // Adds the "[Fixed Nodes]" definition (id -1) at the head with one used entry per fixed
    // node (type 2), each on a new observation record appended to the observations.
    int BuildFixedNodes(const CNodeDefList* nodes, CObsDefList* observations);
    BOOL ReferencesToIds(const CNodeDefList* nodes, const CObsDefList* observations);
    bool ResolveReferences(const CNodeDefList* nodes, const CObsDefList* observations);
    bool ReResolveReferences(const CNodeDefList* nodes, const CObsDefList* observations);

    // ---- lookups (ids of 0 or less find nothing) ----
    CAdjustDef* FindDefinition(int32_t id) const;
    CAdjustDef* FindById(int32_t id) const { return FindDefinition(id); }
    POSITION FindPosition(int32_t id) const;
    int IndexOf(int32_t id) const;
    CAdjustDef* GetAt(int index) const;
    int32_t NextFreeId() const;
    CString GetName(int32_t id) const;
    CAdjustDef* FindByPriority(int32_t priority, int32_t max_level) const;
    int32_t IdByPriority(int32_t priority, int32_t max_level) const;
    CString GetNameByPriority(int32_t priority, int32_t max_level) const;
    int32_t GetMaxPriority(int32_t max_level) const;
    int CountAtLevel(int32_t max_level) const;
    bool AnyHasAnyHeightFlag(int32_t max_level) const;
    bool AnyHasHeightSourceFlag(int32_t max_level) const;
    sAdjObs* FindObservationEntry(const sObsDef* observation, int32_t usage) const;
    sAdjObs* FindObservationEntryById(int32_t observation_id, int32_t usage) const;
    sAdjObs* FindObservationEntryOfDefinition(const sObsDef* observation, int32_t definition_id) const;
    sAdjObs* FindObservationEntryIdOfDefinition(int32_t observation_id, int32_t definition_id) const;

    // ---- node results (the caller holds the node-result buffer's lock) ----
    // The level-0 definition of the lowest priority whose result for the node is acceptable;
    // header (40 bytes) and node result copied out when given.
    CAdjustDef* FindDefinitionForNode(CIpcRecordBuffer& buffer, int32_t node_id, IeRecord* header,
                                      sFiltNodeResult* node_result, int32_t mode) const;
    bool FindNodeResult(CIpcRecordBuffer& buffer, int32_t definition_id, int32_t node_id, IeRecord* header,
                        sFiltNodeResult* node_result, int32_t mode) const;
    // The same over a buffer whose headers are 24-byte fix headers (definition id at 20).
    bool FindNodeResultShortHeader(CIpcRecordBuffer& buffer, int32_t definition_id, int32_t node_id,
                                   FixHeader* header, sFiltNodeResult* node_result, int32_t mode) const;
    CAdjustDef* FindDefinitionForNodeAmong(CIpcRecordBuffer& buffer, const std::vector<int32_t>& ids, int32_t node_id,
                                           IeRecord* header, sFiltNodeResult* node_result, int32_t mode) const;
    // Selection -1 the priority search, 0 the definition of priority 0 and level 0, above 0 by id.
    CAdjustDef* FindNodeResultFor(CIpcRecordBuffer& buffer, int32_t selection, int32_t node_id, IeRecord* header,
                                  sFiltNodeResult* node_result, int32_t mode) const;
    bool GetNodeResultOfBest(CIpcRecordBuffer& buffer, int32_t node_id, sFiltNodeResult& node_result,
                             int32_t mode) const;
    static bool IsNodeStatusAcceptable(int32_t mode, int32_t status);

    // ---- priority order and upgrades ----
    int32_t NormalisePriorities();
    int32_t BuildPriorityArray(CArray<CAdjustDef*, CAdjustDef*>& array);
    // Objects: their id at 8, marker at 248 and value at 252 are read.
    void AssignPrioritiesForObjects(const CObjDefList* objects, const CObsDefList* observations,
                                    const CNodeDefList* nodes);
    int UpgradeUnits(const CObsDefList* observations);
    int FindBestDefinitionForObject(const CObjDefList* objects, const CNodeDefList* nodes, int32_t& definition_id,
                                    int32_t& value) const;

    // ---- time limits ----
    void SetTimeLimitForObservation(int32_t observation_id, float limit, int32_t second_factor);
    void SetTimeLimitForObservationKeepSecond(int32_t observation_id, float limit);
    void SetTimeLimitForType(const CObsDefList* observations, int32_t type, float limit);
    float GetMaxTimeLimitForType(int32_t type, bool require_positive, bool used_only) const;
    float GetMinTimeLimitForType(int32_t type, bool require_positive, bool used_only) const;

    // ---- reference position ----
    void SetReferencePosition(const double position[3], int32_t value, uint8_t coordinate_type, uint8_t option);
    int SetReferencePositionIfAny(const double position[3], int32_t value, uint8_t coordinate_type, uint8_t option);
    void ApplyReferencePosition(const CAdjustDef* definition);
    void GetReferencePosition(double position[3], int32_t& value, uint8_t& coordinate_type, uint8_t& option);
    void GetReferenceLatLon(double& latitude, double& longitude, bool in_radians);

    // ---- systems and observations across definitions (excluded id -1: none; max level -1:
    // all) ----
    void SetSystemHeightMode(int32_t system_id, int32_t mode);
    int GetSystemHeightState(int32_t system_id, int32_t excluded_id, int32_t max_level) const;
    bool AnySystemHasAnyHeight(int32_t system_id, int32_t excluded_id, int32_t max_level) const;
    bool AnySystemHasHeightSource(int32_t system_id, int32_t excluded_id, int32_t max_level) const;
    bool IsObservationInAny(const sObsDef* observation, int32_t excluded_id, int32_t max_level) const;
    bool IsObservationUsedInAny(const sObsDef* observation, int32_t excluded_id, int32_t max_level) const;
    bool IsObservationStandbyInAny(const sObsDef* observation, int32_t excluded_id, int32_t max_level) const;
    bool IsObservationExcludedInAny(const sObsDef* observation, int32_t excluded_id, int32_t max_level) const;
    void UpdateAllObservationKinds();
    void PropagateAllObservations();
    void UseOffsetsOfObservedObjects(const CObjDefList* objects, const CObsDefList* observations,
                                     const CNodeDefList* nodes);
    void UpdateFilterDefinitions(IPositionFilterList* filters, const CObjDefList* objects, const CNodeDefList* nodes);
    void UpdateHeightFlags(const CObjDefList* objects, const CNodeDefList* nodes);

    // ---- comparison and lists for an editor ----
    int CompareLists(const CAdjDefList& other) const;
    // What a combo box of the definitions shows: "From Priority List" first (data null) when
    // asked and the list is not empty, then every name with its definition; the index of the
    // selected item (-1 none).
    struct ComboItem {
        CString text;
        const CAdjustDef* definition;
    };
    std::vector<ComboItem> GetComboItems(int32_t selected_id, bool with_priority_item, int& selected_index) const;
    // "Priority (Computation Setup)" with id -1, then every name and id.
    void GetNameList(CStringArray& names, CDWordArray& ids) const;
    // For a record with an option word and a float value: bit 0x10 keeps value 1 (clears 0x20),
    // else bit 0x20 keeps value 2 (clears 0x10), else 0.
    static void SetExclusiveOption(uint32_t& options, float& value, uint32_t flags, float value1, float value2);

private:
    template <typename Test> bool any_counted(int32_t excluded_id, int32_t max_level, Test test) const;
    CAdjustDef* first_with_reference() const;

    int32_t m_nLayoutVersion = 0;
};
