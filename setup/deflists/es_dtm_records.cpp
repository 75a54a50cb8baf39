/*
 * Converts echosounder DTM records between two older byte layouts and the current one, driven by
 * tables of field moves. Each table serves both directions: an upgrade copies `from` to `to`, a
 * downgrade copies back. Flags are handled apart from the tables, because the 568-byte layout
 * spreads them over separate switches and the 768-byte layout holds fewer bits.
 */
#include "setup/deflists/es_dtm_records.h"

#include "setup/records/record_bytes.h"

#include <cstring>

using namespace setup_record;

namespace {

// One moved field: bytes [from, from + width) of the 568-byte record go to [to, to + width) of
// the current one.
struct Move {
    uint16_t to;
    uint16_t from;
    uint16_t width;
};

// Example: {8, 4, 4} moves bytes 4-7 to 8-11, since the current record keeps its layout version at
// 4. An entry changed here changes reading and writing of old blocks alike.
constexpr Move kMoves568[] = {
    {8, 4, 4},     {12, 304, 4},  {16, 20, 4},   {20, 61, 227}, {248, 288, 4}, {252, 292, 4}, {256, 296, 4},
    {260, 300, 4}, {264, 312, 8}, {272, 320, 8}, {280, 336, 8}, {288, 344, 8}, {296, 360, 8}, {304, 368, 8},
    {312, 384, 8}, {320, 396, 31}, {352, 428, 4}, {360, 432, 8}, {368, 440, 8}, {376, 448, 8}, {384, 456, 4},
    {388, 464, 4}, {392, 472, 8}, {400, 480, 8}, {408, 488, 4}, {412, 492, 4}, {416, 496, 4}, {424, 24, 8},
    {432, 32, 8},  {440, 504, 4}, {444, 508, 4}, {448, 536, 4}, {452, 540, 4}, {456, 560, 4}, {460, 564, 4},
    {464, 427, 1}, {465, 333, 1}, {466, 334, 1}, {467, 335, 1}, {468, 512, 20}, {528, 544, 4}, {536, 552, 8},
    {544, 44, 17},
};

// A switch of the 568-byte record (a positive int32, or a non-zero byte) and its flag bit.
struct Switch {
    uint16_t offset;
    uint32_t bit;
};
// Only on or off survives a round trip: a switch of 7 sets its bit and is written back as 1.
constexpr Switch kSwitches568[] = {
    {8, 0x1000}, {16, 0x2000}, {40, 0x4000}, {308, 0x4},  {328, 0x8},  {352, 0x10},
    {376, 0x20}, {392, 0x40},  {460, 0x8000}, {500, 0x80}, {532, 0x100},
};
constexpr uint16_t kByteSwitch568 = 332;
constexpr uint32_t kByteSwitchBit = 0x40000;
// Bits 0, 1, 16 and 17 are taken directly from the word at 12; none of them belongs to a switch.
constexpr uint32_t kKeptBits568 = 0x30003;

// The shift grows in steps of 40, from 0 for the field at 468 to 200 at the end, which is the size
// difference of 968 and 768.
constexpr Move kMoves768[] = {
    {468, 468, 20}, {528, 488, 4},  {536, 496, 8},  {544, 504, 17}, {564, 524, 20}, {624, 544, 20}, {684, 564, 20},
    {744, 584, 20}, {804, 604, 16}, {824, 624, 32}, {856, 656, 2},  {858, 658, 2},  {860, 660, 4},  {864, 664, 4},
    {868, 668, 4},  {872, 672, 4},  {876, 676, 1},  {964, 764, 4},
};
// Bits 0-8 and 12-19: those the 568-byte layout can express, plus 0x80000.
constexpr uint32_t kKeptBits768 = 0x000FF1FF;

void fill_minus_one(uint8_t* record, size_t offset, size_t bytes) { std::memset(record + offset, 0xFF, bytes); }

} // namespace

void sEsDtmDef::Init()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    nSize = sizeof(sEsDtmDef);
    nVersion = 2;
}

void InitEsDtmDef768(uint8_t* record)
{
    std::memset(record, 0, kEsDtmDefSize768);
    set_i32(record, 0, static_cast<int32_t>(kEsDtmDefSize768));
    set_u16(record, 4, 1);
}

void UpgradeEsDtmDef568(sEsDtmDef& target, const uint8_t* source)
{
    auto* t = reinterpret_cast<uint8_t*>(&target);
    std::memset(t, 0, sizeof target);
    copy_bytes(t, 0, source, 0, 4);
    set_i32(t, 4, 2);
    for (const Move& m : kMoves568) {
        copy_bytes(t, m.to, source, m.from, m.width);
    }
    // Bytes 488-527 have no source in either older layout; all bits set makes each int32 there -1.
    fill_minus_one(t, 488, 40);
    uint32_t flags = get_u32(source, 12) & kKeptBits568;
    for (const Switch& s : kSwitches568) {
        flags = get_i32(source, s.offset) > 0 ? (flags | s.bit) : (flags & ~s.bit);
    }
    flags = get_u8(source, kByteSwitch568) != 0 ? (flags | kByteSwitchBit) : (flags & ~kByteSwitchBit);
    set_u32(t, 960, flags);
}

void UpgradeEsDtmDef768(sEsDtmDef& target, const uint8_t* source)
{
    auto* t = reinterpret_cast<uint8_t*>(&target);
    std::memset(t, 0, sizeof target);
    copy_bytes(t, 0, source, 0, 468);
    set_i32(t, 4, 2);
    // The bulk copy also brought the gaps between fields; 247, 351, 356-359 and 420-423 are
    // cleared, as they are after a 568-byte upgrade.
    set_u8(t, 247, 0);
    set_u8(t, 351, 0);
    set_i32(t, 356, 0);
    set_i32(t, 420, 0);
    for (const Move& m : kMoves768) {
        copy_bytes(t, m.to, source, m.from, m.width);
    }
    fill_minus_one(t, 488, 40);
    set_u32(t, 960, get_u32(source, 760) & kKeptBits768);
}

int ConvertEsDtmDef968To568(uint8_t* target, const sEsDtmDef& source)
{
    const auto* s = reinterpret_cast<const uint8_t*>(&source);
    // Checked before the target is touched, so a refused record leaves the caller's buffer as
    // prepared.
    if (get_u16(s, 4) != 2) {
        return 1;
    }
    std::memset(target, 0, kEsDtmDefSize568);
    set_i32(target, 0, static_cast<int32_t>(kEsDtmDefSize568));
    for (const Move& m : kMoves568) {
        copy_bytes(target, m.from, s, m.to, m.width);
    }
    const uint32_t flags = source.dwFlags;
    set_u32(target, 12, flags & kKeptBits568);
    for (const Switch& sw : kSwitches568) {
        set_i32(target, sw.offset, (flags & sw.bit) != 0 ? 1 : 0);
    }
    set_u8(target, kByteSwitch568, (flags & kByteSwitchBit) != 0 ? 1 : 0);
    return 0;
}

int ConvertEsDtmDef968To768(uint8_t* target, const sEsDtmDef& source)
{
    const auto* s = reinterpret_cast<const uint8_t*>(&source);
    if (get_u16(s, 4) != 2) {
        return 1;
    }
    InitEsDtmDef768(target);
    // Starts at 8 to keep the size and version that InitEsDtmDef768 has just written.
    copy_bytes(target, 8, s, 8, 460);
    for (const Move& m : kMoves768) {
        copy_bytes(target, m.from, s, m.to, m.width);
    }
    set_u32(target, 760, source.dwFlags & kKeptBits768);
    return 0;
}
