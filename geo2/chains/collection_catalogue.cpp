// The collection's catalogue files, its initialisation with the default systems, and the helpers
// that read a definition's name or normalise its text.
#include "geo2/chains/collection.h"

#include "geo2/epsg/name_normalizer.h"
#include "geo2/resources/epsg_display_names.h"
#include "geo2/wkt/wkt_reader.h"
#include "geo2/wkt/wkt_utilities.h"
#include "geo2/wkt/wkt_writer.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace Vexlo::geo2 {

namespace {

// Serves as the scan pattern for the first line of a catalogue. save() prints the same wording, so
// a change here must be made there too, or saved files read as version 0.
constexpr const char* catalogue_header = "<Glimmerado Coordinate System File Version - Version %lf>";
// These three names are written to the file and compared again on loading. Changing one makes the
// user load skip the folder in catalogues saved earlier.
constexpr const char* common_systems_name = "Common Coordinate Systems";
constexpr const char* user_systems_name = "User-Defined Coordinate Systems";
constexpr const char* user_vertical_name = "User-Defined Vertical Datums";

std::filesystem::path utf8_path(const std::string& text)
{
    // Going through char8_t makes the path read as UTF-8 whatever narrow encoding the platform
    // uses.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

bool equal_ignoring_case(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal is given no end for b and would read past a
    // shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Writes entries first, then subfolders by recursion, two blanks deeper per level. Entries that
// are not listed are left out, which is how a system can be held in memory without reaching the
// file.
void write_catalogue_folder(std::FILE* file, const GeoCollection::folder& f, int indentation)
{
    std::fprintf(file, "%*s<dir=\"%s\">\n", indentation, "", f.name.c_str());
    indentation += 2;
    for (const GeoCollection::entry* e : f.entries) {
        if (e->listed) {
            std::fprintf(file, "%*s%s\n", indentation, "", e->wkt.c_str());
        }
    }
    for (const auto& sub : f.subfolders) {
        write_catalogue_folder(file, *sub, indentation);
    }
    indentation -= 2;
    std::fprintf(file, "%*s</dir>\n", indentation, "");
}

} // namespace

// The paths must be set before initialise(), which reads the user catalogue and may save it
// straight away.
int32_t GeoCollection::set_catalogue_paths(const std::string& common_path, const std::string& user_path)
{
    common_path_ = common_path;
    user_path_ = user_path;
    clear();
    return initialise();
}

void GeoCollection::prepare()
{
    // A missing user catalogue does not end the look-up: the folders are made either way and the
    // common catalogue still answers.
    if (!initialised_) {
        initialise();
    }
    if (!loaded_) {
        // The name style is set before the load, as in ensure_loaded(). If the load fails, loaded_
        // stays false and the next call tries again.
        epsg_->set_name_style(0);
        loaded_ = load(1) != -1;
    }
}

// Handles the common catalogue only. The result is 1 when it was loaded before, 0 when it was
// loaded now and -1 when that failed.
int32_t GeoCollection::ensure_loaded()
{
    epsg_->set_name_style(0);
    if (loaded_) {
        return 1;
    }
    const int32_t result = load(1);
    loaded_ = result != -1;
    return result;
}

// Returns 1 when already done, otherwise the result of reading the user catalogue: 0 or -1. Even
// after -1 the collection counts as initialised and the missing folders are made.
int32_t GeoCollection::initialise()
{
    if (initialised_) {
        return 1;
    }
    const int32_t result = load(2);
    // Set before the defaults are added, so that a call coming back here from the steps below
    // returns at once instead of loading again.
    initialised_ = true;
    int32_t added = add_default_systems();
    if (!root_) {
        make_folder("", nullptr);
    }
    if (common_ == nullptr) {
        make_folder(common_systems_name, root_.get());
    }
    if (user_ == nullptr) {
        make_folder(user_systems_name, root_.get());
    }
    if (user_vertical_ == nullptr) {
        make_folder(user_vertical_name, root_.get());
    }
    if (common_vertical_ == nullptr || common_vertical_->entries.empty()) {
        // The second value of UNIT is the length in metres: a foot is 0.3048, a US survey foot
        // 1200/3937 = 0.3048006096, and a fathom six feet, 6 x 0.3048 = 1.8288.
        static const std::array<const char*, 5> vertical_datums = {
            "VDATUM[\"FD_Undefined\",UNIT[\"ignored\",0]]",
            "VDATUM[\"FD_Unspecified_Meters\",UNIT[\"meter\",1.0]]",
            "VDATUM[\"FD_Unspecified_Feet\",UNIT[\"foot\",0.3048]]",
            "VDATUM[\"FD_Unspecified_US_Survey_Feet\",UNIT[\"us_survey_foot\",0.3048006096012192]]",
            "VDATUM[\"FD_Unspecified_Fathoms\",UNIT[\"fathom\",1.8288]]",
        };
        for (const char* text : vertical_datums) {
            add_to_folder(text, common_vertical_, true, false);
        }
        added += 5;
    }
    // The file is rewritten only if something was added or removed, so an up-to-date catalogue is
    // not touched at start-up.
    if (added != 0) {
        save();
    }
    return result;
}

// Takes the running count and returns it, one higher only if an entry was really added. A code
// already held in the common folder changes nothing, so codes may be repeated in the caller's
// lists.
int32_t GeoCollection::add_common_epsg(int32_t code, int32_t count)
{
    if (find_by_code(code, common_) != nullptr) {
        return count;
    }
    std::string errors;
    const std::string text = epsg_->get_crs_wkt(code, false, 0, errors);
    if (!text.empty() && common_ != nullptr) {
        entry* e = add_to_folder(text, common_, true, false);
        complete_entry(e);
        if (e != nullptr) {
            ++count;
        }
    }
    return count;
}

int32_t GeoCollection::add_default_systems()
{
    // load() makes the root only after it has opened the file and accepted its version. Without a
    // root from there or from earlier, no default systems are added.
    if (!root_) {
        return 0;
    }
    if (common_ == nullptr) {
        make_folder(common_systems_name, root_.get());
    }
    // Counts removals as well as additions, because initialise() saves whenever the result is not
    // 0.
    int32_t count = 0;
    for (int32_t code : {4267, 4269, 4326, 4258}) {
        count = add_common_epsg(code, count);
    }
    for (int32_t zone = 1; zone <= 60; ++zone) {
        // Zone 33, for example, gives 32633 for the northern and 32733 for the southern half.
        count = add_common_epsg(32600 + zone, count);
        count = add_common_epsg(32700 + zone, count);
    }
    for (int32_t code : {4258, 5041, 5042, 3395, 3031, 32661}) {
        count = add_common_epsg(code, count);
    }
    // Systems the chains make for themselves stay out of the catalogue.
    for (const char* name : {"FG_Assumed_Geographic", "FP_Assumed_UTM"}) {
        if (entry* e = find_by_name_in_folder(name, common_, true); e != nullptr) {
            remove_from_folder(e, nullptr);
            ++count;
        }
    }
    return count;
}

// Mode 1 reads the common catalogue and any other mode the user's. The lines are read one by one
// while a current folder is moved down and up the tree. The result is 0 after reading and -1 if
// the file cannot be opened or is too new.
int32_t GeoCollection::load(int32_t mode)
{
    std::ifstream file(utf8_path(mode == 1 ? common_path_ : user_path_));
    if (!file) {
        last_error_ = "Could not open the coordinate system database";
        return -1;
    }
    std::string line;
    double version = 0;
    // A first line that does not fit the pattern counts as version 0, which passes the check
    // below.
    if (!std::getline(file, line) || std::sscanf(line.c_str(), catalogue_header, &version) != 1) {
        version = 0;
    }
    // The highest version accepted is 2 for the common catalogue and 1 for the user's; save()
    // writes 1.0. The check comes before any folder is made, so a refused file leaves the tree as
    // it was.
    if ((mode == 1 && version > 2) || (mode != 1 && version > 1)) {
        return -1;
    }
    if (!root_) {
        make_folder("", nullptr);
    }
    if (common_vertical_ == nullptr) {
        make_folder("Common Vertical Datums", root_.get());
    }
    folder* current = root_.get();
    folder* last_closed = nullptr;
    // Counts the open folder lines, skipped ones included. Whenever it is 0, current is the root.
    int32_t depth = 0;
    bool skipping = false;
    while (std::getline(file, line)) {
        // std::getline removes the line feed but leaves the carriage return of files with CRLF
        // endings.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) {
            continue;
        }
        const std::string text = line.substr(start);
        if (text.rfind("<dir=\"", 0) == 0) {
            const size_t quote = text.find('"', 6);
            // The opening mark is 6 characters long. In <dir="Europe"> the closing quote is at 12,
            // so 12 - 6 = 6 characters are taken. Without a closing quote the rest of the line is
            // the name.
            const std::string name = text.substr(6, quote == std::string::npos ? std::string::npos : quote - 6);
            if (depth == 0) {
                const bool user_part = name == common_systems_name || name == user_systems_name || name == user_vertical_name;
                // Each mode takes only its own top-level folders: the user load the three named
                // here, the common load the others. A folder present in both files is therefore
                // not read twice.
                if (mode == 1 ? user_part : !user_part) {
                    skipping = true;
                    // The skipped folder is counted like an open one, so that its own closing
                    // line, not that of a folder inside it, brings depth back to 0 and ends the
                    // skipping.
                    depth = 1;
                    continue;
                }
            }
            if (skipping) {
                ++depth;
            } else if (depth == 1 && last_closed != nullptr && last_closed->parent == current &&
                       last_closed->entries.empty() && last_closed->subfolders.empty()) {
                // An empty folder of the file gives way to the sibling that follows it.
                last_closed->name = name;
                current = last_closed;
                depth = 2;
            } else {
                current = make_folder(name, current);
                ++depth;
            }
        } else if (text.rfind("</dir>", 0) == 0) {
            // A closing line without its opening one changes nothing: the reader never leaves
            // the root, so that no folder is made outside the tree.
            if (depth == 0) {
                continue;
            }
            last_closed = current;
            // Skipped folders did not move current down, so their closing lines must not move it
            // up.
            if (!skipping && current != root_.get()) {
                current = current->parent;
            }
            if (--depth == 0) {
                skipping = false;
            }
        } else if (!skipping) {
            if (current == user_) {
                // Only the user folder is filtered: texts equal to a held one apart from case are
                // dropped, then trivial definitions. Dropping a line does not end the load, and
                // the result is still 0.
                const bool held = std::any_of(user_->entries.begin(), user_->entries.end(),
                                              [&text](const entry* e) { return equal_ignoring_case(e->wkt, text); });
                if (held) {
                    continue;
                }
                if (is_trivial_definition(text)) {
                    last_error_ = "Trivial CRS found in User-Defined section";
                    continue;
                }
                add_to_folder(text, current, true, true);
            } else {
                add_to_folder(text, current, true, false);
            }
        }
    }
    return 0;
}

// Opening with "w" empties the old file before anything is written. The three folders saved are
// the ones that the user load accepts; the result is 0, or -1 without a path or when opening or
// closing fails.
int32_t GeoCollection::save()
{
    if (user_path_.empty()) {
        return -1;
    }
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(utf8_path(user_path_).c_str(), "w"));
    if (!file) {
        return -1;
    }
    std::fprintf(file.get(), "<Glimmerado Coordinate System File Version - Version %lf>\n", 1.0);
    for (const folder* f : {common_, user_, user_vertical_}) {
        if (f != nullptr) {
            write_catalogue_folder(file.get(), *f, 0);
        }
    }
    // Buffered text may fail to reach the disk only at closing, so the result of fclose counts.
    // release() hands the file over first; otherwise the deleter would close it a second time.
    return std::fclose(file.release()) == 0 ? 0 : -1;
}

