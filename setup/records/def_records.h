// The definition records of the database setup: fixed-size little-endian byte images shared
// with the host process, the set-up files and the result file. Each struct is the record's
// exact layout (static_asserts below); unnamed bytes are carried unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

// Observation definition, layout 40 (block 40 and the host's setup buffer block 4).
struct sObsDef {
    int32_t nId;        // key of Find and Compare; positive
    int32_t nNumber;    // negative: a partner observation (partner's nNumber is the negation)
    int32_t nSystemId;  // system that delivers the observation
    char szName[61];
    uint8_t bTransient; // cleared in every record written to a file block or a buffer
    uint8_t byAttr1;
    uint8_t byAttr2;
    int32_t nNodeA;     // first node id (0 or below: none)
    int32_t nNodeB;     // second node id (0 or below: none)
    int32_t nType;      // observation type
    int32_t nAttr1;     // unit type
    int32_t nAttr2;
    int32_t nAttr3;
    uint8_t abyPad1[4];
    double dAttr1;
    double dRatioBase;  // denominator of the ratio scaling
    double dRatioNew;   // numerator of the ratio scaling
    double dAddend1;    // additive calibration terms
    double dAddend2;
    double dScale;      // calibration scale factor; 0 means none
    double dQuadratic;  // coefficient of the squared value; 0 means none
    float fAttr1;       // a-priori standard deviation
    float fAttr2;
    char szCode1[11];
    char szCode2[11];
    char szCode3[14];   // name of the observation's shared buffer
    float fTypeValue;   // time limit; defaults by observation type
    uint8_t abyReserved[32];
};
static_assert(sizeof(sObsDef) == 240);
static_assert(offsetof(sObsDef, szName) == 12 && offsetof(sObsDef, bTransient) == 73 && offsetof(sObsDef, nNodeA) == 76 &&
              offsetof(sObsDef, nType) == 84 && offsetof(sObsDef, nAttr3) == 96 && offsetof(sObsDef, dAttr1) == 104 &&
              offsetof(sObsDef, dAddend1) == 128 && offsetof(sObsDef, dScale) == 144 &&
              offsetof(sObsDef, dQuadratic) == 152 && offsetof(sObsDef, fAttr1) == 160 &&
              offsetof(sObsDef, szCode1) == 168 && offsetof(sObsDef, szCode2) == 179 &&
              offsetof(sObsDef, szCode3) == 190 && offsetof(sObsDef, fTypeValue) == 204 &&
              offsetof(sObsDef, abyReserved) == 208);

// Node definition, layout 38 (block 38 and the setup buffer's block 3).
struct sNodeDef {
    int32_t nId;             // key of Find and Compare; positive
    int32_t nNumber;         // by which header records refer to the node
    int32_t nExternalNumber; // the satellite's number of a satellite-vehicle node
    char szName[61];
    uint8_t byAttr1;         // 0 means unset: reading gives 1, 25, 2 to the three bytes
    uint8_t byAttr2;
    uint8_t byAttr3;
    int32_t nType;           // 0 undefined, 1 DCS station, 2 fixed, 3 constrained, 4 variable, 5 satellite
    int32_t nObjectId;       // object that carries the node
    int32_t nAttr1;          // -1 when converted from layout 6
    double dOffsetX;         // offsets from the object's reference point, survey length unit
    double dOffsetY;
    double dOffsetZ;
    float afStdDev[3];
    uint8_t abyReserved[4];
};
static_assert(sizeof(sNodeDef) == 128);
static_assert(offsetof(sNodeDef, byAttr1) == 73 && offsetof(sNodeDef, nType) == 76 && offsetof(sNodeDef, nObjectId) == 80 &&
              offsetof(sNodeDef, nAttr1) == 84 && offsetof(sNodeDef, dOffsetX) == 88 &&
              offsetof(sNodeDef, dOffsetZ) == 104 && offsetof(sNodeDef, afStdDev) == 112);

