// Runs another program as a child with its standard input and output on pipes and forwards what
// it writes to a window as messages, followed by a message with its exit code.
//
// Messages to the target window: 0x2401 (wParam: bytes read, lParam: the text, valid during the
// call only) for each chunk of output of at most 4096 bytes, in order; 0x2402 (lParam: the exit
// code) once the child has ended and all of its output has been forwarded.
#pragma once

#include "foundation/system/processes.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/object.h"
#include "platform/mfc/wnd.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

constexpr UINT WM_REDIRECT_OUTPUT = 0x2401;
constexpr UINT WM_REDIRECT_END = 0x2402;

class CVEXLORedirecter : public CObject {
public:
    CVEXLORedirecter();
    // Ends a child that still runs, then stops the threads and closes the pipes.
    ~CVEXLORedirecter() override;
    CVEXLORedirecter(const CVEXLORedirecter&) = delete;
    CVEXLORedirecter& operator=(const CVEXLORedirecter&) = delete;

    // False, keeping the previous path, when the file does not exist.
    bool SetProgram(const CString& path);
    // The child's command line after its program name, read with the usual quoting rules
    // (no shell: the text cannot run anything but the program).
    bool SetArguments(const CString& text);
    // False when the path is not an existing folder; empty runs the child in our current folder.
    bool SetWorkingFolder(const CString& path);

    // Starts the child. Its output is always drained (to the window when one is given, else
    // discarded), so a child that writes a lot never blocks on a full pipe.
    bool Start(CWnd* window);
    bool CreatePipes();
    bool CreateChildProcess();
    // Forgets the child, stops the threads and closes the pipes.
    bool Close();
    bool TerminateChild();

    bool IsFinished() const { return m_finished; }
    // The write end of the child's standard input, -1 when closed.
    int GetInputPipe() const { return m_inWrite; }
    bool PipesClosed() const;

private:
    void reader();
    void watcher();
    void close_pipes();
    void stop_threads();

    std::atomic<bool> m_finished{false};
    CString m_program;
    CString m_arguments;
    CString m_folder;
    int m_inRead = -1;
    int m_inWrite = -1;
    int m_outRead = -1;
    int m_outWrite = -1;
    int m_stopRead = -1;  // readable once the threads must stop
    int m_stopWrite = -1;
    std::thread m_reader;
    std::thread m_watcher;
    CWnd* m_window = nullptr;
    std::unique_ptr<ProcessHandle> m_child;
    std::mutex m_mutex;
};
