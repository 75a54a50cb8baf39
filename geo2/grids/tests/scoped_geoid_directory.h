// The geoid model directory of the geodetic settings, changed for one test and restored after.
#pragma once

#include "geo2/grids/settings.h"

#include "foundation/base/unicode.h"

#include <string>

namespace grid_test {

class scoped_geoid_directory {
public:
    explicit scoped_geoid_directory(const std::string& folder) : old_(Vexlo::geo2::settings::directory(1))
    {
        Vexlo::geo2::settings::set_directory(1, ::utf8_to_utf16(folder));
    }
    ~scoped_geoid_directory() { Vexlo::geo2::settings::set_directory(1, old_); }
    scoped_geoid_directory(const scoped_geoid_directory&) = delete;
    scoped_geoid_directory& operator=(const scoped_geoid_directory&) = delete;

private:
    std::u16string old_;
};

} // namespace grid_test
