/*
 * Checks the streaming XML reader and the tree built from it, partly against other parsers and
 * partly against values written in the tests. For the comparison with Python's Expat binding,
 * events_of and python_events turn the same documents into text lines, and first_difference names
 * the first line that differs. The xmllint comparison looks just at whether a document is
 * accepted. The other tests fix the reader's cursor rules, namespaces, error positions and entity
 * limit, then the tree's vertex numbering and text joining. Several inputs exceed the reader's
 * 1024-byte block, so that text is cut between two reads.
 */
#include "serialization/xml/dom.h"
#include "serialization/xml/reader.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

// Debian's Expat 2.5 loses 40 bytes when its entity amplification limit stops a document
// inside nested entities; that leak is the library's, not the reader's.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this hook by its fixed name and matches the pattern against the
    // function, file and module names in a leak's allocation stack.
    return "leak:libexpat.so\n";
}

namespace {

using Vexlo::xml::dom;
using Vexlo::xml::reader;

// Names and text are compared as hex so that line breaks, spaces and non-ASCII bytes cannot
// disturb the line format. The loop variable is unsigned because a negative char would index
// outside digits; byte 0xE9 gives "e9".
std::string hex(const std::string& s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The events of a document in the oracle script's line format.
std::string events_of(const std::string& document)
{
    std::istringstream in(document);
    reader r(in);
    std::ostringstream out;
    std::string chars;
    bool in_chars = false;
    // Writes the collected character data as one line. It has to run before any other event is
    // printed, or the text would appear after the tag that follows it.
    const auto flush = [&] {
        if (in_chars) {
            out << "chars " << hex(chars) << "\n";
        }
        chars.clear();
        in_chars = false;
    };
    try {
        while (r.next()) {
            // Puts the name back into the joined form that Expat delivers, such as urn:n|b, or the
            // bare local name when there is no namespace.
            const auto raw_name = [&] {
                return r.namespace_uri().empty() ? r.local_name() : r.namespace_uri() + "|" + r.local_name();
            };
            switch (r.event()) {
            case reader::element: {
                flush();
                out << "start " << r.depth() << " " << hex(raw_name());
                // Depth and element name are printed before this loop, because on an attribute
                // local_name() and value() describe the attribute. The reader is left on the last
                // one, from where next() carries on normally.
                for (uint32_t i = 0; i < r.attribute_count(); ++i) {
                    EXPECT_TRUE(r.move_to_attribute(i));
                    EXPECT_EQ(r.get_attribute(i), r.value());
                    out << " " << hex(r.local_name()) << " " << hex(r.value());
                }
                out << "\n";
                break;
            }
            case reader::end_element:
                flush();
                out << "end " << r.depth() << " " << hex(raw_name()) << "\n";
                break;
            // The reader may cut one run of text at block ends, references and line breaks, and
            // label the pieces differently. Joining both kinds here makes the result independent
            // of where the cuts fall.
            case reader::text:
            case reader::whitespace:
                chars += r.value();
                in_chars = true;
                break;
            case reader::comment:
                flush();
                out << "comment " << hex(r.value()) << "\n";
                break;
            case reader::processing_instruction:
                flush();
                out << "pi " << hex(r.local_name()) << " " << hex(r.value()) << "\n";
                break;
            case reader::xml_declaration:
                flush();
                out << "decl";
                // With version="1.0" at offset 0 the key is 9 characters long and the closing
                // quote is at 12, so 12 - 0 - 9 = 3 characters are taken. A part that is absent
                // still prints its separating space.
                for (const char* key : {"version=\"", "encoding=\""}) {
                    const std::string v = r.value();
                    const size_t at = v.find(key);
                    out << " " << (at == std::string::npos ? "" : hex(v.substr(at + std::strlen(key), v.find('"', at + std::strlen(key)) - at - std::strlen(key))));
                }
                out << "\n";
                break;
            // The none event of a block that completed nothing lands here without a flush, so text
            // continuing in the next block stays on the same line.
            default:
                break;
            }
        }
        flush();
    } catch (const reader::parse_error& e) {
        // The events gathered so far are discarded: a malformed document is represented by its
        // error position alone.
        return "error " + std::to_string(e.line) + " " + std::to_string(e.column) + "\n";
    }
    return out.str();
}

// The oracle's event lines of each document, read by one run of the script.
std::vector<std::string> python_events(const std::vector<std::string>& documents)
{
    // The files are kept in this vector so that they outlive the script's run below.
    std::vector<std::unique_ptr<oracle::TempFile>> files;
    std::string args;
    for (const std::string& document : documents) {
        files.push_back(std::make_unique<oracle::TempFile>(".xml", document));
        args += ", '" + files.back()->path() + "'";
    }
    // The script is run through exec, so sys.argv is filled by hand: a placeholder for the program
    // name, then one path per document.
    const std::string out = oracle::python("import sys; sys.argv = ['x'" + args + "]\n" +
                                           "exec(open('" VEXLO_TEST_DATA_DIR "/expat_events.py').read())\n");
    // Each === line closes a block by opening the next. Three documents thus leave four blocks,
    // the last of which is removed after the loop.
    std::vector<std::string> blocks(1);
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "===") {
            blocks.emplace_back();
        } else {
            blocks.back() += line + "\n";
        }
    }
    blocks.pop_back();
    return blocks;
}

