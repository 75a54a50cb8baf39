// Replays a fuzz target's corpus without libFuzzer: every file named on the command line,
// or found (recursively) in a folder named there, is fed once to LLVMFuzzerTestOneInput.
// A crash or sanitizer report fails the test; an empty corpus is an error too.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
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
    LLVMFuzzerTestOneInput(bytes.empty() ? &empty : bytes.data(), bytes.size());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    size_t count = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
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
    std::printf("replayed %zu corpus files\n", count);
    return ok && count > 0 ? 0 : 1;
}
