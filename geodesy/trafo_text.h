// Display texts of the classic geodesy's set-up: names of datums, ellipsoids, datum shifts,
// projections and height models, and the fillers of the combo boxes that offer them. Labels and
// fallback texts are string resources loaded by number (an absent resource gives an empty text).
//
// A correction name is appended to a text as "name (correction)": the text is first cut before
// its first '(' so that a name appended earlier is replaced, not repeated.
#pragma once

#include "geodesy/core/geodetic_records.h"
#include "platform/mfc/cstring.h"

#include <cstdint>

class CComboBox;
class CShiftList;

// String resources of the texts.
namespace trafo_text {
constexpr uint32_t kSurveyDatum = 42236;   // also the first datum's role
constexpr uint32_t kSecondDatum = 42213;
constexpr uint32_t kNoValue = 42806;       // a missing entry or record
constexpr uint32_t kNoHeightModel = 42177;
constexpr uint32_t kNoCorrection = 42721;  // a correction id without a catalogue name
constexpr uint32_t kNoCorrectionName = 42710;
} // namespace trafo_text

// The height-model names and combo fillers of the geoid code (the height-model catalogue
// implements it).
class CHeightModelNames {
public:
    virtual ~CHeightModelNames() = default;
    virtual CString LongName(int32_t id) const = 0;
    virtual CString ShortName(int32_t id) const = 0;
    // Empties the box and fills it with the catalogue's geoid or level models from `first_id`
    // (form 0..2 as the catalogue knows them); whether the box has entries.
    virtual bool FillModelCombo(CComboBox& combo, int32_t form, int32_t first_id, uint32_t flags) const = 0;
    // Empties the box and fills it with the file names of a folder.
    virtual bool FillFileCombo(CComboBox& combo, const char* folder, uint32_t flags) const = 0;
};

// Both trimmed at the right; the name alone for an empty extra, else "%s <%s>" (style 2),
// "%s [%s]" (style 3) or "%s (%s)".
CString CombineNameText(const char* name, const char* extra, int32_t style);
// The catalogue entry's name of an id (empty when the catalogue is null or has none).
CString CatalogueName(CShiftList* catalogue, int32_t id);
// The catalogue entry's name for type 8900 or with `catalogue_names`, else the type's name.
CString CorrectionName(CShiftList* catalogue, int32_t id, int32_t type, bool catalogue_names);

// Flags bit 0: append the correction name of a datum (codes 3 and 8900) or of a projection's
// grid correction (type 15); bit 1 of `GetShiftText`: append the shift's name.
CString GetDatumText(const sDatumRecord* datum, uint32_t flags, bool catalogue_names, CShiftList* catalogue);
CString GetEllipsoidText(const sDatumRecord* datum, uint32_t flags, bool catalogue_names, CShiftList* catalogue);
CString GetShiftText(const sDatumShiftRecord* shift, const sDatumRecord* from, const sDatumRecord* to, uint32_t flags,
                     bool catalogue_names, CShiftList* catalogue);
CString GetProjectionRecordText(const sProjectionRecord* projection, uint32_t flags, bool catalogue_names,
                                CShiftList* catalogue);
// The same for a name and grid correction held elsewhere (the set-up block's).
CString GetProjectionNameText(const char* name, int32_t correction_id, int32_t correction_type, uint32_t flags,
                              bool catalogue_names, CShiftList* catalogue);
CString GetProjectionKindText(int32_t kind, int32_t correction_id, int32_t correction_type, uint32_t flags,
                              bool catalogue_names, CShiftList* catalogue);
// The resource of a projection or local-grid kind; empty for an unknown kind.
CString GetProjectionKindName(int32_t kind);

// Texts of a set-up block (null allowed): datum entry 0..4, shift slot 0..3, the projection.
CString GetDatumEntryText(const sGeodeticSetup* block, int32_t index, CShiftList* catalogue);
CString GetDatumEllipsoidText(const sGeodeticSetup* block, int32_t index, CShiftList* catalogue);
CString GetShiftSlotText(const sGeodeticSetup* block, int32_t slot, CShiftList* catalogue);
CString GetSetupProjectionText(const sGeodeticSetup* block, const char* extra, CShiftList* catalogue);
// The twin with the block's projection or local-grid name in place of the kind's name.
CString GetSetupProjectionNameText(const sGeodeticSetup* block, const char* extra, CShiftList* catalogue);

// Height-model texts (names null: no names known).
CString GetHeightModelText(const sGeodeticSetup* block, const CHeightModelNames* names);
CString GetGeoidModelName(const sGeodeticSetup* block, const CHeightModelNames* names);
CString GetLevelModelName(const sGeodeticSetup* block, const CHeightModelNames* names);
CString GetHeightModelIdText(int32_t combined_id, bool long_name, const CHeightModelNames* names);
CString GetHeightModelLongText(int32_t id, const CHeightModelNames* names);
CString GetHeightModelShortText(int32_t id, const CHeightModelNames* names);

// ---- combo boxes (null: nothing done, false) ----
bool FillDatumCombo(CComboBox* combo, const sGeodeticSetup* block, CShiftList* catalogue);
// Refills through the height-model filler (form 1, first id 0), then names the entry of item
// datum 0 and selects it.
bool InsertDatumComboItem(CComboBox* combo, const char* name, const CHeightModelNames* names);
// Renames the entry of item datum `index` (0 when negative), keeping the selection by item datum
// when asked.
bool InsertDatumComboItem(CComboBox* combo, const char* name, int32_t index, bool keep_selection);
// Inserts the name with item datum -index (-1 for a negative index) at the entry of item datum 0,
// after removing an entry that already has that item datum.
bool InsertDatumComboItem(CComboBox* combo, int32_t index, const char* name);
// The catalogue's height-model lists (form 0, 1, 2: first ids 0, 0, 1000) and a folder's files.
bool FillCatalogueCombo(CComboBox* combo, int32_t form, uint32_t flags, const CHeightModelNames* names);
bool FillCatalogueFileCombo(CComboBox* combo, const char* folder, uint32_t flags, const CHeightModelNames* names);
// Item data are the grid forms: 1 the projection's grid, 9 the map grid beneath a local grid.
bool FillSetupProjectionCombo(CComboBox* combo, const sGeodeticSetup* block, CShiftList* catalogue);
bool FillProjectionKindCombo(CComboBox* combo);
// The kind at display position 1..23; -1 otherwise.
int32_t ProjectionKindAtPosition(int32_t position);
bool FillLocalGridKindCombo(CComboBox* combo);
// The first entry whose item datum is the value; -1 when none.
int FindComboItem(const CComboBox* combo, intptr_t value);
