// Test support: the set-up files that the independent Python writer makes, and a private
// folder for files and shared buffers of one test.
#pragma once

#include <gtest/gtest.h>

#include "testing/oracle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace setup_test {

// The folder of the fixtures that tests/data/make_setup_files.py writes (made once per test
// program); empty when the Python oracle is not available, kWriterFailed when it failed.
const std::string& FixtureFolder();
inline constexpr const char* kWriterFailed = "!writer-failed";

// Skips the test when the oracle is missing; fails it when the oracle failed.
#define SETUP_REQUIRE_FIXTURES()                                                                  \
    do {                                                                                          \
        VEXLO_REQUIRE_PYTHON();                                                                   \
        if (::setup_test::FixtureFolder().empty())                                                \
            GTEST_SKIP() << "the Python fixture writer is not available";                         \
        ASSERT_NE(::setup_test::FixtureFolder(), ::setup_test::kWriterFailed);                    \
    } while (0)

std::string Fixture(const std::string& name);

// The folder of the record images that tests/data/make_result_records.py writes; the same
// empty and failed markers as FixtureFolder.
const std::string& ResultRecordFolder();
#define RESULT_RECORDS_REQUIRED()                                                                 \
    do {                                                                                          \
        VEXLO_REQUIRE_PYTHON();                                                                   \
        if (::setup_test::ResultRecordFolder().empty())                                           \
            GTEST_SKIP() << "the Python record writer is not available";                          \
        ASSERT_NE(::setup_test::ResultRecordFolder(), ::setup_test::kWriterFailed);               \
    } while (0)
// The bytes of one image of that folder (name without ".bin").
std::vector<uint8_t> ResultRecord(const std::string& name);
std::vector<uint8_t> ReadBytes(const std::string& path);
// A fresh folder under /tmp removed at exit.
std::string TempFolder();

} // namespace setup_test
