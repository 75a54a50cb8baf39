// Grid lock files: the input is the lock file's content, read for its owner line.
#include "../grid_formats/scratch_file.h"

#include "recording/grid5_writer/grid_lock_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz_scratch::write(data, size);
    Vexlo::Grid5::grid_lock_owner owner;
    Vexlo::Grid5::grid_lock_file::read_owner(path, owner);
    return 0;
}
