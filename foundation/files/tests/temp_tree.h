// A fresh temporary folder per test, removed again at its end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tree_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }
    // Creates a file with the given contents below the root (parents included); its full path.
    std::string file(const std::string& relative, const std::string& contents = "x")
    {
        const std::filesystem::path p = root_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << contents;
        return p.string();
    }
    std::string folder(const std::string& relative)
    {
        const std::filesystem::path p = root_ / relative;
        std::filesystem::create_directories(p);
        return p.string();
    }
    std::string at(const std::string& relative) const { return (root_ / relative).string(); }

    std::filesystem::path root_;
};
