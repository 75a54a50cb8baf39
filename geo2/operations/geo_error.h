// Exceptions of the geo2 library. Its own messages begin with "geo2::error: ".
#pragma once

#include "geo2/items/position_item.h"

#include <stdexcept>
#include <string>

namespace Vexlo::geo2 {

class geo_error : public std::runtime_error {
public:
    explicit geo_error(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr const char* result_not_defined_text = "geo2::error: result not defined";

// A result that does not exist; carries the point it was asked for.
class undefined_result : public geo_error {
public:
    undefined_result(const std::string& message, const point3& p) : geo_error(message), point(p) {}
    point3 point;
};

class operation_error : public undefined_result {
public:
    using undefined_result::undefined_result;
    std::string text;
};

class operation;

// Thrown by a transformation operation that lacks the transform it needs.
class invalid_transformation : public operation_error {
public:
    invalid_transformation(const operation*, const point3& p) : operation_error(result_not_defined_text, p) {}
};

// Two neighbouring operations of a sequence that cannot be joined.
class invalid_sequence : public geo_error {
public:
    invalid_sequence(const operation*, const operation*)
        : geo_error("geo2::error: Cannot link two unrelated operations")
    {
    }
};

} // namespace Vexlo::geo2
