#include "events/classic_datum_transform.h"

#include "geodesy/datum_trafo.h"
#include "geodesy/grid_files.h"

#include <cstring>

namespace Vexlo::Event {

namespace {

class ClassicDatumTransform final : public IDatumTransform {
public:
    // A block of another size than the set-up block is not read: the object is left not set up.
    void Setup(const uint8_t* block, size_t size, int first_side, int second_side) override
    {
        if (block == nullptr || size != sizeof(sGeodeticSetup)) {
            m_trafo.ClearSetup();
            return;
        }
        sGeodeticSetup setup;
        std::memcpy(&setup, block, sizeof setup);
        m_trafo.Setup(&setup, first_side, second_side);
    }

    bool IsSetUp() const override { return m_trafo.IsSetUp(); }

    // A refused conversion leaves the values as they were and answers 0. A conversion between
    // the survey grid (side 0) and another form also computes the grid convergence at the
    // converted position, which GetConvergence then reports: the classic transformation keeps
    // a convergence only when asked to compute one, and a plain conversion leaves the one of an
    // earlier position (or none) in place.
    double ConvertXYZ(double* x, double* y, double* z, int from_form, int to_form, int from_side, int to_side,
                      int flag) override
    {
        if (x == nullptr || y == nullptr) {
            return 0.0;
        }
        double grid[3] = {*x, *y, z != nullptr ? *z : 0.0};
        const bool from_grid = from_form == kFormGrid && from_side == 0;
        const double change = m_trafo.ConvertXYZ(x, y, z, from_form, to_form, from_side, to_side, flag);
        if (change == CDatumTrafo::kRefused) {
            return 0.0;
        }
        const bool to_grid = to_form == kFormGrid && to_side == 0;
        if (from_grid || to_grid) {
            if (to_grid) {
                grid[0] = *x;
                grid[1] = *y;
            }
            m_trafo.ComputeConvergence(grid, kFormGrid, kFormGrid, 0, 0, 0);
        }
        return change;
    }

    double GetConvergence(int side, bool radians) const override
    {
        return m_trafo.GetConvergence(side, radians ? 1 : 0);
    }

private:
    // The grid files of the built-in catalogue entries, found in the suite's geodetic folders.
    CCatalogueGridFiles m_files;
    CDatumTrafo m_trafo{&m_files};
};

} // namespace

std::unique_ptr<IDatumTransform> MakeClassicDatumTransform() { return std::make_unique<ClassicDatumTransform>(); }

} // namespace Vexlo::Event
