// A vehicle of the survey (survey vessel, ROV, towed fish, dredging tool): identity, the systems
// mounted on it, the nodes of its frame, its draft and its squat.
//
// Stored form of a Vehicle (version 4):
//   int32 version 4, int32 object type, int32 vehicle id, int32 reference node id, string name,
//   time (int32 1, int32 day, float64 seconds), systems (system_base.h), nodes (node_def.h),
//   int32 draft kind, draft set-up, int32 squat kind, squat set-up,
//   float64 unit scale (from version 2), int32 extra (from 3), float64 extra A, extra B (4).
// Draft set-up, manual (version 2): int32 2, float64 draft, float64 standard deviation
//   (version 1: the draft only).
// Squat set-up, disabled: nothing. Squat table (version 2): int32 2, float64 standard
//   deviation, int32 pair count, per pair float64 lookup value (speed) and float64 squat
//   (version 1: without the standard deviation).
#pragma once

#include "surveyconfig/node_def.h"
#include "surveyconfig/system_base.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vexlo::SurveyConfig {

namespace setup_kind {
constexpr int32_t kDraftManual = 1;
constexpr int32_t kSquatDisabled = 0;
constexpr int32_t kSquatTable = 4;
} // namespace setup_kind

class IVehicleDraftSetup : public ISetupBase {
public:
    ~IVehicleDraftSetup() override = default;
    // Back to the kind's defaults.
    virtual void Reset() = 0;
    // Same kind and same values.
    virtual bool IsEqual(const IVehicleDraftSetup& other) const = 0;
    virtual int32_t GetKind() const = 0;
    // The state a reader starts from.
    virtual void Clear() = 0;
    virtual std::unique_ptr<IVehicleDraftSetup> Clone() const = 0;
    virtual void SetStdDev(double sd) = 0;
    virtual double GetStdDev() const = 0;
};

class IVehicleSquatSetup : public ISetupBase {
public:
    ~IVehicleSquatSetup() override = default;
    virtual void Reset() = 0;
    virtual bool IsEqual(const IVehicleSquatSetup& other) const = 0;
    virtual int32_t GetKind() const = 0;
    virtual void Clear() = 0;
    virtual std::unique_ptr<IVehicleSquatSetup> Clone() const = 0;
    virtual void SetStdDev(double sd) = 0;
    virtual double GetStdDev() const = 0;
};

// A draft entered by hand (length unit of the vehicle).
class VehicleDraftSetupManual : public IVehicleDraftSetup {
public:
    void serialize_to(IArchive& archive, int32_t version) const override;
    // An unknown version fails with "VehicleDraftSetupManual - Version unknown".
    void serialize_from(IArchive& archive) override;
    void Reset() override { *this = VehicleDraftSetupManual(); }
    // The other is a manual draft and both values are within 1e-4.
    bool IsEqual(const IVehicleDraftSetup& other) const override;
    int32_t GetKind() const override { return setup_kind::kDraftManual; }
    void Clear() override { m_dDraft = m_dStdDev = 0.0; }
    std::unique_ptr<IVehicleDraftSetup> Clone() const override;
    void SetStdDev(double sd) override { m_dStdDev = sd; }
    double GetStdDev() const override { return m_dStdDev; }
    void ScaleStdDev(double factor) { m_dStdDev *= factor; }

    bool operator==(const IVehicleDraftSetup& other) const { return IsEqual(other); }
    bool operator!=(const IVehicleDraftSetup& other) const { return !IsEqual(other); }
    // Same-type comparison: without it, C++20's reversed candidates make `a == b` on two manual
    // setups ambiguous (clang rejects it).
    bool operator==(const VehicleDraftSetupManual& other) const { return IsEqual(other); }
    bool operator!=(const VehicleDraftSetupManual& other) const { return !IsEqual(other); }

    double m_dDraft = 0.0;
    double m_dStdDev = 0.05;
};

// No squat: stores nothing, compares equal to every squat set-up.
class VehicleSquatSetupDisabled : public IVehicleSquatSetup {
public:
    void serialize_to(IArchive&, int32_t) const override {}
    void serialize_from(IArchive&) override {}
    void Reset() override {}
    bool IsEqual(const IVehicleSquatSetup&) const override { return true; }
    int32_t GetKind() const override { return setup_kind::kSquatDisabled; }
    void Clear() override {}
    std::unique_ptr<IVehicleSquatSetup> Clone() const override;
    void SetStdDev(double) override {}
    double GetStdDev() const override { return 0.0; }
};

