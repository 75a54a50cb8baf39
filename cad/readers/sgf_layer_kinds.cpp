/*
 * Translates between SGF layer kinds, file extensions, captions and file-dialog filter strings.
 * One constant table serves both directions, and its row order is also the order of the filter
 * list. Lookups by kind go through find and supply the generic names when it gives null; the
 * filter functions build on the tag lookup, so an unknown kind yields a filter for plain sgf
 * files.
 */
#include "cad/readers/sgf_layer_kinds.h"

#include <array>
#include <cctype>
#include <locale>

namespace Vexlo::cad {
namespace {

struct kind_entry {
    sgf_layer_kind kind;
    const char* tag;
    const char* caption;
};

// Constant data: safe to read from several threads without initialisation.
constexpr std::array<kind_entry, 9> kinds = {{
    {1, "sgfline", "Line Planning"},
    {2, "sgfback", "Background"},
    {4, "sgfdes", "Design Model"},
    {8, "sgfanno", "Annotation"},
    {16, "sgfvom", "Vertical Model"},
    {32, "sgfhom", "Shift Model"},
    {64, "sgfarea", "Area"},
    {128, "sgfcont", "Contour or Sounding"},
    {4096, "sgf", "SGF"},
}};

// The last row is left out of the search, so 4096, unknown values and combined masks such as 3 all
// give null and the callers use their own "sgf" or "SGF". The generic row must stay last, or a
// specific kind would lose its names.
const kind_entry* find(sgf_layer_kind kind)
{
    for (size_t i = 0; i + 1 < kinds.size(); ++i) {
        if (kinds[i].kind == kind) {
            return &kinds[i];
        }
    }
    return nullptr;
}

bool equal_ignoring_case(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    const std::locale locale;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(a[i], locale) != std::tolower(b[i], locale)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string sgf_layer_tag(sgf_layer_kind kind)
{
    const kind_entry* e = find(kind);
    return e ? e->tag : "sgf";
}

std::string sgf_layer_caption(sgf_layer_kind kind)
{
    const kind_entry* e = find(kind);
    return e ? e->caption : "SGF";
}

sgf_layer_kind sgf_layer_kind_from_path(const std::filesystem::path& path)
{
    const std::string extension = path.filename().extension().string();
    if (extension.size() < 2) {
        return sgf_layer::generic;
    }
    const std::string bare = extension.substr(1);
    for (const kind_entry& e : kinds) {
        if (equal_ignoring_case(bare, e.tag)) {
            return e.kind;
        }
    }
    return sgf_layer::generic;
}

std::string sgf_filter_pattern(sgf_layer_kind kind) { return sgf_extension_filter(sgf_layer_tag(kind)); }

std::string sgf_extension_filter(const std::string& extension)
{
    // The closing bar ends this pair only; the list builders add one more bar to end the whole
    // list.
    return " (*." + extension + ")|*." + extension + "|";
}

std::string sgf_file_filter(int mask)
{
    std::string filter;
    for (const kind_entry& e : kinds) {
        if ((mask & e.kind) == e.kind) {
            filter += std::string(e.caption) + " Files" + sgf_filter_pattern(e.kind);
        }
    }
    return filter + "|";
}

std::string sgf_file_filter_for_kind(sgf_layer_kind kind, const std::string& description)
{
    return description + sgf_filter_pattern(kind) + "|";
}

} // namespace Vexlo::cad
