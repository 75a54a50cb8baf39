#include "events/event_db.h"

#include "foundation/time/time_conversions.h"
#include "platform/mfc/archive.h"
#include "setup/observations/buffer_objects.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace Vexlo::Event {

static_assert(sizeof(kEventDbSignature) == 21);

CDb::~CDb()
{
    Close(); // while FillHeader is still this class's
}

void CDb::FillHeader(uint8_t* header) const
{
    std::memcpy(header, kEventDbSignature, 20);
    std::memcpy(header + 20, &kEventDbMagic, 4);
    std::memcpy(header + 24, &kEventDbVersion, 4);
}

bool CDb::PayloadReads(int32_t type, int32_t, CFile& payload) const
{
    std::unique_ptr<CObject> object;
    if (type == kFiredEventRecordType) {
        object = std::make_unique<CFiredEvent>();
    } else if (type == kTemplateRecordType) {
        object = std::make_unique<TemplateCollection>();
    } else if (type == kClassRecordType) {
        object = std::make_unique<TemplateClassCollection>();
    } else {
        return false;
    }
    try {
        CArchive archive(&payload, CArchive::load);
        object->Serialize(archive);
        const bool whole = archive.GetBytesLeft() == 0;
        archive.Abort();
        return whole;
    } catch (CException* e) {
        e->Delete();
    } catch (const std::exception&) { // the archive's refusals (IArchiveException) among them
    }
    return false;
}

CVEXLOTime CDb::RecordTimeOf(const CVEXLOTime& time)
{
    const double u = time.IsValid() ? (static_cast<double>(time.GetDay()) - 40587.0) * 86400.0 + time.GetSeconds() : 0.0;
    const double days = std::floor(u / 86400.0);
    sDaySeconds value{};
    value.day = static_cast<int32_t>(days) + 40587;
    value.seconds = u - days * 86400.0;
    return CVEXLOTime(value);
}

bool CDb::WriteFiredEvent(const CFiredEvent& event)
{
    if (!IsOpen()) {
        return false;
    }
    m_buffer.RemoveAll();
    if (!StoreObjectToBytes(m_buffer, const_cast<CFiredEvent&>(event), 1024)) {
        return false;
    }
    return WriteRecord(event.GetId(), event.eventData.fireDefinitionId, kFiredEventRecordType, event.GetVersion(),
                       RecordTimeOf(event.GetTime()), m_buffer.GetData(), static_cast<uint32_t>(m_buffer.GetSize()));
}

namespace {

bool store_collection(CDb& db, int32_t key1, int32_t key2, int32_t type, CObject& collection)
{
    if (!db.IsOpen()) {
        return false;
    }
    CByteArray bytes;
    if (!StoreObjectToBytes(bytes, collection, 1024)) {
        return false;
    }
    return db.StoreRecord(key1, key2, type, 1, GetCurrentUtcTime(), bytes.GetData(), static_cast<uint32_t>(bytes.GetSize()));
}

} // namespace

bool CDb::WriteTemplateCollection(int32_t eventing_id, TemplateCollection& collection)
{
    return store_collection(*this, eventing_id, kTemplateKey2, kTemplateRecordType, collection);
}

bool CDb::WriteClassCollection(int32_t eventing_id, TemplateClassCollection& collection)
{
    return store_collection(*this, eventing_id, kClassKey2, kClassRecordType, collection);
}

} // namespace Vexlo::Event
