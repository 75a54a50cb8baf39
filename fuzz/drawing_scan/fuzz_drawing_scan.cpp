// What the drawing reader takes from a file's own bytes beside GDAL: a DXF file's groups,
// entities and blocks, the marked copy GDAL reads, its texts decoded, the places of block
// contents, and a DGN v7 file's text heights. The input is read as both. Whatever the bytes, the
// readers return (never throw) and hold to their contracts: every group lies within the bytes
// kept, the marked copy reads back as the same entities, every decoded text is UTF-8 without a
// NUL, every place names an entity of the file, a drawing's cost counted before its blocks are
// expanded bounds what they place and the bytes the places carry, every colour (of a layer, of
// a place) is one a DXF file can show, a number that is not one is named with its line, and
// every DGN element lies within the bytes.
#include "cad/drawings/drawing_scan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace scan = Vexlo::cad::drawings::scan;

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

bool utf8_without_nul(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const size_t n = lead == 0 ? 0 : lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : (lead & 0xF0) == 0xE0 ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (n == 0 || s.size() - i < n) {
            return false;
        }
        char32_t c = lead & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (b & 0x3F);
        }
        if ((n == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (n == 4 && (c < 0x10000 || c > 0x10FFFF))) {
            return false;
        }
        i += n;
    }
    return true;
}

// A colour a DXF file can show: an index 1..255 or a true colour 0xRRGGBB.
bool colour(const scan::dxf_colour& c)
{
    return c.true_colour ? c.value <= 0xFFFFFFu : c.value >= 1 && c.value <= 255;
}

