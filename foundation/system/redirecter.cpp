/*
 * Runs a child program with its input, output and error on pipes and reports to a window from two
 * threads. Start makes the pipes, spawns the child, then starts a reader that forwards output and
 * a watcher that waits for the child to end. The watcher joins the reader before it sends the exit
 * code, so that message follows the last output. A third pipe carries the stop signal from Close
 * to both threads. Close must come before another Start, because assigning to a std::thread that
 * is still joinable ends the program.
 */
#include "foundation/system/redirecter.h"

#include "foundation/files/file_operations.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// The -1 marks the descriptor as closed, so a repeated call cannot close a number the system has
// since given to something else.
void close_fd(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

} // namespace

CVEXLORedirecter::CVEXLORedirecter() = default;

CVEXLORedirecter::~CVEXLORedirecter()
{
    // Terminate first: Close drops the handle, and without it the child can no longer be ended
    // from here.
    TerminateChild();
    Close();
}

bool CVEXLORedirecter::SetProgram(const CString& path)
{
    if (!FindFile(path.GetString())) {
        return false;
    }
    m_program = path;
    return true;
}

bool CVEXLORedirecter::SetArguments(const CString& text)
{
    m_arguments = text;
    return true;
}

bool CVEXLORedirecter::SetWorkingFolder(const CString& path)
{
    if (!path.IsEmpty() && !FolderExists(path.GetString())) {
        return false;
    }
    m_folder = path;
    return true;
}

bool CVEXLORedirecter::CreatePipes()
{
    int out[2], in[2], stop[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    if (pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    if (pipe2(stop, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        close(in[0]);
        close(in[1]);
        return false;
    }
    // The fields are set only once all three pipes exist, so a failure leaves them as they were.
    m_outRead = out[0];
    m_outWrite = out[1];
    m_inRead = in[0];
    m_inWrite = in[1];
    m_stopRead = stop[0];
    m_stopWrite = stop[1];
    return true;
}

bool CVEXLORedirecter::CreateChildProcess()
{
    SpawnRequest request;
    request.path = m_program.GetString();
    request.arguments = SplitCommandLine(m_arguments.GetString());
    request.std_input = m_inRead;
    request.std_output = m_outWrite;
    // Errors share the output pipe, so the window gets both streams in the order they were
    // written.
    request.std_error = m_outWrite;
    request.folder = m_folder.GetString();
    m_child = SpawnProcess(request);
    // The child has its own copies now: without closing ours the output pipe would never report
    // its end, and the reader would wait forever after the child has gone.
    close_fd(m_inRead);
    close_fd(m_outWrite);
    return m_child != nullptr;
}

bool CVEXLORedirecter::Start(CWnd* window)
{
    m_finished = false;
    if (!CreatePipes()) {
        return false;
    }
    if (!CreateChildProcess()) {
        close_pipes();
        return false;
    }
    m_window = window;
    try {
        m_reader = std::thread(&CVEXLORedirecter::reader, this);
    } catch (const std::system_error&) {
        return false;
    }
    try {
        m_watcher = std::thread(&CVEXLORedirecter::watcher, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CVEXLORedirecter::reader()
{
    char buffer[4096];
    pollfd fds[2] = {{m_outRead, POLLIN, 0}, {m_stopRead, POLLIN, 0}};
    for (;;) {
        const int rc = poll(fds, 2, -1);
        if (rc < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Stop is tested before the output, so text still in the pipe is dropped once Close has
        // signalled.
        if (fds[1].revents) {
            return;
        }
        const ssize_t n = read(m_outRead, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return; // the child and every process it started have closed their output
        }
        if (m_window) {
            // The text ends at the first zero byte of the chunk, as the receiver reads it.
            const std::string text(buffer, static_cast<size_t>(n));
            m_window->SendMessage(WM_REDIRECT_OUTPUT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(text.c_str()));
        }
    }
}

void CVEXLORedirecter::watcher()
{
    ProcessHandle* child = m_child.get();
    if (child) {
        pollfd fds[2] = {{child->fd(), POLLIN, 0}, {m_stopRead, POLLIN, 0}};
        int rc;
        do {
            rc = poll(fds, 2, -1);
        } while (rc < 0 && errno == EINTR);
        if (fds[1].revents) {
            return; // Close() takes over
        }
        // Forward all output before reporting the end.
        if (m_reader.joinable()) {
            m_reader.join();
        }
        DWORD code = 0;
        child->GetExitCode(code);
        if (m_window) {
            m_window->SendMessage(WM_REDIRECT_END, 0, static_cast<LPARAM>(code));
        }
    }
    // TerminateChild takes the same lock, so the handle cannot vanish while it is being used
    // there. A stopped watcher returns earlier and leaves m_finished false.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_child.reset();
    close_pipes();
    m_window = nullptr;
    m_finished = true;
}

void CVEXLORedirecter::stop_threads()
{
    if (m_stopWrite >= 0) {
        // Nobody reads this byte, so the pipe stays readable and the one write wakes both threads.
        const char stop = 1;
        [[maybe_unused]] ssize_t n = write(m_stopWrite, &stop, 1);
    }
    // The watcher goes first because it may itself be joining the reader, and two threads must not
    // join the same one. The id test is there because a thread cannot join itself.
    if (m_watcher.joinable() && m_watcher.get_id() != std::this_thread::get_id()) {
        m_watcher.join();
    }
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

// Leaves the stop pipe open, since stop_threads may still write to it after the watcher has called
// this.
void CVEXLORedirecter::close_pipes()
{
    close_fd(m_inRead);
    close_fd(m_inWrite);
    close_fd(m_outRead);
    close_fd(m_outWrite);
}

bool CVEXLORedirecter::Close()
{
    stop_threads();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_child.reset();
    close_pipes();
    close_fd(m_stopRead);
    close_fd(m_stopWrite);
    m_window = nullptr;
    return true;
}

bool CVEXLORedirecter::TerminateChild()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_child) {
        m_child->Terminate();
    }
    return true;
}

bool CVEXLORedirecter::PipesClosed() const
{
    return m_inRead < 0 && m_inWrite < 0 && m_outRead < 0 && m_outWrite < 0;
}
