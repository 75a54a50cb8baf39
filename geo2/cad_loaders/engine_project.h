// CAD project files read through the project adapter (CTMProjectFile) over the CAD engine: the
// `project` and `project_opener` the project reader needs, and the converter that the "pro" TIN
// loader uses.
#pragma once

#include "geo2/cad_loaders/project_reader.h"

#include <memory>
#include <string>

namespace Vexlo::cad::pro {

class engine_project_opener : public project_opener {
public:
    // Opens the project read-only in spirit: nothing is saved, and a missing file is not created
    // (null answer).
    std::unique_ptr<project> open(const std::string& path) override;
};

// A project reader over the engine, for register_cad_tin_loaders.
std::shared_ptr<project_converter> make_engine_project_converter();

} // namespace Vexlo::cad::pro
