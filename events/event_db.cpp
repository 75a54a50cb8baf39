#include "events/event_db.h"

#include "foundation/time/time_conversions.h"
#include "platform/mfc/archive.h"
#include "serialization/mfc_archive_wrapper.h"
#include "setup/observations/buffer_objects.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace Vexlo::Event {

static_assert(sizeof(kEventDbSignature) == 21);

namespace {

// The classic archive's reads, but a text holding a NUL byte (or a NUL unit) fails the archive:
// the writer never writes one (a text ends at its first NUL), so one read is a text whose bytes
// were zeroed on the disk (a power loss that lost the end of a record), which the classic read
// would cut at the NUL and keep with another value.
class WholeTextArchive final : public Vexlo::IArchive {
public:
    explicit WholeTextArchive(CArchive& archive) : m_archive(archive), m_classic(archive) {}

    IArchive& read_string(std::string& value) override
    {
        // The text's length ahead of it, as the classic archive writes it: a byte below 0xFF,
        // else 0xFF and a WORD below 0xFFFF, else 0xFFFF and a DWORD below 0xFFFFFFFF, else that
        // and a QWORD; 0xFF 0xFFFE before the length of a text in UTF-16 units.
        const BYTE* head = nullptr;
        const UINT seen = m_archive.Peek(18, head);
        size_t at = 0;
        const auto take = [&](size_t bytes, uint64_t& v) {
            v = 0;
            if (at + bytes > seen) {
                return false;
            }
            std::memcpy(&v, head + at, bytes);
            at += bytes;
            return true;
        };
        uint64_t length = 0;
        bool wide = false;
        bool known = take(1, length);
        if (known && length == 0xFF) {
            known = take(2, length);
            if (known && length == 0xFFFE) {
                wide = true;
                known = take(1, length) && (length < 0xFF || take(2, length));
            }
            if (known && length == 0xFFFF) {
                known = take(4, length) && (length < 0xFFFFFFFFu || take(8, length));
            }
        }
        if (known && wide && length <= (m_archive.GetBytesLeft() - at) / 2) {
            // The units themselves, where the archive's buffer shows them all (texts of up to
            // about 2,000 units; the writer writes none of this form).
            const UINT need = static_cast<UINT>(at + 2 * length);
            if (m_archive.Peek(need, head) >= need) {
                for (uint64_t i = 0; i < length; ++i) {
                    if (head[at + 2 * i] == 0 && head[at + 2 * i + 1] == 0) {
                        fail(7, "a text holds a NUL unit");
                    }
                }
            }
        }
        m_classic.read_string(value); // ends at the first NUL byte
        if (known && !wide && value.size() != length) {
            fail(7, "a text holds a NUL byte");
        }
        return *this;
    }
    IArchive& read_bool(bool& value) override { return m_classic.read_bool(value), *this; }
    IArchive& read_double(double& value) override { return m_classic.read_double(value), *this; }
    IArchive& read_float(float& value) override { return m_classic.read_float(value), *this; }
    IArchive& read_int64(int64_t& value) override { return m_classic.read_int64(value), *this; }
    IArchive& read_uint64(uint64_t& value) override { return m_classic.read_uint64(value), *this; }
    IArchive& read_int32(int32_t& value) override { return m_classic.read_int32(value), *this; }
    IArchive& read_uint32(uint32_t& value) override { return m_classic.read_uint32(value), *this; }
    IArchive& read_int16(int16_t& value) override { return m_classic.read_int16(value), *this; }
    IArchive& read_uint16(uint16_t& value) override { return m_classic.read_uint16(value), *this; }
    IArchive& read_int8(int8_t& value) override { return m_classic.read_int8(value), *this; }
    IArchive& read_uint8(uint8_t& value) override { return m_classic.read_uint8(value), *this; }
    void read_bytes(void* data, int32_t count) override { m_classic.read_bytes(data, count); }
    uint64_t bytes_left() const override { return m_classic.bytes_left(); }

    // Reading only.
    IArchive& write_string(const std::string&) override { return refuse(); }
    IArchive& write_bool(bool) override { return refuse(); }
    IArchive& write_double(double) override { return refuse(); }
    IArchive& write_float(float) override { return refuse(); }
    IArchive& write_int64(int64_t) override { return refuse(); }
    IArchive& write_uint64(uint64_t) override { return refuse(); }
    IArchive& write_int32(int32_t) override { return refuse(); }
    IArchive& write_uint32(uint32_t) override { return refuse(); }
    IArchive& write_int16(int16_t) override { return refuse(); }
    IArchive& write_uint16(uint16_t) override { return refuse(); }
    IArchive& write_int8(int8_t) override { return refuse(); }
    IArchive& write_uint8(uint8_t) override { return refuse(); }
    void write_bytes(const void*, int32_t) override { refuse(); }

private:
    IArchive& refuse() { fail(7, "a reading archive"); }

    CArchive& m_archive;
    Vexlo::MFCArchiveWrapper m_classic;
};

} // namespace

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
    if (type == kTemplateRecordType) {
        object = std::make_unique<TemplateCollection>();
    } else if (type == kClassRecordType) {
        object = std::make_unique<TemplateClassCollection>();
    } else if (type != kFiredEventRecordType) {
        return false;
    }
    try {
        CArchive archive(&payload, CArchive::load);
        if (object) {
            object->Serialize(archive);
        } else {
            // A fired event's texts whole: see WholeTextArchive.
            CFiredEvent event;
            WholeTextArchive texts(archive);
            event.serialize_from(texts);
        }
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
