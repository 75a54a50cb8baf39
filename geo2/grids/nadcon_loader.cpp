#include "geo2/grids/nadcon_loader.h"

#include "geo2/grids/loader_registry.h"
#include "geo2/grids/settings.h"

#include "foundation/text/string_compare.h"
#include "foundation/base/unicode.h"

namespace Vexlo::geo2 {

nadcon_loader::nadcon_loader() = default;

void nadcon_loader::register_format()
{
    register_if_absent("nadcon", nadcon_loader());
}

void nadcon_loader::open(const std::string& name)
{
    constexpr int32_t nadcon_kind = 3;
    std::string resolved;
    try {
        const std::string folder = utf16_to_utf8(settings::directory(nadcon_kind));
        const std::u16string wide = utf8_to_utf16(name);
        // A name that already holds the NADCON directory is taken as it stands.
        resolved = utf16_to_utf8(settings::find_existing_model_file(wide, contains(name, folder, true) ? 0 : nadcon_kind));
    } catch (const std::runtime_error&) {
        resolved.clear(); // a name that is no valid UTF-8 is found nowhere
    }
    grid_loader::open(resolved);
}

bool nadcon_loader::read_header()
{
    return read_fixed_header(96, 1, [this](const uint8_t* h, double f) {
        const int32_t columns = bytes::i32(h + 64);
        const int32_t rows = bytes::i32(h + 68);
        if (bytes::i32(h + 72) != 1 || columns < 1 || rows < 1 || columns >= (1 << 29)) {
            return false;
        }
        leading_records_ = 1;
        data_offset_ = static_cast<uint32_t>((int64_t{columns} + 1) * 4);
        x_axis_.minimum = f * bytes::f32(h + 76);
        x_axis_.spacing = f * bytes::f32(h + 80);
        y_axis_.minimum = f * bytes::f32(h + 84);
        y_axis_.spacing = f * bytes::f32(h + 88);
        x_axis_.maximum = (columns - 1) * x_axis_.spacing + x_axis_.minimum;
        y_axis_.maximum = (rows - 1) * y_axis_.spacing + y_axis_.minimum;
        rescale();
        return true;
    });
}

} // namespace Vexlo::geo2
