/*
 * Takes a snapshot of the recording configuration for one opening of a DTM file. The constructor
 * copies the line, the coordinate system text and the format, then BuildMetaData walks the object,
 * node and system definitions once to fill two views of them: plain lists for the point-file
 * writers and the nested vehicles and systems of the Spd2 metadata. After that the getters only
 * hand out stored values. The two views differ on purpose in places, such as which systems they
 * hold and the order of a system's offsets.
 */
#include "recording/dtm/dtm_configuration.h"

#include "spd2/records/recording_id.h"

#include <cstring>

namespace Vexlo::Recording {

namespace {

// Text within [offset, size) of a record: up to its first zero or the record's end.
template <size_t N> std::string record_text(const std::array<uint8_t, N>& record, size_t offset)
{
    // The offset must not exceed N: the subtraction below is unsigned and would wrap to a huge
    // length.
    const auto* text = reinterpret_cast<const char*>(record.data()) + offset;
    return std::string(text, strnlen(text, N - offset));
}

// A name that fills its whole field has no closing zero, so the length is capped at the field
// size.
template <size_t N> std::string field_text(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

} // namespace

CDTMConfiguration::CDTMConfiguration(const IDtmConfiguration& configuration, std::string unit_name, double unit_factor,
                                     DtmProjectValues project, const NewestPingDeviations* newest)
    : m_unitName(std::move(unit_name)), m_unitFactor(unit_factor), m_project(std::move(project))
{
    m_lineRecord = configuration.GetLineRecord();
    if (!configuration.GetSurveyLine(m_line)) {
        // Drops whatever the failed call may have left in m_line, so writers see a default line
        // rather than a partial one.
        m_line = CSurveyLine();
    }
    m_crsWkt = configuration.GetCrsWkt();
    m_dtmFormat = configuration.GetDtmFormat();
    // Has to come last of these steps, because it copies m_crsWkt into the metadata.
    BuildMetaData(configuration, newest);
}

const RunNodeDef* CDTMConfiguration::FindNodeDef(int32_t node_id) const
{
    const auto it = m_nodes.find(node_id);
    // The pointer leads into m_nodes, so it is valid only while this configuration exists. An
    // unknown id gives null.
    return it != m_nodes.end() ? &it->second : nullptr;
}

// Kinds 1, 3 and 4 share one type, and only kind 2 looks at the sub-kind: sub-kind 5 gives 3,
// sub-kind 6 gives 2. A kind not listed gives 0.
int32_t CDTMConfiguration::Spd2SystemType(int32_t kind, int32_t sub_kind)
{
    switch (kind) {
    case 1:
    case 3:
    case 4:
        return 1;
    case 2:
        return sub_kind <= 5 ? 3 : 2;
    case 5:
        return 7;
    default:
        return 0;
    }
}

void CDTMConfiguration::BuildMetaData(const IDtmConfiguration& configuration, const NewestPingDeviations* newest)
{
    // The newest ping's deviations count only if their setup stamp equals the system's present
    // one; after a new set-up the stamps differ and the system's own values are used. Both system
    // loops below go through this lambda, so the list entry and the metadata of a system carry the
    // same uncertainty.
    const auto system_info = [newest](int32_t key, const EchosounderInfoContainer& system) {
        if (newest != nullptr) {
            if (const auto it = newest->find(key); it != newest->end() && it->second.setup == system.GetSetupStamp()) {
                return system.GetSystemInfo(it->second.deviations);
            }
        }
        return system.GetSystemInfo();
    };
    Vexlo::Spd2::MetaData& meta = m_meta;
    meta.configuration.project_name = record_text(configuration.GetProjectNameRecord(), 9);
    meta.configuration.user_name = record_text(configuration.GetMediaFormatRecord(), 23);
    meta.geodetic.wkt = m_crsWkt;
    meta.geodetic.metres_per_unit = m_unitFactor;
    meta.geodetic.unit_name = m_unitName;
    Vexlo::Spd2::sRecordingIdRecord id{};
    const auto id_bytes = configuration.GetRecordingId();
    std::memcpy(&id, id_bytes.data(), sizeof id);
    meta.recording_id = Vexlo::Spd2::RecordingId(id);

    configuration.WithDefinitions([&](const CObjDefList& objects, const CNodeDefList& nodes, const SystemsMap& systems) {
        for (POSITION p = nodes.GetHeadPosition(); p != nullptr;) {
            const sNodeDef* n = nodes.GetNextRecord(p);
            // Only this map merges repeated ids; m_nodeList and the vehicles below still receive
            // each of the repeated definitions.
            RunNodeDef& d = m_nodes[n->nId]; // a node id given twice keeps its last definition
            d.id = n->nId;
            d.name = field_text(n->szName);
            d.vehicle_id = n->nObjectId;
            d.type = n->nType;
            d.offsets[0] = n->dOffsetX;
            d.offsets[1] = n->dOffsetY;
            d.offsets[2] = n->dOffsetZ;
            for (int i = 0; i < 3; ++i) {
                d.sd[i] = n->afStdDev[i];
            }
        }
        // Systems with DTM switched off are listed too, with dtm_enabled telling them apart; the
        // metadata loop further down leaves them out.
        for (const auto& [key, system] : systems) {
            DtmSystemEntry e;
            e.key = key;
            e.system_id = system->GetSystemId();
            e.name = system->GetName();
            e.layer_name = system->GetLayerName();
            e.dtm_enabled = system->IsDtmEnabled();
            e.kind = system->GetKind();
            e.sub_kind = system->GetSubKind();
            const TpuVariances info = system_info(key, *system);
            std::copy(info.begin(), info.end(), e.uncertainty.begin());
            e.transducer_number = system->GetTransducerCount() > 0 ? system->GetTransducerNumber(0) : 0;
            e.offsets[0] = system->GetOffset1();
            e.offsets[1] = system->GetOffset2();
            e.offsets[2] = system->GetOffset3();
            m_systems.push_back(std::move(e));
        }
        for (POSITION p = objects.GetHeadPosition(); p != nullptr;) {
            m_objects.push_back(*objects.GetNextRecord(p));
        }
        for (POSITION p = nodes.GetHeadPosition(); p != nullptr;) {
            m_nodeList.push_back(*nodes.GetNextRecord(p));
        }
        // Each object becomes one vehicle, with the nodes whose nObjectId matches its own. An
        // object without nodes still gives a vehicle, while a node naming an unknown object ends
        // up in none, though it remains in m_nodes and m_nodeList.
        for (POSITION p = objects.GetHeadPosition(); p != nullptr;) {
            const sObjDef* o = objects.GetNextRecord(p);
            // The first non-empty name among objects with id 1 wins; later ones do not replace it.
            if (o->nObjectId == 1 && m_firstObjectName.empty()) {
                m_firstObjectName = field_text(o->szName);
            }
            Vexlo::Spd2::CSPDVehicle vehicle;
            vehicle.SetName(field_text(o->szName));
            vehicle.SetVehicleId(o->nObjectId);
            vehicle.SetRefNodeId(o->nRefNodeId);
            for (POSITION q = nodes.GetHeadPosition(); q != nullptr;) {
                const sNodeDef* n = nodes.GetNextRecord(q);
                if (n->nObjectId != o->nObjectId) {
                    continue;
                }
                Vexlo::Spd2::CNodeDefinition node;
                node.SetVehicleId(n->nObjectId);
                node.SetNodeId(n->nId);
                node.SetName(field_text(n->szName));
                node.SetOffsets(n->dOffsetX, n->dOffsetY, n->dOffsetZ);
                node.SetStandardDeviations(n->afStdDev[0], n->afStdDev[1], n->afStdDev[2]);
                vehicle.AddNodeDefinition(node);
            }
            meta.configuration.vehicles.push_back(vehicle);
        }
        for (const auto& [key, system] : systems) {
            if (!system->IsDtmEnabled()) {
                continue;
            }
            Vexlo::Spd2::CSystem s;
            s.name = system->GetName();
            s.system_id = system->GetSystemId();
            s.type = Spd2SystemType(system->GetKind(), system->GetSubKind());
            const TpuVariances info = system_info(key, *system);
            static_assert(sizeof info == sizeof s.uncertainty, "the uncertainty block is copied as is");
            std::memcpy(s.uncertainty, info.data(), sizeof s.uncertainty);
            const int32_t count = system->GetTransducerCount();
            const auto add = [&, &system = system](int32_t index, int32_t number) { // a binding is named by an init-capture
                const sNodeDef* node = system->GetTransducer(index);
                // A missing node skips the transducer but does not renumber the rest: with three
                // entries and the second one null, the ids written are 1 and 3.
                if (node == nullptr) {
                    return;
                }
                Vexlo::Spd2::CTransducer t;
                t.system_id = s.system_id;
                t.transducer_id = number;
                t.vehicle_id = node->nObjectId;
                t.setup_transducer_id = static_cast<uint32_t>(system->GetTransducerNumber(index));
                t.node_id = static_cast<uint32_t>(node->nId);
                s.AddTransducer(t);
            };
            // Kind 4 writes all its transducers, numbered from 1 by position. Any other kind
            // writes just its first one, together with the system's offsets.
            if (count > 0 && system->GetKind() == 4) {
                for (int32_t i = 0; i < count; ++i) {
                    add(i, i + 1);
                }
            } else if (count > 0) {
                const sNodeDef* node = system->GetTransducer(0);
                if (node != nullptr) {
                    Vexlo::Spd2::CTransducer t;
                    t.system_id = s.system_id;
                    // Keeps the last four decimal digits, so 20003 becomes 3; the full number is
                    // still stored in setup_transducer_id.
                    t.transducer_id = system->GetTransducerNumber(0) % 10000;
                    t.vehicle_id = node->nObjectId;
                    t.setup_transducer_id = static_cast<uint32_t>(system->GetTransducerNumber(0));
                    t.node_id = static_cast<uint32_t>(node->nId);
                    // The second and third offsets change places here: offsets 1.0, 2.0 and 3.0
                    // are passed as 1.0, 3.0, 2.0, whereas DtmSystemEntry keeps them in their
                    // original order.
                    t.SetFirstTriple(system->GetOffset1(), system->GetOffset3(), system->GetOffset2());
                    s.AddTransducer(t);
                }
            }
            // A system is added even when no transducer could be given to it, so readers of the
            // metadata must accept an empty transducer list.
            meta.systems.push_back(s);
        }
    });
}

} // namespace Vexlo::Recording
