// Replays fuzz targets' corpora without libFuzzer; every fuzz target of the project is linked in:
//   fuzz_replay <target> <corpus files or folders...>
// Every file named on the command line, or found (recursively) in a folder named there, is fed
// once to the target's entry point, after the target's initialisation if it has one. A crash or
// sanitizer report fails the run; so do an unknown target, an unreadable file and an empty
// corpus (exit status 1).
#include "fuzz/replay_targets.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const vexlo_fuzz::target* g_target = nullptr;

const vexlo_fuzz::target* find_target(const char* name)
{
    for (size_t i = 0; i < vexlo_fuzz::target_count; ++i) {
        if (std::strcmp(vexlo_fuzz::targets[i].name, name) == 0) {
            return &vexlo_fuzz::targets[i];
        }
    }
    return nullptr;
}

bool run_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A zero-length vector has no storage; libFuzzer passes a valid pointer even then.
    static const uint8_t empty = 0;
    g_target->test_one_input(bytes.empty() ? &empty : bytes.data(), bytes.size());
    return true;
}

void usage()
{
    std::fprintf(stderr, "usage: fuzz_replay <target> <corpus files or folders...>\ntargets:");
    for (size_t i = 0; i < vexlo_fuzz::target_count; ++i) {
        std::fprintf(stderr, " %s", vexlo_fuzz::targets[i].name);
    }
    std::fprintf(stderr, "\n");
}

} // namespace

// LeakSanitizer reads its suppressions when it first checks for leaks (at exit), when the
// target is chosen: the chosen target's own, as its libFuzzer binary would have them.
extern "C" const char* __lsan_default_suppressions()
{
    return g_target && g_target->lsan_suppressions ? g_target->lsan_suppressions() : "";
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        usage();
        return 1;
    }
    g_target = find_target(argv[1]);
    if (!g_target) {
        std::fprintf(stderr, "unknown fuzz target %s\n", argv[1]);
        usage();
        return 1;
    }
    // The target sees the command line its libFuzzer binary would: the program and the corpus.
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    int corpus_argc = argc - 1;
    char** corpus_argv = args.data();
    if (g_target->initialize) {
        g_target->initialize(&corpus_argc, &corpus_argv);
    }

    size_t count = 0;
    bool ok = true;
    for (int i = 1; i < corpus_argc; ++i) {
        std::filesystem::path arg(corpus_argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    ok = run_file(entry.path()) && ok;
                    ++count;
                }
            }
        } else {
            ok = run_file(arg) && ok;
            ++count;
        }
    }
    std::printf("%s: replayed %zu corpus files\n", g_target->name, count);
    if (count == 0) {
        std::fprintf(stderr, "no corpus files for %s\n", g_target->name);
    }
    return ok && count > 0 ? 0 : 1;
}
