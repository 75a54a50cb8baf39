#include "driver/stop_signals.h"

#include <cstdio>

#include <signal.h>
#include <time.h>

namespace {

sigset_t stop_set()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

bool block_stop_signals()
{
    const sigset_t set = stop_set();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

int take_stop_signal()
{
    const sigset_t set = stop_set();
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) {
        return 0;
    }
    bool any = false;
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
        any = any || sigismember(&pending, s) == 1;
    }
    if (!any) {
        return 0;
    }
    const timespec none{0, 0};
    const int taken = sigtimedwait(&set, nullptr, &none);
    return taken > 0 ? taken : 0;
}

const char* stop_signal_name(int signal_number)
{
    switch (signal_number) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: break;
    }
    static thread_local char text[24];
    std::snprintf(text, sizeof text, "signal %d", signal_number);
    return text;
}

void end_by_signal(int signal_number)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    // Pending once raised, delivered as soon as it is unblocked.
    raise(signal_number);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
