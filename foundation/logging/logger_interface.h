// The newer code's logger interface: one call with a level number and a finished text.
#pragma once

#include <cstdint>
#include <string>

namespace Vexlo::Logging {

class ILogger {
public:
    virtual ~ILogger() = default;
    virtual void write(int32_t level, const std::string& text) = 0;
};

} // namespace Vexlo::Logging
