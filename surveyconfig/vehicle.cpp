/*
 * Models a vehicle with its identity, systems, nodes and time, plus two replaceable setup objects
 * for draft and squat. The vehicle's methods use both setup pointers without a null check, so
 * construction, copying, moving and the kind setters all keep them filled. Adding a system first
 * finds or creates its node by name and then files the system under that node's id, which
 * FindSystemNode later follows back. Reading a stored vehicle works on a copy that is swapped in
 * at the end, and the kind stored ahead of each setup decides which class reads the data after it.
 */
#include "surveyconfig/vehicle.h"

#include "numerics/numeric_helpers.h"
#include "surveyconfig/system_kinds.h"

#include <algorithm>
#include <cmath>

namespace Vexlo::SurveyConfig {

namespace {

// An absolute tolerance for the draft value and the standard deviations of the setups; squat pairs
// and the vehicle's own fields are compared exactly.
constexpr double kSetupTolerance = 1e-4;

// A difference of exactly the tolerance still counts as equal. A NaN on either side gives false.
bool within(double a, double b)
{
    return std::fabs(a - b) <= kSetupTolerance;
}

// Observation types of the database setup used by the systems a vehicle adds itself.
constexpr int32_t kObsTypeRovDepth = 51;
constexpr int32_t kObsTypeSoundVelocity = 81;
constexpr int32_t kObsTypeDraft = 88;

} // namespace

// ---- draft and squat set-ups -------------------------------------------------------------

void VehicleDraftSetupManual::serialize_to(IArchive& archive, int32_t /*version*/) const
{
    archive.write_int32(2).write_double(m_dDraft).write_double(m_dStdDev);
}

void VehicleDraftSetupManual::serialize_from(IArchive& archive)
{
    int32_t version = 0;
    archive.read_int32(version);
    if (version != 1 && version != 2) {
        FailVersion(archive, "VehicleDraftSetupManual");
    }
    VehicleDraftSetupManual read;
    // Version 1 has no standard deviation, so for such data the value set by Clear stays in place.
    read.Clear();
    archive.read_double(read.m_dDraft);
    if (version == 2) {
        archive.read_double(read.m_dStdDev);
    }
    *this = read;
}

bool VehicleDraftSetupManual::IsEqual(const IVehicleDraftSetup& other) const
{
    // The cast gives null for a setup of another class, and testing that first keeps the later
    // member reads valid.
    const auto* o = dynamic_cast<const VehicleDraftSetupManual*>(&other);
    return o != nullptr && other.GetKind() == setup_kind::kDraftManual && within(m_dDraft, o->m_dDraft) &&
           within(m_dStdDev, o->m_dStdDev);
}

std::unique_ptr<IVehicleDraftSetup> VehicleDraftSetupManual::Clone() const
{
    return std::make_unique<VehicleDraftSetupManual>(*this);
}

std::unique_ptr<IVehicleSquatSetup> VehicleSquatSetupDisabled::Clone() const
{
    return std::make_unique<VehicleSquatSetupDisabled>();
}

VehicleSquatTableSetup::VehicleSquatTableSetup()
{
    Clear();
}

// Leaves the table without pairs, whereas Clear leaves the single pair (0, 0). GetSquat returns 0
// in both states, since it needs at least two pairs.
void VehicleSquatTableSetup::Reset()
{
    m_Table.clear();
    m_dStdDev = 0.05;
}

void VehicleSquatTableSetup::Clear()
{
    Reset();
    InsertPair(0.0, 0.0);
}

bool VehicleSquatTableSetup::IsEqual(const IVehicleSquatSetup& other) const
{
    const auto* o = dynamic_cast<const VehicleSquatTableSetup*>(&other);
    return o != nullptr && other.GetKind() == setup_kind::kSquatTable && m_Table == o->m_Table &&
           within(m_dStdDev, o->m_dStdDev);
}

std::unique_ptr<IVehicleSquatSetup> VehicleSquatTableSetup::Clone() const
{
    return std::make_unique<VehicleSquatTableSetup>(*this);
}

// Keeps the table sorted by lookup, which GetSquat relies on when it stops at the first larger
// entry. Non-finite input is refused with false, as a NaN lookup has no place in that order.
bool VehicleSquatTableSetup::InsertPair(double lookup, double squat)
{
    if (!std::isfinite(lookup) || !std::isfinite(squat)) {
        return false;
    }
    // upper_bound puts a repeated lookup after the ones already there, so pairs with equal lookups
    // stay in order of insertion.
    auto at = std::upper_bound(m_Table.begin(), m_Table.end(), lookup,
                               [](double value, const Pair& pair) { return value < pair.first; });
    m_Table.insert(at, Pair{lookup, squat});
    return true;
}

// Scans for the first pair whose lookup exceeds x and interpolates between it and the pair before.
// With (0, 0) and (5, 0.2) in the table, x = 2 uses both pairs, while x = 5 or more finds no
// larger lookup and returns the last squat, 0.2. If x equals a repeated lookup, the last pair
// inserted for it is the left end.
double VehicleSquatTableSetup::GetSquat(double x) const
{
    if (m_Table.size() < 2) {
        return 0.0;
    }
    for (size_t i = 0; i < m_Table.size(); ++i) {
        if (m_Table[i].first > x) {
            // Below the first lookup the origin stands in as the left end of the interval.
            const Pair before = i == 0 ? Pair{0.0, 0.0} : m_Table[i - 1];
            return InterpolateLinear(before.first, m_Table[i].first, before.second, m_Table[i].second, x, true);
        }
    }
    return m_Table.back().second;
}

// An index out of range yields (0, 0), which looks the same as a genuine pair at the origin; check
// GetPairCount to tell them apart.
VehicleSquatTableSetup::Pair VehicleSquatTableSetup::GetPair(int32_t index) const
{
    if (index < 0 || index >= GetPairCount()) {
        return Pair{0.0, 0.0};
    }
    return m_Table[static_cast<size_t>(index)];
}

void VehicleSquatTableSetup::serialize_to(IArchive& archive, int32_t /*version*/) const
{
    archive.write_int32(2).write_double(m_dStdDev).write_int32(GetPairCount());
    for (const Pair& pair : m_Table) {
        archive.write_double(pair.first).write_double(pair.second);
    }
}

void VehicleSquatTableSetup::serialize_from(IArchive& archive)
{
    int32_t version = 0;
    archive.read_int32(version);
    if (version != 1 && version != 2) {
        FailVersion(archive, "VehicleSquatTableSetup");
    }
    VehicleSquatTableSetup read;
    // Reset rather than Clear: the constructor has already inserted (0, 0), and keeping it would
    // add one more pair to the table on each load.
    read.Reset();
    if (version == 2) {
        archive.read_double(read.m_dStdDev);
    }
    // 16 is the stored size of one pair, two float64 values.
    const int32_t stored = ReadSignedCount(archive, 16);
    for (int32_t i = 0; i < stored; ++i) {
        double lookup = 0.0;
        double squat = 0.0;
        archive.read_double(lookup).read_double(squat);
        // Going through InsertPair restores the sort order whatever order the pairs were stored
        // in, and drops non-finite ones, so the table can end up with fewer pairs than were
        // stored.
        read.InsertPair(lookup, squat);
    }
    *this = std::move(read);
}

// The kind is ignored: a manual setup is the result for every value.
std::unique_ptr<IVehicleDraftSetup> CreateDraftSetup(int32_t /*kind*/)
{
    return std::make_unique<VehicleDraftSetupManual>();
}

// An unknown kind falls back to the disabled setup, so the result is never null.
std::unique_ptr<IVehicleSquatSetup> CreateSquatSetup(int32_t kind)
{
    if (kind == setup_kind::kSquatTable) {
        return std::make_unique<VehicleSquatTableSetup>();
    }
    return std::make_unique<VehicleSquatSetupDisabled>();
}

// ---- Vehicle -----------------------------------------------------------------------------

Vehicle::Vehicle()
    : m_pDraftSetup(std::make_unique<VehicleDraftSetupManual>()),
      m_pSquatSetup(std::make_unique<VehicleSquatSetupDisabled>())
{
}

Vehicle::Vehicle(int32_t object_type, const std::string& name, int32_t vehicle_id) : Vehicle()
{
    m_nObjectType = object_type;
    m_sName = name;
    m_nVehicleId = vehicle_id;
}

Vehicle::Vehicle(const Vehicle& other) : Vehicle()
{
    *this = other;
}

// Starting from a default vehicle gives the source something valid to receive in the swap, so
// after the move it still owns a draft and a squat setup.
Vehicle::Vehicle(Vehicle&& other) noexcept : Vehicle()
{
    Swap(other);
}

Vehicle& Vehicle::operator=(Vehicle&& other) noexcept
{
    if (this != &other) {
        // The temporary takes over the source's state and, after the second swap, holds this
        // vehicle's old state, which is destroyed with it at the end of the block.
        Vehicle taken(std::move(other));
        Swap(taken);
    }
    return *this;
}

Vehicle& Vehicle::operator=(const Vehicle& other)
{
    if (this == &other) {
        return *this;
    }
    m_nObjectType = other.m_nObjectType;
    m_nVehicleId = other.m_nVehicleId;
    m_nRefNodeId = other.m_nRefNodeId;
    m_sName = other.m_sName;
    m_Systems = other.m_Systems;
    m_Nodes = other.m_Nodes;
    m_Time = other.m_Time;
    // The setups are held by unique_ptr and cannot be shared, so each vehicle gets its own clones
    // of the same kind.
    m_pDraftSetup = other.m_pDraftSetup->Clone();
    m_pSquatSetup = other.m_pSquatSetup->Clone();
    m_dUnitScale = other.m_dUnitScale;
    m_dExtraA = other.m_dExtraA;
    m_dExtraB = other.m_dExtraB;
    return *this;
}

// Each bit in mask switches on one test, and a mask with none of these bits gives true. The kind
// bits compare only which sort of setup is in use, while the draft and squat bits compare the
// contents too.
bool Vehicle::IsEqualMasked(const Vehicle& o, int32_t mask) const
{
    auto check = [mask](int32_t bit, auto&& test) { return (mask & bit) == 0 || test(); };
    return check(kCompareObjectType, [&] { return m_nObjectType == o.m_nObjectType; }) &&
           check(kCompareVehicleId, [&] { return m_nVehicleId == o.m_nVehicleId; }) &&
           check(kCompareRefNode, [&] { return m_nRefNodeId == o.m_nRefNodeId; }) &&
           check(kCompareName, [&] { return m_sName == o.m_sName; }) &&
           check(kCompareSystems, [&] { return m_Systems == o.m_Systems; }) &&
           check(kCompareNodes, [&] { return m_Nodes == o.m_Nodes; }) &&
           check(kCompareTime, [&] { return m_Time == o.m_Time; }) &&
           check(kCompareDraftKind, [&] { return m_pDraftSetup->GetKind() == o.m_pDraftSetup->GetKind(); }) &&
           check(kCompareSquatKind, [&] { return m_pSquatSetup->GetKind() == o.m_pSquatSetup->GetKind(); }) &&
           check(kCompareDraft, [&] { return m_pDraftSetup->IsEqual(*o.m_pDraftSetup); }) &&
           check(kCompareSquat, [&] { return m_pSquatSetup->IsEqual(*o.m_pSquatSetup); }) &&
           check(kCompareUnitScale, [&] { return m_dUnitScale == o.m_dUnitScale; }) &&
           check(kCompareExtraA, [&] { return m_dExtraA == o.m_dExtraA; }) &&
           check(kCompareExtraB, [&] { return m_dExtraB == o.m_dExtraB; });
}

void Vehicle::Reset()
{
    m_nObjectType = 0;
    m_nVehicleId = 0;
    m_nRefNodeId = 0;
    m_sName.clear();
    m_Systems.Clear();
    m_Nodes.Clear();
    m_Time = CVEXLOTime();
    // The setup objects are reset in place, so their kind survives: a vehicle with a squat table
    // keeps a table, now empty.
    m_pDraftSetup->Reset();
    m_pSquatSetup->Reset();
    m_dUnitScale = 1.0;
    m_dExtraA = 0.1;
    m_dExtraB = 0.05;
}

// Carries over only the name, the two ids and the nodes; systems, time, setups and unit scale are
// left behind.
Spd2::CSPDVehicle Vehicle::ToSpdVehicle() const
{
    Spd2::CSPDVehicle vehicle;
    vehicle.SetName(m_sName);
    vehicle.SetVehicleId(m_nVehicleId);
    vehicle.SetRefNodeId(m_nRefNodeId);
    for (const NodeDef& node : m_Nodes) {
        vehicle.AddNodeDefinition(node.ToSpdNodeDefinition());
    }
    return vehicle;
}

// Replaces characters that file names or paths commonly reserve, and the dot, by a dash: "A/1.5"
// becomes "A-1-5". The constructor and ReadStored store a name as given, without this step.
void Vehicle::SetName(const std::string& name)
{
    m_sName = name;
    for (char c : {'\\', '/', '?', '%', '*', ':', '|', '"', '.', '<', '>'}) {
        std::replace(m_sName.begin(), m_sName.end(), c, '-');
    }
}

bool Vehicle::IsDeployedObjectType() const
{
    return m_nObjectType == 11 || m_nObjectType == 12 || m_nObjectType == 14 || m_nObjectType == 15;
}

// Returns null if there is no such system. The vehicle's collection keeps ownership, and the
// pointer lets a caller change the system even through a const vehicle.
SystemBase* Vehicle::GetSystemByType(int32_t type, int32_t n) const
{
    auto it = m_Systems.FindNthOfType(type, n);
    return it == m_Systems.end() ? nullptr : it->second.get();
}

// Goes from system id to node id to node; null means that one of the two lookups failed.
const NodeDef* Vehicle::FindSystemNode(int32_t system_id) const
{
    const SystemBase* system = FindSystem(system_id);
    return system == nullptr ? nullptr : m_Nodes.FindById(system->m_nNodeId);
}

// Replaces the setup even if the kind stays the same, so its values are lost and pointers to the
// former one dangle. The returned pointer remains owned by the vehicle. SetSquatSetupKind works
// alike.
IVehicleDraftSetup* Vehicle::SetDraftSetupKind(int32_t kind)
{
    m_pDraftSetup = CreateDraftSetup(kind);
    return m_pDraftSetup.get();
}

IVehicleSquatSetup* Vehicle::SetSquatSetupKind(int32_t kind)
{
    m_pSquatSetup = CreateSquatSetup(kind);
    return m_pSquatSetup.get();
}

// The name decides, not the id: if a node with this name exists under id 3, a call with node_id 7
// returns that node unchanged. Callers must therefore take m_nId from the result instead of using
// the id they passed.
const NodeDef& Vehicle::NodeForSystem(int32_t node_id, const std::string& node_name)
{
    if (const NodeDef* node = m_Nodes.FindByName(node_name)) {
        return *node;
    }
    // A new node belongs to this vehicle and starts with zeros for its last three values.
    m_Nodes.Add(NodeDef(node_id, node_name, m_nVehicleId, 0.0, 0.0, 0.0));
    return *m_Nodes.FindByName(node_name);
}

// Shared path of the draft, sound velocity and depth systems. The system id doubles as slot id,
// and value and sd are stored as given, without unit scaling.
void Vehicle::AddObservationSystem(int32_t node_id, int32_t system_id, const std::string& node_name,
                                   int32_t obs_type, double value, double sd, bool with_values)
{
    SystemObs system;
    system.m_sName = node_name;
    system.m_nSystemId = system_id;
    system.m_nSlotId = system_id;
    system.m_nNodeId = NodeForSystem(node_id, node_name).m_nId;
    system.m_nObsType = obs_type;
    system.m_dScaleFactor = 1.0;
    // Without values the system keeps what SystemObs was constructed with, so the zeros
    // AddDepthSystem passes are not used.
    if (with_values) {
        system.m_dCmO = value;
        system.m_dSD = sd;
    }
    m_Systems.InsertSystem(system);
}

void Vehicle::AddDraftSystem(int32_t node_id, int32_t system_id, double value, double sd, const std::string& node_name)
{
    AddObservationSystem(node_id, system_id, node_name, kObsTypeDraft, value, sd, true);
}

void Vehicle::AddSoundVelocitySystem(int32_t node_id, int32_t system_id, double value, double sd,
                                     const std::string& node_name)
{
    AddObservationSystem(node_id, system_id, node_name, kObsTypeSoundVelocity, value, sd, true);
}

void Vehicle::AddDepthSystem(int32_t node_id, int32_t system_id, const std::string& node_name)
{
    AddObservationSystem(node_id, system_id, node_name, kObsTypeRovDepth, 0.0, 0.0, false);
}

void Vehicle::AddPositionSystem(int32_t node_id, int32_t system_id, const std::string& node_name)
{
    SystemPos system;
    system.m_sName = node_name;
    system.m_nSystemId = system_id;
    system.m_nSlotId = system_id;
    system.m_nNodeId = NodeForSystem(node_id, node_name).m_nId;
    // The factor is taken at this moment, so m_dUnitScale must be set beforehand and must not be
    // zero. A scale of 0.5 multiplies the deviations by 2.
    system.ScaleStandardDeviations(1.0 / m_dUnitScale);
    m_Systems.InsertSystem(system);
}

void Vehicle::AddAttitudeSystem(int32_t node_id, int32_t system_id, const std::string& node_name, bool motion,
                                bool heading)
{
    SystemMru system;
    system.m_sName = node_name;
    system.m_nSystemId = system_id;
    system.m_nSlotId = system_id;
    system.m_nNodeId = NodeForSystem(node_id, node_name).m_nId;
    // The motion flag drives the last three usage arguments together; heading is chosen on its
    // own.
    system.SetUsage(heading, motion, motion, motion);
    system.m_dSDHeaveFixed *= 1.0 / m_dUnitScale;
    m_Systems.InsertSystem(system);
}

void Vehicle::serialize_to(IArchive& archive, int32_t /*version*/) const
{
    archive.write_int32(4)
        .write_int32(m_nObjectType)
        .write_int32(m_nVehicleId)
        .write_int32(m_nRefNodeId)
        .write_string(m_sName);
    m_Time.serialize_to(archive, 0);
    m_Systems.serialize_to(archive, 0);
    m_Nodes.serialize_to(archive, 0);
    // The kind has to precede the setup, because ReadStored needs it to create the object that
    // reads the rest.
    archive.write_int32(m_pDraftSetup->GetKind());
    m_pDraftSetup->serialize_to(archive, 0);
    archive.write_int32(m_pSquatSetup->GetKind());
    m_pSquatSetup->serialize_to(archive, 0);
    archive.write_double(m_dUnitScale).write_int32(m_nExtra).write_double(m_dExtraA).write_double(m_dExtraB);
}

// All reading happens on the copy, so a read that throws leaves this vehicle as it was.
void Vehicle::serialize_from(IArchive& archive)
{
    // The copy must carry m_nExtra too, which the assignment leaves out.
    Vehicle copy(*this);
    copy.m_nExtra = m_nExtra;
    copy.ReadStored(archive);
    Swap(copy);
}

// Overwrites members as it goes and may stop halfway, so it is meant to run on a scratch copy, as
// serialize_from does.
void Vehicle::ReadStored(IArchive& archive)
{
    // Data before version 3 has no m_nExtra, and this makes it 0 in that case. The unit scale and
    // the two extra doubles are not preset here: where the version lacks them, they keep the
    // values the vehicle had before.
    m_nExtra = 0;
    int32_t version = 0;
    archive.read_int32(version);
    if (version < 1 || version > 4) {
        FailVersion(archive, "Vehicle");
    }
    archive.read_int32(m_nObjectType).read_int32(m_nVehicleId).read_int32(m_nRefNodeId).read_string(m_sName);
    m_Time.serialize_from(archive);
    m_Systems.serialize_from(archive);
    m_Nodes.serialize_from(archive);
    int32_t kind = 0;
    archive.read_int32(kind);
    m_pDraftSetup = CreateDraftSetup(kind);
    m_pDraftSetup->serialize_from(archive);
    archive.read_int32(kind);
    m_pSquatSetup = CreateSquatSetup(kind);
    m_pSquatSetup->serialize_from(archive);
    if (version >= 2) {
        archive.read_double(m_dUnitScale);
    }
    if (version >= 3) {
        archive.read_int32(m_nExtra);
    }
    if (version >= 4) {
        archive.read_double(m_dExtraA).read_double(m_dExtraB);
    }
}

// Moves and stored reads hand over state only through this exchange, so a new member must be added
// here or it will stay behind.
void Vehicle::Swap(Vehicle& o) noexcept
{
    using std::swap;
    swap(m_nObjectType, o.m_nObjectType);
    swap(m_nVehicleId, o.m_nVehicleId);
    swap(m_nRefNodeId, o.m_nRefNodeId);
    swap(m_sName, o.m_sName);
    swap(m_Time, o.m_Time);
    swap(m_Systems, o.m_Systems);
    swap(m_Nodes, o.m_Nodes);
    swap(m_dUnitScale, o.m_dUnitScale);
    swap(m_nExtra, o.m_nExtra);
    swap(m_dExtraA, o.m_dExtraA);
    swap(m_dExtraB, o.m_dExtraB);
    swap(m_pDraftSetup, o.m_pDraftSetup);
    swap(m_pSquatSetup, o.m_pSquatSetup);
}

} // namespace Vexlo::SurveyConfig
