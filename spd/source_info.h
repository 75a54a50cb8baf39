// The pipe-marker source information of a ping: lists of small items under four nested keys.
//
// Record (registered as "Container"), version uint8 1: int32 n1, then per first-level key:
//   int32 key (the int8 key sign-extended), int32 n2, per second-level key: int32 key, int32 n3,
//   per third-level key: int32 key, int32 n4, per fourth-level key: uint32 key, int32 n5, then
//   n5 items of uint16 value and uint8 second value. Keys ascend at every level; an empty
//   container is the 5 bytes 01 00 00 00 00. Loading keeps the stored keys of every level, so
//   a round trip gives the same container.
#pragma once

#include "platform/mfc/archive.h"

#include <cstdint>
#include <map>
#include <vector>

namespace FootPrintInfo {

struct sSourceInfoItem {
    uint16_t value = 0;
    uint8_t second = 0;
    bool operator==(const sSourceInfoItem&) const = default;
};

struct sSourceInfoRecord {
    int8_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
    uint32_t fourth = 0;
    uint32_t value = 0; // the uint16 value in a 32-bit field
};

using SourceInfoList = std::vector<sSourceInfoItem>;
using SourceInfoLevel4 = std::map<uint32_t, SourceInfoList>;
using SourceInfoLevel3 = std::map<int32_t, SourceInfoLevel4>;
using SourceInfoLevel2 = std::map<int32_t, SourceInfoLevel3>;
using SourceInfoMap = std::map<int8_t, SourceInfoLevel2>;

class Container : public CObject {
    DECLARE_SERIAL(Container)
public:
    Container() = default;
    Container(const Container& other) = default;
    Container& operator=(const Container& other) = default;
    Container(Container&& other) noexcept = default;
    Container& operator=(Container&& other) noexcept = default;
    ~Container() override = default;
    void Serialize(CArchive& ar) override;

    void RemoveAll() { m_SourceInfo.clear(); }
    void AddSourceInfo(const sSourceInfoRecord& record, uint8_t second_value);
    const SourceInfoMap& Map() const { return m_SourceInfo; }
    bool operator==(const Container& other) const { return m_SourceInfo == other.m_SourceInfo; }

private:
    SourceInfoMap m_SourceInfo;
};

// Walks the items in key order. Positioning stops at an empty level or list, as does advancing
// past the end of a branch into one.
class ContainerIterator {
public:
    explicit ContainerIterator(const Container& container);
    virtual ~ContainerIterator() = default;
    bool First();
    bool Next(sSourceInfoRecord& record, uint8_t& second_value);

private:
    bool descend_from(int level);

    const SourceInfoMap* m_map;
    SourceInfoMap::const_iterator m_it1;
    SourceInfoLevel2::const_iterator m_it2;
    SourceInfoLevel3::const_iterator m_it3;
    SourceInfoLevel4::const_iterator m_it4;
    size_t m_item = 0;
    bool m_atEnd = true;
};

} // namespace FootPrintInfo
