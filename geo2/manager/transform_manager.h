// An indexed list of complete reference-system set-ups (coordinate managers). The reader of
// reference-system descriptions fills one; the program's coordinate transform copies one, selects
// the set-ups of its source and target by index and builds their operations.
//
// Copies share set-ups that nobody can change: a set-up that this list has never handed out for
// changing (non-const `get`) is shared with the copy, and whichever side then asks to change it
// first gets a copy of its own. A set-up that was handed out for changing may be changed through
// that pointer at any time, so a copy of the list copies it at once, as a deep copy would. Either
// side always sees exactly what a deep copy would show; set-ups that no copy changes (the
// unselected ones, and every set-up a reader only inspects) are never copied.
#pragma once

#include "geo2/manager/coordinate_manager.h"

#include <memory>
#include <vector>

namespace Vexlo::geo2 {

class transform_manager {
public:
    transform_manager() = default;
    transform_manager(const transform_manager& other);
    transform_manager& operator=(const transform_manager& other);
    transform_manager(transform_manager&&) noexcept = default;
    transform_manager& operator=(transform_manager&&) noexcept = default;
    virtual ~transform_manager() = default;

    // Appends the other's set-ups in order; nothing when the other is this one.
    void append(const transform_manager& other);
    // Appends a copy; its index.
    int32_t add(const coordinate_manager& manager);
    int32_t add(coordinate_manager&& manager);
    int32_t count() const { return static_cast<int32_t>(managers_.size()); }
    // Null for an index out of range. The non-const form gives this manager its own copy of a
    // shared set-up first, so changing it never changes another copy's.
    coordinate_manager* get(int32_t index);
    const coordinate_manager* get(int32_t index) const;
    // Every set-up builds its operations.
    void build_operations();
    // Every set-up without operations builds them.
    void ensure_operations();
    void clear() { managers_.clear(); }

    // Whether the set-up at the index is shared with another copy (false out of range).
    bool is_shared(int32_t index) const;

private:
    struct slot {
        std::shared_ptr<coordinate_manager> manager;
        // A pointer for changing it has left this list.
        bool exposed = false;
    };
    // Shares the set-up when it was never exposed, else copies it.
    static slot copy_of(const slot& s);
    // Gives this list its own copy of a shared set-up.
    coordinate_manager* own(int32_t index);

    std::vector<slot> managers_;
};

} // namespace Vexlo::geo2
