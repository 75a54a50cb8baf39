// The survey's eventing settings as the host publishes them in the shared buffer
// "SEvtSettings": a 544-byte settings record (where the event database goes, when fired events
// are written, a change counter) and the eventing sets, each with its id, fire definitions,
// event classes and event templates.
//
// Buffer layout (blocks numbered from 1): block 1 the settings record; for set i (from 0) block
// 2 + 4i holds the id as its first 4-byte record, blocks 3 + 4i, 4 + 4i and 5 + 4i the classic
// Serialize bytes of its fire definitions, classes and templates.
#pragma once

#include "events/event_model.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/object.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CIpcRecordBuffer;
namespace Vexlo {
class MultiIPCBuffer;
}

// Little-endian, copied as a whole from block 1.
struct EventSettingsRecord {
    char eventDatabasePath[260]; // NUL-terminated within the field; empty: no database
    int32_t setCount;            // eventing sets in the buffer
    int32_t writeMode;           // 0 only while recording, 1 always, 2 no event database
    int16_t changeCounter;       // changes with every change of the eventing settings
    int16_t auxShort;
    char auxPath[260];
    int32_t auxValue;
    uint8_t spare[8];
};
static_assert(sizeof(EventSettingsRecord) == 544 && offsetof(EventSettingsRecord, setCount) == 260 &&
              offsetof(EventSettingsRecord, writeMode) == 264 && offsetof(EventSettingsRecord, changeCounter) == 268 &&
              offsetof(EventSettingsRecord, auxShort) == 270 && offsetof(EventSettingsRecord, auxPath) == 272 &&
              offsetof(EventSettingsRecord, auxValue) == 532 && offsetof(EventSettingsRecord, spare) == 536);

// The text of a fixed character field: up to its first NUL, never beyond the field.
std::string FixedFieldText(const char* field, size_t width);

struct sEventingWrapper {
    int32_t number = 0;
    CString name;
    int32_t id = 0; // eventing id
    Vexlo::Event::CFireDefCollection fireDefinitions;
    Vexlo::Event::TemplateClassCollection classes;
    Vexlo::Event::TemplateCollection templates;
};

class CEventingWrapperVector : public CObject, public std::vector<sEventingWrapper> {
    DECLARE_DYNAMIC(CEventingWrapperVector)

public:
    static constexpr int32_t kSchema = 20251216;

    CEventingWrapperVector();
    CEventingWrapperVector(const CEventingWrapperVector&) = default;
    CEventingWrapperVector& operator=(const CEventingWrapperVector&) = default;

    // Refreshes from the buffer, which the caller holds locked. The record is always replaced;
    // the sets are reloaded only when the change counter moved (then true). The number of sets
    // taken is bounded by the blocks the buffer holds for them.
    bool UpdateFromIpc(CIpcRecordBuffer* buffer);
    const sEventingWrapper* FindById(int32_t id) const;
    void Serialize(CArchive& ar) override;

    // The record's path, read within its field.
    std::string DatabasePath() const { return FixedFieldText(m_record.eventDatabasePath, sizeof m_record.eventDatabasePath); }

    EventSettingsRecord m_record;

private:
    bool update_from(CIpcRecordBuffer& ipc, Vexlo::MultiIPCBuffer& shared, bool& moved);
};
