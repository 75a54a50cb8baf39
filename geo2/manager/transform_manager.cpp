#include "geo2/manager/transform_manager.h"

#include <atomic>

namespace Vexlo::geo2 {

transform_manager::slot transform_manager::copy_of(const slot& s)
{
    slot out;
    out.manager = s.exposed ? std::make_shared<coordinate_manager>(*s.manager) : s.manager;
    return out;
}

transform_manager::transform_manager(const transform_manager& other)
{
    managers_.reserve(other.managers_.size());
    for (const slot& s : other.managers_) {
        managers_.push_back(copy_of(s));
    }
}

transform_manager& transform_manager::operator=(const transform_manager& other)
{
    if (this != &other) {
        transform_manager copy(other);
        managers_.swap(copy.managers_);
    }
    return *this;
}

void transform_manager::append(const transform_manager& other)
{
    if (&other == this) {
        return;
    }
    for (const slot& s : other.managers_) {
        managers_.push_back(copy_of(s));
    }
}

int32_t transform_manager::add(const coordinate_manager& manager)
{
    managers_.push_back(slot{std::make_shared<coordinate_manager>(manager), false});
    return count() - 1;
}

int32_t transform_manager::add(coordinate_manager&& manager)
{
    managers_.push_back(slot{std::make_shared<coordinate_manager>(std::move(manager)), false});
    return count() - 1;
}

coordinate_manager* transform_manager::own(int32_t index)
{
    std::shared_ptr<coordinate_manager>& m = managers_[static_cast<size_t>(index)].manager;
    if (m.use_count() > 1) {
        m = std::make_shared<coordinate_manager>(*m);
    } else {
        // The count fell to one when the last other holder let go of the set-up; what that
        // holder read happens before the changes this holder is about to make.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return m.get();
}

coordinate_manager* transform_manager::get(int32_t index)
{
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    coordinate_manager* m = own(index);
    managers_[static_cast<size_t>(index)].exposed = true;
    return m;
}

const coordinate_manager* transform_manager::get(int32_t index) const
{
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    return managers_[static_cast<size_t>(index)].manager.get();
}

void transform_manager::build_operations()
{
    for (int32_t i = 0; i < count(); ++i) {
        own(i)->build_operations();
    }
}

void transform_manager::ensure_operations()
{
    for (int32_t i = 0; i < count(); ++i) {
        if (!managers_[static_cast<size_t>(i)].manager->has_operations()) {
            own(i)->ensure_operations();
        }
    }
}

bool transform_manager::is_shared(int32_t index) const
{
    return index >= 0 && index < count() && managers_[static_cast<size_t>(index)].manager.use_count() > 1;
}

} // namespace Vexlo::geo2
