// Pulls every event of the input through the XML reader, touching each accessor, and builds
// the tree of the same input.
#include "serialization/xml/dom.h"
#include "serialization/xml/reader.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

// Debian's Expat 2.5 loses 40 bytes when its entity amplification limit stops a document
// inside nested entities; that leak is the library's, not the reader's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libexpat.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::istringstream in(text);
        Vexlo::xml::reader r(in);
        try {
            while (r.next()) {
                (void)r.name();
                (void)r.value();
                (void)r.has_value();
                const uint32_t count = r.attribute_count();
                for (uint32_t i = 0; i < count; ++i) {
                    if (!r.move_to_attribute(i) || r.get_attribute(i) != r.value()) {
                        __builtin_trap();
                    }
                    (void)r.get_attribute(r.local_name());
                }
                r.move_to_element();
                if (r.depth() < 0) {
                    __builtin_trap();
                }
            }
        } catch (const Vexlo::xml::reader::parse_error&) {
        }
    }
    {
        std::istringstream in(text);
        Vexlo::xml::reader r(in);
        try {
            const Vexlo::xml::dom tree(r);
            tree.find_child(tree.root(), "a");
        } catch (const Vexlo::xml::reader::parse_error&) {
        }
    }
    return 0;
}
