/*
 * Fills combo boxes with height models or model files and builds the texts shown for them. The
 * model fillers choose a list mode, a first id and a placeholder and pass them to FillFromList,
 * which walks a CGeoidList and adds one item per accepted id. FillFileCombo scans a folder
 * instead, and both routes end in Finish so that the user never faces an empty list. The two
 * fillers for "no model" add one fixed id and need no placeholder. Nothing is kept between calls
 * except the contents of the caller's combo box.
 */
#include "geodesy/heights/selection_lists.h"

#include "geodesy/heights/geodetic_paths.h"
#include "geodesy/heights/geoid_info.h"
#include "geodesy/shifts/shift_catalogue.h"
#include "setup/records/record_helpers.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <filesystem>

namespace {

// Switches the format filter off; an extreme value leaves 0 and small negative numbers usable as
// real formats.
constexpr int32_t kAnyFormat = INT32_MIN;

// The placeholder texts: the geodetic set-up messages 43010 to 43013; 42718 and 42756 are the
// suite's string table texts, worded here.
std::string PlaceholderText(int32_t id)
{
    switch (id) {
    case 42718:
        return "No height model available";
    case 42756:
        return "No files available";
    default:
        return GetGeodeticSetupWarning(id);
    }
}

// Has to run last: it judges by the item count, so it relies on the caller having cleared the list
// first.
bool Finish(CComboBox& list, int32_t placeholder)
{
    if (list.GetCount() == 0) {
        const int index = list.AddString(PlaceholderText(placeholder).c_str());
        list.SetItemData(index, static_cast<DWORD_PTR>(-1));
    }
    return list.GetCount() > 0;
}

// The item data goes to the index AddString returns, since a sorting combo box may not insert at
// the end. Widening through intptr_t keeps the sign, so a negative id reads back unchanged.
void Append(CComboBox& list, const std::string& text, int32_t data)
{
    const int index = list.AddString(text.c_str());
    list.SetItemData(index, static_cast<DWORD_PTR>(static_cast<intptr_t>(data)));
}

bool FillFromList(CComboBox* list, int32_t mode, int32_t first_id, int32_t keep_id, bool usable_only,
                  bool datum_names, int32_t placeholder, int32_t file_format)
{
    if (list == nullptr) {
        return false;
    }
    list->ResetContent();
    CGeoidList models(mode, first_id, keep_id, usable_only);
    for (int32_t id = models.GetFirstId(); CGeoidList::IsValidId(id); id = models.GetNextId()) {
        // The catalogue entry is loaded only when a format filter is set, because the first test
        // short-circuits.
        if (file_format != kAnyFormat && CGeoidInfo(id).m_nFileOption != file_format) {
            continue;
        }
        Append(*list, GetHeightModelName(id, datum_names), id);
    }
    return Finish(*list, placeholder);
}

} // namespace

std::string GetHeightModelName(int32_t id, bool datum_names)
{
    return datum_names ? GetHeightModelDatumName(id) : GetHeightModelShortName(id);
}

std::string GetHeightModelDisplayName(int32_t id, const std::string& file, bool datum_names)
{
    std::string name = GetHeightModelName(id, datum_names);
    if (file.empty()) {
        return name;
    }
    // With datum name "Five - Geoid" and file "/a/b.gtx", pos is 4, the name is cut to "Five - "
    // and the result is "Five - b.gtx". Without a separator, or with one at the very start, there
    // is no prefix to keep and the file name stands alone.
    const size_t pos = name.find(" - ");
    if (pos == std::string::npos || pos < 1) {
        name.clear();
    } else {
        name.resize(pos + 3);
    }
    return name + GetPathFileName(file, false);
}

bool FillHeightModelCombo(CComboBox* list, int32_t first_id, int32_t keep_id, bool usable_only, bool datum_names)
{
    // Mode 2 walks geoid and level models; modes 0 and 1 below restrict the walk to one kind.
    return FillFromList(list, 2, first_id, keep_id, usable_only, datum_names, datum_names ? 43011 : 42718, kAnyFormat);
}

