// A small program the system tests start as a child.
//   child args          writes each argument after the program name, one per line, exits 0
//   child env NAME      writes the value of NAME (or "<unset>")
//   child exit N        exits with code N
//   child cwd           writes its current folder
//   child self          reports IsProcessRunning, IsOtherInstanceRunning and
//                       TerminateProcessByName of its own program name
//   child sleep S       sleeps S seconds
//   child flood N CODE  writes N bytes ('a'..'z' repeating) to stdout, then exits with CODE
//   child job HOW END FOLDER
//                       starts "child sleep 30" in the process job (HOW "assign": assigned after
//                       its start, "member": started in it), prints its pid, waits for a line on
//                       stdin, then ends: END "exit" normally, "crash" by a crash (the crash log
//                       under FOLDER), "kill" by SIGKILL
#include "foundation/system/crash_handler.h"
#include "foundation/system/processes.h"

#include <signal.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        return 100;
    }
    const std::string mode = argv[1];
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) {
            std::printf("%s\n", argv[i]);
        }
        return 0;
    }
    if (mode == "env" && argc > 2) {
        const char* v = std::getenv(argv[2]);
        std::printf("%s\n", v ? v : "<unset>");
        return 0;
    }
    if (mode == "self") {
        // Looks for other instances of its own program and tries to end them: with no other
        // instance both must fail, and this process must survive.
        const char* slash = std::strrchr(argv[0], '/');
        const char* name = slash ? slash + 1 : argv[0];
        std::printf("%d %d %d\n", IsProcessRunning(name) ? 1 : 0, IsOtherInstanceRunning(name) ? 1 : 0,
                    TerminateProcessByName(name) ? 1 : 0);
        return 0;
    }
    if (mode == "cwd") {
        char buf[4096];
        std::printf("%s\n", getcwd(buf, sizeof buf) ? buf : "<error>");
        return 0;
    }
    if (mode == "exit" && argc > 2) {
        return std::atoi(argv[2]);
    }
    if (mode == "sleep" && argc > 2) {
        sleep(static_cast<unsigned>(std::atoi(argv[2])));
        return 0;
    }
    if (mode == "flood" && argc > 3) {
        const long n = std::atol(argv[2]);
        for (long i = 0; i < n; ++i) {
            std::putchar('a' + static_cast<int>(i % 26));
        }
        std::fflush(stdout);
        return std::atoi(argv[3]);
    }
    if (mode == "job" && argc > 4) {
        // A member "child sleep 30", assigned to the job after its start or started in it.
        const std::string how = argv[2], end = argv[3];
        std::unique_ptr<ProcessHandle> member;
        if (how == "assign") {
            CStringArray sleep_args;
            sleep_args.Add("sleep");
            sleep_args.Add("30");
            STARTUPINFO startup;
            member = StartProcessWithArguments(argv[0], sleep_args, startup, nullptr);
            if (!member || !AssignToProcessJob(*member)) {
                return 2;
            }
        } else {
            SpawnRequest request;
            request.path = argv[0];
            request.arguments = {"sleep", "30"};
            request.job_member = true;
            member = SpawnProcess(request);
            if (!member) {
                return 2;
            }
        }
        std::printf("%d\n", static_cast<int>(member->pid()));
        std::fflush(stdout);
        char go[8];
        if (!std::fgets(go, sizeof go, stdin)) {
            return 3;
        }
        if (end == "crash") {
            setenv("LOCALAPPDATA", argv[4], 1);
            GetCrashDumpState().full_dump = false;
            InstallCrashHandler(2);
            raise(SIGSEGV);
        } else if (end == "kill") {
            kill(getpid(), SIGKILL);
        }
        return 0; // a normal exit ends the job's members too
    }
    return 101;
}
