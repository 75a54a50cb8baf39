// The value table behind the header of the WSV output file: "WSVTable.xml" lists, for five
// header fields, the codes the header may carry with their texts. The header writer builds a
// table for each header it writes and looks the survey's values up by id.
//
// The file: root element "WSV"; group elements "LageStatus", "HoehenStatus",
// "SchwingerFrequenz", "OrtungsVerfahren", "BeschickungsVerfahren", each followed by (or
// holding) "Entry" elements with the attributes "id", "value1", "value2", "value3" and
// "combobox" (display text); an optional "Default" element whose "combobox" attribute gives the
// display text of entries without one. An entry belongs to the group element that most closely
// precedes it in document order, unless a "Default" element lies between them.
#pragma once

#include "foundation/system/smarkup.h"
#include "platform/mfc/cstring.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

struct WSVValue {
    int32_t id = -1;
    CString value1;
    CString value2;
    CString value3;
    CString display;
};

class CWSVTable : public CSMarkup {
public:
    enum Group { kLageStatus = 0, kHoehenStatus, kSchwingerFrequenz, kOrtungsVerfahren, kBeschickungsVerfahren };
    static constexpr int kGroupCount = 5;
    static constexpr const char* kFileName = "WSVTable.xml";
    static constexpr const char* kDefaultDisplay = "value1 (value2) value3";

    // Location codes.
    static constexpr int32_t kNotFound = 0;
    static constexpr int32_t kProgramFolder = 1;
    static constexpr int32_t kSuiteFolder = 2;

    // With `search`, finds the table file (suite folder 16, then the program folder's "XML"
    // folder) and loads it; a missing, unreadable or foreign file leaves the table empty.
    explicit CWSVTable(bool search = true);
    ~CWSVTable() override = default;

    // Empties the document and the five groups.
    void ResetTable();
    // Loads and parses one file; false (and an empty table) when it cannot be read.
    bool LoadFile(const char* path);
    // Parses a document text into the groups (after emptying them); true when the LageStatus
    // or the HoehenStatus group holds an entry. A document that is not well formed, or whose
    // root is not "WSV", leaves the groups empty.
    bool ParseDocument(const std::string& text);

    int32_t GetLocation() const { return m_nLocation; }
    const std::map<int32_t, WSVValue>& GetGroup(Group group) const { return m_groups[group]; }
    // The entry of the id when it is usable (id not -1 and value2 not empty), else null.
    const WSVValue* Find(Group group, int32_t id) const;

private:
    int32_t m_nLocation = kNotFound;
    std::array<std::map<int32_t, WSVValue>, kGroupCount> m_groups;
};
