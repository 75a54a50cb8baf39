/*
 * Keeps the data file list of a surface, finds moved files again, indexes their extents for area
 * queries and changes the stored XML under a lock. The list has two sides: files holds each entry
 * as listed, data_files the ones found on disk, and registering a found file goes through the
 * virtual add_file_extent, which in surface_configuration feeds the map and the R-tree together. A
 * change runs through update_surface_configuration: open, lock, read, parse, call back, build the
 * new text, overwrite in place. The cube presets at the top are independent of the file handling.
 */
#include "grid5/surface_configuration.h"

#include "foundation/files/regular_file.h"

// Boost.Geometry 1.74 still includes a header it marks as deprecated.
#ifndef BOOST_ALLOW_DEPRECATED_HEADERS
#define BOOST_ALLOW_DEPRECATED_HEADERS
#endif
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace Vexlo::Spd2::Surface {

namespace fs = std::filesystem;
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using sc_point = bg::model::point<double, 2, bg::cs::cartesian>;
using sc_box = bg::model::box<sc_point>;
using sc_value = std::pair<sc_box, std::string>;

// The order here is the index select_preset takes. A field not assigned keeps its default from the
// class, so changing a default there changes all three presets unless the preset sets its own
// value.
std::vector<VexloCubeParams> sc_make_presets()
{
    VexloCubeParams standard;
    VexloCubeParams deep;
    deep.preset_name = "Deep";
    deep.estimate_offset = 3.0f;
    deep.capture_percent = 20.0f;
    deep.fixed_capture_radius = 2.0f;
    VexloCubeParams shallow;
    shallow.preset_name = "Shallow";
    shallow.median_length = 1;
    shallow.quotient_limit = 255.0f;
    shallow.estimate_offset = 2.0f;
    shallow.capture_percent = 4.0f;
    shallow.fixed_capture_radius = 0.71f;
    shallow.horizontal_error_scale = 0.5f;
    return {standard, deep, shallow};
}

// A path component that names one folder: not empty, no separator, not "." or "..".
bool sc_plain_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// `path` (lexically normal) lies inside `folder`.
bool sc_inside(const fs::path& path, const fs::path& folder)
{
    // Compares whole components, not characters: "/p/ab" is not inside "/p/a", though the text
    // begins the same. A path equal to the folder counts as inside. Nothing resolves ".." here,
    // which is why callers pass normalised paths.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) {
            continue; // a trailing separator
        }
        if (p == path.end() || *p != *f) {
            return false;
        }
    }
    return true;
}

bool sc_exists(const fs::path& path)
{
    // The overload with an error code does not throw; a path that cannot be examined counts as
    // missing.
    std::error_code error;
    return fs::exists(path, error);
}

// Every regular file named `name` below `folder`, symbolic links neither followed nor taken.
std::vector<fs::path> sc_find_files_by_name(const fs::path& folder, const fs::path& name)
{
    std::vector<fs::path> found;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    // An error while walking ends the loop, and the files found up to then are still returned.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code status_error;
        // symlink_status looks at the link itself, so a link to a regular file is not reported as
        // a regular file.
        const fs::file_status status = it->symlink_status(status_error);
        if (!status_error && fs::is_regular_file(status) && it->path().filename() == name) {
            found.push_back(it->path());
        }
    }
    return found;
}

// Candidates for a listed data file that is not where the list says (first that exists wins).
bool sc_locate_data_file(const fs::path& dtm_data, const surface_file_entry& entry, fs::path& found)
{
    // Only the last component is used, and it is checked before it is joined to dtm_data, so the
    // stored text cannot steer the search out of that folder.
    const fs::path name = entry.path.filename();
    if (!sc_plain_name(name.string())) {
        return false;
    }
    std::vector<fs::path> candidates;
    // The folder that held the file is tried first: for "/old/Alpha/a.spd" the first candidate is
    // dtm_data/Alpha/a.spd, then the folder named by the vessel, then dtm_data itself.
    const fs::path parent = entry.path.parent_path().filename();
    if (entry.path.has_parent_path() && sc_plain_name(parent.string())) {
        candidates.push_back(dtm_data / parent / name);
    }
    if (sc_plain_name(entry.vessel)) {
        candidates.push_back(dtm_data / entry.vessel / name);
    }
    candidates.push_back(dtm_data / name);
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        // Asks about the link, not its target: a candidate that is a symbolic link is passed over.
        if (fs::is_regular_file(fs::symlink_status(candidate, error))) {
            found = candidate;
            return true;
        }
    }
    // The last resort is the whole tree, and only a single match counts. With two files of that
    // name there is no telling which was listed, so the entry stays unresolved.
    const auto all = sc_find_files_by_name(dtm_data, name);
    if (all.size() == 1) {
        found = all.front();
        return true;
    }
    return false;
}

} // namespace

