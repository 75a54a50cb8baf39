/*
 * Builds the display texts for datums, ellipsoids, datum shifts, projections and height models,
 * and fills or edits combo boxes with them. The record-level functions turn fixed-width fields
 * into trimmed text, may append a correction name, and give an empty text for a null record. The
 * functions that take a set-up block pick the record by index or number, call the record-level
 * ones, and replace an empty result by a string resource. Combo entries carry their meaning in the
 * item datum, so later edits find them through FindComboItem and not by position or text. No state
 * is kept between calls; the kind tables are constant.
 */
#include "geodesy/trafo_text.h"

#include "foundation/text/text_fields.h"
#include "geodesy/shifts/shift_catalogue.h"
#include "platform/mfc/combo_box.h"
#include "setup/records/record_helpers.h"

#include <cstring>

namespace {

// A fixed-width record field, up to its NUL or its width.
template <size_t N>
CString FieldText(const char (&field)[N])
{
    // strnlen bounds the scan at N because a name that fills the whole field has no terminating
    // NUL; reading it as a plain C string would run into the next member.
    return CString(field, static_cast<int>(strnlen(field, N)));
}

// Takes the text by value because TrimRight changes its object in place; the caller's text stays
// as it was.
CString TrimmedRight(CString text)
{
    text.TrimRight();
    return text;
}

// The text cut before its first '(' joined with the correction name.
CString AppendCorrection(const CString& text, const CString& correction, int32_t style)
{
    // An empty correction still loses the old bracket: "Name (A)" with "" gives "Name", and with
    // "B" in style 1 gives "Name (B)". The blank left before the '(' is trimmed by
    // CombineNameText. Only '(' is looked for, so a part added in style 2 or 3 is not cut off.
    const int open = text.Find('(');
    const CString cut = open >= 0 ? text.Left(open) : text;
    return CombineNameText(cut, correction, style);
}

// The shift types whose own name GetShiftText may append. Types 3 and 8900 are left out, as their
// correction already comes with the datum texts, and so is 15, which belongs to the projection
// texts.
bool IsNamedShiftType(int32_t type)
{
    return type == 0 || type == 1 || type == 2 || (type >= 4 && type <= 14) || type == 16 || type == 19 ||
           type == 20 || type == 30;
}

// Shift records refer to datums by numbers that start at 1, while the array starts at 0; number 1
// is datums[0]. Number 0 or one above kDatumSlots gives null, which the text functions turn into
// an empty text. The pointer refers into the block and lives no longer than it.
const sDatumRecord* DatumOfNumber(const sGeodeticSetup* block, int32_t number)
{
    if (block == nullptr || number < 1 || number > sGeodeticSetup::kDatumSlots) {
        return nullptr;
    }
    return &block->datums[number - 1];
}

CString OrResource(CString text, uint32_t resource)
{
    return text.IsEmpty() ? LoadStringResource(resource) : text;
}

// Kinds in the order the projection-kind box shows them.
constexpr int32_t kKindDisplayOrder[] = {1, 2, 3, 4, 23, 7, 13, 9, 8, 5, 20, 6, 21, 22, 19, 17, 18, 10, 14, 11, 15, 16, 12};

struct KindResource {
    int32_t kind;
    uint32_t resource;
};
// Searched from the front by kind, so the order has no effect, but a kind needs a row here to get
// a name. A kind in kKindDisplayOrder without a row would be dropped from the projection-kind box.
constexpr KindResource kKindResources[] = {
    {0, 42446},    {1, 42472},    {2, 42473},    {3, 42470},    {4, 42471},    {5, 42451},    {6, 42452},
    {7, 42458},    {8, 42447},    {9, 42460},    {10, 42468},   {11, 42459},   {12, 42469},   {13, 42450},
    {14, 42462},   {15, 42461},   {16, 42448},   {17, 42466},   {18, 42463},   {19, 42464},   {20, 42455},
    {21, 42456},   {22, 42457},   {23, 42453},   {24, 42449},   {25, 42465},   {26, 42467},   {27, 42844},
    {999, 42474},  {1000, 42454}, {1001, 42841}, {1002, 42842}, {1003, 42843},
};

int AddWithData(CComboBox& combo, const char* text, intptr_t data)
{
    // The index returned by AddString has to be used for the item datum: in a sorted box the new
    // entry need not be the last one.
    const int index = combo.AddString(text);
    combo.SetItemData(index, static_cast<DWORD_PTR>(data));
    return index;
}

} // namespace

