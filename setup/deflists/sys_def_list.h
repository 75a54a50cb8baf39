// The system definitions of the database setup: one sSysDef per device or computed source of
// the survey, with its type, driver, identifying keys and name.
//
// Set-up file blocks: 43 (current, 776-byte records). The older layouts of blocks 27 (512-byte
// records) and 2 (148-byte records) are not readable here: their field layouts are not known
// to this program, so a file that holds only such a block reads as an error rather than as an
// empty or guessed list.
#pragma once

#include "setup/deflists/def_list.h"
#include "setup/records/def_records.h"

struct sHdrEntry;

class CSysDefList : public CSetupRecordList<sSysDef> {
public:
    static constexpr int32_t kBlockId = 43;

    // DiffMask / CopyByMask bits.
    static constexpr uint32_t kIdentity = 0x1;  // type, system id and keys
    static constexpr uint32_t kDriver = 0x2;
    static constexpr uint32_t kSetting5 = 0x4;
    static constexpr uint32_t kSettings = 0x8;
    static constexpr uint32_t kAttr12 = 0x10;
    static constexpr uint32_t kFloat2 = 0x20;
    static constexpr uint32_t kFloat1 = 0x40;
    static constexpr uint32_t kName = 0x80;
    static constexpr uint32_t kAttr3 = 0x100;
    static constexpr uint32_t kByte1 = 0x200;

    CSysDefList() = default;
    CSysDefList(const CSysDefList& other) { CopyFrom(&other); }
    CSysDefList& operator=(const CSysDefList& other)
    {
        if (this != &other) {
            CopyFrom(&other);
        }
        return *this;
    }

    void CopyFrom(const CSysDefList* other) { copy_records(other, false); }
    sSysDef* Find(int32_t id) const;
    int Compare(const CSysDefList& other) const;
    // Block 43 with every record's size 776 and version (2, 0).
    int WriteBlock(CFile& file);
    // Looks block 43 up itself (from the start of the file) and appends its records, each with
    // the system type code upgrade, then the list-wide remap. 1 also when the file has no system
    // block; 0 when the file ends inside the block or only an older system block (27 or 2) is
    // there.
    int ReadBlock(CFile& file);
    int WriteToIpc(CRecordBlocks& buffer, int block);
    int ReadFromIpc(CRecordBlocks& buffer, int block);

    int32_t TypeOf(int32_t id) const;
    sSysDef* FindByType(int32_t type) const;
    int HasType(int32_t type) const;
    sSysDef* FindOffsetSystem(int32_t object) const;     // type 16
    sSysDef* FindComputedAttitude(int32_t object) const; // type 41
    sSysDef* FindComputedHeight(int32_t object) const;   // type 46
    int HasSatelliteNavigation() const;
    void RenumberPositionDevice(int32_t old_value, int32_t new_value);
    int32_t IdByName(const char* name) const;
    int32_t FirstIdOfType(int32_t type) const;
    // The int32 at 4 of a header record's data when a system has that id, else -1.
    int32_t IdIfExists(const void* header_data) const;
    // The id when a system with it has the type (or the other type, when not -1), else -1.
    int32_t IdIfType(int32_t id, int32_t type, int32_t other_type = -1) const;
    int32_t IdIfTypeOfHeader(const void* header_data, int32_t type, int32_t other_type = -1) const;
    // The id of the first system of the type (or the other type) whose nKey1, nKey2 and, with
    // three keys, nKey3 equal the consecutive int32 of the header data from `offset`; -1 when none.
    int32_t FindByKeys(const void* header_data, size_t offset, int key_count, int32_t type,
                       int32_t other_type = -1) const;
    // The system id that a header record refers to, by its RecId; -1 when none.
    int32_t SystemOfHeader(const sHdrEntry* entry) const;
    static uint32_t DiffMask(const sSysDef& a, const sSysDef& b);
    static void CopyByMask(sSysDef& target, const sSysDef& source, uint32_t mask);
    // Makes this list as long as the other (removing from the head or appending at the tail),
    // then copies the other's records over this list's in order; 1.
    int Resize(const CSysDefList& other);

private:
    sSysDef* first_of_type_with_key1(int32_t type, int32_t object) const;
};
