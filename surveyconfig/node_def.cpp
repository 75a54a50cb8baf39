/*
 * Builds, compares, stores and searches the named points of a vehicle. A node comes from plain
 * values, from a processed-sounding node definition or from an archive, and can be turned back
 * into such a definition. The container keeps its nodes in a vector, searches it linearly from the
 * front and stores each one through NodeDef's own writer. Both readers fill temporary storage and
 * take it over at the end, so a failing archive leaves the old values in place.
 */
#include "surveyconfig/node_def.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace Vexlo::SurveyConfig {

namespace {

// Absolute limit per component, for offsets and standard deviations alike: 1.00005 matches 1.0,
// 1.0002 does not.
constexpr double kNodeTolerance = 1e-4;

// The smallest stored node: version, id, a string of at least its one-byte prefix (MFC
// archives; the byte-vector archive takes four), vehicle id, type and six doubles.
constexpr uint64_t kMinNodeBytes = 4 + 4 + 1 + 4 + 4 + 6 * 8;

// Compares component by component, not by distance. The negated <= makes a NaN on either side
// count as different; a plain > test would let it pass as equal.
bool near(const double* a, const double* b)
{
    for (int i = 0; i < 3; ++i) {
        if (!(std::fabs(a[i] - b[i]) <= kNodeTolerance)) {
            return false;
        }
    }
    return true;
}

} // namespace

NodeDef::NodeDef(int32_t id, const std::string& name, int32_t vehicle_id, double x, double y, double z)
    : m_nId(id), m_sName(name), m_nVehicleId(vehicle_id), m_crd{x, y, z}
{
}

// Tolerant equality is not transitive: offsets 0, 0.00008 and 0.00016 match neighbour by
// neighbour, yet the first and the last differ.
bool NodeDef::operator==(const NodeDef& other) const
{
    return m_nId == other.m_nId && m_sName == other.m_sName && m_nVehicleId == other.m_nVehicleId &&
           m_Type == other.m_Type && near(m_crd, other.m_crd) && near(m_sd, other.m_sd);
}

NodeDef::NodeDef(const Spd2::CNodeDefinition& definition)
    : m_nId(definition.node_id), m_sName(definition.name), m_nVehicleId(definition.vehicle_id),
      m_crd{definition.offsets[0], definition.offsets[1], definition.offsets[2]},
      m_sd{definition.standard_deviations[0], definition.standard_deviations[1], definition.standard_deviations[2]}
{
}

Spd2::CNodeDefinition NodeDef::ToSpdNodeDefinition() const
{
    Spd2::CNodeDefinition definition;
    definition.SetVehicleId(m_nVehicleId);
    definition.SetNodeId(m_nId);
    definition.SetName(m_sName);
    definition.SetOffsets(m_crd[0], m_crd[1], m_crd[2]);
    definition.SetStandardDeviations(m_sd[0], m_sd[1], m_sd[2]);
    return definition;
}

// Scales in place, so repeated calls compound: 0.005 scaled twice by 2 ends at 0.02.
void NodeDef::ScaleStandardDeviations(double factor)
{
    for (double& sd : m_sd) {
        sd *= factor;
    }
}

void NodeDef::serialize_to(IArchive& archive, int32_t /*version*/) const
{
    archive.write_int32(1).write_int32(m_nId).write_string(m_sName).write_int32(m_nVehicleId).write_int32(m_Type);
    for (double v : m_crd) {
        archive.write_double(v);
    }
    for (double v : m_sd) {
        archive.write_double(v);
    }
}

void NodeDef::serialize_from(IArchive& archive)
{
    int32_t version = 0;
    archive.read_int32(version);
    if (version != 1) {
        FailVersion(archive, "NodeDef");
    }
    // The read order must mirror serialize_to exactly, because the stored form has no field tags.
    ReadAtomically(*this, [&](NodeDef& node) {
        archive.read_int32(node.m_nId).read_string(node.m_sName).read_int32(node.m_nVehicleId).read_int32(node.m_Type);
        for (double& v : node.m_crd) {
            archive.read_double(v);
        }
        for (double& v : node.m_sd) {
            archive.read_double(v);
        }
    });
}

