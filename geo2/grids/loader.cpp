#include "geo2/grids/loader.h"

#include "geo2/grids/settings.h"

#include "foundation/base/unicode.h"

#include <filesystem>

namespace Vexlo::geo2 {

file_not_found::file_not_found(const std::string& file_name)
    : geo_error("geo2::error: file '" + file_name + "' cannot be found"), file_name_(file_name)
{
}

loader::loader() : quiet_fail_(settings::integer("loader_quiet_fail", 1)) {}

loader::loader(const loader& other)
    : file_name_(other.file_name_), byte_order_(other.byte_order_),
      quiet_fail_(settings::integer("loader_quiet_fail", 1))
{
}

loader& loader::operator=(const loader& other)
{
    if (this != &other) {
        const std::string name = other.file_name_;
        reset();
        open(name);
        loaded_ = other.loaded_;
        file_exists_ = other.file_exists_;
        byte_order_ = other.byte_order_;
    }
    return *this;
}

loader::~loader() = default;

void loader::reset()
{
    file_name_.clear();
    loaded_ = false;
    file_exists_ = true;
    byte_order_ = 0;
}

void loader::open(const std::string& name)
{
    std::string resolved = resolve_file(name);
    if (resolved != file_name_) {
        file_name_ = std::move(resolved);
    }
}

std::string loader::resolve_file(const std::string& name)
{
    std::filesystem::path full;
    // No name names no file (a folder search would otherwise answer the folder itself).
    if (!name.empty()) {
        try {
            // Found whatever the case of its name, as every model file is.
            const std::u16string wide = utf8_to_utf16(name);
            const std::u16string found = settings::find_existing_model_file(wide, settings::any_model_kind);
            full = std::filesystem::path(found.empty() ? wide : found);
        } catch (const std::runtime_error&) {
            // A name that is no valid UTF-8 is looked up as it stands.
            full = std::filesystem::path(name);
        }
    }
    std::error_code error;
    if (full.empty() || !std::filesystem::exists(full, error)) {
        file_exists_ = false;
        check_quiet_fail(full.string());
    }
    return full.string();
}

void loader::check_quiet_fail(const std::string& name) const
{
    if (quiet_fail_ == 0) {
        throw file_not_found(name);
    }
}

} // namespace Vexlo::geo2
