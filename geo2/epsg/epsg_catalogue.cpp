// Export of the dataset's systems as a coordinate-system catalogue file (version 2.0): five
// top-level folders by kind, one folder per area name inside each, one stub definition (keyword,
// name, EPSG authority) per system and extent.
#include "geo2/epsg/epsg_manager.h"

#include <cstdio>
#include <memory>

namespace Vexlo::geo2::epsg_db {

namespace {

std::string trimmed(const std::string& text)
{
    const char* blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void write_text(std::FILE* file, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), file);
}

} // namespace

std::string catalogue_area_name(const std::string& extent_name)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : extent_name) {
        if (c == '-' || c == '(') {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces.push_back(piece);
    std::string area = trimmed(pieces.front());
    if (area == "USA" && pieces.size() > 1) {
        const std::string second = trimmed(pieces[1]);
        if (!second.empty() && second.front() >= 'A' && second.front() <= 'Z') {
            area = "USA - " + second;
        }
    }
    return area;
}

bool epsg_manager::export_coordinate_system_file(const std::string& path)
{
    const auto guard = lock();
    if (database == nullptr) {
        return false;
    }
    std::set<std::string> used_names;
    const std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "w"));
    if (!file) {
        set_error(file_error_code, nullptr, std::string());
        return true;
    }
    write_text(file.get(), "<Glimmerado Coordinate System File Version - Version 2.0>\n");
    struct kind_folder {
        const char* folder;
        const char* kind;
        const char* keyword;
        const std::string* prefix;
    };
    const kind_folder kinds[] = {
        {"Geographic Coordinate Systems", "geographic 2D", "GEOGCS", &geographic_prefix},
        {"Projected Coordinate Systems", "projected", "PROJCS", &projected_prefix},
        {"Compound Coordinate Systems", "compound", "COMPD_CS", &compound_prefix},
        {"Vertical Coordinate Systems", "vertical", "VERT_CS", &vertical_prefix},
        {"Geographic 3D Coordinate Systems", "geographic 3D", "GEOGCS", nullptr},
    };
    for (const kind_folder& kind : kinds) {
        std::map<std::string, std::vector<std::string>> areas;
        write_text(file.get(), std::string("<dir=\"") + kind.folder + "\">\n");
        sql_statement extents = prepare("SELECT extent_code,extent_name FROM epsg_extent ORDER BY extent_name;");
        if (extents.ok()) {
            const bool three_d = kind.prefix == nullptr;
            sql_statement systems(database,
                                  "SELECT coord_ref_sys_code,coord_ref_sys_name,base_crs_code,projection_conv_code "
                                  "FROM epsg_coordinatereferencesystem JOIN epsg_usage ON object_code = "
                                  "coord_ref_sys_code AND object_table_name = 'epsg_coordinatereferencesystem' "
                                  "WHERE coord_ref_sys_kind=? AND extent_code=? AND coord_ref_sys_code<32767 AND "
                                  "deprecated=0;");
            // The geographic 2D system on a geographic 3D one (the oldest valid one when several).
            sql_statement flat(database, "SELECT coord_ref_sys_code FROM epsg_coordinatereferencesystem WHERE "
                                         "base_crs_code=? AND coord_ref_sys_kind='geographic 2D' ORDER BY "
                                         "deprecated, coord_ref_sys_code LIMIT 1;");
            while (extents.step()) {
                const int64_t extent = extents.column_int(0);
                std::vector<std::string>& list = areas[catalogue_area_name(extents.column_text(1))];
                if (!systems.ok()) {
                    continue;
                }
                systems.reset();
                if (!systems.bind(1, std::string(kind.kind)) || !systems.bind(2, extent)) {
                    continue;
                }
                while (systems.step()) {
                    const int64_t code = systems.column_int(0);
                    const auto method = conversion_methods.find(systems.column_int(3));
                    const int64_t method_code = method == conversion_methods.end() ? 0 : method->second;
                    if (unsupported_projection_methods().count(method_code) != 0) {
                        continue;
                    }
                    std::string name = systems.column_text(1);
                    if (used_names.count(name) != 0) {
                        name += three_d ? "_3D" : "_" + std::to_string(code);
                    }
                    used_names.insert(name);
                    if (code == 0) {
                        continue;
                    }
                    // A geographic 3D system is listed under the geographic 2D system built on
                    // it: its own base is a geocentric system.
                    int64_t authority_code = code;
                    if (three_d) {
                        authority_code = 0;
                        if (systems.column_int(2) != 0 && flat.ok()) {
                            flat.reset();
                            if (flat.bind(1, code) && flat.step()) {
                                authority_code = flat.column_int(0);
                            }
                        }
                        if (authority_code == 0) {
                            continue;
                        }
                    }
                    if (!to_wkt_name(three_d ? std::string() : *kind.prefix, name, name_case_keep)) {
                        continue;
                    }
                    list.push_back(std::string(kind.keyword) + "[" + quoted(name) + "," +
                                   authority_wkt(authority_code) + "]");
                }
            }
        }
        for (const auto& [area, definitions] : areas) {
            if (definitions.empty()) {
                continue;
            }
            write_text(file.get(), "\t<dir=\"" + area + "\">\n");
            for (const std::string& definition : definitions) {
                write_text(file.get(), "\t\t" + definition + "\n");
            }
            write_text(file.get(), "\t</dir>\n");
        }
        write_text(file.get(), "</dir>\n");
    }
    return true;
}

} // namespace Vexlo::geo2::epsg_db
