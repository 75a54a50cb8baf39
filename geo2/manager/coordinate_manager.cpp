// Contents of the coordinate manager: construction, copying, datums and their lookup, and the
// transformation definitions.
#include "geo2/manager/coordinate_manager.h"

#include "foundation/text/string_compare.h"
#include "foundation/time/vexlo_time.h"
#include "geo2/manager/manager_text.h"
#include "geo2/operations/transformation_matrix.h"

#include <utility>

namespace Vexlo::geo2 {

// Holds the datums and the transformation definitions that link them, and keeps their names,
// indices and operations in step. Datums and definitions own operations that the lists, chains and
// plans reach through raw pointers, so adding or replacing an item drops those pointers first.
// Names resolve to indices by exact match, then by words, then by falling back to the current
// datum. Copying adds the datums again and builds operations where the source had them, while
// moving transfers the containers and makes this manager the owner of the operations.
coordinate_manager::coordinate_manager() = default;

// Copies settings and identities here and leaves datums, definitions and operations to
// copy_contents. The operation_owner base is built afresh, and the source and target positions and
// the map caches are not carried over.
coordinate_manager::coordinate_manager(const coordinate_manager& other)
    : authorized_alias_item(other), operation_owner(), linear_unit_(other.linear_unit_),
      angular_unit_(other.angular_unit_), datum_identity_(other.datum_identity_),
      compound_identity_(other.compound_identity_), wgs84_mode_(other.wgs84_mode_),
      input_error_policy_(other.input_error_policy_), outside_error_policy_(other.outside_error_policy_)
{
    copy_contents(other);
}

coordinate_manager& coordinate_manager::operator=(const coordinate_manager& other)
{
    // Without this test, clear() would empty the very object about to be copied.
    if (this == &other) {
        return *this;
    }
    // copy_contents appends through add_datum, so datums left over would shift the new indices or
    // cause equal names to be refused. Clearing also sets the unit kinds to 0, which the unit
    // assignments below need because they skip a source kind of 0.
    clear();
    authorized_alias_item::assign(other);
    linear_unit_ = other.linear_unit_;
    angular_unit_ = other.angular_unit_;
    datum_identity_ = other.datum_identity_;
    compound_identity_ = other.compound_identity_;
    wgs84_mode_ = other.wgs84_mode_;
    input_error_policy_ = other.input_error_policy_;
    outside_error_policy_ = other.outside_error_policy_;
    copy_contents(other);
    return *this;
}

// The members start from their defaults, the empty state that take_over expects; only the identity
// base is moved in the initializer list.
coordinate_manager::coordinate_manager(coordinate_manager&& other) noexcept
    : authorized_alias_item(std::move(other)), operation_owner()
{
    take_over(other);
}

coordinate_manager& coordinate_manager::operator=(coordinate_manager&& other) noexcept
{
    if (this != &other) {
        clear();
        authorized_alias_item::move_assign(other);
        take_over(other);
    }
    return *this;
}

coordinate_manager::~coordinate_manager()
{
    // clear()'s order of release, without first resetting the units, identities, policies and
    // model files that die with the manager anyway.
    release_definitions();
}

// Used by both clear() and the destructor. It leaves the units, identities, policies and datum
// indices alone, so a manager that lives on must have its indices reset by the caller, as clear()
// does.
void coordinate_manager::release_definitions()
{
    // The pointer lists go before the operations they point to.
    unlink_operations();
    datum_operations_.clear();
    transformation_operations_.clear();
    source_position_ = position_item();
    target_position_ = position_item();
    datums_.clear();
    datum_names_.clear();
    definitions_.clear();
    vertical_datums_.clear();
    projection_def_.release_operation();
    projection_def_.clear();
    engineering_.release_operation();
    engineering_.release_grid();
}

// Expects this manager to be empty, as after construction or clear(). The other manager ends
// without datums, definitions, operations or selected indices.
void coordinate_manager::take_over(coordinate_manager& other) noexcept
{
    linear_unit_ = std::move(other.linear_unit_);
    angular_unit_ = std::move(other.angular_unit_);
    input_error_policy_ = other.input_error_policy_;
    outside_error_policy_ = other.outside_error_policy_;
    source_position_ = std::move(other.source_position_);
    target_position_ = std::move(other.target_position_);
    convergence_cache_ = other.convergence_cache_;
    scale_cache_ = other.scale_cache_;
    // Deques and maps move their nodes: every operation stays where the lists point.
    datums_ = std::move(other.datums_);
    definitions_ = std::move(other.definitions_);
    vertical_datums_ = std::move(other.vertical_datums_);
    datum_names_ = std::move(other.datum_names_);
    datum_operations_ = std::move(other.datum_operations_);
    transformation_operations_ = std::move(other.transformation_operations_);
    chains_ = std::move(other.chains_);
    conversions_ = std::move(other.conversions_);
    // The other manager loses its datums, so each index into them goes back to -1 along with the
    // move.
    current_ = std::exchange(other.current_, -1);
    other_ = std::exchange(other.other_, -1);
    wgs84_ = std::exchange(other.wgs84_, -1);
    wgs84_mode_ = std::exchange(other.wgs84_mode_, -1);
    reference_ = std::exchange(other.reference_, -1);
    datum_identity_ = std::move(other.datum_identity_);
    compound_identity_ = std::move(other.compound_identity_);
    // Swapping hands the projection over together with the operation it owns and leaves the other
    // manager with what this one held.
    projection_def_.swap(other.projection_def_);
    engineering_.swap(other.engineering_);
    model_files_ = std::move(other.model_files_);
    prepared_ = std::exchange(other.prepared_, false);
    // Plans store operation pointers and datum nodes. Those of this manager describe its former
    // contents, and those of the other describe operations that now live here, so both sets must
    // go.
    drop_plans();
    other.drop_plans();
    // The standard leaves a moved-from container valid but with unspecified contents, so each one
    // is emptied explicitly.
    other.datums_.clear();
    other.definitions_.clear();
    other.vertical_datums_.clear();
    other.datum_names_.clear();
    other.datum_operations_.clear();
    other.transformation_operations_.clear();
    other.chains_.clear();
    other.conversions_.clear();
    other.model_files_.clear();
    give_operations_owner();
}

// Operations refer back to the manager that owns them. After a move or a copy that reference would
// still name the other manager, so every operation held by a datum, definition, vertical datum,
// the projection or the engineering datum is pointed here. Items with no operation are skipped.
void coordinate_manager::give_operations_owner()
{
    for (geodetic_datum& d : datums_) {
        if (geo2::operation* op = d.operation()) {
            op->set_owner(this);
        }
    }
    for (geo2::transformation_definition& d : definitions_) {
        if (geo2::operation* op = d.built_operation()) {
            op->set_owner(this);
        }
    }
    for (geo2::vertical_datum& v : vertical_datums_) {
        if (geo2::operation* op = v.operation()) {
            op->set_owner(this);
        }
    }
    if (geo2::operation* op = projection_def_.operation()) {
        op->set_owner(this);
    }
    if (geo2::operation* op = engineering_.operation()) {
        op->set_owner(this);
    }
}

// Needs a manager without datums. The pointer lists, chains and plans are not copied, because they
// point into the other manager; they are built again from the copied items.
void coordinate_manager::copy_contents(const coordinate_manager& other)
{
    for (int32_t i = 0; i < other.datum_count(); ++i) {
        // The returned index is used rather than i, since add_datum gives -1 for a name already
        // present, case ignored, and later datums then move down by one. If the current index of
        // the source is -1, select_datum is not called and the identity copied earlier stays.
        const int32_t added = add_datum(other.datums_[static_cast<size_t>(i)]);
        if (other.current_ == i) {
            select_datum(added);
        }
        if (other.other_ == i) {
            // Works whichever of the two datums comes first. With other 0 and current 2, index 0
            // is accepted while current_ is still -1, and selecting 2 later does not disturb it.
            other_ = checked_other(added);
        }
    }
    definitions_ = other.definitions_;
    vertical_datums_ = other.vertical_datums_;
    projection_def_ = other.projection_def_;
    engineering_ = other.engineering_;
    model_files_ = other.model_files_;
    // A copy is built as far as its source was: with operations when the source had them,
    // otherwise only prepared.
    if (other.has_operations()) {
        build_operations();
    } else {
        prepare();
    }
    // Operations copied with the projection and the engineering datum answer to this manager.
    give_operations_owner();
}

// Leaves the two operation lists alone, so has_operations() gives the same answer before and
// after. Callers that destroy or replace operations clear the affected list themselves.
void coordinate_manager::unlink_operations()
{
    chains_.clear();
    conversions_.clear();
    drop_plans();
}

// Not-a-number stands for no value, which a convergence of 0 could not do, since 0 is a real
// result.
void coordinate_manager::reset_caches()
{
    convergence_cache_ = std::numeric_limits<double>::quiet_NaN();
    scale_cache_ = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
}

void coordinate_manager::clear()
{
    linear_unit_ = unit_of_measure();
    // Unit assignment skips a source kind of 0, so a linear unit of kind 1 would still have kind 1
    // after the line above. The kind has to be stored directly.
    linear_unit_.kind = 0;
    angular_unit_ = unit_of_measure();
    angular_unit_.kind = 0;
    reset_caches();
    input_error_policy_.set_mode(0);
    outside_error_policy_.set_mode(0);
    model_files_.clear();
    wgs84_ = -1;
    wgs84_mode_ = -1;
    reference_ = -1;
    current_ = -1;
    other_ = -1;
    datum_identity_ = authorized_alias_item();
    datum_identity_.authority.code = -1;
    compound_identity_ = authorized_alias_item();
    compound_identity_.authority.code = -1;
    release_definitions();
    prepared_ = false;
}

// --- Datums ---------------------------------------------------------------------------------

const geodetic_datum* coordinate_manager::datum_for(int32_t index) const
{
    // The strict lookup behind the others: negative indices have no special meaning here, so -1
    // for no current datum simply gives null.
    if (index < 0 || index >= datum_count()) {
        return nullptr;
    }
    return &datums_[static_cast<size_t>(index)];
}

geodetic_datum* coordinate_manager::datum_for(int32_t index)
{
    // The manager is not const in this overload, so removing const from the result is well defined
    // and the search is written once.
    return const_cast<geodetic_datum*>(std::as_const(*this).datum_for(index));
}

geodetic_datum* coordinate_manager::datum(int32_t index)
{
    if (index <= -2) {
        return find_datum(index_name(index));
    }
    return datum_for(index);
}

const geodetic_datum* coordinate_manager::datum(int32_t index) const
{
    if (index <= -2) {
        return find_datum(index_name(index));
    }
    return datum_for(index);
}

// Differs from datum() for -1 and for indices past the end, which mean the current datum here.
// With three datums and current 1, index 2 gives 2, while -1 and 7 both give 1; -2 and below go
// through index_name and give -1 when no datum has that name.
int32_t coordinate_manager::resolve_datum_index(int32_t index) const
{
    if (index >= 0 && index < datum_count()) {
        return index;
    }
    if (index >= -1) {
        return current_;
    }
    return index_of(index_name(index));
}

// Because of the last fallback, a result of 0 or more does not prove that the name was found. Use
// index_of where an unknown name must be told apart.
int32_t coordinate_manager::datum_index(const std::string& name_text) const
{
    const auto found = datum_names_.find(name_text);
    if (found != datum_names_.end()) {
        return found->second;
    }
    const std::vector<std::string> words = manager_text::words(name_text);
    for (int32_t i = 0; i < datum_count(); ++i) {
        if (manager_text::datum_holds_words(datums_[static_cast<size_t>(i)], words)) {
            return i;
        }
    }
    return current_;
}

int32_t coordinate_manager::index_of(const std::string& name_text, int32_t skip) const
{
    // The name map compares exact spelling, so a match that ignores case needs this scan. The
    // lowest index wins.
    for (int32_t i = 0; i < datum_count(); ++i) {
        if (i != skip && equals(datums_[static_cast<size_t>(i)].name, name_text, true)) {
            return i;
        }
    }
    return -1;
}

int32_t coordinate_manager::find_datum_index_by_words(const std::vector<std::string>& words, int32_t skip) const
{
    for (int32_t i = 0; i < datum_count(); ++i) {
        if (i != skip && manager_text::datum_holds_words(datums_[static_cast<size_t>(i)], words)) {
            return i;
        }
    }
    return -1;
}

// Trying the current datum first matters when several names differ only in case: the scan alone
// would return the lowest index. The default skip of -1 excludes nothing, as no datum has that
// index.
const geodetic_datum* coordinate_manager::find_datum(const std::string& name_text, int32_t skip) const
{
    if (const geodetic_datum* c = datum_for(current_); c && current_ != skip && equals(c->name, name_text, true)) {
        return c;
    }
    const int32_t i = index_of(name_text, skip);
    return i >= 0 ? datum_for(i) : nullptr;
}

geodetic_datum* coordinate_manager::find_datum(const std::string& name_text, int32_t skip)
{
    return const_cast<geodetic_datum*>(std::as_const(*this).find_datum(name_text, skip));
}

const geodetic_datum* coordinate_manager::find_datum_by_words(const std::vector<std::string>& words,
                                                              int32_t skip) const
{
    // Only the datum name is searched, through a different test from the datum_holds_words of
    // find_datum_index_by_words. The current datum is also tried first, so the two finders can
    // pick different datums for the same words.
    auto holds = [&](const geodetic_datum& d) { return contains_all_or_any(d.name, words, true, true); };
    if (const geodetic_datum* c = datum_for(current_); c && current_ != skip && holds(*c)) {
        return c;
    }
    for (int32_t i = 0; i < datum_count(); ++i) {
        if (i != skip && holds(datums_[static_cast<size_t>(i)])) {
            return datum_for(i);
        }
    }
    return nullptr;
}

const geodetic_datum* coordinate_manager::find_equal_datum(const geodetic_datum& other) const
{
    if (const geodetic_datum* c = datum_for(current_); c && *c == other) {
        return c;
    }
    for (int32_t i = 0; i < datum_count(); ++i) {
        if (datums_[static_cast<size_t>(i)] == other) {
            return datum_for(i);
        }
    }
    return nullptr;
}

const geodetic_datum* coordinate_manager::find_matching_datum(const std::vector<std::string>& words,
                                                              const geodetic_datum& reference) const
{
    return find_matching_datum(words, reference, {4, 3});
}

const geodetic_datum* coordinate_manager::find_matching_datum(const std::vector<std::string>& words,
                                                              const geodetic_datum& reference,
                                                              const std::vector<int>& modes) const
{
    // The mode is the outer loop, so a match in an earlier mode on any datum beats a match in a
    // later mode, even one on the current datum. With modes 4 and 3, each datum is tried in mode 4
    // before mode 3 is considered.
    for (const int mode : modes) {
        if (const geodetic_datum* c = datum_for(current_); c && c->matches(words, reference, mode, 0.001)) {
            return c;
        }
        for (int32_t i = 0; i < datum_count(); ++i) {
            if (datums_[static_cast<size_t>(i)].matches(words, reference, mode, 0.001)) {
                return datum_for(i);
            }
        }
    }
    return nullptr;
}

int32_t coordinate_manager::count_datums(const std::vector<std::string>& words) const
{
    int32_t n = 0;
    for (const geodetic_datum& d : datums_) {
        if (contains_all_or_any(d.name, words, true, true)) {
            ++n;
        }
    }
    return n;
}

// Gives a name and not an index, so an empty string means nothing was found. An index past the end
// gives an empty string, while -1, -4 and below look for a datum equal to the default one.
std::string coordinate_manager::index_name(int32_t index) const
{
    if (index >= 0) {
        return index < datum_count() ? datums_[static_cast<size_t>(index)].name : std::string();
    }
    if (index == -2 || index == -3) {
        const bool wgs = index == -2;
        const geodetic_datum reference(wgs ? default_datum_ellipsoid() : grs_1980(), greenwich());
        const std::vector<std::string> words = wgs ? std::vector<std::string>{"WGS", "84"}
                                                   : std::vector<std::string>{"GRS", "80"};
        // Without a match for -2 or -3 the search goes on to the default datum below.
        if (const geodetic_datum* found = find_matching_datum(words, reference)) {
            return found->name;
        }
    }
    const geodetic_datum* equal = find_equal_datum(default_geodetic_datum());
    return equal ? equal->name : std::string();
}

int32_t coordinate_manager::add_datum(const geodetic_datum& new_datum)
{
    // The test comes before any change, so a refused datum leaves the existing operations and
    // chains usable.
    if (find_datum(new_datum.name)) {
        return -1;
    }
    // The operation list and chains were made for the old set of datums. has_operations() may be
    // false afterwards, so the caller must build again before converting.
    datum_operations_.clear();
    unlink_operations();
    datums_.push_back(new_datum);
    // Datums are appended, so the indices of earlier ones, held in the name map and in the
    // definitions, stay right.
    const int32_t index = datum_count() - 1;
    datum_names_[new_datum.name] = index;
    return index;
}

int32_t coordinate_manager::add_current_datum(const geodetic_datum& new_datum)
{
    // The result is ignored on purpose: when the name is already taken, the datum held under it is
    // selected and new_datum is not stored.
    add_datum(new_datum);
    // A datum without a name can be added but not looked up by name, so the selection stays as it
    // was.
    if (new_datum.name.empty()) {
        return -1;
    }
    return select_datum(datum_index(new_datum.name));
}

// Keeps the rule that the other datum is a valid index different from the current one; with
// current 2, asking for 2 gives -1.
int32_t coordinate_manager::checked_other(int32_t index) const
{
    if (index < 0 || index >= datum_count() || index == current_) {
        return -1;
    }
    return index;
}

int32_t coordinate_manager::add_other_datum(const geodetic_datum& new_datum)
{
    add_datum(new_datum);
    if (new_datum.name.empty()) {
        return -1;
    }
    other_ = checked_other(datum_index(new_datum.name));
    return other_;
}

// Definitions hold the datum names as text and would no longer be found by name after a rename.
// The comparison is exact, and the indices need no change because a renamed or replaced datum
// keeps its place.
void coordinate_manager::update_definition_names(const std::string& old_name, const std::string& new_name)
{
    for (geo2::vertical_datum& v : vertical_datums_) {
        v.rename_datum(old_name, new_name);
    }
    for (geo2::transformation_definition& d : definitions_) {
        if (d.source.name == old_name) {
            d.set_datums(new_name, d.target.name, true);
        } else if (d.target.name == old_name) {
            d.set_datums(d.source.name, new_name, true);
        }
    }
}

int32_t coordinate_manager::rename_datum(geodetic_datum* target, const std::string& new_name)
{
    if (!target || new_name.empty()) {
        return -1;
    }
    // Copied before the overwrite, because the map entry and the definitions are still held under
    // the old name.
    const std::string old_name = target->name;
    target->name = new_name;
    target->identity.name = new_name;
    const auto entry = datum_names_.find(old_name);
    if (entry == datum_names_.end()) {
        return -1;
    }
    const int32_t index = entry->second;
    datum_names_.erase(entry);
    datum_names_[new_name] = index;
    update_definition_names(old_name, new_name);
    // The identity repeats the name of the current datum, and current_datum() falls back on it
    // when no index is set, so the two must agree.
    if (index == current_) {
        datum_identity_.name = new_name;
    }
    // Operations are attached with a datum name as well as a node, so existing ones are built
    // again under the new name.
    if (has_operations()) {
        build_operations();
    }
    return index;
}

int32_t coordinate_manager::rename_datum(const std::string& old_name, const std::string& new_name)
{
    return rename_datum(find_datum(old_name), new_name);
}

// The index goes through resolve_datum_index, so -1 or an index past the end replaces the current
// datum. The replacement takes the same slot, which keeps the indices stored elsewhere right.
int32_t coordinate_manager::replace_datum(int32_t index, const geodetic_datum& replacement)
{
    const int32_t i = resolve_datum_index(index);
    if (i < 0) {
        return -1;
    }
    geodetic_datum& slot = datums_[static_cast<size_t>(i)];
    const std::string old_name = slot.name;
    // The assignment replaces the datum's operation; nothing may point to the old one.
    unlink_operations();
    // Read before the list is cleared on the next line; afterwards has_operations() could be false
    // and the rebuild at the end would be skipped.
    const bool built = has_operations();
    datum_operations_.clear();
    slot = replacement;
    const std::string new_name = slot.name;
    if (const auto entry = datum_names_.find(old_name); entry != datum_names_.end()) {
        datum_names_.erase(entry);
        datum_names_[new_name] = i;
    }
    update_definition_names(old_name, new_name);
    if (i == current_) {
        if (!new_name.empty()) {
            // Selecting again refreshes the name and authority in the datum identity, which still
            // describe the replaced datum.
            select_datum(datum_index(new_name));
        }
        // The map projection belongs to the current datum and must follow its new ellipsoid. The
        // stored projection is read-only here, so a clone is changed and put in its place.
        if (const geo2::map_projection* p = projection_def_.get_map_projection()) {
            std::unique_ptr<geo2::transform> copy = p->clone();
            if (auto* typed = dynamic_cast<geo2::map_projection*>(copy.get())) {
                // Ownership passes to the typed pointer only once the cast has succeeded; if it
                // fails, copy still owns the clone and destroys it.
                copy.release();
                std::unique_ptr<geo2::map_projection> clone(typed);
                clone->set_ellipsoid(slot.ellipsoid, true);
                projection_def_.set_map_projection(std::move(clone));
            }
        }
    }
    if (i == other_ && !new_name.empty()) {
        other_ = checked_other(datum_index(new_name));
    }
    if (built) {
        build_operations();
    }
    return i;
}

int32_t coordinate_manager::replace_datum(const std::string& name_text, const geodetic_datum& replacement)
{
    return replace_datum(index_of(name_text), replacement);
}

// An index outside the range deselects: the whole identity is reset and -1 returned. On success
// only the name and authority are taken from the datum, so an alias set earlier stays.
int32_t coordinate_manager::select_datum(int32_t index)
{
    if (index >= 0 && index < datum_count()) {
        const geodetic_datum& d = datums_[static_cast<size_t>(index)];
        current_ = index;
        datum_identity_.authority.name = d.authority.name;
        datum_identity_.authority.code = d.authority.code;
        datum_identity_.name = d.name;
        return index;
    }
    current_ = -1;
    datum_identity_ = authorized_alias_item();
    datum_identity_.authority.code = -1;
    return -1;
}

int32_t coordinate_manager::select_datum(const std::string& name_text)
{
    // An empty name leaves the selection alone, unlike an invalid index, which clears it. An
    // unknown name also keeps the selection, because datum_index falls back to the current datum.
    if (name_text.empty()) {
        return -1;
    }
    return select_datum(datum_index(name_text));
}

geodetic_datum* coordinate_manager::current_datum()
{
    return const_cast<geodetic_datum*>(std::as_const(*this).current_datum());
}

const geodetic_datum* coordinate_manager::current_datum() const
{
    if (current_ >= 0) {
        return datum_for(current_);
    }
    // An identity can hold a name while no index is set. The lookup needs the whole name, case
    // ignored, and does not store the index it finds.
    if (!datum_identity_.name.empty()) {
        return find_datum(datum_identity_.name);
    }
    return nullptr;
}

int32_t coordinate_manager::current_datum_index()
{
    if (current_ == -1) {
        // While current_ is -1, the fallback of datum_index is -1 too, so an unresolved name
        // leaves it unset and the next call tries again.
        current_ = datum_index(datum_identity_.name);
    }
    return current_;
}

int32_t coordinate_manager::current_datum_index() const
{
    return current_ != -1 ? current_ : datum_index(datum_identity_.name);
}

bool coordinate_manager::ensure_current_datum()
{
    if (current_ == -1) {
        current_ = datum_index(datum_identity_.name);
        // If the stored name leads nowhere, the first datum becomes current, provided it has a
        // name. Going through select_datum updates the identity too, so later lookups by name
        // agree.
        if (current_ == -1 && !datums_.empty() && !datums_.front().name.empty()) {
            select_datum(0);
        }
    }
    return current_ >= 0;
}

// With a current datum this renames it, even if another datum already has the given name; without
// one it selects by name. An empty name changes nothing in either case.
void coordinate_manager::set_datum_name(const std::string& name_text)
{
    if (geodetic_datum* c = current_datum()) {
        if (name_text != datum_identity_.name) {
            rename_datum(c, name_text);
        }
    } else if (!name_text.empty()) {
        select_datum(datum_index(name_text));
    }
}

void coordinate_manager::set_datum_authority(const geo2::authority& a)
{
    // The authority goes into the datum only when a current index is set, but always into the
    // identity, so it is kept even without a datum.
    if (geodetic_datum* c = datum_for(current_)) {
        c->authority.name = a.name;
        c->authority.code = a.code;
    }
    datum_identity_.authority.name = a.name;
    datum_identity_.authority.code = a.code;
}

std::string coordinate_manager::ellipsoid_name() const
{
    const geodetic_datum* c = current_datum();
    return c ? c->ellipsoid.name : datum_identity_.name;
}

// --- Transformation definitions --------------------------------------------------------------

int32_t coordinate_manager::add_transformation(const std::string& source_name, const std::string& target_name,
                                               std::unique_ptr<transformation> t)
{
    // The pointer is taken by value, so every early return destroys the transformation. Names are
    // compared exactly here; a name that matches no datum resolves to the current one and is
    // refused only when there is none.
    if (!t || source_name == target_name) {
        return -1;
    }
    const int32_t source = datum_index(source_name);
    const int32_t target = datum_index(target_name);
    if (source < 0 || target < 0) {
        return -1;
    }
    // Only the same direction counts as already held. A definition from target to source does not
    // match, and a new one is appended beside it.
    if (find_transformation_definition(source_name, target_name)) {
        // Replaces the transformation of the definition already held between the two datums.
        geo2::transformation_definition definition;
        definition.set_transformation(std::move(t));
        definition.set_datums(source_name, target_name, true);
        definition.set_datum_indexes(source, target);
        return add_transformation_definition(definition);
    }
    // A new edge is built where it stays, so its transformation is not cloned on the way in.
    transformation_operations_.clear();
    unlink_operations();
    geo2::transformation_definition& added = definitions_.emplace_back();
    added.set_transformation(std::move(t));
    added.set_datums(source_name, target_name, true);
    added.set_datum_indexes(source, target);
    return find_definition_index(source, target);
}

int32_t coordinate_manager::add_transformation_definition(const geo2::transformation_definition& definition)
{
    geo2::transformation_definition* kept =
        find_transformation_definition(definition.source.name, definition.target.name);
    // Either branch destroys or may move an operation that the lists point to.
    transformation_operations_.clear();
    unlink_operations();
    if (kept) {
        // The caller keeps its definition, so the transformation is cloned. A definition without
        // one removes the transformation held so far.
        const transformation* t = definition.transformation();
        kept->set_transformation(t ? t->clone() : nullptr);
        kept->set_datums(kept->source.name, kept->target.name, false);
    } else {
        definitions_.push_back(definition);
        kept = &definitions_.back();
    }
    const int32_t source = datum_index(definition.source.name);
    const int32_t target = datum_index(definition.target.name);
    // The indices are stored beside the names because find_definition_index compares indices only.
    kept->set_datum_indexes(source, target);
    return find_definition_index(source, target);
}

geo2::transformation_definition* coordinate_manager::transformation_definition(int32_t index)
{
    if (index < 0 || index >= definition_count()) {
        return nullptr;
    }
    return &definitions_[static_cast<size_t>(index)];
}

const geo2::transformation_definition* coordinate_manager::transformation_definition(int32_t index) const
{
    if (index < 0 || index >= definition_count()) {
        return nullptr;
    }
    return &definitions_[static_cast<size_t>(index)];
}

// Exact spelling and direction both count: a definition from A to B is not found when asked for B
// to A.
const geo2::transformation_definition* coordinate_manager::find_transformation_definition(
    const std::string& source_name, const std::string& target_name) const
{
    for (const geo2::transformation_definition& d : definitions_) {
        if (d.source.name == source_name && d.target.name == target_name) {
            return &d;
        }
    }
    return nullptr;
}

geo2::transformation_definition* coordinate_manager::find_transformation_definition(const std::string& source_name,
                                                                                    const std::string& target_name)
{
    return const_cast<geo2::transformation_definition*>(
        std::as_const(*this).find_transformation_definition(source_name, target_name));
}

const transformation* coordinate_manager::find_transformation(const std::string& source_name,
                                                             const std::string& target_name) const
{
    const geo2::transformation_definition* d = find_transformation_definition(source_name, target_name);
    return d ? d->transformation() : nullptr;
}

transformation* coordinate_manager::find_transformation(const std::string& source_name,
                                                       const std::string& target_name)
{
    geo2::transformation_definition* d = find_transformation_definition(source_name, target_name);
    return d ? d->transformation() : nullptr;
}

int32_t coordinate_manager::find_definition_index(int32_t first, int32_t second) const
{
    // Datums that were not resolved have index -1, and without this test two of them would match a
    // definition whose own indices are unset.
    if (first < 0 || second < 0) {
        return -1;
    }
    for (int32_t i = 0; i < definition_count(); ++i) {
        const geo2::transformation_definition& d = definitions_[static_cast<size_t>(i)];
        // Either direction fits and the first hit wins. With B to A at 0 and A to B at 1, both
        // orders of the arguments give 0.
        if ((d.source.index == first && d.target.index == second) ||
            (d.source.index == second && d.target.index == first)) {
            return i;
        }
    }
    return -1;
}

const geo2::transformation_definition* coordinate_manager::find_definition_by_words(
    const std::vector<std::string>& words) const
{
    for (const geo2::transformation_definition& d : definitions_) {
        if (contains_all_or_any(d.name, words, true, true)) {
            return &d;
        }
    }
    return nullptr;
}

// Changes the transformations in place, so the pointers in the lists and chains stay valid.
// Definitions that are not epoch matrices, have kind 0 or have no reference epoch are passed over
// and not counted.
int32_t coordinate_manager::set_epoch(double epoch_year)
{
    int32_t changed = 0;
    for (geo2::transformation_definition& d : definitions_) {
        auto* t = dynamic_cast<transformation_matrix_epoch*>(d.transformation());
        if (!t || t->epoch_kind == 0 || t->reference_epoch == 0.0) {
            continue;
        }
        if (t->epoch_kind == 3) {
            t->reference_epoch = epoch_year;
            t->fixed_epoch = epoch_year;
            t->effective_epoch = epoch_year;
        } else if (epoch_year == 0.0) {
            t->epoch_kind = 2;
            t->fixed_epoch = 0.0;
            // The current year is read once, at this call; the effective epoch does not move on
            // with the clock until set_epoch runs again.
            t->effective_epoch = GetCurrentDecimalYear();
        } else {
            // The reference epoch stays and only the epoch of use changes: with reference 2000.0,
            // set_epoch(2010.5) gives kind 1 with fixed and effective epochs of 2010.5.
            t->epoch_kind = 1;
            t->fixed_epoch = epoch_year;
            t->effective_epoch = epoch_year;
        }
        // Runs after the epochs are written, so it works from the new values.
        t->prepare();
        ++changed;
    }
    return changed;
}

// Only kind 1 reports a year. An index outside the range, a transformation without an epoch and
// kinds 2 and 3 all give 0.
double coordinate_manager::epoch(int32_t index) const
{
    const geo2::transformation_definition* d = transformation_definition(index);
    const auto* t = d ? dynamic_cast<const transformation_matrix_epoch*>(d->transformation()) : nullptr;
    if (t && t->epoch_kind == 1 && t->reference_epoch != 0.0) {
        return t->fixed_epoch;
    }
    return 0.0;
}

} // namespace Vexlo::geo2
