/*
 * Exercises the array, list and map classes through their editing calls and their archive form.
 * For the latter a container is stored with store() and compared with expected bytes, or filled
 * through load() and inspected. The order of elements is part of what is checked: contents() turns
 * an array into a vector, a list is walked by position in both directions, and for maps the stored
 * bytes fix the order of the buckets. Misuse must raise an exception, which is read through
 * thrown_cause.
 */
#include "platform/mfc/collections.h"

#include "archive_io.h"
#include "test_classes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

template <class A>
std::vector<int> contents(const A& a)
{
    std::vector<int> out;
    for (INT_PTR i = 0; i < a.GetSize(); ++i) {
        out.push_back(static_cast<int>(a[i]));
    }
    return out;
}

TEST(Containers, ArrayEditing)
{
    CArray<int> a;
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.Add(1), 0);
    EXPECT_EQ(a.Add(2), 1);
    a.SetAtGrow(4, 5); // grows with zeros
    EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 0, 0, 5}));
    a.InsertAt(1, 9, 2);
    EXPECT_EQ(contents(a), (std::vector<int>{1, 9, 9, 2, 0, 0, 5}));
    a.InsertAt(9, 7); // past the end: grows first
    EXPECT_EQ(contents(a), (std::vector<int>{1, 9, 9, 2, 0, 0, 5, 0, 0, 7}));
    a.RemoveAt(1, 5);
    EXPECT_EQ(contents(a), (std::vector<int>{1, 5, 0, 0, 7}));
    CArray<int> b;
    b.Add(8);
    // Append returns the index of the first added element, which is the old size.
    EXPECT_EQ(a.Append(b), 5);
    a.InsertAt(0, &b);
    EXPECT_EQ(contents(a), (std::vector<int>{8, 1, 5, 0, 0, 7, 8}));
    // Here the source is the array that grows, so its elements must survive a move to larger
    // storage; the size goes from 7 to 14.
    EXPECT_EQ(a.Append(a), 7); // appending itself
    EXPECT_EQ(a.GetUpperBound(), 13);
    a.ElementAt(0) = 3;
    a[1] += 1;
    EXPECT_EQ(a.GetAt(0) * 10 + a.GetAt(1), 32);
    a.SetSize(2);
    b.Copy(a);
    EXPECT_EQ(contents(b), (std::vector<int>{3, 2}));

    const auto bad = [](const std::function<void()>& fn) { return thrown_cause<CInvalidArgException>(fn); };
    // The array holds two elements here. RemoveAt(1, 2) would reach past the end, and an insertion
    // of 0 elements is refused as well.
    EXPECT_EQ(bad([&] { a.GetAt(2); }), 0);
    EXPECT_EQ(bad([&] { a[-1]; }), 0);
    EXPECT_EQ(bad([&] { a.SetAt(5, 1); }), 0);
    EXPECT_EQ(bad([&] { a.RemoveAt(1, 2); }), 0);
    EXPECT_EQ(bad([&] { a.SetSize(-1); }), 0);
    EXPECT_EQ(bad([&] { a.InsertAt(0, 1, 0); }), 0);
    EXPECT_EQ(bad([&] { a.SetAtGrow(-1, 1); }), 0);

    CByteArray bytes;
    bytes.SetSize(3);
    EXPECT_EQ(contents(bytes), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(bytes.IsKindOf(RUNTIME_CLASS(CByteArray)));
}

