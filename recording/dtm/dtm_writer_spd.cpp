/*
 * Feeds pings and fixes into a CSPD model and has the model serialize itself to its archive after
 * each addition. OpenFile opens the archive, fills the model's header parts from the run
 * configuration and serializes once, before any ping. WritePing adds the node data first, then a
 * transducer holding one ping; a scan ping becomes one such ping per scan. Ping positions are kept
 * twice, validated and raw, the raw height having the valid tide taken off. FillSystems leaves the
 * transducer numbers and offsets in m_transducers for WritePing to look up by system id.
 */
#include "recording/dtm/dtm_writer_spd.h"
#include "recording/dtm/stored_fields.h"

#include "spd/spd_file.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Vexlo::Recording {

namespace {

constexpr int32_t kScanPingKind = 27;  // written scan by scan
constexpr int32_t kDepthOnlyKind = 35; // points stored by their depth only
// At this scale 180 degrees is 32760, which fits a signed 16-bit field, and 360 degrees is 65520,
// which fits an unsigned one; that is why headings go to uint16_t and the other angles to int16_t.
constexpr double kAngleUnits = 182.0;  // stored angle units per degree

double normalised_heading(double h)
{
    if (!std::isfinite(h)) {
        return 0.0;
    }
    // fmod keeps the sign of its argument, so a negative remainder needs a full turn added: 370
    // gives 10, and -370 gives -10 and then 350.
    h = std::fmod(h, 360.0);
    return h < 0.0 ? h + 360.0 : h;
}

template <typename T> T setup_value(const std::array<uint8_t, kGeodeticSetupSize>& record, size_t offset)
{
    T v;
    // Copying the bytes works at any offset, aligned for T or not. The offset is not checked:
    // offset plus the size of T must stay within the record.
    std::memcpy(&v, record.data() + offset, sizeof v);
    return v;
}

std::string setup_text(const std::array<uint8_t, kGeodeticSetupSize>& record, size_t offset, size_t room)
{
    const auto* p = reinterpret_cast<const char*>(record.data() + offset);
    // The text ends at its first zero byte or after `room` bytes, so a field filled to its end
    // needs no terminator.
    return std::string(p, strnlen(p, room));
}

template <size_t N> std::string spd_field_text(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

} // namespace

// Only the address is kept, so the configuration must live until OpenFile has returned.
CDTMWriterSPD::CDTMWriterSPD(const CDTMConfiguration& configuration) : m_configuration(&configuration) {}

CDTMWriterSPD::~CDTMWriterSPD()
{
    // Closes an archive that CloseFile did not; the result cannot be reported from here.
    if (m_spd) {
        m_spd->CloseArchive();
    }
}

bool CDTMWriterSPD::OpenFile(const std::string& path)
{
    if (m_spd) {
        m_spd->CloseArchive();
        m_spd.reset();
    }
    const CDTMConfiguration* configuration = m_configuration;
    m_configuration = nullptr; // the run configuration lives only for the open
    if (configuration == nullptr) {
        return false;
    }
    m_spd = std::make_unique<CSPD>();
    // Format 13 keeps only points with no rejection flags; FillPoints applies this.
    m_validOnly = configuration->GetDtmFormat() == 13;
    m_clamped = 0;
    if (!m_spd->OpenArchive(path.c_str(), 0)) {
        return false;
    }
    m_wsv.ReadUserDefinedWsvHeaderInformation(*configuration, path, nullptr);
    FillConfiguration(*configuration);
    m_spd->m_SurveyLine = *configuration->GetSurveyLine();
    m_spd->m_bHeaderChanged = 1;
    FillSystems(*configuration);
    // Puts the filled header through the archive before the first ping, so a failure here already
    // fails the open.
    return m_spd->SerializeToArchive();
}

void CDTMWriterSPD::FillConfiguration(const CDTMConfiguration& c)
{
    CConfiguration configuration;
    configuration.m_strFirst = c.GetProjectName().c_str();
    configuration.m_strSecond = c.CreateMetaData().configuration.user_name.c_str();
    for (const sObjDef& o : c.GetObjectDefinitions()) {
        CSPDVehicle vehicle;
        vehicle.SetName(spd_field_text(o.szName).c_str());
        vehicle.SetVehicleId(o.nObjectId);
        vehicle.SetSecondId(o.nRefNodeId);
        for (const sNodeDef& n : c.GetNodeDefinitions()) {
            // Nodes come as one flat list for all objects; each object picks out its own by id,
            // and a node whose object is not defined is left out.
            if (n.nObjectId != o.nObjectId) {
                continue;
            }
            CNodeDefinition node;
            node.SetVehicleId(n.nObjectId);
            node.SetNodeId(n.nId);
            node.SetName(spd_field_text(n.szName).c_str());
            node.SetOffsets(n.dOffsetX, n.dOffsetY, n.dOffsetZ);
            node.SetStandardDeviations(n.afStdDev[0], n.afStdDev[1], n.afStdDev[2]);
            vehicle.AddNodeDefinition(node);
        }
        configuration.SetVehicle(vehicle);
    }
    m_spd->m_Configuration = configuration;
    // The geodetic record from the survey's geodetic set-up: its name (byte 236), the value at
    // 288 over the unit factor times the one at 280, the one at 296, and the unit.
    const auto& setup = c.GetGeodeticSetup();
    const double unit = c.GetUnitFactor();
    CGeodetic geodetic;
    geodetic.m_strName = setup_text(setup, 236, 280 - 236).c_str();
    // A unit factor of 0 stores 0 instead of dividing by it. With 500000 at 288, 0.9996 at 280 and
    // a unit of 0.5, the stored value is 999600.
    geodetic.m_dValue1 = unit != 0.0 ? setup_value<double>(setup, 288) / unit * setup_value<double>(setup, 280) : 0.0;
    geodetic.m_dValue2 = setup_value<double>(setup, 296);
    geodetic.m_dScale = unit;
    geodetic.m_strUnitName = c.GetUnitName().c_str();
    m_spd->m_Geodetic = geodetic;
    m_spd->m_bHeaderChanged = 1;
}

void CDTMWriterSPD::FillSystems(const CDTMConfiguration& c)
{
    m_transducers.clear();
    for (const DtmSystemEntry& e : c.GetSystems()) {
        if (!e.dtm_enabled) {
            continue;
        }
        CSystem s;
        s.m_strName = e.name.c_str();
        s.m_nSystemId = e.system_id;
        // The same kinds as an Spd2 file's; other kinds keep the record's own 0.
        s.m_nType = CDTMConfiguration::Spd2SystemType(e.kind, e.sub_kind);
        std::copy(e.uncertainty.begin(), e.uncertainty.end(), s.m_Parameters);
        m_spd->m_Systems.push_back(s);
        // If two enabled entries share a system id, the later one replaces the number and offsets
        // kept here, while both are added to the model's systems.
        SystemTransducer& t = m_transducers[e.system_id];
        t.number = e.transducer_number;
        std::copy(std::begin(e.offsets), std::end(e.offsets), t.offsets);
    }
    // Needs the complete list of systems, so it follows the loop.
    m_spd->LinkTransducersToSystems();
    m_spd->m_bHeaderChanged = 1;
}

void CDTMWriterSPD::FillPingHeader(CPing& ping, const Vexlo::MbeResult::CommonPing& p, CSPDNode& node, double hc)
{
    using namespace Vexlo::MbeResult;
    ping.m_nPingNumber = p.ping_number;
    ping.m_dTime = p.time.GetTotalSeconds();
    // Points into the caller's local node, for the flags taken on the next line. WritePing clears
    // the pointer before the ping goes to the model, since the node ends with that call.
    ping.m_pNodeData = node.m_NodeData.empty() ? nullptr : &node.m_NodeData.front();
    ping.TakeNodeDataFlags();
    ping.m_nFlags = (ping.m_nFlags & SpdResolution::kKeep) | kResolutionCode;
    const double x = NodeResultDouble(p.node_result[0], NodeResultField::kX);
    const double y = NodeResultDouble(p.node_result[0], NodeResultField::kY);
    const double h = NodeResultDouble(p.node_result[0], NodeResultField::kHeight);
    ping.SetPosition(CPing::kValidated, x, y, h);
    // With a height of 12.0 and a tide of 1.5 the raw height is 10.5; without a valid tide hc is 0
    // and both positions are equal.
    ping.SetPosition(CPing::kRaw, x, y, h - hc);
    // The four values after the TPU input in the ping record, in record order: the flagged value
    // (0 without its flag), the value after it, and the next two (the first head's first two).
    ping.m_nValueA = p.flagged_value_present != 0 ? StoredHalfUp<int16_t>(p.flagged_value * 10.0, m_clamped) : 0;
    ping.m_nValueB = StoredHalfUp<int16_t>(static_cast<double>(p.value_after_flag) * 10.0, m_clamped);
    ping.m_fValueC = static_cast<float>(p.head[0].before[0]);
    ping.m_fValueD = static_cast<float>(p.head[0].before[1]);
    CPing::sMotion& m = ping.m_Motion;
    m.soundVelocity = StoredHalfUp<int32_t>(p.tpu_sv_htpu_vtpu[0] * 100.0, m_clamped);
    m.horizontalTpu = StoredHalfUp<uint16_t>(p.tpu_sv_htpu_vtpu[1] * 100.0, m_clamped);
    m.verticalTpu = StoredHalfUp<uint16_t>(p.tpu_sv_htpu_vtpu[2] * 100.0, m_clamped);
    // Scaled by 10000, a signed 16-bit field reaches 3.2767: a value of 0.05 is stored as 500.
    m.roll = StoredRoundedValue<int16_t>(p.tpu_roll_pitch_heading[0] * 10000.0, m_clamped);
    m.pitch = StoredRoundedValue<int16_t>(p.tpu_roll_pitch_heading[1] * 10000.0, m_clamped);
    // A heading of up to 2 pi radians is up to 62832: it takes the unsigned 16 bits.
    m.heading = StoredHalfUp<uint16_t>(p.tpu_roll_pitch_heading[2] * 10000.0, m_clamped);
}

void CDTMWriterSPD::FillPoints(CPing& ping, const Vexlo::MbeResult::CommonPing& p, double hc)
{
    size_t n = 0;
    for (const auto& b : p.beams) {
        // The conditional covers the whole `||` expression. This test must agree with the skip in
        // the loop below, or the footprints would be too few for the index i or have unused ones
        // at the end.
        n += !m_validOnly || b.rejection == 0 ? 1 : 0;
    }
    ping.m_FootPrints.assign(n, CFootPrint());
    const bool footprints = p.beam_transducer_data != 0;
    if (footprints) {
        ping.m_Deltas.assign(n, CPing::sDeltaTd());
    }
    const bool depth_only = p.system_type == kDepthOnlyKind;
    // The ping's two positions, taken once: each footprint's offsets are made from them (and the
    // beam's delta) with the same sums as CPing::SetFootprintRaw and SetFootprintValidated.
    const SpdPoint base = ping.GetRawPosition();
    const SpdPoint validated = ping.GetValidatedPosition();
    int i = 0;
    for (const auto& b : p.beams) {
        if (m_validOnly && b.rejection != 0) {
            continue;
        }
        SpdFootPrint& f = ping.m_FootPrints[static_cast<size_t>(i)];
        f.m_nBeam = StoredTruncated<int16_t>(b.beam_number, m_clamped);
        ping.SetBeamMapping(i, f.m_nBeam);
        f.m_nFlags = static_cast<uint32_t>(b.rejection) | kResolutionCode;
        f.UpdateValidFlag();
        f.m_nQuality = static_cast<uint8_t>(b.head & 0xFF);
        // Depth-only points keep the default angles, travel time and, when present, zero deltas.
        if (!depth_only) {
            f.m_nBeamAngle = StoredRoundedValue<int16_t>(b.beam_angle * kAngleUnits, m_clamped);
            f.m_nTiltAngle = StoredRoundedValue<int16_t>(b.tilt_angle * kAngleUnits, m_clamped);
            f.m_nRoll = StoredRoundedValue<int16_t>(b.footprint_roll * kAngleUnits, m_clamped);
            f.m_nTravelTime = StoredHalfUp<int32_t>(b.travel_time * 10000000.0, m_clamped);
            if (footprints) {
                CPing::sDeltaTd& d = ping.m_Deltas[static_cast<size_t>(i)];
                d.dx = StoredRoundedValue<int16_t>((b.transducer_x - base.x) * 100.0, m_clamped);
                d.dy = StoredRoundedValue<int16_t>((b.transducer_y - base.y) * 100.0, m_clamped);
                d.dz = StoredRoundedValue<int16_t>((b.transducer_height - hc - base.z) * 100.0, m_clamped);
                d.angle = StoredRoundedValue<int16_t>(b.transducer_roll * kAngleUnits, m_clamped);
                d.heading = StoredHalfUp<uint16_t>(b.transducer_heading * kAngleUnits, m_clamped);
            }
        }
        SpdPoint d;
        if (footprints) {
            const CPing::sDeltaTd& t = ping.m_Deltas[static_cast<size_t>(i)];
            // Uses the delta as stored, not the exact transducer position, so its rounding does
            // not move the point. A transducer 1.234 from the base is stored as 123 and read back
            // as 1.23; a beam 5.00 from the base then gets the offset 3.77, and the sum is 5.00
            // again.
            d = {t.dx * 0.01, t.dy * 0.01, t.dz * 0.01};
        }
        const SpdPoint raw_at{base.x + d.x, base.y + d.y, base.z + d.z};
        const SpdPoint validated_at{validated.x + d.x, validated.y + d.y, validated.z + d.z};
        const double x = depth_only ? 0.0 : b.x;
        const double y = depth_only ? 0.0 : b.y;
        // For other points the tide is in both the beam and the base and cancels out: b.z -20,
        // height 2 and tide 1.5 give -21.5 - 0.5 = -22 raw and -20 - 2 = -22 validated, without a
        // delta. A depth-only point keeps b.z untouched, so its raw offset is -20.5.
        const double raw_z = depth_only ? b.z : b.z - hc;
        f.SetOffsets(CFootPrint::kRaw, x - raw_at.x, y - raw_at.y, raw_z - raw_at.z);
        f.SetOffsets(CFootPrint::kValidated, x - validated_at.x, y - validated_at.y, b.z - validated_at.z);
        ++i;
    }
}

void CDTMWriterSPD::FillScan(CPing& ping, const Vexlo::MbeResult::CommonPing& p, int32_t scan, double hc)
{
    ping.m_FootPrints.clear();
    for (const auto& b : p.beams) {
        // Scans count from 0 and heads from 1, so scan 0 takes the beams of head 1. Only beam
        // numbers 1 and 2 are taken, and no more than two points per scan; further matches are
        // skipped.
        if (b.head != scan + 1 || (b.beam_number != 1 && b.beam_number != 2) || ping.m_FootPrints.size() >= 2) {
            continue;
        }
        if (b.beam_number == 1) {
            ping.SetPosition(CPing::kValidated, b.transducer_x, b.transducer_y, b.transducer_height);
            ping.SetPosition(CPing::kRaw, b.transducer_x, b.transducer_y, b.z - hc);
        }
        // Taken before the footprint is appended, so it is the new footprint's index.
        const int i = static_cast<int>(ping.m_FootPrints.size());
        ping.m_FootPrints.emplace_back();
        SpdFootPrint& f = ping.m_FootPrints.back();
        f.m_nBeam = static_cast<int16_t>(b.beam_number);
        ping.SetBeamMapping(i, b.beam_number);
        f.m_nFlags = static_cast<uint32_t>(b.rejection) | kResolutionCode;
        f.UpdateValidFlag();
        f.m_nRoll = StoredRoundedValue<int16_t>(b.footprint_roll * kAngleUnits, m_clamped);
        ping.SetFootprintRaw(i, b.x, b.y, b.z - hc, false);
        ping.SetFootprintValidated(i, b.x, b.y, b.z, false);
    }
}

bool CDTMWriterSPD::WritePing(const Vexlo::MbeResult::CommonPing& p)
{
    // A ping of a system the file does not hold would be dropped by the model: refused here.
    if (!m_spd || p.CountAcceptedBeams() == 0 || m_spd->FindSystem(p.system_id) == nullptr) {
        return false;
    }
    const auto& d = p.node_data;
    // Without a valid tide this is 0, and every height below that subtracts it stays as it is.
    const double hc = d.tide_valid != 0 ? d.tide : 0.0;
    CSPDNodeData data;
    data.m_dTime = p.time.GetTotalSeconds();
    data.m_nFlags = (data.m_nFlags & SpdResolution::kKeep) | kResolutionCode;
    // The difference can leave the circle: heading 5 with reference 10 gives -5, stored as 355.
    data.m_fHeading = static_cast<float>(normalised_heading(d.Heading() - d.heading_reference));
    data.m_fRoll = static_cast<float>(d.Roll());
    data.m_fPitch = static_cast<float>(d.Pitch());
    data.m_fHeave = static_cast<float>(d.heave);
    data.m_nNodeStatus = d.node_status;
    data.m_nPosMode = d.position_mode;
    data.SetPosition(0xFF, d.position[0], d.position[1], d.position[2]);
    if (d.tide_valid != 0) {
        // With a valid tide of 1.5 and a height of 12.0, the tide is stored as 150 and the raw
        // height becomes 10.5.
        data.m_nTide = StoredRoundedValue<int16_t>(d.tide * 100.0, m_clamped);
        data.m_nFlags |= SpdFlag::kTideApplied;
        data.UpdateValidFlag();
        data.SetPosition(CSPDNodeData::kRaw, d.position[0], d.position[1], d.position[2] - d.tide);
    }
    CSPDNode node;
    node.m_nObjectId = p.object_id;
    node.m_nNodeId = d.node_id;
    node.AddNodeData(data);
    m_spd->AddNode(node);

    const auto found = m_transducers.find(p.system_id);
    const SystemTransducer none;
    const SystemTransducer& t = found != m_transducers.end() ? found->second : none;
    // Shared by both kinds of ping: wraps one ping in a transducer of its own, moves it into the
    // model and serializes at once, so the result tells whether this very ping was written.
    const auto transducer = [&](CPing&& ping) {
        ping.m_pNodeData = nullptr; // the model links its pings to their node data itself
        CTransducer tr;
        tr.m_nSystemId = p.system_id;
        // Keeps the last four decimal digits of the number: 20003 becomes 3.
        tr.m_nTransducerId = t.number % 10000;
        tr.m_nNodeId = d.node_id;
        // The offsets go in the order 1, 2, 0, not as they are indexed in the configuration.
        tr.SetFirstTriple(static_cast<float>(t.offsets[1]), static_cast<float>(t.offsets[2]),
                          static_cast<float>(t.offsets[0]));
        tr.m_Pings.push_back(std::move(ping));
        m_spd->AddTransducer(std::move(tr));
        return m_spd->SerializeToArchive();
    };
    if (p.system_type == kScanPingKind) {
        // Each scan repeats the same header, ping number and time included. A failure stops the
        // loop and reports the whole ping as refused, though earlier scans have already been
        // serialized.
        for (int32_t s = 0; s < p.sub_ping_count; ++s) {
            CPing ping;
            FillPingHeader(ping, p, node, hc);
            FillScan(ping, p, s, hc);
            if (!transducer(std::move(ping))) {
                return false;
            }
        }
        return true;
    }
    CPing ping;
    FillPingHeader(ping, p, node, hc);
    // Must follow FillPingHeader: the point offsets are made from the two positions it sets.
    FillPoints(ping, p, hc);
    if (!transducer(std::move(ping))) {
        return false;
    }
    m_wsv.WriteUserDefinedWsvHeaderInformation(d.position[0], d.position[1], p.time, nullptr);
    return true;
}

bool CDTMWriterSPD::WriteFix(const Vexlo::Dtm::Fix::CDtmFix& fix)
{
    if (!m_spd) {
        return false;
    }
    CFixData f;
    // Of the fix, only its number and time go into the file.
    f.SetNumberAndTime(fix.m_nFixNumber, fix.m_tTime);
    m_spd->AddFix(f);
    return m_spd->SerializeToArchive();
}

bool CDTMWriterSPD::CloseFile(bool /*split*/)
{
    if (!m_spd) {
        // Closing with no archive open counts as success, so a repeated close does no harm.
        return true;
    }
    m_wsv.Finish(nullptr);
    const bool closed = m_spd->CloseArchive();
    // Released even when the close failed, so the destructor does not close the archive a second
    // time.
    m_spd.reset();
    return closed;
}

} // namespace Vexlo::Recording
