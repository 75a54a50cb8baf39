// The small definition records a survey session carries by value: terrain sources, closure,
// replay and fix definitions. Each travels in the session image through its own Serialize on
// the session's archive (no class information in the stream) and rejects an unknown schema
// with CArchiveException badSchema, which the session catches.
#pragma once

#include "foundation/settings/registry_settings.h"
#include "foundation/time/vexlo_time.h"
#include "platform/mfc/archive.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/combo_box.h"
#include "platform/mfc/file.h"
#include "platform/mfc/cstring.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// One source of terrain heights. Stream: int32 schema 1, int32 type, file name and
// description as archive strings, int32 layer id, int32 layer property, double manual height.
class CTerrainDef {
public:
    CTerrainDef() = default;
    void Reset() { *this = CTerrainDef(); }
    // Grid (2), mapping layer (3) and design model (4) read a model file.
    bool IsModel() const { return m_nType >= 2 && m_nType <= 4; }
    // Layer property in the high 16 bits, layer id in the low 16 bits.
    int32_t GetLayer() const;
    void SetLayer(uint32_t packed);
    static CString GetTypeText(int32_t type);
    // Loading resets first; a schema other than 1 throws badSchema with the defaults kept.
    void Serialize(CArchive& ar);
    bool operator==(const CTerrainDef&) const = default;

    CString m_sFileName;
    CString m_sDescription;
    int32_t m_nLayerId = 0;
    int32_t m_nLayerProperty = 0;
    int32_t m_nType = 0;
    double m_dManual = 0.0;
};

// When closure applies. Flag bits: 1 always, 2 by fix numbers, 4 start fix used, 8 stop fix
// used. Stream: int32 1, start fix, stop fix, flags (16 bytes).
struct sClosureCriteria {
    int32_t m_bAlwaysActive;
    int32_t m_bUseStartFix;
    int32_t m_nStartFix;
    int32_t m_bUseStopFix;
    int32_t m_nStopFix;
};

class CClosureDef {
public:
    CClosureDef() = default;
    void Init() { *this = CClosureDef(); }
    void Serialize(CArchive& ar);
    void GetCriteria(sClosureCriteria& criteria) const;
    void SetMode(int32_t mode);
    void SetAlwaysActive(bool on);
    void SetUseFixCriteria(bool on);
    int32_t GetMode() const;
    // -1 names the definition's own mode; an index outside 0..2 gives an empty text.
    CString GetModeName(int32_t index) const;
    // Settings in the sub-key "ClsDef" of the session's key. Reading always comes back disabled.
    int32_t ReadSettings(CVEXLORegistry* session);
    void WriteSettings(CVEXLORegistry* session) const;
    bool operator==(const CClosureDef& other) const;
    bool operator!=(const CClosureDef& other) const { return !(*this == other); }

    int32_t m_nSchema = 1;
    int32_t m_nStartClsFix = 100;
    int32_t m_nStopClsFix = 250;
    int32_t m_nFlags = 0;
};

// Which part of a recorded database is replayed. Stream (60 bytes): int32 1; mode, from, to,
// from fix, to fix; the two window times as eight uint16 each in the order day, day of week,
// hour, milliseconds, minute, month, second, year (an invalid time as zeros); int32 flags.
// The database extents are not carried.
class CReplayDef {
public:
    CReplayDef() { Init(); }
    // Resets the window and mode; the extents stay.
    void Init();
    void Serialize(CArchive& ar);
    // -1 names the definition's own mode; a mode outside 0..2 gives an empty text.
    CString GetModeName(int32_t index) const;
    // Empties the list and adds the three mode names in code order, each with its code as
    // item data; the number of items.
    int32_t FillModeCombo(CComboBox& combo) const;
    // The window in words; -1 describes the definition's own mode.
    CString GetDescription(int32_t mode) const;
    // Stores the database's extents, then keeps the window inside them (Validate(true)).
    void SetDatabaseExtents(int32_t first_fix, int32_t last_fix, const CVEXLOTime& first_time,
                            const CVEXLOTime& last_time);
    // Clamps the window to the extents (fix numbers may rise or fall through the database);
    // with `fall_back`, a change to the window of the active mode switches to mode 0.
    void Validate(bool fall_back);
    // 0 always; 1 when the database has distinct first and last fixes; 2 when it has distinct
    // first and last times.
    bool IsModeAvailable(int32_t mode) const;
    CVEXLOTime GetFirstTime() const { return m_FirstTime; }
    CVEXLOTime GetLastTime() const { return m_LastTime; }
    CVEXLOTime GetFromTime() const { return m_FromTime; }
    CVEXLOTime GetToTime() const { return m_ToTime; }
    // Settings in the sub-key "ReplayDef"; the key is not cleared before writing.
    int32_t ReadSettings(CVEXLORegistry* session);
    void WriteSettings(CVEXLORegistry* session) const;
    bool operator==(const CReplayDef& other) const;
    bool operator!=(const CReplayDef& other) const { return !(*this == other); }

