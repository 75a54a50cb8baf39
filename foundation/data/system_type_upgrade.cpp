#include "foundation/data/system_type_upgrade.h"

#include <cstring>
#include <map>

namespace {

int32_t read_i32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void write_i32(uint8_t* p, int32_t v)
{
    std::memcpy(p, &v, sizeof v);
}

struct Replacement {
    int32_t code;
    int32_t category; // 0: leave the category as it is
};

// Retired four-digit (and their six-digit forms) codes and where they went.
const std::map<int32_t, Replacement>& retired_codes()
{
    static const std::map<int32_t, Replacement> table = [] {
        std::map<int32_t, Replacement> t;
        struct Row { int32_t old_code; int32_t new_code; int32_t category; };
        const Row rows[] = {
            {1010, 310001, 31}, {1054, 310002, 31}, {1055, 300001, 30}, {1056, 300002, 30},
            {1057, 300003, 30}, {1058, 300004, 30}, {1064, 310003, 31}, {1066, 310004, 31},
            {1069, 310005, 31}, {1070, 310006, 31}, {1071, 310007, 31}, {1073, 310008, 31},
            {1081, 310009, 31}, {1082, 310010, 31}, {1084, 310011, 31}, {1085, 310012, 31},
            {1086, 310013, 31}, {1087, 310014, 31}, {1088, 310015, 31}, {1089, 300005, 30},
            {1090, 310016, 31}, {1091, 310017, 31}, {1092, 310018, 31}, {1093, 310019, 31},
            {1094, 310020, 31}, {1096, 300007, 30}, {1097, 310022, 31},
        };
        for (const Row& r : rows) {
            t[r.old_code] = {r.new_code, r.category};
            // The six-digit form of the same code: 10NN -> 1000NN.
            t[r.old_code + (r.old_code / 100) * 9900] = {r.new_code, r.category};
        }
        t[100083] = {310006, 31};
        t[100072] = {312001, 0};
        return t;
    }();
    return table;
}

} // namespace

bool UpgradeSystemTypeCode(uint8_t* record)
{
    using namespace system_type_record;
    if (!record) {
        return false;
    }
    if (record[k_layout_version_offset] >= 1) {
        return true;
    }
    int32_t code = read_i32(record + k_type_code_offset);
    const auto& table = retired_codes();
    if (const auto it = table.find(code); it != table.end()) {
        code = it->second.code;
        if (it->second.category != 0) {
            write_i32(record + k_category_offset, it->second.category);
        }
    }
    if (code >= 0 && code < 10000) {
        // Group CC and number NN of a four-digit code become CC * 10000 + NN. A negative code
        // is no four-digit code (and the widening would overflow for large ones): it stays.
        code = code + (code / 100) * 9900;
    }
    write_i32(record + k_type_code_offset, code);
    return false;
}

bool RemapSystemTypeCodes(uint8_t* records, size_t count, size_t record_size)
{
    using namespace system_type_record;
    static const std::map<int32_t, int32_t> successors = {
        {200188, 200057}, {180083, 180076}, {120245, 120231}, {50203, 50185}, {30181, 30169},
    };
    if (!records || record_size < k_min_size) {
        return false;
    }
    bool changed = false;
    for (size_t i = 0; i < count; ++i) {
        uint8_t* rec = records + i * record_size;
        if (const auto it = successors.find(read_i32(rec + k_type_code_offset)); it != successors.end()) {
            write_i32(rec + k_type_code_offset, it->second);
            changed = true;
        }
    }
    return changed;
}
