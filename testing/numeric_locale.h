// Puts a locale's LC_NUMERIC in force for a test's scope (the process-wide C locale), to show
// that numbers read from files and texts do not follow it.
#pragma once

#include <clocale>
#include <string>

namespace vexlo_test {

class numeric_locale {
public:
    // "de_DE.UTF-8" writes 298,257 for 298.257; scripts/install-deps.sh makes it.
    explicit numeric_locale(const char* name = "de_DE.UTF-8")
    {
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        previous_ = old != nullptr ? old : "C";
        active_ = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    ~numeric_locale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    numeric_locale(const numeric_locale&) = delete;
    numeric_locale& operator=(const numeric_locale&) = delete;
    // False when the locale is not installed.
    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

} // namespace vexlo_test
