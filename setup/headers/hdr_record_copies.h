// Working copies of the header records of one type, as the upgrade steps take them before they
// rebuild and remove the originals.
#pragma once

#include "setup/headers/hdr_list.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace hdr_copies {

struct Copied {
    std::vector<uint8_t> data; // padded with zeros to the requested size
    int32_t link;
};

inline std::vector<Copied> copies_of(const CHdrList& list, int32_t rec_id, uint32_t size)
{
    std::vector<Copied> out;
    for (POSITION p = list.GetHeadPosition(); p;) {
        const sHdrEntry* e = list.GetNextEntry(p);
        if (e->RecId == rec_id) {
            Copied c{std::vector<uint8_t>(size, 0), e->Link};
            if (e->pData) {
                std::memcpy(c.data.data(), e->pData, std::min(size, e->Size));
            }
            out.push_back(std::move(c));
        }
    }
    return out;
}

inline void remove_all(CHdrList& list, int32_t rec_id)
{
    while (list.RemoveRecord(rec_id, 1)) {
    }
}

} // namespace hdr_copies
