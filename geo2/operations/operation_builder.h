// Base of every definition object that creates and owns its operation (datums, projections,
// transformations, shift and vertical models).
#pragma once

#include "geo2/operations/operation.h"

#include <memory>
#include <utility>

namespace Vexlo::geo2 {

class operation_builder {
public:
    operation_builder() = default;
    // A copy never shares or copies the built operation; assignment clones it.
    operation_builder(const operation_builder&) {}
    operation_builder(operation_builder&& other) noexcept : operation_(std::move(other.operation_)) {}
    operation_builder& operator=(const operation_builder& other)
    {
        if (this != &other) {
            operation_.reset();
            if (other.operation_) {
                operation_ = other.operation_->clone();
            }
        }
        return *this;
    }
    // Definitions are deleted through base pointers of either kind.
    virtual ~operation_builder() = default;
    void swap(operation_builder& other) noexcept { operation_.swap(other.operation_); }

    // A new operation for the definition, owned by the caller; null when none can be made.
    virtual std::unique_ptr<geo2::operation> create_operation() = 0;
    // The kind code of that operation, 0 when none.
    virtual int32_t operation_kind() const = 0;

    // Makes a fresh operation, destroys the one held before and keeps the new one.
    geo2::operation* build()
    {
        auto made = create_operation();
        operation_ = std::move(made);
        return operation_.get();
    }
    geo2::operation* operation() const { return operation_.get(); }
    void release_operation() { operation_.reset(); }

protected:
    std::unique_ptr<geo2::operation> operation_;
};

} // namespace Vexlo::geo2
