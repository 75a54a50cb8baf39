/*
 * Turns Expat's callbacks into events that the caller pulls one at a time. The handlers in state
 * copy what Expat reports into a queue and suspend the parser; next() hands out the oldest queued
 * event, and when the queue is empty it resumes the parser or feeds it another block of the
 * stream. take_next moves an event into the state's fields, which the accessors read. The
 * attribute calls just move a cursor over the current start tag's copied list, switching the event
 * between element and attribute without touching the parser.
 */
#include "serialization/xml/reader.h"

#include <expat.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <new>
#include <utility>
#include <vector>

namespace Vexlo::xml {

namespace {
// Bytes asked for per read. next() also takes a read shorter than this as the end of the input.
constexpr int input_block = 1024;
}

// Expat keeps this object's address as its user data, so the object must stay in place for as long
// as the parser lives.
struct reader::state {
    // One event as a handler saw it. Expat stops at the next token boundary after a handler
    // suspends it, which is one event in a plain document; around internal entity references
    // it can deliver a few more events first (text, then the next start or end tag), and the
    // end of an empty element always follows its start. Events are therefore queued and
    // handed out one per request, so that none is overwritten by the next.
    struct pending {
        event_type type = none;
        std::string name; // qualified name of a tag, target of an instruction
        std::string value;
        std::vector<std::pair<std::string, std::string>> attributes;
    };

    // Owned here but freed by the reader's destructor.
    XML_Parser parser = nullptr;
    char buffer[input_block];
    std::deque<pending> queue;

    std::string local_name;
    std::string namespace_uri;
    // The current start tag's attributes (name, value), copied out of Expat.
    std::vector<std::pair<std::string, std::string>> attributes;
    bool have_attributes = false;
    // Index into attributes, meaningful while event is attribute; move_to_attribute checks it
    // against the size before storing it.
    uint32_t attribute_cursor = 0;
    std::string value;
    // Elements open after the current event, so an element counts itself at its start and not at
    // its end.
    int32_t depth = 0;
    event_type event = none;

    std::string ns_prefix; // the namespace declaration last seen
    std::string ns_uri;
    std::string version; // of the XML declaration
    std::string encoding;
    int32_t standalone = -1;

    // Every prefix ever declared (the empty prefix for a default namespace) and its URI.
    std::map<std::string, std::string> namespaces{
        {"xml", "http://www.w3.org/XML/1998/namespace"},
        {"xmlns", "http://www.w3.org/2000/xmlns/"},
    };

    void drop_attributes()
    {
        attributes.clear();
        have_attributes = false;
        attribute_cursor = 0;
    }

    // Hands control back to next() once the current handler returns.
    void suspend()
    {
        XML_ParsingStatus status;
        XML_GetParsingStatus(parser, &status);
        // Several handlers can run before Expat really stops, and stopping a parser that is
        // already suspended is an error, so the request is made once.
        if (status.parsing != XML_SUSPENDED) {
            // XML_TRUE asks for a stop that can be resumed; otherwise the parse would be aborted.
            XML_StopParser(parser, XML_TRUE);
        }
    }

    void push(pending&& p)
    {
        queue.push_back(std::move(p));
        suspend();
    }

    void split_name(const std::string& qualified)
    {
        // The bar is the separator given to XML_ParserCreateNS: urn:n|b becomes urn:n and b. A
        // name without one clears the namespace, so that of an earlier tag does not linger.
        const size_t bar = qualified.find('|');
        if (bar == std::string::npos) {
            namespace_uri.clear();
            local_name = qualified;
        } else {
            namespace_uri = qualified.substr(0, bar);
            local_name = qualified.substr(bar + 1);
        }
    }

    static bool blank(const std::string& text)
    {
        return std::all_of(text.begin(), text.end(),
                           [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; });
    }

    // Makes the oldest queued event the current one.
    void take_next()
    {
        // The queue must not be empty here; next() checks it before each call.
        pending p = std::move(queue.front());
        queue.pop_front();
        switch (p.type) {
        case element:
            split_name(p.name);
            attributes = std::move(p.attributes);
            have_attributes = true;
            attribute_cursor = 0;
            value.clear();
            // Depth changes when the event is handed out, not in the handler. For <a/> both events
            // may be queued together, and counting in the handlers would already show 0 at the
            // start tag.
            ++depth;
            break;
        case end_element:
            split_name(p.name);
            --depth;
            drop_attributes();
            value.clear();
            break;
        case text:
        case whitespace:
        case comment:
            drop_attributes();
            local_name.clear();
            value = std::move(p.value);
            break;
        case processing_instruction:
            local_name = std::move(p.name);
            value = std::move(p.value);
            break;
        default:
            break;
        }
        event = p.type;
    }

    [[noreturn]] void throw_parse_error() const
    {
        // XML_Size is unsigned and can be wider than the public 32-bit fields, so larger positions
        // are held at 2147483647.
        const auto clamp = [](XML_Size n) {
            return static_cast<int32_t>(std::min<XML_Size>(n, std::numeric_limits<int32_t>::max()));
        };
        throw parse_error(clamp(XML_GetCurrentLineNumber(parser)), clamp(XML_GetCurrentColumnNumber(parser)));
    }

