#include "surveyconfig/setup_base.h"

namespace Vexlo::SurveyConfig {

void FailVersion(IArchive& archive, const std::string& class_text)
{
    const std::string message = class_text + " - Version unknown";
    archive.fail(7, message);
    // fail does not return; this keeps the promise should an archive break it.
    throw IArchiveException(7, message);
}

uint32_t ReadCount(IArchive& archive, uint64_t min_item_bytes)
{
    uint32_t count = 0;
    archive.read_uint32(count);
    const uint64_t left = archive.bytes_left();
    if (left != UINT64_MAX && min_item_bytes != 0 && count > left / min_item_bytes) {
        archive.fail(7, "Tried to serialize outside block");
    }
    return count;
}

} // namespace Vexlo::SurveyConfig
