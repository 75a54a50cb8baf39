// Whether the selected height models exist, can be used and have their files: each check
// returns height-model check bits (0 when all passed) and, when asked, composes a warning from
// the geodetic set-up messages and logs it as ready text.
#pragma once

#include "geodesy/core/geodetic_records.h"
#include "geodesy/grid_files.h"

#include <cstdint>
#include <string>

class CProjectSettings;

inline constexpr int32_t HM_CHECK_BOTH_FILES_EMPTY = 0x1;
inline constexpr int32_t HM_CHECK_MODEL_IN_USE = 0x4;
inline constexpr int32_t HM_CHECK_GEOID_UNKNOWN = 0x40;
inline constexpr int32_t HM_CHECK_LEVEL_UNKNOWN = 0x80;
inline constexpr int32_t HM_CHECK_FILE_MISSING = 0x400;
inline constexpr int32_t HM_CHECK_LEVEL_FILE_MISSING = 0x800;

// Mode: 0 check only; other values also compose the warning; 1 also logs it (Warning, mask 1).
int32_t CheckHeightModel(int32_t id, std::string& file, const CProjectSettings* settings, int32_t mode);
int32_t CheckHeightModelId(int32_t id, const CProjectSettings* settings, int32_t mode);
int32_t ResolveProjectModelFile(std::string& file, const CProjectSettings* settings);
int32_t CheckHeightModelFiles(int32_t geoid_id, int32_t level_id, std::string geoid_file, std::string level_file,
                              const CProjectSettings* settings, std::string& message, int32_t mode);
int32_t CheckHeightModels(int32_t geoid_id, int32_t level_id, const std::string& geoid_file,
                          const std::string& level_file, const CProjectSettings* settings, int32_t mode);
int32_t CheckHeightModelUse(int32_t geoid_id, int32_t level_id, const std::string& geoid_file,
                            const std::string& level_file, const CProjectSettings* settings, int32_t mode);
int32_t ResolveProjectModelFiles(int32_t geoid_id, int32_t level_id, std::string& geoid_file, std::string& level_file,
                                 const CProjectSettings* settings);

int32_t CheckHeightModelUseById(int32_t combined, const CProjectSettings* settings, int32_t mode);
int32_t CheckHeightModelUseOfBlock(const sHeightModelBlock& block, const CProjectSettings* settings, int32_t mode);
int32_t CheckHeightModelsById(int32_t combined, const CProjectSettings* settings, int32_t mode);
int32_t CheckHeightModelsOfBlock(const sHeightModelBlock& block, const CProjectSettings* settings, int32_t mode);
int32_t CheckHeightModelFilesById(int32_t combined, const CProjectSettings* settings, std::string& message,
                                  int32_t mode);
int32_t CheckHeightModelFilesOfBlock(const sHeightModelBlock& block, const CProjectSettings* settings,
                                     std::string& message, int32_t mode);

bool SplitCheckedHeightModelId(int32_t combined, int32_t& geoid_id, int32_t& level_id, bool check);
bool MakeCheckedHeightModelId(int32_t& combined, int32_t geoid_id, int32_t level_id, bool check);
bool GetCheckedGeoidModelId(int32_t combined, int32_t& geoid_id, bool check);
bool GetCheckedLevelModelId(int32_t combined, int32_t& level_id, bool check);
bool SetCheckedGeoidModelId(int32_t& combined, int32_t geoid_id, bool check);
bool SetCheckedLevelModelId(int32_t& combined, int32_t level_id, bool check);

double GetHeightModelStDev(int32_t id);
double GetHeightModelPairStDev(int32_t geoid_id, int32_t level_id);
double GetCombinedHeightModelStDev(int32_t combined);

std::string FormatGeoidFileNotFound(const std::string& name);

// The geoid code's check of a height-model block for the geodetic set-up assembly: the bits of
// CheckHeightModelUseOfBlock (strict: mode 1, which also logs the warning).
class CHeightModelChecks final : public CHeightModelBlockCheck {
public:
    uint32_t Check(const sHeightModelBlock& block, bool strict) const override;
};