VexloCubeParams::VexloCubeParams() = default;

const std::vector<VexloCubeParams>& VexloCubeParams::presets()
{
    // Built once on first use; the returned reference stays valid until the program's static
    // objects are destroyed.
    static const std::vector<VexloCubeParams> all = sc_make_presets();
    return all;
}

bool VexloCubeParams::select_preset(int32_t index, double metres_per_unit)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // nothing has been assigned yet at this point.
    if (index < 0 || index > 2 || !(metres_per_unit > 0.0)) {
        return false;
    }
    const VexloCubeParams& p = presets()[static_cast<size_t>(index)];
    // Copied field by field from the preset, so a new parameter has to be added here too or it
    // keeps its previous value.
    preset_name = p.preset_name;
    dist_exp = p.dist_exp;
    median_length = p.median_length;
    quotient_limit = p.quotient_limit;
    discount = p.discount;
    estimate_offset = p.estimate_offset;
    bayes_fac_t = p.bayes_fac_t;
    runlength_t = p.runlength_t;
    capture_percent = p.capture_percent;
    fixed_capture_radius = p.fixed_capture_radius;
    horizontal_error_scale = p.horizontal_error_scale;
    std::copy(std::begin(p.further), std::end(p.further), std::begin(further));
    further_flag = p.further_flag;
    // The lengths were just copied afresh in metres, so repeated calls do not divide twice. With
    // 0.3048 metres per unit, the "Deep" offset of 3.0 becomes about 9.84.
    estimate_offset = static_cast<float>(estimate_offset / metres_per_unit);
    fixed_capture_radius = static_cast<float>(fixed_capture_radius / metres_per_unit);
    return true;
}

bool VexloCubeSettings::select_preset(int32_t index, double metres_per_unit)
{
    if (!VexloCubeParams::select_preset(index, metres_per_unit)) {
        return false;
    }
    // Presets 0 and 1 give algorithm 3 without the fixed capture radius, preset 2 gives algorithm
    // 0 with it. pre_filter_flags is left as it was.
    const bool statistical = index == 0 || index == 1;
    resolve_algorithm = statistical ? 3 : 0;
    use_fixed_capture_radius = statistical ? 0 : 1;
    return true;
}

fs::path normalise_separators(const std::string& text)
{
    // Every backslash is replaced, even where the platform would allow one inside a file name.
    std::string out = text;
    std::replace(out.begin(), out.end(), '\\', '/');
    return fs::path(out);
}

fs::path configuration_file_of(const fs::path& data_file)
{
    std::string extension = data_file.extension().string();
    // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
    // Only this copy is lowered; the returned path keeps its letter case.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".xml") {
        return data_file;
    }
    fs::path xml = data_file;
    // Only the last extension is replaced: "a.b.grid" becomes "a.b.xml", and a name without an
    // extension gains one.
    xml.replace_extension(".xml");
    return xml;
}

fs::path project_folder_of(const fs::path& xml_file)
{
    // The first step drops the file name, the next two a folder each: "/p/DtmData/s/g.xml" gives
    // "/p".
    return xml_file.parent_path().parent_path().parent_path();
}

bool lightweight_surface_configuration::remove_file(const fs::path& path)
{
    bool listed = false;
    // Only the first matching entry leaves files, while the erase further down drops every equal
    // path from data_files. The result speaks for files alone.
    const auto entry = std::find_if(files.begin(), files.end(), [&](const surface_file_entry& e) { return e.path == path; });
    if (entry != files.end()) {
        files.erase(entry);
        listed = true;
    }
    data_files.erase(std::remove(data_files.begin(), data_files.end(), path), data_files.end());
    return listed;
}

bool lightweight_surface_configuration::remove_files(const std::vector<fs::path>& paths)
{
    bool all = true;
    for (const fs::path& path : paths) {
        // The qualified name bypasses the override in a derived class. The call stands before &&
        // so that the remaining paths are still removed after one was not listed.
        all = lightweight_surface_configuration::remove_file(path) && all;
    }
    return all;
}