// System definition, layout version 2 (block 43 and the setup buffer's block 6).
struct sSysDef {
    uint32_t nSize;       // 776, set when written to a file block
    uint8_t byVersion;    // 2; 0 marks a record that still needs the system type code upgrade
    uint8_t bySubVersion; // 0
    uint8_t abyPad1[2];
    int32_t nSetting1;
    int32_t nSetting2;
    int32_t nSetting3;
    int32_t nSetting4;    // -1 means unset
    int32_t nSetting5;
    int32_t nType;        // system type
    int32_t nDriverId;    // driver that reads the device (150133: the ASCII logger)
    uint8_t abyPad2[4];
    float fAttr1;
    float fAttr2;         // latency
    uint8_t abyPad3[16];
    int32_t nSystemId;    // key of Find and Compare; positive
    int32_t nKey1;        // identifying numbers by which header records refer to the system
    int32_t nKey2;
    int32_t nKey3;
    char szName[76];
    char szText1[261];
    char szText2[261];
    uint8_t abyPad4[6];
    int32_t nAttr1;
    int32_t nAttr2;
    int32_t nAttr3;
    uint8_t byAttr1;
    uint8_t abyReserved[79];
};
static_assert(sizeof(sSysDef) == 776);
static_assert(offsetof(sSysDef, nSetting1) == 8 && offsetof(sSysDef, nType) == 28 && offsetof(sSysDef, nDriverId) == 32 &&
              offsetof(sSysDef, fAttr1) == 40 && offsetof(sSysDef, nSystemId) == 64 && offsetof(sSysDef, nKey3) == 76 &&
              offsetof(sSysDef, szName) == 80 && offsetof(sSysDef, szText1) == 156 &&
              offsetof(sSysDef, szText2) == 417 && offsetof(sSysDef, nAttr1) == 684 &&
              offsetof(sSysDef, nAttr3) == 692 && offsetof(sSysDef, byAttr1) == 696);

// Object definition, layout version 5 (block 5 and the setup buffer's block 5).
struct sObjDef {
    uint32_t nSize;       // 384
    uint8_t byVersion;    // 5
    uint8_t bySubVersion; // 0
    uint8_t byFlag1;
    uint8_t byFlag2;
    int32_t nObjectId;    // key of Find and Compare
    char szName[36];      // not necessarily terminated
    int32_t nRefNodeId;   // the object's reference node
    int32_t anList1[10];  // heading observation codes
    int32_t anList2[10];  // pitch and roll codes; above 1000000 mirrored into anList3
    int32_t anList3[10];
    int32_t anList4[10];  // [0]: the tide strategy id; shared by all objects
    int32_t nAttr1;
    int32_t nAttr2;
    int32_t nAttr3;
    int32_t nAttr4;
    uint8_t abyPad1[4];
    double dAttr1;
    double dAttr2;
    int32_t nOrder;       // position in the survey's order; 0 the master object; -1 unset
    int32_t nAttr5;
    int32_t nAttr6;
    int32_t nAttr7;
    int32_t nAttr8;
    uint8_t abyAttr[40];
    int32_t nType;        // object type
    int32_t nAttr9;
    int32_t nAttr10;
    float fAirPressure;   // bar
    int32_t nAttr11;      // holds a byte value
    float fWaterDensity;  // kg/m^3
    int32_t anAttr[5];
    uint8_t abyReserved[32];
};
static_assert(sizeof(sObjDef) == 384);
static_assert(offsetof(sObjDef, nObjectId) == 8 && offsetof(sObjDef, nRefNodeId) == 48 && offsetof(sObjDef, anList1) == 52 &&
              offsetof(sObjDef, anList2) == 92 && offsetof(sObjDef, anList3) == 132 &&
              offsetof(sObjDef, anList4) == 172 && offsetof(sObjDef, nAttr1) == 212 &&
              offsetof(sObjDef, dAttr1) == 232 && offsetof(sObjDef, nOrder) == 248 &&
              offsetof(sObjDef, abyAttr) == 268 && offsetof(sObjDef, nType) == 308 &&
              offsetof(sObjDef, fAirPressure) == 320 && offsetof(sObjDef, fWaterDensity) == 328 &&
              offsetof(sObjDef, anAttr) == 332 && offsetof(sObjDef, abyReserved) == 352);

