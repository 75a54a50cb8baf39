// The dredge bays of one dredging system: each bay's setup record (header record 217), the
// node definitions that place it on its vessel, a dredge-head model of its shape and its
// footprint, its current reference position with offsets, and two quantities it holds.
//
// Bay record (header record 217, 200 bytes), the fields read here:
//   OFFSET SIZE  CONTENT
//        8    4  int32  id of the dredging system that owns the bay
//       12    4  int32  link number of the bay's node definition
//       24    8  double length of the head grid, along Y
//       32    8  double width of the head grid, along X
//       48    4  int32  head shape code (0 V profile, 1 flat, 2 half ellipsoid)
// The bay's node is the node definition whose number is the record's link number; its
// reference node is the object's node at the object's reference point (offsets all zero).
#pragma once

#include "models/dredging/dredge_head_model.h"
#include "models/dredging/dredging_setup_records.h"
#include "models/dredging/model_calc_result.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/node_def_list.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vexlo::Dredging {

class CDredgeBay {
public:
    CDredgeBay() = default;
    virtual ~CDredgeBay() = default;
    CDredgeBay(const CDredgeBay&) = default;
    CDredgeBay& operator=(const CDredgeBay&) = default;

    // Definition zeroed, no nodes, head model reset, result emptied, Active 0, Enabled 1,
    // quantities 0; position, heading, offsets and Real5 .. Real10 are kept.
    void Reset();
    // Takes up to amount of Quantity1 and the matching share of Quantity2 (taken2 =
    // min(Quantity2, amount / Quantity1 x Quantity2)); false with nothing taken when Quantity1
    // is 0, else whether anything of Quantity1 was taken.
    bool TakeQuantity(double amount, double& taken1, double& taken2);
    // The position moved by LateralOffset across and ForwardOffset along the heading, and
    // lowered by VerticalOffset.
    void GetHeadPosition(double& x, double& y, double& z) const;

    std::array<uint8_t, dredge_bay_record_size> Definition{};
    // Node definitions of the list the bays were built from (valid while it lives), or none.
    const sNodeDef* Node = nullptr;          // the bay's node
    const sNodeDef* ReferenceNode = nullptr; // the reference node of that node's object
    CDredgeHeadModel HeadModel;
    CModelCalcResult Result;
    double PositionX = 0.0;
    double PositionY = 0.0;
    double PositionZ = 0.0;
    double Heading = 0.0; // degrees, a bearing: 0 along +Y, 90 along +X
    double Real5 = 0.0;
    double Real6 = 0.0;
    double Real7 = 0.0;
    double Real8 = 0.0;
    double Real9 = 0.0;
    double Real10 = 0.0;
    double VerticalOffset = 0.0;
    double LateralOffset = 0.0;
    double ForwardOffset = 0.0;
    int32_t Active = 0;
    int32_t Enabled = 1;
    double Quantity1 = 0.0;
    double Quantity2 = 0.0;
    double Real15 = 0.0;
};

class CDredgeBayContainer {
public:
    // Bay grids are built at this spacing (metres) from the bay's extents.
    static constexpr double bay_cell_size = 0.3456;

    virtual ~CDredgeBayContainer() = default;

    // Rebuilds the bays of that system from the setup's bay records, in record order; 1.
    // A bay whose width or length is negative, not finite, or too large for a head grid gets
    // a reset (1 x 1) head model.
    int32_t Update(int32_t system_id, const CHdrList& headers, const CNodeDefList& nodes);
    void Clear() { Bays.clear(); }

    // Setters return 0 and change nothing for an index outside the bays, else 1. The last
    // argument of SetBayPose is accepted and not used.
    int32_t SetBayPose(int32_t index, double x, double y, double z, double heading, double real5, double real6,
                       double unused);
    int32_t SetBayPair(int32_t index, double real9, double real8);
    // Null for an index outside the bays.
    const sNodeDef* GetBayNode(int32_t index) const;
    const sNodeDef* GetBayReferenceNode(int32_t index) const;

    int32_t CountEnabledBays() const;
    // The sum over the bays of their head grids' rows x columns.
    int32_t GetTotalCellCount() const;
    void ActivateBays();
    void DeactivateBays();
    bool AnyActiveBay() const;
    bool AnyActiveLoadedBay() const;
    // Shares both totals equally over the enabled bays.
    void DistributeQuantities(double total1, double total2);
    // The object of the first bay's node; -1 without bays or node.
    int32_t GetFirstBayObjectId() const;

    std::vector<CDredgeBay> Bays;

private:
    CDredgeBay* bay(int32_t index);
    const CDredgeBay* bay(int32_t index) const;
};

} // namespace Vexlo::Dredging