// The plain configuration keeps no extents; this is the hook resolve_data_files calls for each
// file it registers.
void lightweight_surface_configuration::add_file_extent(const fs::path&, bool) {}

void lightweight_surface_configuration::resolve_data_files(const fs::path& project, std::vector<surface_file_entry> entries)
{
    // Every entry stays in files, found or not, so that saving does not lose a file that is absent
    // at the moment; data_files receives just the found ones.
    files = std::move(entries);
    data_files.clear();
    files_relocated = false;
    const fs::path root = project.lexically_normal();
    std::vector<bool> allowed(files.size(), true);
    for (size_t i = 0; i < files.size(); ++i) {
        surface_file_entry& entry = files[i];
        // Only relative paths are placed under the project and checked against it. With project
        // "/p", "../q/a.spd" becomes "/q/a.spd" and is barred from the steps below, though its
        // entry remains.
        if (!entry.path.has_root_directory()) {
            entry.path = (project / entry.path).lexically_normal();
            // A relative path that climbs out of the project folder is not followed.
            allowed[i] = sc_inside(entry.path, root);
        }
    }
    const fs::path dtm_data = project / "DtmData";
    // Without this folder the function ends here, with files filled and data_files empty.
    if (!sc_exists(dtm_data)) {
        return;
    }
    std::vector<bool> found(files.size(), false);
    for (size_t i = 0; i < files.size(); ++i) {
        if (!allowed[i]) {
            continue;
        }
        if (sc_exists(files[i].path)) {
            found[i] = true;
            continue;
        }
        fs::path located;
        if (sc_locate_data_file(dtm_data, files[i], located)) {
            // The entry itself is rewritten to the new place, and files_relocated tells the caller
            // that the list differs from what was stored.
            files[i].path = located;
            files_relocated = true;
            found[i] = true;
        }
    }
    // Registration waits until all paths are settled and follows list order. The emptiness is
    // noted before the push, since afterwards it would be false each time.
    for (size_t i = 0; i < files.size(); ++i) {
        if (found[i]) {
            const bool was_empty = data_files.empty();
            data_files.push_back(files[i].path);
            add_file_extent(files[i].path, was_empty);
        }
    }
}

std::vector<surface_file_entry> lightweight_surface_configuration::relative_file_entries(const fs::path& project) const
{
    std::vector<surface_file_entry> out = files;
    const fs::path root = project.lexically_normal();
    for (surface_file_entry& entry : out) {
        const fs::path normal = entry.path.lexically_normal();
        // The empty check matters because sc_inside finds no component to reject in an empty
        // folder and would accept any path. Entries outside the project keep their path unchanged.
        if (!root.empty() && normal.has_root_directory() && sc_inside(normal, root)) {
            entry.path = normal.lexically_relative(root);
        }
    }
    return out;
}

// Defined here so that the header needs no Boost. Each value pairs a box with the path's text, and
// a node holds at most 16 elements.
struct surface_configuration::extent_index {
    bgi::rtree<sc_value, bgi::quadratic<16>> tree;
};

// A null argument selects the Spd2 inspector, so the methods use inspector_ without checking it.
// It is not owned and has to outlive this object and its copies.
surface_configuration::surface_configuration(data_file_inspector* inspector)
    : inspector_(inspector != nullptr ? inspector : &spd2_data_file_inspector()),
      index_(std::make_unique<extent_index>())
{
}

// Defaulted here and not in the header because unique_ptr needs the complete extent_index to
// delete it.
surface_configuration::~surface_configuration() = default;

// The tree is copied in full, so later changes to either object leave the other's index alone; the
// inspector is shared.
surface_configuration::surface_configuration(const surface_configuration& other)
    : lightweight_surface_configuration(other), inspector_(other.inspector_),
      index_(std::make_unique<extent_index>(*other.index_)), extent_map_(other.extent_map_)
{
}

surface_configuration& surface_configuration::operator=(const surface_configuration& other)
{
    if (this != &other) {
        lightweight_surface_configuration::operator=(other);
        inspector_ = other.inspector_;
        index_ = std::make_unique<extent_index>(*other.index_);
        extent_map_ = other.extent_map_;
    }
    return *this;
}

