// Engine attributes: the definition file and the values of records.
//
// Attribute definition file (text, UTF-8 or ASCII): a line "[Name]" starts a definition (name 1 to
// 63 characters), each following line "<field> <double|int|string>" adds a field (name 1 to 63
// characters, no blanks). Blank lines and lines starting with '#' or ';' are ignored. At most 256
// definitions of at most 64 fields each; a file of more than 1 MiB, any other line, or a field
// before the first definition is refused with kTmFormatError and changes nothing.
//
// Loading merges the file into the project's definitions: a definition of a name the project knows
// keeps its index and gains the fields it lacks (values stored by field index stay valid); a new
// name is appended.
#include "cad/engine/engine_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace Vexlo::TmEngine;

namespace {

constexpr size_t kMaxDefinitionFile = 1 << 20;
constexpr size_t kMaxDefinitions = 256;
constexpr size_t kMaxFields = 64;
// Leaves room for the terminator in the 64-byte name buffer that TM_AttribIndexName fills.
constexpr size_t kMaxAttrName = 63;

} // namespace

namespace Vexlo::TmEngine {

// Appends to out while reading and leaves what it has parsed there on failure, so a caller must
// discard out when the result is false. Fields go to out.back(), which makes the order of lines
// significant. Two headers of the same name give two entries here; TM_LoadAttribDefFile folds them
// together.
bool parse_attribute_definitions(const std::string& text, std::vector<AttributeDefinition>& out)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the line feed. With a carriage return left behind, an empty line
        // would not count as blank and a header would not end in its bracket.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#' || line[first] == ';') {
            continue;
        }
        // A non-blank character exists at this point, so the item has at least one character,
        // which front() and back() below need. A line of two blanks, "[A]" and one blank has first
        // 2 and last 4, giving a length of 3.
        const size_t last = line.find_last_not_of(" \t");
        const std::string item = line.substr(first, last - first + 1);
        if (item.front() == '[') {
            // Three characters are the shortest header with a name: "[A]" passes, "[]" does not.
            // The brackets are not counted as part of the name, so the longest item accepted has
            // 65 characters.
            if (item.back() != ']' || item.size() < 3 || item.size() - 2 > kMaxAttrName || out.size() >= kMaxDefinitions) {
                return false;
            }
            AttributeDefinition def;
            def.name = item.substr(1, item.size() - 2);
            out.push_back(def);
            continue;
        }
        if (out.empty() || out.back().fields.size() >= kMaxFields) {
            return false;
        }
        std::istringstream words(item);
        std::string name;
        std::string kind;
        std::string rest;
        // Exactly two words must be present, so the third read has to fail. "width double" passes,
        // while "width" alone and "width double mm" are refused.
        if (!(words >> name >> kind) || (words >> rest) || name.size() > kMaxAttrName) {
            return false;
        }
        AttributeField field;
        field.name = name;
        if (kind == "double") {
            field.kind = FieldKind::Double;
        } else if (kind == "int") {
            field.kind = FieldKind::Int;
        } else if (kind == "string") {
            field.kind = FieldKind::String;
        } else {
            return false;
        }
        // Names are compared exactly, so "Width" and "width" can both be fields of one definition,
        // but a repeated name is refused even with the same kind.
        if (out.back().find(name) >= 0) {
            return false;
        }
        out.back().fields.push_back(field);
    }
    return true;
}

} // namespace Vexlo::TmEngine

namespace {

// Looks up definition, field and record; fills the value slot (created when asked).
int32_t locate(int32_t definition, const char* name, int32_t record, FieldKind kind, bool create,
               AttributeValue*& value)
{
    // The first failed check decides the code. The pointer in value is set only with kTmOk, so
    // callers must test the code before they use it.
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (name == nullptr) {
        return kTmBadArgument;
    }
    if (definition < 0 || definition >= static_cast<int32_t>(p->definitions.size())) {
        return kTmNoAttribute;
    }
    Record* r = p->record(record);
    if (r == nullptr) {
        return kTmNoRecord;
    }
    const AttributeDefinition& def = p->definitions[static_cast<size_t>(definition)];
    const int32_t field = def.find(name);
    // The sign is tested before the index is used. A field of another kind is reported like a
    // missing one: reading an int field through TM_GetDblAttrib gives kTmNoAttribute, not a
    // converted number.
    if (field < 0 || def.fields[static_cast<size_t>(field)].kind != kind) {
        return kTmNoAttribute;
    }
    if (!create && !r->has_payload()) {
        return kTmNoAttribute; // reading: a record without a payload has no attribute values
    }
    // Values are keyed by definition index and then by field index, not by name. Reordering
    // definitions or fields would attach stored values to other names.
    auto inst = r->edit().attributes.find(definition);
    if (inst == r->edit().attributes.end()) {
        if (!create) {
            return kTmNoAttribute;
        }
        // A record gains every field of the definition at once, zero or empty.
        auto& fields = r->edit().attributes[definition];
        for (size_t f = 0; f < def.fields.size(); ++f) {
            fields[static_cast<int32_t>(f)] = AttributeValue{};
        }
        // Looked up again because inst still holds the end iterator from before the insertion.
        inst = r->edit().attributes.find(definition);
    }
    // A record that got its values before a later load added fields has no entry for the new ones.
    // The subscript adds a default entry in that case, on a read as well.
    value = &inst->second[field];
    if (create) {
        p->dirty = true;
    }
    return kTmOk;
}

} // namespace

