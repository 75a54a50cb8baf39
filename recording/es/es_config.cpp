/*
 * Fills the processing settings of one echosounder system from setup records that are read by byte
 * position. A builder first makes a zero-padded copy of its record, then calls SetSystem, whose
 * kind and observation later steps use, then adds the transducer nodes and copies the fields.
 * Builders with TPU fields end with SetTpuParameters, because it reads the kind, flags and system
 * values set before. Builders append transducers and clear none, so each object is built once.
 * UpdateFromSetup later refreshes the object records and brings in the DTM settings, on which the
 * GetDtm readers work.
 */
#include "recording/es/es_config.h"

#include "foundation/system/os_environment.h"
#include "foundation/units/unit_types.h"
#include "foundation/units/units_library.h"
#include "recording/es/transducer_tables.h"
#include "recording/es/side_scan_device.h"
#include "foundation/base/numeric_basics.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/setup_enums.h"
#include "setup/deflists/sys_def_list.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Vexlo::Es {
namespace {

using NumericConstants::kPi;
using NumericConstants::kRadPerDeg;
// Used only when a single-beam record gives neither a manual nor a calibrated velocity.
constexpr double kDefaultSoundVelocity = 1485.0; // m/s
constexpr int32_t kUnitSurveyLength = 25;        // unit-type code of the survey's length unit
constexpr int32_t kUnitRadians = 5;

// A copy of a setup record, zero-filled to its layout size, so a short record never makes a
// field read run past it.
template <size_t N> struct Padded {
    Padded(const void* record, size_t size)
    {
        // The bytes are already zero here, as their initializer runs before this body. A null
        // record therefore reads as all zeros, and input beyond N bytes is dropped.
        if (record != nullptr) {
            std::memcpy(bytes, record, std::min(size, N));
        }
    }
    int32_t i32(size_t o) const { return setup_record::get_i32(bytes, o); }
    uint16_t u16(size_t o) const { return setup_record::get_u16(bytes, o); }
    double f32(size_t o) const { return setup_record::get_f32(bytes, o); }
    double f64(size_t o) const { return setup_record::get_f64(bytes, o); }
    uint8_t bytes[N] = {};
};

double default_sd(int32_t type, int32_t unit)
{
    return GetDefaultObsStdDevInUnit(type, unit, 0.0);
}

double sq(double v)
{
    return v * v;
}

} // namespace

// ---------------------------------------------------------------- derived values

double NIVRaESConfig::ReduceHeight(double a, double b, double c) const
{
    // Only BuildHeaderTransducers can set a code other than 0, through SystemCodeFromSetup; b and
    // c count for code 1 alone.
    switch (GetSystemCode()) {
    case 1:
        return a + b + c;
    case 2:
        return a - GetManualDraft();
    default:
        return a;
    }
}

double NIVRaESConfig::SelectSoundVelocity(double observed) const
{
    // An observed value of exactly 0 counts as missing. Otherwise metres are divided by the unit
    // factor: 1500 m/s with a unit of 0.3048 m gives about 4921.26 units per second.
    if (UseObservedSoundVelocity() && observed != 0.0) {
        return observed / GetUnitToMetres();
    }
    return GetManualSoundVelocity();
}

double NIVRaESConfig::SelectCalibrationSoundVelocity(double observed) const
{
    if (UseObservedSoundVelocity() && observed != 0.0) {
        return observed;
    }
    return GetCalibratedSoundVelocity();
}

double NIVRaESConfig::GetLargerSystemValue() const
{
    // SetTpuParameters takes this as the beam width in degrees when the record's values override
    // the defaults.
    return std::max(GetSystemValue2(), GetSystemValue1());
}

// ---------------------------------------------------------------- code maps

int32_t KindFromSystemType(int32_t system_type)
{
    switch (system_type) {
    case 1: return 1;
    case 20: return 2;
    case 26: return 3;
    case 27: return 4;
    // From here the type codes no longer rise with the kind: 35 is kind 5 and 29 is kind 6. The
    // table in SystemTypeFromKind has to keep the same order.
    case 35: return 5;
    case 29: return 6;
    case 45: return 7;
    case 47: return 8;
    default: return 0;
    }
}

