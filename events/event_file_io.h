// The worker thread that keeps the survey's event database open and appends to it: it takes
// the positioned fired events that the monitor leaves in the shared queue and writes them by
// the eventing settings' write mode (0 only while recording, 1 always, any other value never);
// when the settings name another file it switches to it and stores there the event classes and
// templates of every eventing set.
//
// Other processes of the user may use the same file: the writer opens it only while it holds
// the database lock (db_lock.h), taken before the file is opened, and hands the file over when
// another process asks. Waiting for the lock never blocks: each pass tries for a short while
// and the wait goes on in later passes, while commands are still taken and fired events stay
// queued until the file is open again.
#pragma once

#include "events/db_lock.h"
#include "events/event_db.h"
#include "events/event_thread.h"
#include "foundation/files/own_folders.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>

class CEventSharedData;

class CEventFileIO : public CEventThread {
public:
    static constexpr uint32_t kLockTryMs = 20;    // per pass
    static constexpr uint32_t kHandOverMs = 30;   // the asking process's head start
    // The longest wait of an idle pass. Queued fired events, commands, a hand-over request
    // and the stop end the wait at once; this only bounds what nothing signals.
    static constexpr uint32_t kIdleWaitMs = 1000;

    explicit CEventFileIO(CEventSharedData& shared);
    // Closes the database (rewriting its directory) and releases the lock.
    ~CEventFileIO() override;

    // One pass: a wait for work (see kIdleWaitMs), commands, hand-over, a pending open, the drain.
    void MainLoop() override;

    // The thread's state as of its last pass, for the owner and tests (any thread).
    bool Recording() const { return m_recordingSeen.load(); }
    bool DatabaseOpen() const { return m_openSeen.load(); }
    bool LockHeld() const { return m_heldSeen.load(); }
    // Fired events taken from the queue and not written (write mode, recording state, no
    // database, or a failed write).
    uint64_t DroppedEvents() const { return m_dropped.load(); }
    uint64_t WrittenEvents() const { return m_written.load(); }

protected:
    void OnCommand(EventThreadCommand command) override;
    void OnCommandSettings();

private:
    // Takes the lock and opens the wanted file when one is pending; false while still waiting.
    // A file that does not open is logged and noted as lost output, once per file: the fired
    // events that come while no database is open are dropped. One that holds no event but parts
    // of a new database's layout is set aside first, and a new database opened (set_aside).
    void open_pending();
    // `refusal`: why the database (or its folder) could not be opened, where that is known
    // (empty: looked up here).
    void report_open_failure(int open_errno, const std::string& refusal = std::string());
    // A database at `reached` (the path through the held folder) that Open refused and that holds
    // nothing but parts of a new database's layout and no fired event (a power loss took it before
    // its first sync) is kept under a name saying so (see move_aside) and named in the log; true
    // when it was, and a new database may take its place. False otherwise, with `refusal` when it
    // could not be moved.
    bool set_aside(const std::string& reached, std::string& refusal);
    // Closes the open database; one that was removed while it was open (the file or its folder)
    // is noted as lost output, with the events written to it.
    void close_database();
    // Under the shared lock.
    void store_collections(bool write_directory);
    void drain();

    CEventSharedData& m_shared;
    bool m_recording = false;
    Vexlo::Event::CDb m_db;
    Vexlo::Event::CDbLock m_lock;
    std::string m_path;         // the file the settings name; empty: none
    // The folder of m_path, held from the open on: the database is opened in it by name, so a
    // folder swapped for a link after it was opened leads no event elsewhere.
    own_folder m_folder;
    std::string m_failedPath;   // the last file that did not open, reported
    std::set<std::string> m_refusedPaths; // paths that fill their field without an end, reported
    bool m_openPending = false; // waiting for the lock to open m_path
    bool m_collectionsPending = false;
    std::chrono::steady_clock::time_point m_notBefore{};
    void publish_state();

    std::atomic<uint64_t> m_dropped{0};
    std::atomic<uint64_t> m_written{0};
    uint64_t m_writtenAtOpen = 0;  // m_written when the open database was opened
    uint64_t m_failedWrites = 0; // writes the open database refused (drain thread only)
    std::atomic<bool> m_recordingSeen{false};
    std::atomic<bool> m_openSeen{false};
    std::atomic<bool> m_heldSeen{false};
};
