// The small lists: sub-lists of header records, the history, anchors and output definitions.
#include "setup/blocks/block_file.h"
#include "setup/headers/hdr_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/sub_lists.h"
#include "setup/tests/setup_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace setup_record;

TEST(HdrSubList, FillCopiesTheGivenSizeOfEachRecord)
{
    CHdrList headers;
    headers.AddRecord(230, 112, nullptr, -1);
    // Its 8 bytes are copied and the rest of the 200-byte element reads as zero, as byte 199 shows
    // below.
    headers.AddRecord(217, 8, "abcdefgh", -1); // shorter than the size asked for
    headers.AddRecord(230, 112, nullptr, -1);
    CHdrSubList sub(217, headers, 200);
    ASSERT_EQ(sub.GetCount(), 1);
    EXPECT_EQ(std::memcmp(sub.GetRecord(0), "abcdefgh", 8), 0);
    EXPECT_EQ(sub.GetRecord(0)[199], 0);
    EXPECT_EQ(sub.GetRecordSize(sub.GetRecord(0)), 200u);
    // Filling replaces the earlier contents: two records of type 230 and one of 217 give 3, not 4.
    sub.FillTwo(230, 217, headers, 112);
    EXPECT_EQ(sub.GetCount(), 3);
    // A type that no record has leaves the list empty instead of keeping the old elements.
    sub.Fill(999, headers, 4);
    EXPECT_TRUE(sub.IsEmpty());

    CHdrSubList keyed;
    for (int32_t k : {1, 2, 3}) {
        // Three int32 make a 12-byte element: k at offset 0, k x 10 at offset 4 and 7 at offset 8.
        const int32_t r[3] = {k, k * 10, 7};
        keyed.AddCopy(r, sizeof r);
    }
    const size_t offsets[2] = {0, 8};
    // With the last argument true, the key -1 matches any value, so the first element, whose k is
    // 1, is found through its 7 at offset 8.
    const int32_t keys[2] = {-1, 7};
    EXPECT_EQ(get_i32(keyed.FindByKeys(offsets, keys, 2, true), 0), 1);
    // Without that argument both keys must match exactly: k = 3 and 7 select the third element,
    // whose middle value is 30.
    const int32_t exact[2] = {3, 7};
    EXPECT_EQ(get_i32(keyed.FindByKeys(offsets, exact, 2), 4), 30);
    // Offset 12 is the element's size, so a key there would begin just behind its last byte.
    const size_t outside[1] = {12};
    EXPECT_EQ(keyed.FindByKeys(outside, exact, 1), nullptr); // never past an element
}

TEST(HisList, SlotsAndCounts)
{
    CHisList history;
    SYSTEMTIME t{2020, 5, 0, 17, 12, 30, 15, 250};
    history.SetEntry(5, 42, &t, FALSE);
    // Writing slot 5 again replaces its value but does not count twice: entry 0 holds the number
    // of slots in use, still 1.
    history.SetEntry(5, 43, &t, TRUE);
    EXPECT_EQ(history.GetEntry(0).nValue, 1);
    EXPECT_EQ(history.GetEntry(5).nValue, 43);
    EXPECT_EQ(history.GetEntry(5).tSecond.wMilliseconds, 250);
    // Slots 0 and 20 lie outside 1 to 19. Setting them changes nothing, whereas reading slot 20
    // throws, as checked below.
    history.SetEntry(0, 1, &t, FALSE);
    history.SetEntry(20, 1, &t, FALSE);
    EXPECT_EQ(history.GetEntry(0).nValue, 1);
    // Texts alone put a slot in use, so the count rises to 2; clearing slot 5 brings it back to 1.
    history.SetEntryTexts(7, "first", "second");
    EXPECT_EQ(history.GetEntry(0).nValue, 2);
    EXPECT_STREQ(history.GetEntry(7).szSecond, "second");
    history.ClearEntry(5);
    EXPECT_EQ(history.GetEntry(0).nValue, 1);
    bool threw = false;
    try {
        history.GetEntry(20);
    } catch (CException* e) {
        threw = true;
        // MFC exceptions are caught by pointer, and the catcher releases them with Delete.
        e->Delete();
    }
    EXPECT_TRUE(threw);

    CMemFile file;
    // The test writes this leading int32 itself; WriteBlock adds 8 bytes and 20 slots of 564
    // bytes, 11292 bytes in all.
    const int32_t count = 1;
    file.Write(&count, sizeof count);
    history.WriteBlock(file);
    EXPECT_EQ(file.GetLength(), 4u + 8u + 20u * 564u);
    CHisList back;
    // The file is not rewound after writing, so ReadBlock has to find its block on its own. It
    // returns 35 here and 8 for the older form in the next test.
    EXPECT_EQ(back.ReadBlock(file), 35);
    EXPECT_EQ(back.GetEntry(0).nValue, 1);
    EXPECT_STREQ(back.GetEntry(7).szFirst, "first");
}

TEST(HisList, OlderBlockConverts)
{
    SETUP_REQUIRE_FIXTURES();
    CFile file(setup_test::Fixture("history_old.set").c_str(), CFile::modeRead);
    CHisList history;
    EXPECT_EQ(history.ReadBlock(file), 8);
    EXPECT_EQ(history.GetEntry(0).nValue, 1); // slot 25 is outside 1 to 19
    const sHisEntry& e = history.GetEntry(3);
    EXPECT_EQ(e.nSet, 0);
    EXPECT_EQ(e.nSlot, 3);
    EXPECT_EQ(e.nValue, 99);
    EXPECT_STREQ(e.szSecond, "note");
    EXPECT_STREQ(e.szFirst, "");
    EXPECT_EQ(e.tFirst.wYear, 2001);
    EXPECT_EQ(e.tSecond.wMilliseconds, 7);
}

