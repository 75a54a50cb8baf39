// The recording's DTM writer: on record it asks the recording configuration for the DTM
// format code and the output path, makes the point-file writer of that format and opens the
// file; every valid common ping and every fix goes to it; stop and split close the file.
// Formats 5, 7 and 14 write an Spd2 file (CDTMWriterSPD2Shared); 1, 3, 9 and 11 text point
// files, 6 FAU, 2 a CAD project (with a CAD project factory only), 10 WSV, 12 and 13
// first-generation SPD files, each through IDTMWriter.
//
// Runs on its own writer thread (RecordingThreadWrapper); takes no lock of its own. Output
// paths from the host must lie inside the allowed folder (the project's folder), and an
// existing file is never overwritten unless this writer created it: a file of an earlier
// recording under the name is moved aside first ("<name> (earlier <local time>).<ext>"), named at
// the errors' level when it is not whole (a recording a power loss or a kill interrupted). A new
// file's name is on the disk (its folder synced) before the first ping goes into it, and a closed
// file (bytes and name) before the writer reports it closed. Every file that cannot be opened,
// closed whole or put on the disk is noted as lost output.
#pragma once

#include "recording/dtm/dtm_configuration.h"
#include "recording/dtm/dtm_text_writers.h"
#include "recording/dtm/dtm_writer_fau.h"
#include "recording/recording_writer.h"

#include "foundation/files/own_folders.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace Vexlo::Logging {
class ILogger;
}

namespace Vexlo::Recording {

class CDTMWriterSPD2Shared : public IDTMWriter {
public:
    explicit CDTMWriterSPD2Shared(const CDTMConfiguration& configuration) : m_configuration(&configuration) {}
    bool OpenFile(const std::string& path) override;
    bool CloseFile(bool split) override;
    bool WritePing(const Vexlo::MbeResult::CommonPing& ping) override;
    bool WriteFix(const Vexlo::Dtm::Fix::CDtmFix& fix) override;

    const Vexlo::ResWriter::CDTMWriterSPD2& Writer() const { return m_writer; }
    bool ContinuesAnExistingFile() const override { return false; }
    // The strict reading of a finished file (Spd2::SpdFile::WholeFileProblem): the writer puts
    // the pings on the disk before the packets of its close, so a file that holds those holds
    // every ping whole.
    std::string UnfinishedFileProblem(const std::string& path) const override;

private:
    Vexlo::ResWriter::CDTMWriterSPD2 m_writer;
    const CDTMConfiguration* m_configuration; // used only inside OpenFile
    Vexlo::Es::PingResult m_result;           // reused for every ping
};

class CDtmWriter : public INivraRecordingWriter {
public:
    static constexpr const char* kLoggerName = "VEXLO.Nivra.Brevolt.DtmWriter";
    // Adds a closed Spd2 file to the surface configuration of a grid file; false when that
    // configuration could not be read or written.
    using SurfaceUpdater = std::function<bool(const std::string& grid_file, const std::string& spd2_file)>;

    // `allowed_folder`: output paths must lie inside it (empty: no path is accepted).
    CDtmWriter(IDtmConfiguration& dtm, const IGridConfiguration& grid, std::shared_ptr<Vexlo::Logging::ILogger> logger,
               std::string allowed_folder);
    ~CDtmWriter() override;

    void OpenFile() override;
    void CloseFile(bool split) override;
    void PauseFile() override {}
    void WritePing(PingPtr ping) override;
    void WriteFix(FixPtr fix) override;
    void Flush() override {}
    void GetLoggerName(std::string& name) override { name = kLoggerName; }
    void OnNewPings() override {}
    void NewSettings() override {}

    void SetSurfaceUpdater(SurfaceUpdater updater) { m_surfaceUpdater = std::move(updater); }
    // The project's settings that point files read at open.
    void SetProjectValues(DtmProjectValues values) { m_project = std::move(values); }
    // The CAD engine's project files (format 2); without it format 2 is refused.
    void SetCadProjectFactory(CadProjectFactory factory) { m_cadFactory = std::move(factory); }
    // The survey's chart datum for the lat/lon text format (not owned; must outlive the writer).
    void SetChartDatum(IGridToGeographic* datum) { m_chartDatum = datum; }
    bool IsOpen() const { return m_open; }
    // Pings and fixes the open file's writer refused (a full disk, a removed folder), since
    // construction.
    uint64_t FailedWrites() const { return m_failedWrites; }
    const std::string& FileName() const { return m_fileName; }

private:
    // The path made absolute and normal when it lies inside the allowed folder, with its
    // folders made; empty with the reason otherwise (every refusal loses the recording's output).
    // The file's folder is held (m_folder) when the path is accepted: `open_path` reaches the
    // file through it; the path returned names it in messages.
    std::string CheckPath(const std::string& path, std::string& reason, std::string& open_path);
    void Log(int level, const std::string& text) const;
    // Puts the closed file (its bytes, and its name in its folder) on the disk; false with the
    // system's reason when it refuses.
    bool SyncClosedFile(std::string& reason);

    std::string m_fileName;
    std::unique_ptr<IDTMWriter> m_writer;
    bool m_open = false;
    int32_t m_format = 0;
    IDtmConfiguration& m_dtm;
    const IGridConfiguration& m_grid;
    std::shared_ptr<Vexlo::Logging::ILogger> m_logger;
    std::string m_allowedFolder;
    // The open file's folder, held from the check of the path to the close: the writers open the
    // file (and their side files) in it by name.
    own_folder m_folder;
    std::set<std::string> m_created; // files this writer created
    std::set<std::string> m_notedLosses; // refusals noted as lost output, each once
    uint64_t m_failedWrites = 0;
    bool m_lossNoted = false; // a write the system refused was noted for the open file
    uint64_t m_failedInFile = 0;     // of the open file; the first is logged, the count at close
    uint64_t m_pingsInFile = 0;      // pings the open file's writer took
    void NoteFailedWrite(const char* what);
    SurfaceUpdater m_surfaceUpdater;
    DtmProjectValues m_project;
    NewestPingDeviations m_newestDeviations; // of the pings this writer has seen, by system key
    CadProjectFactory m_cadFactory;
    IGridToGeographic* m_chartDatum = nullptr;
    // The point-file writer of a format, or null with the reason.
    std::unique_ptr<IDTMWriter> MakeWriter(int32_t format, const CDTMConfiguration& run, std::string& reason);
};

} // namespace Vexlo::Recording
