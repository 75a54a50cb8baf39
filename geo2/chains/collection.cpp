#include "geo2/chains/collection.h"

#include <algorithm>
#include <cctype>

namespace Vexlo::geo2 {

namespace {

bool tree_has(const wkt::wkt_object& node, const char* keyword) { return node.find(keyword) != nullptr; }

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

GeoCollection::GeoCollection(epsg_db::epsg_manager& epsg, const wkt::geoid_model_list* geoids)
    : epsg_(&epsg), geoids_(geoids)
{
}

GeoCollection::GeoCollection(epsg_db::epsg_manager& epsg, const wkt::geoid_model_list* geoids,
                             const std::string& common_path, const std::string& user_path)
    : epsg_(&epsg), geoids_(geoids), common_path_(common_path), user_path_(user_path)
{
    epsg_->set_name_style(0);
    loaded_ = load(1) != -1;
}

GeoCollection::folder* GeoCollection::make_folder(const std::string& name, folder* parent)
{
    auto made = std::make_unique<folder>();
    made->name = name;
    made->parent = parent;
    folder* f = made.get();
    if (name == "Common Coordinate Systems") {
        common_ = f;
    } else if (name == "User-Defined Coordinate Systems") {
        user_ = f;
    } else if (name == "Common Vertical Datums") {
        common_vertical_ = f;
    } else if (name == "User-Defined Vertical Datums") {
        user_vertical_ = f;
    }
    if (parent != nullptr) {
        parent->subfolders.push_back(std::move(made));
    } else {
        root_ = std::move(made);
    }
    return f;
}

void GeoCollection::delete_folder(folder* f)
{
    if (f == nullptr) {
        return;
    }
    while (!f->subfolders.empty()) {
        delete_folder(f->subfolders.back().get());
    }
    for (entry* e : f->entries) {
        e->folders.erase(std::remove(e->folders.begin(), e->folders.end(), f), e->folders.end());
    }
    f->entries.clear();
    for (folder** special : {&common_, &user_, &common_vertical_, &user_vertical_}) {
        if (*special == f) {
            *special = nullptr;
            initialised_ = false;
        }
    }
    if (f == root_.get()) {
        loaded_ = false;
        root_.reset();
    } else if (f->parent != nullptr) {
        auto& siblings = f->parent->subfolders;
        siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                      [f](const std::unique_ptr<folder>& p) { return p.get() == f; }),
                       siblings.end());
    }
}

uint32_t GeoCollection::local_id(const wkt::wkt_object& tree, const wkt::wkt_object& node)
{
    if (tree.to_text().empty()) {
        return 1;
    }
    uint32_t m = 0;
    if (const wkt::wkt_object* vdatum = node.find("VDATUM"); vdatum != nullptr) {
        m = static_cast<uint32_t>(50000 + epsg_->find_unit(vdatum)) & 0xFFFFu;
    }
    return static_cast<uint32_t>(next_local_id_++) + 65536u * m;
}

GeoCollection::entry* GeoCollection::add_to_folder(const std::string& text, folder* f, bool listed, bool update)
{
    wkt::wkt_object tree;
    if (!tree.parse(text.data(), text.size()) || f == nullptr || tree.children.empty()) {
        return nullptr;
    }
    const wkt::wkt_object& node = tree.children.front();
    const int32_t code = static_cast<int32_t>(epsg_db::epsg_authority_code(&node));
    if (code != 0) {
        auto found = entries_by_id_.find(static_cast<uint32_t>(code));
        if (found != entries_by_id_.end()) {
            entry* e = found->second.get();
            if (std::find(e->folders.begin(), e->folders.end(), f) == e->folders.end()) {
                e->folders.push_back(f);
            }
            if (update) {
                forget_name(e);
                e->wkt = tree.to_text();
                e->name = node.name();
                e->complete = true;
                by_name_.emplace(e->name, e);
            }
            if (std::find(f->entries.begin(), f->entries.end(), e) == f->entries.end()) {
                f->entries.push_back(e);
            }
            if (f == common_) {
                common_names_.push_back(e->name);
            }
            return e;
        }
    }
    auto made = std::make_unique<entry>();
    entry* e = made.get();
    e->epsg_code = code;
    e->name = node.name();
    e->folders = {f};
    e->listed = listed;
    e->id = static_cast<uint32_t>(code);
    if (code == 0) {
        if (const wkt::wkt_object* vdatum = node.find("VDATUM"); vdatum != nullptr) {
            // ESRI writes the unit beside the VDATUM, in its VERTCS: feet and metres differ.
            int64_t unit = epsg_->find_unit(vdatum);
            if (const wkt::wkt_object* vertcs = node.find("VERTCS"); unit == 0 && vertcs != nullptr) {
                unit = epsg_->find_unit(vertcs);
            }
            e->id = static_cast<uint32_t>(50000 + unit);
        } else if (const wkt::wkt_object* own = node.find_child_with_value("AUTHORITY", "VEXLO"); own != nullptr) {
            e->id = static_cast<uint32_t>(own->value_as_int(1));
        } else {
            e->id = local_id(tree, node);
        }
    }
    e->wkt = tree.to_text();
    if (e->wkt.empty()) {
        return nullptr;
    }
    e->complete = tree_has(node, "VDATUM") || tree_has(node, "DATUM") || tree_has(node, "VERT_DATUM");
    if (f == common_) {
        common_names_.push_back(e->name);
    }
    by_name_.emplace(e->name, e);
    f->entries.push_back(e);
    if (e->id != 0 && entries_by_id_.count(e->id) == 0) {
        entries_by_id_.emplace(e->id, std::move(made));
    } else {
        unindexed_.push_back(std::move(made));
    }
    return e;
}

