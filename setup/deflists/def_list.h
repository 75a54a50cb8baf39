// The frame shared by the definition lists of the database setup (observations, nodes, systems,
// objects, echosounder DTM definitions, heights): an MFC pointer list of fixed-size records
// that the list owns (allocated by the list, copied into, freed by the list), their transfer as
// one block of a set-up file and as one block of records of a shared buffer, and the key look-up
// and comparison.
//
// A few operations (CollectByNodes, AddByObjectShared) make a list that holds records of another
// list without owning them; such records are marked as borrowed and never freed here.
//
// Shared-buffer transfer: records 1 to n of the block, the block's record count set to n. A
// reader takes at most as many records as the block can hold, and copies at most a record's
// size from each, whatever the count and record size in shared memory say.
#pragma once

#include "foundation/data/record_blocks.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/file.h"
#include "setup/blocks/block_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

template <class T> class CSetupRecordList : public CPtrList {
public:
    using Record = T;

    CSetupRecordList() = default;
    CSetupRecordList(const CSetupRecordList&) = delete;
    CSetupRecordList& operator=(const CSetupRecordList&) = delete;
    ~CSetupRecordList() override { RemoveAll(); }

    // Frees every owned record and empties the list.
    void RemoveAll()
    {
        while (!IsEmpty()) {
            release(static_cast<T*>(RemoveHead()));
        }
        m_borrowed.clear();
    }

    T* GetNextRecord(POSITION& position) const { return static_cast<T*>(const_cast<void*>(GetNext(position))); }
    T* GetRecordAt(POSITION position) const { return static_cast<T*>(const_cast<void*>(GetAt(position))); }

    // Appends an owned copy; returns it.
    T* AddCopy(const T& record)
    {
        T* copy = new T(record);
        AddTail(copy);
        return copy;
    }
    // Appends a record of another list without taking it over.
    void AddBorrowed(T* record)
    {
        AddTail(record);
        m_borrowed.insert(record);
    }
    // Takes over a record allocated with new.
    void AddOwned(T* record) { AddTail(record); }
    // Removes the record at the position (freeing it when owned).
    void RemoveRecordAt(POSITION position)
    {
        T* record = GetRecordAt(position);
        RemoveAt(position);
        release(record);
    }

protected:
    // Appends copies of every record of the other list (after RemoveAll unless `append`).
    void copy_records(const CSetupRecordList* other, bool append)
    {
        if (!other) {
            return;
        }
        if (!append) {
            RemoveAll();
        }
        for (POSITION p = other->GetHeadPosition(); p;) {
            AddCopy(*other->GetNextRecord(p));
        }
    }

    // The first record whose key is the given one; null for a key of 0 or below.
    template <typename Key> T* find_key(int32_t key, Key key_of) const
    {
        if (key <= 0) {
            return nullptr;
        }
        for (POSITION p = GetHeadPosition(); p;) {
            T* r = GetNextRecord(p);
            if (key_of(*r) == key) {
                return r;
            }
        }
        return nullptr;
    }

    // 0 when both lists hold the same records in any order; the count difference; 999 for a key
    // of 0 or below or a key missing in the other list; else the sign of the first differing
    // byte of the first differing record.
    template <typename Key> int compare_lists(const CSetupRecordList& other, Key key_of) const
    {
        if (GetCount() != other.GetCount()) {
            return static_cast<int>(GetCount() - other.GetCount());
        }
        for (POSITION p = GetHeadPosition(); p;) {
            const T* mine = GetNextRecord(p);
            const int32_t key = key_of(*mine);
            if (key <= 0) {
                return 999;
            }
            const T* theirs = other.find_key(key, key_of);
            if (!theirs) {
                return 999;
            }
            const int c = std::memcmp(mine, theirs, sizeof(T));
            if (c != 0) {
                return c < 0 ? -1 : 1;
            }
        }
        return 0;
    }

    // Writes the records, each stamped first, as one block of the id. Returns 1.
    template <typename Stamp> int write_block(CFile& file, int32_t id, Stamp stamp)
    {
        const ULONGLONG start = BeginFileBlock(file);
        for (POSITION p = GetHeadPosition(); p;) {
            T* r = GetNextRecord(p);
            stamp(*r);
            file.Write(r, sizeof(T));
        }
        EndFileBlock(file, start, file.GetPosition() - start, id);
        return 1;
    }

    template <typename Stamp> int write_ipc(CRecordBlocks& buffer, int block, Stamp stamp)
    {
        int n = 0;
        for (POSITION p = GetHeadPosition(); p;) {
            T* r = GetNextRecord(p);
            stamp(*r);
            buffer.WriteRecord(block, ++n, r, sizeof(T)); // a failed copy is not reported
        }
        buffer.SetRecordCount(block, n);
        return 1;
    }

    // Appends one record per record of the block (a failed copy leaves the record zeroed after
    // `init`). Throws for a block that does not exist.
    template <typename Init> int read_ipc(CRecordBlocks& buffer, int block, Init init)
    {
        const int32_t n = ReadableRecordCount(buffer, block);
        for (int32_t i = 1; i <= n; ++i) {
            T* r = new T{};
            init(*r);
            buffer.ReadRecord(block, i, r, sizeof(T));
            AddTail(r);
        }
        return 1;
    }

    // Reads the 8-byte block header at the file's position; false when the file ends first.
    static bool read_block_header(CFile& file, sFileBlockHeader& header, ULONGLONG& end)
    {
        if (!ReadExact(file, &header, sizeof header)) {
            return false;
        }
        end = file.GetPosition() + header.nLength;
        return true;
    }

    void release(T* record)
    {
        if (!record) {
            return;
        }
        if (m_borrowed.erase(record) == 0) {
            delete record;
        }
    }

    std::unordered_set<const void*> m_borrowed;
};
