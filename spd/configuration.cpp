/*
 * Stores and loads the nested configuration, vehicles and node definitions, and separately the
 * geodetic settings. Each Serialize writes its own version first and calls its children's
 * Serialize directly, so reading must follow exactly the order of writing. A version that is not
 * known goes to Spd::ThrowBadSchema before any other field is read. Lookups return copies, so
 * changing a result does not change the configuration; SetVehicle puts a changed vehicle back.
 */
#include "spd/configuration.h"

#include "spd/record.h"

// These schema numbers belong to MFC's own object reading and writing. The version checked in each
// Serialize is a separate value inside the data.
IMPLEMENT_SERIAL(CNodeDefinition, CObject, 1)
IMPLEMENT_SERIAL(CSPDVehicle, CObject, 1)
IMPLEMENT_SERIAL(CConfiguration, CObject, 1)
IMPLEMENT_SERIAL(CGeodetic, CObject, 2)

namespace {
constexpr const char* kNodeDefinitionTag = "Configuration";
constexpr const char* kVehicleTag = "SPD VEHICLE";
constexpr const char* kConfigurationTag = "SPD CONFIGURATION";
constexpr const char* kGeodeticTag = "Geodetic";
// Smallest stored node definition and vehicle (empty texts), for the count checks.
constexpr uint32_t kMinNodeDefinitionBytes = 1 + 4 + 4 + 1 + 48;
// Version, length byte of an empty name, two ids and the count of definitions: 14 bytes. The node
// definition above comes to 58.
constexpr uint32_t kMinVehicleBytes = 1 + 1 + 4 + 4 + 4;
} // namespace

void CNodeDefinition::SetOffsets(double x, double y, double z)
{
    m_dOffset[0] = x, m_dOffset[1] = y, m_dOffset[2] = z;
}

void CNodeDefinition::SetStandardDeviations(double x, double y, double z)
{
    m_dStdDev[0] = x, m_dStdDev[1] = y, m_dStdDev[2] = z;
}

void CNodeDefinition::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint8_t>(1) << m_nVehicleId << m_nNodeId << m_strName;
        for (double v : m_dOffset) {
            ar << v;
        }
        for (double v : m_dStdDev) {
            ar << v;
        }
        return;
    }
    uint8_t version = 0;
    ar >> version;
    if (version != 1) {
        Spd::ThrowBadSchema(ar, kNodeDefinitionTag);
    }
    ar >> m_nVehicleId >> m_nNodeId >> m_strName;
    for (double& v : m_dOffset) {
        ar >> v;
    }
    for (double& v : m_dStdDev) {
        ar >> v;
    }
}

// The default object returned for an unknown node has ids 0, so IsValid() tells the caller that
// nothing was found.
CNodeDefinition CSPDVehicle::FindNodeDefinition(int32_t node_id) const
{
    for (const CNodeDefinition& d : m_NodeDefinitions) {
        if (d.m_nNodeId == node_id) {
            return d;
        }
    }
    return CNodeDefinition();
}

void CSPDVehicle::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint8_t>(1) << m_strName << m_nVehicleId << m_nSecondId
           << static_cast<int32_t>(m_NodeDefinitions.size());
        for (CNodeDefinition& d : m_NodeDefinitions) {
            d.Serialize(ar);
        }
        return;
    }
    uint8_t version = 0;
    ar >> version;
    if (version != 1) {
        Spd::ThrowBadSchema(ar, kVehicleTag);
    }
    ar >> m_strName >> m_nVehicleId >> m_nSecondId;
    // The smallest element size lets the count be checked against the data before resize allocates
    // for it.
    const int32_t n = Spd::ReadCount(ar, kVehicleTag, kMinNodeDefinitionBytes);
    // Elements that already exist are reused; this is harmless because reading a definition
    // overwrites all its fields.
    m_NodeDefinitions.resize(static_cast<size_t>(n));
    for (CNodeDefinition& d : m_NodeDefinitions) {
        d.Serialize(ar);
    }
}

