// The session's values in the settings store.
#include "session/session.h"

#include <sys/stat.h>

using Vexlo::CSurveyLine;

namespace {

// The index is padded to the width in the format, so "Sel %3d" with index 7 gives "Sel", three
// blanks and a 7. LoadSettings and SaveSettings must use the same format strings, or a saved value
// is not found again.
CString Indexed(const char* format, int32_t index)
{
    CString name;
    name.Format(format, index);
    return name;
}

// The empty path is turned down before stat is called, and a directory of that name does not count
// as a file.
bool IsFile(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A grid converted since the session was saved keeps its name with a grid extension.
void FindConvertedGrid(CTerrainDef& definition)
{
    const std::string name = definition.m_sFileName.str();
    if (IsFile(name)) {
        return;
    }
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.rfind('.');
    // The dot counts as the start of an extension when it comes after the last slash.
    // "/data.v2/depth" keeps its whole name as the stem, while "/data/depth.xyz" gives
    // "/data/depth".
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? name.substr(0, dot) : name;
    // The order matters when both files exist: ".statgrid" is taken first. If neither exists, the
    // definition keeps its old name and layer ID.
    for (const char* extension : {".statgrid", ".dyngrid"}) {
        if (IsFile(stem + extension)) {
            definition.m_sFileName = CString((stem + extension).c_str());
            definition.m_nLayerId += 1;
            return;
        }
    }
}

} // namespace

// Returns 0 for a null store or one without a "Version" value, which leaves the session as Init
// set it, and 1 once the values have been read. The order of the steps counts: the project files
// are imported before the priorities are checked and lines are reversed, because both work on line
// indices.
int32_t CSession::LoadSettings(CVEXLORegistry* store)
{
    Init();
    if (store == nullptr) {
        return 0;
    }
    int32_t version = 0;
    if (!store->ReadValue("Version", version, 0)) {
        return 0;
    }
    // Water column storage is off after each load, whatever SaveSettings wrote for it.
    m_nFlags &= ~kFlagWaterColumn;
    bool fls = true;
    bool sss = true;
    store->ReadValue("StoreFlsRawData", fls, true);
    store->ReadValue("StoreSssRawData", sss, true);
    // Both raw data bits are replaced together and the other flag bits stay. Each is on unless the
    // store says otherwise, since the two locals start as true.
    m_nFlags = (m_nFlags & ~(kFlagFlsRaw | kFlagSssRaw)) | (fls ? kFlagFlsRaw : 0) | (sss ? kFlagSssRaw : 0);
    store->ReadValue("SequenceNr", m_nSequenceNr);
    store->ReadValue("UniqueCounter", m_nUniqueCounter);
    store->ReadValue("UserFormat", m_sUserFormat, "#V");

    // Recording is never started or stopped by rules carried over from an earlier session.
    m_AutoSurvey.ReadSettings(store);
    m_AutoSurvey.m_bStartRecording = 0;
    m_AutoSurvey.m_bStopRecording = 0;
    m_FixDef.ReadSettings(store);
    m_ClosureDef.ReadSettings(store);
    m_ReplayDef.ReadSettings(store);

    int32_t files = 0;
    store->ReadValue("ProjectFilesCount", files);
    CString path;
    for (int32_t i = 0; i < files; ++i) {
        store->ReadValue(Indexed("sProjectFile %2d", i), path);
        if (!path.IsEmpty()) {
            ImportLineDatabase(path, false);
        }
    }
    int32_t selected = 0;
    store->ReadValue("SelectedCount", selected);
    for (int32_t i = 0; i < selected; ++i) {
        PRIORITY entry;
        // At most the entry's 264 bytes; the name is read up to the end of its field.
        if (store->ReadValue(Indexed("Sel %3d", i), &entry, sizeof entry)) {
            m_Priorities.push_back(entry);
        }
    }
    ValidatePriorities();
    for (size_t i = 0; i < m_Priorities.size(); ++i) {
        int32_t reversed = 0;
        store->ReadValue(Indexed("Rev %3d", static_cast<int32_t>(i)), reversed);
        const int32_t index = m_Priorities[i].nLineIndex;
        // A saved index may point past the lines that were imported or at an empty slot, so both
        // are checked before the line is used. Reverse also toggles LINE_REVERSED, which is the
        // bit SaveSettings reads to write the "Rev" values.
        if (reversed != 0 && index >= 0 && static_cast<size_t>(index) < m_Lines.size() && m_Lines[static_cast<size_t>(index)]) {
            m_Lines[static_cast<size_t>(index)]->Reverse(false);
        }
    }
    int32_t mru = 0;
    store->ReadValue("MRUCount", mru);
    CString name;
    for (int32_t i = 0; i < mru; ++i) {
        store->ReadValue(Indexed("MRU%02d", i), name);
        m_MruFiles.push_back(name);
    }
    store->ReadValue("MaxWingLineOffset", m_nMaxWingLineOffset, 100);
    // Main lines are read from version 4 on; for an earlier store the entries stay as Init left
    // them.
    if (version > 3) {
        int32_t main_lines = 0;
        store->ReadValue("MainLinesCount", main_lines);
        // The stored count is capped at kMainLineCount, so a larger number in the store cannot
        // index past the fixed set of entries.
        for (int32_t i = 0; i < main_lines && i < kMainLineCount; ++i) {
            sAddMainLine entry;
            if (store->ReadValue(Indexed("MainLine %2d", i), &entry, sizeof entry)) {
                m_MainLines[static_cast<size_t>(i)] = entry;
            }
        }
        UpdateMainLines();
    }
    int32_t terrains = 0;
    store->ReadValue("AdditionalTerrainCount", terrains);
    for (int32_t i = 0; i < terrains && i < kTerrainCount; ++i) {
        CTerrainDef definition;
        // The type decides whether an entry is present: when it cannot be read, the slot is left
        // as it was and the other values are not asked for.
        if (!store->ReadValue(Indexed("Terrain %2d - Type", i), definition.m_nType, 0)) {
            continue;
        }
        store->ReadValue(Indexed("Terrain %2d - FileName", i), definition.m_sFileName, "");
        store->ReadValue(Indexed("Terrain %2d - Description", i), definition.m_sDescription, "");
        store->ReadValue(Indexed("Terrain %2d - Layer ID", i), definition.m_nLayerId, 0);
        store->ReadValue(Indexed("Terrain %2d - Layer Property", i), definition.m_nLayerProperty, 0);
        store->ReadValue(Indexed("Terrain %2d - Manual", i), definition.m_dManual, 0.0);
        // This has to run before the copy into m_TerrainDefs, because it may change both the file
        // name and the layer ID.
        FindConvertedGrid(definition);
        m_TerrainDefs[static_cast<size_t>(i)] = definition;
    }
    store->ReadValue("PredefinedStorageName", m_nStorageNameMode, 3);
    return 1;
}

// Writes the values under the names LoadSettings reads. Each list is stored as a count followed by
// numbered entries, and a null store is ignored.
void CSession::SaveSettings(CVEXLORegistry* store)
{
    if (store == nullptr) {
        return;
    }
    store->WriteValue("Version", int{kSchema});
    store->WriteValue("StoreWaterColumnData", (m_nFlags & kFlagWaterColumn) != 0);
    store->WriteValue("StoreFlsRawData", (m_nFlags & kFlagFlsRaw) != 0);
    store->WriteValue("StoreSssRawData", (m_nFlags & kFlagSssRaw) != 0);
    store->WriteValue("SequenceNr", m_nSequenceNr);
    store->WriteValue("UniqueCounter", m_nUniqueCounter);
    store->WriteValue("UserFormat", m_sUserFormat);
    m_AutoSurvey.WriteSettings(store);
    m_FixDef.WriteSettings(store);
    m_ClosureDef.WriteSettings(store);
    m_ReplayDef.WriteSettings(store);
    store->WriteValue("ProjectFilesCount", static_cast<int>(m_FileTimes.size()));
    int32_t i = 0;
    // Only the file names are stored, numbered in the order the container yields them; the times
    // are not.
    for (const auto& [file, time] : m_FileTimes) {
        store->WriteValue(Indexed("sProjectFile %2d", i++), CString(file.c_str()));
    }
    store->WriteValue("SelectedCount", static_cast<int>(m_Priorities.size()));
    for (size_t k = 0; k < m_Priorities.size(); ++k) {
        const PRIORITY& entry = m_Priorities[k];
        // The entry is stored as its raw bytes, so the layout of PRIORITY is part of the saved
        // form. Changing its fields changes what existing stores mean to LoadSettings.
        store->WriteValue(Indexed("Sel %3d", static_cast<int32_t>(k)), &entry, sizeof entry);
        // An index outside the lines, or one at an empty slot, is saved as not reversed instead of
        // being followed.
        const bool named = entry.nLineIndex >= 0 && static_cast<size_t>(entry.nLineIndex) < m_Lines.size()
                           && m_Lines[static_cast<size_t>(entry.nLineIndex)];
        const bool reversed = named && (m_Lines[static_cast<size_t>(entry.nLineIndex)]->flags & Vexlo::LINE_REVERSED) != 0;
        store->WriteValue(Indexed("Rev %3d", static_cast<int32_t>(k)), reversed);
    }
    store->WriteValue("MRUCount", static_cast<int>(m_MruFiles.size()));
    for (size_t k = 0; k < m_MruFiles.size(); ++k) {
        store->WriteValue(Indexed("MRU%02d", static_cast<int32_t>(k)), m_MruFiles[k]);
    }
    store->WriteValue("MaxWingLineOffset", m_nMaxWingLineOffset);
    store->WriteValue("MainLinesCount", static_cast<int>(m_MainLines.size()));
    for (size_t k = 0; k < m_MainLines.size(); ++k) {
        // Also raw bytes, so sAddMainLine is bound to its stored layout in the same way as
        // PRIORITY.
        store->WriteValue(Indexed("MainLine %2d", static_cast<int32_t>(k)), &m_MainLines[k], sizeof(sAddMainLine));
    }
    store->WriteValue("AdditionalTerrainCount", static_cast<int>(m_TerrainDefs.size()));
    for (size_t k = 0; k < m_TerrainDefs.size(); ++k) {
        const CTerrainDef& d = m_TerrainDefs[k];
        const auto n = static_cast<int32_t>(k);
        store->WriteValue(Indexed("Terrain %2d - Type", n), d.m_nType);
        store->WriteValue(Indexed("Terrain %2d - FileName", n), d.m_sFileName);
        store->WriteValue(Indexed("Terrain %2d - Description", n), d.m_sDescription);
        store->WriteValue(Indexed("Terrain %2d - Layer ID", n), d.m_nLayerId);
        store->WriteValue(Indexed("Terrain %2d - Layer Property", n), d.m_nLayerProperty);
        store->WriteValue(Indexed("Terrain %2d - Manual", n), d.m_dManual);
    }
    store->WriteValue("PredefinedStorageName", m_nStorageNameMode);
}

// Turns the one storage name mode into two switches, line name and prefix: mode 0 gives 1 and 0,
// mode 1 gives 1 and 1, mode 2 gives 0 and 1, mode 3 gives 1 and 0. Modes 0 and 3 therefore store
// the same pair, and any other value gives 0 and 0.
void CSession::WriteStorageNameSettings(CVEXLORegistry* store) const
{
    if (store == nullptr) {
        return;
    }
    const int32_t mode = m_nStorageNameMode;
    store->WriteValue("LineDbName", (mode == 0 || mode == 1 || mode == 3) ? 1 : 0);
    store->WriteValue("PrefixDbName", (mode == 1 || mode == 2) ? 1 : 0);
    store->WriteValue("SequenceNr", m_nSequenceNr);
    store->WriteValue("UniqueCounter", m_nUniqueCounter);
}
