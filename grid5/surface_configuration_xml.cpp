// The surface configuration's XML document: one "surface" element whose children hold the
// configuration's fields, written and read through a property tree.
#include "grid5/surface_configuration.h"

#include "foundation/files/regular_file.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace Vexlo::Spd2::Surface {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace {

// Turns a configuration into XML text and back, and moves that text to and from disk under a file
// lock. Writing goes from sx_build's property tree to text and then to the file; reading takes the
// whole file as text, and sx_parse fills the caller's object from it in place. Element names and
// units have to agree between sx_build and the sx_read functions, because a key that is not found
// usually gives a default instead of an error. Exceptions from building or parsing end here as an
// empty text or false.
constexpr int32_t sx_illumination_version = 5;

// Values are written with enough digits to read back as the same value.
std::string sx_double(double v)
{
    char text[40];
    // Seventeen significant digits identify any finite double: 0.1 becomes 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string sx_float(float v)
{
    char text[40];
    // Nine significant digits do the same for a float: 0.1f becomes 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

// A text as XML 1.0 can carry it: control characters other than tab, line feed and carriage
// return (which no document can hold, not even as references) are left out, so that every
// document written reads again.
std::string sx_text(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would fail the 0x20 test,
        // which would strip every non-ASCII UTF-8 character.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 || u == '\t' || u == '\n' || u == '\r') {
            out += c;
        }
    }
    return out;
}

std::string sx_bool(bool v)
{
    return v ? "true" : "false";
}

// A colour component 0..1 as the whole number of 255ths nearest to it.
std::string sx_colour(float component)
{
    // A component of 0.5 gives 127.5 and is stored as 128, which reads back as about 0.502; later
    // round trips keep that value. NaN and infinity become 255, the value sx_read_colour also
    // falls back to.
    double v = std::isfinite(component) ? std::round(static_cast<double>(component) * 255.0) : 255.0;
    // Clamped before the cast to int: 1.2 gives 306 and is stored as 255, while a negative
    // component is stored as 0.
    v = std::min(255.0, std::max(0.0, v));
    return std::to_string(static_cast<int>(v));
}

float sx_read_colour(const pt::ptree& node, const char* key)
{
    const double v = node.get<double>(key, 255.0);
    if (!std::isfinite(v) || v < 0.0 || v > 255.0) {
        return 1.0f;
    }
    return static_cast<float>(std::round(v) / 255.0);
}

// Quotes a path for messages, with & as the escape character: a quote or an ampersand inside the
// path gets an ampersand in front of it.
std::string sx_quoted(const fs::path& path)
{
    std::ostringstream out;
    out << std::quoted(path.string(), '"', '&');
    return out.str();
}

