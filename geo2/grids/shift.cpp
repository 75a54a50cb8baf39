/*
 * Builds shift model items and turns them into the operations that apply them. Constructors run
 * from base to derived, so a specific kind overwrites the defaults its parent has just set. When
 * an operation is wanted, the dimension selects the operation class, and the item's form, format,
 * scales, mask and file names are handed to its constructor. Cloning keeps these values but yields
 * a plain grid or TIN item, so later code has to rely on the values rather than the run-time kind.
 */
#include "geo2/grids/shift.h"

#include "geo2/grids/grid_model_item.h"
#include "geo2/grids/grid_shift_operation.h"
#include "geo2/grids/model_settings.h"
#include "geo2/grids/tin_shift_operation.h"

#include "foundation/text/string_compare.h"

namespace Vexlo::geo2 {

shift::shift(std::string item_name, int32_t type_of_shift)
    : authorized_status_item(std::move(item_name)), shift_type(type_of_shift)
{
}

// A field added to the class must also be added here, in same_parameters and in assign; otherwise
// copies silently keep its default or comparisons overlook it.
shift::shift(const shift& other)
    : operation_builder(other), authorized_status_item(other), method_item(other), shift_type(other.shift_type),
      dimension(other.dimension), form_flags(other.form_flags), format_id(other.format_id),
      interpolation(other.interpolation), scale(other.scale), mask_value(other.mask_value)
{
}

// Item name, status and method are not compared, nor are model files, which the equals methods of
// the derived classes add.
bool shift::same_parameters(const shift& o) const
{
    return shift_type == o.shift_type && dimension == o.dimension && form_flags == o.form_flags &&
           format_id == o.format_id && interpolation == o.interpolation && scale[0] == o.scale[0] &&
           scale[1] == o.scale[1] && scale[2] == o.scale[2] && mask_value == o.mask_value;
}

std::string shift::method_name() const
{
    return method.name.empty() ? method_text() : method.name;
}

geo2::authority shift::method_authority() const
{
    // Code 0 counts as stored. A named authority with code -1 falls through to EPSG with the
    // virtual method_code.
    if (!method.authority.name.empty() && method.authority.code >= 0) {
        return geo2::authority(method.authority.name, method.authority.code);
    }
    return geo2::authority("EPSG", method_code());
}

void shift::assign(const shift& o)
{
    shift_type = o.shift_type;
    dimension = o.dimension;
    form_flags = o.form_flags;
    format_id = o.format_id;
    interpolation = o.interpolation;
    scale = o.scale;
    mask_value = o.mask_value;
}

shift_grid::shift_grid() : shift("grid shift", 0) {}

std::unique_ptr<geo2::operation> shift_grid::create_operation()
{
    // Spline interpolation (1) passes 0, bilinear, as its fallback; other modes pass -1, none.
    const int32_t fallback = interpolation == 1 ? 0 : -1;
    if (dimension == 0x0F) {
        return std::make_unique<grid_position_operation>(form_flags, interpolation, fallback,
                                                         grid_format_name(format_id), scale, mask_value, first_file,
                                                         second_file);
    }
    if (dimension == 0xF0) {
        return std::make_unique<grid_height_operation>(form_flags, interpolation, fallback,
                                                       grid_format_name(format_id), scale, mask_value, height_file);
    }
    return nullptr;
}

// Must test the same dimensions as create_operation, so that the reported kind matches the
// operation built; 0 goes with a null result.
int32_t shift_grid::operation_kind() const
{
    return dimension == 0x0F ? operation_grid_position : dimension == 0xF0 ? operation_grid_height : 0;
}

std::unique_ptr<shift> shift_grid::clone() const
{
    auto copy = std::make_unique<shift_grid>();
    // Assignment of a whole shift is deleted, so the item and method parts are copied through
    // their bases and the remaining fields by assign.
    static_cast<authorized_status_item&>(*copy) = *this;
    static_cast<method_item&>(*copy) = *this;
    copy->assign(*this);
    return copy;
}

bool shift_grid::equals(const shift& other) const
{
    // The cast also accepts derived kinds, so a shift_ntv2 equals its plain shift_grid clone.
    const auto* o = dynamic_cast<const shift_grid*>(&other);
    return o != nullptr && same_parameters(other) && first_file == o->first_file && second_file == o->second_file &&
           height_file == o->height_file;
}

bool shift_grid::is_rdnaptrans() const
{
    // Tests file names instead of the type, so the answer survives cloning.
    return contains(first_file, "RDNAPTRANS", true) && contains(second_file, "RDNAPTRANS", true);
}

void shift_grid::assign(const shift_grid& o)
{
    // The qualifier is needed: this method hides the base one, and an unqualified call would
    // recurse without end.
    shift::assign(o);
    first_file = o.first_file;
    second_file = o.second_file;
    height_file = o.height_file;
}

shift_geographic::shift_geographic()
{
    dimension = 0x0F;
    form_flags = 0x0212;
    format_id = 0;
    interpolation = 0;
}

shift_nadcon::shift_nadcon()
{
    // Replaces the 0 set by shift_geographic. With the scales below, a stored 1.8 becomes 0.0005
    // degrees in x and -0.0005 in y.
    format_id = 8;
    // One arc-second in degrees; the latitude grid's sign is turned.
    scale = {0.0002777777777777778, -0.0002777777777777778, 1.0};
}

shift_ntv2::shift_ntv2() { format_id = 6; }

shift_projected::shift_projected()
{
    dimension = 0x0F;
    form_flags = 0x1014;
    format_id = 10;
    interpolation = 0;
}

shift_ostn02::shift_ostn02()
{
    first_file = "OSTN02E.BIN";
    second_file = "OSTN02N.BIN";
    // Turns the sign of stored offsets: 100 is applied as -100.
    scale = {-1.0, -1.0, -1.0};
    mask_value = grid_mask_value();
}

shift_ostn15::shift_ostn15()
{
    first_file = "OSTN15E.BIN";
    second_file = "OSTN15N.BIN";
    scale = {-1.0, -1.0, -1.0};
    mask_value = grid_mask_value();
}

shift_rdnaptrans::shift_rdnaptrans()
{
    format_id = 7;
    // Spline, replacing the parent's 0, so create_operation passes bilinear as the fallback.
    interpolation = 1;
    first_file = "RDNAPTRANSX2C.grd";
    second_file = "RDNAPTRANSY2C.grd";
}

shift_tin::shift_tin() : shift("TIN shift", 1)
{
    dimension = 0xF0;
    form_flags = 0x1014;
    interpolation = 2;
}

std::unique_ptr<geo2::operation> shift_tin::create_operation()
{
    if (dimension != 0xF0) {
        return nullptr;
    }
    return std::make_unique<tin_height_operation>(form_flags, grid_format_name(format_id), scale, mask_value,
                                                  tin_file);
}

int32_t shift_tin::operation_kind() const { return dimension == 0xF0 ? operation_tin_height : 0; }

std::unique_ptr<shift> shift_tin::clone() const
{
    auto copy = std::make_unique<shift_tin>();
    static_cast<authorized_status_item&>(*copy) = *this;
    static_cast<method_item&>(*copy) = *this;
    copy->assign(*this);
    // The inherited assign knows nothing of the model file, so it is copied separately.
    copy->tin_file = tin_file;
    return copy;
}

bool shift_tin::equals(const shift& other) const
{
    const auto* o = dynamic_cast<const shift_tin*>(&other);
    return o != nullptr && same_parameters(other) && tin_file == o->tin_file;
}

shift_pro::shift_pro() { format_id = 19; }

shift_sgf::shift_sgf() { format_id = 20; }

std::unique_ptr<shift_grid> clone_shift_grid(const shift_grid* grid)
{
    if (grid == nullptr) {
        return nullptr;
    }
    std::unique_ptr<shift> copy = grid->clone();
    if (auto* as_grid = dynamic_cast<shift_grid*>(copy.get())) {
        // Ownership is given up only after the cast succeeds; on failure the unique_ptr still
        // frees the copy.
        copy.release();
        return std::unique_ptr<shift_grid>(as_grid);
    }
    return nullptr;
}

} // namespace Vexlo::geo2
