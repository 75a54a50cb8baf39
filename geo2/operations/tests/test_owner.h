// A minimal set-up that owns nothing and finds operations in a list, as a coordinate manager
// would for the operations under test.
#pragma once

#include "geo2/operations/operation.h"

#include <vector>

// Keeps raw operation pointers in the order they were added and answers a lookup with the first
// match, or null. Lookups by form go through first, which hands the arguments to each operation's
// own find in turn. Nothing is deleted here, so listed operations must outlive the lookups.
class test_owner : public Vexlo::geo2::operation_owner {
public:
    std::vector<Vexlo::geo2::operation*> operations;
    Vexlo::geo2::error_policy outside{0};
    Vexlo::geo2::error_policy input{0};

    void own(Vexlo::geo2::operation* op)
    {
        operations.push_back(op);
        // Dereferences the pointer, so a null operation must be kept out by the caller.
        op->set_owner(this);
    }

    template <class... Args>
    Vexlo::geo2::operation* first(Args&&... args)
    {
        for (auto* op : operations) {
            // Passed as lvalues, not forwarded, because the same arguments serve again for the
            // next operation.
            if (auto* found = op->find(args...)) {
                return found;
            }
        }
        return nullptr;
    }
    Vexlo::geo2::operation* find_operation(int32_t kind, uint32_t form, int32_t node) override
    {
        return first(kind, form, node);
    }
    Vexlo::geo2::operation* find_operation(int32_t kind, uint32_t form, const std::string& name) override
    {
        return first(kind, form, name);
    }
    // Only the signedness of the first argument separates this from the kind and node overload; a
    // plain int selects that one.
    Vexlo::geo2::operation* find_operation(uint32_t form, int32_t node) override { return first(form, node); }
    Vexlo::geo2::operation* find_operation(uint32_t form, const std::string& name) override
    {
        return first(form, name);
    }
    Vexlo::geo2::operation* find_operation(int32_t kind, int32_t node) override { return first(kind, node); }
    Vexlo::geo2::operation* find_operation(int32_t kind, const std::string& name) override
    {
        // Compares the listed operations' own kind and position name instead of calling find.
        for (auto* op : operations) {
            if (op->kind() == kind && op->position_name() == name) {
                return op;
            }
        }
        return nullptr;
    }
    void transform(Vexlo::geo2::position_item&, int32_t, uint32_t) override {}
    void transform(Vexlo::geo2::position_item&, const std::string&, uint32_t) override {}
    void set_outside_policy(const Vexlo::geo2::error_policy& p) override { outside = p; }
    const Vexlo::geo2::error_policy& outside_policy() const override { return outside; }
    void set_input_policy(const Vexlo::geo2::error_policy& p) override { input = p; }
    const Vexlo::geo2::error_policy& input_policy() const override { return input; }
};
