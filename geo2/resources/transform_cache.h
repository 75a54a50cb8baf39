// The library's cache of reference systems and of the transformation chains between them
// (TransformManager). A reference system enters as WKT text (or an id or a name that the
// coordinate-system collection resolves to WKT), is built once per distinct definition and filed
// under its id (its EPSG code, or the id the collection gives a user-defined system); a chain
// between two stored systems is built on first request and kept under the pair of their ids.
//
// What builds systems and chains, and the collection, are the services of the chain layer
// (transform_services below), which this cache calls and does not own.
//
// Differences from a plain cache of raw pointers, so that no caller is left with a dangling
// pointer or a lost object:
// - chains are shared: a caller's chain stays valid after the cache evicts it or is cleared;
// - the chain cache is bounded (least recently used chains are evicted beyond its capacity);
// - a chain that fails to build is not stored: the next request builds it again, and the reason
//   is kept in last_error;
// - a stored system replaced by a newer definition under its id stays owned by the cache (handles
//   to it stay usable) until clear.
// Every operation takes the cache's one (recursive) lock, so any thread may call it.
#pragma once

#include "geo2/wkt/wkt_object.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vexlo::geo2 {

namespace epsg_db {
class epsg_manager;
}

// A reference system built from WKT (its definition tree, identity and kind).
class reference_system {
public:
    virtual ~reference_system() = default;
    // The id (an EPSG code or a collection id; 0 none) and the second identity word.
    virtual uint32_t id() const = 0;
    virtual uint32_t second_identity() const = 0;
    virtual void set_id(uint32_t new_id) = 0;
    // Keeps the present id as the former id, takes the new one; the second word becomes 0.
    virtual void replace_id(uint32_t new_id) = 0;
    virtual const wkt::wkt_object* definition() const = 0;
    // The name of the first WKT node.
    virtual std::string name() const = 0;
    virtual bool projected() const = 0;
    // The identified geographic base system's EPSG code (0 when unknown).
    virtual int64_t geographic_code() const = 0;
    // The GEOGCS text followed by the definition's extra definitions.
    virtual std::string geographic_wkt_with_definitions() const = 0;
    // Both definitions exist and are equal in the strict (name-comparing) mode.
    bool equals(const reference_system& other) const;
};

class transformation_chain {
public:
    virtual ~transformation_chain() = default;
    virtual bool built() const = 0;
    virtual uint32_t source_id() const = 0;
    virtual uint32_t target_id() const = 0;
    // Why a chain was not built, where it can say more than that (empty otherwise).
    virtual std::string error_text() const { return {}; }
};

// What the cache needs of the reference-system, chain and collection layers.
class transform_services {
public:
    virtual ~transform_services() = default;
    virtual std::unique_ptr<reference_system> make_system(const std::string& wkt_text) = 0;
    virtual std::unique_ptr<transformation_chain> make_chain(const reference_system& source,
                                                             const reference_system& target, int32_t option) = 0;
    virtual std::unique_ptr<transformation_chain> make_chain_with_operation(const reference_system& source,
                                                                            const reference_system& target,
                                                                            int64_t operation, bool flag,
                                                                            int32_t option) = 0;
    // The collection: the WKT of an id (empty when unknown), an entry by name, adding a
    // user-defined system (the id of an equal or the new entry, 1 on failure).
    virtual std::string wkt_by_code(uint32_t id) = 0;
    virtual bool find_by_name(const std::string& name, uint32_t& id, std::string& wkt_text) = 0;
    virtual uint32_t add_user_system(const std::string& wkt_text) = 0;
    // The EPSG code of a UTM zone's projected system on a geographic base (0 when none).
    virtual int64_t find_zone_crs_code(const std::string& zone, int64_t base_code) = 0;
};

class reference_system_handle {
public:
    reference_system_handle() = default;
    explicit reference_system_handle(const reference_system* s) : system(s) {}
    bool empty() const { return system == nullptr; }
    uint32_t id() const { return system ? system->id() : 0; }
    bool is_geographic() const { return system != nullptr && !system->projected(); }
    const reference_system* get() const { return system; }

private:
    const reference_system* system = nullptr;
};

using chain_ptr = std::shared_ptr<transformation_chain>;

