#include "recording/dtm/dtm_writer.h"
#include "recording/dtm/cad_project_adapter.h"
#include "recording/dtm/dtm_writer_spd.h"

#include "foundation/files/move_aside.h"
#include "foundation/files/own_folders.h"
#include "foundation/files/path_helpers.h"
#include "foundation/logging/logger_interface.h"
#include "foundation/logging/output_failures.h"
#include "foundation/units/units_library.h"
#include "spd2/file/spd_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Vexlo::Recording {

namespace {

constexpr int kInfo = 1;
constexpr int kWarning = 3;
constexpr int kErrorLevel = 4;
// Why a file is not opened when a folder, a FIFO, a device or a socket is in its place.
constexpr const char* kNotAFile = "something that is not a file is in its place; it is left as it is";

} // namespace

bool CDTMWriterSPD2Shared::OpenFile(const std::string& path)
{
    const bool opened = m_configuration != nullptr && m_writer.Open(*m_configuration, path);
    m_configuration = nullptr; // the run configuration lives only for the open
    return opened;
}

std::string CDTMWriterSPD2Shared::UnfinishedFileProblem(const std::string& path) const
{
    Vexlo::Spd2::SpdFile file;
    if (!file.Open(path, Vexlo::Spd2::SpdFile::kRead)) {
        return "it does not open as an Spd2 file (its header or stream index is not whole)";
    }
    return file.WholeFileProblem();
}

bool CDTMWriterSPD2Shared::CloseFile(bool split)
{
    return m_writer.Close(m_writer.GetStatistics(), split);
}

bool CDTMWriterSPD2Shared::WritePing(const Vexlo::MbeResult::CommonPing& ping)
{
    // The beams stay in the ping (shared read-only): the writer reads them there.
    m_result.Reset();
    m_result.FillHeaderFrom(ping);
    return m_writer.AddPingResult(m_result, ping.beams);
}

bool CDTMWriterSPD2Shared::WriteFix(const Vexlo::Dtm::Fix::CDtmFix& fix)
{
    return m_writer.AddFix(fix.m_tTime, fix.m_nFixNumber, fix.m_dX, fix.m_dY, fix.m_dZ);
}

CDtmWriter::CDtmWriter(IDtmConfiguration& dtm, const IGridConfiguration& grid,
                       std::shared_ptr<Vexlo::Logging::ILogger> logger, std::string allowed_folder)
    : m_dtm(dtm), m_grid(grid), m_logger(std::move(logger)), m_allowedFolder(std::move(allowed_folder))
{
}

CDtmWriter::~CDtmWriter()
{
    if (m_open) {
        CloseFile(false);
    }
}

void CDtmWriter::Log(int level, const std::string& text) const
{
    if (m_logger) {
        m_logger->write(level, text);
    }
}

