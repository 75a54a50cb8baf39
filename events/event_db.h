// The survey's event database: a GenBin::File whose header carries the signature "NIVRa Event
// Database", the magic number 0x01326789 and format version 1. It holds per eventing set one
// current copy of its event templates (type 111, key eventing id / 1000) and classes (type 222,
// key eventing id / 2000), and every fired event appended under (eventing id, fire-definition
// id) as a type-333 record. Payloads are the bytes of the objects' classic Serialize.
#pragma once

#include "events/event_data.h"
#include "events/event_model.h"
#include "events/genbin_file.h"
#include "platform/mfc/collections.h"

#include <cstdint>

namespace Vexlo::Event {

constexpr char kEventDbSignature[] = "NIVRa Event Database"; // 20 characters, stored without a NUL
constexpr int32_t kEventDbMagic = 0x01326789;
constexpr int32_t kEventDbVersion = 1;
constexpr int32_t kTemplateRecordType = 111;
constexpr int32_t kClassRecordType = 222;
constexpr int32_t kTemplateKey2 = 1000;
constexpr int32_t kClassKey2 = 2000;

class CDb : public GenBin::File {
public:
    CDb() = default;
    ~CDb() override;

    void FillHeader(uint8_t* header) const override;
    // A payload reads when it loads as its record type's object (a fired event, a template or a
    // class collection, through the classic Serialize) with no byte left over, and, of a fired
    // event, no text holds a NUL byte (which the writer never writes: bytes zeroed on the disk); a
    // record of any other type is none of this database's.
    bool PayloadReads(int32_t type, int32_t version, CFile& payload) const override;
    // False when the database is closed, the event cannot be serialised (nothing written) or a
    // write failed.
    bool WriteFiredEvent(const CFiredEvent& event);
    bool WriteTemplateCollection(int32_t eventing_id, TemplateCollection& collection);
    bool WriteClassCollection(int32_t eventing_id, TemplateClassCollection& collection);

    // The record time of a fired event: its time through Unix seconds, so an unset time becomes
    // 1970-01-01 at 0 seconds.
    static CVEXLOTime RecordTimeOf(const CVEXLOTime& time);

private:
    CByteArray m_buffer; // reused by WriteFiredEvent
};

} // namespace Vexlo::Event
