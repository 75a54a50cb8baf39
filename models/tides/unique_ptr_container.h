// Owning containers of polymorphic elements, kept in insertion order. The id form gives every
// element a uint32 id that is unique within the container (0 means "no id yet").
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vexlo {

template <class T>
class CUniquePtrContainer {
public:
    CUniquePtrContainer() = default;
    virtual ~CUniquePtrContainer() = default;
    CUniquePtrContainer(const CUniquePtrContainer&) = delete;
    CUniquePtrContainer& operator=(const CUniquePtrContainer&) = delete;
    CUniquePtrContainer(CUniquePtrContainer&&) noexcept = default;
    CUniquePtrContainer& operator=(CUniquePtrContainer&&) noexcept = default;

    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    // Destroys every element.
    void clear() { items_.clear(); }
    T& operator[](size_t index) const { return *items_[index]; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

protected:
    std::vector<std::unique_ptr<T>> items_;
};

// T must offer id() and set_id(uint32_t).
template <class T>
class CUniquePtrWithIdContainer : public CUniquePtrContainer<T> {
public:
    // The smallest positive id that no element has (1 for an empty container).
    virtual uint32_t next_id() const
    {
        std::vector<uint32_t> ids;
        ids.reserve(this->items_.size());
        for (const auto& item : this->items_) {
            ids.push_back(item->id());
        }
        std::sort(ids.begin(), ids.end());
        uint32_t candidate = 1;
        for (uint32_t id : ids) {
            if (id == candidate) {
                ++candidate;
            } else if (id > candidate) {
                break;
            }
        }
        return candidate;
    }

    // The first element with that id, or null.
    T* find(uint32_t id) const
    {
        for (const auto& item : this->items_) {
            if (item->id() == id) {
                return item.get();
            }
        }
        return nullptr;
    }

    // Takes the element; an id of 0 or one already in use is replaced by next_id(). Returns
    // the element's id, 0 for an empty owner (which is not stored).
    uint32_t add(std::unique_ptr<T> item)
    {
        if (!item) {
            return 0;
        }
        if (item->id() == 0 || find(item->id()) != nullptr) {
            item->set_id(next_id());
        }
        const uint32_t id = item->id();
        this->items_.push_back(std::move(item));
        return id;
    }

protected:
    // The first element for which the predicate holds, or null.
    template <class Predicate>
    T* find_if(const Predicate& predicate) const
    {
        for (const auto& item : this->items_) {
            if (predicate(item)) {
                return item.get();
            }
        }
        return nullptr;
    }
};

} // namespace Vexlo