int32_t SystemTypeFromKind(int32_t kind)
{
    static constexpr int32_t kTypes[] = {1, 20, 26, 27, 35, 29, 45, 47};
    // Kinds start at 1 and the array at 0, so kind 6 reads kTypes[5], which is 29. The range test
    // guards the array access.
    return kind >= 1 && kind <= 8 ? kTypes[kind - 1] : 0;
}

int32_t SystemCodeFromSetup(int32_t value)
{
    // The numbering shifts: setup value 3 becomes code 2, while setup value 2 becomes 0.
    return value == 1 ? 1 : value == 3 ? 2 : 0;
}

int32_t SystemModeFromSetup(int32_t value)
{
    return value == 1 || value == 2 ? value : 0;
}

// ---------------------------------------------------------------- CESConfig

CESConfig::CESConfig() = default;

int32_t CESConfig::dtm_i32(size_t offset) const
{
    // The offset counts from the start of the DTM record. It is not checked here, so callers must
    // pass a position whose whole field lies inside the record.
    return setup_record::get_i32(&m_settings.GetRecord(), offset);
}

double CESConfig::dtm_f64(size_t offset) const
{
    return setup_record::get_f64(&m_settings.GetRecord(), offset);
}

double CESConfig::dtm_f32(size_t offset) const
{
    return setup_record::get_f32(&m_settings.GetRecord(), offset);
}

uint8_t CESConfig::dtm_u8(size_t offset) const
{
    return setup_record::get_u8(&m_settings.GetRecord(), offset);
}

void CESConfig::GetTpuVariances(TpuVariances& variances) const
{
    // SetTpuParameters stored the variances with the unit factor of that time. Changing the factor
    // with SetUnitToMetres in between makes the two conversions use different factors.
    variances = m_tpu.ToVariances(GetUnitToMetres());
}

int32_t CESConfig::GetDtmMode388() const
{
    const int32_t v = dtm_i32(388);
    // Values other than 1 and 2 are read as mode 0, so callers need no case for unknown codes.
    return v == 1 || v == 2 ? v : 0;
}

int32_t CESConfig::GetDtmMode352() const
{
    const int32_t v = dtm_i32(352);
    return v >= 1 && v <= 6 ? v : 0;
}

double CESConfig::GetDtmWeight876() const
{
    // The byte is a percentage taken off the full weight: 0 gives 1.0, 25 gives 0.75 and 100 gives
    // 0.0. Bytes above 100 would turn negative and are held at 0.
    return std::clamp(1.0 - dtm_u8(876) / 100.0, 0.0, 1.0);
}

bool CESConfig::HasDtmKey(int32_t value, int32_t divisor) const
{
    // A divisor of 0 looks the value up as it is. Otherwise the key is the quotient by divisor +
    // 1, cut toward zero: value 1234 with divisor 99 looks up 12.
    if (divisor != 0) {
        // divisor + 1 of -1 would divide by zero: such a divisor matches nothing. The sum is
        // formed in 64 bits: a divisor of INT32_MAX must not overflow it.
        if (divisor == -1) {
            return false;
        }
        value = static_cast<int32_t>(int64_t{value} / (int64_t{divisor} + 1));
    }
    return m_settings.GetNumbers().count(value) != 0;
}

int16_t CESConfig::GetManualSoundVelocityFlag() const
{
    return static_cast<int16_t>(m_settings.GetRecord().wSvMode);
}

const std::array<uint8_t, 16>* CESConfig::GetFirstListEntry(int32_t index) const
{
    // The returned pointer refers into the list, so it holds only as long as the list is not
    // changed.
    return index >= 0 && index < static_cast<int32_t>(m_firstList.size()) ? &m_firstList[static_cast<size_t>(index)]
                                                                          : nullptr;
}

const std::array<uint8_t, 40>* CESConfig::GetSecondListEntry(int32_t index) const
{
    return index >= 0 && index < static_cast<int32_t>(m_secondList.size())
               ? &m_secondList[static_cast<size_t>(index)]
               : nullptr;
}