TEST(Containers, ArrayArchiveForms)
{
    CDWordArray dwords;
    // 70000 elements are more than a WORD count can hold, so this covers the long count form as
    // well as the data.
    for (DWORD i = 0; i < 70000; ++i) {
        dwords.Add(i * 3);
    }
    const std::string bytes = store([&](CArchive& ar) { dwords.Serialize(ar); });
    EXPECT_EQ(bytes, fixture("dword_array_70000"));
    CDWordArray back;
    // Loading replaces the contents: the 99 must not survive, or the size would be 70001.
    back.Add(99);
    load(bytes, [&](CArchive& ar) { back.Serialize(ar); });
    ASSERT_EQ(back.GetSize(), 70000);
    EXPECT_EQ(back[69999], 209997u);

    CStringArray texts;
    texts.Add("one");
    texts.Add(CString());
    texts.Add(CString('x', 300));
    EXPECT_EQ(store([&](CArchive& ar) { texts.Serialize(ar); }), fixture("string_array"));
    CStringArray texts_back;
    load(fixture("string_array"), [&](CArchive& ar) { texts_back.Serialize(ar); });
    ASSERT_EQ(texts_back.GetSize(), 3);
    EXPECT_EQ(texts_back[2].GetLength(), 300);

    CObArray objects;
    CTestPoint p(1, 2);
    objects.Add(&p);
    objects.Add(nullptr);
    objects.Add(&p);
    const std::string object_bytes = store([&](CArchive& ar) { objects.Serialize(ar); });
    // The count 3 is a WORD. The 24 bytes are the first point: tag, schema and name length (6),
    // name (10) and two numbers (8). Null is tag 0, and the second &p is the reference 2, as the
    // class took index 1.
    EXPECT_EQ(object_bytes, std::string("\x03\x00", 2) + fixture("objects_points").substr(0, 24)
                                + std::string("\x00\x00\x02\x00", 4));
    CObArray objects_back;
    load(object_bytes, [&](CArchive& ar) { objects_back.Serialize(ar); });
    ASSERT_EQ(objects_back.GetSize(), 3);
    EXPECT_EQ(objects_back[1], nullptr);
    EXPECT_EQ(objects_back[0], objects_back[2]);
    // The array does not delete its objects, and elements 0 and 2 are one object, so one delete
    // frees all.
    delete objects_back[0];
}

// A count that cannot fit in the bytes that follow fails before the array is sized.
TEST(Containers, HugeCountsAreEndOfFile)
{
    const std::string& bytes = fixture("huge_count");
    CDWordArray dwords;
    CStringArray texts;
    CObArray objects;
    CArray<double> doubles;
    const std::vector<std::pair<const char*, CObject*>> containers = {
        {"dwords", &dwords}, {"texts", &texts}, {"objects", &objects}, {"doubles", &doubles}};
    for (const auto& [name, container] : containers) {
        // The init-capture is needed because a C++17 lambda cannot capture a structured binding.
        EXPECT_EQ(thrown_cause<CArchiveException>([&, container = container] { load(bytes, [&](CArchive& ar) { container->Serialize(ar); }); }),
                  CArchiveException::endOfFile)
            << name;
    }
    EXPECT_EQ(dwords.GetSize(), 0);
    // A list or map reads element by element and ends at the end of the data.
    CList<DWORD, DWORD> list;
    EXPECT_EQ(thrown_cause<CArchiveException>([&] { load(bytes, [&](CArchive& ar) { list.Serialize(ar); }); }),
              CArchiveException::endOfFile);
    // The element read before the data ran out stays in the list, as each is added when read.
    EXPECT_EQ(list.GetCount(), 1);
}

// Arrays and lists of elements that own memory compile and work; only their archive form needs
// a specialisation.
TEST(Containers, ElementsThatOwnMemory)
{
    CArray<CByteArray, CByteArray&> nested;
    nested.SetSize(2);
    nested[1].Add(7);
    CArray<CByteArray, CByteArray&> copy(nested);
    EXPECT_EQ(copy[1][0], 7);
    CList<CStringArray, CStringArray&> lists;
    CStringArray texts;
    texts.Add("a");
    lists.AddTail(texts);
    EXPECT_EQ(lists.GetHead()[0], "a");
    // Storing such elements raises an exception instead of writing their raw memory, which would
    // hold pointers.
    EXPECT_EQ(thrown_cause<CNotSupportedException>([&] { store([&](CArchive& ar) { nested.Serialize(ar); }); }), 0);
}

