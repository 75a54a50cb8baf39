/*
 * Puts JsonCpp behind a few functions with exceptions of their own. parse gives a value or throws
 * Parse_error, and write turns a value back into text. The getters look their field up through one
 * helper that answers null both for an absent name and for a value that is no object. get_int
 * turns that null into Not_found, while the others give the fallback or an empty optional, for a
 * wrong type too.
 */
#include "serialization/json/json_helpers.h"

#include <json/reader.h>
#include <json/writer.h>

namespace Vexlo::Json {

Parse_error::Parse_error(const std::string& messages, std::string text)
    : std::runtime_error("could not parse JSON: " + messages), text_(std::move(text))
{
}

Type_mismatch::Type_mismatch(const std::string& type_name)
    : std::runtime_error("element is not of type " + type_name)
{
}

Not_found::Not_found(const std::string& name)
    : std::runtime_error("field " + name + " could not be found")
{
}

::Json::Value parse(const std::string& text)
{
    ::Json::Reader reader;
    ::Json::Value value;
    bool ok = false;
    try {
        // The reader's default features accept a bare value as the whole text, such as 3.5 or
        // null.
        ok = reader.parse(text, value, true);
    } catch (const ::Json::Exception& e) {
        // The reader throws instead of reporting when the nesting is too deep.
        throw Parse_error(e.what(), text);
    }
    if (!ok) {
        throw Parse_error(reader.getFormattedErrorMessages(), text);
    }
    return value;
}

std::string write(const ::Json::Value& value)
{
    ::Json::FastWriter writer;
    // FastWriter otherwise ends its text with a newline.
    writer.omitEndingLineFeed();
    return writer.write(value);
}

namespace {

// The member, or null when absent or when the value is no object.
const ::Json::Value* member(const ::Json::Value& object, const std::string& name)
{
    // The type is tested first because JsonCpp's isMember raises an error on arrays, numbers and
    // strings. The pointer returned below points into object and is good only while that lives
    // unchanged.
    if (!object.isObject() || !object.isMember(name)) {
        return nullptr;
    }
    return &object[name];
}

} // namespace

bool get_bool_or(const ::Json::Value& object, const std::string& name, bool fallback)
{
    const ::Json::Value* m = member(object, name);
    return m && m->isBool() ? m->asBool() : fallback;
}

double get_double_or(const ::Json::Value& object, const std::string& name, double fallback)
{
    const ::Json::Value* m = member(object, name);
    // JsonCpp's isDouble also accepts whole numbers, so a stored 3 is returned as 3.0.
    return m && m->isDouble() ? m->asDouble() : fallback;
}

int32_t get_int(const ::Json::Value& object, const std::string& name)
{
    const ::Json::Value* m = member(object, name);
    if (m == nullptr) {
        throw Not_found(name);
    }
    // isInt looks at the value as well as the type: 4.0 passes, while 4.5 and 2147483648 are a
    // mismatch.
    if (!m->isInt()) {
        throw Type_mismatch("integer");
    }
    return m->asInt();
}

int32_t get_int_or(const ::Json::Value& object, const std::string& name, int32_t fallback)
{
    const ::Json::Value* m = member(object, name);
    // A number outside the 32-bit range gives the fallback, not a truncated value.
    return m && m->isInt() ? m->asInt() : fallback;
}

std::string get_string_or(const ::Json::Value& object, const std::string& name, const std::string& fallback)
{
    const ::Json::Value* m = member(object, name);
    return m && m->isString() ? m->asString() : fallback;
}

std::optional<double> get_double_optional(const ::Json::Value& object, const std::string& name)
{
    const ::Json::Value* m = member(object, name);
    if (m && m->isDouble()) {
        return m->asDouble();
    }
    return std::nullopt;
}

::Json::Value pair(const ::Json::Value& first, const ::Json::Value& second)
{
    ::Json::Value array(::Json::arrayValue);
    array.append(first);
    array.append(second);
    return array;
}

::Json::Value empty_object()
{
    return ::Json::Value(::Json::objectValue);
}

} // namespace Vexlo::Json
