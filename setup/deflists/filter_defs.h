// Filter definitions of the database setup: the position filter of one object within one
// computation definition (sFiltDef, 264 bytes) and the filter settings of one observation
// (sObsFiltDef, 72 bytes), their lists, the position filter's defaults and validation, and the
// texts and quality classes of filter lengths.
//
// Lengths are in the survey's length unit (the units library's current unit); the defaults and
// limits below are metre values converted with MetersToUnits when they are applied.
//
// Position filter record, version 3.1 (the version word holds 259: byte 4 = 3, byte 5 = 1):
//   offset  type     field                              default   validation
//   0       int32    record size                        264       always 264
//   4       int32    version                            259       always 259
//   8       int32    computation definition id          (owner)
//   12      int32    object id                          (owner)
//   16      int32    filter type 0-15                   0
//   20      int32    flags: bits 0-4 switches, 8-11     0x1100    bits 12-15 all 0: bits 8-15 := 0x11
//                    and 12-15 two 4-bit codes
//   24      float64  length                             0.2 m     not above 0: 0.2 m
//   32      float64  value                              -1
//   40      int32    value                              0
//   44      int32    count                              3         not above 0: 3
//   48      float64  factor                             0.5       not above 0: 0.5; below 0.05: 0.05
//   56      float64  factor                             0.05      not above 0.05: 0.05
//   64, 72  float64  lengths                            0.05 m    not above 0: 0.05 m; below 0.005 m: 0.005 m
//   80      float64  length                             0.5 m     not above 0: 0.5 m; below 0.05 m: 0.05 m
//   88      float64  value                              1         below 1: 1
//   96      float64  length                             1 m       below 0.1 m: 0.1 m
//   104     float64  value                              1         below 1: 1
//   112     float64  length                             1 m       below 0.05 m: 0.05 m
//   120..   int32x3  ids of parts 1-3 (-2 none)         -2
//   132     int32    second filter type 0-15            0
//   136     float64  length                             0.1 m     not above 0: 0.1 m
//   144,152 float64  lengths                            5 m       below 0.5 m: 0.5 m
//   160     float64  angle of part 1, degrees           0         outside [0, 360): 0
//   168,176 float64  values of parts 2 and 3            0         below 0: 0
//   184..   int32x3  second ids of parts 1-3            0
//   196     int32    count                              10        clamped to 2-3600
//   200     float64  length                             0.05 m    clamped to 0-10 m
//   208     float64  value                              0.1       below 0.1: 0.1
//   216     int32    count                              5         0 becomes 5, 1 becomes 2
//   220     int32    flags: bits 8-11, 12-15 codes      0         bits 8-15 all 0: := 0x11
//   224     float64  time limit, s                      5         below 1: 1
//   232     float64  long time limit, s                 30        below 1: 1; below the time limit:
//                                                                 time limit x 30 / 5
//   240     float64  value                              1         below 0.1: 0.1
//   248..   int32x3  values                             0         a positive 256 is copied to 252
//   260     int32    conversion marker                  10
//
// The three parts of a position filter are addressed by the masks 2, 4 and 8 (14 all three);
// each has a switch in the flags (bit 1, 2 or 3), an id, a value and a second id.
//
// Older records in set-up files (block 32, or 17, 18, 20; the version word selects the layout):
// 136 bytes (version 0.x), 152 bytes (1.x and 2.x), 264 bytes with an older first 120 bytes
// (3.0 and every 3.x above 3.1). They are converted field by field when read (ReadBlock).
//
// Observation filter record (72 bytes): int32 key at 0, int32 observation id at 4, int32 at 8,
// int32 flags at 12 (bit 0 on/off), further settings to byte 72 copied and compared whole.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/file.h"
#include "setup/deflists/def_list.h"

#include <cstddef>
#include <cstdint>

class CNodeDefList;

