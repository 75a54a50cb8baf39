// Faulting in the pages of a block just allocated, before it is filled.
//
// A loaded model is mostly memory that has never been written: each footprint array is a few
// pages taken fresh from the system. Writing them one by one costs a fault per 4 KiB page; one
// call that faults in the block's whole pages took a fifth to a third less time on the virtual
// machines measured (about 13 us per page before). Nothing changes in the block's contents:
// pages never written read as zero either way, pages already present are left as they are. The
// price is one system call per block (about 2.5 us) where the allocator hands back pages it
// already holds.
#pragma once

#include <cstddef>

namespace Spd {

// Faults in, writable, the whole pages inside [data, data + bytes): the pages it shares with the
// memory around it are not touched. Blocks of fewer than two whole pages are left alone (a call
// would cost more than the faults it saves). Only a request: where the system refuses it, the
// pages fault in as they are written.
void FaultInWholePages(void* data, size_t bytes);

} // namespace Spd
