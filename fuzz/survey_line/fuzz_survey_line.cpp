// Reads a stored survey line from arbitrary bytes and runs the editing and lookup operations on
// whatever was accepted: none may crash, hang or fill memory, whatever the coordinates, KPs and
// flags hold (NaN, infinities, huge values, types that do not match the section count). The
// first byte steers the operations' arguments; the rest is the stored line. A rejected line must
// throw the archive exception and nothing else; an accepted one must write and read back.
#include "serialization/byte_vector_archive.h"
#include "session/survey_line.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fuzz_survey_line {

void exercise(Vexlo::CSurveyLine& line, uint8_t steer)
{
    using Vexlo::CSection;
    const auto n = static_cast<int32_t>(line.sections.size());
    if (steer & 1) {
        line.flags &= ~Vexlo::LINE_FULL_SEARCH;
    }
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    for (const CSection& s : std::vector<CSection>(line.sections)) {
        for (double kp : {s.start.kp, s.end.kp, (s.start.kp + s.end.kp) / 2.0, s.end.kp + 50.0, s.start.kp - 50.0}) {
            if (line.GetPositionAtKp(kp, steer & 2 ? 5.0 : 0.0, x, y, &z)) {
                (void)line.GetSectionValueAt(x + 1.0, y - 1.0);
                line.CheckOffLine(x + 3.0, y, 2.0);
            }
        }
        CSection probe = s;
        (void)probe.GetSide(s.end.x + 1.0, s.end.y + 1.0);
        (void)probe.GetBearingToGo(s.start.x - 1.0, s.start.y);
        (void)probe.GetHeightDifference(s.start.x, s.start.y, 1.0);
        (void)probe.GetDistance3D(s.end.x, s.end.y, 0.0);
        CSection copy;
        copy.MakeOffsetCopy(s, 10.0, steer & 4 ? 3.0 : 0.0, (steer & 8) != 0);
        std::vector<CSection> pieces;
        const double length = s.geometry.horizontal_length;
        // Pieces of a fiftieth of the section, and a split that only a refusal can answer.
        (void)s.Subdivide(pieces, std::isfinite(length) ? std::max(length / 50.0, 0.1) : 10.0);
        if (length > 1e5) {
            (void)s.Subdivide(pieces, 0.1);
        }
    }
    line.Reverse((steer & 16) != 0);
    line.Reverse(true);
    if (n > 0) {
        line.ExtendStraight(25.0);
        line.SetKpRange(0.0, 1000.0);
        line.SetStartKp(-10.0);
        (void)line.DeleteSections(steer % (n + 1), 1 + (steer >> 5), (steer & 2) != 0);
        Vexlo::sSectionDef definition;
        (void)line.GetSectionDefinition(0, definition);
        line.MakeNorthSouthLine(40.0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_survey_line;
    if (size == 0) {
        return 0;
    }
    Vexlo::ByteVector bytes(data + 1, data + size);
    Vexlo::ByteVectorArchive archive(bytes);
    Vexlo::CSurveyLine line;
    try {
        line.serialize_from(archive);
    } catch (const Vexlo::IArchiveException&) {
        return 0;
    }
    Vexlo::ByteVector out;
    {
        Vexlo::ByteVectorArchive writer(out);
        line.serialize_to(writer, 6);
    }
    Vexlo::CSurveyLine back;
    Vexlo::ByteVectorArchive reader(out);
    try {
        back.serialize_from(reader);
    } catch (const Vexlo::IArchiveException&) {
        std::abort();
    }
    if (back.sections.size() != line.sections.size()) {
        std::abort();
    }
    exercise(line, data[0]);
    return 0;
}
