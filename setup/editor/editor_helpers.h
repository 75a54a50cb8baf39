// Helpers of the set-up editors and upgrade code over the definition records: predicate
// families over observation, system, node and object codes, completion of an observation's
// defaults, conversion of observation and node definitions to another unit type, node
// positions in a unit, and what goes into the editors' tree views.
//
// Observation definition fields used here (offsets in bytes): observation id int32 at 4 (below 0
// for the second of a pair), system id at 8, from-node at 76, to-node at 80 (above 0 when the
// observation has one), type at 84, unit type at 88, node of reference at 96, sound velocity
// float64 at 120 (for a Range measured in time), limits float64 at 128 and 136, unit scale
// float64 at 144 (0 unset), variance float64 at 152, a-priori standard deviation float32 at 160
// (0 or below unset). Node definition: unit bytes at 73 (set), 74 (unit type), 75 (coordinate
// flag: X and Y are lengths when set), type at 76, object at 80, offsets at 88, 96, 104,
// standard deviations float32 at 112, 116, 120. System type at 28, object type at 308.
//
// Tree views are built as plain data (SetupTreeItem): which items, their texts, images and
// order. Showing them is the editor's business.
#pragma once

#include "platform/mfc/cstring.h"
#include "setup/records/def_records.h"

#include <cstdint>
#include <utility>
#include <vector>

class CHdrList;
class CNodeDefList;
class CObsDefList;
class CSysDefList;

// ---- record helpers ----

// 0 for none; else fills the unset a-priori standard deviation (when `fill`), the unset unit
// scale and the unset node of reference, and returns 1. The standard deviation is the type's
// default in the observation's unit type, time units of a Range taken at 1485 m/s.
int32_t CompleteObservationDefaults(sObsDef* observation, bool fill);
// The unit type's scale (times the sound velocity for a Range in seconds or milliseconds); in
// metres for length and speed unit types when `to_metres`, in radians per unit for angle unit
// types when `to_radians`.
double GetObservationUnitScale(const sObsDef& observation, bool to_metres, bool to_radians);
// Copies the definition, then converts it to the new unit type: unit scale and limits by the
// conversion factor f, variance by f^2, a-priori standard deviation by f. Device Control (89)
// and PPS Timetag (110) observations are copied unchanged.
void CopyObservationDefInUnit(sObsDef& destination, const sObsDef& source, int32_t unit_type);
// Copies the node, then converts it: Z and the standard deviations by f, X and Y too when the
// coordinate flag is set.
void CopyNodeDefInUnit(sNodeDef& destination, const sNodeDef& source, int32_t unit_type);
// 0 for none; a node whose set byte is 0 gets set 1, unit type 25 (Survey Unit) and coordinate
// flag 2; returns 1.
int32_t SetNodeUnitDefaults(sNodeDef* node);
// The node's offsets in the survey unit (unit type 25).
void GetNodePositionInSurveyUnit(double& x, double& y, double& z, const sNodeDef& node);
// The node's offsets in the unit type; `option` is the angle unit of X and Y when they are
// angles (the coordinate flag clear).
void GetNodePositionInUnit(double& x, double& y, double& z, const sNodeDef& node, int32_t unit_type, int32_t option);
// -1 when an argument is missing; the object of the from-node of the first observation of the
// system (0 when the node is not in the list); 0 when the system has no observation.
int32_t GetNodeObjectIdOfObservation(const sSysDef* system, const CObsDefList* observations,
                                     const CNodeDefList* nodes);
// For each GNSS position record (258) whose int32 at 680 is 0 and whose keys at 8, 12 and 16
// name a Position Navigation System (type 12): (its int32 at 20, the system id), in list order.
std::vector<std::pair<int32_t, int32_t>> CollectGnssPositionSystems(const CHdrList& headers,
                                                                    const CSysDefList& systems);
// True when the record's three times (day-and-seconds at 16, 32 and 56) have a day number and
// the third lies strictly between the first and the second.
bool IsTimeInsideRecordInterval(const void* record);
// The first of the object's ten observation codes (at 132) above 1000000 whose type is `type`:
// a code's type is code / 1000000, plus its last decimal digit for the group heads 30, 37, 43,
// 46 and 68. 0 when none.
int32_t FindObjectObservationCode(const sObjDef* object, int32_t type);

// ---- predicate families (false for a null record unless said) ----

bool IsBearingObs(const sObsDef* o);
bool IsGridBearingOrCourseObs(const sObsDef* o);
int32_t GetObsGroupSize(const sObsDef* o);
bool IsObservationRecordObs(const sObsDef* o);
bool IsUsblObs(const sObsDef* o);
bool IsPositionComponentObs(const sObsDef* o);
bool IsRotationObs(const sObsDef* o);
bool IsHeaveObs(const sObsDef* o);
bool IsRangeOrLaybackObs(const sObsDef* o);
bool IsAngularObs(const sObsDef* o);
bool IsBearingToNodeObs(const sObsDef* o);
bool IsHeadingObs(const sObsDef* o);
bool IsFreeAngleObs(const sObsDef* o);
bool IsFreeSpeedObs(const sObsDef* o);
bool IsFreeVerticalSpeedObs(const sObsDef* o);
bool IsFreeObs(const sObsDef* o);
bool IsHeadingOrRotationZObs(const sObsDef* o);
bool IsTiltObs(const sObsDef* o);
bool IsHeaveOrRovDepthObs(const sObsDef* o);
bool IsHeightAidingObs(const sObsDef* o);
bool IsLinkObs(const sObsDef* o);
bool IsHeightObs(const sObsDef* o);
bool IsGenericObs(const sObsDef* o);
bool IsTargetObs(const sObsDef* o);
bool IsSounderObs(const sObsDef* o);
bool IsSidescanObs(const sObsDef* o);
bool IsSounderOrSidescanObs(const sObsDef* o);
bool IsPpsObs(const sObsDef* o);
bool IsAdcpObs(const sObsDef* o);
bool IsFlsObs(const sObsDef* o);
bool IsAttitudeOrHeadingObs(const sObsDef* o);
int32_t GetObsNegativeIdFlag(const sObsDef* o);
bool IsTideOrDraftObs(const sObsDef* o);
bool IsComputationObs(const sObsDef* o);

