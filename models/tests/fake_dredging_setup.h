// A database setup for the dredging tests: header records by record id and node definitions
// as raw bytes, answered as the setup's lists answer.
#pragma once

#include "models/dredging/dredging_setup_records.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

namespace dredging_test {

// The width written is that of T, so an int literal fills four bytes and a double eight. There is
// no bounds check: the caller must keep offset plus that width inside the record. memcpy allows
// unaligned offsets.
template <typename T>
void put(uint8_t* record, size_t offset, T value)
{
    std::memcpy(record + offset, &value, sizeof value);
}

// T has to be trivially copyable, because its memory is copied as it stands, padding included.
template <typename T>
std::vector<uint8_t> bytes_of(const T& record)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(p, p + sizeof record);
}

class FakeSetup : public Vexlo::Dredging::IDredgingSetupRecords {
public:
    std::vector<std::vector<uint8_t>> HeaderRecords(int32_t rec_id, size_t size) const override
    {
        std::vector<std::vector<uint8_t>> out;
        const auto found = records.find(rec_id);
        if (found != records.end()) {
            // Each record is taken by value, so fitting it to the requested size, by zero-filling
            // or cutting its end, leaves the stored one unchanged.
            for (std::vector<uint8_t> r : found->second) {
                r.resize(size, 0);
                out.push_back(r);
            }
        }
        return out;
    }
    const uint8_t* FindNodeByLink(int32_t link) const override
    {
        for (const auto& n : nodes) {
            int32_t v;
            std::memcpy(&v, n.data() + 4, 4);
            // Links of zero or less find nothing, otherwise link 0 would match a zero-filled node.
            // The first match wins.
            if (link > 0 && v == link) {
                return n.data();
            }
        }
        return nullptr;
    }
    const uint8_t* FindReferenceNode(int32_t object) const override
    {
        for (const auto& n : nodes) {
            int32_t o;
            double d[3];
            std::memcpy(&o, n.data() + 80, 4);
            std::memcpy(d, n.data() + 88, 24);
            // An object may have several nodes; the one wanted has zero in all three doubles at
            // offset 88.
            if (object > 0 && o == object && d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0) {
                return n.data();
            }
        }
        return nullptr;
    }

    std::map<int32_t, std::vector<std::vector<uint8_t>>> records;
    // The find methods return pointers into this vector, so adding nodes can invalidate earlier
    // results.
    std::vector<std::array<uint8_t, 128>> nodes;
};

} // namespace dredging_test
