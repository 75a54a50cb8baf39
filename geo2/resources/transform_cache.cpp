/*
 * Turns WKT text into stored reference systems and pairs of system ids into transformation chains,
 * reusing what is already held. Text is matched against the stored definitions first and handed to
 * the services only when nothing equals it; the chain getters end in one keyed lookup, and a miss
 * resolves both ids to systems, has the services make the chain and stores it. The system map, the
 * chain map with its use list, and the two base-chain maps share one lock. That lock must stay
 * recursive, because public methods call each other while holding it.
 */
#include "geo2/resources/transform_cache.h"

#include "geo2/epsg/epsg_manager.h"

#include <algorithm>
#include <cmath>

namespace Vexlo::geo2 {

namespace {

// A keyword-less root whose last child is METADATA loses that child before any comparison.
void drop_trailing_metadata(wkt::wkt_object& root)
{
    // An empty keyword with no values marks a root that merely holds the parsed nodes; a root that
    // is itself a keyword node keeps its children untouched.
    if (root.keyword.empty() && root.values.empty() && !root.children.empty() &&
        root.children.back().keyword_is("METADATA")) {
        root.children.pop_back();
    }
}

} // namespace

// A system without a definition equals nothing, not even itself, so two undefined systems are
// never merged into one.
bool reference_system::equals(const reference_system& other) const
{
    const wkt::wkt_object* a = definition();
    const wkt::wkt_object* b = other.definition();
    return a != nullptr && b != nullptr && a->equals(*b, true);
}

// Works by bringing the longitude into [-180, 180) and counting 6-degree steps from -180: 190
// becomes -170, and floor(10 / 6) + 1 gives zone 2.
int32_t utm_zone_of_longitude(double longitude)
{
    // The standard rule: zone n covers [-180 + 6(n - 1), -180 + 6n) degrees, so a longitude on a
    // border belongs to the zone to its east (-6 is in zone 30), whatever its sign.
    double x = std::fmod(longitude, 360.0);
    // fmod keeps the sign and leaves a value strictly between -360 and 360, so one correction of a
    // full turn is enough. Exactly 180 becomes -180 and lands in zone 1.
    if (x >= 180.0) {
        x -= 360.0;
    } else if (x < -180.0) {
        x += 360.0;
    }
    const auto zone = static_cast<int32_t>(std::floor((x + 180.0) / 6.0)) + 1;
    // For an x just below 180 the sum x + 180 can round up to 360, which would give zone 61; the
    // clamp keeps it in 60.
    return std::clamp(zone, 1, 60);
}

// Only a pointer to the services is kept, so they must outlive the manager. A capacity of 0 is
// raised to 1, since otherwise the eviction loop would drop each chain as soon as it was stored.
TransformManager::TransformManager(transform_services& services, size_t chain_capacity)
    : services_(&services), capacity_(chain_capacity == 0 ? 1 : chain_capacity)
{
}

TransformManager::~TransformManager()
{
    clear();
}

// Destroys stored and retired systems alike, so a system handle obtained earlier must not be used
// afterwards: it holds a bare pointer. The use list has to be emptied together with the chain map
// because each refers to entries of the other. The last error text is left as it was.
void TransformManager::clear()
{
    const std::lock_guard guard(lock_);
    chains_.clear();
    use_order_.clear();
    to_base_.clear();
    from_base_.clear();
    systems_.clear();
    retired_.clear();
    working_system_ = no_system;
}

// --- Systems -------------------------------------------------------------------------------------

const reference_system* TransformManager::find_or_add_system(const std::string& wkt_text)
{
    const std::lock_guard guard(lock_);
    wkt::wkt_object parsed(wkt_text.data(), wkt_text.size());
    // Only this parsed copy is trimmed, for the comparison below; the services still receive the
    // full text.
    drop_trailing_metadata(parsed);
    for (const auto& [id, system] : systems_) {
        if (system->definition() != nullptr && system->definition()->equals(parsed, true)) {
            return system.get();
        }
    }
    std::unique_ptr<reference_system> made = services_->make_system(wkt_text);
    if (!made) {
        return nullptr;
    }
    uint32_t id = made->id();
    // Without an id of its own, the system as built is compared with the stored ones once more,
    // since its definition may differ from the plain parse above. Only then is it entered in the
    // collection, which supplies the id.
    if (id == 0) {
        for (const auto& [stored_id, system] : systems_) {
            if (system->equals(*made)) {
                return system.get();
            }
        }
        id = services_->add_user_system(wkt_text);
        made->set_id(id);
    }
    const auto existing = systems_.find(id);
    if (existing != systems_.end()) {
        if (existing->second->equals(*made)) {
            return existing->second.get();
        }
        // Two different definitions claim one id. The collection decides: if it answers with the
        // same id and there is no second identity word, the new system takes the place; otherwise
        // the new system moves to the collection's id and the old one keeps its own.
        const uint32_t collection_id = services_->add_user_system(wkt_text);
        if (collection_id == made->id() && made->second_identity() == 0) {
            // The newer definition takes the id; the older one stays alive for its handles.
            retired_.push_back(std::move(existing->second));
            systems_.erase(existing);
        } else {
            made->replace_id(collection_id);
        }
    }
    // The id may have changed above, so the slot is looked up afresh. If a system already sits
    // under the final id, that one is returned and the new object is discarded.
    const auto [slot, inserted] = systems_.try_emplace(made->id());
    if (!inserted) {
        return slot->second.get();
    }
    slot->second = std::move(made);
    return slot->second.get();
}

reference_system_handle TransformManager::get_system(const std::string& wkt_text)
{
    return reference_system_handle(find_or_add_system(wkt_text));
}

// The id is only used to fetch the text. The handle's id can differ from the one asked for, when
// an equal definition is already stored under another id.
reference_system_handle TransformManager::get_system(uint32_t id)
{
    const std::string text = services_->wkt_by_code(id);
    if (text.empty()) {
        // An unknown code is no system (never the empty system of an empty text).
        const std::lock_guard guard(lock_);
        last_error_ = "no reference system is known under id " + std::to_string(id);
        return reference_system_handle();
    }
    return get_system(text);
}

uint32_t TransformManager::find_system_id(const std::string& wkt_text)
{
    const reference_system* s = find_or_add_system(wkt_text);
    return s ? s->id() : 0;
}

// Stored systems are searched before the collection, from the highest id down, so the highest id
// wins when several share a name. A collection hit is stored through its text, and the id returned
// is the one it is filed under.
uint32_t TransformManager::find_system_id_by_name(const std::string& name)
{
    const std::lock_guard guard(lock_);
    for (auto it = systems_.rbegin(); it != systems_.rend(); ++it) {
        if (it->second->name() == name) {
            return it->first;
        }
    }
    uint32_t id = 0;
    std::string text;
    if (!services_->find_by_name(name, id, text)) {
        return 0;
    }
    return find_system_id(text);
}

// Looks only at what is already stored: unlike get_system it neither asks the collection nor sets
// an error.
reference_system_handle TransformManager::find_stored_system(uint32_t id) const
{
    const std::lock_guard guard(lock_);
    const auto it = systems_.find(id);
    return it == systems_.end() ? reference_system_handle() : reference_system_handle(it->second.get());
}

void TransformManager::set_working_system(const reference_system_handle* handle)
{
    // A null pointer leaves the present working system in place, whereas an empty handle replaces
    // it with id 0, which no chain can be built for.
    if (handle != nullptr) {
        set_working_system(*handle);
    }
}

void TransformManager::set_working_system(const reference_system_handle& handle)
{
    const std::lock_guard guard(lock_);
    working_system_ = handle.id();
}

reference_system_handle TransformManager::working_system_handle()
{
    const std::lock_guard guard(lock_);
    if (working_system_ == no_system) {
        return {};
    }
    const auto it = systems_.find(working_system_);
    if (it == systems_.end() || it->second->definition() == nullptr) {
        return {};
    }
    // Goes back through the definition's text, so the lookup by equality decides which stored
    // system is returned. This takes the lock a second time.
    return get_system(it->second->definition()->to_text(false));
}

size_t TransformManager::system_count() const
{
    const std::lock_guard guard(lock_);
    return systems_.size();
}

// --- Chains --------------------------------------------------------------------------------------

void TransformManager::touch(uint64_t key)
{
    chain_entry& e = chains_.at(key);
    use_order_.splice(use_order_.begin(), use_order_, e.use);
}

namespace {

// A system as a message names it: "EPSG:code (name)" where its definition carries the code, else
// its name in quotes with its id; the id alone when there is no definition.
std::string system_label(const reference_system* system, uint32_t id)
{
    const wkt::wkt_object* root = system != nullptr ? system->definition() : nullptr;
    if (root == nullptr) {
        return "system " + std::to_string(id);
    }
    // A container root has no authority code of its own; its first child is the node that may
    // carry one.
    const wkt::wkt_object* node = root->is_container() && !root->children.empty() ? &root->children.front() : root;
    const int64_t code = epsg_db::epsg_authority_code(node);
    return code != 0 ? "EPSG:" + std::to_string(code) + " (" + system->name() + ")"
                     : "\"" + system->name() + "\" (system " + std::to_string(id) + ")";
}

} // namespace

// Called with the lock held. A failed build leaves any chain already stored under the key
// untouched and only records the reason. The key yields the ids for the message: 4326 to 32630 is
// split back into its high and low 32 bits.
chain_ptr TransformManager::store_chain(uint64_t key, std::unique_ptr<transformation_chain> chain,
                                        const reference_system* source, const reference_system* target)
{
    if (!chain || !chain->built()) {
        last_error_ = "the transformation chain from " + system_label(source, static_cast<uint32_t>(key >> 32)) +
                      " to " + system_label(target, static_cast<uint32_t>(key & 0xFFFFFFFFu)) +
                      " could not be built";
        if (chain && !chain->error_text().empty()) {
            last_error_ += ": " + chain->error_text();
        }
        return nullptr;
    }
    last_error_.clear();
    chain_ptr shared(std::move(chain));
    const auto existing = chains_.find(key);
    if (existing != chains_.end()) {
        // A rebuilt chain replaces the stored one; callers holding the old chain keep it through
        // their own shared pointer.
        existing->second.chain = shared;
        touch(key);
        return shared;
    }
    use_order_.push_front(key);
    chains_.emplace(key, chain_entry{shared, use_order_.begin()});
    // The new key is at the front, so eviction from the back never reaches it while the capacity
    // is at least 1. With capacity 2 and A, B, C stored in turn, A goes. The map entry is erased
    // first because its key is read from the list's last node.
    while (chains_.size() > capacity_) {
        chains_.erase(use_order_.back());
        use_order_.pop_back();
    }
    return shared;
}

// A pure lookup: it does not build, and it does not count as a use, so it will not delay the
// chain's eviction.
chain_ptr TransformManager::find_chain(uint64_t key) const
{
    const std::lock_guard guard(lock_);
    const auto it = chains_.find(key);
    return it == chains_.end() ? nullptr : it->second.chain;
}

// The option is not part of the key and matters only on a miss: a stored chain is returned
// whatever option, or explicit operation, it was built with. Call build_chain to force a rebuild.
// A hit also leaves the last error unchanged.
chain_ptr TransformManager::get_chain(uint32_t source, uint32_t target, int32_t option)
{
    const std::lock_guard guard(lock_);
    const uint64_t key = make_chain_key(source, target);
    const auto it = chains_.find(key);
    if (it != chains_.end()) {
        touch(key);
        return it->second.chain;
    }
    return build_chain(source, target, option);
}

chain_ptr TransformManager::get_chain(const reference_system_handle& a, const reference_system_handle& b,
                                      int32_t option)
{
    return get_chain(a.id(), b.id(), option);
}

const reference_system* TransformManager::stored_or_collection(uint32_t id)
{
    const auto it = systems_.find(id);
    if (it != systems_.end()) {
        return it->second.get();
    }
    const std::string text = services_->wkt_by_code(id);
    if (!text.empty()) {
        (void)find_or_add_system(text);
    }
    // The map is searched again by id rather than using the returned pointer, because the text may
    // have been filed under another id. In that case the result is null, which keeps chain keys in
    // step with the ids of the stored systems.
    const auto again = systems_.find(id);
    return again == systems_.end() ? nullptr : again->second.get();
}

// Always calls `make`, even if a chain is stored under the key. An id of 0 returns null without
// setting an error.
chain_ptr TransformManager::build_with(uint32_t source, uint32_t target,
                                      const std::function<std::unique_ptr<transformation_chain>(
                                          const reference_system&, const reference_system&)>& make)
{
    const std::lock_guard guard(lock_);
    if (source == 0 || target == 0) {
        return nullptr;
    }
    const reference_system* a = stored_or_collection(source);
    // Resolving the second system may add to the map or replace an entry; the first pointer
    // survives that because replaced systems are retired, not destroyed.
    const reference_system* b = stored_or_collection(target);
    if (a == nullptr || b == nullptr) {
        last_error_ = "no reference system is known under id " + std::to_string(a == nullptr ? source : target);
        return nullptr;
    }
    return store_chain(make_chain_key(source, target), make(*a, *b), a, b);
}

chain_ptr TransformManager::build_chain(uint32_t source, uint32_t target, int32_t option)
{
    return build_with(source, target, [this, option](const reference_system& a, const reference_system& b) {
        return services_->make_chain(a, b, option);
    });
}

chain_ptr TransformManager::build_chain_with_operation(uint32_t source, uint32_t target, int64_t operation, bool flag,
                                                       int32_t option)
{
    return build_with(source, target, [&](const reference_system& a, const reference_system& b) {
        return services_->make_chain_with_operation(a, b, operation, flag, option);
    });
}

chain_ptr TransformManager::chain_to_working(const reference_system_handle* handle)
{
    // Held across both steps so that the working system cannot change between the check and the
    // lookup.
    const std::lock_guard guard(lock_);
    if (working_system_ == no_system || handle == nullptr) {
        return nullptr;
    }
    return get_chain(handle->id(), working_system_, 0);
}

chain_ptr TransformManager::chain_from_working(const reference_system_handle* handle)
{
    const std::lock_guard guard(lock_);
    if (working_system_ == no_system || handle == nullptr) {
        return nullptr;
    }
    return get_chain(working_system_, handle->id(), 0);
}

chain_ptr TransformManager::chain_between_names(const std::string& a, const std::string& b)
{
    uint32_t id_a = 0;
    uint32_t id_b = 0;
    std::string text;
    // Both names must resolve. The text is overwritten by the second lookup and not used; the ids
    // alone lead to the systems.
    if (!services_->find_by_name(a, id_a, text) || !services_->find_by_name(b, id_b, text)) {
        return nullptr;
    }
    return get_chain(id_a, id_b, 0);
}

// The first request derives the base system from the handle's geographic text; later ones reuse
// the remembered pair of ids and skip that work.
chain_ptr TransformManager::base_chain(const reference_system_handle& handle, bool to_base)
{
    const std::lock_guard guard(lock_);
    if (handle.empty()) {
        return nullptr;
    }
    std::map<uint32_t, uint64_t>& known = to_base ? to_base_ : from_base_;
    const auto it = known.find(handle.id());
    if (it != known.end()) {
        // An evicted chain is built again under the same key.
        return get_chain(static_cast<uint32_t>(it->second >> 32), static_cast<uint32_t>(it->second & 0xFFFFFFFFu), 0);
    }
    const reference_system* base = find_or_add_system(handle.get()->geographic_wkt_with_definitions());
    if (base == nullptr) {
        return nullptr;
    }
    const uint32_t from = to_base ? handle.id() : base->id();
    const uint32_t to = to_base ? base->id() : handle.id();
    chain_ptr chain = get_chain(from, to, 0);
    // Remembered only on success, so a failed chain is worked out from the start next time.
    if (chain) {
        known[handle.id()] = make_chain_key(from, to);
    }
    return chain;
}

chain_ptr TransformManager::chain_to_base(const reference_system_handle& handle)
{
    return base_chain(handle, true);
}

chain_ptr TransformManager::chain_from_base(const reference_system_handle& handle)
{
    return base_chain(handle, false);
}

// Longitude -6 with latitude 40 asks for zone "30N"; only a latitude above 0 gives N. Projected
// systems are turned away with null.
chain_ptr TransformManager::chain_to_utm_zone(const reference_system_handle* handle, double longitude,
                                              double latitude)
{
    if (handle == nullptr || handle->empty() || !handle->is_geographic()) {
        return nullptr;
    }
    const std::string zone = std::to_string(utm_zone_of_longitude(longitude)) + (latitude > 0.0 ? "N" : "S");
    int64_t code = services_->find_zone_crs_code(zone, handle->get()->geographic_code());
    if (code == 0) {
        // With no such zone on the system's own geographic base, the zone on EPSG:4326 (WGS 84) is
        // taken, so the target may rest on another base than the source.
        code = services_->find_zone_crs_code(zone, 4326);
    }
    if (code == 0) {
        return nullptr;
    }
    return get_chain(handle->id(), static_cast<uint32_t>(code), 0);
}

// Nothing is inverted numerically: the two ids are swapped and the chain for that direction is
// fetched or built with option 0.
chain_ptr TransformManager::inverse_chain(const transformation_chain* chain)
{
    if (chain == nullptr || !chain->built() || chain->source_id() == 0 || chain->target_id() == 0) {
        return nullptr;
    }
    return get_chain(chain->target_id(), chain->source_id(), 0);
}

size_t TransformManager::chain_count() const
{
    const std::lock_guard guard(lock_);
    return chains_.size();
}

std::string TransformManager::last_error() const
{
    const std::lock_guard guard(lock_);
    return last_error_;
}

} // namespace Vexlo::geo2