// Builds the whole document in memory. The xml path is not opened; it supplies the project folder
// against which the data file entries are requested.
pt::ptree sx_build(const lightweight_surface_configuration& c, const fs::path& xml)
{
    pt::ptree root;
    pt::ptree& s = root.add("surface", "");
    s.add("version", std::to_string(c.version));
    s.add("name", sx_text(c.name));
    s.add("layername", sx_text(c.layer_name));
    s.add("originx", sx_double(c.origin_x));
    s.add("originy", sx_double(c.origin_y));
    s.add("cellsize", sx_double(c.cell_size));
    s.add("autoupdate", sx_bool(c.auto_update));
    s.add("minimumz", sx_float(c.minimum_z));
    s.add("maximumz", sx_float(c.maximum_z));
    s.add("coverage_enabled", sx_bool(c.coverage_enabled));
    pt::ptree& limit = s.add("limit", "");
    limit.add("left", sx_double(c.limit_left));
    limit.add("top", sx_double(c.limit_top));
    limit.add("right", sx_double(c.limit_right));
    limit.add("bottom", sx_double(c.limit_bottom));
    pt::ptree& cube = s.add("cube", "");
    const VexloCubeSettings& k = c.cube;
    cube.add("enabled", sx_bool(c.cube_enabled));
    cube.add("config_type", std::to_string(c.cube_config_type));
    cube.add("config_file", sx_text(c.cube_config_file));
    cube.add("dist_exp", sx_double(k.dist_exp));
    cube.add("median_length", std::to_string(k.median_length));
    cube.add("quotient_limit", sx_float(k.quotient_limit));
    cube.add("discount", sx_float(k.discount));
    cube.add("estimate_offset", sx_float(k.estimate_offset));
    cube.add("bayes_fac_t", sx_float(k.bayes_fac_t));
    cube.add("runlength_t", std::to_string(k.runlength_t));
    // Stored as a fraction, so 5 percent is written as 0.05 to 17 digits; sx_read_cube multiplies
    // by 100 again. Both sides have to change together.
    cube.add("capture_percent", sx_double(static_cast<double>(k.capture_percent) / 100.0));
    cube.add("fixed_capture_radius", sx_float(k.fixed_capture_radius));
    cube.add("horizontal_error_scale", sx_float(k.horizontal_error_scale));
    cube.add("resolve_algorithm", std::to_string(k.resolve_algorithm));
    cube.add("use_fixed_capture_radius", std::to_string(k.use_fixed_capture_radius));
    cube.add("pre_filter_flags", std::to_string(k.pre_filter_flags));
    // The version is part of the element name, here IlluminationV5. Raising the constant turns
    // existing V5 elements into legacy ones, of which sx_parse takes only the surface.
    pt::ptree& light = s.add("IlluminationV" + std::to_string(sx_illumination_version), "");
    light.add("surface", std::to_string(c.illumination_surface));
    // Narrowed to float but printed with a double's digits, so 0.8 appears as 0.80000001192092896
    // and still reads back as the same float.
    light.add("sunIntensity", sx_double(static_cast<float>(c.sun_intensity)));
    light.add("red", sx_colour(c.red));
    light.add("green", sx_colour(c.green));
    light.add("blue", sx_colour(c.blue));
    light.add("alpha", sx_colour(c.alpha));
    light.add("shadowAngle", sx_float(static_cast<float>(c.shadow_angle)));
    light.add("shadowInclination", sx_float(static_cast<float>(c.shadow_inclination)));
    light.add("ambient", sx_float(static_cast<float>(c.ambient)));
    light.add("specular", sx_float(static_cast<float>(c.specular)));
    light.add("verticalLightScale", sx_float(static_cast<float>(c.vertical_light_scale)));
    light.add("softShadows", sx_float(static_cast<float>(c.soft_shadows)));
    light.add("ambientMin", sx_float(static_cast<float>(c.ambient_min)));
    light.add("ambientMax", sx_float(static_cast<float>(c.ambient_max)));
    light.add("specularMin", sx_float(static_cast<float>(c.specular_min)));
    light.add("specularMax", sx_float(static_cast<float>(c.specular_max)));
    light.add("verticalLightScaleMin", sx_float(static_cast<float>(c.vertical_light_scale_min)));
    light.add("verticalLightScaleMax", sx_float(static_cast<float>(c.vertical_light_scale_max)));
    light.add("softShadowsMin", sx_float(static_cast<float>(c.soft_shadows_min)));
    light.add("softShadowsMax", sx_float(static_cast<float>(c.soft_shadows_max)));
    pt::ptree& files = s.add("files", "");
    const auto entries = c.relative_file_entries(project_folder_of(xml));
    // Informative for files and external files, whose elements are gathered without consulting it;
    // the systems count below does matter on reading.
    files.add("count", std::to_string(entries.size()));
    for (const surface_file_entry& entry : entries) {
        // The generic form has forward slashes on every platform; sx_parse passes the text through
        // normalise_separators.
        pt::ptree& file = files.add("file", sx_text(entry.path.generic_string()));
        if (!entry.vessel.empty()) {
            // The property tree writes children of <xmlattr> as attributes, giving a file element
            // with a vessel attribute. Without a vessel the attribute is omitted, which reads back
            // as an empty string.
            file.put("<xmlattr>.vessel", sx_text(entry.vessel));
        }
    }
    pt::ptree& systems = s.add("systems", "");
    // Has to equal the number of system elements that follow, or sx_parse ignores the list.
    systems.add("count", std::to_string(c.systems.size()));
    for (const int32_t id : c.systems) {
        systems.add("system", std::to_string(id));
    }
    pt::ptree& external = s.add("external_files", "");
    external.add("count", std::to_string(c.external_files.size()));
    external.add("time", std::to_string(c.external_files_time));
    external.add("layout", sx_text(c.layout));
    for (const std::string& file : c.external_files) {
        external.add("external_file", sx_text(file));
    }
    return root;
}

