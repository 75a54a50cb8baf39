/*
 * Checks CMarkup by walking documents, reading values, adding elements and attributes, and
 * comparing the results with fixed expectations. The tests share no state: each builds its own
 * documents, and the order of calls inside a test matters because every find, step or add moves
 * the current element. Results are checked through the getters, through the exact document text,
 * and in one test through Python's XML parser, so that escaping is not judged by CMarkup alone.
 */
#include "platform/markup/markup.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

namespace {

TEST(Markup, WellFormednessAndWalking)
{
    // The second document closes a before b, the third has a prolog but no root, and the last has
    // two roots. The fourth mixes a UTF-8 pair with a lone 0xE9, which is not valid UTF-8, so it
    // passes only when bytes are taken as 8-bit characters.
    const std::pair<const char*, bool> cases[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<a><b>x</b><c/></a>", true},
        {"<a><b></a>", false},
        {"<?xml version=\"1.0\"?>\r\n", false},
        {"<a>caf\xC3\xA9 \xE9</a>", true},
        {"<a/><b/>", false},
    };
    for (const auto& [text, ok] : cases) {
        CMarkup m;
        EXPECT_EQ(m.SetDoc(text), ok) << text;
        // The text must be kept even for the cases that fail to parse.
        EXPECT_EQ(m.GetDoc(), CString(text));
    }
    CMarkup m("<a><b><d/></b><c/></a>");
    ASSERT_TRUE(m.FindElem());
    EXPECT_EQ(m.GetTagName(), CString("a"));
    ASSERT_TRUE(m.IntoElem());
    ASSERT_TRUE(m.FindElem("c"));
    // c is the last child, so the search fails; the position stays on c, and OutOfElem still leads
    // back to a.
    EXPECT_FALSE(m.FindElem());
    EXPECT_TRUE(m.OutOfElem());
    EXPECT_EQ(m.GetTagName(), CString("a"));
}

TEST(Markup, ReadsAttributesAndTexts)
{
    CMarkup m("<r v=\"1 &amp; 2\" w='x'><a>caf\xE9 &lt;b&gt;</a><b><c/>t</b></r>");
    ASSERT_TRUE(m.FindElem("r"));
    EXPECT_EQ(m.GetAttrib("v"), CString("1 & 2"));
    EXPECT_EQ(m.GetAttrib("w"), CString("x"));
    EXPECT_EQ(m.GetAttrib("missing"), CString());
    ASSERT_TRUE(m.IntoElem());
    EXPECT_FALSE(m.FindElem("c")) << "only the current level is searched";
    ASSERT_TRUE(m.FindElem("a"));
    EXPECT_EQ(m.GetData(), CString("caf\xE9 <b>")) << "8-bit characters come back as the bytes they were";
    ASSERT_TRUE(m.FindElem("b"));
    EXPECT_EQ(m.GetData(), CString("t"));
}

// Elements and attributes added to a document; Python's XML parser reads the result back.
TEST(Markup, AddsElementsAndAttributes)
{
    CMarkup m;
    // An empty text is not well formed, yet the next line must still be able to add a root to it.
    EXPECT_FALSE(m.SetDoc(""));
    ASSERT_TRUE(m.AddElem("ROOT"));
    ASSERT_TRUE(m.SetAttrib("version", 3));
    // A parser turns a raw tab in an attribute into a space, so the tab survives only if it is
    // written as a character reference.
    ASSERT_TRUE(m.SetAttrib("date", "a\"b&c<d>\te"));
    EXPECT_FALSE(m.AddElem("SECOND")) << "one root";
    EXPECT_FALSE(m.AddElem("bad name"));
    EXPECT_FALSE(m.SetAttrib("1x", "v"));
    ASSERT_TRUE(m.IntoElem());
    ASSERT_TRUE(m.AddElem("Model"));
    ASSERT_TRUE(m.SetAttrib("id", 150));
    ASSERT_TRUE(m.SetAttrib("status", "enabled"));
    ASSERT_TRUE(m.IntoElem());
    const char* values[] = {"50% & <more>", "plain", ""};
    // Each added element becomes the current one, so the next goes after it and the document keeps
    // the order of the array.
    for (const char* v : values) {
        ASSERT_TRUE(m.AddElem("Text", v));
    }
    EXPECT_EQ(m.GetData(), CString());
    ASSERT_TRUE(m.OutOfElem());
    EXPECT_EQ(m.GetTagName(), CString("Model"));
    ASSERT_TRUE(m.SetAttrib("id", 151)) << "replaced in place";
    // OutOfElem made the first Model current again, so this one becomes its sibling and not its
    // child.
    ASSERT_TRUE(m.AddElem("Model", "after"));
    EXPECT_EQ(m.GetTagName(), CString("Model"));
    EXPECT_EQ(m.GetData(), CString("after"));
    ASSERT_TRUE(m.IsWellFormed());

    // Walked again from the start: what was added is where it was added.
    CMarkup again(m.GetDoc().GetString());
    ASSERT_TRUE(again.FindElem("ROOT"));
    EXPECT_EQ(again.GetAttrib("date"), CString("a\"b&c<d>\te"));
    ASSERT_TRUE(again.IntoElem());
    ASSERT_TRUE(again.FindElem("Model"));
    EXPECT_EQ(again.GetAttrib("id"), CString("151"));
    ASSERT_TRUE(again.IntoElem());
    ASSERT_TRUE(again.FindElem("Text"));
    EXPECT_EQ(again.GetData(), CString("50% & <more>"));

    VEXLO_REQUIRE_PYTHON();
    const auto lines = vexlo_test::run_python(
        "import sys, xml.etree.ElementTree as ET\n"
        "r = ET.fromstring(sys.stdin.read())\n"
        "print(r.tag, r.get('version'), repr(r.get('date')))\n"
        "for m in r:\n"
        "    print(m.tag, m.get('id'), m.get('status'), repr(m.text), [repr(t.text) for t in m])\n",
        {m.GetDoc().GetString()});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "ROOT 3 'a\"b&c<d>\\te'");
    // ElementTree reports None for an element with no text before its first child, hence None for
    // this Model and for the Text added with an empty value.
    EXPECT_EQ(lines[1], "Model 151 enabled None [\"'50% & <more>'\", \"'plain'\", 'None']");
    EXPECT_EQ(lines[2], "Model None None 'after' []");
}

TEST(Markup, AddsInsideAnEmptyElementTag)
{
    CMarkup m("<?xml version=\"1.0\"?>\r\n<r><e a=\"1\" /></r>");
    ASSERT_TRUE(m.FindElem());
    ASSERT_TRUE(m.IntoElem());
    ASSERT_TRUE(m.FindElem("e"));
    ASSERT_TRUE(m.IntoElem());
    ASSERT_TRUE(m.AddElem("child", "x"));
    // The empty-element tag had to be split into a start and an end tag; the prolog and its line
    // break stay byte for byte.
    EXPECT_EQ(m.GetDoc(), CString("<?xml version=\"1.0\"?>\r\n<r><e a=\"1\"><child>x</child></e></r>"));
    ASSERT_TRUE(m.OutOfElem());
    EXPECT_EQ(m.GetTagName(), CString("e"));
    EXPECT_EQ(m.GetAttrib("a"), CString("1"));
    // A document that is not well formed takes nothing.
    CMarkup broken("<r><a></r>");
    EXPECT_FALSE(broken.AddElem("x"));
    EXPECT_EQ(broken.GetDoc(), CString("<r><a></r>"));
}

} // namespace
