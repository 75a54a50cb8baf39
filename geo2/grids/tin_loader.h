// The base of the TIN model loaders (triangulated geoid models in SGF and PRO files). The loader
// registry keeps their prototypes by format name beside the grid loaders; the TIN shift builds
// on them and adds how a model is read.
#pragma once

#include "geo2/grids/loader.h"

#include <memory>

namespace Vexlo::geo2 {

class tin_loader : public loader {
public:
    // A new loader of the same class, owned by the caller.
    virtual std::unique_ptr<tin_loader> create() const = 0;
};

} // namespace Vexlo::geo2
