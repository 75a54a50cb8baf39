// Archive byte fixtures, written at test time by tests/data/make_archive_fixtures.py.
#pragma once

#include <map>
#include <string>

// name (without ".bin") -> bytes; empty (with a test failure) when Python is not available.
const std::map<std::string, std::string>& archive_fixtures();
