/*
 * Builds the bays of one dredging system from the setup records and then keeps their live state.
 * Update makes each bay with its nodes and head grid, and it must run before the index-based
 * setters, which refuse an index with no bay. Poses, Active flags and quantities are then written
 * onto those bays and read back by the queries. Enabled gates activation, sharing and the
 * active-bay queries, so a disabled bay keeps whatever state it had.
 */
#include "models/dredging/dredge_bays.h"

#include "numerics/plane_geometry.h"
#include "setup/deflists/sub_lists.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vexlo::Dredging {

namespace {

template <typename T>
T field(const uint8_t* record, size_t offset)
{
    // Copied bytewise because a field at an arbitrary offset of a byte array need not be aligned
    // for T.
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

// Columns or rows of a bay grid: the whole cells of the extent, raised to odd; -1 when the
// extent is unusable.
int64_t bay_cells(double extent)
{
    const double n = extent / CDredgeBayContainer::bay_cell_size;
    // Written as a negated range test so that NaN fails too, and the cast below stays in range.
    // Extent 3.0 gives 8.68, so 8 cells, raised to 9; extent 0 gives 1.
    if (!(n >= 0.0 && n < static_cast<double>(CDredgeHeadModel::max_cells))) {
        return -1;
    }
    const auto cells = static_cast<int64_t>(n);
    return cells % 2 == 0 ? cells + 1 : cells;
}

} // namespace

void CDredgeBay::Reset()
{
    Definition.fill(0);
    Node = nullptr;
    ReferenceNode = nullptr;
    HeadModel.Reset();
    Result.RemoveAll();
    Active = 0;
    Enabled = 1;
    Quantity1 = 0.0;
    Quantity2 = 0.0;
    Real15 = 0.0;
}

bool CDredgeBay::TakeQuantity(double amount, double& taken1, double& taken2)
{
    taken1 = 0.0;
    taken2 = 0.0;
    if (Quantity1 == 0.0) {
        return false;
    }
    taken1 = std::min(Quantity1, amount);
    // Uses Quantity1 before it is reduced, so this must precede the updates below. With 10 and 4
    // held, amount 5 takes 5 and 2; amount 20 takes all 10 and 4, as the share of 8 is capped.
    taken2 = std::min(Quantity2, amount / Quantity1 * Quantity2);
    Quantity2 = std::max(Quantity2 - taken2, 0.0);
    Quantity1 = std::max(Quantity1 - taken1, 0.0);
    return taken1 > 0.0;
}

void CDredgeBay::GetHeadPosition(double& x, double& y, double& z) const
{
    x = PositionX;
    y = PositionY;
    z = PositionZ;
    if (LateralOffset != 0.0) {
        // Heading + 90 is the bearing across the bay. At heading 0, LateralOffset 2 and
        // ForwardOffset 3 move the point by +2 in X and +3 in Y.
        PolarOffsetPoint(x, y, LateralOffset, Heading + 90.0, x, y);
    }
    if (ForwardOffset != 0.0) {
        PolarOffsetPoint(x, y, ForwardOffset, Heading, x, y);
    }
    if (VerticalOffset != 0.0) {
        z -= VerticalOffset;
    }
}

int32_t CDredgeBayContainer::Update(int32_t system_id, const CHdrList& headers, const CNodeDefList& nodes)
{
    // Bays start from new objects, so poses, offsets, quantities and Active flags set before this
    // call are lost.
    Bays.clear();
    // Copies of 200 bytes, whatever size the records were stored with.
    const CHdrSubList records(dredge_bay_rec_id, headers, dredge_bay_record_size);
    for (POSITION p = records.GetHeadPosition(); p;) {
        CDredgeBay bay;
        std::memcpy(bay.Definition.data(), records.GetNextRecord(p), bay.Definition.size());
        const uint8_t* record = bay.Definition.data();
        if (field<int32_t>(record, 8) != system_id) {
            continue;
        }
        bay.Node = nodes.FindByNumber(field<int32_t>(record, 12));
        if (bay.Node != nullptr) {
            bay.ReferenceNode = nodes.FindReferenceNode(bay.Node->nObjectId);
        }
        const double length = field<double>(record, 24);
        const double width = field<double>(record, 32);
        const int64_t columns = bay_cells(width);
        const int64_t rows = bay_cells(length);
        // The 64-bit product cannot overflow here. The cell size only picks the counts: BuildShape
        // spreads the cells over the full extent, so width 3.0 with 9 columns ends up spaced 3.0 /
        // 8 = 0.375.
        if (columns > 0 && rows > 0 && columns * rows <= CDredgeHeadModel::max_cells) {
            bay.HeadModel.BuildShape(field<int32_t>(record, 48), width, length, -2.0, static_cast<int32_t>(columns),
                                     static_cast<int32_t>(rows), false);
        }
        Bays.push_back(bay);
    }
    return 1;
}

CDredgeBay* CDredgeBayContainer::bay(int32_t index)
{
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one.
    return index >= 0 && static_cast<size_t>(index) < Bays.size() ? &Bays[static_cast<size_t>(index)] : nullptr;
}

const CDredgeBay* CDredgeBayContainer::bay(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < Bays.size() ? &Bays[static_cast<size_t>(index)] : nullptr;
}

int32_t CDredgeBayContainer::SetBayPose(int32_t index, double x, double y, double z, double heading, double real5,
                                        double real6, double)
{
    CDredgeBay* b = bay(index);
    if (b == nullptr) {
        return 0;
    }
    b->PositionX = x;
    b->PositionY = y;
    b->PositionZ = z;
    b->Heading = heading;
    b->Real5 = real5;
    b->Real6 = real6;
    return 1;
}

int32_t CDredgeBayContainer::SetBayPair(int32_t index, double real9, double real8)
{
    CDredgeBay* b = bay(index);
    if (b == nullptr) {
        return 0;
    }
    // Real9 comes first in the argument list; both are doubles, so a swapped call still compiles.
    b->Real9 = real9;
    b->Real8 = real8;
    return 1;
}

const sNodeDef* CDredgeBayContainer::GetBayNode(int32_t index) const
{
    const CDredgeBay* b = bay(index);
    return b == nullptr ? nullptr : b->Node;
}

const sNodeDef* CDredgeBayContainer::GetBayReferenceNode(int32_t index) const
{
    const CDredgeBay* b = bay(index);
    return b == nullptr ? nullptr : b->ReferenceNode;
}

int32_t CDredgeBayContainer::CountEnabledBays() const
{
    return static_cast<int32_t>(std::count_if(Bays.begin(), Bays.end(), [](const CDredgeBay& b) { return b.Enabled != 0; }));
}

int32_t CDredgeBayContainer::GetTotalCellCount() const
{
    int32_t total = 0;
    for (const CDredgeBay& b : Bays) {
        total += b.HeadModel.Cells.GetRowCount() * b.HeadModel.Cells.GetColumnCount();
    }
    return total;
}

void CDredgeBayContainer::ActivateBays()
{
    for (CDredgeBay& b : Bays) {
        // A disabled bay keeps its Active value, which is why the queries below test both flags.
        if (b.Enabled != 0) {
            b.Active = 1;
        }
    }
}

void CDredgeBayContainer::DeactivateBays()
{
    for (CDredgeBay& b : Bays) {
        if (b.Enabled != 0) {
            b.Active = 0;
        }
    }
}

bool CDredgeBayContainer::AnyActiveBay() const
{
    return std::any_of(Bays.begin(), Bays.end(), [](const CDredgeBay& b) { return b.Enabled != 0 && b.Active != 0; });
}

bool CDredgeBayContainer::AnyActiveLoadedBay() const
{
    return std::any_of(Bays.begin(), Bays.end(),
                       [](const CDredgeBay& b) { return b.Enabled != 0 && b.Active != 0 && b.Quantity1 > 0.0; });
}

void CDredgeBayContainer::DistributeQuantities(double total1, double total2)
{
    const int32_t n = CountEnabledBays();
    if (n == 0) {
        return;
    }
    for (CDredgeBay& b : Bays) {
        if (b.Enabled != 0) {
            // Replaces what the bay held instead of adding to it: totals 300 and 90 over 3 enabled
            // bays give 100 and 30 each. Disabled bays keep their amounts and are not in the
            // divisor.
            b.Quantity1 = total1 / n;
            b.Quantity2 = total2 / n;
        }
    }
}

int32_t CDredgeBayContainer::GetFirstBayObjectId() const
{
    // Looks at the first bay only, enabled or not; later bays are not tried when it has no node.
    if (Bays.empty() || Bays.front().Node == nullptr) {
        return -1;
    }
    return Bays.front().Node->nObjectId;
}

} // namespace Vexlo::Dredging
