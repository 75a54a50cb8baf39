// What the fired-event monitor needs of the classic datum transformation (the legacy geodesy
// library, which implements this interface): set up both sides from the 3080-byte geodetic
// set-up block, convert coordinates between grid and geographic form across the two sides, and
// report the grid convergence of the last conversion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vexlo::Event {

// Coordinate forms.
constexpr int kFormGeographic = 0; // degrees
constexpr int kFormGrid = 1;

class IDatumTransform {
public:
    virtual ~IDatumTransform() = default;
    // (Re)initialises both sides from the block; the monitor passes the side selections 0 and 1.
    virtual void Setup(const uint8_t* block, size_t size, int first_side, int second_side) = 0;
    virtual bool IsSetUp() const = 0;
    // Converts in place (z may be null: no height); returns the height change. Does nothing and
    // returns 0 when not set up or a coordinate pointer is missing.
    virtual double ConvertXYZ(double* x, double* y, double* z, int from_form, int to_form, int from_side, int to_side,
                              int flag) = 0;
    // The grid convergence of the last conversion on the side (radians when `radians`, else
    // degrees); 0 for a side that matches neither.
    virtual double GetConvergence(int side, bool radians) const = 0;
};

} // namespace Vexlo::Event
