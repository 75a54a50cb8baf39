// The independent encoder of tests/data/spd2_oracle.py (Python's struct, math, uuid, hashlib
// and numpy's float32, written from the record layouts), run once per test program. Tests that
// need it fail when Python is missing (skip with VEXLO_ALLOW_MISSING_ORACLES=1).
#pragma once

#include "foundation/archive/archive.h"
#include "serialization/byte_vector.h"
#include "serialization/byte_vector_archive.h"
#include "serialization/json/json_helpers.h"
#include "serialization/tests/archive_test_helpers.h"
#include "serialization/tests/json_oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace spd2_test {

// The oracle's JSON output; null when there is no Python to run it.
inline const ::Json::Value* oracle()
{
    return archive_test::json_oracle(std::string(VEXLO_TEST_DATA_DIR) + "/spd2_oracle.py");
}

#define REQUIRE_ORACLE() REQUIRE_JSON_ORACLE(spd2_test::oracle())

using archive_test::from_hex;
using archive_test::hex;
using archive_test::read_all;
using archive_test::read_failure;
using archive_test::failure_text;
using archive_test::written;

// One of the oracle's record fixtures; an unknown name is a test error.
inline Vexlo::ByteVector record(const std::string& name)
{
    return archive_test::oracle_record(*oracle(), name);
}

// A double written by Python's repr ("inf" and "nan" included).
inline double real(const ::Json::Value& value)
{
    return std::stod(value.asString());
}

} // namespace spd2_test
