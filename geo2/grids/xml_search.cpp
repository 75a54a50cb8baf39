/*
 * Moves a streaming XML reader through a document and picks out tags, attributes and text on the
 * way. Each search starts where the previous call left the reader, so the order of calls decides
 * what can still be found. Two private helpers do the stepping and text gathering and let parse
 * errors through; the public functions catch these and answer false or hand back the text gathered
 * so far.
 */
#include "geo2/grids/xml_search.h"

namespace Vexlo::geo2 {

namespace {

// Moves to the next start tag; false at the end of the document.
bool advance_to_start(xml::reader& reader)
{
    while (reader.next()) {
        if (reader.event() == xml::reader::element) {
            return true;
        }
    }
    return false;
}

// read_text without catching; `text` keeps what was collected when the reader throws.
void collect_text(xml::reader& reader, std::string& text)
{
    // The current event is examined before the reader moves, so on an element's own start tag that
    // tag counts as the first and a nested one as the second.
    int starts = 0;
    do {
        switch (reader.event()) {
        case xml::reader::element:
            if (++starts == 2) {
                return;
            }
            break;
        case xml::reader::end_element:
            return;
        case xml::reader::text:
            text += reader.value();
            break;
        default:
            break;
        }
    } while (reader.next());
}

} // namespace

bool find_element(xml::reader& reader, const std::string& name)
{
    try {
        while (advance_to_start(reader)) {
            if (reader.local_name() == name) {
                return true;
            }
        }
    } catch (const xml::reader::parse_error&) {
    }
    return false;
}

bool next_element(xml::reader& reader, int32_t depth)
{
    try {
        while (reader.next()) {
            // Depth is tested before the event type, so a start tag above the wanted level ends
            // the search instead of being returned.
            if (reader.depth() < depth) {
                return false;
            }
            if (reader.event() == xml::reader::element) {
                return true;
            }
        }
    } catch (const xml::reader::parse_error&) {
    }
    return false;
}

bool next_text_element(xml::reader& reader, std::string& name, std::string& text)
{
    name.clear();
    text.clear();
    try {
        // False means the reader already stands on an unvisited start tag, which another advance
        // would skip.
        bool advance = true;
        for (;;) {
            if (advance && !advance_to_start(reader)) {
                return false;
            }
            std::string element_name = reader.local_name();
            std::string element_text;
            collect_text(reader, element_text);
            if (!element_text.empty()) {
                name = std::move(element_name);
                text = std::move(element_text);
                return true;
            }
            // A nested element stopped the collection: the reader stands on its start tag.
            advance = reader.event() != xml::reader::element;
        }
    } catch (const xml::reader::parse_error&) {
    }
    return false;
}

bool read_attribute(xml::reader& reader, const std::string& name, std::string& value)
{
    value.clear();
    if (reader.event() != xml::reader::element || !reader.has_attributes()) {
        return false;
    }
    try {
        value = reader.get_attribute(name);
    } catch (const xml::reader::attribute_out_of_range&) {
        value.clear();
    }
    // An attribute that is present but empty answers false, just like a missing one.
    return !value.empty();
}

bool read_element_text(xml::reader& reader, const std::string& name, std::string& text)
{
    text.clear();
    if (!find_element(reader, name)) {
        return false;
    }
    text = read_text(reader);
    return !text.empty();
}

std::string read_text(xml::reader& reader)
{
    // Declared outside the try block so that text gathered before a parse error is still returned.
    std::string text;
    try {
        collect_text(reader, text);
    } catch (const xml::reader::parse_error&) {
    }
    return text;
}

} // namespace Vexlo::geo2