// Looks only at the word before the first bracket, trimmed of white space and compared with case.
// WKT2 keywords such as PROJCRS are not in the list and give false.
bool GeoCollection::has_crs_keyword(const std::string& text)
{
    const size_t bracket = text.find('[');
    if (bracket == std::string::npos || bracket == 0) {
        return false;
    }
    const std::string head = text.substr(0, bracket);
    const size_t first = head.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return false;
    }
    // For "  PROJCS " the first letter is at 2 and the last at 7, so the length is 7 + 1 - 2 = 6.
    const std::string keyword = head.substr(first, head.find_last_not_of(" \t\r\n") + 1 - first);
    for (const char* known : {"COMPD_CS", "FITTED_CS", "GEOCCS", "GEOGCS", "LOCAL_CS", "PROJCS", "VERT_CS", "VDATUM"}) {
        if (keyword == known) {
            return true;
        }
    }
    return false;
}

bool GeoCollection::is_placeholder_name(const std::string& name)
{
    // These must match the entire name. As parts they would catch real systems: "Mercator" occurs
    // in "WGS 84 / World Mercator".
    static const std::array<const char*, 19> whole = {
        "Mercator", "Albers Equal Area", "American Polyconic", "Lambert Azimuthal Equal Area",
        "Hotine Oblique Mercator (Variant A)", "Hotine Oblique Mercator (Variant B)", "Hotine Oblique Mercator (RSO)",
        "Hotine Oblique Mercator", "Oblique Mercator", "Lambert Conic Conformal (2SP Belgium)",
        "Lambert Conic Conformal (1SP West Orientated)", "Lambert Conic Conformal (2SP Michigan)", "Cassini-Soldner",
        "Equirectangular (Spherical Earth)", "New Zealand Map Grid", "Stereographic", "Tangent Plane", "Irish Grid",
        "Local Construction Grid"};
    // These are specific enough to be looked for anywhere in the name, with other text before or
    // after.
    static const std::array<const char*, 13> parts = {
        "Transverse Mercator (North Oriented)", "Transverse Mercator (South Oriented)",
        "Transverse Mercator (North Orientated)", "Transverse Mercator (South Orientated)",
        "Transverse Mercator (North Hemisphere)", "Transverse Mercator (South Hemisphere)",
        "Transverse Mercator (North oriented)", "Transverse Mercator (South oriented)",
        "Lambert Conic Conformal (One Standard Parallel)", "Lambert Conic Conformal (Two Standard Parallels)",
        "Dutch Datum (RD) / Stereographic", "OS GB 1936 / Transverse Mercator (North Oriented)",
        "OS GB 1936 / Transverse Mercator (North Orientated)"};
    for (const char* candidate : whole) {
        if (name == candidate) {
            return true;
        }
    }
    for (const char* candidate : parts) {
        if (name.find(candidate) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Decides which lines load() drops from the user folder: texts without a datum or a known leading
// keyword, and names that identify nothing. The search for "DATUM" is also met by VDATUM and
// VERT_DATUM.
bool GeoCollection::is_trivial_definition(const std::string& text)
{
    if (text.find("DATUM") == std::string::npos || !has_crs_keyword(text)) {
        return true;
    }
    const std::string name = definition_name(text);
    return is_placeholder_name(name) || name.find("Unnamed Vert CS") != std::string::npos ||
           name.find("Unnamed_Vert_CS") != std::string::npos;
}

std::string GeoCollection::tree_definition_name(const wkt::wkt_object& tree)
{
    // A parsed text usually hangs below a bare root, whose first child then has the name. A tree
    // with a keyword or values, or with no children, answers for itself.
    if (!tree.keyword.empty() || tree.value_count() != 0 || tree.children.empty()) {
        return tree.name();
    }
    return tree.children.front().name();
}

std::string GeoCollection::definition_name(const std::string& text)
{
    wkt::wkt_object tree;
    tree.parse(text.data(), text.size());
    return tree_definition_name(tree);
}

GeoCollection::entry* GeoCollection::find_name_in_entries(const folder* f, const std::string& name)
{
    for (entry* e : f->entries) {
        if (e->name == name) {
            return e;
        }
    }
    return nullptr;
}

// An exact match in this folder wins over a normalised one, and both win over the subfolders. An
// empty name or null folder finds nothing, and a found entry is completed before it is returned.
GeoCollection::entry* GeoCollection::find_by_name_in_folder(const std::string& name, const folder* f, bool recursive)
{
    if (name.empty() || f == nullptr) {
        return nullptr;
    }
    entry* found = find_name_in_entries(f, name);
    std::string normalised = name;
    if (found == nullptr) {
        epsg_db::normalize_name(normalised, 0);
        found = find_name_in_entries(f, normalised);
    }
    if (found != nullptr) {
        complete_entry(found);
        return found;
    }
    if (recursive) {
        // Each subfolder is searched with the name as given and then normalised, like this one.
        for (const auto& sub : f->subfolders) {
            if (entry* e = find_by_name_in_folder(name, sub.get(), true)) {
                return e;
            }
        }
    }
    return nullptr;
}

// Reads the text into a coordinate manager, applies EPSG names and geoid codes, and writes it out
// again. The text is replaced only at the very end, so on false the caller still has the original.
bool GeoCollection::normalise_wkt(std::string& text)
{
    coordinate_manager manager;
    wkt_reader reader;
    if (text.empty() || !reader.read_coordinate_manager(text, manager, false)) {
        return false;
    }
    apply_epsg_names(*epsg_, manager, authority(), false);
    if (geoids_ != nullptr) {
        wkt::assign_geoid_model_codes(manager, *geoids_);
    }
    // Full detail when the text gave its spheroid a unit of its own.
    wkt::wkt_object tree;
    tree.parse(text.data(), text.size());
    const wkt::wkt_object* spheroid = tree.find("SPHEROID");
    wkt_writer writer(spheroid != nullptr && spheroid->find_child("UNIT") != nullptr ? 1 : 0);
    // What the reader kept beside the manager is handed to the writer, since the manager alone
    // does not pass it on.
    writer.metadata = reader.metadata;
    manager.prepare();
    std::string written = writer.write_string(manager, false);
    if (written.empty()) {
        return false;
    }
    text = std::move(written);
    return true;
}

uint32_t GeoCollection::local_id(const std::string& text)
{
    wkt::wkt_object tree;
    tree.parse(text.data(), text.size());
    return local_id(tree, tree);
}

// Adds to the folder in memory without calling save(), so the caller decides when the catalogue is
// written. Null is returned if the folder does not exist yet.
GeoCollection::entry* GeoCollection::add_user_entry(const std::string& text)
{
    return user_ != nullptr ? add_to_folder(text, user_, true, false) : nullptr;
}

GeoCollection::entry* GeoCollection::add_user_vertical_datum(const std::string& text)
{
    return user_vertical_ != nullptr ? add_to_folder(text, user_vertical_, true, false) : nullptr;
}

GeoCollection::entry* GeoCollection::add_common_entry(const std::string& text)
{
    if (common_ == nullptr) {
        return nullptr;
    }
    entry* e = add_to_folder(text, common_, true, false);
    complete_entry(e);
    return e;
}

} // namespace Vexlo::geo2