    int32_t m_nSchema = 1;
    int32_t m_nMode = 0;
    int32_t m_bFrom = 0;
    int32_t m_bTo = 0;
    int32_t m_nFromFix = 0;
    int32_t m_nToFix = 0;
    CVEXLOTime m_FromTime;
    CVEXLOTime m_ToTime;
    int32_t m_nFlags = 0;
    int32_t m_nFirstFix = 0;
    int32_t m_nLastFix = 0;
    CVEXLOTime m_FirstTime;
    CVEXLOTime m_LastTime;
};

// How fixes are generated. Stream (48 bytes): int32 1; mode, start-of-line fix, increment,
// port; doubles interval, preload time, trigger time-out; int32 flags.
// The packed 28-byte exchange form of a fix definition (little-endian): mode, preload time,
// interval, trigger time-out (floats), start-of-line fix, increment, the port's low byte, the
// five switch bits 1..16, two zero bytes.
#pragma pack(push, 1)
struct sFixDefRecord {
    int32_t m_nMode;
    float m_fPreloadTime;
    float m_fInterval;
    float m_fTriggerTimeout;
    int32_t m_nSOLFix;
    int32_t m_nIncrement;
    uint8_t m_nPortNumber;
    uint8_t m_nFlags;
    uint8_t m_Filler[2];
};
#pragma pack(pop)
static_assert(sizeof(sFixDefRecord) == 28);
static_assert(offsetof(sFixDefRecord, m_fPreloadTime) == 4);
static_assert(offsetof(sFixDefRecord, m_fInterval) == 8);
static_assert(offsetof(sFixDefRecord, m_fTriggerTimeout) == 12);
static_assert(offsetof(sFixDefRecord, m_nSOLFix) == 16);
static_assert(offsetof(sFixDefRecord, m_nIncrement) == 20);
static_assert(offsetof(sFixDefRecord, m_nPortNumber) == 24);
static_assert(offsetof(sFixDefRecord, m_nFlags) == 25);

class CFixDef {
public:
    CFixDef() = default;
    void Init() { *this = CFixDef(); }
    void Serialize(CArchive& ar);
    // A record after an optional version byte (read and not looked at). A short read leaves
    // the missing bytes zero. Bits 1..16 of the flags follow the record, other bits stay; bit 8
    // then wins over bit 1 and bit 2 is cleared. Always 1.
    int32_t ReadRecord(CFile& file, bool with_version);
    // The version byte 1, then the record. Always 1.
    int32_t WriteRecord(CFile& file) const;
    void ToRecord(sFixDefRecord& record) const;
    // -1 names the definition's own mode; a code outside 0..6 is "Unknown".
    CString GetModeName(int32_t code) const;
    // One line in words: the interval with at least three decimals, the distance unit of the
    // suite; " (When recording)" appended when fixes are generated on recording.
    CString GetModeText(int32_t code) const;
    // Fills the names of codes 0..6 and the codes; 7.
    int32_t GetModeList(CStringArray& names, CDWordArray& codes) const;
    // Fourteen lines, each ending in a line feed.
    CString GetReport(const CString& location) const;
    // Settings in the sub-key "FixDef".
    int32_t ReadSettings(CVEXLORegistry* session);
    void WriteSettings(CVEXLORegistry* session) const;
    bool operator==(const CFixDef&) const = default;

    int32_t m_nSchema = 1;
    int32_t m_nMode = 1;
    int32_t m_nSOLFix = 100;
    int32_t m_nIncrement = 1;
    int32_t m_nPortNumber = 0;
    double m_dInterval = 10.0;
    double m_dPreloadTime = 0.0;
    double m_dTriggerTimeout = 5.0;
    int32_t m_nFlags = 0;
};

namespace Vexlo::SessionArchive {
// Throws CArchiveException badSchema naming the archive's file and the class, the way every
// definition rejects a stream it does not know.
[[noreturn]] void ThrowBadSchema(CArchive& ar, const char* class_name);
// The store of a definition: the sub-key `name` below the session's key (with its own
// "\Settings" level), same product and category; null for an empty name or no session store.
std::unique_ptr<CVEXLORegistry> OpenDefinitionKey(const CVEXLORegistry* session, const char* name);
// Deletes that sub-key with its sub-keys and nothing above it: an empty name, or a path that
// would not end in the name, deletes nothing. 0 or the error code.
LONG DeleteDefinitionKey(const CVEXLORegistry* session, const char* name);
} // namespace Vexlo::SessionArchive