std::string CDtmWriter::CheckPath(const std::string& path, std::string& reason, std::string& open_path)
{
    m_folder.close();
    if (path.empty()) {
        reason = "no output file name was given";
        return {};
    }
    if (m_allowedFolder.empty()) {
        reason = "there is no project folder to write into";
        return {};
    }
    if (!fs::path(path).is_absolute()) {
        reason = "the path is not a full path";
        return {};
    }
    std::error_code ec;
    // The folders of the file inside the project, named as the project is or as its resolved
    // path: each is made, or checked, as a real folder of this user without following a link,
    // since others may be allowed to write to the project folder. A refusal loses the recording.
    const fs::path named = fs::path(path).lexically_normal();
    std::string folder_root;
    for (const fs::path& candidate : {fs::path(m_allowedFolder), fs::weakly_canonical(fs::path(m_allowedFolder), ec)}) {
        const fs::path normal = candidate.lexically_normal();
        if (!candidate.empty() && is_path_inside(named.string(), normal.string())) {
            folder_root = normal.string();
            break;
        }
    }
    if (!folder_root.empty()) {
        if (!m_folder.open(folder_root, named.parent_path().string(), reason, 0755)) {
            return {};
        }
        // Inside the project through folders of this user only, held from here to the close.
        // A link in the file's place (to a file anywhere, or to nothing) is never followed.
        struct stat st {};
        if (::fstatat(m_folder.fd(), named.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            reason = "'" + named.string() +
                     "' is a symbolic link, which is never followed (another user may have planted it)";
            m_folder.close();
            return {};
        }
        // The file is opened in the held folder, whatever is swapped for a link meanwhile, and
        // named by the project's resolved path.
        open_path = m_folder.reach(named.filename().string());
        const fs::path resolved_root = fs::weakly_canonical(fs::path(folder_root), ec);
        return ((ec ? fs::path(folder_root) : resolved_root) / named.lexically_relative(folder_root)).string();
    }
    const fs::path root = fs::weakly_canonical(fs::path(m_allowedFolder), ec);
    const fs::path target = fs::weakly_canonical(fs::path(path), ec);
    if (ec || !target.is_absolute()) {
        reason = "the path cannot be resolved";
        return {};
    }
    auto r = root.begin();
    auto t = target.begin();
    for (; r != root.end() && !r->empty(); ++r, ++t) {
        if (t == target.end() || *r != *t) {
            reason = "the path lies outside the project folder '" + root.string() + "'";
            return {};
        }
    }
    if (t == target.end()) {
        reason = "the path names the project folder itself";
        return {};
    }
    // A path inside the project only through a link of the caller's (the project named by
    // another path): its resolved folder is held as it is.
    const std::string folder = target.parent_path().string();
    if (!m_folder.open(folder, folder, reason, 0755, false)) {
        return {};
    }
    open_path = m_folder.reach(target.filename().string());
    return target.string();
}

void CDtmWriter::OpenFile()
{
    if (m_open) {
        return;
    }
    const int32_t format = m_dtm.GetDtmFormat();
    if (format == 0) {
        return;
    }
    m_fileName = m_dtm.GetDtmFileName();
    Log(kInfo, "Opening Spd file '" + m_fileName + "'");
    std::string reason;
    // The project's own folders of the file are made here when missing (the result writer makes
    // the Results folder on its own thread), inside the project only.
    // Every refusal loses the recording's pings and fixes, whatever its cause; the file is
    // reached through its folder held since the check (open_path), and named by `path`.
    std::string open_path;
    const std::string path = CheckPath(m_fileName, reason, open_path);
    if (reason.empty()) {
        CDTMConfiguration run(m_dtm, GetUnitName(), GetConvToMeters(), m_project, &m_newestDeviations);
        run.SetGeodeticSetup(m_grid.GetGeodeticSetup());
        m_writer = MakeWriter(format, run, reason);
        struct stat existing {};
        if (m_writer && ::lstat(open_path.c_str(), &existing) == 0 &&
            (!S_ISREG(existing.st_mode) || m_created.count(path) == 0 || !m_writer->ContinuesAnExistingFile())) {
            // A file of an earlier recording (a finished survey, a killed one, or an earlier
            // recording of this line in a format that would start the file anew) keeps its
            // pings under a name that says so, and this recording gets a file of its own.
            // Anything that is no regular file is left where it is, even in the place of a file
            // this run made (a FIFO planted during a pause would stop the writer for good).
            std::string moved_to;
            int error = 0;
            if (!S_ISREG(existing.st_mode)) {
                reason = kNotAFile;
            } else {
                // Judged before it moves: a file its recording did not end whole (a power loss, a
                // kill) lost what that recording had written past the damage.
                const std::string unfinished = m_writer->UnfinishedFileProblem(open_path);
                if (!move_aside(open_path, "earlier", moved_to, error)) {
                    reason = std::string("the file of an earlier recording in its place could not be moved aside: ") +
                             std::strerror(error);
                } else if (const std::string shown =
                               (fs::path(path).parent_path() / fs::path(moved_to).filename()).string();
                           unfinished.empty()) {
                    // The earlier pings are kept, under the new name: a warning, not a loss.
                    Log(kWarning, "Spd file '" + path + "' of an earlier recording was moved to '" + shown + "'");
                } else {
                    // At the errors' level, which the default log level shows: data was lost.
                    Log(kErrorLevel, "Spd file '" + path + "' of an earlier recording is not whole: " + unfinished +
                                         "; what that recording wrote past it is lost. The file was moved to '" +
                                         shown + "'");
                }
            }
            if (!reason.empty()) {
                m_writer.reset();
            }
        }
        if (m_writer && format == 2) {
            // A save of this project killed before it was done (a power loss at a split) left its
            // lock file, which would refuse every later save, and its temporary file: cleared
            // as its next save would find them, each named (with the file's own folder) at the
            // errors' level, as the driver's default log level shows it, like the other repairs
            // of what a crash left.
            std::vector<std::string> notes;
            std::string failure;
            const bool cleared = ClearInterruptedCadSave(open_path, notes, failure);
            const std::string held = m_folder.reach("");
            const std::string named = (fs::path(path).parent_path() / "").string();
            const auto shown = [&](std::string text) {
                for (size_t at; !held.empty() && (at = text.find(held)) != std::string::npos;) {
                    text.replace(at, held.size(), named);
                }
                return text;
            };
            for (const std::string& note : notes) {
                Log(kErrorLevel, "CAD project '" + path + "': " + shown(note));
            }
            if (!cleared) {
                Log(kErrorLevel,
                    "CAD project '" + path + "': what an interrupted save left could not be cleared: " + shown(failure));
            }
        }
        if (m_writer) {
            m_format = format;
            errno = 0;
            m_open = m_writer->OpenFile(open_path);
            if (!m_open) {
                // ENODEV, EISDIR: something else than a file was put in its place since the check.
                reason = errno == ENODEV || errno == EISDIR ? kNotAFile
                         : errno != 0                       ? std::strerror(errno)
                                                            : "the file could not be created";
                m_writer.reset();
            }
        }
    }
    if (m_open) {
        m_failedInFile = 0;
        m_pingsInFile = 0;
        m_lossNoted = false;
        m_fileName = path;
        m_created.insert(path);
        // The new file's name (and the earlier file's move) on the disk before the first ping:
        // a power loss leaves the file, whatever it leaves of its pings, for the next recording
        // to find and name. Not there, the recording goes on (its close tries again).
        if (!sync_folder(m_folder.fd())) {
            const std::string what = "Spd file '" + m_fileName + "': its folder's entry could not be put on the disk: " +
                                     std::strerror(errno);
            Log(kErrorLevel, what);
            Vexlo::Logging::NoteOutputFailure(what);
        }
        Log(kInfo, "Opened Spd file '" + m_fileName + "'");
    } else {
        m_folder.close();
        Log(kErrorLevel, "Failed to open Spd file '" + m_fileName + "': " + reason);
        // Whatever refused the file, the recording's pings and fixes have nowhere to go. Noted
        // once per file and cause, however often the recording asks for it again (a pause).
        const std::string what = "Spd file '" + m_fileName + "' could not be opened: " + reason;
        if (m_notedLosses.insert(what).second) {
            Vexlo::Logging::NoteOutputFailure(what);
        }
    }
}

std::unique_ptr<IDTMWriter> CDtmWriter::MakeWriter(int32_t format, const CDTMConfiguration& run, std::string& reason)
{
    switch (format) {
    case 1:
        return std::make_unique<CDTMWriterASCIINormal>(run);
    case 2:
        if (!m_cadFactory) {
            reason = "CAD project files (DTM format 2) are not available in this driver";
            return nullptr;
        }
        return std::make_unique<CDTMWriterSpectraPro>(run, m_cadFactory);
    case 3:
        return std::make_unique<CDTMWriterASCIICondensed>(run);
    case 5:
    case 7:
    case 14:
        return std::make_unique<CDTMWriterSPD2Shared>(run);
    case 6:
        return std::make_unique<CDTMWriterFAU>(run);
    case 9: {
        auto writer = std::make_unique<CDTMWriterASCIILatLon>(run);
        writer->SetChartDatum(m_chartDatum);
        return writer;
    }
    case 10:
        return std::make_unique<CDTMWriterWSV>(run);
    case 11:
        return std::make_unique<CDTMWriterASCIILaser>(run);
    case 12:
    case 13:
        return std::make_unique<CDTMWriterSPD>(run);
    default:
        reason = "DTM format " + std::to_string(format) + " has no writer in this driver";
        return nullptr;
    }
}

void CDtmWriter::CloseFile(bool split)
{
    if (!m_open) {
        return;
    }
    Log(kInfo, "Closing Spd file '" + m_fileName + "'");
    errno = 0;
    const bool closed = m_writer->CloseFile(split);
    // On the disk, bytes and name, before the surface configuration lists it and before the line
    // is reported closed (or the driver ends): a power loss after that takes none of it.
    std::string unsynced;
    if (closed && !SyncClosedFile(unsynced)) {
        const std::string what = "Spd file '" + m_fileName + "' could not be put on the disk: " + unsynced;
        Log(kErrorLevel, what);
        Vexlo::Logging::NoteOutputFailure(what);
    }
    if (!closed) {
        // A file that is not whole at its close lost what the close should have written (for a
        // CAD project: every point, which is written at the close only).
        const int code = errno;
        // The writer names its files as it reached them, through the held folder: they are
        // named to the user in the folder of the file's own name.
        std::string text = m_writer->FailureText();
        const std::string held = m_folder.reach("");
        const std::string named = (fs::path(m_fileName).parent_path() / "").string();
        for (size_t at; !held.empty() && (at = text.find(held)) != std::string::npos;) {
            text.replace(at, held.size(), named);
        }
        const std::string cause = !text.empty() ? text
                                  : code != 0    ? std::string(std::strerror(code))
                                                 : std::string("the writer could not finish it");
        Log(kErrorLevel, "Closing Spd file '" + m_fileName + "' failed: " + cause);
        Vexlo::Logging::NoteOutputFailure("Spd file '" + m_fileName + "' could not be closed whole: " + cause);
    }
    // Writes into a file whose folder (or the file itself) was removed meanwhile all succeed,
    // and the file is gone at its close: everything it took is lost. (A file that could not be
    // closed whole, such as a project saved only at its close, is noted above.)
    struct stat st {};
    if (closed && m_folder.is_open() &&
        ::fstatat(m_folder.fd(), fs::path(m_fileName).filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT) {
        const std::string what = "Spd file '" + m_fileName + "' was removed (the file or its folder) while it was " +
                                 "recorded: the " + std::to_string(m_pingsInFile) + " pings written to it are lost";
        Log(kErrorLevel, what);
        Vexlo::Logging::NoteOutputFailure(what);
    }
    const int32_t grids = m_grid.GetGridCount();
    for (int32_t i = 0; i < grids; ++i) {
        if (m_format != 14 || m_grid.GetGridFileName(0).empty() || m_grid.GetGridKind(i) != 3) {
            continue;
        }
        const std::string grid_file = m_grid.GetGridFileName(i);
        Log(kInfo, "Updating Dynamic surface file '" + grid_file + "'");
        if (!m_surfaceUpdater) {
            Log(kWarning, "Dynamic surface file '" + grid_file + "' not updated: surface configurations are not "
                          "available in this driver");
        } else if (!m_surfaceUpdater(grid_file, m_fileName)) {
            Log(kWarning, "Dynamic surface file '" + grid_file + "' could not be updated");
        }
    }
    if (const uint64_t clamped = m_writer->ClampedValues(); clamped > 0) {
        Log(kWarning, std::to_string(clamped) + " values did not fit their fields in '" + m_fileName +
                          "' and were clamped");
    }
    if (m_failedInFile > 0) {
        Log(kErrorLevel, std::to_string(m_failedInFile) + " pings or fixes could not be written to Spd file '" +
                             m_fileName + "'");
    }
    Log(kInfo, "Closed Spd file '" + m_fileName + "'");
    m_folder.close();
    m_open = false;
}

bool CDtmWriter::SyncClosedFile(std::string& reason)
{
    if (!m_folder.is_open()) {
        reason = "its folder is not held"; // every open file's folder is: never expected
        return false;
    }
    // A file its writer removed at its close (one that took nothing) needs no sync.
    const std::string name = fs::path(m_fileName).filename().string();
    const int fd = ::openat(m_folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
        reason = std::strerror(errno);
        return false;
    }
    if (fd >= 0) {
        struct stat st {};
        const bool synced = ::fstat(fd, &st) == 0 && (!S_ISREG(st.st_mode) || ::fsync(fd) == 0);
        const int cause = errno;
        ::close(fd);
        if (!synced) {
            reason = std::strerror(cause);
            return false;
        }
    }
    if (!sync_folder(m_folder.fd())) {
        reason = std::string("its folder's entry: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void CDtmWriter::NoteFailedWrite(const char* what)
{
    const int cause = errno;
    ++m_failedWrites;
    if (cause != 0 && !m_lossNoted) {
        // A write the system refused (a full disk, a failing device), not one the writer's
        // format has no place for: output was lost.
        m_lossNoted = true;
        Vexlo::Logging::NoteOutputFailure(std::string("writing ") + what + " to Spd file '" + m_fileName +
                                          "' failed: " + std::strerror(cause));
    }
    if (m_failedInFile++ == 0) {
        std::error_code ec;
        const auto size = fs::file_size(m_fileName, ec);
        // The file format addresses its records with 32 bits: a file stops growing at 4 GB.
        const std::string reason = cause != 0                    ? std::strerror(cause)
                                   : !ec && size >= 0xF0000000u ? "the file has reached the 4 GB its format can hold"
                                                                : "the writer refused it";
        Log(kErrorLevel, std::string("Writing ") + what + " to Spd file '" + m_fileName + "' failed: " + reason +
                             "; the recording goes on");
    }
}

void CDtmWriter::WritePing(PingPtr ping)
{
    if (!ping || !ping->IsValid()) {
        return;
    }
    const auto common = std::dynamic_pointer_cast<Vexlo::MbeResult::CommonPing>(ping);
    if (!common) {
        return;
    }
    if (m_open && m_writer) {
        errno = 0;
        if (!m_writer->WritePing(*common)) {
            NoteFailedWrite("a ping");
        } else {
            ++m_pingsInFile;
        }
    }
    // Kept by this writer, in its own order of pings, for the uncertainty records of the next
    // file it opens (for systems of the configuration only); nothing flows back into the shared
    // configuration.
    const float* sd = common->node_data.realtime_sd;
    m_dtm.WithSystem(common->observation_id, [&](const EchosounderInfoContainer& system) {
        m_newestDeviations[common->observation_id] = {{sd[0], sd[1], sd[2], sd[3]}, system.GetSetupStamp()};
    });
}

void CDtmWriter::WriteFix(FixPtr fix)
{
    // Point formats that hold no fixes are not offered them.
    if (m_open && m_writer && fix && m_writer->TakesFixes()) {
        errno = 0;
        if (!m_writer->WriteFix(*fix)) {
            NoteFailedWrite("a fix");
        }
    }
}

} // namespace Vexlo::Recording