bool surface_configuration::add_data_file(const fs::path& path)
{
    // Normalised before the comparison, so the same path written with backslashes is recognised as
    // already listed.
    const fs::path normal = normalise_separators(path.string());
    for (const surface_file_entry& entry : files) {
        if (entry.path == normal) {
            return false;
        }
    }
    std::string vessel;
    // A file whose vessel cannot be read is still added, with an empty vessel name.
    if (!inspector_->vessel_name(normal, vessel)) {
        vessel.clear();
    }
    files.push_back({normal, vessel});
    // A path that does not exist yet goes into files only, without an extent.
    if (sc_exists(normal)) {
        const bool was_empty = data_files.empty();
        data_files.push_back(normal);
        add_file_extent(normal, was_empty);
    }
    return true;
}

void surface_configuration::add_file_extent(const fs::path& path, bool)
{
    file_extent e;
    if (!inspector_->bounds(path, e.min_x, e.min_y, e.max_x, e.max_y)) {
        // Drops whatever the failed call may have written; the file is then indexed as the single
        // point (0, 0).
        e = file_extent{};
    }
    // The tree removes by value, so the old box is rebuilt from the map. Without this step, adding
    // a path again would leave two entries for it in the tree.
    if (const auto old = extent_map_.find(path); old != extent_map_.end()) {
        index_->tree.remove(sc_value(sc_box(sc_point(old->second.min_x, old->second.min_y),
                                            sc_point(old->second.max_x, old->second.max_y)),
                                     path.string()));
    }
    index_->tree.insert(sc_value(sc_box(sc_point(e.min_x, e.min_y), sc_point(e.max_x, e.max_y)), path.string()));
    extent_map_[path] = e;
}

bool surface_configuration::remove_file(const fs::path& path)
{
    // The base removes from the lists first; a path it does not know leaves map and tree
    // untouched.
    if (!lightweight_surface_configuration::remove_file(path)) {
        return false;
    }
    if (const auto old = extent_map_.find(path); old != extent_map_.end()) {
        index_->tree.remove(sc_value(sc_box(sc_point(old->second.min_x, old->second.min_y),
                                            sc_point(old->second.max_x, old->second.max_y)),
                                     path.string()));
        // Erased last, because the tree removal above still reads the old extent through this
        // iterator.
        extent_map_.erase(old);
    }
    return true;
}

bool surface_configuration::remove_files(const std::vector<fs::path>& paths)
{
    bool all = true;
    for (const fs::path& path : paths) {
        // The virtual remove_file is called here, so the extents go along with the list entries.
        // Later paths are processed even after a miss.
        all = remove_file(path) && all;
    }
    return all;
}

std::vector<fs::path> surface_configuration::files_in(const file_extent& area) const
{
    std::vector<sc_value> hits;
    // Boxes that merely touch the area's edge count as hits. The order of the results is the
    // tree's, not that of the file list.
    index_->tree.query(bgi::intersects(sc_box(sc_point(area.min_x, area.min_y), sc_point(area.max_x, area.max_y))),
                       std::back_inserter(hits));
    std::vector<fs::path> out;
    for (const sc_value& hit : hits) {
        out.emplace_back(hit.second);
    }
    return out;
}

bool load_surface_configuration(const fs::path& data_file, lightweight_surface_configuration& c)
{
    if (!sc_exists(data_file)) {
        return false;
    }
    const fs::path xml = configuration_file_of(data_file);
    if (!sc_exists(xml)) {
        return false;
    }
    return read_surface_configuration_xml(c, xml);
}

bool save_surface_configuration(const fs::path& data_file, lightweight_surface_configuration& c)
{
    if (!sc_exists(data_file)) {
        return false;
    }
    const fs::path xml = configuration_file_of(data_file);
    // A missing XML file is refused, so saving does not create one. No lock is taken here;
    // update_surface_configuration is the way to change a file others may write.
    if (!sc_exists(xml)) {
        return false;
    }
    return write_surface_configuration_xml(c, xml);
}

