// Parses the input as JSON text, looks members up with every typed helper, and writes the
// value back; a text that parses must parse again from what was written.
#include "serialization/json/json_helpers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_json_helpers {

namespace J = Vexlo::Json;

// Values along the deepest path, the innermost included (the reader's way of counting).
int depth(const ::Json::Value& value)
{
    int deepest = 0;
    if (value.isArray() || value.isObject()) {
        for (const ::Json::Value& child : value) {
            deepest = std::max(deepest, depth(child));
        }
    }
    return deepest + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_json_helpers;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ::Json::Value value;
    try {
        value = J::parse(text);
    } catch (const J::Parse_error&) {
        return 0;
    }
    const ::Json::Value* objects[] = {&value, nullptr};
    if (value.isObject() && !value.empty()) {
        objects[1] = &value[value.getMemberNames().front()];
    }
    for (const ::Json::Value* object : objects) {
        if (object == nullptr) {
            continue;
        }
        for (const char* name : {"a", "b", "", "x"}) {
            J::get_bool_or(*object, name, false);
            J::get_double_or(*object, name, 0);
            J::get_int_or(*object, name, 0);
            J::get_string_or(*object, name, "");
            J::get_double_optional(*object, name);
            try {
                J::get_int(*object, name);
            } catch (const J::Not_found&) {
            } catch (const J::Type_mismatch&) {
            }
        }
    }
    // Every value parse accepts writes to one line that parses again.
    const std::string written = J::write(value);
    if (written.find('\n') != std::string::npos) {
        __builtin_trap();
    }
    J::parse(written); // must not throw
    // A pair nests the value one level deeper: it reads back unless that passes the limit.
    const ::Json::Value wrapped = J::pair(value, J::empty_object());
    try {
        J::parse(J::write(wrapped));
    } catch (const J::Parse_error&) {
        if (depth(wrapped) <= J::max_parse_depth) {
            __builtin_trap();
        }
    }
    return 0;
}
