// What the recording object asks of each of its consumers: open, close (with the split flag),
// pause, pings, fixes, flush, the logger name, the new-pings notice and new settings. Every call
// but the logger name runs as a task on the consumer's own thread, one at a time; no caller uses a
// result, and a consumer reports its failures in its own log.
//
// The recording object and its writer threads are not built yet: the grid writer implements
// this interface, which the recording's own writer interface is to replace once it exists.
#pragma once

#include <memory>
#include <string>

namespace Vexlo::MbeResult {
class PingBase;
}
namespace Vexlo::Dtm::Fix {
class CDtmFix;
}

class INivraRecordingWriter {
public:
    virtual ~INivraRecordingWriter() = default;
    virtual void OpenFile() = 0;
    virtual void CloseFile(bool split) = 0;
    virtual void PauseFile() = 0;
    virtual void WritePing(std::shared_ptr<Vexlo::MbeResult::PingBase> ping) = 0;
    virtual void WriteFix(std::shared_ptr<Vexlo::Dtm::Fix::CDtmFix> fix) = 0;
    virtual void Flush() = 0;
    virtual void GetLoggerName(std::string& name) = 0;
    virtual void OnNewPings() = 0;
    virtual void NewSettings() = 0;
};
