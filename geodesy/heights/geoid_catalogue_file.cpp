/*
 * Reads height models from the XML catalogue into CGeoidInfo records and adds user models to it.
 * Reading parses the whole document into a flat tree, then picks the model elements by id and
 * converts their child elements, resolving file names to paths on the way. Writing shares one
 * field list between two outputs: text inserted ahead of a marker comment, which leaves the rest
 * of the catalogue as it was, and elements of a CMarkup document. That field list and the reader
 * depend on the same element order. The catalogue is read from the first resource folder that has
 * it but written to folder 27.
 */
#include "geodesy/heights/geoid_catalogue_file.h"

#include "foundation/system/suite_folders.h"
#include "geodesy/heights/geodetic_paths.h"
#include "geodesy/heights/geoid_data.h"
#include "geodesy/heights/geoid_info.h"
#include "geodesy/heights/height_keywords.h"
#include "platform/markup/markup.h"
#include "serialization/xml/reader.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

namespace {

// The document as a tree of elements with their attributes and their own character data
// (whitespace included, so texts read back as written).
struct CatalogueNode {
    // Children are positions in the tree vector, not pointers, because the vector moves its nodes
    // when it grows.
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
    std::vector<size_t> children;
};
using CatalogueTree = std::vector<CatalogueNode>;

bool ReadWholeFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // An empty file counts as read, with an empty text; false means that it could not be opened or
    // that reading broke off.
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The document with its lines joined without line breaks; empty when it does not parse or its
// root is not "GEOIDMODELS". Node 0 is the root.
CatalogueTree ReadDocument(const std::string& path)
{
    std::string text;
    if (path.empty() || !ReadWholeFile(path, text)) {
        return {};
    }
    std::string joined;
    joined.reserve(text.size());
    for (char c : text) {
        // Line breaks vanish without a space in their place, so a text split as "EGM", line break,
        // "96" reads "EGM96". Tabs and spaces used as indentation stay.
        if (c != '\n' && c != '\r') {
            joined += c;
        }
    }
    CatalogueTree tree;
    try {
        std::istringstream stream(joined);
        Vexlo::xml::reader reader(stream);
        // The path from the root to the current element, as positions in the tree. Its last entry
        // receives new children and character data, so a parent's text does not include that of
        // its children.
        std::vector<size_t> open;
        while (reader.next()) {
            switch (reader.event()) {
            case Vexlo::xml::reader::element: {
                CatalogueNode node;
                node.name = reader.local_name();
                for (uint32_t k = 0; k < reader.attribute_count(); ++k) {
                    if (reader.move_to_attribute(k)) {
                        node.attributes[reader.local_name()] = reader.value();
                    }
                }
                // Leads the reader back from the last attribute to the element before the walk
                // goes on.
                reader.move_to_element();
                tree.push_back(std::move(node));
                if (!open.empty()) {
                    tree[open.back()].children.push_back(tree.size() - 1);
                }
                open.push_back(tree.size() - 1);
                break;
            }
            case Vexlo::xml::reader::end_element:
                if (!open.empty()) {
                    open.pop_back();
                }
                break;
            case Vexlo::xml::reader::text:
            case Vexlo::xml::reader::whitespace:
                if (!open.empty()) {
                    tree[open.back()].text += reader.value();
                }
                break;
            default:
                break;
            }
        }
    } catch (const std::exception&) {
        // A parse error discards the elements read so far, so a damaged catalogue is never used in
        // part.
        return {};
    }
    if (tree.empty() || tree[0].name != "GEOIDMODELS") {
        return {};
    }
    return tree;
}

std::string Attribute(const CatalogueNode& e, const char* name)
{
    const auto found = e.attributes.find(name);
    return found == e.attributes.end() ? std::string() : found->second;
}

// The child elements in their fixed order, each searched forward from the last one found.
void ReadFileElement(const CatalogueTree& d, size_t model, CGeoidInfo& info)
{
    const std::vector<size_t>& children = d[model].children;
    size_t next = 0;
    // The position moves on only when a name is found, so a missing element costs nothing but a
    // misplaced one is passed over. With GeoidName, ShortName, DatumName in the file, finding
    // DatumName sets next to 3, and ShortName is then no longer found. Fields not found keep the
    // value that info had before the call.
    auto find = [&](const char* name) -> std::optional<std::string> {
        for (size_t k = next; k < children.size(); ++k) {
            if (d[children[k]].name == name) {
                next = k + 1;
                return d[children[k]].text;
            }
        }
        return std::nullopt;
    };
    if (auto v = find("GeoidName")) info.m_sGeoidName = *v;
    if (auto v = find("DatumName")) info.m_sDatumName = *v;
    if (auto v = find("ShortName")) info.m_sShortName = *v;
    if (auto v = find("CalcOption")) info.m_nCalcOption = ParseCalcOption(*v);
    if (auto v = find("CalcFunction")) info.m_sCalcFunction = *v;
    if (auto v = find("MinMaxFunction")) info.m_sMinMaxFunction = *v;
    // File names become full paths here where a resource folder has the file; otherwise the bare
    // name stays in the record.
    if (auto v = find("GeoidFile")) info.m_sGeoidFile = ResolveGeoidFile(*v, "");
    if (auto v = find("FileOption")) info.m_nFileOption = ParseFileOption(*v);
    if (auto v = find("FileUnit")) info.m_nFileUnit = ParseFileUnit(*v);
    if (auto v = find("FileType")) info.m_nFileType = ParseFileType(*v);
    if (auto v = find("FileDatum")) info.m_nFileDatum = ParseFileDatum(*v);
    if (auto v = find("GeoidData")) info.m_sGeoidData = ResolveGeoidFile(*v, "");
    if (auto v = find("DataOption")) info.m_nDataOption = ParseFileOption(*v);
    if (auto v = find("DataField")) info.m_nDataField = std::atoi(v->c_str());
    if (auto v = find("DataUnit")) info.m_nDataUnit = ParseFileUnit(*v);
    if (auto v = find("DataType")) info.m_nDataType = ParseFileType(*v);
    if (auto v = find("DataDatum")) info.m_nDataDatum = ParseFileDatum(*v);
    if (auto v = find("Download")) info.m_sDownload = *v;
    if (auto v = find("Property")) info.m_sProperty = *v;
    if (auto v = find("Reference")) info.m_sReference = *v;
    // Text that is no number gives 0 through atof, whereas a missing element leaves the field
    // alone.
    if (auto v = find("Mask")) info.m_dMask = std::atof(v->c_str());
    if (auto v = find("Factor")) info.m_dFactor = std::atof(v->c_str());
    if (auto v = find("Offset")) info.m_dOffset = std::atof(v->c_str());
    if (auto v = find("StDev")) info.m_dStDev = std::atof(v->c_str());
}

bool EntryFromDocument(const CatalogueTree& d, int32_t id, CGeoidInfo& info)
{
    // Ids 0 to 998 are sought among the geoid models and 999 to 1998 among the level models;
    // others are refused.
    if (id >= 1999 || id < 0) {
        return false;
    }
    const bool geoid = id < 999;
    for (const size_t v : d[0].children) {
        const CatalogueNode& e = d[v];
        if (e.name != (geoid ? "GeoidModel" : "LevelModel")) {
            continue;
        }
        const int32_t status = ParseGeoidStatus(Attribute(e, "status"));
        // Geoid models with a status above 1 are passed over, level models are taken with any
        // status. The search goes on after a skipped element, so a later one with the same id can
        // still match; among several matches the first wins.
        if ((geoid && status > 1) || std::atoi(Attribute(e, "id").c_str()) != id) {
            continue;
        }
        // The id itself is not stored in info; a caller that needs it there sets m_nId, as
        // ReadCatalogueFile does.
        info.m_nStatus = status;
        ReadFileElement(d, v, info);
        return true;
    }
    return false;
}

std::string Escaped(const std::string& text)
{
    std::string out;
    // Each character is replaced once in a single pass, so the ampersand of an inserted entity is
    // not escaped again.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A comment cannot hold "--"; the name in the marker comment loses its doubled hyphens.
std::string CommentSafe(std::string text)
{
    size_t at;
    // Searching from the start after each replacement also catches longer runs: "a---b" becomes
    // "a--b", then "a-b". A hyphen left at the end is dropped below, so "x--" gives "x".
    while ((at = text.find("--")) != std::string::npos) {
        text.replace(at, 2, "-");
    }
    if (!text.empty() && text.back() == '-') {
        text.pop_back();
    }
    return text;
}

} // namespace

bool ReadCatalogueFileEntry(const std::string& path, int32_t id, CGeoidInfo& info)
{
    const CatalogueTree document = ReadDocument(path);
    return !document.empty() && EntryFromDocument(document, id, info);
}

bool ReadCatalogueFile(const std::string& path, std::vector<CGeoidInfo>& entries, bool usable_only)
{
    const CatalogueTree document = ReadDocument(path);
    // On failure entries is left as it was; on success the models are appended to what it already
    // holds.
    if (document.empty()) {
        return false;
    }
    const std::vector<size_t>& children = document[0].children;
    // Level models are collected from the last geoid model onwards. With the children geoid,
    // level, geoid, level this is 2, and only the second level model is listed. Without geoid
    // models it stays 0 and all children are searched.
    size_t last_geoid = 0;
    for (size_t k = 0; k < children.size(); ++k) {
        if (document[children[k]].name == "GeoidModel") {
            last_geoid = k;
        }
    }
    auto add = [&](const char* name, size_t from) {
        for (size_t k = from; k < children.size(); ++k) {
            const CatalogueNode& e = document[children[k]];
            if (e.name != name) {
                continue;
            }
            const int32_t status = ParseGeoidStatus(Attribute(e, "status"));
            if (usable_only && status >= 2) {
                continue;
            }
            const int32_t id = std::atoi(Attribute(e, "id").c_str());
            CGeoidInfo info;
            info.m_nId = id;
            // The data is looked up again by id, so elements sharing an id all receive the content
            // of the first match. An element this look-up refuses, such as a geoid model with
            // status 2 when all are wanted, still gets its row, after SetDefaults.
            if (EntryFromDocument(document, id, info)) {
                info.ReadFileHeader();
                info.UpdateCounts();
            } else {
                info.SetDefaults();
            }
            entries.push_back(info);
        }
    };
    add("GeoidModel", 0);
    add("LevelModel", last_geoid);
    return true;
}

namespace {

// The child elements of a model element in their order (no "DataField"): texts and keywords
// through `text`, the four numbers through `number`.
template <class Text, class Number>
void ForEachModelField(const CGeoidInfo& info, Text&& text, Number&& number)
{
    // This order has to stay that of ReadFileElement, which searches forward only: a field moved
    // here would be missed when the entry is read back.
    text("GeoidName", info.m_sGeoidName);
    text("DatumName", info.m_sDatumName);
    text("ShortName", info.m_sShortName);
    text("CalcOption", GetCalcOptionKeyword(info.m_nCalcOption));
    text("CalcFunction", info.m_sCalcFunction);
    text("MinMaxFunction", info.m_sMinMaxFunction);
    text("GeoidFile", info.m_sGeoidFile);
    text("FileOption", GetFileOptionKeyword(info.m_nFileOption));
    text("FileUnit", GetFileUnitKeyword(info.m_nFileUnit));
    text("FileType", GetFileTypeKeyword(info.m_nFileType));
    text("FileDatum", GetFileDatumKeyword(info.m_nFileDatum));
    text("GeoidData", info.m_sGeoidData);
    text("DataOption", GetFileOptionKeyword(info.m_nDataOption));
    text("DataUnit", GetFileUnitKeyword(info.m_nDataUnit));
    text("DataType", GetFileTypeKeyword(info.m_nDataType));
    text("DataDatum", GetFileDatumKeyword(info.m_nDataDatum));
    text("Download", info.m_sDownload);
    text("Property", info.m_sProperty);
    text("Reference", info.m_sReference);
    number("Mask", info.m_dMask);
    number("Factor", info.m_dFactor);
    number("Offset", info.m_dOffset);
    number("StDev", info.m_dStDev);
}

} // namespace

bool InsertIntoCatalogueText(const CGeoidInfo& info, std::string& text)
{
    const char* marker;
    const char* name;
    // User models may take the ids 100 to 199 and 1100 to 1199 only; any other id returns false
    // with the text unchanged.
    if (info.m_nId >= 100 && info.m_nId <= 199) {
        marker = "<!-- GEOID_LINES = 900";
        name = "GeoidModel";
    } else if (info.m_nId >= 1100 && info.m_nId <= 1199) {
        marker = "<!-- LEVEL_LINES = 1900";
        name = "LevelModel";
    } else {
        return false;
    }
    // The block goes in directly before the marker, which stays in place, so later models follow
    // earlier ones.
    const size_t at = text.find(marker);
    if (at == std::string::npos) {
        return false;
    }
    std::string block;
    auto child = [&block](const char* tag, const std::string& value) {
        block += std::string("\t\t<") + tag + ">" + Escaped(value) + "</" + tag + ">\n";
    };
    auto number = [&block](const char* tag, double value) {
        // Three decimals are kept here, so 0.01234 is written as 0.012; AddFileElement writes six.
        block += FormatGeoidText("\t\t<%s>%.3lf</%s>\n", tag, value, tag);
    };
    // The first line has no indentation of its own because it lands behind whatever precedes the
    // marker. The line break and tab at the end of the block put the marker back on an indented
    // line.
    block += "<!-- User created model \"" + CommentSafe(info.m_sGeoidName) + "\" -->\n";
    block += FormatGeoidText("\t<%s id=\"%d\" status=\"enabled\">\n", name, info.m_nId);
    ForEachModelField(info, child, number);
    block += std::string("\t</") + name + ">\n\t";
    text.insert(at, block);
    return true;
}

bool AddFileElement(const CGeoidInfo& info, CMarkup& document)
{
    const char* name;
    if (info.m_nId >= 100 && info.m_nId <= 199) {
        name = "GeoidModel";
    } else if (info.m_nId >= 1100 && info.m_nId <= 1199) {
        name = "LevelModel";
    } else {
        return false;
    }
    // The attributes have to be set before IntoElem, while the new element is the current one. The
    // document is left inside that element, so a caller has to step out before adding a sibling.
    if (!document.AddElem(name) || !document.SetAttrib("id", info.m_nId) || !document.SetAttrib("status", "enabled") ||
        !document.IntoElem()) {
        return false;
    }
    // The children's texts are escaped by the document.
    auto child = [&document](const char* tag, const std::string& value) { document.AddElem(tag, value.c_str()); };
    auto number = [&document](const char* tag, double value) {
        document.AddElem(tag, FormatGeoidText("%lf", value).c_str());
    };
    ForEachModelField(info, child, number);
    return true;
}

bool AddToCatalogueFile(const CGeoidInfo& info, const std::string& read_path, const std::string& write_path)
{
    std::string text;
    // The source is read completely and closed before the target is opened and truncated, so both
    // paths may name the same file.
    if (!ReadWholeFile(read_path, text)) {
        return false;
    }
    // A model without a place in the text leaves the target file untouched, yet the result is
    // true; false stands for an unreadable source.
    if (!InsertIntoCatalogueText(info, text)) {
        return true;
    }
    std::ofstream out(write_path, std::ios::binary | std::ios::trunc);
    if (out) {
        out << text;
    }
    return true;
}

std::string CatalogueFileReadPath() { return ResolveGeoidFile("GEOIDMODELS.xml", ""); }

std::string CatalogueFileWritePath()
{
    CString folder;
    // Folder 27 is the first one searched when reading, so a catalogue written here takes
    // precedence over a copy in the other folders from then on.
    GetSuiteFolder(27, "Geoid", folder, false, true);
    return std::string(folder.GetString()) + "GEOIDMODELS.xml";
}
