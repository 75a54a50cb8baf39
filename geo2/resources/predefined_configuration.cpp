/*
 * Keeps definition texts with the names drawn from their file names, and looks entries up by name
 * or position. A definition is stored raw and reshaped only when wkt() is asked for it. In the
 * list, name_index_ maps a name to a position in models, so from_name goes through at().
 * set_loader builds that index after loading, and it has to be emptied together with the entries.
 */
#include "geo2/resources/predefined_configuration.h"

#include "geo2/wkt/wkt_object.h"

#include <stdexcept>
#include <thread>

namespace Vexlo::geo2::wkt {

bool predefined_configuration_info::set_wkt(const std::string& text)
{
    if (text.empty()) {
        return false;
    }
    wkt_text = text;
    return true;
}

std::string predefined_configuration_info::wkt() const
{
    // The tree is built anew on each call and altered there, so wkt_text stays as read.
    wkt_object tree(wkt_text.data(), wkt_text.size());
    tree.underscores_to_spaces();
    return tree.to_text(false);
}

void predefined_configuration_info::set_from_file_path(const std::filesystem::path& path)
{
    if (path.empty()) {
        return;
    }
    file_path = path.string();
    std::string file_name = path.filename().string();
    const size_t length = file_name.size();
    for (char& c : file_name) {
        if (c == '_') {
            c = ' ';
        } else if (c == '\'') {
            c = '/';
        }
    }
    // The replacements above keep the length, so the last four characters are still the extension,
    // which is cut without a look at it: "NTF'Zone_2.wkt" gives "NTF/Zone 2", while a bare ".wkt"
    // stays whole.
    if (length > 4) {
        file_name.resize(length - 4);
    }
    name = file_name;
}

predefined_configuration_list::predefined_configuration_list(epsg_db::epsg_manager& epsg, geoid_model_list& geoids,
                                                             shift_model_list& shifts)
    : epsg_(&epsg), geoids_(&geoids), shifts_(&shifts)
{
}

predefined_configuration_list::predefined_configuration_list(predefined_configuration_list&& other)
    : model_list<predefined_configuration>(std::move(other)),
      epsg_(other.epsg_),
      geoids_(other.geoids_),
      shifts_(other.shifts_),
      name_index_(std::move(other.name_index_))
{
    // A moved-from map is valid but its content is unspecified, hence the clear.
    other.name_index_.clear();
}

predefined_configuration_list& predefined_configuration_list::operator=(predefined_configuration_list&& other)
{
    if (this != &other) {
        model_list<predefined_configuration>::operator=(std::move(other));
        name_index_ = std::move(other.name_index_);
        other.name_index_.clear();
    }
    return *this;
}

void predefined_configuration_list::set_loader(const predefined_loader& loader)
{
    load(loader);
    size_t count = 0;
    {
        // Held only for the count, since at() below takes the same lock itself.
        const std::shared_lock lock(mutex);
        count = models.size();
    }
    for (size_t i = 0; i < count; ++i) {
        const std::shared_ptr<predefined_configuration> entry = at(static_cast<uint32_t>(i));
        // A null entry is not indexed but still uses up its position, so the others keep matching
        // models.
        if (entry) {
            name_index_[entry->name] = static_cast<int32_t>(i);
        }
    }
}

void predefined_configuration_list::clear()
{
    model_list<predefined_configuration>::clear();
    name_index_.clear();
}

std::vector<std::shared_ptr<predefined_configuration>> predefined_configuration_list::configurations() const
{
    const std::shared_lock lock(mutex);
    return models;
}

std::shared_ptr<predefined_configuration> predefined_configuration_list::from_name(
    const std::string& configuration_name) const
{
    const auto it = name_index_.find(configuration_name);
    if (it == name_index_.end()) {
        return {};
    }
    return at(static_cast<uint32_t>(it->second));
}

std::shared_ptr<predefined_configuration> predefined_configuration_list::at(uint32_t index) const
{
    const std::shared_lock lock(mutex);
    if (index >= models.size()) {
        throw std::out_of_range("invalid vector subscript");
    }
    return models[index];
}

} // namespace Vexlo::geo2::wkt
