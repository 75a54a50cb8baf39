// The height-model names and ellipsoid ids as the classic geodesy reaches them (CHeightModelNames,
// CSpheroidCatalogue), and the bundle of the geoid code's services that the program installs at
// start-up: names, ellipsoid catalogue, height-model loader (CHeightModelSource) and block check
// (CHeightModelBlockCheck).
#pragma once

#include "geodesy/geo2_shift_models.h"
#include "geodesy/heights/height_checks.h"
#include "geodesy/heights/height_model_source.h"
#include "geodesy/heights/spheroid_list.h"
#include "geodesy/trafo_text.h"

#include <string>
#include <vector>

// Model names through the height-model catalogue: the long name is the model's datum name, the
// short name its short name. Combo fillers:
// - models: form 0 all height models, 1 geoid models, 2 level models, from `first_id`; flags bit 0
//   lists only usable models, bit 1 names them by their datum names (else short names);
// - files: the folder's files with the extensions given at construction (the project geoid-file
//   extension when none are given); flags bit 0 shows full paths.
inline constexpr uint32_t kModelComboUsableOnly = 0x1;
inline constexpr uint32_t kModelComboDatumNames = 0x2;
inline constexpr uint32_t kFileComboFullPath = 0x1;

class CClassicHeightModelNames final : public CHeightModelNames {
public:
    explicit CClassicHeightModelNames(std::vector<std::string> file_extensions = {});
    CString LongName(int32_t id) const override;
    CString ShortName(int32_t id) const override;
    bool FillModelCombo(CComboBox& combo, int32_t form, int32_t first_id, uint32_t flags) const override;
    bool FillFileCombo(CComboBox& combo, const char* folder, uint32_t flags) const override;

private:
    std::vector<std::string> m_extensions;
};

// The legacy ellipsoid catalogue ("SPHEROID.DAT") read once; an entry's id (a version-0 file
// numbers its entries from 1). A catalogue that could not be read has no entries, so every
// look-up gives -1.
class CClassicSpheroidCatalogue final : public CSpheroidCatalogue {
public:
    // Reads the catalogue file; `Loaded` tells whether it could be read.
    explicit CClassicSpheroidCatalogue(const std::string& path = "SPHEROID.DAT");
    bool Loaded() const { return m_loaded; }
    int32_t FindByName(const std::string& name) const override;
    int32_t FindByAxes(double a, double inverse_flattening) const override;

private:
    CSpheroidList m_list;
    bool m_loaded = false;
};

// What the program's start-up installs for the classic geodesy: one object for the process,
// alive while anything holds the interfaces it hands out.
struct CClassicHeightServices {
    CClassicHeightModelNames names;
    CClassicSpheroidCatalogue spheroids;
    CClassicHeightModels models;
    CHeightModelChecks checks;
};