int32_t TM_LoadAttribDefFile(const char* path)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (path == nullptr || *path == '\0') {
        return kTmBadArgument;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return kTmFileError;
    }
    std::string text;
    // One byte more than allowed is requested, so an oversized file shows itself when got reaches
    // 1,048,577. A file of exactly 1,048,576 bytes passes.
    text.resize(kMaxDefinitionFile + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    const auto got = static_cast<size_t>(in.gcount());
    if (got > kMaxDefinitionFile) {
        return kTmFormatError;
    }
    // Cuts off the zero bytes behind the data, which would otherwise be parsed as part of the
    // text.
    text.resize(got);
    std::vector<AttributeDefinition> parsed;
    if (!parse_attribute_definitions(text, parsed)) {
        return kTmFormatError;
    }
    // Changes go to a copy, so the early returns below leave the project's definitions as they
    // were. The move at the end is the only write to the project.
    std::vector<AttributeDefinition> merged = p->definitions;
    for (const AttributeDefinition& def : parsed) {
        // Looked up anew for each definition, since push_back can move the elements known points
        // to. Definitions added by this same load are found too.
        AttributeDefinition* known = nullptr;
        for (AttributeDefinition& m : merged) {
            if (m.name == def.name) {
                known = &m;
            }
        }
        if (known == nullptr) {
            merged.push_back(def);
            continue;
        }
        // Only missing fields are appended. If the project has A and B and the file lists B and C,
        // B keeps index 1 and C becomes index 2.
        for (const AttributeField& f : def.fields) {
            const int32_t at = known->find(f.name);
            if (at < 0) {
                known->fields.push_back(f);
            } else if (known->fields[static_cast<size_t>(at)].kind != f.kind) {
                return kTmFormatError; // a stored value would change its meaning
            }
        }
    }
    // The parser limits one file, but the merged list can still grow too long: 200 known
    // definitions and 100 new names give 300 and are refused.
    if (merged.size() > kMaxDefinitions) {
        return kTmLimit;
    }
    p->definitions = std::move(merged);
    return kTmOk;
}

int32_t TM_GetNumAttribDefs(int32_t* count)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (count == nullptr) {
        return kTmBadArgument;
    }
    *count = static_cast<int32_t>(p->definitions.size());
    return kTmOk;
}

// No buffer size is passed, so the caller must supply at least 64 bytes.
int32_t TM_AttribIndexName(int32_t index, char* name)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (name == nullptr) {
        return kTmBadArgument;
    }
    if (index < 0 || index >= static_cast<int32_t>(p->definitions.size())) {
        return kTmNoAttribute;
    }
    copy_text(name, 64, p->definitions[static_cast<size_t>(index)].name);
    return kTmOk;
}

// A valid definition that the record does not carry gives kTmOk with 0; kTmNoAttribute means that
// the definition index itself is out of range.
int32_t TM_RecHasAttribute(int32_t definition, int32_t record, int32_t* has)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (has == nullptr) {
        return kTmBadArgument;
    }
    if (definition < 0 || definition >= static_cast<int32_t>(p->definitions.size())) {
        return kTmNoAttribute;
    }
    const Record* r = p->record(record);
    if (r == nullptr) {
        return kTmNoRecord;
    }
    *has = r->data().attributes.count(definition) != 0 ? 1 : 0;
    return kTmOk;
}

// The unnamed int32_t is ignored, and *value stays unchanged on failure.
int32_t TM_GetDblAttrib(int32_t definition, const char* name, int32_t record, int32_t, double* value)
{
    if (value == nullptr) {
        return kTmBadArgument;
    }
    AttributeValue* v = nullptr;
    const int32_t code = locate(definition, name, record, FieldKind::Double, false, v);
    if (code == kTmOk) {
        *value = v->d;
    }
    return code;
}

int32_t TM_GetIntAttrib(int32_t definition, const char* name, int32_t record, int32_t, int32_t* value)
{
    if (value == nullptr) {
        return kTmBadArgument;
    }
    AttributeValue* v = nullptr;
    const int32_t code = locate(definition, name, record, FieldKind::Int, false, v);
    if (code == kTmOk) {
        *value = v->i;
    }
    return code;
}

