// The chain step that applies a TIN height model: heights change by the plane value of the
// triangle under the point (z - h forward, z + h back); x and y pass unchanged.
//
// tin_height_operation loads its network when built: a loader of the model's format from the
// loader registry reads the model file's points, triangles and areas; a file without triangles
// is triangulated under the library's link limits. A clone shares the loaded network (it never
// reads the file again); only the search state is its own.
//
// Failures are never silent: a position of the wrong node or form takes the second (input)
// error policy's answer for the whole point; a point outside the network, or a model that could
// not be loaded, takes the first (outside) policy's answer for the height, and the result's
// valid-component mask carries 0x0200. The per-point path allocates nothing. One thread at a
// time may use an operation.
#pragma once

#include "geo2/grids/tin_shift.h"
#include "geo2/operations/operation.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Vexlo::geo2 {

class tin_shift_operation : public operation {
public:
    // Positions take the kind flags with degrees turned into radians, and their tolerance. The
    // model triple and value travel with copies and do not enter the arithmetic.
    tin_shift_operation(uint16_t kind_flags, int32_t kind_code, std::string format_name,
                        const std::array<double, 3>& model_triple, double model_value);
    // Copies the fields and shares the other's network; no loader.
    tin_shift_operation(const tin_shift_operation& other);
    ~tin_shift_operation() override;

    // Frees the loader; the network stays usable.
    void release() override { loader_.reset(); }
    const position_item& forward(const position_item& position) override;
    const position_item& inverse(const position_item& position) override;

    // The network's triangle under the point becomes current; false outside.
    bool prepare_for(point3& p) { return tin_.prepare_for(p); }
    // The shift flags and the position kinds as at construction.
    void set_kind(uint16_t flags);
    // A new loader of the format from the registry (not opened); none for an unknown format.
    void recreate_loader();

    const std::string& format_name() const { return format_name_; }
    uint16_t shift_flags() const { return shift_flags_; }
    const std::array<double, 3>& model_triple() const { return model_triple_; }
    double model_value() const { return model_value_; }
    // The model file the network was loaded from (kept beyond release).
    const std::string& model_file() const { return model_file_; }
    const tin_loader* loader() const { return loader_.get(); }
    const tin_shift& tin() const { return tin_; }
    tin_shift& tin() { return tin_; }

protected:
    // Reads the network through a new loader of the format: empty areas are dropped, a model
    // without triangles is triangulated with the link filter. An unknown format or a failed
    // read leaves the network empty.
    void load_model(const std::string& file_name);

    std::string format_name_;
    uint16_t shift_flags_ = 0;
    std::array<double, 3> model_triple_{};
    double model_value_ = 0.0;
    std::string model_file_;
    std::unique_ptr<tin_loader> loader_;
    tin_shift tin_;

private:
    // The height step on the work position: true with the plane value in `h`, or false after
    // writing the outside policy's answer, marked 0x0200, into the work position.
    bool height_at(double& h);
};

class tin_height_operation : public tin_shift_operation {
public:
    // Kind code 10 (a height grid step); the flags' low byte becomes 0xF0 (heights only); the
    // model file is loaded.
    tin_height_operation(uint16_t kind_flags, std::string format_name, const std::array<double, 3>& model_triple,
                         double model_value, const std::string& file_name);
    tin_height_operation(const tin_height_operation&) = default;

    std::unique_ptr<operation> clone() const override { return std::make_unique<tin_height_operation>(*this); }
};

} // namespace Vexlo::geo2
