// The catalogue file "GEOIDMODELS.xml": one "GeoidModel" or "LevelModel" element per model
// (attributes "id" and "status") with the entry's fields as child elements, read when the
// catalogue source is 0, and the text form that adds a user-created model (ids 100..199 and
// 1100..1199) before the file's marker comment. Texts are written XML-escaped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CGeoidInfo;
class CMarkup;

// The entry of the id (geoid elements fixed or enabled only; level elements of any status);
// false when the file cannot be read or holds no such element.
bool ReadCatalogueFileEntry(const std::string& path, int32_t id, CGeoidInfo& info);
// One entry per element, each loaded by its id as ReadCatalogueFileEntry does; elements of
// status 2 or 3 skipped when `usable_only`. False when the document cannot be read.
bool ReadCatalogueFile(const std::string& path, std::vector<CGeoidInfo>& entries, bool usable_only = false);
// Inserts the element text of the entry before the marker of its id range; false (text
// unchanged) for another id or without the marker.
bool InsertIntoCatalogueText(const CGeoidInfo& info, std::string& text);
// Appends the entry as a model element ("GeoidModel" or "LevelModel" by its id range, attributes
// "id" and "status" "enabled") at the document's current position, enters it and adds its
// fields as child elements (the numbers with "%lf"; no "DataField"); the element is not left.
// False for another id, or when the element or its attributes cannot be added.
bool AddFileElement(const CGeoidInfo& info, CMarkup& document);
// Reads `read_path`, inserts and writes the whole text to `write_path`; true once the file was
// read, whether or not anything was written.
bool AddToCatalogueFile(const CGeoidInfo& info, const std::string& read_path, const std::string& write_path);
// Where the catalogue is read ("Geoid" of the resource folders) and where additions go
// (suite folder 27, "Geoid").
std::string CatalogueFileReadPath();
std::string CatalogueFileWritePath();