bool IsCode11Or12Or14(int32_t code);
bool IsCode20Or22Or23(int32_t code);
bool IsCode2Or3Or21(int32_t code);
bool IsCode51(int32_t code);
bool AlwaysFalse();
int32_t Identity(int32_t value);
// Not null and its int32 at 4 below 0.
bool HasNegativeSecondField(const void* record);
bool IsMidNodeType(const sNodeDef* node);

bool IsComputedSystem(const sSysDef* s);
bool IsSensorSystem(const sSysDef* s);
bool IsPositionSourceSystem(const sSysDef* s);
bool IsNavigationSystem(const sSysDef* s);
bool IsUsblOrLaybackSystem(const sSysDef* s);
bool IsPositionOrDepthSystem(const sSysDef* s);
bool IsAttitudeSystem(const sSysDef* s);
bool IsBundleSystem(const sSysDef* s);
bool IsSounderOrSidescanSystem(const sSysDef* s);
bool IsSounderLikeSystem(const sSysDef* s);
bool IsSinglebeamSystem(const sSysDef* s);
bool IsMultibeamSystem(const sSysDef* s);
bool IsMagnetometerSystem(const sSysDef* s);
bool IsDredgingSystem(const sSysDef* s);
bool IsAdcpSystem(const sSysDef* s);
bool IsFlsSystem(const sSysDef* s);
bool IsOutputSystem(const sSysDef* s);
bool IsComputedAttitudeSystem(const sSysDef* s);
bool IsComputedHeightSystem(const sSysDef* s);
bool IsSidescanSystem(const sSysDef* s);
bool IsTimeSyncOrPpsSystem(const sSysDef* s);
bool IsMultibeamOrMultiTransducerSystem(const sSysDef* s);

// Object predicates, on an object definition or on an object type code. Where the object form
// names a null result it is given; otherwise null is false. An object with a ROV Depth
// observation code (FindObjectObservationCode of type 51) counts as towed by a vessel.
bool IsEarthOrSpaceObject(const sObjDef* object);
bool IsEarthOrSpaceObject(int32_t type);
bool IsVesselObject(const sObjDef* object); // null: true
bool IsVesselObject(int32_t type);
bool IsVesselOrTowedObject(const sObjDef* object); // null: true; with a ROV Depth code: false
bool IsVesselOrTowedObject(int32_t type);
bool IsDependentObject(const sObjDef* object); // with a ROV Depth code: true
bool IsDependentObject(int32_t type);
bool IsPipeBundleObject(const sObjDef* object);
bool IsPipeBundleObject(int32_t type);
bool IsStreamerOrPipeBundleObject(const sObjDef* object);
bool IsStreamerOrPipeBundleObject(int32_t type);
bool IsAdmissibleObject(const sObjDef* object); // null: true
bool IsAdmissibleObject(int32_t type);
bool IsMobileObject(const sObjDef* object);
bool IsMobileObject(int32_t type);
bool IsMobileObjectExceptLinkTool(const sObjDef* object);
bool IsMobileObjectExceptLinkTool(int32_t type);
bool IsPlacedObject(const sObjDef* object);
bool IsPlacedObject(int32_t type);
bool IsPhysicalObject(const sObjDef* object);
bool HasObjectValue312(const sObjDef* object);
// The three int32 at 32, 36 and 40 all 0 / not all 0; false for null.
bool IsZeroOffset(const void* record);
bool HasOffset(const void* record);
bool HasNodeOffset(const sNodeDef* node);

// ---- tree views ----

// One item of an editor's tree: its text, its image (an index into the editors' image list)
// and the record it shows.
struct SetupTreeItem {
    CString label;
    int32_t image = 0;
    const void* record = nullptr;
    std::vector<SetupTreeItem> children;
};

int32_t GetObservationImage(int32_t observation_type);
int32_t GetNodeImage(int32_t node_type, bool object_node, bool fixed);
int32_t GetObjectImage(int32_t object_type, int32_t object_id);

// Each appends one item to `parent`'s children and returns it (valid until the next append).
SetupTreeItem& InsertObservationTreeItem(SetupTreeItem& parent, const sObsDef& observation, int32_t image_base);
// Image base + 3, 1, 2, 2, 4 for node types 1 to 5; base for the others.
SetupTreeItem& InsertNodeTreeItem(SetupTreeItem& parent, const sNodeDef& node, int32_t image_base);
SetupTreeItem& InsertObjectTreeItem(SetupTreeItem& parent, const sObjDef& object, int32_t image_base);
SetupTreeItem& InsertSystemTreeItem(SetupTreeItem& parent, const sSysDef& system, int32_t image_base);
// The observations of one system under the item, in list order.
void InsertSystemObservations(SetupTreeItem& parent, const CObsDefList& observations, int32_t system_id,
                              int32_t image_base);
// Mode 1: every observation under the parent (images 88 + GetObservationImage). Mode 0: every
// system (images 40 + its type) but Time Synchronization Systems (18), and Offset Systems (16)
// when `exclude_offset_systems`, each with its observations under it; a system without
// observations is left out. Returns 0, or the mode minus 1 for any other mode.
int32_t FillSystemTree(int32_t mode, SetupTreeItem& parent, const CObsDefList& observations,
                       bool exclude_offset_systems, const CSysDefList& systems);
