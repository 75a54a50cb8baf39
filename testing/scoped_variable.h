// An environment variable set (or removed) for the life of a test scope, then given back the
// value it had before.
#pragma once

#include <cstdlib>
#include <string>

namespace vexlo_test {

class ScopedVariable {
public:
    // A null value removes the variable for the scope.
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        old_ = old ? old : "";
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ScopedVariable(const char* name, const std::string& value) : ScopedVariable(name, value.c_str()) {}
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() { had_ ? setenv(name_.c_str(), old_.c_str(), 1) : unsetenv(name_.c_str()); }

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

} // namespace vexlo_test
