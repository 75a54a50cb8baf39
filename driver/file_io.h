// The result-file writer: a thread of its own that, driven by the five control events, opens
// the storage files of the current result name, stores the queued results into them, and on
// stop, split or exit assembles the ".res" file and deletes the storage files.
//
// It stops cooperatively: the Exit event ends its loop after the open files are finished.
#pragma once

#include "channel/child_process.h"
#include "driver/result_storage.h"
#include "driver/results/adjustment_results.h"

#include <memory>

class CBrevolt;

class CFileIO {
public:
    explicit CFileIO(CBrevolt* driver);
    ~CFileIO();
    CFileIO(const CFileIO&) = delete;
    CFileIO& operator=(const CFileIO&) = delete;

    // The thread body: runs until the Exit event.
    void Run();

    bool FilesOpen() const { return m_storage.IsOpen(); }
    CResultStorage& Storage() { return m_storage; }

private:
    void MainLoop();
    // Acts on one control event; false for Exit (the loop ends).
    bool OnControlEvent(int index, const CString& result_name);
    bool OnCommandRecord(const CString& result_name);
    // Finishes the storage files into the result file; with `drain` the queued results are
    // stored first. Storage files stay when the result file cannot be made.
    void OnCommandStop(bool drain);
    void ResetIndexes();
    // Stores one epoch of fix results (fifo 1) or IE results (fifo 2) into the open files.
    void WriteFifoRecord(int fifo, const sFiFoRecord& record);
    template <class Record, class Fill>
    void Store(CResultStorage::FileIndex file, sResChain& chain, Record& cache, const SYSTEMTIME& time,
               int32_t fix_number, Fill fill);
    void LimitCheck();

    CBrevolt* m_driver;
    std::unique_ptr<CIpcEvent> m_events[5];
    CResultStorage m_storage;
    bool m_active = false;
    bool m_paused = false;
    bool m_limitReported = false;
    bool m_droppedReported = false;
    bool m_fixReported = false;
};