bool FillGeoidModelCombo(CComboBox* list, int32_t first_id, int32_t keep_id, bool usable_only, bool datum_names)
{
    return FillFromList(list, 0, first_id, keep_id, usable_only, datum_names, datum_names ? 43012 : 42718, kAnyFormat);
}

bool FillLevelModelCombo(CComboBox* list, int32_t first_id, int32_t keep_id, bool usable_only, bool datum_names)
{
    return FillFromList(list, 1, first_id, keep_id, usable_only, datum_names, datum_names ? 43013 : 42718, kAnyFormat);
}

bool FillHeightModelComboByFormat(CComboBox* list, int32_t file_format, int32_t keep_id, bool usable_only,
                                  bool datum_names)
{
    // The first id is fixed at 1, past id 0, which FillNoGeoidModelCombo uses for its entry.
    return FillFromList(list, 2, 1, keep_id, usable_only, datum_names, datum_names ? 43011 : 42718,
                        file_format);
}

bool FillFileCombo(CComboBox* list, const std::string& folder, const std::vector<std::string>& extensions,
                   bool full_path)
{
    if (list == nullptr) {
        return false;
    }
    list->ResetContent();
    std::error_code error;
    // The error_code overloads make an unreadable folder yield no matches instead of an exception.
    const std::filesystem::path where = folder.empty() ? std::filesystem::current_path(error) : std::filesystem::path(folder);
    int32_t n = 0;
    for (const std::string& extension : extensions) {
        std::vector<std::filesystem::path> matches;
        for (std::filesystem::directory_iterator it(where, error), end; !error && it != end; it.increment(error)) {
            const std::string e = it->path().extension().string();
            // The extension of a path includes its dot, so the comparison starts one character
            // later and callers pass "gtx", not ".gtx". Case is ignored: "HARBOUR.GTX" matches
            // too.
            if (e.size() > 1 && strcasecmp(e.c_str() + 1, extension.c_str()) == 0) {
                matches.push_back(it->path());
            }
        }
        error.clear();
        // Directory order is unspecified; sorting makes the running numbers repeatable for the
        // same files.
        std::sort(matches.begin(), matches.end());
        for (const auto& path : matches) {
            // The number runs on across extensions: two gtx files and then one las file get 1, 2
            // and 3.
            Append(*list, full_path ? path.string() : path.filename().string(), ++n);
        }
    }
    return Finish(*list, full_path ? 43010 : 42756);
}

bool FillNoGeoidModelCombo(CComboBox* list, bool datum_names)
{
    if (list == nullptr) {
        return false;
    }
    list->ResetContent();
    Append(*list, GetHeightModelName(0, datum_names), 0);
    return list->GetCount() > 0;
}

bool FillNoLevelModelCombo(CComboBox* list, bool datum_names)
{
    if (list == nullptr) {
        return false;
    }
    list->ResetContent();
    // Level ids start at 1000, so 1000 is the level counterpart of geoid id 0.
    Append(*list, GetHeightModelName(1000, datum_names), 1000);
    return list->GetCount() > 0;
}

bool FillHeightModelCombos(CComboBox* list, int32_t first_id, int32_t keep_id, bool usable_only, bool datum_names)
{
    // A negative id is passed on whole instead of being split into geoid and level parts.
    if (first_id < 0 || keep_id < 0) {
        return FillGeoidModelCombo(list, first_id, keep_id, usable_only, datum_names);
    }
    bool r = FillGeoidModelCombo(list, GetGeoidModelIdPart(first_id), GetGeoidModelIdPart(keep_id), usable_only,
                                 datum_names);
    const int32_t first_level = GetLevelModelIdPart(first_id);
    const int32_t keep_level = GetLevelModelIdPart(keep_id);
    if (first_level > 1000 || keep_level > 1000) {
        // This call clears the list again, so level models replace the geoid models just added. It
        // must stay the left operand: with r first, a true r would skip the fill.
        r = FillLevelModelCombo(list, first_level, keep_level, usable_only, datum_names) || r;
    }
    return r;
}
