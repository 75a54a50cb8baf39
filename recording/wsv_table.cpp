/*
 * Finds, loads and indexes a table of coded values as one map per group, keyed by entry id. The
 * constructor picks a path and hands it to LoadFile, which empties the old state, reads the file
 * through the base class and passes the document text to ParseDocument. ParseDocument collects
 * entries in local maps and copies them to the members only after the whole text has been read.
 * Lookups then work on the members alone.
 */
#include "recording/wsv_table.h"

#include "foundation/system/os_environment.h"
#include "foundation/system/suite_folders.h"
#include "serialization/xml/reader.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

constexpr int kWsvSuiteFolder = 16;

// The order must match the Group enum: the index of the matching tag is used directly as the group
// number.
const char* const kGroupTags[CWSVTable::kGroupCount] = {"LageStatus", "HoehenStatus", "SchwingerFrequenz",
                                                        "OrtungsVerfahren", "BeschickungsVerfahren"};

bool exists(const std::string& path)
{
    // With an error code the check does not throw; a path that cannot be examined counts as
    // absent.
    std::error_code error;
    return std::filesystem::exists(path, error) && !error;
}

} // namespace

CWSVTable::CWSVTable(bool search)
{
    if (!search) {
        return;
    }
    std::string candidate;
    CString folder;
    if (GetSuiteFolder(kWsvSuiteFolder, folder, false, true)) {
        // No separator is added, so the folder text has to end with one.
        candidate = std::string(static_cast<const char*>(folder)) + kFileName;
        if (exists(candidate)) {
            m_nLocation = kSuiteFolder;
        }
    }
    if (m_nLocation == kNotFound) {
        candidate = std::string(static_cast<const char*>(GetProgramFolder(true))) + "XML/" + kFileName;
        if (exists(candidate)) {
            m_nLocation = kProgramFolder;
        }
    }
    // With no file found, candidate still holds the program folder path and m_nLocation stays
    // kNotFound. The location is set before loading, so it does not tell whether the load
    // succeeded.
    LoadFile(candidate.c_str());
}

void CWSVTable::ResetTable()
{
    Reset();
    for (auto& group : m_groups) {
        group.clear();
    }
}

bool CWSVTable::LoadFile(const char* path)
{
    ResetTable();
    if (path == nullptr || *path == 0 || !Load(path)) {
        return false;
    }
    // The parse result is dropped: true means the file was read, even if no group received an
    // entry.
    ParseDocument(std::string(static_cast<const char*>(GetDoc())));
    return true;
}

const WSVValue* CWSVTable::Find(Group group, int32_t id) const
{
    if (group < 0 || group >= kGroupCount || id == -1) {
        return nullptr;
    }
    const auto it = m_groups[group].find(id);
    if (it == m_groups[group].end() || it->second.value2.IsEmpty()) {
        return nullptr;
    }
    // The pointer leads into the map, so it is valid only until the table is next reset, loaded or
    // parsed.
    return &it->second;
}

bool CWSVTable::ParseDocument(const std::string& text)
{
    for (auto& group : m_groups) {
        group.clear();
    }
    // Filled apart from the members, so an error late in the text leaves the already emptied
    // groups empty.
    std::array<std::map<int32_t, WSVValue>, kGroupCount> groups;
    std::string default_display = kDefaultDisplay;
    try {
        std::istringstream input(text);
        Vexlo::xml::reader reader(input);
        bool seen_root = false;
        int current = -1;  // the group of the entries that follow, -1 for none
        while (reader.next()) {
            if (reader.event() != Vexlo::xml::reader::element) {
                continue;
            }
            const std::string tag = reader.local_name();
            if (!seen_root) {
                if (tag != "WSV") {
                    return false;
                }
                seen_root = true;
                continue;
            }
            const auto attribute = [&](const char* name) {
                try {
                    return reader.get_attribute(std::string(name));
                } catch (const Vexlo::xml::reader::attribute_out_of_range&) {
                    return std::string();
                }
            };
            if (tag == "Default") {
                const std::string display = attribute("combobox");
                if (!display.empty()) {
                    default_display = display;
                }
                // Entries after this element are dropped until the next group element.
                current = -1;
                continue;
            }
            bool is_group = false;
            for (int g = 0; g < kGroupCount; ++g) {
                if (tag == kGroupTags[g]) {
                    // End tags are skipped, so the group stays current after it closes: an Entry
                    // that follows an empty HoehenStatus element still lands in that group.
                    current = g;
                    is_group = true;
                }
            }
            if (is_group || tag != "Entry") {
                continue;
            }
            WSVValue value;
            const std::string id = attribute("id");
            // The integer value of the text: digits after an optional sign, 0 without any.
            value.id = id.empty() ? -1 : static_cast<int32_t>(std::strtol(id.c_str(), nullptr, 10));
            value.value1 = attribute("value1").c_str();
            value.value2 = attribute("value2").c_str();
            value.value3 = attribute("value3").c_str();
            value.display = attribute("combobox").c_str();
            if (value.id != -1 && !value.value2.IsEmpty() && current >= 0) {
                // A repeated id overwrites the earlier entry.
                groups[static_cast<size_t>(current)][value.id] = value;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    // Done after the loop because a Default element may come after the entries it serves; the last
    // non-empty one applies to all groups.
    for (auto& group : groups) {
        for (auto& [id, value] : group) {
            if (value.display.IsEmpty()) {
                value.display = default_display.c_str();
            }
        }
    }
    m_groups = groups;
    return !m_groups[kLageStatus].empty() || !m_groups[kHoehenStatus].empty();
}
