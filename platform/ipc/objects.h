// Named events, mutexes, semaphores and file mappings shared between the processes of one user.
// A name reaches the same object from every process of the user in the same folder
// (namespace.h); an empty name makes an object private to the process. Waits take a Win32
// time-out in ms (0 tests, INFINITE waits without limit) and return Win32 wait results.
#pragma once

#include "platform/ipc/namespace.h"
#include "platform/win32/win32_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ipc {

constexpr DWORD ERROR_TOO_MANY_POSTS = 298;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr size_t MAXIMUM_WAIT_OBJECTS = 64;

// The shared bytes of one object: a named object's file, or process memory for an unnamed one.
class Storage {
public:
    static std::unique_ptr<Storage> open(Kind kind, const std::string& name, size_t size,
                                         const std::function<void(void*, size_t)>& init);
    ~Storage();
    void* data() const { return data_; }
    size_t size() const { return size_; }
    bool existed() const { return file_ && file_->existed(); }

private:
    std::unique_ptr<ObjectFile> file_;
    void* local_ = nullptr;
    void* data_ = nullptr;
    size_t size_ = 0;
};

// Manual-reset event: stays signalled until reset; Set wakes every waiter.
class Event {
public:
    // Creates the event not signalled, or opens it with its current state. Null on failure.
    static std::unique_ptr<Event> Create(const std::string& name);
    bool Set();
    bool Reset();
    bool IsSet() const;
    DWORD Wait(DWORD timeout_ms);
    bool existed() const { return storage_->existed(); }

private:
    friend DWORD WaitForEvents(Event* const* events, size_t count, DWORD timeout_ms);
    explicit Event(std::unique_ptr<Storage> s) : storage_(std::move(s)) {}
    uint32_t* state() const;
    uint32_t* waiters() const;
    std::unique_ptr<Storage> storage_;
};

// Waits until one of the events is signalled: WAIT_OBJECT_0 + the lowest signalled index,
// WAIT_TIMEOUT, or WAIT_FAILED (no events, more than MAXIMUM_WAIT_OBJECTS, a null entry).
// Nothing is reset.
DWORD WaitForEvents(Event* const* events, size_t count, DWORD timeout_ms);

// Mutex owned by a thread, re-entrant. When its owner ends (also by a killed process) without
// releasing, the next wait succeeds with WAIT_ABANDONED and the caller owns it.
class Mutex {
public:
    static std::unique_ptr<Mutex> Create(const std::string& name, bool initially_owned = false);
    DWORD Wait(DWORD timeout_ms);
    // False (ERROR_NOT_OWNER) when the calling thread does not own it.
    bool Release();
    bool existed() const { return storage_->existed(); }

private:
    explicit Mutex(std::unique_ptr<Storage> s) : storage_(std::move(s)) {}
    std::unique_ptr<Storage> storage_;
};

// Counting semaphore with a maximum; any thread of any process may release it.
class Semaphore {
public:
    // Opening an existing semaphore keeps its count and maximum. Null for initial > maximum or
    // maximum <= 0.
    static std::unique_ptr<Semaphore> Create(const std::string& name, LONG initial, LONG maximum);
    DWORD Wait(DWORD timeout_ms);
    // Adds `count`; false (ERROR_TOO_MANY_POSTS) and nothing changes when that would pass the
    // maximum. `previous` receives the count before.
    bool Release(LONG count = 1, LONG* previous = nullptr);
    LONG Count() const;
    bool existed() const { return storage_->existed(); }

private:
    explicit Semaphore(std::unique_ptr<Storage> s) : storage_(std::move(s)) {}
    uint32_t* word(size_t i) const;
    std::unique_ptr<Storage> storage_;
};

// Shared memory of a fixed size; an opener gets the creator's size and contents.
class FileMapping {
public:
    // Null with ERROR_INVALID_PARAMETER for size 0.
    static std::unique_ptr<FileMapping> Create(const std::string& name, size_t size);
    void* data() const { return storage_->data(); }
    size_t size() const { return storage_->size(); }
    bool existed() const { return storage_->existed(); }

private:
    explicit FileMapping(std::unique_ptr<Storage> s) : storage_(std::move(s)) {}
    std::unique_ptr<Storage> storage_;
};

} // namespace ipc
