// The geoid grid readers: the first byte picks the file type (the binary model grids opened for
// look-ups, the source grids of every format read into memory, and the catalogue's header
// probe), the second how the file is used; the rest is the file. Each grid that opens answers
// look-ups at its corners, its middle, outside it and at values that are no numbers, bilinear and
// spline, and is written back as a model grid.
#include "../grid_formats/scratch_file.h"

#include "geodesy/heights/geoid_info.h"
#include "geodesy/heights/geoid_model.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace fuzz_geoid_grids {

constexpr int kTypes[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};

void probe(CGeoidModel& model)
{
    CGeoidGrid* grid = model.Grid();
    if (grid == nullptr) {
        return;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double points[][2] = {{grid->m_dMin1, grid->m_dMin2},
                                {grid->m_dMax1, grid->m_dMax2},
                                {(grid->m_dMin1 + grid->m_dMax1) / 2, (grid->m_dMin2 + grid->m_dMax2) / 2},
                                {grid->m_dMin1 + grid->m_dStep1 / 3, grid->m_dMax2 - grid->m_dStep2 / 7},
                                {grid->m_dMax1 + 1.0, grid->m_dMin2 - 1.0},
                                {nan, 0.5},
                                {1e300, -1e300}};
    for (const auto& p : points) {
        model.GetHeight(p[0], p[1], 0.0);
        grid->InterpolateSpline(p[0], p[1], 0.0);
        grid->InterpolateBilinear(p[0], p[1], 0.0);
    }
}

} // namespace fuzz_geoid_grids

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    // Small grids only: the node limit stands for the memory a grid may take.
    SetGeoidGridNodeLimit(int64_t(1) << 16);
    SetGeoidCatalogueSource(-1);
    const int type = fuzz_geoid_grids::kTypes[data[0] % (sizeof fuzz_geoid_grids::kTypes / sizeof(int))];
    const int use = data[1] % 3;
    const std::string file = fuzz_scratch::write(data + 2, size - 2);
    const std::string out = file + ".out";
    if (use == 0) {
        CGeoidModel model;
        if (model.Open(5, (data[1] & 0x80) ? 11 : 10, file.c_str(), 1.0, 0.0, type)) {
            fuzz_geoid_grids::probe(model);
        }
    } else if (use == 1) {
        CGeoidModel model;
        model.m_nId = 5;
        model.m_nMethod = 10;
        model.Info().m_nDataOption = type;
        model.Info().m_nDataUnit = (data[1] >> 2) % 4;
        model.Info().m_nDataField = (data[1] >> 4) % 6;
        model.m_sFileName = file;
        if (model.ReadGridFile(nullptr)) {
            model.m_sFileName = out;
            model.WriteGridFile(0, -1, nullptr);
            CGeoidModel back;
            if (back.Open(5, 10, out.c_str(), 1.0, 0.0, type == 20 || type == 21 ? 20 : 10)) {
                fuzz_geoid_grids::probe(back);
            }
            std::remove(out.c_str());
        }
        // OSTN02 shift grids are written beside the model file.
        std::remove((file + "E.BIN").c_str());
        std::remove((file + "N.BIN").c_str());
    } else {
        CGeoidInfo info;
        info.m_sGeoidFile = file;
        info.m_nFileOption = type;
        info.ReadFileHeader();
        info.UpdateCounts();
    }
    return 0;
}