void GeoCollection::forget_name(entry* e)
{
    auto range = by_name_.equal_range(e->name);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == e) {
            by_name_.erase(it);
            return;
        }
    }
}

void GeoCollection::remove_from_folder(entry* e, folder* f)
{
    if (e == nullptr) {
        return;
    }
    auto drop_name = [this, e] {
        common_names_.erase(std::remove(common_names_.begin(), common_names_.end(), e->name), common_names_.end());
    };
    if (f != nullptr) {
        if (f == common_) {
            drop_name();
        }
        auto at = std::find(f->entries.begin(), f->entries.end(), e);
        if (at != f->entries.end()) {
            f->entries.erase(at);
        }
        auto held = std::find(e->folders.begin(), e->folders.end(), f);
        if (held != e->folders.end()) {
            e->folders.erase(held);
        }
        if (e->folders.empty()) {
            e->listed = false;
        }
        return;
    }
    drop_name();
    for (folder* holder : e->folders) {
        auto at = std::find(holder->entries.begin(), holder->entries.end(), e);
        if (at != holder->entries.end()) {
            holder->entries.erase(at);
        }
    }
    e->listed = false;
}

void GeoCollection::complete_entry(entry* e)
{
    if (e == nullptr) {
        return;
    }
    if (!e->complete) {
        std::string text = epsg_->get_crs_wkt(e->epsg_code, false, 0, e->notes);
        normalise_wkt(text);
        if (!text.empty()) {
            e->wkt = std::move(text);
        }
        e->complete = true;
    }
    if (e->area[0] == 0 && e->area[1] == 0 && e->area[2] == 0 && e->area[3] == 0) {
        int64_t code = e->epsg_code;
        if (code == 0) {
            epsg_db::crs_identification found;
            if (epsg_->identify_crs_text(e->wkt, found)) {
                code = found.projected_code != 0 ? found.projected_code : found.geographic_code;
            }
        }
        if (code != 0) {
            set_area_of_use(e, static_cast<int32_t>(code));
        }
    }
}

void GeoCollection::set_area_of_use(entry* e, int32_t code)
{
    if (e == nullptr || code == 0 || e->area[0] != 0 || e->area[1] != 0 || e->area[2] != 0 || e->area[3] != 0) {
        return;
    }
    const int64_t extent = epsg_->get_crs_extent_code(code);
    area_of_use<double> area("", -180, 180, -90, 90);
    if (extent != 0 && epsg_->get_area_of_use(extent, area)) {
        e->area[0] = area.west;
        e->area[1] = area.south;
        e->area[2] = area.east;
        e->area[3] = area.north;
    }
}

void GeoCollection::clear()
{
    delete_folder(root_.get());
    common_ = user_ = common_vertical_ = user_vertical_ = nullptr;
    entries_by_id_.clear();
    unindexed_.clear();
    by_name_.clear();
}

bool GeoCollection::has_short_prefix(const std::string& name)
{
    if (name.size() < 4) {
        return false;
    }
    const std::string head = name.substr(0, 3);
    return head == "FG_" || head == "FP_" || head == "FC_" || head == "FV_" || head == "FL_";
}

