/*
 * Loads the eventing settings from the host's shared buffer and stores them to or reads them from
 * an archive. A refresh copies the settings record first and goes on to the sets only if its
 * change counter differs from the one held before. Both ways of loading replace the sets held so
 * far.
 */
#include "events/eventing_settings.h"

#include "channel/ipc_record_buffer.h"
#include "platform/mfc/archive.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"
#include "setup/observations/buffer_objects.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CEventingWrapperVector, CObject)

std::string FixedFieldText(const char* field, size_t width)
{
    return std::string(field, strnlen(field, width));
}

CEventingWrapperVector::CEventingWrapperVector() : m_record{} {}

bool CEventingWrapperVector::UpdateFromIpc(CIpcRecordBuffer* buffer)
{
    if (buffer == nullptr) {
        return false;
    }
    Vexlo::MultiIPCBuffer& shared = buffer->Buffer();
    // A block directory that does not describe the mapping raises std::out_of_range: the
    // refresh ends there (the sets then stay as far as they were loaded).
    bool moved = false;
    try {
        return update_from(*buffer, shared, moved);
    } catch (const std::exception&) {
        return moved;
    }
}

bool CEventingWrapperVector::update_from(CIpcRecordBuffer& ipc, Vexlo::MultiIPCBuffer& shared, bool& moved)
{
    CIpcRecordBuffer* buffer = &ipc;
    const int32_t blocks = shared.GetBlockCount();
    if (blocks <= 0) {
        return false;
    }
    // Saved before the record is overwritten; the test below is for a difference, not an increase,
    // so a counter that wraps round still counts as a change.
    const int16_t kept = m_record.changeCounter;
    EventSettingsRecord record{};
    const int32_t block_size = std::max(shared.GetBlockSize(0), 0);
    if (const uint8_t* data = std::as_const(shared).GetBlockData(0)) {
        // A block shorter than the record leaves the remaining fields zero, a longer one is cut.
        std::memcpy(&record, data, std::min<size_t>(static_cast<size_t>(block_size), sizeof record));
    }
    m_record = record;
    if (m_record.changeCounter == kept) {
        return false;
    }
    // Set before the sets are loaded, so that UpdateFromIpc still reports the change when a block
    // raises an exception halfway.
    moved = true;
    // Sets beyond the blocks that the buffer holds cannot be loaded and are not made.
    const uint32_t wanted = static_cast<uint32_t>(m_record.setCount);
    // One block for the record and four for each set: 9 blocks hold 2 sets, 8 blocks only 1, as a
    // set with a block missing does not count.
    const uint32_t present = static_cast<uint32_t>((blocks - 1) / 4);
    resize(std::min(wanted, present));
    for (size_t i = 0; i < size(); ++i) {
        sEventingWrapper& set = (*this)[i];
        // Blocks count from 1 here, so set 0 starts at block 2 and set 1 at block 6. GetRecordSize
        // and GetBlockData count from 0, hence base - 1 below.
        const int base = 2 + 4 * static_cast<int>(i);
        if (shared.GetRecordSize(base - 1) >= 4) {
            int32_t id = 0;
            if (buffer->ReadRecord(base, 1, &id, sizeof id)) {
                set.id = id;
            }
        }
        ReadObjectFromBlock(set.fireDefinitions, *buffer, base + 1);
        ReadObjectFromBlock(set.classes, *buffer, base + 2);
        ReadObjectFromBlock(set.templates, *buffer, base + 3);
    }
    return true;
}

const sEventingWrapper* CEventingWrapperVector::FindById(int32_t id) const
{
    for (const sEventingWrapper& set : *this) {
        if (set.id == id) {
            return &set;
        }
    }
    return nullptr;
}

namespace {

// Copies at most 259 characters; the last byte stays 0 from the memset, so a longer path is cut
// but still terminated.
void settings_copy_path(char (&field)[260], const CString& text)
{
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text.GetString(), sizeof field - 1);
}

} // namespace

void CEventingWrapperVector::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // The reading half below takes the fields in exactly this order, so a change here needs
        // the same change there and a new kSchema. The number of sets written is size(), not
        // setCount, which can be larger than what was loaded.
        ar << kSchema << CString(DatabasePath().c_str()) << m_record.setCount << m_record.writeMode << m_record.changeCounter
           << m_record.auxShort << CString(FixedFieldText(m_record.auxPath, sizeof m_record.auxPath).c_str())
           << m_record.auxValue << static_cast<int32_t>(size());
        for (sEventingWrapper& set : *this) {
            ar << set.id << set.name << set.number;
            set.fireDefinitions.Serialize(ar);
            set.classes.Serialize(ar);
            set.templates.Serialize(ar);
        }
        return;
    }
    clear();
    int32_t schema = 0;
    ar >> schema;
    if (schema != kSchema) {
        std::string name;
        if (CFile* file = ar.GetFile()) {
            name = file->GetFileName().GetString();
        }
        // Throws, so that nothing after an unknown schema number is read as settings.
        AfxThrowArchiveException(CArchiveException::badSchema, ("File " + name + ": (CEventingWrapperVector class)").c_str());
    }
    CString path;
    CString aux;
    ar >> path;
    settings_copy_path(m_record.eventDatabasePath, path);
    ar >> m_record.setCount >> m_record.writeMode >> m_record.changeCounter >> m_record.auxShort >> aux;
    settings_copy_path(m_record.auxPath, aux);
    ar >> m_record.auxValue;
    int32_t n = 0;
    ar >> n;
    if (n < 1) {
        return;
    }
    // The count comes from the archive, so it is checked before the loop makes that many sets.
    ar.CheckAvailable(static_cast<ULONGLONG>(n), 4);
    for (int32_t i = 0; i < n; ++i) {
        sEventingWrapper set;
        ar >> set.id >> set.name >> set.number;
        set.fireDefinitions.Serialize(ar);
        set.classes.Serialize(ar);
        set.templates.Serialize(ar);
        push_back(set);
    }
}
