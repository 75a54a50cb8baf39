// The header-record list of the database setup: typed, fixed-size binary records (RecId 1 to
// 275, sizes in the catalogue, hdr_catalogue.h) in list order, each in an sHdrEntry that owns
// its data. Several records of one type may exist; they are addressed by their 1-based number
// among the records of that type (the n-th record of type R).
//
// Three outside forms, all little-endian without padding:
//
// Block 33 ("Header Definitions") of a set-up file, entries back to back:
//   offset      size   field
//   0           4      Size (uint32)
//   4           1      Version (uint8)
//   5           4      RecId (int32)
//   9           Size   data
//   9 + Size    4      Link (int32)
//
// Block 1 ("Header Definitions (old)"), read only; n is the catalogue size of RecId:
//   0 RecId (int32) | 4 data (n) | 4 + n Link (int32) | 8 + n Link2 (int32)
//
// Channel form (one block of a host channel buffer; record count = number of entries):
//   0 pData (4, written as zero, ignored) | 4 RecId | 8 Size | 12 Link | 16 Link2 | 20 FilePos |
//   24 Version (uint8) | 25 padding (3, copied) | 28 data (Size)
//
// Readers never trust the sizes and counts they find: an entry larger than what remains of its
// block (and of the file) ends the read. Every record of a type with a catalogue size has that
// size in the list (a file read fails on another; the channel reader leaves such an entry out),
// so the queries may read any field of their layouts.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/file.h"
#include "setup/records/record_bytes.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class CRecordBlocks;
class CHdrSubList;
class CSysDefList;
struct sSysDef;

struct sHdrEntry {
    uint8_t* pData = nullptr; // Size bytes, owned by the entry
    int32_t RecId = 0;
    uint32_t Size = 0;
    int32_t Link = -1;     // link into the recorded observation data; -1 none
    int32_t Link2 = -1;    // from the old block 1 only; never written to block 33
    int32_t FilePos = -1;  // file position of the Link field; -1 for records made in memory
    uint8_t Version = 0;   // layout version as stored in block 33
    uint8_t abyPad[3] = {};
};

namespace setup_record {
// The int32 at a byte offset of an entry's record, or `missing` when the record is too short.
inline int32_t entry_field(const sHdrEntry& e, size_t offset, int32_t missing = INT32_MIN)
{
    return e.pData && offset + 4 <= e.Size ? get_i32(e.pData, offset) : missing;
}
} // namespace setup_record

// The 28-byte header of one entry of the channel form.
struct sHdrChannelEntry {
    int32_t nData; // the writer's data pointer in the original; written as zero here
    int32_t RecId;
    uint32_t Size;
    int32_t Link;
    int32_t Link2;
    int32_t FilePos;
    uint8_t Version;
    uint8_t abyPad[3];
};
static_assert(sizeof(sHdrChannelEntry) == 28 && offsetof(sHdrChannelEntry, RecId) == 4 &&
              offsetof(sHdrChannelEntry, Size) == 8 && offsetof(sHdrChannelEntry, Link) == 12 &&
              offsetof(sHdrChannelEntry, Link2) == 16 && offsetof(sHdrChannelEntry, FilePos) == 20 &&
              offsetof(sHdrChannelEntry, Version) == 24);

// One object of the object index (GetObjectIndex).
struct sHdrObjectInfo {
    int32_t nKind;   // RecId of the object record: 166, 267, 167, 168, 169 or 229
    int32_t nNumber; // object number
    std::string name;
};

class CHdrList : public CPtrList {
public:
    CHdrList() = default;
    // Deep copies; the cached values start at their defaults and follow the copied records.
    CHdrList(const CHdrList& other);
    CHdrList& operator=(const CHdrList& other);
    ~CHdrList() override;

    // Seconds by which GPS leads UTC (the last added record 139) and metres per survey unit
    // (the last added record 153). Removing records never changes them.
    double m_dUtcToGpsSeconds = 18.0;
    double m_dUnitToMeters = 1.0;

    sHdrEntry* GetNextEntry(POSITION& position) const { return static_cast<sHdrEntry*>(GetNext(position)); }