// Echosounder DTM definition, current layout (968 bytes, version 2; block 23 with the caller's
// layout version, and block 11 of the recording's settings buffer).
struct sEsDtmDef {
    // Size 968, version 2, every other byte zero.
    void Init();

    uint32_t nSize;     // 968
    int32_t nVersion;   // 2 (the low 16 bits are the layout version)
    int32_t nKey;       // system id; key of Find and Compare
    uint8_t abyPad1[396];
    int32_t nColor1;    // below 256
    int32_t nColor2;
    int32_t nColor3;
    uint8_t abyPad2[4];
    double dFactor1;    // above 0 and at most 10000; 1 when out of range
    double dFactor2;    // above 0 and at most 1000; 0.5 when out of range
    uint8_t abyPad3[28];
    int32_t nAttr1;
    int32_t anIds[14];  // -1 for none
    uint8_t abyPad4[330];
    uint16_t wSvMode;   // sound-velocity mode: 0 observed, else manual
    float soundvelo_manual_used;
    float soundvelo_manual_cal;
    int32_t nSvObsId;
    float sbe_manual_draft;
    uint8_t abyPad5[84];
    uint32_t dwFlags;   // option bits; 0x8000 only with a "Sound Velocity" header record
    uint8_t abyReserved[4];
};
static_assert(sizeof(sEsDtmDef) == 968);
static_assert(offsetof(sEsDtmDef, nKey) == 8 && offsetof(sEsDtmDef, nColor1) == 408 && offsetof(sEsDtmDef, nColor3) == 416 &&
              offsetof(sEsDtmDef, dFactor1) == 424 && offsetof(sEsDtmDef, dFactor2) == 432 &&
              offsetof(sEsDtmDef, nAttr1) == 468 && offsetof(sEsDtmDef, anIds) == 472 &&
              offsetof(sEsDtmDef, wSvMode) == 858 && offsetof(sEsDtmDef, soundvelo_manual_used) == 860 &&
              offsetof(sEsDtmDef, nSvObsId) == 868 && offsetof(sEsDtmDef, sbe_manual_draft) == 872 &&
              offsetof(sEsDtmDef, dwFlags) == 960);

// Height definition (block 31).
struct sHeightDef {
    uint32_t nSize;    // 16
    uint8_t byVersion; // 1
    uint8_t abyReserved[3];
    int32_t nSystemId; // key of Find and Compare
    int32_t nValue;
};
static_assert(sizeof(sHeightDef) == 16 && offsetof(sHeightDef, nSystemId) == 8 && offsetof(sHeightDef, nValue) == 12);

// The legacy tide settings of an object in older object and height layouts (1088 bytes): model
// type at 0 (1 gauge, 2 closest, -1 disabled, -2 file, -3 computed, -9 MWLM, 0 read as -1),
// settings at 4, 8, 12, four ids at 16, four tide file paths of 261 bytes at 32, and the
// computed model's settings at 1076, 1080, 1084.
struct sLegacyTideRecord {
    int32_t nModel;
    int32_t nSetting1;
    uint8_t abySetting2[4];
    int32_t nSetting3;
    int32_t anIds[4];
    char aszFiles[4][261];
    float fComputed1;
    int32_t nComputed2;
    int32_t nComputed3;
};
static_assert(sizeof(sLegacyTideRecord) == 1088 && offsetof(sLegacyTideRecord, aszFiles) == 32 &&
              offsetof(sLegacyTideRecord, fComputed1) == 1076);

// Turns a legacy tide record into a tide strategy of the survey's tide settings and gives its
// id, 0 when none could be made. Implemented by the tide-settings conversion; the object and
// height readers of older layouts call it through this interface.
class ILegacyTideConverter {
public:
    virtual ~ILegacyTideConverter() = default;
    virtual uint32_t ConvertTideSettings(const sLegacyTideRecord& record) = 0;
};