std::ostream& operator<<(std::ostream& out, const NodeDef& node)
{
    return out << "NodeDef(m_nId=" << node.m_nId << ", m_sName=" << node.m_sName << ", m_nVehicleId=" << node.m_nVehicleId
               << ", m_Type=" << node.m_Type << ", m_crd=" << node.m_crd[0] << "," << node.m_crd[1] << ","
               << node.m_crd[2] << ", m_sd=" << node.m_sd[0] << "," << node.m_sd[1] << "," << node.m_sd[2] << " )";
}

NodeDef* NodeDefContainer::FindByName(const std::string& name)
{
    // Casting const away is valid because this overload runs on a non-const container, whose nodes
    // are not const either.
    return const_cast<NodeDef*>(std::as_const(*this).FindByName(name));
}

const NodeDef* NodeDefContainer::FindByName(const std::string& name) const
{
    auto it = std::find_if(m_Nodes.begin(), m_Nodes.end(), [&](const NodeDef& n) { return n.m_sName == name; });
    // The pointer refers into the vector, so an Add that reallocates, a Clear or a load makes it
    // stale.
    return it == m_Nodes.end() ? nullptr : &*it;
}

NodeDef* NodeDefContainer::FindById(int32_t id)
{
    return const_cast<NodeDef*>(std::as_const(*this).FindById(id));
}

const NodeDef* NodeDefContainer::FindById(int32_t id) const
{
    auto it = std::find_if(m_Nodes.begin(), m_Nodes.end(), [&](const NodeDef& n) { return n.m_nId == id; });
    return it == m_Nodes.end() ? nullptr : &*it;
}

const NodeDef* NodeDefContainer::FindAtOrigin() const
{
    return FindAtOffsets(0.0, 0.0, 0.0);
}

const NodeDef* NodeDefContainer::FindAtOffsets(double x, double y, double z) const
{
    // Compares exactly, without the tolerance of operator==, so an offset of 0.00001 is not at the
    // origin.
    auto it = std::find_if(m_Nodes.begin(), m_Nodes.end(),
                           [&](const NodeDef& n) { return n.m_crd[0] == x && n.m_crd[1] == y && n.m_crd[2] == z; });
    return it == m_Nodes.end() ? nullptr : &*it;
}

int32_t NodeDefContainer::GetMaxId() const
{
    int32_t max_id = 0;
    for (size_t i = 0; i < m_Nodes.size(); ++i) {
        // The first id seeds the maximum, so a list with ids -5 and -2 gives -2 and not the 0 of
        // an empty list.
        max_id = i == 0 ? m_Nodes[i].m_nId : std::max(max_id, m_Nodes[i].m_nId);
    }
    return max_id;
}

void NodeDefContainer::serialize_to(IArchive& archive, int32_t /*version*/) const
{
    archive.write_int32(1).write_uint32(static_cast<uint32_t>(m_Nodes.size()));
    for (const NodeDef& node : m_Nodes) {
        node.serialize_to(archive, 0);
    }
}

void NodeDefContainer::serialize_from(IArchive& archive)
{
    int32_t version = 0;
    archive.read_int32(version);
    if (version != 1) {
        FailVersion(archive, "Node Def Container");
    }
    // A node takes at least 65 bytes, so with 130 bytes left a count of 3 fails here.
    const uint32_t count = ReadCount(archive, kMinNodeBytes);
    std::vector<NodeDef> nodes;
    for (uint32_t i = 0; i < count; ++i) {
        NodeDef node;
        node.serialize_from(archive);
        nodes.push_back(std::move(node));
    }
    m_Nodes = std::move(nodes);
}

} // namespace Vexlo::SurveyConfig