    // ---- records ----
    void RemoveAll();
    BOOL HasRecord(int32_t rec_id) const;
    int GetRecordCount(int32_t rec_id) const;
    // Counts each type into its out value (a type passed twice counts into the first); the sum.
    int GetRecordCounts(int32_t a, int32_t b, int& count_a, int& count_b) const;
    int GetRecordCounts(int32_t a, int32_t b, int32_t c, int& count_a, int& count_b, int& count_c) const;
    int CountRecordsOfTypes(std::unordered_map<int32_t, int>& counts) const;
    // The data of the n-th record of the type (n from 1); null when fewer exist.
    uint8_t* FindRecord(int32_t rec_id, int n) const;
    uint8_t* FindRecordAndLink(int32_t rec_id, int n, int32_t& link) const;
    sHdrEntry* FindEntry(int32_t rec_id, int n) const;
    // Appends a record with a new zeroed buffer of `size` bytes, filled from source when given.
    uint8_t* AddRecord(int32_t rec_id, uint32_t size, const void* source, int32_t link);
    // 1 when the n-th record of the type was removed, 0 when fewer exist.
    int RemoveRecord(int32_t rec_id, int n);
    // Every record of the type; for 210 only those with the key at 4, for 269 and 270 only those
    // with the key at 0. The number removed.
    int RemoveRecords(int32_t rec_id, int32_t key);
    // Makes the records of the type equal to the sub-list, keeping their positions.
    int ReplaceRecords(const CHdrSubList& records, int32_t rec_id, uint32_t size);
    int ReplaceRecordsPreferring(const CHdrSubList& records, int32_t old_rec_id, int32_t new_rec_id, uint32_t size);

    // ---- outside forms ----
    // Block 33 at the file's position; with new_file 1 every Link becomes -1. Returns 1.
    int WriteBlock(CFile& file, int new_file);
    // Block 33, else block 1; mode 1 or 2 then runs the upgrade chain. 1 on success, 0 on
    // failure (logged with the file's title when `report` is set).
    int ReadBlock(CFile& file, BOOL report, int mode);
    int WriteToIpc(CRecordBlocks& buffer, int block);
    // Appends the entries of the channel form in the block (the list is not emptied first);
    // stops at an entry that runs past the block, skips one whose size is not its type's.
    int ReadFromIpc(CRecordBlocks& buffer, int block);
    // One line per entry with RecId not positive or Size 0; TRUE when none.
    BOOL CheckIntegrity(const char* path);

    // ---- upgrades of older layouts (run by ReadBlock in modes 1 and 2) ----
    int UpgradeRecords(bool has_events, int mode);

    // ---- version and metadata ----
    CString GetVersionText() const;
    int32_t GetVersionBuild() const;
    int32_t GetVersionNumber() const;
    int SetCurrentVersion(BOOL only_if_needed);
    int SetVersion(uint32_t major, uint32_t minor);
    // The version text of the first record 233 read as "<major>.<minor>"; 0 without one. Throws
    // std::invalid_argument / std::out_of_range for a part that is not a number.
    double GetMetaDataVersion() const;
    int GetMetaDataFlag() const;
    void SetMetaDataFlag();

    // ---- units (the units library's current units) ----
    int SelectSurveyUnits() const;
    static int SelectUnits(const void* survey_unit_record, int32_t code);
    CString GetUnitName() const;
    static CString GetUnitText(int32_t unit_type, BOOL long_name);
    int GetSurveyUnitRecord(void* record48) const;

    // ---- line name and projection ----
    CString GetLineName() const;
    int32_t GetLineNameNumber() const;
    int32_t GetProjectionType() const;
    int32_t GetLocalGridId() const;
    int GetProjectionSetup(void* projection80, void* local_grid176, void* parameters64) const;

