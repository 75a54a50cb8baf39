// The records of the host's computation results and of a computation definition, as the host
// writes them into shared buffers and the set-up and result files carry them: fixed-size
// little-endian byte images, each struct the record's exact layout (static_asserts below).
//
// Records that the host's 32-bit process kept with arrays or addresses inside are split here:
// the wire record carries the bytes as exchanged (the address slots as ids or zeros), and the
// in-memory object beside it (sAdjResults, sAdjObs) holds the arrays and links.
#pragma once

#include "platform/win32/win32_types.h"
#include "setup/records/def_records.h"

#include <cstddef>
#include <cstdint>

// The result of one node (position) of one computation at one epoch (496 bytes).
struct sFiltNodeResult {
    static constexpr int32_t kSize = 496;
    static constexpr uint16_t kVersion = 258;
    static constexpr int32_t kNoResult = -1;

    // Size 496, version 258, status 2, both scale factors 1.0, every other byte zero.
    void Init();
    void ResetStatus() { nStatus = 2; }

    int32_t nSize;
    uint16_t wVersion;
    uint16_t wReserved;
    int32_t nNodeId;
    // Bits of the host's computation: 0 and 1, or any value with bit 0x10000000, mark a usable
    // result; -1 means no result.
    int32_t nStatus;
    uint8_t abyValues1[328];
    double dScale1;
    double dScale2;
    uint8_t abyValues2[16];
    double dAngle;  // degrees; the angle whose rate the result cache follows
    uint8_t abyValues3[112];
};
static_assert(sizeof(sFiltNodeResult) == 496);
static_assert(offsetof(sFiltNodeResult, wVersion) == 4 && offsetof(sFiltNodeResult, nNodeId) == 8 &&
              offsetof(sFiltNodeResult, nStatus) == 12 && offsetof(sFiltNodeResult, abyValues1) == 16 &&
              offsetof(sFiltNodeResult, dScale1) == 344 && offsetof(sFiltNodeResult, dScale2) == 352 &&
              offsetof(sFiltNodeResult, dAngle) == 376 && offsetof(sFiltNodeResult, abyValues3) == 384);

// The record that heads the node results of one computation and epoch in the host's IE result
// buffer (40 bytes). The bytes not named are the host's and are carried unchanged.
struct IeRecord {
    void Init();  // all zero

    SYSTEMTIME tTime;  // epoch; an all-zero date means no time
    uint8_t abyHost1[16];
    int32_t nAdjId;
    uint8_t abyHost2[4];
};
static_assert(sizeof(IeRecord) == 40 && offsetof(IeRecord, nAdjId) == 32);

// The head of one fix (epoch) in the host's fix result buffer (24 bytes).
struct FixHeader {
    void Init();  // all zero

    SYSTEMTIME tTime;
    int32_t nFixNumber;
    int32_t nAdjId;
};
static_assert(sizeof(FixHeader) == 24 && offsetof(FixHeader, nFixNumber) == 16 && offsetof(FixHeader, nAdjId) == 20);

// The result of one observation in one adjustment (40 bytes); the nine values go unchanged into
// the observation storage record.
struct sAdjObsResult {
    int32_t nValue0;
    uint8_t abyValues[36];
};
static_assert(sizeof(sAdjObsResult) == 40);

// The adjustment result as the host writes it into its adjustment result buffer (168 bytes):
// the host's 88-byte record, the IE record that the driver fills on a result update, and 40
// bytes where the host's process kept its two arrays (sent empty; zero here).
struct sAdjResultsWire {
    int32_t nAdjId;
    uint8_t abyHost[84];
    IeRecord ie;
    uint8_t abyArraySlots[40];
};
static_assert(sizeof(sAdjResultsWire) == 168 && offsetof(sAdjResultsWire, ie) == 88 &&
              offsetof(sAdjResultsWire, abyArraySlots) == 128);

// ---- computation-definition records ----

// The reference block of a computation definition (72 bytes). Offsets in the comments are
// those of the block; the parameter record holds it at 96.
struct sAdjReference {
    // All zero except nValue44 = -1.
    void SetDefault();
    // The fields of a node definition: 0, 4, 8 from its 0, 4, 8; the text from its name (20
    // characters, terminated); 33-35 from its bytes 73-75; 36, 40, 44 from its 76, 80, 84; the
    // position from its offsets.
    void FillFromNode(const sNodeDef& node, bool apply_default);
    // Copies the whole block (over the default first when asked).
    void CopyFrom(const sAdjReference& other, bool apply_default);
    double Length3D() const;

    int32_t nRange;        // 0: range value; Validate sets 10000 when not positive
    int32_t nValue4;       // 4
    int32_t nValue8;       // 8
    char szText[21];       // 12: at most 20 characters
    uint8_t bySet;         // 33: 0 means never set
    uint8_t byOption;      // 34: 25 when first set
    uint8_t byCoordType;   // 35: coordinate type of the position; 2 (ECEF X,Y,Z) when first set
    int32_t nValue36;      // 36
    int32_t nVesselObject; // 40: vessel-object reference; -2 with a range of 10000
    int32_t nValue44;      // 44: -1 by default
    double adPosition[3];  // 48: X, Y, Z (metres for ECEF)
};
static_assert(sizeof(sAdjReference) == 72 && offsetof(sAdjReference, szText) == 12 &&
              offsetof(sAdjReference, bySet) == 33 && offsetof(sAdjReference, byCoordType) == 35 &&
              offsetof(sAdjReference, nValue36) == 36 && offsetof(sAdjReference, nVesselObject) == 40 &&
              offsetof(sAdjReference, nValue44) == 44 && offsetof(sAdjReference, adPosition) == 48);

