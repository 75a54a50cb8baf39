// The project reader's projects over the CAD engine's project adapter.
#pragma once

#include "cad/geodesy_adapters/project_reader.h"

namespace Vexlo::cad::pro {

// Opens CAD project files with their attribute definitions and without creating anything: a path
// that does not name a readable project gives null. One project is open per process at a time.
class engine_project_opener : public project_opener {
public:
    std::unique_ptr<project> open(const std::string& path) override;
};

} // namespace Vexlo::cad::pro
