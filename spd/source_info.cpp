/*
 * Stores lists of small items under four nested keys, saves and loads that tree, and walks it as
 * flat records. AddSourceInfo and the loading half of Serialize fill the same nested map, which
 * ContainerIterator reads through a pointer. The container must therefore outlive its iterator,
 * and after a load, which clears the map, First has to be called before Next.
 */
#include "spd/source_info.h"

#include "spd/record.h"

namespace FootPrintInfo {

// Registered under its own short name, as the files' readers know it.
CObject* Container::CreateObject()
{
    return new Container;
}
CRuntimeClass* Container::GetThisClass()
{
    // A local static is built on the first call, so the registration below does not depend on the
    // order in which other static objects are set up.
    static CRuntimeClass record{"Container", static_cast<int>(sizeof(Container)), 1, Container::CreateObject,
                                CObject::GetThisClass()};
    return &record;
}
CRuntimeClass* Container::GetRuntimeClass() const
{
    return Container::GetThisClass();
}
static const AFX_CLASSINIT spd_source_info_class_init(Container::GetThisClass());

namespace {
constexpr const char* kSourceInfoTag = "PipeMarker::SourceInfo";
// A key and a count of the next level.
constexpr uint32_t kGroupBytes = 8;
// The least an item takes in the file: two bytes of value and one of second.
constexpr uint32_t kItemBytes = 3;
} // namespace

void Container::AddSourceInfo(const sSourceInfoRecord& record, uint8_t second_value)
{
    // Missing levels are created on the way down. Items under the same four keys are appended,
    // duplicates included, and only the low 16 bits of the value are kept.
    m_SourceInfo[record.first][record.second][record.third][record.fourth].push_back(
        {static_cast<uint16_t>(record.value), second_value});
}

void Container::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint8_t>(1) << static_cast<int32_t>(m_SourceInfo.size());
        for (const auto& [k1, level2] : m_SourceInfo) {
            // Each level writes its key and then the count of the level below, the order in which
            // the loading loops read them.
            ar << static_cast<int32_t>(k1) << static_cast<int32_t>(level2.size());
            for (const auto& [k2, level3] : level2) {
                ar << k2 << static_cast<int32_t>(level3.size());
                for (const auto& [k3, level4] : level3) {
                    ar << k3 << static_cast<int32_t>(level4.size());
                    for (const auto& [k4, list] : level4) {
                        ar << k4 << static_cast<int32_t>(list.size());
                        for (const sSourceInfoItem& item : list) {
                            ar << item.value << item.second;
                        }
                    }
                }
            }
        }
        return;
    }
    // Cleared before the version is checked, so a refused version leaves the container empty and a
    // record cut short leaves the lists read up to then.
    m_SourceInfo.clear();
    uint8_t version = 0;
    ar >> version;
    if (version != 1) {
        Spd::ThrowBadSchema(ar, kSourceInfoTag);
    }
    const int32_t n1 = Spd::ReadCount(ar, kSourceInfoTag, kGroupBytes);
    for (int32_t i1 = 0; i1 < n1; ++i1) {
        int32_t k1 = 0;
        ar >> k1;
        const int32_t n2 = Spd::ReadCount(ar, kSourceInfoTag, kGroupBytes);
        for (int32_t i2 = 0; i2 < n2; ++i2) {
            int32_t k2 = 0;
            ar >> k2;
            const int32_t n3 = Spd::ReadCount(ar, kSourceInfoTag, kGroupBytes);
            for (int32_t i3 = 0; i3 < n3; ++i3) {
                int32_t k3 = 0;
                ar >> k3;
                const int32_t n4 = Spd::ReadCount(ar, kSourceInfoTag, kGroupBytes);
                for (int32_t i4 = 0; i4 < n4; ++i4) {
                    uint32_t k4 = 0;
                    ar >> k4;
                    const int32_t n5 = Spd::ReadCount(ar, kSourceInfoTag, kItemBytes);
                    // Sized in one go, which is reasonable only because ReadCount has already
                    // compared n5 with the bytes left.
                    SourceInfoList list(static_cast<size_t>(n5));
                    for (sSourceInfoItem& item : list) {
                        ar >> item.value >> item.second;
                    }
                    // A fourth-level key met again under the same upper keys keeps its first list.
                    m_SourceInfo[static_cast<int8_t>(k1)][k2][k3].emplace(k4, std::move(list));
                }
            }
        }
    }
}

// ---- iterator ------------------------------------------------------------------------------

ContainerIterator::ContainerIterator(const Container& container) : m_map(&container.Map())
{
    First();
}

bool ContainerIterator::descend_from(int level)
{
    // Takes the first entry of every level below `level` and the first item of the list.
    if (level <= 1) {
        // Only the first level is tested against its end here, because Next advances m_it1 without
        // a test; it has tested the deeper iterators before calling.
        if (m_it1 == m_map->end() || m_it1->second.empty()) {
            return false;
        }
        m_it2 = m_it1->second.begin();
    }
    if (level <= 2) {
        if (m_it2->second.empty()) {
            return false;
        }
        m_it3 = m_it2->second.begin();
    }
    if (level <= 3) {
        if (m_it3->second.empty()) {
            return false;
        }
        m_it4 = m_it3->second.begin();
    }
    m_item = 0;
    return !m_it4->second.empty();
}

bool ContainerIterator::First()
{
    m_it1 = m_map->begin();
    m_atEnd = !descend_from(1);
    return !m_atEnd;
}

bool ContainerIterator::Next(sSourceInfoRecord& record, uint8_t& second_value)
{
    if (m_atEnd) {
        return false;
    }
    // Copies out the current item before moving on, so m_item and the four iterators always stand
    // on the record that the next call will return.
    const sSourceInfoItem& item = m_it4->second[m_item];
    record.first = m_it1->first;
    record.second = m_it2->first;
    record.third = m_it3->first;
    record.fourth = m_it4->first;
    record.value = item.value;
    second_value = item.second;
    if (++m_item < m_it4->second.size()) {
        return true;
    }
    // Moves like an odometer: the deepest level with an entry left advances, and descend_from
    // resets what lies below it. For level 4 that is only m_item.
    if (++m_it4 != m_it3->second.end()) {
        m_atEnd = !descend_from(4);
    } else if (++m_it3 != m_it2->second.end()) {
        m_atEnd = !descend_from(3);
    } else if (++m_it2 != m_it1->second.end()) {
        m_atEnd = !descend_from(2);
    } else {
        ++m_it1;
        m_atEnd = !descend_from(1);
    }
    // True even if the move has just reached the end, since this call did fill in a record; the
    // following call returns false.
    return true;
}

} // namespace FootPrintInfo