void CESConfig::SetFromEchosounderSettings(const Vexlo::SurveyConfig::EchosounderSettings& settings)
{
    // The offsets below depend on the maker and model held now, so these must be set before this
    // call; a later SetMakerModel does not refresh them.
    m_settings = settings;
    TransducerLayout layout;
    GetTransducerLayout(m_nMaker, m_nModel, layout);
    // The list is rebuilt from the built-in table, which also discards offsets given earlier
    // through SetTransducerOffsets.
    m_transducerOffsets.clear();
    for (int32_t i = 0; i < layout.element_count; ++i) {
        Offset3 o;
        GetTransducerOffset(m_nMaker, m_nModel, i, o.x, o.y, o.z);
        m_transducerOffsets.push_back(o);
    }
    GetModelOffset(m_nMaker, m_nModel, m_modelOffset.x, m_modelOffset.y, m_modelOffset.z);
}

Offset3 CESConfig::GetTransducerOffsetAt(int32_t index) const
{
    if (index < 0 || index >= static_cast<int32_t>(m_transducerOffsets.size())) {
        return {};
    }
    return m_transducerOffsets[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------- NIVRaESConfig

NIVRaESConfig::NIVRaESConfig()
{
    // Taken once at construction; the builders rely on it for the TPU conversion, so another
    // factor has to be set before they run.
    m_dUnitToMetres = GetConvToMeters();
}

void NIVRaESConfig::SetSystem(int32_t system_id, int32_t observation_type, const EsSetupLists& setup)
{
    m_nSystemId = system_id;
    if (setup.systems != nullptr) {
        // A missing list or an unknown id leaves the members as they were: on a new object kind 0,
        // an empty name and a zeroed observation. Kind 0 then gets the same TPU defaults as the
        // kinds other than 2.
        if (const sSysDef* system = setup.systems->Find(system_id)) {
            m_nKind = KindFromSystemType(system->nType);
            m_systemName = setup_record::get_text(system, offsetof(sSysDef, szName), sizeof system->szName);
        }
    }
    if (setup.observations != nullptr) {
        if (const sObsDef* observation = setup.observations->FindBySystem(system_id, observation_type, 1)) {
            m_observation = *observation;
        }
    }
}

void NIVRaESConfig::AddTransducer(const sNodeDef& node, int32_t number, const sNodeDef& parent, const sObjDef& object)
{
    // Each call appends, even for a node already present, while the two maps below keep one record
    // per id and the last one wins. Two transducers on one object thus give two transducers but
    // one object record, so an object index is not a transducer index.
    m_transducers.push_back({number, node});
    m_nodes[parent.nId] = parent;
    m_objects[object.nObjectId] = object;
}

void NIVRaESConfig::add_transducer_node(int32_t node_id, int32_t number, const EsSetupLists& setup)
{
    if (setup.nodes == nullptr) {
        return;
    }
    const sNodeDef* node = setup.nodes->Find(node_id);
    // An unknown node adds no transducer, so the transducer count can be lower than the number of
    // nodes the record names.
    if (node == nullptr) {
        return;
    }
    const sObjDef* object = setup.objects != nullptr ? setup.objects->Find(node->nObjectId) : nullptr;
    // The parent is reached in two steps: the node names its object, and the object names its
    // reference node.
    const sNodeDef* parent = object != nullptr ? setup.nodes->Find(object->nRefNodeId) : nullptr;
    sObjDef no_object{};
    // Without a parent the node stands in for its own parent; without an object a zeroed record is
    // stored under id 0.
    AddTransducer(*node, number, parent != nullptr ? *parent : *node, object != nullptr ? *object : no_object);
}

TpuVariances NIVRaESConfig::DefaultTpuVariances() const
{
    const bool kind2 = m_nKind == 2;
    TpuVariances v{};
    // The first two entries are angles in radians and stay unsquared; the entries after them are
    // variances.
    v[0] = (kind2 ? 1.5 : 10.0) * kRadPerDeg;
    v[1] = kPi;
    v[2] = kind2 ? sq(0.15) : 1.0;
    v[3] = sq(default_sd(kind2 ? 54 : 50, kUnitSurveyLength));
    // The factor 5 is applied before squaring, so this variance is 25 times the one in the next
    // entry.
    v[4] = sq(default_sd(81, kUnitSurveyLength) * 5.0);
    v[5] = sq(default_sd(81, kUnitSurveyLength));
    v[6] = 0.0;
    v[7] = 0.0;
    const double roll = sq(default_sd(47, kUnitRadians));
    const double pitch = sq(default_sd(46, kUnitRadians));
    const double heading = sq(default_sd(11, kUnitRadians));
    v[8] = roll;
    v[9] = roll;
    // The third entry of each angular group counts only when its flag is set, else it adds
    // nothing. The flags are crossed: m_bFlags[1] governs roll and m_bFlags[0] pitch, so both must
    // be set before this runs.
    v[10] = m_bFlags[1] ? roll : 0.0;
    v[11] = pitch;
    v[12] = pitch;
    v[13] = m_bFlags[0] ? pitch : 0.0;
    v[14] = heading;
    v[15] = heading;
    v[16] = m_bFlags[2] ? sq(default_sd(48, kUnitSurveyLength)) : 0.0;
    return v;
}

void NIVRaESConfig::SetTpuParameters(int32_t unit, double angle_degrees, int32_t flags, const float values[16],
                                     const uint8_t kinds[16])
{
    TpuVariances v = DefaultTpuVariances();
    // With the low four bits clear, the defaults stand and the angle, values and kinds are
    // ignored.
    if ((flags & 0xF) != 0) {
        v[0] = GetLargerSystemValue() * kRadPerDeg;
        v[1] = angle_degrees * kRadPerDeg;
        // A kind k writes entry k - 1. Pairs are applied in order, so a repeated kind ends with
        // its last value, and kind 0 or one above 17 is skipped.
        for (int i = 0; i < 16; ++i) {
            const double value = values[i];
            const int kind = kinds[i];
            if (kind == 1 || kind == 2) {
                // Angles are only converted: kind 1 with 2.0 degrees sets entry 0 to about 0.0349,
                // replacing the beam width set above.
                v[static_cast<size_t>(kind - 1)] = value * kRadPerDeg;
            } else if (kind == 3) {
                // Squared without unit scaling: 0.15 gives 0.0225.
                v[2] = sq(value);
            } else if ((kind >= 4 && kind <= 7) || kind == 17) {
                // These are standard deviations in the record's unit, so they are scaled first and
                // squared after; squaring first would apply the scale only once instead of
                // squared.
                v[static_cast<size_t>(kind - 1)] = sq(ScaleByUnit(value, unit));
            } else if (kind >= 8 && kind <= 16) {
                // Degrees become radians before squaring: 0.05 degrees is about 0.000873 rad,
                // hence about 7.6e-7 rad².
                v[static_cast<size_t>(kind - 1)] = sq(value * kRadPerDeg);
            }
        }
    }
    m_tpu = Vexlo::SurveyConfig::TpuParameters(v, m_dUnitToMetres);
}

namespace {

// The TPU fields of a record: unit, flags, sixteen float values and sixteen byte kinds.
template <size_t N>
void read_tpu_block(const Padded<N>& r, size_t flags_at, size_t values_at, size_t kinds_at, int32_t& flags,
                    float values[16], uint8_t kinds[16])
{
    flags = r.i32(flags_at);
    // The sixteen floats take 64 bytes and the kinds follow directly, as in 120 + 64 = 184 for the
    // multibeam record. Both blocks must end inside the N bytes, as the copies do not check it.
    std::memcpy(values, r.bytes + values_at, 16 * sizeof(float));
    std::memcpy(kinds, r.bytes + kinds_at, 16);
}

} // namespace

void NIVRaESConfig::BuildMultibeam(int32_t system_id, const void* record, size_t size, const EsSetupLists& setup,
                                   bool alt_type)
{
    const Padded<360> r(record, size);
    SetSystem(system_id, alt_type ? kMultibeamAltType : kMultibeamType, setup);
    const bool two_heads = r.i32(28) == 2;
    add_transducer_node(r.i32(32), 0, setup);
    if (two_heads) {
        // Both heads get number 0, so FindTransducerNode(0) returns the first head; the second is
        // reached by index.
        add_transducer_node(r.i32(36), 0, setup);
    }
    set_head1(r.f32(56), r.f32(48), r.f32(40));
    // Each value of the second head lies four bytes after that of the first. With one head the
    // values are mirrored, so readers can use either set.
    m_head2 = two_heads ? std::array<double, 3>{r.f32(60), r.f32(52), r.f32(44)} : m_head1;
    m_systemValues = {r.f32(88), r.f32(84), r.f32(200), r.f32(204)};
    m_nSystemCode = 0;
    m_bFlags = {r.i32(64) == 1, r.i32(68) == 1, r.i32(72) == 1, false};
    m_dManualDraft = 0.0;
    m_nSystemMode = 0;
    // Zero means observed velocities are used, which is therefore also the result for a record too
    // short to hold this field.
    m_bUseObservedSv = r.i32(76) == 0;
    m_dManualSv = m_dCalibratedSv = r.f32(80);
    m_nRecordCount = r.u16(8);
    // Kept for SetFromEchosounderSettings, which looks up the built-in offsets by maker and model
    // when UpdateFromSetup brings a DTM record.
    m_nMaker = r.i32(212);
    m_nModel = r.i32(216);
    int32_t flags = 0;
    float values[16];
    uint8_t kinds[16];
    read_tpu_block(r, 116, 120, 184, flags, values, kinds);
    SetTpuParameters(kUnitSurveyLength, r.f32(92), flags, values, kinds);
}

void NIVRaESConfig::BuildSinglebeam(int32_t system_id, const void* record, size_t size, const EsSetupLists& setup)
{
    const Padded<352> r(record, size);
    SetSystem(system_id, kSinglebeamType, setup);
    // The node comes from the observation and not from the record, so SetSystem has to run first.
    add_transducer_node(m_observation.nNodeA, 0, setup);
    set_head1(r.f32(80), r.f32(76), 0.0);
    m_head2 = m_head1;
    // One value fills both entries, so GetLargerSystemValue returns it unchanged.
    m_systemValues[0] = m_systemValues[1] = r.f32(96);
    m_nSystemCode = 0;
    // The third flag counts only for kind 1, which SetSystem has just determined.
    m_bFlags = {r.i32(84) == 1, r.i32(88) == 1, m_nKind == 1 && r.i32(92) == 1, r.i32(100) == 1};
    m_dManualDraft = r.f32(188);
    m_nSystemMode = SystemModeFromSetup(r.i32(192));
    m_bUseObservedSv = false;
    const int32_t unit = r.i32(24);
    const double manual = ScaleByUnit(r.f32(16), unit);
    const double calibrated = ScaleByUnit(r.f32(20), unit);
    m_dCalibratedSv = calibrated;
    // The manual velocity falls back to the calibrated one and then to the default: 0 and 1500
    // give 1500, 0 and 0 give 1485 m/s in setup units. The calibrated member keeps its 0 in the
    // last case.
    if (manual != 0.0) {
        m_dManualSv = manual;
    } else if (calibrated != 0.0) {
        m_dManualSv = calibrated;
    } else {
        m_dManualSv = MetersToUnits(kDefaultSoundVelocity);
    }
    m_nRecordCount = 1;
    int32_t flags = 0;
    float values[16];
    uint8_t kinds[16];
    read_tpu_block(r, 104, 108, 172, flags, values, kinds);
    // 180 degrees equals the default steering limit of pi, so overriding the other values does not
    // narrow it.
    SetTpuParameters(unit, 180.0, flags, values, kinds);
}

void NIVRaESConfig::BuildHeaderTransducers(int32_t system_id, const void* record, size_t size,
                                           const EsSetupLists& setup)
{
    const Padded<192> r(record, size);
    SetSystem(system_id, kHeaderTransducerType, setup);
    int32_t count = 0;
    if (setup.headers != nullptr) {
        // Entries are numbered from 1 without a known count; the first missing number ends the
        // search.
        for (int n = 1;; ++n) {
            const sHdrEntry* entry = setup.headers->FindEntry(171, n);
            if (entry == nullptr) {
                break;
            }
            ++count;
            // The length is tested first, so that the id is not read from a shorter entry and Size
            // - 16 below cannot drop under zero.
            if (entry->Size < 16 || setup_record::get_i32(entry->pData, 0) != system_id) {
                continue;
            }
            const std::string number = setup_record::get_text(entry->pData, 16, entry->Size - 16);
            // The transducer number is stored as text; text that does not start with a number
            // gives 0.
            add_transducer_node(setup_record::get_i32(entry->pData, 4), std::atoi(number.c_str()), setup);
        }
    }
    m_systemValues[0] = m_systemValues[1] = r.f32(84);
    m_nSystemCode = SystemCodeFromSetup(r.i32(80));
    m_bFlags = {r.i32(56) == 1, r.i32(60) == 1, r.i32(64) == 1, r.i32(88) == 1};
    m_dManualDraft = 0.0;
    m_nSystemMode = 0;
    m_bUseObservedSv = r.i32(68) == 0;
    m_dManualSv = m_dCalibratedSv = r.f64(72);
    m_nRecordCount = count;
    int32_t flags = 0;
    float values[16];
    uint8_t kinds[16];
    read_tpu_block(r, 92, 96, 160, flags, values, kinds);
    SetTpuParameters(r.i32(16), 180.0, flags, values, kinds);
}

void NIVRaESConfig::BuildSideScan(int32_t system_id, const C6041SideScanDevice& device, const EsSetupLists& setup)
{
    SetSystem(system_id, kSideScanType, setup);
    const C6041SideScanDevice::ChannelArray& channels = device.GetChannels();
    for (INT_PTR i = 0; i < channels.GetSize(); ++i) {
        // The channel serves as the transducer number, so FindTransducerNode can find a node by
        // channel. This builder sets no TPU parameters.
        add_transducer_node(channels.GetAt(i).nNodeId, channels.GetAt(i).nChannel, setup);
    }
    m_bUseObservedSv = device.GetRecord().nSvFlag == 0;
    m_dManualSv = m_dCalibratedSv = device.GetRecord().fSoundVelocity;
    m_nRecordCount = 2000 * device.GetChannelCount();
}

void NIVRaESConfig::BuildDredgeHead(int32_t system_id, const void* record, size_t size, int32_t record_count,
                                    const EsSetupLists& setup)
{
    const Padded<16> r(record, size);
    SetSystem(system_id, kDredgeHeadType, setup);
    // The negative numbers keep the two nodes apart: FindTransducerNode(-1) gives the one at byte
    // 8 and -2 the one at byte 12.
    add_transducer_node(r.i32(8), -1, setup);
    add_transducer_node(r.i32(12), -2, setup);
    m_nRecordCount = record_count;
}

void NIVRaESConfig::BuildSingleNode(int32_t system_id, int32_t observation_type, const void* record, size_t size,
                                    const EsSetupLists& setup)
{
    const Padded<28> r(record, size);
    SetSystem(system_id, observation_type, setup);
    add_transducer_node(r.i32(12), 0, setup);
    // The three values do not follow the byte order of the record: the third lies at 16, before
    // the other two.
    set_head1(r.f32(20), r.f32(24), r.f32(16));
    m_head2 = m_head1;
}

void NIVRaESConfig::UpdateFromSetup(const CObjDefList* objects, const sEsDtmDef* dtm)
{
    if (objects != nullptr) {
        for (auto& [id, record] : m_objects) {
            // Only objects already held are refreshed. One no longer in the list keeps its last
            // record, and new ones are not added.
            if (const sObjDef* found = objects->Find(id)) {
                record = *found;
            }
        }
    }
    if (dtm == nullptr) {
        return;
    }
    // Kind 1 takes its velocity settings from the DTM record, replacing the fixed false that
    // BuildSinglebeam set for observed velocities. Other kinds keep what their builder read.
    if (m_nKind == 1) {
        m_bUseObservedSv = dtm->wSvMode == 0;
        // Zero means not given: a held 1500 stays 1500. The draft below is copied even when it is
        // 0.
        if (dtm->soundvelo_manual_used != 0.0f) {
            m_dManualSv = dtm->soundvelo_manual_used;
        }
        if (dtm->soundvelo_manual_cal != 0.0f) {
            m_dCalibratedSv = dtm->soundvelo_manual_cal;
        }
        m_nSvObsId = dtm->nSvObsId;
        m_dManualDraft = dtm->sbe_manual_draft;
        // Called after the assignments, so the trace shows the record's values beside those now in
        // force.
        DumpSettings(*dtm);
    }
    SetFromEchosounderSettings(Vexlo::SurveyConfig::EchosounderSettings(*dtm));
}

void NIVRaESConfig::DumpSettings(const sEsDtmDef& dtm) const
{
    DebugTrace("pDtmDef->soundvelo_manual_used=%.2lf, m_dManualSv       =%.2lf\n",
               static_cast<double>(dtm.soundvelo_manual_used), m_dManualSv);
    DebugTrace("pDtmDef->soundvelo_manual_cal =%.2lf, m_dCalibratedSv   =%.2lf\n",
               static_cast<double>(dtm.soundvelo_manual_cal), m_dCalibratedSv);
    DebugTrace("pDtmDef->sbe_manual_draft     =%.2lf\n", static_cast<double>(dtm.sbe_manual_draft));
    DebugTrace("m_nSvObsId=%d\n", m_nSvObsId);
}

const sNodeDef* NIVRaESConfig::GetTransducerNode(int32_t index) const
{
    if (m_transducers.empty()) {
        return nullptr;
    }
    if (index < 0 || index >= GetTransducerCount()) {
        index = 0;
    }
    // Points into the vector, so a later AddTransducer can invalidate it.
    return &m_transducers[static_cast<size_t>(index)].node;
}

int32_t NIVRaESConfig::GetTransducerNumber(int32_t index) const
{
    if (index < 0 || index >= GetTransducerCount()) {
        return -1;
    }
    return m_transducers[static_cast<size_t>(index)].number;
}

int32_t NIVRaESConfig::FindTransducerNumber(int32_t node_id) const
{
    for (const Transducer& t : m_transducers) {
        if (t.node.nId == node_id) {
            return t.number;
        }
    }
    return -1;
}

const sNodeDef* NIVRaESConfig::FindTransducerNode(int32_t number) const
{
    for (const Transducer& t : m_transducers) {
        if (t.number == number) {
            return &t.node;
        }
    }
    return nullptr;
}

const sObjDef* NIVRaESConfig::GetObjectRecord(int32_t index) const
{
    if (m_objects.empty()) {
        return nullptr;
    }
    if (index < 0 || index >= GetObjectRecordCount()) {
        index = 0;
    }
    // The index counts objects in ascending id order, and index 0 is the lowest id. Stepping
    // through the map takes time proportional to the index.
    return &std::next(m_objects.begin(), index)->second;
}

std::string NIVRaESConfig::GetFirstObjectName() const
{
    const sObjDef* first = GetObjectRecord(0);
    return first != nullptr ? setup_record::get_text(first, offsetof(sObjDef, szName), sizeof first->szName)
                            : std::string();
}

double NIVRaESConfig::GetObjectHeightDifference(int32_t index) const
{
    // An index out of range yields the difference of the first object, through the fallback in
    // GetObjectRecord; 0 is returned only without objects.
    const sObjDef* object = GetObjectRecord(index);
    if (object == nullptr) {
        return 0.0;
    }
    const double d = setup_record::get_f64(object, 232) - setup_record::get_f64(object, 240);
    // Differences below 1e-6 become exactly 0, so rounding residue such as 4e-7 does not pass for
    // a height difference.
    return std::fabs(d) < 1e-6 ? 0.0 : d;
}

} // namespace Vexlo::Es
