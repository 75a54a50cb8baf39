// What an operation returns for a position it cannot take: the point unchanged (mode 1 and
// any unknown mode), not-a-number values (2) or an exception (3); 0 means "unset".
#pragma once

#include "geo2/items/position_item.h"

#include <cstdint>
#include <string>

namespace Vexlo::geo2 {

class operation;

class error_policy {
public:
    explicit error_policy(int32_t policy_mode = 1) : mode_(policy_mode) {}
    error_policy(const error_policy&) = default;
    error_policy& operator=(const error_policy&) = default;
    virtual ~error_policy() = default;

    void swap(error_policy& other) noexcept
    {
        std::swap(mode_, other.mode_);
        message_.swap(other.message_);
    }
    void set_mode(int32_t policy_mode)
    {
        mode_ = policy_mode;
        message_.clear();
    }
    int32_t mode() const { return mode_; }
    const std::string& message() const { return message_; }

    void set_input_error(const position_item& given, const position_item& expected, const operation& op);
    // Throws geo_error in mode 3.
    point3 apply(const point3& p, bool height_only) const;

private:
    int32_t mode_;
    std::string message_;
};

} // namespace Vexlo::geo2