TEST(AnchorDefList, OlderRecordsAndEquality)
{
    SETUP_REQUIRE_FIXTURES();
    CFile file(setup_test::Fixture("anchors_old.set").c_str(), CFile::modeRead);
    // Unlike the history, the anchors are read from the current position, so the file is first
    // moved to block 29.
    ASSERT_TRUE(SeekFileBlock(file, 29));
    CAnchorDefList anchors;
    ASSERT_EQ(anchors.ReadBlock(file), 1);
    const sAnchorDef* a = anchors.Find(12);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::strlen(a->szName), 49u);
    EXPECT_EQ(a->anValues[0], 5);
    EXPECT_EQ(a->anValues[7], 12);
    EXPECT_EQ(get_f64(a->abyDoubles, 0), 1.5);
    // get_f64 takes a byte offset: 40 is the sixth double, 1.5 + 5 = 6.5.
    EXPECT_EQ(get_f64(a->abyDoubles, 40), 6.5);
    EXPECT_FALSE(CAnchorDefList::HasAnchorData(*a));
    EXPECT_EQ(anchors.Find(0), nullptr);

    CAnchorDefList copy(anchors);
    EXPECT_TRUE(copy.IsEqual(anchors));
    // Changing one count in the copy makes the lists differ, so the copy has its own records. The
    // same count turns HasAnchorData from false to true.
    static_cast<sAnchorDef*>(copy.GetHead())->anCounts2[6] = 1;
    EXPECT_TRUE(copy.IsDifferent(anchors));
    EXPECT_TRUE(CAnchorDefList::HasAnchorData(*static_cast<sAnchorDef*>(copy.GetHead())));
}

TEST(OutputDefs, VersionsOfTheFileForm)
{
    struct Case {
        uint8_t version;
        int32_t kind;
        ULONGLONG consumed;
    };
    // Version 1 reads its byte and four int32, 17 bytes. Version 0 reads one int32 less, 13 bytes,
    // and sets the kind to 0. Version 7 is unknown: only the byte is consumed and the preset 99
    // stays.
    for (const Case c : {Case{1, 4, 17}, Case{0, 0, 13}, Case{7, 99, 1}}) {
        CMemFile file;
        file.Write(&c.version, 1);
        const int32_t v[4] = {1, 2, 3, 4};
        file.Write(v, sizeof v);
        file.SeekToBegin();
        COutputDef d;
        d.m_nKind = 99;
        d.Read(file, TRUE);
        EXPECT_EQ(d.m_nKind, c.kind) << int(c.version);
        EXPECT_EQ(file.GetPosition(), c.consumed);
    }

    COutputDefList list;
    // Element 0 keeps its defaults, so the round trip also covers an element that was not set.
    list.SetSize(2);
    list[1].m_nKey = 8;
    list[1].m_nKind = 3;
    CMemFile file;
    list.WriteToFile(file);
    file.SeekToBegin();
    COutputDefList back;
    EXPECT_EQ(back.ReadFromFile(file, TRUE), 2);
    EXPECT_TRUE(back.IsEqual(list));
    EXPECT_EQ(back.Find(8)->m_nKind, 3);

    // A count beyond what the file holds is refused before anything is reserved.
    CMemFile damaged;
    const uint8_t version = 2;
    const int32_t count = 0x7FFFFFFF;
    damaged.Write(&version, 1);
    damaged.Write(&count, 4);
    damaged.SeekToBegin();
    bool threw = false;
    try {
        back.ReadFromFile(damaged, TRUE);
    } catch (CException* e) {
        threw = true;
        e->Delete();
    }
    EXPECT_TRUE(threw);
}

TEST(OutputDefs, ArchiveFormAndShortArchives)
{
    COutputDefList list;
    list.SetSize(1);
    list[0].m_nKey = 5;
    CMemFile file;
    {
        // The inner scope ends the archive, which flushes its buffer; the length is checked only
        // after that.
        CArchive ar(&file, CArchive::store);
        list.Serialize(ar);
    }
    // A 2-byte count, then for the one element a 4-byte zero word and 16 bytes of fields.
    ASSERT_EQ(file.GetLength(), 2u + 20u);
    uint8_t stored[22];
    file.SeekToBegin();
    file.Read(stored, sizeof stored);
    EXPECT_EQ(get_i32(stored, 2), 0); // the word before each element (an object pointer once) is zero
    EXPECT_EQ(get_i32(stored, 6), 5);
    file.SeekToBegin();
    COutputDefList back;
    {
        CArchive ar(&file, CArchive::load);
        back.Serialize(ar);
    }
    EXPECT_EQ(back[0].m_nKey, 5);

    // The count says a million elements, the archive holds one: end of file, nothing reserved.
    CMemFile damaged;
    {
        CArchive ar(&damaged, CArchive::store);
        // A count this large does not fit the 16-bit form, so MFC writes the marker 0xFFFF and
        // then a 32-bit count. The five int32 that follow are the 20 bytes of one element.
        ar.WriteCount(1000000);
        const int32_t v[5] = {};
        ar.Write(v, sizeof v);
    }
    damaged.SeekToBegin();
    bool threw = false;
    try {
        CArchive ar(&damaged, CArchive::load);
        back.Serialize(ar);
    } catch (CArchiveException* e) {
        // The cause is read before Delete, which ends the life of the exception object.
        threw = e->m_cause == CArchiveException::endOfFile;
        e->Delete();
    }
    EXPECT_TRUE(threw);
}

} // namespace