GeoCollection::entry* GeoCollection::find_by_name(const std::string& name)
{
    const std::string key = has_short_prefix(name) ? name.substr(3) : name;
    prepare();
    // The entry of the lowest id among those of this name, as a walk in id order would find.
    entry* best = nullptr;
    auto range = by_name_.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        auto indexed = entries_by_id_.find(it->second->id);
        if (indexed != entries_by_id_.end() && indexed->second.get() == it->second &&
            (best == nullptr || it->second->id < best->id)) {
            best = it->second;
        }
    }
    if (best != nullptr) {
        complete_entry(best);
        return best;
    }
    const int64_t code = epsg_->find_crs_code_by_name(key);
    return code > 0 ? find_by_code(static_cast<int32_t>(code)) : nullptr;
}

GeoCollection::entry* GeoCollection::find_by_code(int32_t code, const folder* f)
{
    prepare();
    return find_code_in_folder(f == nullptr ? root_.get() : f, code);
}

GeoCollection::entry* GeoCollection::find_code_in_folder(const folder* f, int32_t code)
{
    if (f == nullptr) {
        return nullptr;
    }
    if (f == root_.get()) {
        auto found = entries_by_id_.find(static_cast<uint32_t>(code));
        if (found != entries_by_id_.end()) {
            complete_entry(found->second.get());
            return found->second.get();
        }
    }
    for (entry* e : f->entries) {
        if (e->epsg_code == code) {
            complete_entry(e);
            return e;
        }
    }
    for (const auto& sub : f->subfolders) {
        if (entry* e = find_code_in_folder(sub.get(), code)) {
            return e;
        }
    }
    return nullptr;
}

std::string GeoCollection::wkt_by_id(uint32_t id) const
{
    auto found = entries_by_id_.find(id);
    return found == entries_by_id_.end() ? std::string() : found->second->wkt;
}

const std::string& GeoCollection::entry_wkt(entry* e)
{
    complete_entry(e);
    return e->wkt;
}

int32_t GeoCollection::word_score(const std::vector<std::string>& words, const std::string& name)
{
    std::string rest = name;
    int32_t found = 0;
    for (const std::string& word : words) {
        if (name.find(word) != std::string::npos) {
            ++found;
            const size_t at = rest.find(word);
            if (at != std::string::npos) {
                rest.erase(at, word.size());
            }
        }
    }
    return found == 0 ? 0 : 100 * found + 100 - static_cast<int32_t>(rest.size());
}

void GeoCollection::search_folder(const folder* f, const std::vector<std::string>& words, std::vector<entry*>& list,
                                  int32_t& count)
{
    for (entry* e : f->entries) {
        const int32_t score = word_score(words, lower(e->name));
        if (score != 0) {
            e->score = score;
            list.push_back(e);
            ++count;
        }
    }
    for (const auto& sub : f->subfolders) {
        search_folder(sub.get(), words, list, count);
    }
}

int32_t GeoCollection::search(const std::string& query, std::vector<entry*>& list)
{
    list.clear();
    int32_t count = 0;
    const std::string text = lower(has_short_prefix(query) ? query.substr(3) : query);
    if (root_ && !text.empty()) {
        std::vector<std::string> words;
        size_t start = 0;
        while (true) {
            const size_t space = text.find(' ', start);
            words.push_back(text.substr(start, space == std::string::npos ? std::string::npos : space - start));
            if (space == std::string::npos) {
                break;
            }
            start = text.find_first_not_of(' ', space);
            if (start == std::string::npos) {
                words.emplace_back();
                break;
            }
        }
        search_folder(root_.get(), words, list, count);
    }
    std::stable_sort(list.begin(), list.end(), [](const entry* a, const entry* b) { return a->score > b->score; });
    return count;
}

bool GeoCollection::cached_wkt(const std::string& input, std::string& output)
{
    auto found = cache_index_.find(input);
    if (found == cache_index_.end()) {
        return false;
    }
    cache_.splice(cache_.begin(), cache_, found->second);
    output = found->second->second;
    return true;
}

void GeoCollection::cache_wkt(const std::string& input, const std::string& output)
{
    auto found = cache_index_.find(input);
    if (found != cache_index_.end()) {
        found->second->second = output;
        cache_.splice(cache_.begin(), cache_, found->second);
        return;
    }
    cache_.emplace_front(input, output);
    cache_index_[input] = cache_.begin();
    if (cache_.size() > wkt_cache_capacity) {
        cache_index_.erase(cache_.back().first);
        cache_.pop_back();
    }
}

} // namespace Vexlo::geo2
