// The geodetic settings: one small XML file that tunes the geodesy library and says where its
// model files lie, held once for the whole process.
//
// File layout ("settings.xml" by default):
//
//   <geo_settings version="V" date="D">     root; both attributes required and not empty
//     <NAME>TEXT</NAME>                     a setting value: any child of the root with text
//     <paths>                               the folder map: children named by folder kind
//       <public>C:\Data\Public</public>
//     </paths>
//     <directories>                         the directory map: children named by model kind
//       <geoid>Geoids</geoid>
//     </directories>
//   </geo_settings>
//
// Folder kinds: 1 "project", 2 "support", 3 "public", 4 "settings", 5 "fallback", 6 "program",
// 7 "appdata"; any other name is kind 0 ("unspecified"). Model kinds: 1 "geoid", 2 "shift",
// 3 "nadcon", 4 "setup"; any other name is kind 0 ("none"). A model file of a kind lies in the
// kind's directory below one of the folders (or in the directory itself).
//
// Folder and directory texts are stored normalised (backslashes turned into '/', one trailing
// '/'), except that a placeholder text ("$NAME$": first and last character '$') is stored as it
// stands until set_placeholder gives its folder; every stored text is then expanded.
//
// The file is read lazily by the first query after init (or reset). A missing file, a document
// that does not parse, a missing root or a missing attribute leave the settings empty and every
// query answers its default; the next query tries again.
//
// Wide texts are UTF-16; setting names and narrow texts UTF-8. All state is process-wide and
// guarded by one lock, so queries may come from any thread; init and the setters are meant for
// the library's start-up.
#pragma once

#include "serialization/xml/dom.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Vexlo::geo2::settings {

using entry_list = std::vector<std::pair<int32_t, std::u16string>>;

// Keeps the path of the settings file and returns to "not loaded"; true when it names an
// existing entry. An empty or missing path throws geo_error "settings::init - Cannot find
// geodetic settings file: '<path>'" (the path is kept all the same).
bool init(const std::filesystem::path& file);
bool init(const std::filesystem::path& folder, const std::u16string& file_name);
// "Not loaded"; version, date, values and folders emptied. Directories and placeholders stay.
void reset();
// Reads the file once; true when the settings are loaded.
bool load();

std::filesystem::path file_path();
std::string version();
std::string date();

// Values by exact name; empty when absent.
std::u16string value(const std::string& name);
std::string narrow_value(const std::string& name);
std::u16string value_or(const std::string& name, const std::u16string& fallback);
std::string text(const std::string& name, const std::string& fallback);
// The value read as a number (leading number of the text); the default when it is empty or not
// a number.
int32_t integer(const std::string& name, int32_t fallback);
double number(const std::string& name, double fallback);
void set_value(const std::string& name, const std::u16string& text);

// Placeholders are replaced by their folder (ending in one '\') in every folder and directory
// text. A name that is no placeholder text, or a folder that holds the name itself (it would
// expand without end), is ignored.
void set_placeholder(const std::u16string& name, const std::u16string& folder);
// Kind 0 is ignored; the path is stored normalised.
void set_folder(int32_t folder_kind, const std::u16string& path);
// Replaces the whole folder map (kind 0 entries included; a later entry of a kind wins), then
// expands placeholders.
void set_folders(const entry_list& entries);
void set_directory(int32_t model_kind, const std::u16string& directory);
void set_directories(const entry_list& entries);
// The stored text; empty for kind 0 and for a kind without entry.
std::u16string folder(int32_t folder_kind);
std::u16string directory(int32_t model_kind);
// (kind, text) in kind order, without empty and placeholder texts.
entry_list folders();
entry_list directories();
void remove_placeholder_folders();
void remove_placeholder_directories();

std::string folder_kind_name(int32_t folder_kind);
std::string model_kind_name(int32_t model_kind);
int32_t folder_kind_of(const std::string& name);
int32_t model_kind_of(const std::string& name);

// folder / directory as a file-system path; empty when the folder is empty.
std::u16string combine(const std::u16string& folder, const std::u16string& directory);
// The directory of the model kind below the folder of the folder kind (model kind 0: the folder
// itself); empty when the folder kind has no entry or a model kind other than 0 has none.
std::u16string model_folder(int32_t folder_kind, int32_t model_kind);
// model_folder / file name; existence is not tested.
std::u16string model_file_path(const std::u16string& file_name, int32_t folder_kind, int32_t model_kind);
// True when the normalised folder followed by the file name (the name alone for an empty
// folder) is a regular file; `result` then receives the normalised folder.
bool find_in_folder(const std::u16string& file_name, const std::u16string& folder, std::u16string& result);
// Stands for every model kind of the directory map, in kind order.
inline constexpr int32_t any_model_kind = -1;
// The folder that holds the file under its name as given: the model kind's directory as it
// stands, then that directory below each folder in kind order, then the extra folders below.
// Empty when none does; a file found through an empty directory alone (relative to the working
// folder) also gives an empty folder.
std::u16string find_model_file(const std::u16string& file_name, int32_t model_kind);
// Folders of other software's model files (PROJ's data folder, say), searched as they stand
// (no model directory below them) after every configured folder by find_model_file. Empty texts
// are dropped; kept across reset.
void set_extra_model_folders(const std::vector<std::u16string>& folders);
std::vector<std::u16string> extra_model_folders();
// The model file as installed, whatever the case of its name: the path of the file under the
// name given in the first folder that holds it (the folders find_model_file searches for
// model_kind or any_model_kind, the extra folders, then the name as it stands: relative to the
// working folder, or a path of its own); failing all of those, the same folders in the same
// order for a regular file whose last element differs from the name's only in the case of its
// ASCII letters (regular_file_any_case: grids copied from another installation come as
// "NTV2_0.GSB" or "conus.LAS", and datasets and data packages spell names differently). Empty
// when none. `folder` (may be null) receives the normalised folder the path begins with (empty
// for the name as it stands); the rest of the path is the name as installed. Every model file
// the library opens by name is looked up here, so one rule holds for every kind.
std::u16string find_existing_model_file(const std::u16string& file_name, int32_t model_kind,
                                        std::u16string* folder = nullptr);
// The searches above take a regular file only (links followed): a FIFO, a device or a folder
// under a model file's name is passed over without being opened. The paths passed over since
// the last call, each once.
std::vector<std::filesystem::path> take_refused_model_files();
// find_model_file for each model kind of the directory map in kind order; the first folder found.
std::u16string find_model_file_any_kind(const std::u16string& file_name);
// The file's name as installed (find_existing_model_file with any_model_kind, its path without
// the folder it was found in); empty when none.
std::u16string installed_name_any_case(const std::u16string& file_name);
// The model kind's directory below each folder (kind order, placeholders and empty texts
// skipped) that exists.
std::vector<std::filesystem::path> existing_model_folders(int32_t model_kind);
// Where a new model file belongs: geoid ".sgfvom" files in the support folder's geoid directory
// when it exists, else the project folder's; shift ".las" and ".los" files in the public folder's
// nadcon directory; every other file in the public folder's directory of its kind.
std::u16string default_model_folder(int32_t model_kind, const std::u16string& file_name);
std::u16string expand_placeholders(const std::u16string& text);
bool is_placeholder(const std::u16string& text);

// The child elements of an element by name (the first of several with one name) with their
// text; other children are skipped.
std::map<std::string, std::string> child_elements(const xml::dom& document, xml::dom::vertex element);
// The element's text children joined in order.
std::string element_text(const xml::dom& document, xml::dom::vertex element);

} // namespace Vexlo::geo2::settings