    // The cast must match the type passed to XML_SetUserData in the constructor.
    static state& of(void* user) { return *static_cast<state*>(user); }

    static void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char** atts)
    {
        pending p{element, name, {}, {}};
        // Expat passes a null-terminated array of alternating names and values that is valid
        // during the callback alone, hence the copies.
        for (const XML_Char** a = atts; a && a[0] && a[1]; a += 2) {
            p.attributes.emplace_back(a[0], a[1]);
        }
        of(user).push(std::move(p));
    }

    static void XMLCALL on_end(void* user, const XML_Char* name)
    {
        of(user).push(pending{end_element, name, {}, {}});
    }

    static void XMLCALL on_characters(void* user, const XML_Char* data, int length)
    {
        state& s = of(user);
        // The data has no terminating zero, so the length has to be used.
        const std::string piece(data, static_cast<size_t>(length));
        // Adjacent pieces of character data in one round (converted text of another input
        // encoding, or text on both sides of an entity's end) make one event.
        if (!s.queue.empty() && (s.queue.back().type == text || s.queue.back().type == whitespace)) {
            s.queue.back().value += piece;
            // The type is decided again on the joined text: a blank piece followed by x turns from
            // whitespace into text.
            s.queue.back().type = blank(s.queue.back().value) ? whitespace : text;
            s.suspend();
            return;
        }
        s.push(pending{blank(piece) ? whitespace : text, {}, piece, {}});
    }

    static void XMLCALL on_comment(void* user, const XML_Char* data)
    {
        of(user).push(pending{comment, {}, data ? data : "", {}});
    }

    static void XMLCALL on_instruction(void* user, const XML_Char* target, const XML_Char* data)
    {
        of(user).push(pending{processing_instruction, target ? target : "", data ? data : "", {}});
    }

    static void XMLCALL on_namespace_start(void* user, const XML_Char* prefix, const XML_Char* uri)
    {
        state& s = of(user);
        s.ns_prefix = prefix ? prefix : "";
        s.ns_uri = uri ? uri : "";
        // A prefix declared again takes the new URI, and on_namespace_end leaves the entry in
        // place.
        s.namespaces[s.ns_prefix] = s.ns_uri;
    }

    static void XMLCALL on_namespace_end(void* user, const XML_Char*)
    {
        state& s = of(user);
        s.ns_prefix.clear();
        s.ns_uri.clear();
    }

    static void XMLCALL on_declaration(void* user, const XML_Char* version, const XML_Char* encoding, int standalone)
    {
        state& s = of(user);
        if (version) {
            s.version = version;
        }
        if (encoding) {
            s.encoding = encoding;
        }
        s.standalone = standalone;
        // The queued event carries no text; value() builds it from the version and encoding stored
        // above.
        s.push(pending{xml_declaration, {}, {}, {}});
    }
};

reader::reader(std::istream& input) : input_(&input), state_(std::make_unique<state>())
{
    // The null encoding leaves detection to Expat, which uses the byte order mark or the XML
    // declaration. With the separator, names arrive as URI, bar, local name, the form split_name
    // expects.
    state_->parser = XML_ParserCreateNS(nullptr, '|');
    if (state_->parser == nullptr) {
        throw std::bad_alloc();
    }
    XML_Parser p = state_->parser;
    XML_SetUserData(p, state_.get());
    XML_SetElementHandler(p, &state::on_start, &state::on_end);
    XML_SetCharacterDataHandler(p, &state::on_characters);
    XML_SetCommentHandler(p, &state::on_comment);
    XML_SetProcessingInstructionHandler(p, &state::on_instruction);
    XML_SetStartNamespaceDeclHandler(p, &state::on_namespace_start);
    XML_SetEndNamespaceDeclHandler(p, &state::on_namespace_end);
    XML_SetXmlDeclHandler(p, &state::on_declaration);
}

reader::~reader()
{
    XML_ParserFree(state_->parser);
}

bool reader::next()
{
    state& s = *state_;
    // Queued events come first, even if the parser has finished: its last round may have delivered
    // several.
    if (!s.queue.empty()) {
        s.take_next();
        return true;
    }
    XML_ParsingStatus status;
    XML_GetParsingStatus(s.parser, &status);
    if (status.parsing == XML_FINISHED) {
        return false;
    }
    if (status.parsing == XML_SUSPENDED) {
        // Cleared before parsing, so that an end or an exception in this call does not leave the
        // previous event current.
        s.event = none;
        if (XML_ResumeParser(s.parser) == XML_STATUS_ERROR) {
            s.throw_parse_error();
        }
        if (!s.queue.empty()) {
            s.take_next();
            return true;
        }
        // Without a new event, the resumed parser has either finished the document or used up its
        // block. In the second case control falls through to the next read.
        XML_GetParsingStatus(s.parser, &status);
        if (status.parsing == XML_FINISHED) {
            return false;
        }
    }
    if (input_->eof()) {
        return false;
    }
    input_->read(s.buffer, input_block);
    const auto count = static_cast<int>(input_->gcount());
    s.event = none;
    // A short read marks the final block. Input of exactly 2048 bytes gives two full reads without
    // reaching the end of the stream, then a third of 0 bytes that tells Expat the document is
    // over. A suspended parser is not an error status.
    if (XML_Parse(s.parser, s.buffer, count, count < input_block) == XML_STATUS_ERROR) {
        s.throw_parse_error();
    }
    if (!s.queue.empty()) {
        s.take_next();
    }
    // True with the none event means that the block completed nothing, for instance inside a
    // comment longer than 1024 bytes. Callers must go on calling.
    return true;
}