bool update_surface_configuration(const fs::path& data_file,
                                  const std::function<bool(lightweight_surface_configuration&)>& change,
                                  data_file_inspector* inspector, surface_files_at at)
{
    // Starts as "missing", so the early returns for an absent file need not set it; it turns to 0
    // once the XML file is open.
    if (at.open_error != nullptr) {
        *at.open_error = ENOENT;
    }
    if (at.io_error != nullptr) {
        *at.io_error = 0;
    }
    if (at.unreadable != nullptr) {
        at.unreadable->clear();
    }
    // A failed lock, read or write of the open file: the change is not in it.
    const auto failed = [&at](int error) {
        // An error of 0 is reported as EIO, since 0 in io_error means that nothing failed.
        if (at.io_error != nullptr) {
            *at.io_error = error != 0 ? error : EIO;
        }
        return false;
    };
    const fs::path xml = configuration_file_of(data_file);
    int fd = -1;
    // The XML file may sit in a folder others write to: a link, a FIFO or a device in its place
    // is refused (ELOOP, ENODEV) without following or waiting on it.
    if (at.folder >= 0) {
        // A link in the data file's place is not the data file: refused, not followed.
        struct stat st {};
        // Looks the name up in the held folder, so the result does not depend on what the folder's
        // path names by now.
        if (::fstatat(at.folder, data_file.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            if (at.open_error != nullptr) {
                *at.open_error = ELOOP;
            }
            return false;
        }
        fd = open_regular_file(at.folder, xml.filename().c_str(), O_RDWR);
    } else {
        if (!sc_exists(data_file)) {
            return false;
        }
        fd = open_regular_file(AT_FDCWD, xml.c_str(), O_RDWR);
    }
    if (fd < 0) {
        if (at.open_error != nullptr) {
            *at.open_error = errno;
        }
        return false; // never created here
    }
    if (at.open_error != nullptr) {
        *at.open_error = 0;
    }
    // Closes the descriptor on every return below. That also ends the lock, so it is held until
    // the write is finished or given up.
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } close_at_end{fd};
    // Waits until the lock is free; a signal only restarts the wait. The lock is advisory and
    // holds back only programs that also call flock.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return failed(errno);
        }
    }
    std::string text;
    char chunk[65536];
    // This offset hides the parameter of the same name inside the loop; failed still reports
    // through the parameter.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return failed(errno);
        }
        if (n == 0) {
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
        at += n;
    }
    // The full class is built, not the lightweight one, because add_surface_data_file casts back
    // to it inside its callback.
    surface_configuration c(inspector);
    std::string unreadable;
    if (!parse_surface_configuration_xml(c, text, xml, &unreadable)) {
        // Left as it was: a text this program cannot read is not replaced by one it made up.
        if (at.unreadable != nullptr) {
            *at.unreadable = unreadable;
        }
        return false;
    }
    // A declined change leaves the file untouched. The caller can recognise it by open_error and
    // io_error both being 0 and unreadable being empty.
    if (!change(c)) {
        return false;
    }
    const std::string out = surface_configuration_xml_text(c, xml);
    if (out.empty()) {
        return failed(EIO); // the document could not be built: the change is not in the file
    }
    // The space of the new text is taken before the old text is overwritten: on a full disk the
    // file keeps its old text whole instead of a cut new one.
    const auto old_size = static_cast<off_t>(text.size());
    // posix_fallocate returns its error instead of setting errno. It may already have lengthened
    // the file: with 900 bytes before and 1000 wanted, a failure is followed by cutting back to
    // 900.
    if (const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(out.size())); error != 0) {
        (void)::ftruncate(fd, old_size);
        return failed(error);
    }
    // A write may be partial: after 600 of 1000 bytes the next one starts at offset 600. A result
    // of 0 is treated as an error, which keeps the loop from running forever.
    for (size_t done = 0; done < out.size();) {
        const ssize_t n = ::pwrite(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return failed(n < 0 ? errno : EIO);
        }
        done += static_cast<size_t>(n);
    }
    // Cuts off the rest of a longer old text: going from 1000 to 900 bytes would otherwise leave
    // 100 old bytes after the document. The sync comes last so that it covers the new length too.
    if (::ftruncate(fd, static_cast<off_t>(out.size())) != 0 || ::fsync(fd) != 0) {
        return failed(errno);
    }
    return true;
}

bool add_surface_data_file(const fs::path& data_file, const fs::path& spd2_file, data_file_inspector* inspector,
                           surface_files_at at)
{
    return update_surface_configuration(
        data_file,
        [&](lightweight_surface_configuration& c) {
            // update_surface_configuration passes a surface_configuration, so the cast succeeds
            // there. When the file is already listed, the false answer means nothing is written.
            auto* full = dynamic_cast<surface_configuration*>(&c);
            return full != nullptr && full->add_data_file(spd2_file);
        },
        inspector, at);
}

} // namespace Vexlo::Spd2::Surface
