// A set-up file's header records from outside (block 33 or the old block 1): read in every
// upgrade mode, then the queries that decode what the records carry (BLOBs, shapes, WKT).
#include "foundation/units/units_library.h"
#include "fuzz/setup_hdr_exercise.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/sys_def_list.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    for (int mode : {0, 1, 2}) {
        std::vector<uint8_t> bytes(data, data + size);
        CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()), 0);
        CHdrList list;
        try {
            list.ReadBlock(file, FALSE, mode);
            ExerciseHeaderList(list);
            CMemFile out;
            list.WriteBlock(out, 0);
        } catch (CException* e) {
            e->Delete();
        } catch (const std::exception&) {
            // A metadata version text that is no number.
        }
    }
    SetUnit(1);
    SetAngUnit(1);
    return 0;
}
