// The base of every model-file loader (grid files, TIN models) and the library's file-not-found
// error.
//
// A loader holds the name of its model file, resolved against the model directories of the
// geodetic settings (settings.h), and decides how a missing file is reported: with the setting
// "loader_quiet_fail" at its default 1 a missing file is no error (the file-exists flag turns
// false and later reads fail); at 0 it throws file_not_found. The flag is read each time a loader
// is built.
#pragma once

#include "geo2/operations/geo_error.h"

#include <cstdint>
#include <string>

namespace Vexlo::geo2 {

// "geo2::error: file '<name>' cannot be found"; keeps the name.
class file_not_found : public geo_error {
public:
    explicit file_not_found(const std::string& file_name);
    const std::string& file_name() const noexcept { return file_name_; }

private:
    std::string file_name_;
};

class loader {
public:
    loader();
    // Copies the file name and byte order; nothing is loaded in the copy.
    loader(const loader& other);
    // reset, open the other's file, then take its flags and byte order.
    loader& operator=(const loader& other);
    virtual ~loader();

    // No file, nothing loaded, file assumed to exist, little-endian.
    virtual void reset();
    // Registers the loader's class under its format name in the loader registry, unless that
    // name is taken.
    virtual void register_format() = 0;
    // The file name becomes the resolved name (resolve_file).
    virtual void open(const std::string& name);
    virtual std::string file_name() const { return file_name_; }

    // The file the settings find for the name (settings::find_existing_model_file, any model
    // kind, whatever the case of its name); the name itself when none. A path that does not
    // exist clears the file-exists flag and goes to check_quiet_fail.
    std::string resolve_file(const std::string& name);
    // Throws file_not_found(name) unless quiet failing is on.
    void check_quiet_fail(const std::string& name) const;

    bool is_loaded() const { return loaded_; }
    bool file_exists() const { return file_exists_; }
    // 0: values stored little-endian; -1: big-endian, every 32-bit word swapped when read.
    int32_t byte_order() const { return byte_order_; }
    bool quiet_fail() const { return quiet_fail_ != 0; }

protected:
    std::string file_name_;
    bool loaded_ = false;
    bool file_exists_ = true;
    int32_t byte_order_ = 0;

private:
    int32_t quiet_fail_ = 1;
};

} // namespace Vexlo::geo2
