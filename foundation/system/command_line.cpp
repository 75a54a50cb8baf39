/*
 * Converts between name and value maps and one text of --name="value" items. The enum-keyed
 * functions are thin layers over the string-keyed ones and translate through one table of key
 * texts. Formatting follows map order, so items come out sorted by name and not in the order they
 * were added.
 */
#include "foundation/system/command_line.h"

#include <stdexcept>

namespace {

// Indexed by the value of eCmdLineParamKey, so order and count must match the enumeration.
const char* const k_key_texts[] = {"mode", "database", "project-settings", "export-format"};
constexpr int32_t k_key_count = 4;
const char* const k_not_a_key = "Supplied argument is not part of eCmdLineParamKey";

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

void FormatCommandLineParameters(std::string& out, const CmdLineParameters& parameters)
{
    CmdLineArguments arguments;
    for (const auto& [key, value] : parameters) {
        if (key < 0 || key >= k_key_count) {
            out.clear();
            throw std::invalid_argument(k_not_a_key);
        }
        arguments[k_key_texts[key]] = value;
    }
    FormatCommandLineArguments(out, arguments);
}

void FormatCommandLineArguments(std::string& out, const CmdLineArguments& arguments)
{
    out.clear();
    for (const auto& [name, value] : arguments) {
        if (name.find('"') != std::string::npos || value.find('"') != std::string::npos) {
            out.clear();
            throw std::invalid_argument("One of the arguments names and/or values contains a quote (\")");
        }
        out += "--" + name + "=\"" + value + "\" ";
    }
    // Each item ends with a separating blank; this drops the last one. Values end in a quote, so
    // their own blanks are not touched.
    while (!out.empty() && is_space(out.back())) {
        out.pop_back();
    }
}

void ParseCommandLineArguments(CmdLineArguments& arguments, const std::string& text)
{
    arguments.clear();
    size_t pos = 0;
    while (pos + 2 <= text.size()) {
        const size_t dashes = text.find("--", pos);
        if (dashes == std::string::npos) {
            return;
        }
        const size_t name_start = dashes + 2;
        const size_t equals = text.find('=', name_start);
        if (equals == std::string::npos) {
            return;
        }
        std::string name = text.substr(name_start, equals - name_start);
        std::string value;
        // A quoted value may contain "--"; an unquoted one runs up to the next "--" and keeps
        // blanks before it. So --a=1 --b="x y" gives "1 " with its blank for a and "x y" for b. A
        // missing closing quote takes the rest of the text.
        if (equals + 1 < text.size() && text[equals + 1] == '"') {
            const size_t close = text.find('"', equals + 2);
            const size_t end = close == std::string::npos ? text.size() : close;
            value = text.substr(equals + 2, end - (equals + 2));
            pos = end;
        } else {
            const size_t next = text.find("--", equals + 1);
            const size_t end = next == std::string::npos ? text.size() : next;
            value = text.substr(equals + 1, end - (equals + 1));
            pos = end;
        }
        // A repeated name keeps its last value.
        arguments[name] = value;
    }
}

void ParseCommandLineParameters(CmdLineParameters& parameters, const std::string& text)
{
    CmdLineArguments arguments;
    ParseCommandLineArguments(arguments, text);
    // The caller's map is not cleared: keys absent from the text keep their earlier values, which
    // lets defaults be set beforehand.
    for (const auto& [name, value] : arguments) {
        try {
            parameters[CommandLineParamKeyFromName(name)] = value;
        } catch (const std::invalid_argument&) {
            // Names that are not key texts are skipped.
        }
    }
}

eCmdLineParamKey CommandLineParamKeyFromName(const std::string& name)
{
    for (int32_t i = 0; i < k_key_count; ++i) {
        if (name == k_key_texts[i]) {
            return static_cast<eCmdLineParamKey>(i);
        }
    }
    throw std::invalid_argument(k_not_a_key);
}
