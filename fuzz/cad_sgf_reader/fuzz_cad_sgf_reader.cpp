// SGF drawings: the input is the file's bytes, read from memory into a CAD group and, as a
// stream of primitive blocks, into one primitive. Every read
// error is an expected outcome; a group that reads must be walkable and its meshes' triangle
// indices must name vertices.
#include "cad/model/visitors.h"
#include "cad/readers/sgf_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace fuzz_cad_sgf_reader {

struct checker : Vexlo::cad::visitor {
    void visit(const Vexlo::cad::triangle_mesh& m) override
    {
        for (const auto& t : m.triangles) {
            for (const uint32_t i : t) {
                if (i >= m.vertices.size()) {
                    std::abort();
                }
            }
        }
    }
    void visit(const Vexlo::cad::line& l) override { (void)l.is_closed(1.0); }
};

} // namespace fuzz_cad_sgf_reader

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    try {
        Vexlo::sgf::file_iterator it(stream, 0, 0);
        Vexlo::cad::group g;
        Vexlo::cad::read_sgf_file(it, g);
        fuzz_cad_sgf_reader::checker c;
        g.accept(c);
        Vexlo::cad::group copy(g);
        (void)copy;
    } catch (const std::exception&) {
        // Refused input.
    }
    std::istringstream again(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    try {
        const std::unique_ptr<Vexlo::cad::primitive> p = Vexlo::cad::read_primitive(again);
        if (p) {
            fuzz_cad_sgf_reader::checker c;
            p->accept(c);
        }
    } catch (const std::exception&) {
        // Refused input.
    }
    return 0;
}
