// The geoid code as the chart datum and the geodetic set-up assembly reach it: the catalogue and
// loader of height models (CHeightModelSource) built on CGeoidInfo and CGeoidModel.
#pragma once

#include "geodesy/chart_datum.h"

class CClassicHeightModels final : public CHeightModelSource {
public:
    int32_t FileDatum(int32_t id) const override;
    std::string CatalogueFile(int32_t id) const override;
    bool ResolveFile(int32_t id, std::string& file, const CProjectSettings* settings) const override;
    // CheckHeightModel without a warning.
    int32_t CheckFile(int32_t id, std::string& file, const CProjectSettings* settings) const override;
    // The project's temporary folder; the system's without settings.
    std::string TempFolder(const CProjectSettings* settings) const override;
    // A model opened for look-ups with the unit factor as its scale and the height offset as its
    // offset (the catalogue's own when the factor is 0).
    std::unique_ptr<CHeightModel> Load(int32_t id, bool level, const std::string& file, double unit_factor,
                                       double height_offset) const override;
};
