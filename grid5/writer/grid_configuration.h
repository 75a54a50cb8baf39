// What the grid writer reads of the recording configuration, per grid index (0 or 1). Each
// query takes the configuration's shared lock. The recording configuration implements it.
#pragma once

#include <cstdint>
#include <string>

class IGridConfiguration {
public:
    virtual ~IGridConfiguration() = default;
    // 0 no grid, 1 layered grid, 2 unsupported, 3 single surface.
    virtual int32_t GetGridType(int32_t grid_index) = 0;
    virtual void GetGridFileName(std::string& name, int32_t grid_index) = 0;
    // Whether any system sends an attribute slot of this grid index to a layer.
    virtual bool HasGridLayers(int32_t grid_index) = 0;
    // Metres; the width a magnetometer reading is spread over.
    virtual double GetLineWidth() = 0;
    // The layer position (in the grid's layer list) of an attribute slot 0..14, or -1.
    virtual int32_t GetLayerIndex(uint32_t system_id, int32_t grid_index, int32_t slot) = 0;
    // 0 none, 1 relative, 2 absolute.
    virtual int32_t GetAgeMode(uint32_t system_id, int32_t grid_index) = 0;
    // Seconds (mode 1) or Unix seconds (mode 2).
    virtual double GetAgeLimit(uint32_t system_id, int32_t grid_index) = 0;
    virtual bool IsFrequencySplit(uint32_t system_id, int32_t grid_index, int32_t slot) = 0;
};