struct sFiltDef {
    int32_t nSize;
    int32_t nVersion;        // byte 4 major, byte 5 minor
    int32_t nDefId;          // computation definition
    int32_t nObjectId;
    int32_t nType;           // filter type 0-15
    int32_t nFlags;
    double dLength;
    double dValue;
    int32_t nValue;
    int32_t nCount;
    double dFactor1;
    double dFactor2;
    double dLength64;
    double dLength72;
    double dLength80;
    double dValue88;
    double dLength96;
    double dValue104;
    double dLength112;
    int32_t anPartIds[3];    // -2 none
    int32_t nType2;          // second filter type 0-15
    double dLength136;
    double adLength144[2];
    double dPart1Angle;      // degrees
    double adPartValues[2];  // parts 2 and 3
    int32_t anSecondIds[3];
    int32_t nCount196;
    double dLength200;
    double dValue208;
    int32_t nCount216;
    int32_t nFlags2;
    double dTimeLimit;       // seconds
    double dLongTimeLimit;   // seconds
    double dValue240;
    int32_t anValues[3];
    int32_t nMarker;         // conversion marker; 0 in records older than the length at 136
};
static_assert(sizeof(sFiltDef) == 264);
static_assert(offsetof(sFiltDef, nType) == 16 && offsetof(sFiltDef, dLength) == 24 && offsetof(sFiltDef, nCount) == 44 &&
              offsetof(sFiltDef, dFactor1) == 48 && offsetof(sFiltDef, dLength80) == 80 &&
              offsetof(sFiltDef, dLength112) == 112 && offsetof(sFiltDef, anPartIds) == 120 &&
              offsetof(sFiltDef, nType2) == 132 && offsetof(sFiltDef, dLength136) == 136 &&
              offsetof(sFiltDef, adLength144) == 144 && offsetof(sFiltDef, dPart1Angle) == 160 &&
              offsetof(sFiltDef, adPartValues) == 168 && offsetof(sFiltDef, anSecondIds) == 184 &&
              offsetof(sFiltDef, nCount196) == 196 && offsetof(sFiltDef, dLength200) == 200 &&
              offsetof(sFiltDef, dValue208) == 208 && offsetof(sFiltDef, nCount216) == 216 &&
              offsetof(sFiltDef, nFlags2) == 220 && offsetof(sFiltDef, dTimeLimit) == 224 &&
              offsetof(sFiltDef, dLongTimeLimit) == 232 && offsetof(sFiltDef, dValue240) == 240 &&
              offsetof(sFiltDef, anValues) == 248 && offsetof(sFiltDef, nMarker) == 260);

struct sObsFiltDef {
    int32_t nKey;
    int32_t nObservationId;
    int32_t nValue;
    int32_t nFlags;          // bit 0: on
    uint8_t abySettings[56];
};
static_assert(sizeof(sObsFiltDef) == 72 && offsetof(sObsFiltDef, nFlags) == 12 &&
              offsetof(sObsFiltDef, abySettings) == 16);

// ---- position filter records ----
// The defaults of every field but the two ids (which the caller sets), then ValidateFilter.
void InitFilterDefaults(sFiltDef& record);
// Repairs the record in place (size and version, the older length at 136, every field's limits
// and the flag codes); see the table above.
void ValidateFilter(sFiltDef& record);
// For masks 2, 4, 8 and 14: clears the parts' switches (2 and 4 clear flag bits 1 and 2
// together, 8 bit 3), sets their ids to -2 and values to 0. Other masks change nothing.
void ClearFilterParts(sFiltDef& record, int32_t mask);
// For masks 2, 4, 8 and 14: sets the parts' second ids to 0.
void ClearFilterSecondIds(sFiltDef& record, int32_t mask);

// Type predicates; false for a missing record.
bool IsFilterType2To15(const sFiltDef* record);
bool IsFilterType4To7Or12To15(const sFiltDef* record);
bool IsFilterType2To3Or8To11(const sFiltDef* record);
bool IsFilterType1To15(const sFiltDef* record);
bool IsSecondFilterType1To15(const sFiltDef* record);
// Size 264, major version 3 (every record this program writes carries 3.1) and both ids above 0.
bool IsCurrentFilterRecord(const sFiltDef* record);
// False when both types are 0; true when the filter type is 13-15 or the second type is 2-15.
bool UsesSecondIds(const sFiltDef* record);
// False when both types are 0; true when either type is 2-15.
bool UsesParts(const sFiltDef* record);
bool IsCountAllowed(int32_t type, int32_t a, int32_t b);