// The source id in the high 32 bits, the target id in the low 32 bits.
constexpr uint64_t make_chain_key(uint32_t source, uint32_t target)
{
    return (static_cast<uint64_t>(source) << 32) | target;
}

// The UTM zone (1 .. 60) of a longitude in degrees; a longitude on a zone border belongs to the
// zone to its east (-6 is zone 30).
int32_t utm_zone_of_longitude(double longitude);

class TransformManager {
public:
    static constexpr uint32_t no_system = 1;
    static constexpr size_t default_chain_capacity = 256;

    explicit TransformManager(transform_services& services, size_t chain_capacity = default_chain_capacity);
    TransformManager(const TransformManager&) = delete;
    TransformManager& operator=(const TransformManager&) = delete;
    virtual ~TransformManager();
    void clear();

    // --- Systems ---------------------------------------------------------------------------------
    const reference_system* find_or_add_system(const std::string& wkt_text);
    reference_system_handle get_system(const std::string& wkt_text);
    reference_system_handle get_system(uint32_t id);
    uint32_t find_system_id(const std::string& wkt_text);
    uint32_t find_system_id_by_name(const std::string& name);
    reference_system_handle find_stored_system(uint32_t id) const;
    void set_working_system(const reference_system_handle* handle);
    void set_working_system(const reference_system_handle& handle);
    reference_system_handle working_system_handle();
    size_t system_count() const;

    // --- Chains ----------------------------------------------------------------------------------
    chain_ptr get_chain(uint32_t source, uint32_t target, int32_t option = 0);
    chain_ptr get_chain(const reference_system_handle& a, const reference_system_handle& b, int32_t option = 0);
    chain_ptr find_chain(uint64_t key) const;
    chain_ptr build_chain(uint32_t source, uint32_t target, int32_t option);
    chain_ptr build_chain_with_operation(uint32_t source, uint32_t target, int64_t operation, bool flag,
                                         int32_t option);
    chain_ptr chain_to_working(const reference_system_handle* handle);
    chain_ptr chain_from_working(const reference_system_handle* handle);
    chain_ptr chain_between_names(const std::string& a, const std::string& b);
    chain_ptr chain_to_base(const reference_system_handle& handle);
    chain_ptr chain_from_base(const reference_system_handle& handle);
    chain_ptr chain_to_utm_zone(const reference_system_handle* handle, double longitude, double latitude);
    chain_ptr inverse_chain(const transformation_chain* chain);
    size_t chain_count() const;
    // Why the last chain could not be built, or why a system asked for by id was not found (a code
    // the dataset or collection does not hold); empty after a chain's success.
    std::string last_error() const;

private:
    // A chain that was not built is not stored: last_error names the two systems (by their EPSG
    // codes where their definitions carry them) and the chain's reason.
    chain_ptr store_chain(uint64_t key, std::unique_ptr<transformation_chain> chain,
                          const reference_system* source = nullptr, const reference_system* target = nullptr);
    // The two stored (or collection) systems of the ids through `make`, stored when built.
    chain_ptr build_with(uint32_t source, uint32_t target,
                         const std::function<std::unique_ptr<transformation_chain>(const reference_system&,
                                                                                   const reference_system&)>& make);
    void touch(uint64_t key);
    chain_ptr base_chain(const reference_system_handle& handle, bool to_base);
    const reference_system* stored_or_collection(uint32_t id);

    transform_services* services_;
    size_t capacity_;
    mutable std::recursive_mutex lock_;
    std::map<uint32_t, std::unique_ptr<reference_system>> systems_;
    // Systems replaced under their id: still pointed to by handles, destroyed at clear.
    std::vector<std::unique_ptr<reference_system>> retired_;
    struct chain_entry {
        chain_ptr chain;
        std::list<uint64_t>::iterator use;
    };
    std::unordered_map<uint64_t, chain_entry> chains_;
    std::list<uint64_t> use_order_; // most recently used first
    // A system's chain to and from its geographic base: the chain key (the chain lives in chains_).
    std::map<uint32_t, uint64_t> to_base_;
    std::map<uint32_t, uint64_t> from_base_;
    uint32_t working_system_ = no_system;
    std::string last_error_;
};

} // namespace Vexlo::geo2
