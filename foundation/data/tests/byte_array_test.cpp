#include "foundation/data/byte_array.h"

#include "platform/mfc/exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

CByteArrayEx bytes(const char* text)
{
    return CByteArrayEx(CString(text));
}

std::vector<std::string> pieces(const CByteArrayExArray& array)
{
    std::vector<std::string> out;
    for (INT_PTR i = 0; i < array.GetSize(); ++i) {
        const CByteArrayEx& piece = array.GetAt(i);
        out.emplace_back(reinterpret_cast<const char*>(piece.GetData()), static_cast<size_t>(piece.GetSize()));
    }
    return out;
}

TEST(ByteArrayEx, Split)
{
    CByteArrayExArray array;
    EXPECT_EQ(array.Split(bytes("a,,b"), BYTE(',')), 2);
    EXPECT_EQ(pieces(array), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(array.Split(bytes(","), BYTE(',')), 0);
    EXPECT_EQ(array.Split(CByteArrayEx(), BYTE(',')), -1);
    EXPECT_EQ(array.GetSize(), 0);
    for (const char* source : {"a|b", "a;b"}) {
        EXPECT_EQ(array.Split(bytes(source), bytes("|;")), 2) << source;
        EXPECT_EQ(pieces(array), (std::vector<std::string>{"a", "b"}));
    }
    EXPECT_EQ(array.Split(bytes("aXYbXYc"), bytes("XY"), 0), 3);
    EXPECT_EQ(pieces(array), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(array.Split(bytes("a"), CByteArrayEx(), 0), -1);
}

TEST(ByteArrayEx, Searches)
{
    struct Case {
        const char* data;
        const char* sequence;
        INT_PTR start;
        int minimum;
        bool backward;
        INT_PTR expected;
    };
    const Case cases[] = {
        {"aXYb", "XY", 0, -1, false, 2},     {"aXYb", "XY", 0, -1, true, 1},   {"XYaaaaXY", "XY", 0, 5, false, 7},
        {"XYaaaaXY", "XY", 0, -1, false, 1}, {"aXYb", "XY", 4, -1, false, -1}, {"aX", "XY", 0, -1, false, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytes(c.data).FindSequence(bytes(c.sequence), c.start, c.minimum, c.backward), c.expected)
            << c.data << " " << c.start << " " << c.minimum << " " << c.backward;
    }
    EXPECT_EQ(bytes("abca").Find('a', 1, true), 3);
    EXPECT_EQ(bytes("abca").Find('a', 1, false), 3);
    EXPECT_EQ(bytes("abca").Find('a', 4, false), -1);
    EXPECT_EQ(bytes("abca").FindOneOf(bytes("xc"), 0), 2);
    EXPECT_EQ(bytes("abca").FindOneOf(CByteArrayEx(), 0), -1);
}

TEST(ByteArrayEx, HexTexts)
{
    CByteArrayEx a;
    a.FromHexText(CString("0aFF1"));
    EXPECT_TRUE(a == CByteArrayEx(reinterpret_cast<const BYTE*>("\x0a\xff"), 2));
    a.FromHexText(CString("zz"));
    ASSERT_EQ(a.GetSize(), 1);
    EXPECT_EQ(a[0], 0);

    const CByteArrayEx b(reinterpret_cast<const BYTE*>("\x01\xab\xff"), 3);
    CString out;
    b.ToHexText(out, 2, true);
    EXPECT_EQ(out, CString("0 0: 01 AB \n2 2: FF \n"));
    b.ToHexText(out, 0, false);
    EXPECT_EQ(out, CString("01ABFF"));
    // Twelve bytes: two-digit offsets in decimal and hexadecimal.
    CByteArrayEx twelve;
    twelve.SetSize(12);
    twelve.ToHexText(out, 10, true);
    EXPECT_EQ(out, CString(" 0 00: 00 00 00 00 00 00 00 00 00 00 \n10 0A: 00 00 \n"));
}

TEST(ByteArrayFifoSync, OrderErrorsAndLock)
{
    CByteArrayFifoSync queue;
    queue.AddHead(bytes("head"));
    queue.AddTail(bytes("tail"));
    EXPECT_TRUE(queue.RemoveHead() == bytes("head"));
    EXPECT_TRUE(queue.RemoveTail() == bytes("tail"));
    bool raised = false;
    try {
        queue.RemoveHead();
    } catch (CInvalidArgException* e) {
        e->Delete();
        raised = true;
    }
    EXPECT_TRUE(raised);
    // The failed removal released the lock: another thread can add.
    std::thread([&] { queue.AddTail(bytes("x")); }).join();
    EXPECT_EQ(queue.GetCount(), 1);
}

TEST(ByteArrayHelpers, CopiesAndReversal)
{
    CByteArray target;
    const BYTE data[] = {1, 2, 3};
    EXPECT_EQ(SetByteArrayData(target, nullptr, 3), 0);
    EXPECT_EQ(SetByteArrayData(target, data, 3), 3);
    EXPECT_EQ(AppendToByteArray(target, data, 2), 5);
    EXPECT_EQ(AppendToByteArray(target, nullptr, 2), 5);
    ReverseByteArray(target);
    EXPECT_TRUE(CByteArrayEx(target) == CByteArrayEx(reinterpret_cast<const BYTE*>("\x02\x01\x03\x02\x01"), 5));

    CPtrList list;
    int value = 42;
    list.AddTail(&value);
    CPtrList copies;
    EXPECT_EQ(CopyPtrListBuffers(copies, list, 0), 0);
    EXPECT_EQ(CopyPtrListBuffers(copies, list, sizeof value), 1);
    BYTE* copy = static_cast<BYTE*>(copies.GetHead());
    EXPECT_NE(static_cast<void*>(copy), static_cast<void*>(&value));
    EXPECT_EQ(std::memcmp(copy, &value, sizeof value), 0);
    delete[] copy;
}

} // namespace
