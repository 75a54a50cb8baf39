#include "foundation/logging/output_failures.h"

#include <mutex>

namespace Vexlo::Logging {

namespace {

struct Failures {
    std::mutex mutex;
    uint64_t count = 0;
    std::vector<std::string> first;
};

Failures& failures()
{
    static Failures f;
    return f;
}

} // namespace

void NoteOutputFailure(const std::string& what)
{
    Failures& f = failures();
    const std::lock_guard<std::mutex> lock(f.mutex);
    ++f.count;
    if (f.first.size() < kKeptOutputFailures) {
        f.first.push_back(what);
    }
}

uint64_t OutputFailureCount()
{
    Failures& f = failures();
    const std::lock_guard<std::mutex> lock(f.mutex);
    return f.count;
}

std::vector<std::string> OutputFailures()
{
    Failures& f = failures();
    const std::lock_guard<std::mutex> lock(f.mutex);
    return f.first;
}

void ResetOutputFailures()
{
    Failures& f = failures();
    const std::lock_guard<std::mutex> lock(f.mutex);
    f.count = 0;
    f.first.clear();
}

} // namespace Vexlo::Logging