// ---- texts and quality classes (lengths in the survey unit) ----
CString FilterTypeText(int32_t type);
CString QualityText(double value);
CString FilterDescription(int32_t type, double value);
// Class values of classes 0-4 (0 for any other class), in the survey unit.
double ClassValueA(int32_t quality_class);
double ClassValueB(int32_t quality_class);
// The class whose range holds the value (ranges end halfway between neighbouring class values,
// a value on a boundary in the lower class); 2 for a value of 0 or below.
int32_t ClassOfValueA(double value);
int32_t ClassOfValueB(double value);

// The position filter records of all computation definitions.
class CFiltDefList : public CSetupRecordList<sFiltDef> {
public:
    static constexpr int32_t kBlockId = 32;

    CFiltDefList() = default;
    CFiltDefList(const CFiltDefList& other) { CopyFrom(other); }
    CFiltDefList& operator=(const CFiltDefList& other)
    {
        if (this != &other) {
            CopyFrom(other);
        }
        return *this;
    }

    void CopyFrom(const CFiltDefList& other) { copy_records(&other, false); }
    // The record of the two ids; null when either is 0 or below.
    sFiltDef* FindFilter(int32_t computation_id, int32_t object_id) const;
    // The record of the object that carries the node; null when an id is 0 or below or the node
    // is not in the list.
    sFiltDef* FindFilterForNode(int32_t computation_id, int32_t node_id, const CNodeDefList& nodes) const;
    // Removes and frees the record when it is in the list.
    void RemoveFilter(const sFiltDef* record);
    // The count difference; else, record by record, 999 when a record's ids are not both
    // positive or the other list has no record of them, else the order of the first 260 bytes
    // compared as uint32 words (-1, 1); 0 when every record matches.
    int Compare(const CFiltDefList& other) const;
    // Block 32, every record stamped size 264 and version 3.1 first.
    int WriteBlock(CFile& file);
    // Reads the block at the file's position (its header first) and appends its records, each
    // converted from its version (read from the record when `read_version`, else 0.0) and
    // validated. False for a version without a conversion or a record that runs past the block
    // or the file; the records read before it stay.
    bool ReadBlock(CFile& file, bool read_version);
    int WriteToIpc(CRecordBlocks& buffer, int block);
    int ReadFromIpc(CRecordBlocks& buffer, int block);
};

// The observation filter records.
class CObsFiltDefList : public CSetupRecordList<sObsFiltDef> {
public:
    static constexpr int32_t kBlockId = 19;

    CObsFiltDefList() = default;
    CObsFiltDefList(const CObsFiltDefList& other) { CopyFrom(other); }
    CObsFiltDefList& operator=(const CObsFiltDefList& other)
    {
        if (this != &other) {
            CopyFrom(other);
        }
        return *this;
    }

    void CopyFrom(const CObsFiltDefList& other) { copy_records(&other, false); }
    // The first record of the observation; null for an id of 0 or below.
    sObsFiltDef* FindByObservation(int32_t observation_id) const;
    // The first record with both keys; null when either is 0 or below.
    sObsFiltDef* FindByKeys(int32_t key, int32_t observation_id) const;
    // Sets or clears flag bit 0 of every record of the observation.
    void SetObservationFlag(int32_t observation_id, bool on);
    // As CFiltDefList::Compare over the first 68 bytes, keyed by key and observation id.
    int Compare(const CObsFiltDefList& other) const;
    int WriteBlock(CFile& file);
    // Reads the block at the file's position (its header first): 72-byte records to its end.
    // False when a record runs past the block or the file.
    bool ReadBlock(CFile& file);
    int WriteToIpc(CRecordBlocks& buffer, int block);
    int ReadFromIpc(CRecordBlocks& buffer, int block);
};
