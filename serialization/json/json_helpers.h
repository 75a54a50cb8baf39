// A thin layer over jsoncpp: parse text or throw, write compact text, and typed member
// lookups that fall back to a default or throw a typed error. A member of the wrong type
// counts as absent. A lookup in a value that is not an object finds no member (jsoncpp
// itself would throw a logic error there).
#pragma once

#include <json/value.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace Vexlo::Json {

// "could not parse JSON: " and jsoncpp's formatted error messages; keeps the text that failed.
class Parse_error : public std::runtime_error {
public:
    Parse_error(const std::string& messages, std::string text);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// "element is not of type " and the expected type's name ("integer").
class Type_mismatch : public std::runtime_error {
public:
    explicit Type_mismatch(const std::string& type_name);
};

// "field <name> could not be found".
class Not_found : public std::runtime_error {
public:
    explicit Not_found(const std::string& name);
};

// The deepest nesting parse accepts (jsoncpp's reader limit): counted in values along the
// deepest path, the innermost value included, so 1000 nested empty arrays parse and 1000
// nested arrays around a number do not.
inline constexpr int max_parse_depth = 1000;

// Parses with jsoncpp's default reader (comments allowed and collected). Malformed text, and
// text nested deeper than max_parse_depth, throws Parse_error.
::Json::Value parse(const std::string& text);

// One line of compact text without a line feed at its end.
std::string write(const ::Json::Value& value);

bool get_bool_or(const ::Json::Value& object, const std::string& name, bool fallback);
// Present when numeric (an integer or a real).
double get_double_or(const ::Json::Value& object, const std::string& name, double fallback);
// A whole number within the int32 range (a real without fraction included); throws
// Type_mismatch("integer") for a present member of another kind and Not_found when absent.
int32_t get_int(const ::Json::Value& object, const std::string& name);
int32_t get_int_or(const ::Json::Value& object, const std::string& name, int32_t fallback);
std::string get_string_or(const ::Json::Value& object, const std::string& name, const std::string& fallback);
// The number when the member is present and numeric, nothing otherwise.
std::optional<double> get_double_optional(const ::Json::Value& object, const std::string& name);

// An array of exactly the two values, in that order.
::Json::Value pair(const ::Json::Value& first, const ::Json::Value& second);
// An object with no members.
::Json::Value empty_object();

} // namespace Vexlo::Json
