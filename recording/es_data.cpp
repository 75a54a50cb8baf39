/*
 * Builds the recording's data object of one sounding system from raw set-up records and answers
 * the writers from it. An Init call picks ids out of the record by byte position and hands record
 * and set-up lists to the configuration member; the getters read that member, so Init has to come
 * first. GetSystemInfo starts from the configuration's variances and applies either the stored
 * sensor deviations or those of a ping. Storing new deviations also draws a stamp from a counter
 * shared by all objects, by which ping deviations seen earlier can be recognised as outdated.
 */
#include "recording/es_data.h"

#include "foundation/units/units_library.h"
#include "recording/es/tpu_calculator.h"
#include "recording/es/side_scan_device.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/observations/ring_buffers.h"
#include "setup/deflists/setup_enums.h"

#include <cstring>

namespace Vexlo::Recording {

namespace {

// The int32 at a byte position of a record of `size` bytes; 0 past its end.
int32_t es_data_i32(const void* record, size_t size, size_t offset)
{
    // In a record of 10 bytes offset 6 is still read (6 + 4 = 10) and offset 7 gives 0. Callers
    // cannot tell this 0 from a stored one, so a short record looks like one with empty fields.
    if (record == nullptr || offset + 4 > size) {
        return 0;
    }
    int32_t v = 0;
    // Copied bytewise because the position in the record need not be aligned for an int32.
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, 4);
    return v;
}

constexpr size_t kSystemIdOffset = 4; // system id of the echosounder header records

} // namespace

namespace {

// One counter for all objects, so a system rebuilt under the same key does not repeat a stamp of
// its predecessor.
std::atomic<uint64_t> g_es_data_setup_stamps{0};

// fetch_add returns the value before the addition, so the first stamp is 1 and 0 belongs to no
// object: a default NewestPing matches no set-up. Relaxed order is enough, as the numbers only
// have to differ.
uint64_t next_setup_stamp() { return g_es_data_setup_stamps.fetch_add(1, std::memory_order_relaxed) + 1; }

} // namespace

EchosounderInfoContainer::EchosounderInfoContainer() : m_setupStamp(next_setup_stamp()) {}

EchosounderInfoContainer::~EchosounderInfoContainer() = default;

bool EchosounderInfoContainer::IsDtmEnabled() const
{
    return m_config.GetEchosounderSettings().GetFlagBit14();
}

TpuVariances EchosounderInfoContainer::GetSystemInfo() const
{
    TpuVariances variances{};
    m_config.GetTpuVariances(variances);
    // Each deviation is loaded on its own. That the three come from the same set-up rests on the
    // caller holding the configuration's lock.
    Vexlo::Es::ApplyRealTimeVariances(variances, m_config, &m_soundVelocity, m_profile, GetPitchDeviation(),
                                      GetRollDeviation(), GetHeadingDeviation());
    return variances;
}

TpuVariances EchosounderInfoContainer::GetSystemInfo(const PingDeviations& ping) const
{
    TpuVariances variances{};
    m_config.GetTpuVariances(variances);
    // The ping's order is pitch, roll, heading; its fourth value is not used here.
    Vexlo::Es::ApplyRealTimeVariances(variances, m_config, &m_soundVelocity, m_profile, ping[0], ping[1], ping[2]);
    return variances;
}

int32_t EchosounderInfoContainer::GetTransducerNumber(int32_t index) const
{
    const int32_t n = m_config.GetTransducerNumber(index);
    // -1 can be a real number, since a dredge head gives its first transducer -1. The index must
    // therefore also lie outside the list before the first entry's number is taken instead.
    return n == -1 && (index < 0 || index >= m_config.GetTransducerCount()) ? m_config.GetTransducerNumber(0) : n;
}

std::string EchosounderInfoContainer::GetLayerName() const
{
    // 17 bytes at 544: the text ends at its first zero or at the field's end.
    const auto* bytes = reinterpret_cast<const char*>(&m_config.GetEchosounderSettings().GetRecord()) + 544;
    return std::string(bytes, strnlen(bytes, 17));
}

void EchosounderInfoContainer::SetSensorDeviations(float pitch, float roll, float heading, float fourth)
{
    m_pitchDeviation.store(pitch, std::memory_order_relaxed);
    m_rollDeviation.store(roll, std::memory_order_relaxed);
    m_headingDeviation.store(heading, std::memory_order_relaxed);
    m_fourthValue.store(fourth, std::memory_order_relaxed);
    // The stamp changes even when the four values equal the old ones, as nothing is compared.
    m_setupStamp.store(next_setup_stamp(), std::memory_order_relaxed);
}

