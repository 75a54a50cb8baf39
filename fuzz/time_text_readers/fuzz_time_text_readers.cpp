// Feeds arbitrary bytes to every reader of dates, times, angles, coordinates and sentences,
// and to the archive form of the time value.
#include "foundation/text/coordinate_formats.h"
#include "foundation/text/coordinate_text.h"
#include "foundation/text/date_time_text.h"
#include "foundation/text/dms_text.h"
#include "foundation/text/text_fields.h"
#include "foundation/time/vexlo_time.h"
#include "serialization/byte_vector_archive.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

// Most results are dropped: what is tested is that each call returns. Only the last two blocks
// catch exceptions, so one thrown by an earlier call ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text(bytes.c_str()); // the readers take zero-terminated texts
    const CString classic(text.c_str());

    parse_date_text(text);
    parse_time_text(text);
    parse_dms(text);
    // The formatter gets whatever parse_dms made of the text, malformed or not.
    format_dms(parse_dms(text), 3, true);

    // Works on a copy, so classic reaches the later readers unchanged.
    CString editable(classic);
    double degrees = 0;
    if (ParseDegreesText(editable, degrees)) {
        FormatCoordinate(0, degrees, true, true);
    }
    sDegMinSec dms{};
    ParseDmsText(classic, dms, false);
    ParseLatitudeText(classic, degrees);
    ParseLongitudeText(classic, degrees);
    ScanDmsDegrees(text.c_str());

    SYSTEMTIME st{};
    double offset = 0;
    ParseIsoDateTime(text.c_str(), st, &offset);
    ParseDateYmd(text.c_str());
    ParseDateDmy(text.c_str());
    ParseDottedDate(text.c_str());
    TimeTextToSeconds(text.c_str());
    int32_t h = 0, m = 0, s = 0, f = 0;
    ParseClockText(text.c_str(), h, m, s, f);

    double number = 0;
    ExtractNumber(classic, number);
    VerifySentenceChecksum(classic);
    IsNumberText(text.c_str());
    char separator = 0;
    GuessSeparator(classic, separator);
    CStringArray fields;
    // The flags and positions come from the input's size, which leaves all the bytes to the text.
    // A size of 30 sets all three flags and gives field 2 and cut position 8.
    SplitText(classic, fields, ';', size % 2 == 0);
    SplitTextAtAny(classic, fields, ",; ", size % 3 == 0, size % 5 == 0);
    GetTextField(classic, static_cast<int32_t>(size % 7), ';');
    CutAtWord(classic, static_cast<int32_t>(size % 11));

    try {
        CVEXLOTime parsed(text);
        parsed.ToIsoExtendedString();
    } catch (const std::exception&) {
    }

    // The archive reads the whole input, including zero bytes and what follows them, where the
    // texts above stop at the first zero.
    Vexlo::ByteVector vector(data, data + size);
    Vexlo::ByteVectorArchive archive(vector);
    // Only the archive's exception is accepted here, while the text constructor above may fail
    // with any standard one. Formatting is reached only after a complete read.
    try {
        CVEXLOTime stored;
        stored.serialize_from(archive);
        stored.FormatTimeOfDay(6, ':');
    } catch (const Vexlo::IArchiveException&) {
    }
    return 0;
}
