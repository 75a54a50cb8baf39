// The line geoid models' CAD projects over the CAD engine's project adapter (CTMProjectFile).
// The program installs them once at start-up (InstallCadGeoidLineProjects); until then line
// models do not load.
#pragma once

#include "geodesy/heights/geoid_line.h"

#include <string>

class CCadGeoidLineProjects final : public CGeoidLineProjects {
public:
    // `application` names the program's settings key: the river-profile import reads its
    // settings from "<application>\Settings\Profil2000" of the current user.
    explicit CCadGeoidLineProjects(std::string application) : m_sApplication(std::move(application)) {}
    // An existing project file, opened with its attribute definitions and without messages; null
    // for a file that does not exist (a missing project is never created here). A project the
    // engine could not open is returned with its non-zero status.
    std::unique_ptr<CGeoidLineProject> Open(const std::string& file) const override;
    std::unique_ptr<CGeoidLineProject> CreateScratch() const override;

private:
    std::string m_sApplication;
};

// Installs the process's CCadGeoidLineProjects for the program `application` (SetGeoidLineProjects);
// a later call replaces it.
void InstallCadGeoidLineProjects(const std::string& application);