reader::event_type reader::event() const
{
    return state_->event;
}

int32_t reader::depth() const
{
    return state_->depth;
}

std::string reader::local_name() const
{
    const state& s = *state_;
    switch (s.event) {
    case attribute:
        // Attribute names are not split, so one in a namespace keeps the joined form, such as
        // urn:n|k.
        return s.attributes[s.attribute_cursor].first;
    case element:
    case end_element:
    case processing_instruction:
        return s.local_name;
    case xml_declaration:
        return "xml";
    default:
        return {};
    }
}

std::string reader::name() const
{
    const state& s = *state_;
    // Tags are joined with a colon and the URI, not the prefix: n:b with n bound to urn:n gives
    // urn:n:b.
    if ((s.event == element || s.event == end_element) && !s.namespace_uri.empty()) {
        return s.namespace_uri + ":" + s.local_name;
    }
    return local_name();
}

std::string reader::namespace_uri() const
{
    return state_->namespace_uri;
}

std::string reader::value() const
{
    const state& s = *state_;
    switch (s.event) {
    case attribute:
        return s.attributes[s.attribute_cursor].second;
    case comment:
    case processing_instruction:
    case text:
    case whitespace:
        return s.value;
    // Rebuilt from the stored parts rather than quoted from the document, so the quotes are double
    // whatever the source used, and standalone is not included.
    case xml_declaration: {
        std::string out;
        if (!s.version.empty()) {
            out = "version=\"" + s.version + "\"";
        }
        if (!s.encoding.empty()) {
            out += (out.empty() ? "" : " ") + std::string("encoding=\"") + s.encoding + "\"";
        }
        return out;
    }
    default:
        return {};
    }
}

bool reader::has_value() const
{
    switch (state_->event) {
    case attribute:
    case comment:
    case processing_instruction:
    case text:
    case xml_declaration:
        return !value().empty();
    // Whitespace ends here too: it reports no value although value() returns its characters.
    default:
        return false;
    }
}

bool reader::has_attributes() const
{
    return state_->have_attributes;
}

uint32_t reader::attribute_count() const
{
    return static_cast<uint32_t>(state_->attributes.size());
}

bool reader::move_to_attribute(uint32_t index)
{
    state& s = *state_;
    // On failure neither cursor nor event changes, so the caller stays where it was.
    if (!s.have_attributes || index >= s.attributes.size()) {
        return false;
    }
    s.attribute_cursor = index;
    s.event = attribute;
    return true;
}

bool reader::move_to_attribute(const std::string& name)
{
    const auto& list = state_->attributes;
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& a) { return a.first == name; });
    return it != list.end() && move_to_attribute(static_cast<uint32_t>(it - list.begin()));
}

bool reader::move_to_attribute(const std::string& namespace_part, const std::string& local)
{
    return move_to_attribute(namespace_part + ":" + local);
}

bool reader::move_to_first_attribute()
{
    return state_->event == element && move_to_attribute(0u);
}

bool reader::move_to_next_attribute()
{
    // The index after the last attribute is rejected by move_to_attribute, which ends a walk over
    // the list.
    return state_->event == attribute && move_to_attribute(state_->attribute_cursor + 1);
}

bool reader::move_to_element()
{
    if (state_->event != attribute) {
        return false;
    }
    // Moving to an attribute left the element's own fields alone, so local_name() gives the
    // element's name again at once.
    state_->event = element;
    return true;
}

std::string reader::get_attribute(const std::string& name) const
{
    // Searches without moving the cursor, and throws for a missing name where move_to_attribute
    // would return false.
    for (const auto& [key, value] : state_->attributes) {
        if (key == name) {
            return value;
        }
    }
    throw attribute_out_of_range();
}

std::string reader::get_attribute(uint32_t index) const
{
    if (index >= state_->attributes.size()) {
        throw attribute_out_of_range();
    }
    return state_->attributes[index].second;
}

std::string reader::get_attribute(const std::string& namespace_part, const std::string& local) const
{
    return get_attribute(namespace_part + ":" + local);
}

bool reader::eof() const
{
    return input_->eof();
}

reader::event_type reader::skip_to_text()
{
    // Repeated calls stay on the same text; next() has to be called to look for a later one.
    if (state_->event == text) {
        return text;
    }
    // Whitespace and none events are passed over like tags, and a parse error from next() reaches
    // the caller.
    while (next()) {
        if (state_->event == text) {
            return text;
        }
    }
    return none;
}

} // namespace Vexlo::xml
