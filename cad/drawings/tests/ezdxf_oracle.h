// ezdxf, the DXF tests' independent reader and writer: Debian's python3-ezdxf, run by the
// oracles' python3 (testing/oracle.h); and GDAL's python bindings.
#pragma once

#include "testing/oracle.h"

#include <string>

namespace dxf_oracle {

constexpr const char* ezdxf_package = "ezdxf (package python3-ezdxf)";

inline bool have_ezdxf()
{
    bool ok = false;
    oracle::run(std::string("'") + vexlo_test::python3() + "' -c 'import ezdxf' 2>/dev/null", ok);
    return ok;
}

// GDAL's python bindings, for what GDAL/OGR itself shows (the shades of its colour index).
constexpr const char* ogr_python_package = "python3's GDAL bindings (package python3-gdal)";

inline bool have_ogr_python()
{
    bool ok = false;
    oracle::run(std::string("'") + vexlo_test::python3() + "' -c 'import osgeo.ogr' 2>/dev/null", ok);
    return ok;
}

} // namespace dxf_oracle