// With "Datum " and "Local" style 1 gives "Datum (Local)", style 2 "Datum <Local>" and style 3
// "Datum [Local]"; any other style falls back to round brackets. Trimming comes before the empty
// test, so an extra made only of blanks adds no brackets. Unlike AppendCorrection, this keeps a
// bracket already in the name.
CString CombineNameText(const char* name, const char* extra, int32_t style)
{
    const CString left = TrimmedRight(CString(name));
    const CString right = TrimmedRight(CString(extra));
    if (right.IsEmpty()) {
        return left;
    }
    CString out;
    if (style == 2) {
        out.Format("%s <%s>", left.GetString(), right.GetString());
    } else if (style == 3) {
        out.Format("%s [%s]", left.GetString(), right.GetString());
    } else {
        out.Format("%s (%s)", left.GetString(), right.GetString());
    }
    return out;
}

CString CatalogueName(CShiftList* catalogue, int32_t id)
{
    if (catalogue == nullptr) {
        return CString();
    }
    const CShiftInfo* entry = catalogue->Find(id);
    // The name is copied into a CString, so the result does not depend on the catalogue entry
    // afterwards.
    return entry != nullptr ? CString(entry->name.c_str()) : CString();
}

// Type 8900 goes to the catalogue even when catalogue_names is false. On that path a null
// catalogue or unknown id gives an empty text, and AppendCorrection then adds no brackets.
CString CorrectionName(CShiftList* catalogue, int32_t id, int32_t type, bool catalogue_names)
{
    if (type == 8900 || catalogue_names) {
        return CatalogueName(catalogue, id);
    }
    return CString(GetShiftTypeName(type));
}

CString GetDatumText(const sDatumRecord* datum, uint32_t flags, bool catalogue_names, CShiftList* catalogue)
{
    if (datum == nullptr) {
        return CString();
    }
    CString text = TrimmedRight(FieldText(datum->datum_name));
    // Both conditions are needed: the caller must set bit 0, and the record must be of type 3 or
    // 8900. Otherwise the stored name stays as it is, including a bracket it already holds.
    if ((flags & 1u) != 0 && (datum->shift_type == 3 || datum->shift_type == 8900)) {
        text = AppendCorrection(text, CorrectionName(catalogue, datum->shift_id, datum->shift_type, catalogue_names), 1);
    }
    return text;
}

CString GetEllipsoidText(const sDatumRecord* datum, uint32_t flags, bool catalogue_names, CShiftList* catalogue)
{
    if (datum == nullptr) {
        return CString();
    }
    CString text = TrimmedRight(FieldText(datum->ellipsoid_name));
    // Same rule as in GetDatumText, since the correction belongs to the datum record as a whole;
    // keep the two conditions in step.
    if ((flags & 1u) != 0 && (datum->shift_type == 3 || datum->shift_type == 8900)) {
        text = AppendCorrection(text, CorrectionName(catalogue, datum->shift_id, datum->shift_type, catalogue_names), 1);
    }
    return text;
}

CString GetShiftText(const sDatumShiftRecord* shift, const sDatumRecord* from, const sDatumRecord* to, uint32_t flags,
                     bool catalogue_names, CShiftList* catalogue)
{
    if (shift == nullptr || from == nullptr || to == nullptr) {
        return CString();
    }
    // The datum corrections are requested with a fixed 1, so the caller's bit 0 has no effect
    // here; only bit 1 is read from flags.
    const CString from_text = GetDatumText(from, 1, catalogue_names, catalogue);
    const CString to_text = GetDatumText(to, 1, catalogue_names, catalogue);
    // A shift needs both ends: with one name missing the whole text is empty, so that callers can
    // put their fallback in place of half a phrase such as "A to ".
    if (from_text.IsEmpty() || to_text.IsEmpty()) {
        return CString();
    }
    CString text;
    text.Format("%s to %s", from_text.GetString(), to_text.GetString());
    if ((flags & 2u) != 0 && IsNamedShiftType(shift->shift_type)) {
        text = AppendCorrection(text, CorrectionName(catalogue, shift->shift_id, shift->shift_type, catalogue_names), 2);
    }
    return text;
}

CString GetProjectionNameText(const char* name, int32_t correction_id, int32_t correction_type, uint32_t flags,
                              bool catalogue_names, CShiftList* catalogue)
{
    CString text = TrimmedRight(CString(name));
    // Only type 15 counts as a correction of the projection; for other types the id and the
    // catalogue are not used.
    if ((flags & 1u) != 0 && correction_type == 15) {
        text = AppendCorrection(text, CorrectionName(catalogue, correction_id, correction_type, catalogue_names), 1);
    }
    return text;
}

