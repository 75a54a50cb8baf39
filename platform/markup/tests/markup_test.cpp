#include "platform/markup/markup.h"

#include <gtest/gtest.h>

namespace {

TEST(Markup, WellFormednessAndWalking)
{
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
        EXPECT_EQ(m.GetDoc(), CString(text));
    }
    CMarkup m("<a><b><d/></b><c/></a>");
    ASSERT_TRUE(m.FindElem());
    EXPECT_EQ(m.GetTagName(), CString("a"));
    ASSERT_TRUE(m.IntoElem());
    ASSERT_TRUE(m.FindElem("c"));
    EXPECT_FALSE(m.FindElem());
    EXPECT_TRUE(m.OutOfElem());
    EXPECT_EQ(m.GetTagName(), CString("a"));
}

} // namespace
