/*
 * Reads a GTX height grid's header into the two axes and sets the value factors; the prototype
 * registered here is what later loaders are copied from.
 */
#include "geo2/grids/gtx_loader.h"

#include "geo2/grids/loader_registry.h"

#include "foundation/text/string_compare.h"

namespace Vexlo::geo2 {

gtx_loader::gtx_loader()
{
    mask_value_ = -88.8888;
    rescale();
}

void gtx_loader::register_format()
{
    register_if_absent("gtx", gtx_loader());
}

bool gtx_loader::read_header()
{
    return read_fixed_header(40, 1, [this](const uint8_t* h, double f) {
        // A count of 721 stored big-endian reads little-endian as 0xD1020000, far above 65535,
        // which gives the order away.
        const bool big_endian = bytes::u32(h + 32) > 0xFFFF || bytes::u32(h + 36) > 0xFFFF;
        byte_order_ = big_endian ? -1 : 0;
        const int32_t rows = bytes::i32(h + 32, big_endian);
        const int32_t columns = bytes::i32(h + 36, big_endian);
        if (rows < 1 || columns < 1) {
            return false;
        }
        y_axis_.minimum = f * bytes::f64(h + 0, big_endian);
        x_axis_.minimum = f * bytes::f64(h + 8, big_endian);
        y_axis_.spacing = f * bytes::f64(h + 16, big_endian);
        x_axis_.spacing = f * bytes::f64(h + 24, big_endian);
        // The header holds no maxima: 5 columns spaced 0.25 from 10 end at 11.
        x_axis_.maximum = (columns - 1) * x_axis_.spacing + x_axis_.minimum;
        y_axis_.maximum = (rows - 1) * y_axis_.spacing + y_axis_.minimum;
        rescale();
        return true;
    });
}

void gtx_loader::rescale()
{
    grid_loader::rescale();
    // The file name is still empty in the constructor, so this takes effect when read_header
    // rescales with a file open.
    const bool millimetres = contains(file_name_, "vertcon", true) || contains(file_name_, "vcn", true);
    if (millimetres && effective_scale_[2] != -0.001) {
        for (double& factor : effective_scale_) {
            factor *= -0.001;
        }
    }
}

} // namespace Vexlo::geo2
