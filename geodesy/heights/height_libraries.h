// The run-time height libraries that the height-model catalogue names ("GeoidFile" with its
// "CalcFunction" and "MinMaxFunction"). No code is loaded by name from the search path: a
// library is a compiled-in provider registered in this table under its file name (compared by
// its last path element, without regard to case) with its exported functions. A name that no
// provider registered does not load.
#pragma once

#include <string>

// Height at (c1, c2, c3); exactly -999 for no value.
using HeightLibraryFunction = double (*)(double c1, double c2, double c3);
// Stores min1, max1, step1, min2, max2, step2.
using HeightLimitsFunction = void (*)(double* min1, double* max1, double* step1, double* min2, double* max2,
                                      double* step2);

// Adds (or replaces) an export of a provider; false for an empty library or function name.
bool RegisterHeightFunction(const std::string& library, const std::string& name, HeightLibraryFunction function);
bool RegisterLimitsFunction(const std::string& library, const std::string& name, HeightLimitsFunction function);
// Drops a provider with all its exports.
void UnregisterHeightLibrary(const std::string& library);

// A handle to a registered provider; "loading" holds the provider for the caller.
class CHeightLibrary {
public:
    // False when no provider of that file name is registered.
    bool Load(const std::string& library);
    void Free() { name_.clear(); }
    bool IsLoaded() const { return !name_.empty(); }
    // Null when the provider does not export that name.
    HeightLibraryFunction HeightFunction(const std::string& name) const;
    HeightLimitsFunction LimitsFunction(const std::string& name) const;

private:
    std::string name_;
};
