// The WSV value table: groups and entries in document order, nested or following their group
// element, the default display text, dropped entries, replaced ids, non-numeric ids, foreign
// and broken documents, and loading from a file (a UTF-8 file with a byte-order mark).
#include "recording/wsv_table.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace wsv_table_test {

const char* const kTable = R"XML(<?xml version="1.0" encoding="ISO-8859-1"?>
<WSV>
  <Entry id="1" value1="lost" value2="x"/>
  <LageStatus>
    <Entry id="1" value1="A" value2="GPS" value3="x" combobox="Satellite"/>
    <Entry id="2" value1="B" value2="DGPS"/>
    <Entry id="2" value1="C" value2="RTK"/>
    <Entry id="3" value1="D"/>
    <Entry value1="E" value2="none"/>
    <Entry id="abc" value1="F" value2="text id"/>
  </LageStatus>
  <HoehenStatus/>
  <Entry id="7" value1="H" value2="follows its group"/>
  <SchwingerFrequenz><Entry id="200" value1="S" value2="200 kHz"/></SchwingerFrequenz>
  <Default combobox="custom text"/>
  <Entry id="8" value1="G" value2="after default"/>
  <OrtungsVerfahren><Entry id="-1" value1="N" value2="minus one"/></OrtungsVerfahren>
  <BeschickungsVerfahren><Entry id="5" value1="T" value2="tide"/></BeschickungsVerfahren>
</WSV>
)XML";

TEST(WsvTable, GroupsAndEntries)
{
    CWSVTable table(false);
    EXPECT_TRUE(table.ParseDocument(kTable));
    const auto& lage = table.GetGroup(CWSVTable::kLageStatus);
    ASSERT_EQ(lage.size(), 3u); // 1, 2 and the non-numeric id read as 0
    EXPECT_EQ(lage.at(1).value1, "A");
    EXPECT_EQ(lage.at(1).display, "Satellite");
    EXPECT_EQ(lage.at(2).value1, "C"); // the later entry of an id wins
    // Without its own display text: the default text as it stands, placeholders not replaced.
    EXPECT_EQ(lage.at(2).display, "custom text");
    EXPECT_EQ(lage.at(0).value1, "F");
    EXPECT_EQ(table.GetGroup(CWSVTable::kHoehenStatus).at(7).value1, "H");
    EXPECT_EQ(table.GetGroup(CWSVTable::kSchwingerFrequenz).at(200).value2, "200 kHz");
    EXPECT_TRUE(table.GetGroup(CWSVTable::kOrtungsVerfahren).empty());
    EXPECT_EQ(table.GetGroup(CWSVTable::kBeschickungsVerfahren).at(5).value1, "T");
    for (int g = 0; g < CWSVTable::kGroupCount; ++g) {
        for (const auto& [id, value] : table.GetGroup(static_cast<CWSVTable::Group>(g))) {
            EXPECT_NE(value.value1, "G"); // after a Default element no group is current
            EXPECT_NE(value.value1, "lost");
        }
    }
    ASSERT_NE(table.Find(CWSVTable::kLageStatus, 2), nullptr);
    EXPECT_EQ(table.Find(CWSVTable::kLageStatus, 3), nullptr);
    EXPECT_EQ(table.Find(CWSVTable::kLageStatus, -1), nullptr);
}

TEST(WsvTable, DefaultDisplayTextWithoutDefaultElement)
{
    CWSVTable table(false);
    EXPECT_TRUE(table.ParseDocument(R"(<WSV><HoehenStatus><Entry id="4" value1="a" value2="b"/></HoehenStatus></WSV>)"));
    EXPECT_EQ(table.GetGroup(CWSVTable::kHoehenStatus).at(4).display, "value1 (value2) value3");
}

TEST(WsvTable, ForeignOrBrokenDocumentsGiveAnEmptyTable)
{
    const char* documents[] = {
        R"(<Other><LageStatus><Entry id="1" value1="a" value2="b"/></LageStatus></Other>)",
        R"(<WSV><LageStatus><Entry id="1" value1="a" value2="b"/></LageStatus>)",
        "",
        R"(<WSV><SchwingerFrequenz><Entry id="1" value1="a" value2="b"/></SchwingerFrequenz></WSV>)",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        CWSVTable table(false);
        EXPECT_FALSE(table.ParseDocument(text));
        EXPECT_TRUE(table.GetGroup(CWSVTable::kLageStatus).empty());
    }
    CWSVTable last(false);
    last.ParseDocument(documents[3]); // no position group: reported false, entries kept
    EXPECT_EQ(last.GetGroup(CWSVTable::kSchwingerFrequenz).size(), 1u);
}

TEST(WsvTable, LoadsAFile)
{
    const std::string path = "/tmp/vexlo_wsv_" + std::to_string(::getpid()) + ".xml";
    {
        std::ofstream out(path, std::ios::binary);
        out << "\xEF\xBB\xBF" << kTable;
    }
    CWSVTable table(false);
    EXPECT_TRUE(table.LoadFile(path.c_str()));
    EXPECT_EQ(table.GetGroup(CWSVTable::kLageStatus).size(), 3u);
    std::remove(path.c_str());
    EXPECT_FALSE(table.LoadFile(path.c_str()));
    EXPECT_TRUE(table.GetGroup(CWSVTable::kLageStatus).empty());
}

} // namespace wsv_table_test
