// The line geoid models' CAD projects over the CAD engine's project adapter (CTMProjectFile).
// The program installs them once at start-up (InstallCadGeoidLineProjects); until then line
// models do not load.
#pragma once

#include "geodesy/heights/geoid_line.h"

class CCadGeoidLineProjects final : public CGeoidLineProjects {
public:
    // An existing project file, opened with its attribute definitions and without messages; null
    // for a file that does not exist (a missing project is never created here). A project the
    // engine could not open is returned with its non-zero status.
    std::unique_ptr<CGeoidLineProject> Open(const std::string& file) const override;
    std::unique_ptr<CGeoidLineProject> CreateScratch() const override;
};

// Installs the process's one CCadGeoidLineProjects (SetGeoidLineProjects).
void InstallCadGeoidLineProjects();
