/*
 * Sets, copies and converts the fixed-size records of computation results and definitions. Each
 * default clears the whole record first, then sets the few fields whose default is not zero. An
 * observation entry refers to its definitions by pointer while in memory; the conversion at the
 * end reads the ids through those pointers, so the definitions must still exist then.
 */
#include "setup/records/result_records.h"

#include <cmath>
#include <cstring>

void sFiltNodeResult::Init()
{
    std::memset(this, 0, sizeof *this);
    nSize = kSize;
    wVersion = kVersion;
    // 2 is neither 0 nor 1 and lacks bit 0x10000000, so a fresh record does not count as a usable
    // result.
    nStatus = 2;
    dScale1 = 1.0;
    dScale2 = 1.0;
}

void IeRecord::Init() { std::memset(this, 0, sizeof *this); }

void FixHeader::Init() { std::memset(this, 0, sizeof *this); }

void sAdjReference::SetDefault()
{
    std::memset(this, 0, sizeof *this);
    nValue44 = -1;
}

void sAdjReference::FillFromNode(const sNodeDef& node, bool apply_default)
{
    if (apply_default) {
        SetDefault();
    }
    nRange = node.nId;
    nValue4 = node.nNumber;
    nValue8 = node.nExternalNumber;
    std::memset(szText, 0, sizeof szText);
    std::memcpy(szText, node.szName, 20);
    szText[20] = '\0';
    bySet = node.byAttr1;
    byOption = node.byAttr2;
    byCoordType = node.byAttr3;
    nValue36 = node.nType;
    nVesselObject = node.nObjectId;
    nValue44 = node.nAttr1;
    adPosition[0] = node.dOffsetX;
    adPosition[1] = node.dOffsetY;
    adPosition[2] = node.dOffsetZ;
}

void sAdjReference::CopyFrom(const sAdjReference& other, bool apply_default)
{
    // Must come before the reset, which would otherwise wipe the source as well.
    if (this == &other) {
        return;
    }
    if (apply_default) {
        SetDefault();
    }
    // The whole block: a copy of fewer bytes would keep only the low half of Z.
    std::memcpy(this, &other, sizeof *this);
}

double sAdjReference::Length3D() const
{
    // Meaningful for Cartesian positions only, as byCoordType is not consulted; (3, 4, 12) gives
    // 13.
    return std::sqrt(adPosition[0] * adPosition[0] + adPosition[1] * adPosition[1] + adPosition[2] * adPosition[2]);
}

void sAdjObsEntry::SetDefault()
{
    std::memset(this, 0, sizeof *this);
    // Needed after the clearing, since a zero here would mean used.
    nUsage = kExcluded;
    dwOptions = 7;
    fValue8 = 1.0f;
    fValue12 = 5.0f;
    dwMode = 0x20;
    nValue76 = -1;
}

void sAdjObs::SetDefault()
{
    rec.SetDefault();
    pObs = nullptr;
    pFromNode = nullptr;
    pToNode = nullptr;
}

void sAdjObs::InitFromObservation(const sObsDef& observation, bool link, bool apply_default)
{
    if (apply_default) {
        SetDefault();
    }
    rec.fStdDev = observation.fAttr1;
    rec.fTimeLimit = observation.fTypeValue;
    rec.fSecondTimeLimit = 0.0f;
    // Without `link`, an earlier link stays unless the default was applied.
    if (link) {
        pObs = &observation;
    }
}

void sAdjObs::InitFromEntry(const sAdjObs& other, bool take_links, bool apply_default)
{
    if (this == &other) {
        return;
    }
    if (apply_default) {
        SetDefault();
    }
    rec = other.rec;
    if (take_links) {
        pObs = other.pObs;
        pFromNode = other.pFromNode;
        pToNode = other.pToNode;
    }
}

void sAdjObs::CopyWithoutNodeLinks(const sAdjObs& other, bool apply_default)
{
    if (this == &other) {
        return;
    }
    if (apply_default) {
        SetDefault();
    }
    // This entry's own node links stay unless the default cleared them.
    rec = other.rec;
    pObs = other.pObs;
}

void sAdjObs::CopyToWithoutNodeLinks(sAdjObs& other, bool apply_default) const
{
    // Copying onto itself keeps the record and observation link and drops just the node links.
    if (this == &other) {
        other.pFromNode = nullptr;
        other.pToNode = nullptr;
        return;
    }
    if (apply_default) {
        other.SetDefault();
    }
    other.rec = rec;
    other.pObs = pObs;
    other.pFromNode = nullptr;
    other.pToNode = nullptr;
}

sAdjObsEntry sAdjObs::ToWire(bool node_ids) const
{
    auto id_of = [](int32_t id) { return id > 0 ? id : 0; };
    sAdjObsEntry out = rec;
    // Overwrites whatever ids the record held: a linked id of 17 goes out as 17, -1 as 0.
    out.nObsId = pObs ? id_of(pObs->nId) : 0;
    out.nFromNodeId = node_ids && pFromNode ? id_of(pFromNode->nId) : 0;
    out.nToNodeId = node_ids && pToNode ? id_of(pToNode->nId) : 0;
    return out;
}
