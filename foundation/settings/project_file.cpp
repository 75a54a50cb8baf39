#include "foundation/settings/project_file.h"

#include "foundation/files/file_operations.h"
#include "foundation/files/regular_file.h"

#include "foundation/time/vexlo_time.h"

#include <boost/property_tree/xml_parser.hpp>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pt = boost::property_tree;

namespace {

// An exclusive lock on the project file for the length of a save. The file itself is locked,
// not its folder: a driver holds its project folder's flock for its whole run, and a save must
// not wait for it. A save replaces the file by a rename, so a saver that got the lock of a file
// that another save has replaced meanwhile locks the new one. A missing file (a new project) has
// nothing to lock: its first saves may overlap, and the last one's file stands.
class SaveLock {
public:
    explicit SaveLock(const std::filesystem::path& file)
    {
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            // Anything but a regular file at the name is neither locked nor waited on.
            const int fd = open_regular_file(AT_FDCWD, file.c_str(), O_RDONLY);
            if (fd < 0) {
                return;
            }
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
            struct stat held {};
            struct stat named {};
            if (::fstat(fd, &held) == 0 && ::lstat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino) {
                fd_ = fd;
            } else {
                ::close(fd);
            }
        }
    }
    ~SaveLock()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

private:
    int fd_ = -1;
};

// A number that takes the whole text (the classic "C" form).
template <typename T>
bool parse_whole(const std::string& text, T& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

std::string double_text(double v)
{
    char buffer[40];
    std::snprintf(buffer, sizeof(buffer), "%.17g", v);
    return buffer;
}

} // namespace

ProjectFile::ProjectFile(std::filesystem::path path)
    : m_path(std::move(path)),
      m_props{{"description", Type::text},      {"user", Type::text},
              {"survey_type", Type::text},      {"crs_wkt", Type::text},
              {"creation_app", Type::text},     {"creation_date_time", Type::time},
              {"last_opened_app", Type::text},  {"last_opened_date_time", Type::time},
              {"job_number", Type::text},       {"vexlo_suite_project_version", Type::int32}}
{
    pt::ptree tree;
    if (Load(tree)) {
        for (auto& p : m_props) {
            take_from(tree, p);
        }
    }
}

ProjectFile::~ProjectFile()
{
    for (const auto& p : m_props) {
        if (p.changed) {
            Save();
            break;
        }
    }
}

bool ProjectFile::Load(pt::ptree& tree)
{
    std::error_code ec;
    const auto status = std::filesystem::status(m_path, ec);
    if (ec || !std::filesystem::exists(status)) {
        m_loadFailed = false;
        return true;
    }
    m_loadFailed = true;
    // The file lies in the project folder, which others may write to: a link in its place is not
    // followed, and a FIFO or a device there is refused instead of a read that waits for good.
    const int fd = open_regular_file(AT_FDCWD, m_path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    std::string text;
    const bool read = read_to_end(fd, text);
    ::close(fd);
    if (!read) {
        return false;
    }
    std::istringstream in(text);
    try {
        pt::read_xml(in, tree, pt::xml_parser::trim_whitespace);
        m_version = 0;
        if (const auto v = tree.get_child_optional("version")) {
            int32_t n = 0;
            m_version = parse_whole(v->data(), n) ? n : 0;
        }
        m_loadFailed = false;
    } catch (const pt::ptree_error&) {
        tree.clear();
    }
    return !m_loadFailed;
}

void ProjectFile::take_from(const pt::ptree& tree, Property& p)
{
    p.text.reset();
    p.time.reset();
    p.number.reset();
    const auto child = tree.get_child_optional(pt::ptree::path_type(p.key, '.'));
    if (!child) {
        return;
    }
    switch (p.type) {
    case Type::text:
        p.text = child->data();
        break;
    case Type::time: {
        double v = 0;
        if (parse_whole(child->data(), v)) {
            p.time = v;
        }
        break;
    }
    case Type::int32: {
        int32_t v = 0;
        if (parse_whole(child->data(), v)) {
            p.number = v;
        }
        break;
    }
    }
}

void ProjectFile::put_into(pt::ptree& tree, const Property& p) const
{
    const pt::ptree::path_type key(p.key, '.');
    const bool present = p.text || p.time || p.number;
    if (!present) {
        tree.erase(p.key);
        return;
    }
    switch (p.type) {
    case Type::text:
        tree.put(key, *p.text);
        break;
    case Type::time:
        tree.put(key, double_text(*p.time));
        break;
    case Type::int32:
        tree.put(key, std::to_string(*p.number));
        break;
    }
}

void ProjectFile::set_text(Index i, const std::string& text)
{
    Property& p = m_props[i];
    if (text.empty()) {
        if (p.text) {
            p.text.reset();
            p.changed = true;
        }
        return;
    }
    if (p.text && *p.text == text) {
        return;
    }
    p.text = text;
    p.changed = true;
}

void ProjectFile::SetLastOpened(const std::string& program)
{
    set_text(kLastOpenedApp, program);
    CVEXLOTime now;
    now.SetNowUtc();
    const double seconds =
        now.IsValid() ? (static_cast<double>(now.GetDay()) - 40587.0) * 86400.0 + now.GetSeconds() : 0.0;
    Property& p = m_props[kLastOpenedTime];
    if (!(p.time && *p.time == seconds)) {
        p.time = seconds;
        p.changed = true;
    }
}

bool ProjectFile::Save()
{
    SaveLock lock(m_path);
    pt::ptree tree;
    if (!Load(tree)) {
        return false;
    }
    for (auto& p : m_props) {
        if (p.changed) {
            put_into(tree, p);
            p.changed = false;
        } else {
            take_from(tree, p);
        }
    }
    return WriteTree(tree);
}

bool ProjectFile::WriteTree(pt::ptree& tree)
{
    if (m_props[kSuiteVersion].number && m_version < 300) {
        m_version = 300;
    }
    tree.put("version", std::to_string(m_version));
    std::ostringstream out;
    try {
        pt::write_xml(out, tree, pt::xml_writer_make_settings<std::string>('\t', 1, "utf-8"));
    } catch (const pt::ptree_error&) {
        return false;
    }
    const std::string bytes = out.str();
    return ReplaceFileContents(m_path.c_str(), bytes.data(), bytes.size());
}
