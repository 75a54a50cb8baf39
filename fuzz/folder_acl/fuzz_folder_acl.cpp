// A folder's ACL as its extended attribute holds it: any bytes are read or refused with a reason,
// what is read holds only known entries, and judging who may write never fails.
#include "tools/host_simulator/folder_acl.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<host_sim::AclEntry> entries;
    std::string error;
    const bool read = host_sim::ParseAcl(data, size, entries, error);
    // A refusal says why and keeps no entry; what is read is every entry of the bytes, each of a
    // known kind with known permission bits.
    if (!read && (error.empty() || !entries.empty())) {
        __builtin_trap();
    }
    if (read && entries.size() != (size - 4) / 8) {
        __builtin_trap();
    }
    for (const host_sim::AclEntry& e : entries) {
        if (e.permissions > 7 || (e.tag & (e.tag - 1)) != 0 || e.tag > 0x20) {
            __builtin_trap();
        }
    }
    for (bool base : {false, true}) {
        (void)host_sim::AclWriter(entries, 1000, 1000, 1000, 1000, base);
        (void)host_sim::AclWriter(entries, 0, 0, static_cast<gid_t>(-1), 0, base);
    }
    return 0;
}
