// Shift model definitions: catalogue items that describe one shift model (grid files holding
// coordinate or height offsets, their format, interpolation, value scales and empty-cell marker)
// and create the operation that applies it inside a coordinate chain.
//
// The grid kinds below shift_grid differ only in their run-time type and the values their
// constructors set:
//
//   kind               dimension  form    format  interpolation  further values
//   shift_geographic   0x0F       0x0212  0       0
//   shift_nadcon       0x0F       0x0212  8       0              scale 1"/-1" in degrees, 1
//   shift_ntv2         0x0F       0x0212  6       0              the creator sets the file
//   shift_projected    0x0F       0x1014  10      0
//   shift_ostn02       0x0F       0x1014  10      0              OSTN02E/N.BIN, scale -1, mask
//   shift_ostn15       0x0F       0x1014  10      0              OSTN15E/N.BIN, scale -1, mask
//   shift_rdnaptrans   0x0F       0x1014  7       1              RDNAPTRANSX2C/Y2C.grd
//
// Dimension 0x0F shifts horizontal positions (grid position operation, kind 9), 0xF0 heights
// (grid height operation, kind 10). The mask of the OSTN kinds is the library-wide grid mask
// value at construction.
#pragma once

#include "geo2/items/items.h"
#include "geo2/operations/operation_builder.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Vexlo::geo2 {

class shift : public operation_builder, public authorized_status_item, public method_item {
public:
    // 0 grid shift, 1 TIN shift.
    int32_t shift_type = 0;
    // 0x0F horizontal position shift, 0xF0 height shift.
    uint16_t dimension = 0;
    // Form flags of the positions the model works on (0x0212 geographic degrees, 0x1014
    // projected metres).
    uint16_t form_flags = 0;
    // Grid file format (the format table of the grid model definitions); -1 none.
    int32_t format_id = -1;
    // 0 bilinear, 1 spline, 2 TIN, -1 none.
    int32_t interpolation = -1;
    // Factors of the x, y and height values read from the model file.
    std::array<double, 3> scale{1.0, 1.0, 1.0};
    // The stored value of an empty cell; 0 means none.
    double mask_value = 0.0;

    shift(std::string item_name, int32_t type_of_shift);
    shift(const shift& other);
    shift& operator=(const shift&) = delete;
    ~shift() override = default;

    // Type, dimension, form, format, interpolation, scales and mask all equal (exactly; a
    // not-a-number scale is never equal).
    virtual bool same_parameters(const shift& other) const;
    virtual std::unique_ptr<shift> clone() const = 0;
    // No EPSG method code (0) and no method text of its own.
    virtual int32_t method_code() const { return 0; }
    virtual std::string method_text() const { return {}; }
    virtual void prepare() {}

    // The stored method name, else method_text.
    std::string method_name() const override;
    // The stored method authority when it has a name and a code of 0 or more, else "EPSG" with
    // method_code.
    geo2::authority method_authority() const override;

    // Copies the fields of the table above.
    void assign(const shift& other);
};

class shift_grid : public shift {
public:
    // The first (or only) grid file, the second file of a two-file format, and the height file.
    std::string first_file;
    std::string second_file;
    std::string height_file;

    // Item name "grid shift".
    shift_grid();
    shift_grid(const shift_grid& other) = default;
    ~shift_grid() override = default;

    // A grid position operation for dimension 0x0F, a grid height operation for 0xF0, else none.
    std::unique_ptr<geo2::operation> create_operation() override;
    // 9, 10 or 0 as above.
    int32_t operation_kind() const override;
    // A plain shift_grid with every field and the three file names.
    std::unique_ptr<shift> clone() const override;
    // same_parameters and the three file names equal exactly.
    virtual bool equals(const shift& other) const;
    // Both the first and the second file name hold "RDNAPTRANS", in any case.
    virtual bool is_rdnaptrans() const;

    // The shift's fields and the three file names.
    void assign(const shift_grid& other);
};

// A copy of the grid through clone(); null for null.
std::unique_ptr<shift_grid> clone_shift_grid(const shift_grid* grid);

class shift_geographic : public shift_grid {
public:
    shift_geographic();
};

class shift_nadcon : public shift_geographic {
public:
    shift_nadcon();
};

class shift_ntv2 : public shift_geographic {
public:
    shift_ntv2();
};

class shift_projected : public shift_grid {
public:
    shift_projected();
};

class shift_ostn02 : public shift_projected {
public:
    shift_ostn02();
};

class shift_ostn15 : public shift_projected {
public:
    shift_ostn15();
};

class shift_rdnaptrans : public shift_projected {
public:
    shift_rdnaptrans();
};

// A height model from a TIN model file (shift type 1, dimension 0xF0, projected metres 0x1014,
// interpolation 2). The format id stays -1 unless a kind below sets it.
class shift_tin : public shift {
public:
    // The model file.
    std::string tin_file;

    // Item name "TIN shift".
    shift_tin();
    shift_tin(const shift_tin& other) = default;
    ~shift_tin() override = default;

    // A TIN height operation for dimension 0xF0 (model triple: the scales; model value: the
    // mask), else none.
    std::unique_ptr<geo2::operation> create_operation() override;
    // 12 (TIN height) for dimension 0xF0, else 0.
    int32_t operation_kind() const override;
    // A plain shift_tin with every field.
    std::unique_ptr<shift> clone() const override;
    // same_parameters and the same model file (exactly).
    virtual bool equals(const shift& other) const;
};

// Format 19 ("pro").
class shift_pro : public shift_tin {
public:
    shift_pro();
};

// Format 20 ("sgf").
class shift_sgf : public shift_tin {
public:
    shift_sgf();
};

} // namespace Vexlo::geo2