// "" when both texts are equal, else the first line where they differ (cut short).
std::string first_difference(const std::string& ours, const std::string& theirs)
{
    std::istringstream a(ours), b(theirs);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool more_a = static_cast<bool>(std::getline(a, la));
        const bool more_b = static_cast<bool>(std::getline(b, lb));
        if (!more_a && !more_b) {
            return "";
        }
        // Comparing the read results as well catches an extra empty line in one text, since a
        // failed read at the end also leaves an empty string.
        if (la != lb || more_a != more_b) {
            return "line " + std::to_string(line) + ": ours [" + la.substr(0, 160) + "] oracle [" + lb.substr(0, 160) + "]";
        }
    }
}

std::string long_document()
{
    std::string doc = "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:default\" xmlns:p=\"urn:p\">\n";
    // Attribute and text lengths vary with i, so that block ends fall at different places within
    // the tokens. For i = 10 the note has 70 % 50 = 20 characters and the padding 130 % 90 = 40.
    // Comments and instructions follow items 0, 17, 34 and 51.
    for (int i = 0; i < 60; ++i) {
        doc += "  <p:item index=\"" + std::to_string(i) + "\" note=\"" + std::string(i * 7 % 50, 'n') + "\">";
        doc += "value " + std::to_string(i) + " &amp; more " + std::string(i * 13 % 90, 'v') + "</p:item>\n";
        if (i % 17 == 0) {
            doc += "  <!-- comment " + std::to_string(i) + " -->\n  <?step " + std::to_string(i) + "?>\n";
        }
    }
    // At 2500 characters this text is longer than two input blocks, so it cannot arrive in a
    // single read.
    doc += "  <long>" + std::string(2500, 'L') + "</long>\n";
    doc += "  <empty a=\"1\"/><empty/>\n";
    return doc + "</root>\n";
}

// Our reader and Python's expat binding agree on every event of these documents.
TEST(XmlReader, EventsMatchPythonExpat)
{
    VEXLO_REQUIRE_PYTHON();
    // The byte 0xE9 is one character in ISO-8859-1 but two bytes, c3 a9, in the UTF-8 that Expat
    // hands out, so this also exercises conversion over several blocks.
    std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t a=\"\xE9\">";
    latin1 += std::string(3000, '\xE9') + "</t>";
    std::string utf16 = "\xFF\xFE"; // little-endian byte order mark
    // Each ASCII character becomes its own byte followed by a zero byte, which is its
    // little-endian UTF-16 form.
    for (const char c : std::string("<r k=\"v\">") + std::string(1500, 'u') + "<e/></r>") {
        utf16 += c;
        utf16 += '\0';
    }
    const std::vector<std::string> documents = {
        "<a/>",
        "<a x=\"1\" y=\"2\">t</a>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<!--before--><?pi data?>"
        "<r xmlns:n=\"urn:n\" n:at=\"q\"><n:b/>\r\n  <![CDATA[x<y]]>&#x41;&lt;&#233;\n<c>a\nb</c></r><!--after-->",
        "<!DOCTYPE d [<!ENTITY e \"expanded &amp; more\">]><d>&e;&e;</d>",
        long_document(),
        latin1,
        utf16,
        "<a><b></a>",
        "<a>&undefined;</a>",
        "<a/><b/>",
        "<a xmlns:p='urn:p'><p:b/><q:c/></a>", // unbound prefix
        "",
        "<a",
        "<a>\n\n   <b>\x01</b></a>",
    };
    const std::vector<std::string> expected = python_events(documents);
    // Stops the test on a wrong count, because the loop indexes expected by document number.
    ASSERT_EQ(expected.size(), documents.size());
    for (size_t i = 0; i < documents.size(); ++i) {
        EXPECT_EQ(first_difference(events_of(documents[i]), expected[i]), "") << documents[i].substr(0, 80);
    }
}

