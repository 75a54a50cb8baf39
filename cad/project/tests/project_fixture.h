// A scratch folder per test and a project in it, opened with the attribute definitions that the
// build copies beside the test program.
#pragma once

#include "cad/engine/engine_model.h"
#include "cad/project/tm_project_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

class ProjectFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Vexlo::TmEngine::reset_engine();
        CTMProjectFile::SetAttributeFolder("");
        CTMProjectFile::SetConfirmation(nullptr);
        dir = std::filesystem::temp_directory_path() /
              ("cad_project_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        project.reset();
        CTMProjectFile::SetAttributeFolder("");
        CTMProjectFile::SetConfirmation(nullptr);
        std::filesystem::remove_all(dir);
    }
    // Opens (creates in memory) dir/name with attributes and the "SURVEYLINES" layer.
    CTMProjectFile& open(const std::string& name = "p.pro", BOOL attributes = TRUE)
    {
        project.reset();
        project = std::make_unique<CTMProjectFile>(path(name).c_str(), attributes, TRUE, TRUE);
        EXPECT_EQ(project->m_nStatus, 0) << project->m_strMessage.GetString();
        return *project;
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // A SET through NewLine on the current layer.
    int32_t line(std::vector<double> x, std::vector<double> y, const char* name = "L")
    {
        std::vector<double> z(x.size(), 0.0);
        return project->NewLine(x.data(), y.data(), z.data(), static_cast<int32_t>(x.size()), name, -1, -1);
    }

    std::filesystem::path dir;
    std::unique_ptr<CTMProjectFile> project;
};