void check_dxf(std::string_view bytes)
{
    const scan::dxf_file f = scan::read_dxf(bytes);
    if (!f.error.empty()) {
        require(f.groups.empty() && f.entities.empty());
        return;
    }
    for (const auto& [name, c] : f.layer_colours) {
        require(colour(c));
    }
    for (const scan::dxf_group& g : f.groups) {
        require(g.offset <= f.data.size() && g.size <= f.data.size() - g.offset);
    }
    for (const scan::dxf_entity& e : f.entities) {
        require(e.first < e.own_end + 1 && e.own_end <= e.end && e.end <= f.groups.size());
        require(e.block < static_cast<int64_t>(f.blocks.size()));
        require(e.owner < static_cast<int64_t>(f.entities.size()));
    }
    // Model space and paper space: the top-level entities of ENTITIES, each in one of them.
    std::vector<bool> top_level(f.entities.size(), false);
    for (const std::vector<size_t>* space : {&f.top, &f.paper}) {
        for (const size_t t : *space) {
            require(t < f.entities.size() && f.entities[t].block < 0 && f.entities[t].owner < 0 && !top_level[t]);
            top_level[t] = true;
        }
    }
    // The marked copy holds the same entities, each mark naming its own (every entity but the
    // VERTEXes and SEQEND of a sequence, also a stray VERTEX or SEQEND), but for paper space
    // (left out with its sequences), the sequence of
    // a reference within a block (its ATTRIBs as TEXTs, its SEQEND left out), a DIMENSION
    // within a block that has its own (an INSERT of it), an entity the reader draws itself (a
    // LINE) and a SEQEND closing each sequence that lacks one; and, at the start of ENTITIES,
    // each entity drawn alone, marked as itself, with its handle of a drawing alone.
    std::vector<std::pair<size_t, std::string>> kept; // entity, its type in the copy
    std::vector<bool> dropped(f.entities.size(), false), as_text(f.entities.size(), false);
    for (const scan::dxf_entity& e : f.entities) {
        if (e.type == "INSERT" && e.block >= 0) {
            for (const size_t child : e.children) {
                (f.entities[child].type == "ATTRIB" ? as_text : dropped)[child] = true;
            }
        }
    }
    for (const size_t p : f.paper) {
        dropped[p] = true;
        for (const size_t child : f.entities[p].children) {
            dropped[child] = true;
        }
    }
    for (size_t i = 0; i < f.entities.size(); ++i) {
        const int64_t b = f.entities[i].block;
        dropped[i] = dropped[i] || (b >= 0 && !f.blocks[static_cast<size_t>(b)].ended);
    }
    // The blocks in the copy's order: a permutation, each block after the blocks it uses but
    // where it lies on a cycle of them.
    const std::vector<size_t> order = scan::dxf_block_order(f);
    std::vector<size_t> rank(f.blocks.size(), f.blocks.size());
    for (size_t k = 0; k < order.size(); ++k) {
        require(order[k] < f.blocks.size() && rank[order[k]] == f.blocks.size());
        rank[order[k]] = k;
    }
    require(order.size() == f.blocks.size());
    std::vector<std::vector<size_t>> uses(f.blocks.size());
    for (size_t b = 0; b < f.blocks.size() && f.blocks.size() <= 200; ++b) {
        for (const size_t i : f.blocks[b].entities) {
            const int64_t used = scan::dxf_block_used(f, f.entities[i]);
            require(used < static_cast<int64_t>(f.blocks.size()));
            if (used >= 0 && static_cast<size_t>(used) != b) {
                uses[b].push_back(static_cast<size_t>(used));
            }
        }
    }
    const auto reaches = [&](size_t from, size_t to) {
        std::vector<bool> seen(f.blocks.size(), false);
        std::vector<size_t> stack{from};
        while (!stack.empty()) {
            const size_t b = stack.back();
            stack.pop_back();
            if (b == to) {
                return true;
            }
            if (!seen[b]) {
                seen[b] = true;
                stack.insert(stack.end(), uses[b].begin(), uses[b].end());
            }
        }
        return false;
    };
    for (size_t b = 0; b < uses.size(); ++b) {
        for (const size_t used : uses[b]) {
            require(rank[used] < rank[b] || reaches(used, b));
        }
    }
    for (size_t i = 0; i < f.entities.size(); ++i) {
        const scan::dxf_entity& e = f.entities[i];
        const scan::dxf_group* name = e.type == "DIMENSION" && e.block >= 0 ? f.find(e, 2) : nullptr;
        const bool reference = name != nullptr && f.block_named(f.value(*name)) >= 0;
        if (!dropped[i]) {
            kept.emplace_back(i, as_text[i]                ? std::string("TEXT")
                                 : reference               ? std::string("INSERT")
                                 : scan::dxf_drawn_here(e) ? std::string("LINE")
                                                           : e.type);
        }
    }
    // In the copy's order: the entities of each section's blocks in the order of their blocks.
    {
        std::vector<std::pair<std::pair<size_t, size_t>, std::pair<size_t, std::string>>> keyed;
        size_t section = 0;
        for (const auto& k : kept) {
            while (section + 1 < f.sections.size() && f.sections[section + 1].first <= f.entities[k.first].first) {
                ++section;
            }
            const int64_t b = f.entities[k.first].block;
            keyed.push_back({{section, b >= 0 ? rank[static_cast<size_t>(b)] : 0}, k});
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (size_t k = 0; k < kept.size(); ++k) {
            kept[k] = std::move(keyed[k].second);
        }
    }
    const std::vector<size_t> alone = scan::dxf_drawn_alone(f);
    for (const size_t i : alone) {
        require(i < f.entities.size() && f.entities[i].block >= 0 && !dropped[i]);
    }
    const std::string copy = scan::dxf_copy_for_gdal(f);
    const scan::dxf_file again = scan::read_dxf(copy);
    // (An entity drawn alone in ENTITIES may read there as paper space: one of a layout's block.)
    require(again.error.empty() && again.top.size() + again.paper.size() == f.top.size() + alone.size());
    // A value of a numeric group that is not wholly a number is named with its group and line;
    // a binary file's numbers are numbers, and the copy makes none that is not.
    const std::string numbers = scan::dxf_number_damage(f);
    require(numbers.empty() || (numbers.rfind("the ", 0) == 0 && numbers.find(" cannot be read: its group ") != std::string::npos));
    require(numbers.empty() || !f.binary);
    require(!numbers.empty() || scan::dxf_number_damage(again).empty());
    const auto mark_of = [&](const scan::dxf_entity& e, size_t& named) {
        const scan::dxf_group* mark = again.find(e, scan::dxf_mark_code);
        return mark != nullptr && scan::dxf_marked_entity(f, again.value(*mark), named);
    };
    size_t k = 0, a = 0;
    std::vector<bool> alone_copy(again.entities.size(), false);
    for (size_t j = 0; j < again.entities.size(); ++j) {
        const scan::dxf_entity& e = again.entities[j];
        const scan::dxf_group* handle = again.find(e, 5);
        size_t of = 0, named = 0;
        if (e.owner >= 0 && alone_copy[static_cast<size_t>(e.owner)]) {
            require(e.type == "VERTEX" || e.type == "SEQEND"); // the sequence of a POLYLINE alone
            continue;
        }
        if (e.owner < 0 && e.block < 0 && handle != nullptr && scan::dxf_alone_entity(f, again.value(*handle), of)) {
            require(a < alone.size() && of == alone[a++] && mark_of(e, named) && named == of);
            alone_copy[j] = true;
            continue;
        }
        if (e.type == "SEQEND" && e.owner >= 0 &&
            (k == kept.size() || kept[k].second != "SEQEND" || f.entities[kept[k].first].owner < 0)) {
            // A SEQEND closing a sequence that lacks one: of a POLYLINE, or of an INSERT of
            // ATTRIBs at top level (also where a SEQEND of no sequence follows it).
            size_t holder = 0;
            require(mark_of(again.entities[static_cast<size_t>(e.owner)], holder));
            const scan::dxf_entity& h = f.entities[holder];
            require((h.type == "POLYLINE" || (h.type == "INSERT" && h.block < 0)) &&
                    (h.children.empty() || f.entities[h.children.back()].type != "SEQEND"));
            continue;
        }
        require(k < kept.size());
        const auto& [i, type] = kept[k++];
        require(e.type == type);
        if (f.entities[i].owner < 0 || (type != "VERTEX" && type != "SEQEND")) {
            require(mark_of(e, named) && named == i);
        }
    }
    require(k == kept.size() && a == alone.size());
    for (const size_t t : again.top) {
        size_t named = 0;
        require(mark_of(again.entities[t], named));
    }
    // Every line of the copy that lies in an entity names one of the file.
    for (size_t line = 1, lines = static_cast<size_t>(std::count(copy.begin(), copy.end(), '\n')); line <= lines && line < 4000;
         line += 7) {
        size_t entity = 0;
        require(!scan::dxf_copy_entity_at(f, copy, line, entity) || entity < f.entities.size());
    }
    // The entities the reader draws itself are drawn where no damage is found, and only there;
    // the kinds left out are kinds of the file's entities, no more of each than it holds.
    for (size_t i = 0; i < f.entities.size() && i < 2000; ++i) {
        const scan::dxf_entity& e = f.entities[i];
        const std::string damage = scan::dxf_damage(f, i);
        if (scan::dxf_drawn_here(e)) {
            std::vector<std::vector<std::array<double, 3>>> lines;
            std::string why;
            const bool drawn = scan::dxf_drawn_curve(f, e, lines, why);
            require(drawn == damage.empty() && drawn == why.empty());
            require(!drawn || (e.type != "SPLINE" && e.type != "HELIX") || (lines.size() == 1 && lines[0].size() >= 16));
        }
    }
    uint64_t left_out = 0;
    for (const auto& kind : scan::dxf_left_out(f)) {
        require(kind.second > 0 && std::count_if(f.entities.begin(), f.entities.end(), [&](const scan::dxf_entity& e) {
                                       return e.type == kind.first || (e.type.empty() && kind.first == "(no name)");
                                   }) >= static_cast<std::ptrdiff_t>(kind.second));
        left_out += kind.second;
    }
    require(left_out <= f.entities.size());
    // Texts: decoded as the file declares, then as shown.
    const scan::dxf_text_decoder decoder(f);
    require(decoder.encoding().size() <= 16);
    for (size_t i = 0; i < f.entities.size() && i < 2000; ++i) {
        const scan::dxf_entity& e = f.entities[i];
        for (const int32_t code : {1, 8}) {
            const scan::dxf_group* g = f.find(e, code);
            std::string utf8, shown, why;
            if (g == nullptr || !decoder.decode(f.value(*g), utf8, why)) {
                continue;
            }
            require(utf8_without_nul(utf8));
            if (scan::dxf_plain_text(utf8, shown, why)) {
                require(utf8_without_nul(shown));
            }
            if (scan::dxf_plain_mtext(utf8, shown, why)) {
                require(utf8_without_nul(shown));
            }
        }
        const scan::dxf_leader_text t = scan::dxf_multileader_text(f, e);
        require(!t.has_height || std::isfinite(t.height));
    }
    // The cost counted before anything is placed bounds what is placed: a drawing counted
    // within the bound places every top-level entity within it, and no more than counted.
    const scan::dxf_cost cost = scan::dxf_drawing_cost(f, 10000);
    const bool within = cost.steps <= 10000 && cost.places <= 10000;
    size_t placed = 0;
    uint64_t carried = 0; // bytes of values at the places
    // Places of block contents, within a bound.
    std::vector<scan::dxf_place> places;
    for (const size_t t : f.top) {
        std::string why;
        if (!scan::dxf_places(f, t, places, 10000, why)) {
            // Beyond the bound, or a reference placing a block within itself or too deep.
            require(!why.empty() && (!within || why.find(" within itself") != std::string::npos ||
                                     why.find(" blocks deep") != std::string::npos));
            continue;
        }
        placed += places.size();
        for (const scan::dxf_place& p : places) {
            carried += p.entity < f.entities.size() ? scan::dxf_place_bytes(f, f.entities[p.entity]) : 0;
        }
        require(!within || (placed <= cost.places && carried <= cost.bytes));
        require(places.size() <= 10000);
        for (const scan::dxf_place& p : places) {
            require(p.entity < f.entities.size() && p.layer_from < f.entities.size());
            require(p.value_from < static_cast<int64_t>(f.entities.size()));
            require(!p.offset_known || (std::isfinite(p.offset[0]) && std::isfinite(p.offset[1]) && std::isfinite(p.offset[2])));
            require(colour(p.colour) && colour(p.line_colour));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_dxf(bytes);
    for (const auto& [index, height] : scan::dgn_text_heights(bytes)) {
        require(index >= 0 && std::isfinite(height));
    }
    size_t end = 0;
    scan::walk_dgn(bytes, [&](const scan::dgn_element& e) {
        require(e.offset == end && e.size >= 4 && e.size <= size - e.offset);
        end = e.offset + e.size;
    });
    return 0;
}
