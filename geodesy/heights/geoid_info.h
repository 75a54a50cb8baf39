// The height-model catalogue: `CGeoidInfo` is the entry of one model id (built-in entries 0, 1,
// 900, 1000 and 1900, every other one from the geoid model list of the geodesy library's
// resources), built on demand; `CGeoidList` holds the geoid and the level entries for selection
// lists and validity checks. Ids: 2..998 geoid models, 1001..1998 level models, 999 never a model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CProjectSettings;

namespace Vexlo::geo2 {
class grid_model_parameters;
namespace wkt {
class geoid_model_info;
}
} // namespace Vexlo::geo2

class CGeoidInfo {
public:
    CGeoidInfo();
    explicit CGeoidInfo(int32_t id);
    explicit CGeoidInfo(const Vexlo::geo2::wkt::geoid_model_info& info);
    CGeoidInfo(const CGeoidInfo& other);
    CGeoidInfo& operator=(const CGeoidInfo& other);

    void SetDefaults();
    void UpdateCounts();
    void Load(int32_t id);
    void SetFromModelParameters(const Vexlo::geo2::grid_model_parameters& parameters);
    // Limits and layout of m_sGeoidFile by m_nFileOption; false when it cannot be read.
    bool ReadFileHeader();
    bool HasId(int32_t id) const { return m_nId == id; }
    // May set m_nStatus to 3 when the model file is missing.
    bool IsUsable();
    bool ResolveFileName(std::string& path, const CProjectSettings* settings) const;

    int32_t m_nStatus;
    int32_t m_nId;
    int32_t m_nCalcOption;
    int32_t m_nDataOption;
    int32_t m_nDataField;
    int32_t m_nDataUnit;
    int32_t m_nDataType;
    int32_t m_nDataDatum;
    int32_t m_nFileOption;
    int32_t m_nFileUnit;
    int32_t m_nFileType;
    int32_t m_nFileDatum;
    std::string m_sGeoidName;
    std::string m_sDatumName;
    std::string m_sShortName;
    std::string m_sGeoidData;
    std::string m_sGeoidFile;
    std::string m_sCalcFunction;
    std::string m_sMinMaxFunction;
    std::string m_sDownload;
    std::string m_sProperty;
    std::string m_sReference;
    double m_dMask;
    double m_dFactor;
    double m_dOffset;
    double m_dStDev;
    double m_dMin1;
    double m_dMax1;
    double m_dStep1;
    double m_dMin2;
    double m_dMax2;
    double m_dStep2;
    int32_t m_nCount1;
    int32_t m_nCount2;
    int32_t m_nCount;
    int32_t m_bSwapAxes;
    int32_t m_nStorageOrder;
    int32_t m_nValueKind;
    int32_t m_nByteOrder;

private:
    void CopyFrom(const CGeoidInfo& other);
};

CGeoidInfo GetBuiltInGeoidInfo(int32_t id);
bool IsBuiltInModelId(int32_t id);
std::string GetHeightModelDatumName(int32_t id);
std::string GetHeightModelShortName(int32_t id);

// Where entries beyond the built-in ones come from: 1 the geodesy library's geoid model list,
// 0 the catalogue file "GEOIDMODELS.xml", anything else nowhere. 1 unless changed.
int32_t GetGeoidCatalogueSource();
void SetGeoidCatalogueSource(int32_t source);
// The catalogue file read under source 0 (an empty path: none).
void SetGeoidCatalogueFile(const std::string& path);
std::string GetGeoidCatalogueFile();


class CGeoidList {
public:
    CGeoidList(int32_t list_mode, int32_t first_id, int32_t keep_id, bool usable_only);
    int32_t GetFirstId();
    int32_t GetNextId();
    bool IsUsable(int32_t id);
    static bool IsValidId(int32_t id) { return id >= 0; }
    bool LoadFromResources();
    // The catalogue file (source 0): every entry of the file, geoid ids below 999 to the geoid
    // list, the rest to the level list; false when the file cannot be read.
    bool LoadFromFile();
    void Filter();

    int32_t m_nListMode;
    int32_t m_nFirstId;
    int32_t m_nKeepId;
    bool m_bUsableOnly;
    std::vector<CGeoidInfo> m_GeoidModels;
    std::vector<CGeoidInfo> m_LevelModels;

private:
    size_t geoid_position_ = 0;
    size_t level_position_ = 0;
};