// Documents that xmllint rejects make the reader throw; those it accepts read to the end.
TEST(XmlReader, WellFormednessAgreesWithXmllint)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available("/usr/bin/xmllint"), "xmllint (package libxml2-utils)");
    // The last entry is cut at 1500 bytes, past the first 1024-byte block, so its missing end is
    // noticed in the second read rather than the first.
    const std::string documents[] = {
        "<a/>",
        "<a></b>",
        "<a x='1' x='2'/>",
        "<a>&amp;&lt;&#xD800;</a>",
        "<a>]]></a>",
        "<?xml version='1.0'?><a/><!-- tail -->",
        "<a/>text",
        long_document(),
        long_document().substr(0, 1500),
    };
    for (const std::string& document : documents) {
        oracle::TempFile file(".xml", document);
        const bool xmllint_ok = std::system(("/usr/bin/xmllint --noout '" + file.path() + "' 2>/dev/null").c_str()) == 0;
        std::istringstream in(document);
        reader r(in);
        bool ok = true;
        try {
            // The document has to be read to its end, since an error surfaces only when next()
            // reaches it.
            while (r.next()) {
            }
        } catch (const reader::parse_error&) {
            ok = false;
        }
        EXPECT_EQ(ok, xmllint_ok) << document.substr(0, 80);
    }
}

// One empty tag yields a start and an end event. The depth counts the element at its start and no
// longer at its end.
TEST(XmlReader, EmptyElementAndDepth)
{
    std::istringstream in("<a/>");
    reader r(in);
    EXPECT_EQ(r.event(), reader::none);
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.event(), reader::element);
    EXPECT_EQ(r.local_name(), "a");
    EXPECT_EQ(r.depth(), 1);
    // This tells that a start tag's attribute list is present, even if the list is empty.
    EXPECT_TRUE(r.has_attributes());
    EXPECT_EQ(r.attribute_count(), 0u);
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.event(), reader::end_element);
    EXPECT_EQ(r.local_name(), "a");
    EXPECT_EQ(r.depth(), 0);
    EXPECT_FALSE(r.has_attributes());
    // next() may return true with the none event when a read completes nothing, so the loop
    // accepts that before the final false.
    while (r.next()) {
        EXPECT_EQ(r.event(), reader::none);
    }
    EXPECT_FALSE(r.next());
}

