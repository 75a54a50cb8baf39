// Predefined configurations: named coordinate reference system set-ups that ship as WKT
// definition files in the setup resource folders, and the list that keeps them with an index by
// name. A configuration takes its name from its file: "ED50_UTM_31N.wkt" is "ED50 UTM 31N", an
// apostrophe in the file name stands for a slash in the name.
#pragma once

#include "geo2/wkt/model_list.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vexlo::geo2::epsg_db {
class epsg_manager;
}

namespace Vexlo::geo2::wkt {

class geoid_model_list;
class shift_model_list;

class predefined_configuration {
public:
    std::string name;

    // Owned through shared pointers made for the concrete class, which destroy it.
    virtual bool set_wkt(const std::string& text) = 0;
    virtual std::string wkt() const = 0;

protected:
    ~predefined_configuration() = default;
};

class predefined_configuration_info final : public predefined_configuration {
public:
    // The definition exactly as read.
    std::string wkt_text;
    std::string file_path;

    // An empty text is refused and changes nothing.
    bool set_wkt(const std::string& text) override;
    // The definition on one line with "_" turned into blanks in every node name but those of
    // PARAMETER, PARAM_MT and TRANSFORM nodes (whose names are keys).
    std::string wkt() const override;
    // Name and file path from the definition file's path; an empty path changes nothing.
    void set_from_file_path(const std::filesystem::path& path);
};

using predefined_loader = std::function<std::vector<std::shared_ptr<predefined_configuration>>()>;

// The entries are guarded by the list's reader/writer lock. The name index is written only by
// set_loader and clear, which the geodetic resources call while loading and releasing; it is
// read without the lock.
class predefined_configuration_list : public model_list<predefined_configuration> {
public:
    predefined_configuration_list(epsg_db::epsg_manager& epsg, geoid_model_list& geoids, shift_model_list& shifts);
    predefined_configuration_list(predefined_configuration_list&& other);
    predefined_configuration_list& operator=(predefined_configuration_list&& other);
    ~predefined_configuration_list() override = default;

    // Fills an unfilled list from the loader (a filled one ignores it), then indexes the names;
    // of several configurations with one name the index keeps the last.
    void set_loader(const predefined_loader& loader);
    void clear();
    std::vector<std::shared_ptr<predefined_configuration>> configurations() const;
    // Exact name; empty when absent.
    std::shared_ptr<predefined_configuration> from_name(const std::string& configuration_name) const;
    // Throws std::out_of_range ("invalid vector subscript") past the end.
    std::shared_ptr<predefined_configuration> at(uint32_t index) const;

private:
    epsg_db::epsg_manager* epsg_;
    geoid_model_list* geoids_;
    shift_model_list* shifts_;
    std::map<std::string, int32_t> name_index_;
};

} // namespace Vexlo::geo2::wkt
