// Private clones of the geodetic datum operations of a transformation's two datums. A
// transformation operation moves its own work positions between geocentric and geographic form
// through them, so the positions that the chain's datum operations cache stay untouched.
#pragma once

#include "geo2/operations/operation.h"

#include <memory>
#include <string>

namespace Vexlo::geo2 {

class datum_operation_copies {
public:
    datum_operation_copies() = default;
    // A copied operation makes its own clones on first use.
    datum_operation_copies(const datum_operation_copies&) {}
    datum_operation_copies& operator=(const datum_operation_copies&)
    {
        reset();
        return *this;
    }

    // Clones, for each side still without one, the owner's geodetic datum operation (form 274)
    // whose positions carry that side's name; nothing without an owner.
    void ensure(operation_owner* owner, const std::string& input_name, const std::string& output_name);
    // Converts w by the clone whose datum id is the target's (input clone first); false when the
    // target has no datum id or neither clone belongs to it.
    bool to_geographic(position_item& w, const position_item& target);
    // The same towards geocentric form, the output clone first.
    bool to_geocentric(position_item& w, const position_item& target);

    void reset();
    void clear_positions();
    void set_names(const std::string& input_name, const std::string& output_name);
    void set_nodes(int32_t input_node, int32_t output_node);

private:
    std::unique_ptr<operation> input_;
    std::unique_ptr<operation> output_;
};

} // namespace Vexlo::geo2
