// Element searches over the streaming XML reader: find an element, step to the next one, and
// collect an element's text or an attribute while the reader moves through the document. The
// geodetic settings reader finds its root element and the root's attributes with them before it
// builds the document tree.
//
// Every function catches the reader's parse error and then answers false (read_text: the text
// collected so far). Character data means text events only; white space between elements is
// not text.
#pragma once

#include "serialization/xml/reader.h"

#include <cstdint>
#include <string>

namespace Vexlo::geo2 {

// Advances event by event to the next start tag whose name equals `name` exactly; false when
// the document ends first. End tags and attributes of that name do not count.
bool find_element(xml::reader& reader, const std::string& name);
// Advances to the next start tag; false when the document ends, or when the reader's depth
// (1 inside the root element) drops below `depth` first.
bool next_element(xml::reader& reader, int32_t depth);
// Clears both outputs, then visits the following start tags and stops at the first whose text
// (read_text) is not empty, giving its name and text; false when the document ends first.
bool next_text_element(xml::reader& reader, std::string& name, std::string& text);
// Clears the output; on a start tag, takes the attribute's value. True when it is not empty.
bool read_attribute(xml::reader& reader, const std::string& name, std::string& value);
// Clears the output; find_element, then read_text. True when the text is not empty.
bool read_element_text(xml::reader& reader, const std::string& name, std::string& text);
// The text of the current element, from the current event on: text events are joined, and the
// collection ends at an end tag, at a second start tag (a nested element, where the reader then
// stands), or at the end of the document.
std::string read_text(xml::reader& reader);

} // namespace Vexlo::geo2