    // ---- ellipsoids and datums ----
    int HasSurveyDatum() const;
    int GetSurveyDatumIndex() const;
    uint8_t* FindEllipsoid(int32_t number) const;
    int32_t GetNextEllipsoidId() const;
    int32_t GetWgs84DatumIndex(BOOL fallback) const;
    bool FindWgs84Datum(int32_t& number, BOOL fallback) const;
    bool FindGrs80Datum(int32_t& number, BOOL fallback) const;
    bool FindItrfDatum(int32_t& number, const std::string& realisation) const;
    uint8_t* FindMatchingDatum(const void* datum) const;
    uint8_t* FindMatchingSystemDatum(const void* gnss_system) const;
    CString GetDatumName(int32_t number) const;
    static CString GetCoordinateTypeLabel(int32_t type, BOOL with_suffix);
    BOOL HasDatumShift(int32_t a, int32_t b) const;
    BOOL HasDatumShiftSetting(int32_t a, int32_t b) const;
    uint8_t* FindDatumShift(int32_t a, int32_t b) const;
    uint8_t* FindDatumShiftSetting(int32_t a, int32_t b) const;
    uint8_t* FindDatumEpoch(int32_t a, int32_t b) const;
    uint8_t* FindDatumEpochSetting(int32_t a, int32_t b) const;
    bool SetDatumEpochs(double year, BOOL overwrite);
    bool SetDatumEpochs(BOOL overwrite);
    void GetChartDatumReference(void* block576, BOOL second) const;

    // ---- GNSS systems and positions ----
    int32_t GetNextGnssSystemId() const;
    int32_t GetGnssSystemId(int32_t ellipsoid) const;
    int32_t GetGnssSystemEllipsoid(int32_t system) const;
    void ChangeGnssSystemId(int32_t old_number, int32_t new_number);
    void ChangeEllipsoidId(int32_t old_number, int32_t new_number);
    // The definitions passed here are system definitions: kind (system type) at 28, id at 64 and
    // the identifying keys at 68, 72, 76.
    int32_t GetPositionSystemId(const sSysDef* definition) const;
    int32_t GetPositionEllipsoid(const sSysDef* definition) const;
    uint8_t* GetPositionEllipsoidRecord(const sSysDef* definition) const;
    int32_t GetPositionEllipsoidIndex(const sSysDef* definition) const;
    void GetPositionReference(const sSysDef* definition, void* block576) const;

    // Definition records of a system: the record, its Link and the event RecId of its data.
    uint8_t* FindPositionDefinition(const sSysDef* definition, int32_t* link, int32_t* event_rec_id);
    uint8_t* FindUsblDefinition(const sSysDef* definition, int32_t* link, int32_t* event_rec_id) const;
    uint8_t* FindMotionDefinition(const sSysDef* definition, int32_t* link, int32_t* event_rec_id) const;
    uint8_t* FindSinglebeamDefinition(const sSysDef* definition, int32_t* link, int32_t* event_rec_id) const;
    uint8_t* FindMultibeamDefinition(const sSysDef* definition, int32_t* link, int32_t* event_rec_id) const;

