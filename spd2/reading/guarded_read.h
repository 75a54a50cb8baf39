// The file object's reads report bad stored bytes by throwing the archive's exception; the
// reading side answers false for them instead, as for a missing record.
#pragma once

#include <exception>

namespace Vexlo::Spd2 {

template <class Read> bool ReadGuarded(Read&& read)
{
    try {
        return read();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace Vexlo::Spd2
