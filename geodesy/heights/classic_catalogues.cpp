/*
 * Adapts the height-model and ellipsoid lists to the interfaces of the classic geodesy, turning
 * flag bits into separate arguments and list entries into ids. The name class asks the catalogue
 * functions on each call and keeps only its file extensions, while the ellipsoid class loads its
 * list once at construction and searches that.
 */
#include "geodesy/heights/classic_catalogues.h"

#include "geodesy/heights/geodetic_paths.h"
#include "geodesy/heights/geoid_info.h"
#include "geodesy/heights/selection_lists.h"

CClassicHeightModelNames::CClassicHeightModelNames(std::vector<std::string> file_extensions)
    : m_extensions(std::move(file_extensions))
{
}

CString CClassicHeightModelNames::LongName(int32_t id) const
{
    return CString(GetHeightModelName(id, true).c_str());
}

CString CClassicHeightModelNames::ShortName(int32_t id) const
{
    return CString(GetHeightModelShortName(id).c_str());
}

bool CClassicHeightModelNames::FillModelCombo(CComboBox& combo, int32_t form, int32_t first_id, uint32_t flags) const
{
    const bool usable = (flags & kModelComboUsableOnly) != 0;
    const bool datum_names = (flags & kModelComboDatumNames) != 0;
    // No model is kept in the list beyond those the walk gives.
    constexpr int32_t kKeepNone = -1;
    // An unknown form returns false before any filler has touched the combo.
    switch (form) {
    case 0:
        return FillHeightModelCombo(&combo, first_id, kKeepNone, usable, datum_names);
    case 1:
        return FillGeoidModelCombo(&combo, first_id, kKeepNone, usable, datum_names);
    case 2:
        return FillLevelModelCombo(&combo, first_id, kKeepNone, usable, datum_names);
    default:
        return false;
    }
}

bool CClassicHeightModelNames::FillFileCombo(CComboBox& combo, const char* folder, uint32_t flags) const
{
    // The extension setting is looked up per call, so a changed setting takes effect without a new
    // object.
    const std::vector<std::string> extensions =
        m_extensions.empty() ? std::vector<std::string>{GetProjectGeoidFileExt()} : m_extensions;
    // The leading :: is needed: the member of the same name would otherwise hide the free
    // function. A null folder is passed on as an empty text.
    return ::FillFileCombo(&combo, folder != nullptr ? std::string(folder) : std::string(), extensions,
                           (flags & kFileComboFullPath) != 0);
}

// m_list has to stay declared before m_loaded, because members are built in declaration order and
// LoadFile runs while m_loaded is initialised.
CClassicSpheroidCatalogue::CClassicSpheroidCatalogue(const std::string& path) : m_loaded(m_list.LoadFile(path)) {}

int32_t CClassicSpheroidCatalogue::FindByName(const std::string& name) const
{
    const CSpheroidInfo* entry = m_list.FindByName(name);
    return entry != nullptr ? entry->m_nId : -1;
}

int32_t CClassicSpheroidCatalogue::FindByAxes(double a, double inverse_flattening) const
{
    const CSpheroidInfo* entry = m_list.FindByAxes(a, inverse_flattening);
    return entry != nullptr ? entry->m_nId : -1;
}