// Only the first vehicle with the id is replaced; later ones with the same id stay as they are.
void CConfiguration::SetVehicle(const CSPDVehicle& vehicle)
{
    for (CSPDVehicle& v : m_Vehicles) {
        if (v.m_nVehicleId == vehicle.m_nVehicleId) {
            v = vehicle;
            return;
        }
    }
    m_Vehicles.push_back(vehicle);
}

// No check for an existing id 1 is made. After two calls both vehicles have id 1, and
// FindVehicle(1) and SetVehicle reach only the first.
void CConfiguration::AddVehicleNamed(const char* name)
{
    CSPDVehicle v;
    v.SetName(name);
    v.SetVehicleId(1);
    v.SetSecondId(1);
    m_Vehicles.push_back(v);
}

// Renaming keeps the ids and node definitions of the first vehicle; only an empty list gets a new
// one.
void CConfiguration::SetFirstVehicleName(const char* name)
{
    if (m_Vehicles.empty()) {
        AddVehicleNamed(name);
    } else {
        m_Vehicles.front().SetName(name);
    }
}

CSPDVehicle CConfiguration::FindVehicle(int32_t vehicle_id) const
{
    for (const CSPDVehicle& v : m_Vehicles) {
        if (v.m_nVehicleId == vehicle_id) {
            return v;
        }
    }
    return CSPDVehicle();
}

// Searches vehicles in list order, so a node defined in two vehicles yields the earlier one.
CSPDVehicle CConfiguration::FindVehicleOfNode(int32_t node_id) const
{
    for (const CSPDVehicle& v : m_Vehicles) {
        for (const CNodeDefinition& d : v.m_NodeDefinitions) {
            if (d.m_nNodeId == node_id) {
                return v;
            }
        }
    }
    return CSPDVehicle();
}

// Joins the definitions vehicle by vehicle in stored order and keeps duplicates.
std::vector<CNodeDefinition> CConfiguration::GetAllNodeDefinitions() const
{
    std::vector<CNodeDefinition> out;
    for (const CSPDVehicle& v : m_Vehicles) {
        out.insert(out.end(), v.m_NodeDefinitions.begin(), v.m_NodeDefinitions.end());
    }
    return out;
}

void CConfiguration::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint8_t>(1) << m_strFirst << m_strSecond << m_nNumber
           << static_cast<int32_t>(m_Vehicles.size());
        for (CSPDVehicle& v : m_Vehicles) {
            v.Serialize(ar);
        }
        return;
    }
    uint8_t version = 0;
    ar >> version;
    if (version != 1) {
        Spd::ThrowBadSchema(ar, kConfigurationTag);
    }
    ar >> m_strFirst >> m_strSecond >> m_nNumber;
    const int32_t n = Spd::ReadCount(ar, kConfigurationTag, kMinVehicleBytes);
    m_Vehicles.resize(static_cast<size_t>(n));
    for (CSPDVehicle& v : m_Vehicles) {
        v.Serialize(ar);
    }
}

void CGeodetic::Reset()
{
    *this = CGeodetic();
    // The assignment brings in the eight zeros of a new object, so the list has to be cleared
    // after it.
    m_Parameters.clear();
}

void CGeodetic::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // Storing always uses the newest form: an object loaded from version 1 is written, and
        // marked, as version 2.
        m_nVersion = 2;
        ar << m_nVersion << m_strName << m_strSecond << m_dValue1 << m_dValue2 << m_dScale << m_strUnitName
           << m_nCode;
        ar.WriteCount(m_Parameters.size());
        for (double v : m_Parameters) {
            ar << v;
        }
        return;
    }
    int32_t version = 0;
    ar >> version;
    if (version != 1 && version != 2) {
        Spd::ThrowBadSchema(ar, kGeodeticTag);
    }
    m_nVersion = version;
    ar >> m_strName >> m_strSecond >> m_dValue1 >> m_dValue2;
    // Version 1 has neither field, so both keep what the object held before; in a new object that
    // is 1.0 and "Meters".
    if (version == 2) {
        ar >> m_dScale >> m_strUnitName;
    }
    ar >> m_nCode;
    // The 8 is the size of one stored double, the smallest space an element can take.
    const uint32_t n = Spd::ReadGenericCount(ar, 8);
    m_Parameters.assign(n, 0.0);
    for (double& v : m_Parameters) {
        ar >> v;
    }
}
