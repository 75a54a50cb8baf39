/*
 * Checks that a memory file laid over a caller's byte container hands back exactly the bytes
 * stored in it. Data goes in through an archive or a raw write, and the container is judged after
 * Detach, so an archive must be closed first to flush what it still buffers.
 */
#include "foundation/files/byte_array_file.h"

#include "platform/mfc/archive.h"
#include "platform/mfc/exceptions.h"

#include <gtest/gtest.h>

namespace {

// Takes `vector` by value: the file works on this copy, and the caller's container keeps its old
// bytes.
std::vector<unsigned char> store_text(const char* text, std::vector<unsigned char> vector)
{
    ByteVectorFile file(4096);
    file.Attach(vector, true);
    {
        CArchive ar(&file, CArchive::store);
        ar << CString(text);
        ar.Close();
    }
    return *file.Detach();
}

TEST(ByteArrayFile, ArchiveRoundTripThroughByteArray)
{
    CByteArray bytes;
    {
        CByteArrayFile file(bytes, 16);
        CArchive ar(&file, CArchive::store);
        ar << CString("hello") << DWORD{0x01020304};
        ar.Close();
        EXPECT_EQ(file.Detach(), &bytes);
    }
    // Length byte and text, then the little-endian double word.
    const BYTE expected[] = {5, 'h', 'e', 'l', 'l', 'o', 4, 3, 2, 1};
    // One length byte, five letters and four bytes of the double word make 10; the 16 given to the
    // file does not show in the size.
    ASSERT_EQ(bytes.GetSize(), 10);
    EXPECT_EQ(std::memcmp(bytes.GetData(), expected, 10), 0);

    CByteArrayFile file(4096);
    file.Attach(bytes, true);
    CString text;
    DWORD value = 0;
    {
        CArchive ar(&file, CArchive::load);
        ar >> text >> value;
        ar.Close();
    }
    file.Detach();
    EXPECT_EQ(text, CString("hello"));
    EXPECT_EQ(value, 0x01020304u);
    EXPECT_EQ(bytes.GetSize(), 10);
    EXPECT_TRUE(file.IsKindOf(RUNTIME_CLASS(CMemFile)));
}

TEST(ByteArrayFile, ShorterStoreLeavesNoStaleTail)
{
    // Attaching a container that held more, then storing fewer bytes: only the new bytes remain.
    const std::vector<unsigned char> old(40, 0xEE);
    EXPECT_EQ(store_text("ab", old), (std::vector<unsigned char>{2, 'a', 'b'}));
    // Attach then Detach at once leaves the container as it was; an empty store empties it.
    std::vector<unsigned char> keep = old;
    ByteVectorFile file(4096);
    file.Attach(keep, true);
    file.Detach();
    EXPECT_EQ(keep, old);

    std::vector<unsigned char> target(10, 1);
    {
        ByteVectorFile writer(target, 8);
        const char data[3] = {'x', 'y', 'z'};
        writer.Write(data, 3);
        writer.Detach();
    }
    EXPECT_EQ(target, (std::vector<unsigned char>{'x', 'y', 'z'}));
}

TEST(ByteArrayFile, FixedContainerRefusesToGrow)
{
    std::vector<unsigned char> fixed(4, 0);
    ByteVectorFile file(4096);
    // With false the container keeps its size: four bytes fill it exactly and the fifth throws.
    file.Attach(fixed, false);
    const char data[8] = {};
    file.Write(data, 4);
    EXPECT_THROW(
        {
            try {
                file.Write(data, 1);
            } catch (CMemoryException* e) {
                // MFC exceptions are thrown as pointers, so the handler frees this one and throws
                // an int for EXPECT_THROW to see.
                e->Delete();
                throw 1;
            }
        },
        int);
    file.Detach();
    EXPECT_EQ(fixed.size(), 4u);
}

} // namespace
