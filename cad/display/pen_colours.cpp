/*
 * Keeps one process-wide array of COLORREFs, built on first use and handed out by reference, so
 * that lookup, reset and loading work on the same entries. Loading fetches map and palette values
 * as text through the private-profile call, parses them strictly and writes the colours straight
 * into that array, pen by pen. It does not reset the array first, so colours of an earlier load
 * stay wherever the new one does not reach.
 */
#include "cad/display/pen_colours.h"

#include "foundation/data/palette.h"
#include "foundation/logging/slog.h"
#include "platform/win32/private_profile.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace Vexlo::cad::display {

namespace {

// The packed value has red in bits 16 to 23, while a COLORREF has it in the lowest byte, so the
// bytes change order: 0x0000AA becomes RGB(0, 0, 170).
COLORREF colorref_of_rgb(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

std::array<COLORREF, pen_table_size> initial_table()
{
    std::array<COLORREF, pen_table_size> t{};
    for (int i = 0; i < pen_table_size; ++i) {
        t[i] = colorref_of_rgb(ega_rgb(static_cast<uint32_t>(i % 16)));
    }
    return t;
}

std::array<COLORREF, pen_table_size>& table()
{
    static std::array<COLORREF, pen_table_size> t = initial_table();
    return t;
}

// Values of the file are at most 260 chars, as the original buffers.
std::string profile(const std::string& path, const std::string& section, const std::string& key)
{
    char buffer[261];
    GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer, sizeof buffer, path.c_str());
    return buffer;
}

// A whole decimal integer, or false.
bool parse_int(const std::string& text, long& value)
{
    if (text.empty()) {
        return false;
    }
    // strtol sets errno on overflow but does not clear it on success, so an older error would make
    // a good number fail. The test of *end refuses text with a tail, such as "12x".
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end != text.c_str() && *end == '\0';
}

bool parse_colour(const std::string& text, COLORREF& colour)
{
    int r = 0, g = 0, b = 0;
    char extra = 0;
    // The last %c matches only if something other than blanks follows the third number: "1 2 3"
    // converts three fields and passes, "1 2 3 x" converts four and fails.
    if (std::sscanf(text.c_str(), "%d %d %d %c", &r, &g, &b, &extra) != 3 || r < 0 || r > 255 || g < 0 || g > 255 ||
        b < 0 || b > 255) {
        return false;
    }
    colour = (r == 0 && g == 0 && b == 0) ? RGB(255, 255, 255) : RGB(BYTE(r), BYTE(g), BYTE(b));
    return true;
}

} // namespace

COLORREF GetPenColour(int index)
{
    const unsigned low = static_cast<uint16_t>(index);
    return table()[low >= pen_table_size ? pen_table_size - 1 : low];
}

COLORREF DefaultColour(int index)
{
    return index < 0 ? RGB(0, 0, 0) : colorref_of_rgb(ega_rgb(static_cast<uint32_t>(index % 16)));
}

void ResetPenColours() { table() = initial_table(); }

std::string GetModuleFolder(bool cut, bool keep_slash)
{
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error || !cut) {
        return path;
    }
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return path;
    }
    return path.substr(0, keep_slash ? slash + 1 : slash);
}

bool LoadColourMap(const std::string& ini_path)
{
    std::error_code error;
    if (!std::filesystem::exists(ini_path, error)) {
        return true;
    }
    const std::string map_name = profile(ini_path, "Colormaps", "CurrentColormap");
    const std::string map_section = "Colormap." + map_name;
    long m = 0;
    if (!parse_int(profile(ini_path, map_section, "ColormapSize"), m) || m <= 0) {
        return true;
    }
    const std::string palette_section = "Palette." + profile(ini_path, "Palettes", "CurrentPalette");
    long k = 0;
    if (!parse_int(profile(ini_path, palette_section, "PaletteSize"), k) || k <= 0) {
        return true;
    }
    // From here on k also bounds the indices that the map may name: with PaletteSize=100 it is 64,
    // and a used map entry of 70 is refused.
    k = std::min<long>(k, pen_table_size);
    // Only the map entries that the k pens use are read: entry j mod m for j < k.
    const long used = std::min(m, k);
    std::vector<long> map(static_cast<size_t>(used));
    // The used part of the map is parsed before the table is touched, so an entry that is not a
    // number leaves all pens as they were.
    for (long i = 0; i < used; ++i) {
        if (!parse_int(profile(ini_path, map_section, std::to_string(i)), map[i])) {
            SLog::log_plain(SLog::Error, "%s: colour map entry %ld is not a number", ini_path.c_str(), i);
            return false;
        }
    }
    std::vector<COLORREF> palette(static_cast<size_t>(k));
    std::vector<bool> read(static_cast<size_t>(k), false);
    for (long j = 0; j < k; ++j) {
        const long index = map[static_cast<size_t>(j % used)];
        if (index < 0 || index >= k) {
            SLog::log_plain(SLog::Error, "%s: colour map entry %ld names palette colour %ld outside 0..%ld",
                            ini_path.c_str(), j % used, index, k - 1);
            return false;
        }
        // A palette colour is parsed when a pen first needs it and then reused, so a faulty colour
        // that no pen uses does not fail the load.
        if (!read[index]) {
            if (!parse_colour(profile(ini_path, palette_section, std::to_string(index)), palette[index])) {
                SLog::log_plain(SLog::Error, "%s: palette colour %ld is not three numbers of 0..255",
                                ini_path.c_str(), index);
                return false;
            }
            read[index] = true;
        }
        // Written at once, not collected first: pens before a later fault keep their new colours.
        table()[j] = palette[index];
    }
    return true;
}

bool LoadColourMap() { return LoadColourMap(GetModuleFolder(true, true) + "redevar.ini"); }

} // namespace Vexlo::cad::display
