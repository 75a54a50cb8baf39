// An independent encoder written in Python that prints one JSON document: the stored forms it
// builds under "records" (hex texts) and whatever else its tests compare. Each script runs once
// per test program; a test that needs it fails when Python is missing (skips with
// VEXLO_ALLOW_MISSING_ORACLES=1, see testing/oracle.h).
#pragma once

#include "serialization/byte_vector.h"
#include "serialization/json/json_helpers.h"
#include "serialization/tests/archive_test_helpers.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

namespace archive_test {

// The parsed output of the oracle script at `path`; null when there is no Python to run it.
// A script that fails throws, on every call, so each test that needs it fails.
inline const ::Json::Value* json_oracle(const std::string& path)
{
    if (!vexlo_test::program_available(vexlo_test::python3())) {
        return nullptr;
    }
    static std::map<std::string, ::Json::Value> outputs;
    auto found = outputs.find(path);
    if (found == outputs.end()) {
        found = outputs
                    .emplace(path, Vexlo::Json::parse(::oracle::run(std::string("'") + vexlo_test::python3() + "' '" +
                                                                    path + "'")))
                    .first;
    }
    return &found->second;
}

// One of the oracle's stored forms; an unknown name is a test error.
inline Vexlo::ByteVector oracle_record(const ::Json::Value& oracle, const std::string& name)
{
    const ::Json::Value& records = oracle["records"];
    if (!records.isMember(name)) {
        throw std::runtime_error("the oracle has no record " + name);
    }
    return from_hex(records[name].asString());
}

} // namespace archive_test

// Ends the test when Python is missing (a failure, or a skip with VEXLO_ALLOW_MISSING_ORACLES=1)
// and fails it when `oracle` (a json_oracle result) is null all the same.
#define REQUIRE_JSON_ORACLE(oracle)                                                                         \
    do {                                                                                                    \
        VEXLO_REQUIRE_PYTHON();                                                                             \
        if ((oracle) == nullptr) {                                                                          \
            GTEST_FAIL() << "no python3 to run the independent encoder";                                    \
        }                                                                                                   \
    } while (0)