TEST(XmlReader, AttributesByIndexAndName)
{
    std::istringstream in("<a x=\"1\" y=\"2\">t</a>");
    reader r(in);
    ASSERT_TRUE(r.next());
    ASSERT_EQ(r.event(), reader::element);
    EXPECT_EQ(r.attribute_count(), 2u);
    EXPECT_EQ(r.get_attribute("y"), "2");
    EXPECT_EQ(r.get_attribute(0u), "1");
    // Looking a value up does not move the cursor, unlike the move_to calls below.
    EXPECT_EQ(r.event(), reader::element);
    EXPECT_THROW(r.get_attribute("z"), reader::attribute_out_of_range);
    EXPECT_THROW(r.get_attribute(2u), reader::attribute_out_of_range);
    EXPECT_FALSE(r.move_to_next_attribute()); // only on an attribute
    EXPECT_FALSE(r.move_to_element());
    EXPECT_FALSE(r.move_to_attribute(2u));
    EXPECT_EQ(r.event(), reader::element);

    ASSERT_TRUE(r.move_to_attribute(1u));
    EXPECT_EQ(r.event(), reader::attribute);
    EXPECT_EQ(r.local_name(), "y");
    EXPECT_EQ(r.name(), "y");
    EXPECT_EQ(r.value(), "2");
    EXPECT_TRUE(r.has_value());
    EXPECT_FALSE(r.move_to_next_attribute());
    // Going back to the element is required first, because move_to_first_attribute refuses to work
    // from an attribute.
    EXPECT_TRUE(r.move_to_element());
    EXPECT_TRUE(r.move_to_first_attribute());
    EXPECT_EQ(r.local_name(), "x");
    EXPECT_TRUE(r.move_to_next_attribute());
    EXPECT_EQ(r.value(), "2");
    EXPECT_TRUE(r.move_to_attribute(std::string("x")));
    EXPECT_EQ(r.value(), "1");
    EXPECT_FALSE(r.move_to_attribute(std::string("urn"), "x"));

    // From an attribute, next() goes straight to the event after the start tag.
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.event(), reader::text);
    EXPECT_EQ(r.value(), "t");
    EXPECT_EQ(r.local_name(), "");
    EXPECT_FALSE(r.has_attributes());
    EXPECT_EQ(r.attribute_count(), 0u);
}

TEST(XmlReader, NamespacesDeclarationAndWhitespace)
{
    std::istringstream in("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r xmlns:n=\"urn:n\" n:k=\"v\">\n \t<n:b/></r>");
    reader r(in);
    ASSERT_TRUE(r.next());
    ASSERT_EQ(r.event(), reader::xml_declaration);
    EXPECT_EQ(r.local_name(), "xml");
    EXPECT_EQ(r.value(), "version=\"1.0\" encoding=\"UTF-8\"");
    EXPECT_TRUE(r.has_value());
    EXPECT_EQ(r.quote_char(), '"');

    // The character data here is blank, so it is reported as whitespace and the search runs
    // through the whole document. That uses up the reader, hence the second one over the same
    // string.
    EXPECT_EQ(r.skip_to_text(), reader::none); // no text anywhere in this document
    std::istringstream again(in.str());
    reader s(again);
    std::vector<std::string> seen;
    while (s.next()) {
        switch (s.event()) {
        case reader::element:
        case reader::end_element:
            seen.push_back(std::to_string(s.event()) + " " + s.name() + " (" + s.namespace_uri() + ")");
            if (s.event() == reader::element && s.local_name() == "r") {
                EXPECT_EQ(s.get_attribute("urn:n|k"), "v"); // attribute names as Expat gives them
            }
            break;
        case reader::whitespace:
            EXPECT_FALSE(s.has_value());
            seen.push_back("ws");
            break;
        default:
            break;
        }
    }
    // The numbers are the values of element and end_element. The two ws entries come from one gap:
    // the line break is delivered apart from the space and tab after it.
    const std::vector<std::string> expected{"5 r ()", "ws", "ws", "5 urn:n:b (urn:n)", "6 urn:n:b (urn:n)", "6 r ()"};
    EXPECT_EQ(seen, expected);
}

// The search skips tags and the comment, and it does not advance when the current event is already
// text; next() is needed to go on.
TEST(XmlReader, SkipToTextFindsTheNextText)
{
    std::istringstream in("<a><!--c--><b>x</b></a>");
    reader r(in);
    EXPECT_EQ(r.skip_to_text(), reader::text);
    EXPECT_EQ(r.value(), "x");
    EXPECT_EQ(r.skip_to_text(), reader::text); // stays
    EXPECT_EQ(r.value(), "x");
}

TEST(XmlReader, ParseErrorCarriesLineAndColumn)
{
    std::istringstream in("<a>\n  <b></c>\n</a>");
    reader r(in);
    try {
        while (r.next()) {
        }
        FAIL() << "mismatched tag accepted";
    } catch (const reader::parse_error& e) {
        EXPECT_STREQ(e.what(), "xml parse error");
        // Lines count from 1 and columns from 0. On the second line the end tag begins at column
        // 5, and its name, the mismatched c, is at column 7.
        EXPECT_EQ(e.line, 2);
        EXPECT_EQ(e.column, 7);
    }
}