TEST(Containers, ListPositions)
{
    CList<int, int> list;
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    list.AddTail(2);
    const POSITION three = list.AddTail(3);
    list.AddHead(1);
    list.InsertAfter(three, 4);
    list.InsertBefore(three, 25);
    // A null position puts the element at the head. The position three stays valid through these
    // insertions and is used again below.
    list.InsertBefore(nullptr, 0);
    std::vector<int> forward, backward;
    // GetNext returns the element at p and moves p on, to null after the last, so the loop has no
    // step of its own.
    for (POSITION p = list.GetHeadPosition(); p;) {
        forward.push_back(list.GetNext(p));
    }
    for (POSITION p = list.GetTailPosition(); p;) {
        backward.push_back(list.GetPrev(p));
    }
    EXPECT_EQ(forward, (std::vector<int>{0, 1, 2, 25, 3, 4}));
    EXPECT_EQ(backward, (std::vector<int>{4, 3, 25, 2, 1, 0}));
    EXPECT_EQ(list.Find(3), three);
    // The search starts after the given position, so it does not find that element itself.
    EXPECT_EQ(list.Find(3, three), nullptr);
    EXPECT_EQ(list.GetAt(list.FindIndex(3)), 25);
    EXPECT_EQ(list.FindIndex(6), nullptr);
    list.RemoveAt(three);
    list.SetAt(list.GetHeadPosition(), -1);
    EXPECT_EQ(list.RemoveHead(), -1);
    EXPECT_EQ(list.RemoveTail(), 4);
    // 1, 2 and 25 are left, so 1 * 100 + 25 is 125.
    EXPECT_EQ(list.GetHead() * 100 + list.GetTail(), 125);
    EXPECT_EQ(list.GetCount(), 3);
    CList<int, int> copy(list);
    list.AddTail(&copy);
    list.AddHead(&copy);
    EXPECT_EQ(list.GetCount(), 9);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(thrown_cause<CInvalidArgException>([&] { list.RemoveHead(); }), 0);
    EXPECT_EQ(thrown_cause<CInvalidArgException>([&] { list.GetTail(); }), 0);

    struct Item : CObject {
        explicit Item(int v) : value(v) {}
        int value;
    };
    CTypedPtrList<CObList, Item*> typed;
    Item a(1), b(2);
    typed.AddTail(&a);
    typed.AddTail(&b);
    POSITION p = typed.GetHeadPosition();
    EXPECT_EQ(typed.GetNext(p)->value + typed.GetNext(p)->value * 10, 21);
    EXPECT_EQ(typed.RemoveHead(), &a);
}

// Iteration and the archive form follow the buckets: the Python oracle computes the order.
TEST(Containers, MapsIterateInBucketOrder)
{
    CMap<unsigned short, unsigned short, unsigned short, unsigned short> numbers;
    for (unsigned short k : {3, 20, 37, 5, 100, 65535}) {
        // operator[] adds an absent key. For 65535 the doubled value is 131070, which the cast
        // cuts to 65534.
        numbers[k] = static_cast<unsigned short>(k * 2);
    }
    numbers.SetAt(37, 74); // replacing keeps the place
    EXPECT_EQ(numbers.GetCount(), 6);
    const std::string bytes = store([&](CArchive& ar) { numbers.Serialize(ar); });
    EXPECT_EQ(bytes, fixture("map_ushort"));
    CMap<unsigned short, unsigned short, unsigned short, unsigned short> back;
    load(bytes, [&](CArchive& ar) { back.Serialize(ar); });
    unsigned short v = 0;
    EXPECT_TRUE(back.Lookup(100, v));
    EXPECT_EQ(v, 200);
    EXPECT_FALSE(back.Lookup(4, v));
    EXPECT_TRUE(back.RemoveKey(100));
    EXPECT_FALSE(back.RemoveKey(100));
    EXPECT_EQ(back.GetCount(), 5);

    CMap<CString, const char*, int, int> texts;
    // The values are byte lengths, 2 for the key with \xE9. That byte is above 0x7F, where signed
    // and unsigned char differ, which matters to a hash taken over the characters.
    for (const char* k : {"alpha", "beta", "gamma", "d\xE9", "epsilon", "zeta"}) {
        texts[k] = static_cast<int>(std::strlen(k));
    }
    EXPECT_EQ(store([&](CArchive& ar) { texts.Serialize(ar); }), fixture("map_text"));
    int n = 0;
    std::vector<std::string> visited;
    for (POSITION p = texts.GetStartPosition(); p;) {
        CString key;
        texts.GetNextAssoc(p, key, n);
        visited.emplace_back(key.view());
    }
    ASSERT_EQ(visited.size(), 6u);
    using TextMap = CMap<CString, const char*, int, int>;
    const TextMap copy(texts);
    EXPECT_EQ(copy.GetCount(), 6);

    // Fractions, negative values and 1e12 do not fit a DWORD, so such a key cannot simply be cast
    // to one for hashing.
    CMap<double, double, int, int> by_time;
    by_time[1.5] = 1;
    by_time[-7.25] = 2;
    by_time[1e12] = 3;
    EXPECT_TRUE(by_time.Lookup(1e12, n));
    EXPECT_EQ(n, 3);
    CMapPtrToPtr pointers;
    pointers[&n] = &v;
    void* found = nullptr;
    EXPECT_TRUE(pointers.Lookup(&n, found));
    EXPECT_EQ(found, &v);
}

} // namespace
