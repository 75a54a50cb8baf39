/*
 * Turns an unknown version or an impossible element count into an archive failure before a reader
 * builds anything from it.
 */
#include "surveyconfig/setup_base.h"

namespace Vexlo::SurveyConfig {

void FailVersion(IArchive& archive, const std::string& class_text)
{
    const std::string message = class_text + " - Version unknown";
    archive.fail(7, message);
    // fail does not return; this keeps the promise should an archive break it.
    throw IArchiveException(7, message);
}

namespace {

void check_count(IArchive& archive, int64_t count, uint64_t min_item_bytes)
{
    const uint64_t left = archive.bytes_left();
    // Dividing the bytes left cannot overflow as multiplying the count could: with 130 bytes left
    // and 65 per item, 2 passes and 3 fails. Negative counts are caught before the cast to
    // unsigned.
    if (count < 0 || (left != UINT64_MAX && min_item_bytes != 0 && static_cast<uint64_t>(count) > left / min_item_bytes)) {
        archive.fail(7, "Tried to serialize outside block");
    }
}

} // namespace

uint32_t ReadCount(IArchive& archive, uint64_t min_item_bytes)
{
    uint32_t count = 0;
    archive.read_uint32(count);
    check_count(archive, count, min_item_bytes);
    return count;
}

int32_t ReadSignedCount(IArchive& archive, uint64_t min_item_bytes)
{
    int32_t count = 0;
    archive.read_int32(count);
    check_count(archive, count, min_item_bytes);
    return count;
}

} // namespace Vexlo::SurveyConfig