// Squat by a table of (lookup value, squat) pairs in ascending lookup value; the lookup value is
// the vehicle's speed. Pairs with equal lookup values keep their insertion order.
class VehicleSquatTableSetup : public IVehicleSquatSetup {
public:
    using Pair = std::pair<double, double>;

    // The one pair (0, 0), standard deviation 0.05.
    VehicleSquatTableSetup();

    void serialize_to(IArchive& archive, int32_t version) const override;
    // Every pair read goes through InsertPair, so a table stored out of order reads back in
    // order. An unknown version fails with "VehicleSquatTableSetup - Version unknown".
    void serialize_from(IArchive& archive) override;
    // Empty table, standard deviation 0.05.
    void Reset() override;
    // The other is a table with exactly the same pairs and a standard deviation within 1e-4.
    bool IsEqual(const IVehicleSquatSetup& other) const override;
    int32_t GetKind() const override { return setup_kind::kSquatTable; }
    // Reset, then the pair (0, 0).
    void Clear() override;
    std::unique_ptr<IVehicleSquatSetup> Clone() const override;
    void SetStdDev(double sd) override { m_dStdDev = sd; }
    double GetStdDev() const override { return m_dStdDev; }

    // Inserts before the first pair whose lookup value is greater. A pair with a value that is
    // not finite is refused (false) and the table stays as it was: it could not be ordered, and
    // would turn every squat near it into NaN.
    bool InsertPair(double lookup, double squat);
    // 0 with fewer than two pairs. Otherwise linear between (0, 0) and the first pair when x is
    // below the first lookup value, between the two pairs around x further on (without
    // clamping), and the last pair's squat from the last lookup value on.
    double GetSquat(double x) const;
    int32_t GetPairCount() const { return static_cast<int32_t>(m_Table.size()); }
    // (0, 0) for an index outside the table.
    Pair GetPair(int32_t index) const;

private:
    std::vector<Pair> m_Table;
    double m_dStdDev = 0.05;
};

// A manual draft for every kind.
std::unique_ptr<IVehicleDraftSetup> CreateDraftSetup(int32_t kind);
// Kind 4: a table in its default state; every other kind: disabled.
std::unique_ptr<IVehicleSquatSetup> CreateSquatSetup(int32_t kind);

class Vehicle : public ISetupBase {
public:
    // Bits of IsEqualMasked.
    enum : int32_t {
        kCompareObjectType = 0x1,
        kCompareVehicleId = 0x2,
        kCompareRefNode = 0x4,
        kCompareName = 0x8,
        kCompareSystems = 0x10,
        kCompareNodes = 0x20,
        kCompareTime = 0x40,
        kCompareDraftKind = 0x80,
        kCompareSquatKind = 0x100,
        kCompareDraft = 0x200,
        kCompareSquat = 0x400,
        kCompareUnitScale = 0x800,
        kCompareExtraA = 0x1000,
        kCompareExtraB = 0x2000,
        kCompareAll = 0x3FFF,
    };

    Vehicle();
    // The name is taken as given (SetName's replacements are not applied).
    Vehicle(int32_t object_type, const std::string& name, int32_t vehicle_id);
    // Default members, then the assignment (so m_nExtra is 0 in the copy).
    Vehicle(const Vehicle& other);
    // Copies every field but m_nExtra; set-ups, systems and nodes are deep copies.
    Vehicle& operator=(const Vehicle& other);
    // Moves take every field, m_nExtra too (a vector of vehicles keeps it when it grows); the
    // source is left a default vehicle.
    Vehicle(Vehicle&& other) noexcept;
    Vehicle& operator=(Vehicle&& other) noexcept;
    ~Vehicle() override = default;

    // Every field but m_nExtra; the set-ups' kinds first, then their IsEqual.
    bool operator==(const Vehicle& other) const { return IsEqualMasked(other, kCompareAll); }
    bool operator!=(const Vehicle& other) const { return !(*this == other); }
    // Only the tests whose bit is set.
    bool IsEqualMasked(const Vehicle& other, int32_t mask) const;

