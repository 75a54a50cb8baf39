// Outside WKT text through the tokenizer, both trees, the layout and the unit reader. A text
// that parses must print to a text that parses back to the same tree, and the one-pass read must
// give the tree built from the complete token list.
#include "geo2/items/unit_of_measure.h"
#include "geo2/wkt/tests/wkt_token_tree.h"
#include "geo2/wkt/const_wkt_object.h"
#include "geo2/wkt/wkt_formatter.h"
#include "geo2/wkt/wkt_object.h"
#include "geo2/wkt/wkt_tokenizer.h"
#include "geo2/wkt/wkt_unit.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vexlo::geo2;
    using namespace Vexlo::geo2::wkt;
    const std::string text(reinterpret_cast<const char*>(data), size);

    wkt_tokenizer all;
    const wkt_token_list tokens = tokenize_wkt(all, text.data(), text.size());
    if (tokens_to_text(tokens) != text) {
        __builtin_trap(); // every byte belongs to one token
    }

    wkt_object tree;
    const bool parsed = tree.parse(text.data(), text.size());
    const std::optional<wkt_object> reference = token_reference::token_tree(text.data(), text.size());
    if (parsed != reference.has_value() || (parsed && !(tree == *reference))) {
        __builtin_trap();
    }
    if (parsed) {
        const std::string printed = tree.to_text();
        const wkt_object again(printed.data(), printed.size());
        if (!(again == tree)) {
            __builtin_trap();
        }
        const std::string pretty = tree.to_text(true);
        if (minify_wkt(pretty) != minify_wkt(printed)) {
            __builtin_trap();
        }
        (void)tree.equals(again, false);
        if (const wkt_object* first = tree.first_child()) {
            unit_of_measure unit;
            (void)read_wkt_unit(*first, unit);
        }
        wkt_object copy = tree;
        copy.clear_names();
        copy.underscores_to_spaces();
        (void)copy.remove_all("UNIT");
    }

    const const_wkt_object read_only(text);
    const wkt_object converted = to_wkt_object(read_only);
    (void)to_text(read_only, true);
    (void)equals(read_only, read_only, true);
    if (const const_wkt_object_node* first = read_only.first_child()) {
        unit_of_measure unit;
        (void)read_wkt_unit(*first, unit);
        (void)converted.to_text();
    }

    wkt_formatter formatter;
    formatter.init();
    try {
        (void)formatter.format(text);
        (void)minify_wkt(text);
    } catch (const std::length_error&) {
        // Nested deeper than the trees take: refused before any layout.
    }
    return 0;
}