TEST(XmlReader, EntityExpansionBombIsRefused)
{
    // Each entity holds ten references to the previous one, so l9 would expand to 64 * 10^9
    // characters although the document is just 600 bytes long. The parser has to stop the
    // expansion itself.
    std::string bomb = "<!DOCTYPE b [<!ENTITY l0 \"" + std::string(64, 'x') + "\">";
    for (int i = 1; i < 10; ++i) {
        bomb += "<!ENTITY l" + std::to_string(i) + " \"" ;
        for (int k = 0; k < 10; ++k) {
            bomb += "&l" + std::to_string(i - 1) + ";";
        }
        bomb += "\">";
    }
    bomb += "]><b>&l9;</b>";
    std::istringstream in(bomb);
    reader r(in);
    EXPECT_THROW(
        {
            while (r.next()) {
            }
        },
        reader::parse_error);
}

// std::get throws when the vertex is not an element, which fails the calling test. The reference
// points into the dom and is valid while that lives.
const dom::element& element_at(const dom& d, dom::vertex v)
{
    return std::get<dom::element>(d[v]);
}

TEST(XmlDom, TreeInDocumentOrder)
{
    std::istringstream in("<!--lead--><r k=\"1\"><a/>x&amp;y<!--c--><?t d?><a n=\"2\">p\nq</a></r><!--tail-->");
    reader r(in);
    const dom d(r);
    const auto& g = d.graph();
    // The vertices are r, a, the text x&y, the comment, the instruction, the second a, p and q.
    // The lead and tail comments lie outside the root and get none.
    ASSERT_EQ(boost::num_vertices(g), 8u);
    EXPECT_EQ(d.root(), 0u);
    EXPECT_EQ(element_at(d, 0).name, "r");
    EXPECT_EQ(element_at(d, 0).attributes.at("k"), "1");
    std::vector<dom::vertex> children;
    for (const auto e : boost::make_iterator_range(boost::out_edges(0, g))) {
        children.push_back(boost::target(e, g));
    }
    ASSERT_EQ(children, (std::vector<dom::vertex>{1, 2, 3, 4, 5}));
    EXPECT_EQ(std::get<dom::text>(d[2]).value, "x&y");
    EXPECT_EQ(std::get<dom::comment>(d[3]).value, "c");
    EXPECT_EQ(std::get<dom::processing_instruction>(d[4]).data, "d");
    EXPECT_EQ(element_at(d, 5).attributes.at("n"), "2");
    // A line break ends a run of text.
    EXPECT_EQ(std::get<dom::text>(d[6]).value, "p");
    EXPECT_EQ(std::get<dom::text>(d[7]).value, "q");
    EXPECT_EQ(d.find_child(0, "a"), std::optional<dom::vertex>(1));
    EXPECT_EQ(d.find_child(0, "x"), std::nullopt);
    EXPECT_EQ(d.find_child(1, "a"), std::nullopt);
    // A vertex number beyond the graph gives an empty result like a missing name.
    EXPECT_EQ(d.find_child(99, "a"), std::nullopt);
}

TEST(XmlDom, TextAcrossInputBlocksIsOneVertex)
{
    // The 3000 characters need at least three reads, and the pieces must still end up in one
    // vertex.
    const std::string body(3000, 'z');
    std::istringstream in("<r xmlns=\"urn:d\"><t>" + body + "</t></r>");
    reader r(in);
    const dom d(r);
    ASSERT_EQ(boost::num_vertices(d.graph()), 3u);
    EXPECT_EQ(element_at(d, 0).namespace_uri, "urn:d");
    EXPECT_EQ(std::get<dom::text>(d[2]).value, body);
    EXPECT_EQ(d.find_child(0, "t"), std::optional<dom::vertex>(1));
}

TEST(XmlDom, ReaderErrorsPassThrough)
{
    std::istringstream in("<r><a></r>");
    reader r(in);
    // The mismatched end tag is found while the constructor is reading, so no dom comes into
    // being.
    EXPECT_THROW(dom d(r), reader::parse_error);
}

} // namespace
