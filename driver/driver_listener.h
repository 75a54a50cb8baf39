// Where the driver's other subsystems join its command loop: the event-database writer and the
// fired-event monitor, the recording object with its grid and point-file writers, and the
// session reader each implement this interface and are registered with CBrevolt::AddListener.
// The command loop calls every listener, in registration order, at the point where the command
// reaches that subsystem; a default does nothing for the commands a subsystem does not follow.
#pragma once

class CIpcRecordBuffer;

class IDriverListener {
public:
    virtual ~IDriverListener() = default;

    // CMD_INIT and CMD_SETTINGS after the driver has read its blocks; CMD_SPLIT whether or not
    // the new name could be read. `settings` is the channel's settings buffer, not locked.
    // Every command code as soon as the loop has read it from the host, before any handler
    // runs: what must be noted at the moment the host's command was taken is noted here.
    virtual void OnCommandTaken(int /*code*/) {}
    virtual void OnInit(CIpcRecordBuffer& /*settings*/) {}
    virtual void OnSettings(CIpcRecordBuffer& /*settings*/) {}
    virtual void OnSplit(CIpcRecordBuffer& /*settings*/) {}
    virtual void OnPlay() {}
    virtual void OnRecord() {}
    virtual void OnPause() {}
    virtual void OnStop() {}
    // CMD_EXIT, after the result-file writer has finished: the listener ends its threads.
    virtual void OnExit() {}
    // CMD_RES_UPDATE after the results were queued.
    virtual void OnResultsUpdated() {}
    // Every pass of the loop, after a command or a wait that timed out.
    virtual void OnIdle() {}
    // How long the loop may wait for the next command before the next pass, in milliseconds;
    // the loop waits for the shortest that any listener asks (and at most its own 100 ms). A
    // listener without work of its own between commands asks for no passes (kNoIdlePasses).
    static constexpr unsigned kNoIdlePasses = ~0u;
    virtual unsigned IdleWaitMs() const { return kNoIdlePasses; }
};
