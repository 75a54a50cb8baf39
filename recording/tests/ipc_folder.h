// A private folder for the named shared objects a test makes, removed afterwards.
#pragma once

#include "testing/scoped_variable.h"

#include <filesystem>
#include <memory>
#include <string>

#include <stdlib.h>

namespace recording_ipc_folder {

class PrivateIpcFolder {
public:
    PrivateIpcFolder()
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char name[] = "/tmp/vexlo_recording_ipc_XXXXXX";
        dir_ = ::mkdtemp(name) ? name : "/tmp";
        env_ = std::make_unique<vexlo_test::ScopedVariable>("VEXLO_IPC_DIR", dir_);
    }
    ~PrivateIpcFolder()
    {
        // The variable goes first, so that it does not name a folder already removed.
        env_.reset();
        // The overload with an error code reports a failed removal without throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    PrivateIpcFolder(const PrivateIpcFolder&) = delete;
    PrivateIpcFolder& operator=(const PrivateIpcFolder&) = delete;
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
    std::unique_ptr<vexlo_test::ScopedVariable> env_;
};

} // namespace recording_ipc_folder
