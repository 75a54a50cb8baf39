// The independent encoder of tests/data/surveyconfig_oracle.py (Python's struct, written from
// the stored layouts) and Python's json module as the judge of the systems' JSON documents.
// Tests that need Python fail when it is missing (skip with VEXLO_ALLOW_MISSING_ORACLES=1).
#pragma once

#include "serialization/byte_vector.h"
#include "serialization/byte_vector_archive.h"
#include "serialization/json/json_helpers.h"
#include "serialization/tests/archive_test_helpers.h"
#include "serialization/tests/json_oracle.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace surveyconfig_test {

inline std::string script_path()
{
    return std::string(VEXLO_TEST_DATA_DIR) + "/surveyconfig_oracle.py";
}

// The oracle's output; null when there is no Python to run it.
inline const ::Json::Value* oracle()
{
    return archive_test::json_oracle(script_path());
}

#define REQUIRE_ORACLE() REQUIRE_JSON_ORACLE(surveyconfig_test::oracle())

using archive_test::from_hex;
using archive_test::hex;
using archive_test::read_all;
using archive_test::read_failure;
using archive_test::written;

// One of the oracle's stored forms; an unknown name is a test error.
inline Vexlo::ByteVector record(const std::string& name)
{
    return archive_test::oracle_record(*oracle(), name);
}

inline std::pair<int32_t, std::string> failure(int32_t code, const std::string& message)
{
    return {code, archive_test::failure_text(code, message)};
}

// Python's verdict on a JSON text: "ok" when json.loads of the text equals the oracle's
// expected document of that name, else what differs.
inline std::string python_json_verdict(const std::string& name, const std::string& text)
{
    ::oracle::TempFile document(".json", text);
    const std::string script = "import json, sys\n"
                               "sys.path.insert(0, '" + std::string(VEXLO_TEST_DATA_DIR) + "')\n"
                               "import surveyconfig_oracle as o\n"
                               "expected = o.documents()['" + name + "']\n"
                               "got = json.load(open('" + document.path() + "'))\n"
                               "if got == expected:\n"
                               "    print('ok', end='')\n"
                               "else:\n"
                               "    keys = sorted(set(got) | set(expected))\n"
                               "    print('; '.join('%s: %r != %r' % (k, got.get(k), expected.get(k))\n"
                               "                    for k in keys if got.get(k) != expected.get(k)), end='')\n";
    return ::oracle::python(script);
}

} // namespace surveyconfig_test
