// A pull reader over Expat: the caller asks for the next event and then looks at the current
// node. Expat pushes its events through handlers; each handler suspends the parser, so a
// request resumes it only when no event it delivered is still waiting. Input is fed to Expat
// in blocks of 1024 bytes. Text is UTF-8, with references replaced and line ends normalised
// as Expat delivers them. Names in a namespace arrive as "uri|local".
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>

namespace Vexlo::xml {

class reader {
public:
    enum event_type : int32_t {
        attribute = 0,
        comment = 2,
        element = 5,
        end_element = 6,
        none = 10,
        processing_instruction = 12,
        text = 14,
        whitespace = 15, // character data of tab, line feed, carriage return and space only
        xml_declaration = 16,
    };

    // Any error Expat reports; line and column where it stopped. The reader is unusable after.
    class parse_error : public std::runtime_error {
    public:
        parse_error(int32_t line_, int32_t column_)
            : std::runtime_error("xml parse error"), line(line_), column(column_) {}
        int32_t line;
        int32_t column;
    };

    // An attribute that does not exist was asked for by name or index.
    class attribute_out_of_range : public std::invalid_argument {
    public:
        attribute_out_of_range() : std::invalid_argument("xml::reader::get_attribute: index out of range") {}
    };

    // The stream is not owned and must outlive the reader.
    explicit reader(std::istream& input);
    ~reader();
    reader(const reader&) = delete;
    reader& operator=(const reader&) = delete;

    // Advances to the next event; false at the end of the input. May return true with the
    // event none when a block of input completed no event: callers pass over those.
    // Throws parse_error on malformed input.
    bool next();

    event_type event() const;
    // Start tags increment it, end tags decrement it.
    int32_t depth() const;

    // The attribute's name; the local name of an element, end tag or the target of an
    // instruction; "xml" on the declaration; otherwise empty.
    std::string local_name() const;
    // As local_name, but "uri:local" for an element or end tag in a namespace.
    std::string name() const;
    // The namespace URI of the last element event.
    std::string namespace_uri() const;
    // The attribute's value; the text of a comment, instruction, text or whitespace; on the
    // declaration version="V" encoding="E" (each part only when known); otherwise empty.
    std::string value() const;
    bool has_value() const;

    // An attribute list is current from a start tag until the next character data, comment or
    // end tag (an empty list counts).
    bool has_attributes() const;
    uint32_t attribute_count() const;
    // Each move makes the event attribute when it succeeds.
    bool move_to_attribute(uint32_t index);
    bool move_to_attribute(const std::string& name);
    bool move_to_attribute(const std::string& namespace_part, const std::string& local);
    bool move_to_first_attribute(); // only on element
    bool move_to_next_attribute();  // only on attribute
    bool move_to_element();         // from attribute back to element
    // Values without moving; attribute_out_of_range when absent. The two-part form looks up
    // the name "namespace_part:local".
    std::string get_attribute(const std::string& name) const;
    std::string get_attribute(uint32_t index) const;
    std::string get_attribute(const std::string& namespace_part, const std::string& local) const;

    // The input stream's end-of-file state.
    bool eof() const;
    char quote_char() const { return '"'; }
    // Stays on text, else reads on to the next text event; none when the input ends first.
    event_type skip_to_text();

    struct state; // the parser state the Expat handlers fill

private:
    std::istream* input_;
    std::unique_ptr<state> state_;
};

} // namespace Vexlo::xml
