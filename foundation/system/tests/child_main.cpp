// A small program the system tests start as a child.
//   child args          writes each argument after the program name, one per line, exits 0
//   child env NAME      writes the value of NAME (or "<unset>")
//   child exit N        exits with code N
//   child cwd           writes its current folder
//   child self          reports IsProcessRunning, IsOtherInstanceRunning and
//                       TerminateProcessByName of its own program name
//   child sleep S       sleeps S seconds
//   child flood N CODE  writes N bytes ('a'..'z' repeating) to stdout, then exits with CODE
//   child job PATH      starts PATH ("sleep 30") in the process job, prints its pid, exits 0
#include "foundation/system/processes.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    if (mode == "job" && argc > 2) {
        auto sleeper = StartProcess(argv[2], "30", nullptr);
        if (!sleeper || !AssignToProcessJob(*sleeper)) {
            return 2;
        }
        std::printf("%d\n", static_cast<int>(sleeper->pid()));
        std::fflush(stdout);
        return 0; // normal exit ends the job's members
    }
    return 101;
}
