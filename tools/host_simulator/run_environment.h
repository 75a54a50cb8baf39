// Where a simulated run keeps its things: the output folder holds the driver's settings store,
// its logs and its project (whose Results folder receives the result files); a private folder
// holds the named kernel objects of the run. The driver inherits both through the environment.
#pragma once

#include <string>

namespace host_sim {

// Empty when the output folder `output` lies where no other user can change what the run writes
// through it, and `physical` then names it without a link (the links on the way, which the user
// chose, followed once here; the run works on that path from then on); otherwise why not, naming
// the folder. The path is checked part by part as it is resolved, before each part is passed:
// every folder on the way (above the deepest existing folder when the output folder is new, that
// one included) must belong to this user or root and may be written by no one else, by its mode
// or its ACL, unless it is sticky, as the system's temporary folder is (where no one may rename or
// remove what another made); every link on the way must belong to this user or root. The output
// folder, when it exists, must belong to this user and may be written by no one else (this
// user's own group may); so may each folder in its folders of the run ("Project", "settings",
// "appdata"), where every folder and link must be this user's and no default ACL may let anyone
// else write in what is made. A path whose deepest existing part is no folder is left to the
// making of the folder, which names it. The main job's script (scripts/run-survey.sh) runs this
// check through --check-options.
std::string OutputFolderProblem(const std::string& output, std::string& physical);

// Empty when the folder of the named objects `ipc_dir` (--ipc-dir) is reached as the output folder
// must be (each folder on the way, and each link, this user's or root's, no folder on the way
// written by others unless sticky), and is itself such a folder when it exists, and `physical`
// then names it without a link; otherwise why not, naming the folder. The program's own folder
// inside it is checked when it is opened (ipc::prepare_folder).
std::string IpcFolderProblem(const std::string& ipc_dir, std::string& physical);

class RunEnvironment {
public:
    // `ipc_dir` empty: a new private folder under /dev/shm, removed at the end; else the named
    // objects go into ipc::own_folder_in(ipc_dir) reached without a link (IpcFolderProblem), which
    // stays (with the event database's lock file, which other runs of the user may hold).
    // `physical`: the output folder's path without a link (OutputFolderProblem's), which the run
    // works on; empty: `output` made absolute.
    // Makes the output folder when it is missing and the folders of the run in it ("Project",
    // "settings", "appdata") without following a link, each closed to others' writing whatever
    // the umask and a default ACL above (made private, then given mode 0755 less the umask and no
    // ACL of its own, so that what the driver makes in them gets none): a link in the place of
    // one is refused (a file in the project folder's place is left to the driver, which reports
    // it). Error() tells why the run cannot use the folder, naming it as `output` does.
    RunEnvironment(const std::string& output, const std::string& ipc_dir, const std::string& physical = {});
    ~RunEnvironment();
    RunEnvironment(const RunEnvironment&) = delete;
    RunEnvironment& operator=(const RunEnvironment&) = delete;

    // Empty when the folders are ready; otherwise what could not be made or written, and why.
    const std::string& Error() const { return m_error; }
    const std::string& Output() const { return m_output; }
    std::string ResultsFolder() const { return m_output + "/Project/Results"; }
    // The driver of this build: beside the running program or in the build's driver folder.
    static std::string DefaultDriverPath();

private:
    std::string m_output;
    std::string m_ownIpcDir;
    std::string m_error;
};

} // namespace host_sim