    // ---- lookups by key (first in list order; "folded": a key above 9999 taken modulo 10000) ----
    // The first record of the type whose int32 at `offset` equals the key.
    uint8_t* FindRecordByInt(int32_t rec_id, size_t offset, int32_t key) const;
    uint8_t* FindObservationRecord(int32_t rec_id, int32_t number) const;              // 65, 68: int at 4
    uint8_t* FindGnssSystemByEllipsoid(int32_t ellipsoid) const;                       // 71: int at 16
    // 71 with the number at 0, else the last with the ellipsoid number at 16.
    uint8_t* FindGnssSystem(int32_t number, int32_t fallback_ellipsoid) const;
    uint8_t* FindObjectRecord(int32_t rec_id, int32_t object) const;  // 166, 267, 167-169: int at 40; <0 first
    uint8_t* FindPipeBundleRecord(int32_t key) const;                 // 229: int at 0; <0 first
    uint8_t* FindShapeRecord(int32_t object, int32_t kind) const;     // 268: ints at 0, 4; <0 first
    uint8_t* FindReferencePoint(int32_t object) const;                // 197: int at 0
    uint8_t* FindSquatModel(int32_t object) const;                    // 213: int at 0
    uint8_t* FindVariableNodeById(int32_t number) const;              // 201: int at 4, folded
    uint8_t* FindVariableNodeByPosition(int32_t node, float x, float y, float z) const; // 201: 28, 32-40
    uint8_t* FindDredgingRecord(int32_t number) const;                // 207: int at 0; -1 first
    uint8_t* FindLatestDredgingRecord() const;                        // 207 with the largest int at 44
    int CopyDredgingRecords(int32_t key, CHdrSubList& out) const;     // 210: int at 4
    uint8_t* FindDredgingSensor(int32_t key8, int32_t key4) const;    // 217: ints at 8 and 4
    uint8_t* FindDeviceRecord(int32_t rec_id, int32_t key4, int32_t key8) const; // 219, 234
    uint8_t* FindSystemRecord(int32_t rec_id, int32_t key4, int32_t* link) const; // 220, 240, 243, 262, 273
    // 230: the n-th link (n from 1) naming the node number (folded) at 0 (which 1), 4 (2) or either (3).
    uint8_t* FindNodeLink(int32_t node_number, int n, int which) const;
    int32_t GetLinkedNodeNumber(int32_t node_number, int n) const;
    bool IsLinkedNode(int32_t node_number, int which) const;
    uint8_t* FindAttitudeModel(int32_t rec_id, int32_t key12, int32_t key8) const; // 244, 245; key8 -1 any
    uint8_t* FindGnssPositionRecord(int32_t key12, int32_t key16) const;           // 258: 12 folded; 16 or -1
    std::set<std::string> GetDriverSettingNames(int32_t driver) const;             // 256
    CString GetDriverSetting(int32_t driver, const std::string& name) const;

    // Copies of a system's timing records 241 (by int at 4), 249 (int at 4) and 251 (int at 8);
    // found[i] tells which were there.
    void GetTimingRecords(int32_t system, void* pps72, void* timetag80, void* pulse80, bool found[3]) const;
    // The double at 80 of the system's 220 when its int at 76 is not 0, the double at 72 of its
    // 221 when its int at 68 is not 0, the float at 12 of its 173 when its int at 8 is not 0;
    // else the fallback.
    double GetSystemValue(int32_t system, double fallback) const;
    std::vector<sHdrObjectInfo> GetObjectIndex() const;

    // ---- BLOBs, shapes and WKT ----
    int32_t NewBlobId() const;
    void WriteBlob(int32_t number, const std::string& type, const std::vector<uint8_t>& payload);
    int32_t AddBlob(const std::string& type, const std::vector<uint8_t>& payload);
    void ReadBlob(int32_t number, std::string& type, std::vector<uint8_t>& payload) const;
    void RemoveBlob(int32_t number);
    // Points are 28 bytes each, in one byte vector.
    bool GetObjectShape(int32_t object, std::vector<uint8_t>& points) const;
    void SetObjectShape(int32_t object, const std::vector<uint8_t>& points);
    bool ReadTextBlob(int32_t number, std::string& text) const;
    bool WriteTextBlob(int32_t& field, const std::string& text, int32_t requested);
    int32_t GetWkt(std::string& text) const;
    bool SetWkt(const std::string& text, int32_t requested);
    // The WKT of a record that carries its own BLOB number at `offset` (680 or 684).
    int32_t GetRecordWkt(const void* record, size_t offset, std::string& text) const;

    // ---- geodetic upkeep after the ellipsoid records changed ----
    bool RemapEllipsoidReferences(const CHdrSubList& old_ellipsoids);
    bool CheckDatumShift();
    void CompleteDatumShifts();
    bool SyncGnssSystems();
    bool CheckGnssPositions(CSysDefList& systems);
    bool CheckFixedNodeDatums();

private:
    void append(sHdrEntry* entry);
    void update_cache(const sHdrEntry& entry);
    void copy_from(const CHdrList& other);
    sHdrEntry* nth(int32_t rec_id, int n) const;
    template <typename Match> uint8_t* first_where(int32_t rec_id, Match match) const;
    int read_block33(CFile& file, BOOL report, ULONGLONG file_length);
    int read_block1(CFile& file, BOOL report, ULONGLONG file_length);
};

// Texts of the two read failures, with the file's title as their argument.
extern const char* const kHdrMissingBlockMessage;
extern const char* const kHdrBadRecordMessage;