CString GetProjectionRecordText(const sProjectionRecord* projection, uint32_t flags, bool catalogue_names,
                                CShiftList* catalogue)
{
    if (projection == nullptr) {
        return CString();
    }
    // The temporary made by FieldText lives until the call has returned, and the callee copies the
    // name first, so passing it as a plain pointer is sound.
    return GetProjectionNameText(FieldText(projection->name), projection->correction_id, projection->correction_type,
                                 flags, catalogue_names, catalogue);
}

CString GetProjectionKindText(int32_t kind, int32_t correction_id, int32_t correction_type, uint32_t flags,
                              bool catalogue_names, CShiftList* catalogue)
{
    // An unknown kind has an empty name, which is passed on; with bit 0 clear the result is then
    // empty too.
    return GetProjectionNameText(GetProjectionKindName(kind), correction_id, correction_type, flags, catalogue_names,
                                 catalogue);
}

CString GetProjectionKindName(int32_t kind)
{
    for (const KindResource& entry : kKindResources) {
        if (entry.kind == kind) {
            return LoadStringResource(entry.resource);
        }
    }
    return CString();
}

CString GetDatumEntryText(const sGeodeticSetup* block, int32_t index, CShiftList* catalogue)
{
    // The index starts at 0 and DatumOfNumber wants a number from 1, hence the + 1. The range test
    // comes first, which also keeps a very large index from overflowing in the addition.
    const sDatumRecord* datum = (index >= 0 && index <= 4) ? DatumOfNumber(block, index + 1) : nullptr;
    return OrResource(GetDatumText(datum, 1, false, catalogue), trafo_text::kSurveyDatum);
}

CString GetDatumEllipsoidText(const sGeodeticSetup* block, int32_t index, CShiftList* catalogue)
{
    const sDatumRecord* datum = (index >= 0 && index <= 4) ? DatumOfNumber(block, index + 1) : nullptr;
    // Flags 0 leaves the correction name out, unlike GetDatumEntryText, which asks for it with 1.
    return OrResource(GetEllipsoidText(datum, 0, false, catalogue), trafo_text::kNoValue);
}

CString GetShiftSlotText(const sGeodeticSetup* block, int32_t slot, CShiftList* catalogue)
{
    CString text;
    if (block != nullptr && slot >= 0 && slot < sGeodeticSetup::kPairSlots) {
        const sDatumShiftRecord& shift = block->shifts[slot];
        // Flags 0 omits the shift's own name, yet datum corrections still appear because
        // GetShiftText requests them itself. An unused slot with from or to at 0 yields null
        // datums, an empty text and so the fallback.
        text = GetShiftText(&shift, DatumOfNumber(block, shift.from), DatumOfNumber(block, shift.to), 0, false,
                            catalogue);
    }
    return OrResource(text, trafo_text::kNoValue);
}

namespace {

// Shared body of the two public functions below; own_name chooses between the block's stored name
// and the name of its kind. Kind 0 means no projection, and extra is then ignored in favour of the
// fallback.
CString SetupProjectionText(const sGeodeticSetup* block, const char* extra, CShiftList* catalogue, bool own_name)
{
    CString text;
    if (block != nullptr && block->projection_kind != 0) {
        // With flags 0 the correction id and type have no effect on either branch.
        text = own_name ? GetProjectionNameText(FieldText(block->name), block->correction_id, block->correction_type, 0,
                                                false, catalogue)
                        : GetProjectionKindText(block->projection_kind, block->correction_id,
                                                block->correction_type, 0, false, catalogue);
        if (extra != nullptr) {
            // Joined directly and not through AppendCorrection, so a bracket in the name survives:
            // "Name (A)" with "B" becomes "Name (A) (B)".
            text = CombineNameText(text, extra, 1);
        }
    }
    return OrResource(text, trafo_text::kNoValue);
}

} // namespace

CString GetSetupProjectionText(const sGeodeticSetup* block, const char* extra, CShiftList* catalogue)
{
    return SetupProjectionText(block, extra, catalogue, false);
}

CString GetSetupProjectionNameText(const sGeodeticSetup* block, const char* extra, CShiftList* catalogue)
{
    return SetupProjectionText(block, extra, catalogue, true);
}

CString GetHeightModelLongText(int32_t id, const CHeightModelNames* names)
{
    return names != nullptr ? names->LongName(id) : CString();
}

CString GetHeightModelShortText(int32_t id, const CHeightModelNames* names)
{
    return names != nullptr ? names->ShortName(id) : CString();
}

