// The small definition records a survey session carries by value: terrain sources, closure,
// replay and fix definitions. Each travels in the session image through its own Serialize on
// the session's archive (no class information in the stream) and rejects an unknown schema
// with CArchiveException badSchema, which the session catches.
#pragma once

#include "foundation/settings/registry_settings.h"
#include "foundation/time/vexlo_time.h"
#include "platform/mfc/archive.h"
#include "platform/mfc/cstring.h"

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
class CFixDef {
public:
    CFixDef() = default;
    void Init() { *this = CFixDef(); }
    void Serialize(CArchive& ar);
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
