#include "spd2/file/file_format.h"

namespace Vexlo::Spd2 {

std::string FileFormat::PacketText(uint32_t, const void*) const
{
    return "Format View not implemented for this record yet";
}

} // namespace Vexlo::Spd2