// A level model takes precedence over a geoid model. Level ids count from 1001 and geoid ids from
// 1, so 1000 and 0 stand for no model. A model that is set but has no known name gives an empty
// text, not the fallback.
CString GetHeightModelText(const sGeodeticSetup* block, const CHeightModelNames* names)
{
    if (block != nullptr) {
        const sHeightModelBlock& models = block->height_models[0];
        if (models.level_id > 1000) {
            return GetHeightModelLongText(models.level_id, names);
        }
        if (models.geoid_id > 0) {
            return GetHeightModelLongText(models.geoid_id, names);
        }
    }
    return LoadStringResource(trafo_text::kNoHeightModel);
}

CString GetGeoidModelName(const sGeodeticSetup* block, const CHeightModelNames* names)
{
    // A null block is treated as id 0, the value that means no geoid model; GetLevelModelName uses
    // 1000 in the same way. The name lookup is still made with that id.
    return GetHeightModelLongText(block != nullptr ? block->height_models[0].geoid_id : 0, names);
}

CString GetLevelModelName(const sGeodeticSetup* block, const CHeightModelNames* names)
{
    return GetHeightModelLongText(block != nullptr ? block->height_models[0].level_id : 1000, names);
}

// Splits the combined id into its level and geoid parts and applies the same precedence as
// GetHeightModelText: a level part of 1001 or more wins, then a geoid part of 1 or more.
CString GetHeightModelIdText(int32_t combined_id, bool long_name, const CHeightModelNames* names)
{
    const int32_t level = GetLevelModelIdPart(combined_id);
    const int32_t geoid = GetGeoidModelIdPart(combined_id);
    if (level >= 1001) {
        return long_name ? GetHeightModelLongText(level, names) : GetHeightModelShortText(level, names);
    }
    if (geoid >= 1) {
        return long_name ? GetHeightModelLongText(geoid, names) : GetHeightModelShortText(geoid, names);
    }
    return LoadStringResource(trafo_text::kNoHeightModel);
}

bool FillDatumCombo(CComboBox* combo, const sGeodeticSetup* block, CShiftList* catalogue)
{
    if (combo == nullptr) {
        return false;
    }
    combo->ResetContent();
    if (block == nullptr) {
        // Without a block the box still offers one entry with item datum 0, so the caller gets
        // true and a usable box.
        AddWithData(*combo, LoadStringResource(trafo_text::kSurveyDatum), 0);
        return true;
    }
    for (int32_t index = 0; index <= 4; ++index) {
        const sDatumRecord& datum = block->datums[index];
        const CString text = GetDatumText(&datum, 1, false, catalogue);
        // Datum number 0 marks an unused slot. The item datum is the slot index and not the box
        // position: with slot 1 unused, the entries carry 0, 2, 3 and 4.
        if (datum.number != 0 && !text.IsEmpty()) {
            AddWithData(*combo, text, index);
        }
    }
    return combo->GetCount() > 0;
}

namespace {

// Replaces the entry at `position` by the text with the same item datum.
void ReplaceEntry(CComboBox& combo, int position, const char* text)
{
    const DWORD_PTR data = combo.GetItemData(position);
    combo.DeleteString(position);
    combo.InsertString(position, text);
    combo.SetItemData(position, data);
}

} // namespace

bool InsertDatumComboItem(CComboBox* combo, const char* name, const CHeightModelNames* names)
{
    if (combo == nullptr) {
        return false;
    }
    if (names != nullptr) {
        // Without names the present content is kept and only the entry with item datum 0 is
        // renamed. If there is no such entry, neither text nor selection changes.
        names->FillModelCombo(*combo, 1, 0, 0);
    }
    const CString text = OrResource(CString(name), trafo_text::kSurveyDatum);
    const int position = FindComboItem(combo, 0);
    if (position >= 0) {
        ReplaceEntry(*combo, position, text);
        combo->SetCurSel(position);
    }
    return combo->GetCount() > 0;
}

bool InsertDatumComboItem(CComboBox* combo, const char* name, int32_t index, bool keep_selection)
{
    if (combo == nullptr) {
        return false;
    }
    const intptr_t data = index < 0 ? 0 : index;
    const int selected = combo->GetCurSel();
    // Remembered before ReplaceEntry, because replacing the selected entry clears the selection.
    // It is found again by item datum, so entries should have distinct data; with duplicates the
    // first one is selected.
    const DWORD_PTR selected_data = selected >= 0 ? combo->GetItemData(selected) : 0;
    const int position = FindComboItem(combo, data);
    if (position >= 0) {
        ReplaceEntry(*combo, position, name);
    }
    if (keep_selection && selected >= 0) {
        combo->SetCurSel(FindComboItem(combo, static_cast<intptr_t>(selected_data)));
    }
    return combo->GetCount() > 0;
}