// The parameter record of a computation definition (176 bytes): the record of the host's
// settings buffer and of the set-up file's computation block.
struct sAdjDef {
    static constexpr int kNameLength = 49;

    // Kind flags at 64.
    static constexpr uint32_t kKindGps = 0x1;
    static constexpr uint32_t kKindDifferential = 0x2;
    static constexpr uint32_t kKindHeight = 0x10;
    static constexpr uint32_t kKindHeightSource = 0x20;

    char szName[50];       // 0: at most 49 characters
    uint8_t abyPad1[2];
    int32_t nId;           // 52: only ids above 0 are found
    int32_t nPrimarySystem;// 56: system definition id, -1 for none
    int32_t nLevel;        // 60: 0 takes part in the choice of a node's result; 1 and 2 do not
    uint32_t dwKinds;      // 64: recomputed from the used observations
    uint32_t dwOptions;    // 68
    int32_t nValue72;
    int32_t nValue76;
    float fValue80;
    float fValue84;
    float fMinTimeLimit;   // 88: seconds; 0 (none) or 5 to 60
    float fTimeLimit;      // 92: seconds; 0 (none) or 5 to 60
    sAdjReference ref;     // 96
    int32_t nPriority;     // 168: |priority| orders the choice, 0 first; negative: not placed yet
    uint8_t byValue172;
    uint8_t abyPad2[3];
};
static_assert(sizeof(sAdjDef) == 176 && offsetof(sAdjDef, nId) == 52 && offsetof(sAdjDef, nLevel) == 60 &&
              offsetof(sAdjDef, dwKinds) == 64 && offsetof(sAdjDef, dwOptions) == 68 &&
              offsetof(sAdjDef, fValue80) == 80 && offsetof(sAdjDef, fMinTimeLimit) == 88 &&
              offsetof(sAdjDef, fTimeLimit) == 92 && offsetof(sAdjDef, ref) == 96 &&
              offsetof(sAdjDef, nPriority) == 168 && offsetof(sAdjDef, byValue172) == 172);

// One observation entry of a computation definition as exchanged (80 bytes): in the settings
// buffer and the set-up file the three slots at 32, 36 and 40 hold the ids of the observation
// and of its from-node and to-node (the node slots 0 in both forms).
struct sAdjObsEntry {
    static constexpr int32_t kUsed = 0;
    static constexpr int32_t kStandby = 1;
    static constexpr int32_t kExcluded = 2;

    // Usage 2, options 7, 1.0 at 8, 5.0 at 12, mode 0x20, -1 at 76, everything else zero.
    void SetDefault();

    int32_t nUsage;         // 0 used, 1 standby, 2 excluded
    uint32_t dwOptions;     // 4
    float fValue8;
    float fValue12;
    int32_t nValue16;
    int32_t nValue20;
    uint32_t dwMode;        // 24: bits 4-7 one of 0x10, 0x20, 0x40, 0x80; bits 0-3 one of 0, 1, 2, 4
    float fStdDev;          // 28: a-priori standard deviation
    int32_t nObsId;         // 32
    int32_t nFromNodeId;    // 36
    int32_t nToNodeId;      // 40
    float fTimeLimit;       // 44: seconds
    float fSecondTimeLimit; // 48: seconds
    float fValue52;         // in the observation's unit, scaled with the standard deviation
    float fValue56;
    int32_t anValues60[4];
    int32_t nValue76;       // -1 by default
};
static_assert(sizeof(sAdjObsEntry) == 80 && offsetof(sAdjObsEntry, dwMode) == 24 &&
              offsetof(sAdjObsEntry, fStdDev) == 28 && offsetof(sAdjObsEntry, nObsId) == 32 &&
              offsetof(sAdjObsEntry, nToNodeId) == 40 && offsetof(sAdjObsEntry, fTimeLimit) == 44 &&
              offsetof(sAdjObsEntry, fValue52) == 52 && offsetof(sAdjObsEntry, anValues60) == 60 &&
              offsetof(sAdjObsEntry, nValue76) == 76);

// An observation entry in memory: the exchanged record and its run-time links to the
// definition records it refers to (valid while those lists keep them). In memory the links
// stand for the three id slots of the record; the written forms take the ids from the links.
struct sAdjObs {
    sAdjObsEntry rec;
    const sObsDef* pObs = nullptr;
    const sNodeDef* pFromNode = nullptr;
    const sNodeDef* pToNode = nullptr;

    // The default entry, no links.
    void SetDefault();
    // From an observation definition: its a-priori standard deviation into 28, its time limit
    // into 44, 0 into 48 and, when asked, the link to it.
    void InitFromObservation(const sObsDef& observation, bool link, bool apply_default);
    // All 80 bytes of the other; its links too when asked, else this entry keeps its own.
    void InitFromEntry(const sAdjObs& other, bool take_links, bool apply_default);
    // Everything but the node links of the other (the observation link included).
    void CopyWithoutNodeLinks(const sAdjObs& other, bool apply_default);
    // Copies this entry into the other with the node links cleared there.
    void CopyToWithoutNodeLinks(sAdjObs& other, bool apply_default) const;
    // The record with the ids of the linked definitions in the three slots (0 for a missing
    // link or an id of 0 or less; the node slots always 0 when `node_ids` is not set).
    sAdjObsEntry ToWire(bool node_ids) const;
};