int32_t EchosounderInfoContainer::GetObjectId() const
{
    // Taking record 0 for the smallest id relies on the configuration keeping its object records
    // in id order.
    const sObjDef* first = m_config.GetObjectRecordCount() > 0 ? m_config.GetObjectRecord(0) : nullptr;
    return first != nullptr ? first->nObjectId : 0;
}

void EchosounderInfoContainer::SetSnippetSettings(const CSnippetSettings* settings)
{
    if (settings != nullptr) {
        m_snippets = *settings;
    } else {
        m_snippets.Clear();
    }
}

void EchosounderInfoContainer::InitSinglebeam(const void* record, size_t size, const Vexlo::Es::EsSetupLists& lists)
{
    // The builder gets the whole record besides the id; a record shorter than 8 bytes passes
    // system id 0.
    m_config.BuildSinglebeam(es_data_i32(record, size, kSystemIdOffset), record, size, lists);
}

void EchosounderInfoContainer::InitMultibeam(const void* record, size_t size, bool snippets,
                                             const Vexlo::Es::EsSetupLists& lists)
{
    // The builder's last argument has the opposite sense, so snippets = true arrives there as
    // false.
    m_config.BuildMultibeam(es_data_i32(record, size, kSystemIdOffset), record, size, lists, !snippets);
    // The surface sound-velocity observation: the definition whose number is the record's
    // int32 at 112 (0 finds none).
    const int32_t number = es_data_i32(record, size, 112);
    const sObsDef* observation =
        number != 0 && lists.observations != nullptr ? lists.observations->FindByNumber(number) : nullptr;
    m_soundVelocity.SetObservation(observation, GetConvToMeters());
}

void EchosounderInfoContainer::InitMultitransducer(const void* record, size_t size,
                                                   const Vexlo::Es::EsSetupLists& lists)
{
    m_config.BuildHeaderTransducers(es_data_i32(record, size, kSystemIdOffset), record, size, lists);
}

void EchosounderInfoContainer::InitAdcp(const void* record, size_t size, const Vexlo::Es::EsSetupLists& lists)
{
    // 113 here and 114 in InitFls are all that separates the two builds.
    m_config.BuildSingleNode(es_data_i32(record, size, kSystemIdOffset), 113, record, size, lists);
}

void EchosounderInfoContainer::InitFls(const void* record, size_t size, const Vexlo::Es::EsSetupLists& lists)
{
    m_config.BuildSingleNode(es_data_i32(record, size, kSystemIdOffset), 114, record, size, lists);
}

void CSideScanSystem::Init(const C6041SideScanDevice& device, const Vexlo::Es::EsSetupLists& lists)
{
    m_config.BuildSideScan(device.GetRecord().nDeviceId, device, lists);
}

void CDredgeheadSystem::Init(const void* record, size_t size, const Vexlo::Es::EsSetupLists& lists,
                             int32_t cell_count)
{
    const int32_t system_id = es_data_i32(record, size, 0);
    m_config.SetSystem(system_id, Vexlo::Es::NIVRaESConfig::kDredgeHeadType, lists);
    // Without a node or object list the system still gets its id and cell count, but no
    // transducers.
    if (lists.nodes != nullptr && lists.objects != nullptr) {
        const int32_t numbers[2] = {es_data_i32(record, size, 8), es_data_i32(record, size, 12)};
        for (int k = 0; k < 2; ++k) {
            const sNodeDef* transducer = nullptr;
            // The first node in list order with the wanted number wins; the second loop condition
            // ends the walk there.
            for (POSITION p = lists.nodes->GetHeadPosition(); p != nullptr && transducer == nullptr;) {
                const sNodeDef* n = lists.nodes->GetNextRecord(p);
                if (n->nNumber == numbers[k]) {
                    transducer = n;
                }
            }
            if (transducer == nullptr) {
                continue;
            }
            const sNodeDef* origin = nullptr;
            // The transducer's own node is part of this search and serves as origin if it sits
            // there itself.
            for (POSITION p = lists.nodes->GetHeadPosition(); p != nullptr && origin == nullptr;) {
                const sNodeDef* n = lists.nodes->GetNextRecord(p);
                if (n->nObjectId == transducer->nObjectId && IsNodeAtOrigin(n)) {
                    origin = n;
                }
            }
            const sObjDef* object = origin != nullptr ? lists.objects->Find(origin->nObjectId) : nullptr;
            if (object != nullptr) {
                // The number follows the link's place, not the count of transducers added: if only
                // the second link resolves, the head has a single transducer numbered -2.
                m_config.AddTransducer(*transducer, -1 - k, *origin, *object);
            }
        }
    }
    // GetSubKind returns this count.
    m_config.SetRecordCount(cell_count);
}

} // namespace Vexlo::Recording