bool InsertDatumComboItem(CComboBox* combo, int32_t index, const char* name)
{
    if (combo == nullptr) {
        return false;
    }
    // Negated data keep these entries apart from the datum slots 0 to 4 of FillDatumCombo: index 2
    // is stored as -2.
    const intptr_t data = index < 0 ? -1 : -static_cast<intptr_t>(index);
    const int existing = FindComboItem(combo, data);
    if (existing >= 0) {
        combo->DeleteString(existing);
    }
    const CString text = OrResource(CString(name), trafo_text::kSecondDatum);
    // Looked up after the deletion, which may have moved the entries. If no entry has item datum 0
    // the position is -1, and InsertString then appends at the end; its return value gives the
    // real position for SetItemData.
    int position = FindComboItem(combo, 0);
    position = combo->InsertString(position, text);
    combo->SetItemData(position, static_cast<DWORD_PTR>(data));
    return combo->GetCount() > 0;
}

bool FillCatalogueCombo(CComboBox* combo, int32_t form, uint32_t flags, const CHeightModelNames* names)
{
    // The range test on form also protects the index into kFirstIds below.
    if (combo == nullptr || names == nullptr || form < 0 || form > 2) {
        return false;
    }
    static constexpr int32_t kFirstIds[] = {0, 0, 1000};
    return names->FillModelCombo(*combo, form, kFirstIds[form], flags);
}

bool FillCatalogueFileCombo(CComboBox* combo, const char* folder, uint32_t flags, const CHeightModelNames* names)
{
    if (combo == nullptr || names == nullptr) {
        return false;
    }
    return names->FillFileCombo(*combo, folder, flags);
}

bool FillSetupProjectionCombo(CComboBox* combo, const sGeodeticSetup* block, CShiftList* catalogue)
{
    if (combo == nullptr) {
        return false;
    }
    // Emptied before the block is tested, so a null block leaves an empty box and not the entries
    // of an earlier set-up.
    combo->ResetContent();
    if (block == nullptr) {
        return false;
    }
    bool local_added = false;
    // With a local grid the box holds two entries: the block's own name with datum 1 and the
    // projection kind with 9. Without one, the projection kind itself takes datum 1, so 1 is
    // present whenever projection_kind is not 0.
    if (block->local_grid_kind != 0 && block->projection_kind != 0) {
        AddWithData(*combo, TrimmedRight(FieldText(block->name)), 1);
        local_added = true;
    }
    if (block->projection_kind != 0) {
        AddWithData(*combo,
                    GetProjectionKindText(block->projection_kind, block->correction_id, block->correction_type, 0,
                                          false, catalogue),
                    local_added ? 9 : 1);
    }
    combo->SetCurSel(0);
    return combo->GetCount() > 0;
}

bool FillProjectionKindCombo(CComboBox* combo)
{
    if (combo == nullptr) {
        return false;
    }
    combo->ResetContent();
    for (int32_t kind : kKindDisplayOrder) {
        const CString name = GetProjectionKindName(kind);
        // Kinds whose resource is absent are left out, so the box can be shorter than the table;
        // the item datum still gives the right kind.
        if (!name.IsEmpty()) {
            AddWithData(*combo, name, kind);
        }
    }
    return combo->GetCount() > 0;
}

int32_t ProjectionKindAtPosition(int32_t position)
{
    constexpr int32_t count = static_cast<int32_t>(sizeof kKindDisplayOrder / sizeof kKindDisplayOrder[0]);
    // Positions count from 1: position 5 gives kind 23, and 0 or 24 gives -1.
    return position >= 1 && position <= count ? kKindDisplayOrder[position - 1] : -1;
}

bool FillLocalGridKindCombo(CComboBox* combo)
{
    if (combo == nullptr) {
        return false;
    }
    combo->ResetContent();
    // These three are added even when their name is empty, unlike in FillProjectionKindCombo, so
    // the box has a fixed set of item data.
    AddWithData(*combo, GetProjectionKindName(0), 0);
    AddWithData(*combo, GetProjectionKindName(1001), 1001);
    AddWithData(*combo, GetProjectionKindName(1002), 1002);
    return combo->GetCount() > 0;
}

int FindComboItem(const CComboBox* combo, intptr_t value)
{
    if (combo == nullptr) {
        return -1;
    }
    for (int i = 0; i < combo->GetCount(); ++i) {
        // The value gets the same cast as in AddWithData, so negative data such as -2 compare
        // equal to what was stored.
        if (combo->GetItemData(i) == static_cast<DWORD_PTR>(value)) {
            return i;
        }
    }
    return -1;
}
