// The test's side of the host peer (host_peer_main.cpp): starts it with its steps and follows
// its wait points.
#pragma once

#include "platform/ipc/objects.h"
#include "platform/ipc/tests/ipc_test_support.h"
#include "testing/test_paths.h"

#include <memory>
#include <string>
#include <vector>

namespace setup_test {

class HostPeer {
public:
    HostPeer(const std::string& buffer, const std::vector<std::string>& steps) : name_(buffer)
    {
        done_ = ipc::Event::Create(name_ + "_DONE");
        exit_ = ipc::Event::Create(name_ + "_EXIT");
        std::vector<std::string> args{buffer};
        args.insert(args.end(), steps.begin(), steps.end());
        peer_ = std::make_unique<ipc_test::Peer>(vexlo_test::program_beside("setup_host_peer"), args);
    }
    ~HostPeer()
    {
        if (exit_)
            exit_->Set();
    }
    HostPeer(const HostPeer&) = delete;
    HostPeer& operator=(const HostPeer&) = delete;

    bool started() const { return peer_->pid() > 0; }
    // Waits until the peer stands at its n-th wait step (from 1).
    bool Reached(int n, DWORD timeout_ms = 30000)
    {
        auto step = ipc::Event::Create(name_ + "_STEP" + std::to_string(n));
        return step && step->Wait(timeout_ms) == WAIT_OBJECT_0;
    }
    // Lets it go on after its n-th wait step.
    void Next(int n)
    {
        if (auto next = ipc::Event::Create(name_ + "_NEXT" + std::to_string(n)))
            next->Set();
    }
    // Waits until it has run every step; it then keeps the buffer alive until Finish.
    bool Done(DWORD timeout_ms = 60000) { return done_ && done_->Wait(timeout_ms) == WAIT_OBJECT_0; }
    // Lets it end; its exit status.
    int Finish()
    {
        exit_->Set();
        return peer_->join();
    }

private:
    std::string name_;
    std::unique_ptr<ipc::Event> done_;
    std::unique_ptr<ipc::Event> exit_;
    std::unique_ptr<ipc_test::Peer> peer_;
};

} // namespace setup_test