int32_t TM_PutDblAttrib(int32_t definition, const char* name, int32_t record, int32_t, double value)
{
    // NaN and infinities are refused before locate runs, so a bad value neither creates attribute
    // values nor marks the project as changed.
    if (!std::isfinite(value)) {
        return kTmBadArgument;
    }
    AttributeValue* v = nullptr;
    const int32_t code = locate(definition, name, record, FieldKind::Double, true, v);
    if (code == kTmOk) {
        v->d = value;
    }
    return code;
}

int32_t TM_PutIntAttrib(int32_t definition, const char* name, int32_t record, int32_t, int32_t value)
{
    AttributeValue* v = nullptr;
    const int32_t code = locate(definition, name, record, FieldKind::Int, true, v);
    if (code == kTmOk) {
        v->i = value;
    }
    return code;
}

int32_t TM_GetStringAttrib(int32_t definition, const char* name, int32_t record, int32_t, int32_t size, char* text)
{
    if (text == nullptr || size < 1) {
        return kTmBadArgument;
    }
    AttributeValue* v = nullptr;
    const int32_t code = locate(definition, name, record, FieldKind::String, false, v);
    if (code == kTmOk) {
        // size counts the terminator, and a longer value is cut without an error: size 4 turns
        // "abcdef" into "abc".
        copy_text(text, static_cast<size_t>(size), v->s);
    }
    return code;
}

int32_t TM_PutStringAttrib(int32_t definition, const char* name, int32_t record, int32_t, int32_t size,
                           const char* text)
{
    if (text == nullptr || size < 1) {
        return kTmBadArgument;
    }
    AttributeValue* v = nullptr;
    const int32_t code = locate(definition, name, record, FieldKind::String, true, v);
    if (code == kTmOk) {
        // size counts the terminator here too, and strnlen does not read past the bound. With size
        // 5, "abcdef" is stored as "abcd" unless kStringAttributeMax is smaller; size 1 stores an
        // empty string.
        v->s.assign(text, strnlen(text, static_cast<size_t>(std::min(size - 1, kStringAttributeMax))));
    }
    return code;
}

int32_t TM_GetAttribBuffer(int32_t definition, int32_t record, int32_t, int32_t size, void* buffer)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (buffer == nullptr || size < 0) {
        return kTmBadArgument;
    }
    if (definition < 0 || definition >= static_cast<int32_t>(p->definitions.size())) {
        return kTmNoAttribute;
    }
    const Record* r = p->record(record);
    if (r == nullptr) {
        return kTmNoRecord;
    }
    const auto inst = r->data().attributes.find(definition);
    if (inst == r->data().attributes.end()) {
        return kTmNoAttribute;
    }
    const AttributeDefinition& def = p->definitions[static_cast<size_t>(definition)];
    // Layout: natural alignment of each field, size rounded up to 8.
    std::vector<uint8_t> packed;
    // Fields are packed in definition order. For an int, a double and a string, the int takes
    // bytes 0 to 3, the double 8 to 15 and the string 16 to 271, 272 bytes in all.
    for (size_t f = 0; f < def.fields.size(); ++f) {
        const AttributeField& field = def.fields[f];
        const auto v = inst->second.find(static_cast<int32_t>(f));
        // A field added to the definition after the record got its values has no entry. Packing a
        // default keeps the offsets of later fields the same for each record.
        const AttributeValue value = v == inst->second.end() ? AttributeValue{} : v->second;
        if (field.kind == FieldKind::Double) {
            // The integer division rounds the offset up to a multiple of 8: 4 becomes 11 / 8 * 8 =
            // 8, and 8 stays 8. resize fills the gap with zeros.
            packed.resize((packed.size() + 7) / 8 * 8);
            uint8_t bytes[8];
            std::memcpy(bytes, &value.d, 8);
            packed.insert(packed.end(), bytes, bytes + 8);
        } else if (field.kind == FieldKind::Int) {
            packed.resize((packed.size() + 3) / 4 * 4);
            uint8_t bytes[4];
            std::memcpy(bytes, &value.i, 4);
            packed.insert(packed.end(), bytes, bytes + 4);
        } else {
            // A string takes 256 bytes whatever its length, with at most 255 bytes of text, so at
            // least one zero follows it. It needs no padding in front.
            uint8_t bytes[256] = {};
            std::memcpy(bytes, value.s.data(), std::min<size_t>(value.s.size(), 255));
            packed.insert(packed.end(), bytes, bytes + 256);
        }
    }
    packed.resize((packed.size() + 7) / 8 * 8);
    // Tested before the copy, so a buffer that is too small stays untouched. In a larger one the
    // bytes past the packed size keep their content.
    if (static_cast<size_t>(size) < packed.size()) {
        return kTmBadArgument;
    }
    std::memcpy(buffer, packed.data(), packed.size());
    return kTmOk;
}
