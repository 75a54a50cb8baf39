// ezdxf, the DXF tests' independent reader and writer: Debian's python3-ezdxf, run by the
// oracles' python3 (testing/oracle.h).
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

} // namespace dxf_oracle
