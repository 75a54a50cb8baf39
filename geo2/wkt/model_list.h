// A catalogue of model descriptions read from definition files: filled once by a loader, then
// searched by predicates from any thread. Entries are shared and never changed after loading; a
// caller may keep one past `clear`.
//
// Locking: one reader/writer lock per list. `load`, `clear` and the moves take it exclusively;
// the finders take it shared for the whole scan, predicate calls included, so lookups run in
// parallel with each other and never see a list half filled.
#pragma once

#include "geo2/grids/id128.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace Vexlo::geo2::wkt {

template <class T>
class model_list {
public:
    using entry_ptr = std::shared_ptr<T>;
    using const_entry_ptr = std::shared_ptr<const T>;
    using loader_type = std::function<std::vector<std::shared_ptr<T>>()>;
    using predicate_type = std::function<bool(const T&)>;

    model_list() = default;
    model_list(const model_list&) = delete;
    model_list& operator=(const model_list&) = delete;
    // Takes over the other list's flag and entries under its exclusive lock.
    model_list(model_list&& other)
    {
        const std::unique_lock lock(other.mutex);
        filled = other.filled;
        models = std::move(other.models);
        other.models.clear();
    }
    // Both exclusive locks are taken together without risk of deadlock (std::scoped_lock tries
    // one and backs off, alternating, until both are held). Assignment to itself changes nothing.
    model_list& operator=(model_list&& other)
    {
        if (this != &other) {
            const std::scoped_lock lock(mutex, other.mutex);
            filled = other.filled;
            models = std::move(other.models);
            other.models.clear();
        }
        return *this;
    }
    virtual ~model_list() = default;

    // Fills the list once: when it is not filled yet, marks it filled and, when the loader is not
    // empty, calls it and takes its entries. A filled list ignores the call (the loader is not
    // called) until `clear`. The mark is set before the loader runs: an exception from the loader
    // leaves the list marked filled with its previous entries.
    void load(const loader_type& loader)
    {
        const std::unique_lock lock(mutex);
        if (filled) {
            return;
        }
        filled = true;
        if (loader) {
            models = loader();
        }
    }

    // Marks the list not filled and releases its entries.
    void clear()
    {
        const std::unique_lock lock(mutex);
        filled = false;
        models.clear();
    }

    // The first entry, in loader order, for which the predicate holds; empty when none.
    const_entry_ptr find_first(const predicate_type& predicate) const
    {
        const std::shared_lock lock(mutex);
        for (const entry_ptr& entry : models) {
            if (entry && predicate(*entry)) {
                return entry;
            }
        }
        return {};
    }

    // Every entry for which the predicate holds, in loader order.
    std::vector<const_entry_ptr> find_all(const predicate_type& predicate) const
    {
        const std::shared_lock lock(mutex);
        std::vector<const_entry_ptr> found;
        for (const entry_ptr& entry : models) {
            if (entry && predicate(*entry)) {
                found.push_back(entry);
            }
        }
        return found;
    }

    // Whether the list holds no entry at this moment (a list never loaded is empty); nothing is
    // loaded by asking.
    bool empty() const
    {
        const std::shared_lock lock(mutex);
        return models.empty();
    }

protected:
    mutable std::shared_mutex mutex;
    bool filled = false;
    std::vector<entry_ptr> models;
};

// The lookups that every catalogue of model descriptions answers; T has the fields `id` (id128),
// `name` (text) and `operation_code` (EPSG code, int32). Each gives the first match in loader
// order, empty when none (also when the list was never loaded).
template <class T>
class described_model_list : public model_list<T> {
public:
    using info_ptr = std::shared_ptr<const T>;

    // All 128 bits equal.
    info_ptr from_id(const id128& wanted) const
    {
        return this->find_first([&wanted](const T& m) { return m.id == wanted; });
    }
    // Exact, case-sensitive.
    info_ptr from_name(const std::string& model_name) const
    {
        return this->find_first([&model_name](const T& m) { return m.name == model_name; });
    }
    info_ptr from_operation(unsigned code) const
    {
        return this->find_first(
            [code](const T& m) { return static_cast<int64_t>(m.operation_code) == static_cast<int64_t>(code); });
    }
};

} // namespace Vexlo::geo2::wkt
