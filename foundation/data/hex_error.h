// The error of every hexadecimal-text decoder of the system.
#pragma once

#include <stdexcept>

namespace Vexlo {

class hex_error : public std::runtime_error {
public:
    hex_error() : std::runtime_error("illegal character in hex conversion") {}
};

} // namespace Vexlo
