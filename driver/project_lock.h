// One driver at a time records into a project: a second one (another host's, started into the
// same project folder) would take the first one's live storage and Spd2 files for an earlier
// run's leftovers, move them aside and replace its result files with its own.
//
// The project is held by an exclusive flock on the project folder itself (its descriptor, opened
// read-only: a crew member who may only read and enter the folder locks it as well), held by the
// driver's process for its lifetime and released by the system however the process ends (a
// killed holder blocks nobody). Unlike a file in the folder, the folder cannot be removed or
// replaced under its holder while it holds files: whatever is done to the names inside it, a
// second driver is refused. Nothing else of the system flocks a project folder.
//
// The held folder is also the root from which every folder of the project is reached while the
// driver runs (set_held_root_folder): its files follow the folder wherever it is moved, and a
// link put at the project's name later leads nothing into another project.
//
// The hidden file ".brevolt.lock" in the folder only names the holder for a refused driver's
// message: the holder writes its process id into a new file, locks that file (flock) and renames
// it over the name, whatever was there (a removed, replaced or foreign file, a link, a FIFO, a
// socket). A refused driver names the id only from a file that a live process holds locked, so
// never an earlier holder that has ended.
#pragma once

#include <string>
#include <sys/types.h>

class ProjectLock {
public:
    static constexpr const char* kFileName = ".brevolt.lock";

    enum class Result {
        kHeld,       // this process holds the project (Why: a note when its id could not be
                     // written into the lock file, else empty)
        kInUse,      // another live process holds it: the caller must not touch the project
        kNoFolder,   // no folder was named, or it is missing and cannot be made (Why says why):
                     // nothing can be written into it, and the project's writers report the same
        kNotLocked,  // the folder is there but cannot be opened or locked (Why says why): the
                     // caller cannot hold the project and must not touch it
    };

    ProjectLock() = default;
    ~ProjectLock();
    ProjectLock(const ProjectLock&) = delete;
    ProjectLock& operator=(const ProjectLock&) = delete;

    // Takes the lock of `folder` (made, as the project's writers would make it, when missing),
    // never waiting but for a moment to read a holder's id. An empty `folder` takes nothing
    // (kNoFolder, Why empty). Held, the folder becomes the process's held root folder
    // (own_folders.h) until this object ends.
    Result Take(const std::string& folder);
    // What went wrong, naming the project folder (and for kInUse the holder's process id, or why
    // it could not be read).
    const std::string& Why() const { return m_why; }
    // The holding process that kInUse found (0 when its id could not be read).
    pid_t Holder() const { return m_holder; }
    bool Held() const { return m_fd >= 0; }

    // The holder's id in the lock file's text: a positive decimal number ended by a newline or
    // the end of the text (at most the first 31 bytes are read); 0 for anything else.
    static pid_t HolderIn(const std::string& text);

private:
    // Writes this process's id into a new file, locked, under the lock file's name.
    void name_holder(const std::string& folder);
    // The id in the lock file of a live holder, waiting a moment for the holder to write it;
    // 0 with `why` (the reason it could not be read) otherwise.
    pid_t read_holder(int folder_fd, std::string& why) const;

    int m_fd = -1;      // the project folder, flocked
    int m_named = -1;   // the lock file that names this process, flocked
    pid_t m_holder = 0;
    std::string m_why;
};