    // Identity, systems, nodes and time cleared, both set-ups reset (they keep their kinds),
    // unit scale 1, extras 0.1 and 0.05; m_nExtra keeps its value.
    void Reset();
    // Stores the name with each of \ / ? % * : | " . < > replaced by "-".
    void SetName(const std::string& name);
    // The vehicle as a processed-sounding file describes it: name, vehicle id, reference node
    // id and every node in list order (NodeDef::ToSpdNodeDefinition).
    Spd2::CSPDVehicle ToSpdVehicle() const;
    // Object types 11 (ROV, AUV, towhead), 12 (dredging tool), 14 (towed fish), 15 (link tool).
    bool IsDeployedObjectType() const;

    // The n-th (from 0) system of the type in id order, or null.
    SystemBase* GetSystemByType(int32_t type, int32_t n) const;
    SystemBase* FindSystem(int32_t system_id) const { return m_Systems.Find(system_id); }
    // The node that the system with that id is mounted at, or null.
    const NodeDef* FindSystemNode(int32_t system_id) const;

    // Replace the set-up by a new one of the kind (factories above) and return it.
    IVehicleDraftSetup* SetDraftSetupKind(int32_t kind);
    IVehicleSquatSetup* SetSquatSetupKind(int32_t kind);
    IVehicleDraftSetup& DraftSetup() const { return *m_pDraftSetup; }
    IVehicleSquatSetup& SquatSetup() const { return *m_pSquatSetup; }

    // Each finds the node by name (adding a node with the id, the name, this vehicle's id and
    // zero offsets when there is none) and stores a new system named after the node, with
    // system id and slot set to system_id and mounted at the found node:
    // observation type 88 (draft) with the value as offset and the standard deviation;
    void AddDraftSystem(int32_t node_id, int32_t system_id, double value, double sd, const std::string& node_name);
    // observation type 81 (sound velocity), likewise;
    void AddSoundVelocitySystem(int32_t node_id, int32_t system_id, double value, double sd,
                                const std::string& node_name);
    // observation type 51 (ROV depth);
    void AddDepthSystem(int32_t node_id, int32_t system_id, const std::string& node_name);
    // a positioning system, its deviations divided by the unit scale;
    void AddPositionSystem(int32_t node_id, int32_t system_id, const std::string& node_name);
    // a motion sensor using heading when heading, pitch, roll and heave when motion; its fixed
    // heave deviation divided by the unit scale.
    void AddAttitudeSystem(int32_t node_id, int32_t system_id, const std::string& node_name, bool motion,
                           bool heading);

    void serialize_to(IArchive& archive, int32_t version) const override;
    // An unknown version fails with "Vehicle - Version unknown". Set-ups of a stored kind are
    // made by the factories and read their own form (a kind the factories do not know becomes
    // the manual draft or the disabled squat, and the stream then fails or misreads there).
    void serialize_from(IArchive& archive) override;

    int32_t m_nObjectType = 0; // object type code of the database setup (10 survey vessel, ...)
    int32_t m_nVehicleId = 0;
    int32_t m_nRefNodeId = 0;
    std::string m_sName;
    CVEXLOTime m_Time;         // time stamp of the set-up; invalid by default
    SystemContainer m_Systems;
    NodeDefContainer m_Nodes;
    double m_dUnitScale = 1.0; // unit scale factor of the vehicle's lengths
    int32_t m_nExtra = 0;
    double m_dExtraA = 0.1;
    double m_dExtraB = 0.05;

private:
    // Adds the node when no node has the name; returns the node of that name.
    const NodeDef& NodeForSystem(int32_t node_id, const std::string& node_name);
    void AddObservationSystem(int32_t node_id, int32_t system_id, const std::string& node_name, int32_t obs_type,
                              double value, double sd, bool with_values);
    void ReadStored(IArchive& archive);
    void Swap(Vehicle& other) noexcept;

    std::unique_ptr<IVehicleDraftSetup> m_pDraftSetup; // never null
    std::unique_ptr<IVehicleSquatSetup> m_pSquatSetup; // never null
};

} // namespace Vexlo::SurveyConfig