// Fills the cube settings, using a default for each key that is missing or does not convert.
// Numeric parameters take theirs from VexloCubeParams, the last three from a fresh
// VexloCubeSettings, so changing those defaults also changes how incomplete documents read.
void sx_read_cube(const pt::ptree& cube, lightweight_surface_configuration& c)
{
    const VexloCubeParams standard;
    const VexloCubeSettings settings;
    VexloCubeSettings& k = c.cube;
    c.cube_enabled = cube.get<bool>("enabled", false);
    c.cube_config_type = cube.get<int32_t>("config_type", 0);
    c.cube_config_file = cube.get<std::string>("config_file", "");
    k.dist_exp = cube.get<double>("dist_exp", standard.dist_exp);
    k.median_length = cube.get<uint32_t>("median_length", standard.median_length);
    k.quotient_limit = cube.get<float>("quotient_limit", standard.quotient_limit);
    k.discount = cube.get<float>("discount", standard.discount);
    k.estimate_offset = cube.get<float>("estimate_offset", standard.estimate_offset);
    k.bayes_fac_t = cube.get<float>("bayes_fac_t", standard.bayes_fac_t);
    k.runlength_t = cube.get<uint32_t>("runlength_t", standard.runlength_t);
    // The default is divided by 100 first because the multiplication applies to it as well as to a
    // stored fraction.
    k.capture_percent = cube.get<float>("capture_percent", standard.capture_percent / 100.0f) * 100.0f;
    k.fixed_capture_radius = cube.get<float>("fixed_capture_radius", standard.fixed_capture_radius);
    k.horizontal_error_scale = cube.get<float>("horizontal_error_scale", standard.horizontal_error_scale);
    k.resolve_algorithm = cube.get<int32_t>("resolve_algorithm", settings.resolve_algorithm);
    k.use_fixed_capture_radius = cube.get<int32_t>("use_fixed_capture_radius", settings.use_fixed_capture_radius);
    k.pre_filter_flags = cube.get<uint32_t>("pre_filter_flags", settings.pre_filter_flags);
}

// Reads the current illumination element. The literals stand in for single keys missing from it;
// when the whole element is missing this is not called, and c keeps its lighting values apart from
// the surface.
void sx_read_illumination(const pt::ptree& light, lightweight_surface_configuration& c)
{
    c.illumination_surface = light.get<int32_t>("surface", 2);
    c.sun_intensity = light.get<float>("sunIntensity", 0.8f);
    c.red = sx_read_colour(light, "red");
    c.green = sx_read_colour(light, "green");
    c.blue = sx_read_colour(light, "blue");
    c.alpha = sx_read_colour(light, "alpha");
    c.shadow_angle = light.get<float>("shadowAngle", 315.0f);
    c.shadow_inclination = light.get<float>("shadowInclination", 45.0f);
    c.ambient = light.get<float>("ambient", 0.2f);
    c.specular = light.get<float>("specular", 0.1f);
    c.vertical_light_scale = light.get<float>("verticalLightScale", 2.0f);
    c.soft_shadows = light.get<float>("softShadows", 0.35f);
    c.ambient_min = light.get<float>("ambientMin", 0.01f);
    c.ambient_max = light.get<float>("ambientMax", 1.0f);
    c.specular_min = light.get<float>("specularMin", 0.03f);
    c.specular_max = light.get<float>("specularMax", 0.4f);
    c.vertical_light_scale_min = light.get<float>("verticalLightScaleMin", 0.2f);
    c.vertical_light_scale_max = light.get<float>("verticalLightScaleMax", 20.0f);
    c.soft_shadows_min = light.get<float>("softShadowsMin", 0.03f);
    c.soft_shadows_max = light.get<float>("softShadowsMax", 0.95f);
}

