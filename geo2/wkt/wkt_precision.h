// Precision policies: how many decimals, and in which notation, the WKT writer prints a number.
#pragma once

#include "geo2/items/unit_of_measure.h"

#include <utility>

namespace Vexlo::geo2::wkt {

enum class number_notation { fixed, scientific };

class precision {
public:
    virtual ~precision() = default;
    virtual int decimals(double value) const = 0;

    // Decimals and notation for x: 0 fixed for |x| <= 1e-16; otherwise the policy's decimals
    // for |x|, scientific below 1e-5 or above 1e8.
    std::pair<int, number_notation> number_format_of(double x) const;
};

class with_extra_decimals {
public:
    explicit with_extra_decimals(int extra) : extra_decimals(extra < 0 ? 0 : extra) {}
    int extra_decimals;
};

class fixed_precision : public precision {
public:
    explicit fixed_precision(int count) : decimals_(count) {}
    int decimals(double value) const override;

private:
    int decimals_;
};

// Decimals by the magnitude class of the value.
class balanced_precision : public precision, public with_extra_decimals {
public:
    explicit balanced_precision(int extra = 0) : with_extra_decimals(extra) {}
    int decimals(double value) const override;
};

// Decimals from the unit's tolerance: a tenth of a millimetre for lengths, its equivalent on
// the earth for angles and scales, half a microsecond for times. The unit must outlive this.
class unit_based_precision : public precision, public with_extra_decimals {
public:
    unit_based_precision(const unit_of_measure& unit_ref, int extra = 0)
        : with_extra_decimals(extra), unit(unit_ref)
    {
    }
    int decimals(double value) const override;

    const unit_of_measure& unit;
};

} // namespace Vexlo::geo2::wkt
