/*
 * Stores a vehicle with its list of node definitions, and finds a definition by node id. The
 * vehicle writes its own fields, a count and then the definitions, each with a version byte of its
 * own; reading follows the same order and checks the count before making room. Neither read resets
 * the object first: the fields are overwritten one after another.
 */
#include "spd2/records/vehicle.h"

#include "spd2/records/record_io.h"

#include <cstring>

namespace Vexlo::Spd2 {

namespace {

constexpr const char* kNodeDefinitionTag = "CNodeDefinition";
constexpr const char* kVehicleTag = "SPD VEHICLE";

// The smallest stored node definition: version, two ids, an empty name, six doubles.
constexpr uint64_t kMinNodeDefinitionBytes = 1 + 4 + 4 + 1 + 48;

// Compares bytes, not values: 0.0 and -0.0 differ, while a NaN equals the same NaN pattern. The
// parameters are references to arrays, so sizeof covers all 24 bytes rather than a pointer.
bool same_bits(const double (&a)[3], const double (&b)[3])
{
    return std::memcmp(a, b, sizeof a) == 0;
}

} // namespace

void CNodeDefinition::SetOffsets(double x, double y, double z)
{
    offsets[0] = x;
    offsets[1] = y;
    offsets[2] = z;
}

void CNodeDefinition::SetStandardDeviations(double x, double y, double z)
{
    standard_deviations[0] = x;
    standard_deviations[1] = y;
    standard_deviations[2] = z;
}

void CNodeDefinition::serialize_to(IArchive& archive, int32_t) const
{
    archive.write_uint8(1);
    archive.write_int32(vehicle_id).write_int32(node_id);
    write_mfc_string(archive, name);
    for (double v : offsets) {
        archive.write_double(v);
    }
    for (double v : standard_deviations) {
        archive.write_double(v);
    }
}

void CNodeDefinition::serialize_from(IArchive& archive)
{
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version != 1) {
        archive.fail(7, kNodeDefinitionTag);
    }
    archive.read_int32(vehicle_id).read_int32(node_id);
    read_mfc_string(archive, name);
    for (double& v : offsets) {
        archive.read_double(v);
    }
    for (double& v : standard_deviations) {
        archive.read_double(v);
    }
}

bool CNodeDefinition::operator==(const CNodeDefinition& other) const
{
    return vehicle_id == other.vehicle_id && node_id == other.node_id && name == other.name &&
           same_bits(offsets, other.offsets) && same_bits(standard_deviations, other.standard_deviations);
}

void CSPDVehicle::serialize_to(IArchive& archive, int32_t) const
{
    archive.write_uint8(1);
    write_mfc_string(archive, name);
    archive.write_int32(vehicle_id).write_int32(ref_node_id);
    archive.write_int32(static_cast<int32_t>(node_definitions.size()));
    for (const CNodeDefinition& definition : node_definitions) {
        // The version passed is ignored, as a definition has a single layout.
        definition.serialize_to(archive, 0);
    }
}

void CSPDVehicle::serialize_from(IArchive& archive)
{
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version != 1) {
        archive.fail(7, kVehicleTag);
    }
    read_mfc_string(archive, name);
    archive.read_int32(vehicle_id).read_int32(ref_node_id);
    int32_t count = 0;
    archive.read_int32(count);
    // The minimum is 58 bytes per definition. Elements left from an earlier read may survive the
    // resize, but the loop below overwrites all their fields.
    node_definitions.resize(CheckedCount(archive, count, kMinNodeDefinitionBytes, kVehicleTag));
    for (CNodeDefinition& definition : node_definitions) {
        definition.serialize_from(archive);
    }
}

CNodeDefinition CSPDVehicle::FindNodeDefinition(int32_t id) const
{
    for (const CNodeDefinition& definition : node_definitions) {
        // The first match wins if an id occurs twice. An unknown id gives a default definition
        // instead of an error, so the caller has to tell the two apart.
        if (definition.node_id == id) {
            return definition;
        }
    }
    return CNodeDefinition();
}

bool CSPDVehicle::operator==(const CSPDVehicle& other) const
{
    // The definitions are compared in list order, so the same ones in another order make the
    // vehicles unequal.
    return name == other.name && vehicle_id == other.vehicle_id && ref_node_id == other.ref_node_id &&
           node_definitions == other.node_definitions;
}

} // namespace Vexlo::Spd2
