// The geodetic settings file: loading, every kind of query, placeholders, and the model values
// read from it.
#include "../grid_formats/scratch_file.h"

#include "geo2/grids/model_settings.h"
#include "geo2/grids/settings.h"

#include <cstddef>
#include <cstdint>

extern "C" const char* __lsan_default_suppressions()
{
    // Debian's Expat 2.5 loses 40 bytes when its entity amplification limit stops a document.
    return "leak:libexpat.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vexlo::geo2;
    const std::string& file = fuzz_scratch::write(data, size);
    settings::init(file);
    settings::load();
    (void)settings::version();
    (void)settings::integer("loader_quiet_fail", 1);
    (void)settings::number("grid_mask_value", -999.0);
    (void)settings::text("geoid_layer_name", "GEOIDPOINTS");
    settings::set_placeholder(u"$PUBLIC_PATH$", u"/nonexistent/public");
    for (const auto& entry : settings::folders()) {
        (void)settings::model_folder(entry.first, 1);
    }
    for (const auto& entry : settings::directories()) {
        (void)settings::find_model_file(u"egm.gtx", entry.first);
        (void)settings::default_model_folder(entry.first, u"model.sgfvom");
    }
    (void)settings::find_model_file_any_kind(u"none.gsb");
    (void)settings::existing_model_folders(2);
    read_grid_model_parameters();
    // The next input starts from empty tables again.
    settings::set_folders({});
    settings::set_directories({});
    return 0;
}