bool sx_iequals_prefix(const std::string& name, const std::string& prefix)
{
    if (name.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        // The casts are needed because tolower is undefined for negative values other than EOF,
        // which a signed char can hold.
        if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Fills c from the text, throwing on malformed XML, a missing surface element or a system id that
// is not a number. Fields assigned before a throw keep their new values. Limits stay as they were
// unless a usable limit element is found, and external files are appended to those already in c,
// so what c holds beforehand matters.
void sx_parse(lightweight_surface_configuration& c, const std::string& text, const fs::path& xml)
{
    c.configuration_path = xml;
    std::istringstream in(text);
    pt::ptree root;
    // Without flags the parser keeps comments as <xmlcomment> children; the loops below pass over
    // them because they select children by name.
    pt::read_xml(in, root);
    // The one element that has to exist: get_child has no default here and throws ptree_bad_path.
    const pt::ptree& s = root.get_child("surface");
    c.version = s.get<int32_t>("version", surface_configuration_version);
    c.name = s.get<std::string>("name", "undefined");
    c.layer_name = s.get<std::string>("layername", "undefined");
    c.origin_y = s.get<double>("originy", 0.0);
    c.origin_x = s.get<double>("originx", 0.0);
    c.cell_size = s.get<double>("cellsize", 1.0);
    c.auto_update = s.get<bool>("autoupdate", true);
    c.minimum_z = static_cast<float>(s.get<double>("minimumz", 0.0));
    c.maximum_z = static_cast<float>(s.get<double>("maximumz", 0.0));
    c.coverage_enabled = s.get<bool>("coverage_enabled", false);

    // The best older illumination element so far: -1 for none, 0 for the plain unnumbered one, 1
    // to 4 for the numbered ones.
    int32_t legacy_version = -1;
    int32_t legacy_surface = 2;
    bool current = false;
    const std::string current_name = "IlluminationV" + std::to_string(sx_illumination_version);
    // A single pass over the children, so the elements may come in any order; the choice between
    // old and current illumination therefore waits until the loop ends.
    for (const auto& [name, child] : s) {
        if (name == "limit") {
            const double left = child.get<double>("left", 0.0);
            const double top = child.get<double>("top", 0.0);
            const double right = child.get<double>("right", 0.0);
            const double bottom = child.get<double>("bottom", 0.0);
            // Opposite edges may be stored either way round. With top 50 and bottom 10, limit_top
            // becomes 10 and limit_bottom 50.
            const double min_x = std::min(left, right);
            const double max_x = std::max(left, right);
            const double min_y = std::min(top, bottom);
            const double max_y = std::max(top, bottom);
            // A rectangle without area, such as one whose four edges are missing and read as 0,
            // leaves the limits in c unchanged.
            if ((max_x - min_x) * (max_y - min_y) > 0) {
                c.limit_left = min_x;
                c.limit_top = min_y;
                c.limit_right = max_x;
                c.limit_bottom = max_y;
            }
        } else if (name == "cube") {
            sx_read_cube(child, c);
        } else if (sx_iequals_prefix(name, "illumination")) {
            if (name == "illumination") {
                // The unnumbered element ranks below any numbered one, and the first of several
                // wins.
                if (legacy_version < 0 && !current) {
                    legacy_surface = child.get<int32_t>("surface", 2);
                    legacy_version = 0;
                }
            } else if (name == current_name) {
                sx_read_illumination(child, c);
                current = true;
            } else {
                // Keeps the highest older version: V2, V4, V3 in that order ends with V4. A name
                // that matches the prefix but none of these exactly, such as illuminationv3, is
                // ignored.
                for (int32_t i = 1; i < sx_illumination_version; ++i) {
                    if (name == "IlluminationV" + std::to_string(i) && i > legacy_version) {
                        legacy_surface = child.get<int32_t>("surface", 2);
                        legacy_version = i;
                    }
                }
            }
        } else if (name == "files") {
            std::vector<surface_file_entry> entries;
            for (const auto& [file_name, file] : child) {
                if (file_name == "file") {
                    entries.push_back({normalise_separators(file.get_value<std::string>()),
                                       file.get<std::string>("<xmlattr>.vessel", "")});
                }
            }
            // Uses the same base folder as sx_build, and passes the entries on together, in
            // document order.
            c.resolve_data_files(project_folder_of(xml), std::move(entries));
        } else if (name == "systems") {
            const int32_t count = child.get<int32_t>("count", 0);
            std::set<int32_t> ids;
            for (const auto& [system_name, system] : child) {
                if (system_name == "system") {
                    ids.insert(system.get_value<int32_t>()); // no default: a bad id fails the read
                }
            }
            // The set drops duplicates, so ids 3, 3, 5 with a count of 3 leave two ids and the
            // list is ignored. A missing, zero or negative count has the same effect.
            if (count != 0 && ids.size() == static_cast<size_t>(count)) {
                c.systems.insert(ids.begin(), ids.end());
            }
        } else if (name == "external_files") {
            c.external_files_time = child.get<int64_t>("time", 0);
            c.layout = child.get<std::string>("layout", "");
            // Taken in document order, duplicates included, with no comparison against the count.
            for (const auto& [file_name, file] : child) {
                if (file_name == "external_file") {
                    c.external_files.push_back(file.get_value<std::string>());
                }
            }
        }
    }
    // Older elements matter only when no current one was found anywhere. With no illumination at
    // all this sets the surface to 2.
    if (!current) {
        c.illumination_surface = legacy_surface;
    }
}

} // namespace

// An empty string means failure. It cannot be mistaken for a document, since even a small one
// starts with the XML declaration, and write_surface_configuration_xml relies on that.
std::string surface_configuration_xml_text(const lightweight_surface_configuration& c, const fs::path& xml)
{
    try {
        std::ostringstream out;
        // The encoding argument only labels the document; the bytes of the strings go out
        // unconverted.
        pt::write_xml(out, sx_build(c, xml), pt::xml_writer_make_settings<std::string>(' ', 4, "utf-8"));
        return out.str();
    } catch (const std::exception&) {
        return {};
    }
}

bool parse_surface_configuration_xml(lightweight_surface_configuration& c, const std::string& text, const fs::path& xml)
{
    return parse_surface_configuration_xml(c, text, xml, nullptr);
}

// Turns the exceptions of sx_parse into false plus a cause. The error stream gets just the path,
// the cause goes to why when that is not null, and why is left alone on success. After a false
// return c may be partly filled.
bool parse_surface_configuration_xml(lightweight_surface_configuration& c, const std::string& text, const fs::path& xml,
                                     std::string* why)
{
    std::string cause;
    try {
        sx_parse(c, text, xml);
        // The handlers below run from specific to general, because the property tree exceptions
        // derive from std::exception and would otherwise lose their own wording.
        return true;
    } catch (const pt::xml_parser_error& e) {
        cause = "its XML does not parse (line " + std::to_string(e.line()) + ": " + e.message() + ")";
    } catch (const pt::ptree_bad_path& e) {
        cause = std::string("an element it needs is missing (") + e.what() + ")";
    } catch (const pt::ptree_bad_data& e) {
        cause = std::string("a value does not read as its type (") + e.what() + ")";
    } catch (const std::exception& e) {
        cause = e.what();
    }
    std::cerr << "Could not read surface configuration XML file " << sx_quoted(xml) << std::endl;
    if (why != nullptr) {
        *why = cause;
    }
    return false;
}

// Returns true only after every byte is written and synced. The text is built before the file is
// opened, so a configuration that cannot be turned into XML leaves an existing file untouched.
bool write_surface_configuration_xml(const lightweight_surface_configuration& c, const fs::path& xml)
{
    const std::string text = surface_configuration_xml_text(c, xml);
    bool ok = !text.empty();
    // A link, a FIFO or a device in the file's place is refused, neither followed nor waited on.
    const int fd = ok ? open_regular_file(AT_FDCWD, xml.c_str(), O_RDWR | O_CREAT, 0666) : -1;
    if (fd >= 0) {
        // Exclusive while the file is rewritten: an updater in another thread or process either
        // reads before or after, never half a file.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // Emptied here and not by O_TRUNC in the open, which would clear the file before the lock
        // is held, under a reader's eyes.
        ok = ::ftruncate(fd, 0) == 0;
        // pwrite may take fewer bytes than offered, so done serves as both text position and file
        // offset: 5000 bytes may go as 4096 and then 904.
        for (size_t done = 0; ok && done < text.size();) {
            const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // Zero bytes written counts as failure; otherwise the loop would repeat without
            // advancing.
            ok = n > 0;
            done += ok ? static_cast<size_t>(n) : 0;
        }
        // Synced while the lock is still held; closing the descriptor afterwards releases it.
        ok = ok && ::fsync(fd) == 0;
        ::close(fd);
    } else {
        ok = false;
    }
    if (!ok) {
        std::cerr << "Could not write surface configuration XML file " << sx_quoted(xml) << std::endl;
    }
    return ok;
}

// Reads the whole file under a shared lock, then parses it. A missing file returns false without a
// message, while a file that is there but cannot be opened or read is reported.
bool read_surface_configuration_xml(lightweight_surface_configuration& c, const fs::path& xml)
{
    std::error_code error;
    // The error_code overload does not throw on a failed lookup; it returns false, so such a path
    // counts as missing.
    if (!fs::exists(xml, error)) {
        return false;
    }
    // Only a regular file is read: a FIFO in its place would keep the open waiting for good.
    const int fd = open_regular_file(AT_FDCWD, xml.c_str(), O_RDONLY);
    if (fd < 0) {
        std::cerr << "Could not read surface configuration XML file " << sx_quoted(xml) << std::endl;
        return false;
    }
    // Shared, so readers do not hold each other up but do wait for a writer's exclusive lock. A
    // signal during the wait just repeats the call.
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    std::string text;
    const bool ok = read_to_end(fd, text);
    ::close(fd);
    if (!ok) {
        std::cerr << "Could not read surface configuration XML file " << sx_quoted(xml) << std::endl;
        return false;
    }
    // Parsing works on the copy after the descriptor is closed, so a slow parse does not keep a
    // writer waiting. It prints its own message on failure.
    return parse_surface_configuration_xml(c, text, xml);
}

} // namespace Vexlo::Spd2::Surface
