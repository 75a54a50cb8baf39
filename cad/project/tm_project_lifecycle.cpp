// CTMProjectFile: opening, the lock-file check, saving and the project-wide settings.
#include "cad/project/tm_project_file.h"

#include "cad/engine/engine_file.h"

#include "foundation/logging/slog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_settings_mutex;
std::string g_attribute_folder;
CTMProjectFile::Confirmation g_confirmation;

bool file_exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ends_with_ci(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return text.size() >= n && strncasecmp(text.c_str() + text.size() - n, suffix, n) == 0;
}

// Everything up to and including the last '/' (or '\\'); empty when there is none.
std::string folder_of(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

void CTMProjectFile::SetAttributeFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    g_attribute_folder = folder;
}

void CTMProjectFile::SetConfirmation(Confirmation confirmation)
{
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    g_confirmation = std::move(confirmation);
}

std::string CTMProjectFile::AttributeFolder()
{
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    return g_attribute_folder;
}

void CTMProjectFile::Report(bool error, const CString& text)
{
    const ContextScope context_scope(m_nContext);
    m_strMessage = text;
    SLog::log_text(error ? SLog::Error : SLog::Warning, std::string("CAD project: ") + text.GetString());
}

int CTMProjectFile::Ask(const CString& text, UINT type)
{
    const ContextScope context_scope(m_nContext);
    Confirmation confirmation;
    {
        std::lock_guard<std::mutex> lock(g_settings_mutex);
        confirmation = g_confirmation;
    }
    m_strMessage = text;
    SLog::log_text(SLog::Info, std::string("CAD project asks: ") + text.GetString());
    if (!confirmation) {
        return (type & 0xF) == MB_YESNO || (type & 0xF) == MB_YESNOCANCEL ? IDNO : IDCANCEL;
    }
    return confirmation(text.GetString(), type);
}

CTMProjectFile::CTMProjectFile(const char* file_name, BOOL load_attributes, BOOL show_messages,
                               BOOL create_survey_lines)
    : m_bShowMessages(show_messages)
{
    TM_ContextSelect(0, &m_nPreviousContext);
    TM_ContextSelect(m_nPreviousContext, nullptr);
    if (Keep(TM_ContextCreate(&m_nContext)) != 0) {
        m_nContext = 0;
    } else {
        int32_t limits[3] = {};
        TM_GetMaxObjects(&limits[0], &limits[1], &limits[2]);
        TM_SetMaxObjects(0, 9999999, 9999999, 500);
    }
    if (m_nStatus != 0) {
        if (show_messages) {
            Report(true, "Could not create a context handle to open a TM project file");
        }
        return;
    }
    // A null name is a scratch project without a file; a short or over-long name is refused
    // rather than replaced by a file of the working folder or cut to another file's name.
    bool created_new = false;
    std::string name;
    if (file_name == nullptr) {
        Keep(TM_NewProject("", &m_nLockStatus));
        created_new = true;
    } else {
        name = file_name;
        if (name.size() < 4 || name.size() >= sizeof(m_szFileName)) {
            Keep(kTmBadArgument);
            m_nLockStatus = 0;
            if (show_messages) {
                CString text;
                text.Format("Could not open project file %s\n\nThe name must have 4 to 255 characters", file_name);
                Report(true, text);
            }
            return;
        }
        SetFileName(name.c_str());
        if (file_exists(name)) {
            if (ends_with_ci(name, ".dxf") || ends_with_ci(name, ".dwg")) {
                ImportDwg(m_szFileName);
            } else if (ends_with_ci(name, ".dgn")) {
                // Only the extension changes: the rest of the path keeps its case.
                const std::string pro = name.substr(0, name.size() - 3) + "pro";
                if (file_exists(pro)) {
                    // Never silently replace an existing project by an import.
                    Keep(kTmExists);
                    if (show_messages) {
                        CString text;
                        text.Format("Could not import %s: project file %s exists already", name.c_str(), pro.c_str());
                        Report(true, text);
                    }
                    return;
                }
                SetFileName(pro.c_str());
                Keep(TM_NewProject(m_szFileName, &m_nLockStatus));
                m_nView = 0;
                m_nNewLayerColor = m_nNewLayerColor2 = 14;
                if (m_nStatus == 0) {
                    DgnIn(name.c_str(), "", 1, 0, 1, 0);
                }
            } else {
                Keep(TM_ReadProject(m_szFileName, &m_nLockStatus));
            }
        } else {
            // A missing project starts from the template of its folder when there is one, read
            // into memory under the new name; nothing is written until it is saved.
            const std::string template_path = folder_of(name) + "Template.pro";
            if (file_exists(template_path)) {
                Keep(TM_ReadProject(template_path.c_str(), &m_nLockStatus));
                if (m_nStatus == 0) {
                    // The project now belongs to its own name.
                    Keep(TM_NewProjectPath(m_szFileName));
                }
            } else {
                created_new = true;
                Keep(TM_NewProject(m_szFileName, &m_nLockStatus));
            }
        }
    }
    if (show_messages && (m_nStatus != 0 || (m_nLockStatus != 1 && m_nLockStatus != 3))) {
        CString text;
        text.Format("Could not open project file %s\n\nLock Status: %s\n\n(Check also maximum objects setting, if "
                    "status (%d) is not zero)",
                    m_szFileName, GetLockStatusText().GetString(), m_nStatus);
        Report(m_nStatus != 0, text);
    }
    if (m_nStatus != 0) {
        return;
    }
    RegisterDrawCallbacks();
    m_ViewPort = TMViewPort{};
    LoadAttributeDefinitions(load_attributes);
    m_nView = 0;
    m_nNewLayerColor = m_nNewLayerColor2 = 14;
    if (created_new) {
        if (create_survey_lines) {
            CreateSurveyLinesLayer();
        }
        TmUnitSettings units;
        if (TM_GetUnitSettings(&units) == 0) {
            units.factor = 1.0;
            units.code = 'M';
            TM_SetUnitSettings(&units);
        }
    }
    int32_t layers = 0;
    TM_NumLayers(&layers);
    m_nCurrentLayer = layers >= 2 ? 1 : 0;
    m_setDtmLayers.clear();
    m_setPlainLayers.clear();
    // The SET consistency pass changes and deletes records: it runs before writing (SaveProject),
    // not when a project is only opened (it may be opened by a reader, or locked by another user).
    AllRadiiFromRadiusPoints();
    TM_SetDirtyFlag(0);
    m_bUndoAvailable = FALSE;
    m_nStatus = 0;
}

CTMProjectFile::~CTMProjectFile()
{
    m_arrViewPorts.clear();
    // Without a context of its own the object never had the project: closing it would close the
    // project of the object that holds the context.
    if (m_nContext > 0) {
        int32_t selected = 0;
        TM_ContextSelect(m_nContext, &selected);
        TM_CloseProject();
        TM_ContextDestroy(m_nContext);
        // Back to what the thread had: the selection before this object's call, or, when this
        // object's context was the thread's selection, the one before its construction (an
        // unknown handle, whose object is gone, leaves the default project).
        TM_ContextSelect(selected == m_nContext ? m_nPreviousContext : selected, nullptr);
    }
}

BOOL CTMProjectFile::SaveProject(const char* file_name, int32_t write_option, BOOL show_messages)
{
    return Save(file_name, write_option, show_messages, true);
}

BOOL CTMProjectFile::SaveProjectExactly(const char* file_name, int32_t write_option, BOOL show_messages)
{
    return Save(file_name, write_option, show_messages, false);
}

BOOL CTMProjectFile::Save(const char* file_name, int32_t write_option, BOOL show_messages, bool add_extension)
{
    const ContextScope context_scope(m_nContext);
    m_nWriteError = 0;
    if (file_name != nullptr && !SetFileName(file_name)) {
        Keep(kTmBadArgument);
        if (show_messages) {
            Report(true, "Could not write project file: the name is longer than 255 characters");
        }
        return FALSE;
    }
    std::string name = m_szFileName;
    if (name.empty()) {
        Keep(kTmBadArgument);
        if (show_messages) {
            Report(true, "Could not write project file: no file name");
        }
        return FALSE;
    }
    if (add_extension && !ends_with_ci(name, ".pro") && !ends_with_ci(name, ".~pr")) {
        // Only the extension is added: the path keeps its case.
        name += ".pro";
        if (!SetFileName(name.c_str())) {
            Keep(kTmBadArgument);
            return FALSE;
        }
    }
    SynchronizeSets();
    Keep(TM_SetAppVersion(5, 700));
    if (!CheckLockFile()) {
        return FALSE;
    }
    Keep(TM_WriteProject(write_option, m_szFileName, &m_nLockStatus));
    if (m_nStatus != 0) {
        TM_GetWriteError(&m_nWriteError);
    }
    if (show_messages && (m_nStatus != 0 || m_nLockStatus != 1)) {
        CString text;
        if (m_nWriteError != 0) {
            // The system refused the file (a full disk): the lock has nothing to do with it.
            text.Format("Could not write project file %s: %s", m_szFileName, GetWriteErrorText().GetString());
        } else {
            text.Format("Could not write project file %s\nLock Status: %s", m_szFileName,
                        GetLockStatusText().GetString());
        }
        Report(m_nStatus != 0, text);
    }
    return m_nStatus == 0;
}

CString CTMProjectFile::GetWriteErrorText() const
{
    return m_nWriteError != 0 ? CString(Vexlo::TmEngine::write_error_text(m_nWriteError).c_str()) : CString();
}

BOOL CTMProjectFile::CompressProject(BOOL show_messages)
{
    const ContextScope context_scope(m_nContext);
    TM_SetUserSettings(1, 0);
    const int32_t code = TM_CompressProject();
    TM_SetUserSettings(1, 1);
    Keep(code);
    if (code != 0 && show_messages) {
        Report(true, "Could not compress current project");
    }
    return code == 0;
}

BOOL CTMProjectFile::CheckLockFile()
{
    const ContextScope context_scope(m_nContext);
    const std::string path = m_szFileName;
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return TRUE;
    }
    const std::string lock = path.substr(0, dot) + ".plk";
    if (!file_exists(lock)) {
        return TRUE;
    }
    // A link in the lock file's place is not read through: it blocks saving as a lock would.
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return FALSE;
    }
    char buf[512] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n < 0) {
        ::close(fd);
        return FALSE;
    }
    std::string text(buf, static_cast<size_t>(n));
    // The second line (the first when there is only one is overwritten by an empty read).
    std::string second;
    const size_t eol = text.find('\n');
    if (eol != std::string::npos) {
        const size_t end = text.find('\n', eol + 1);
        second = text.substr(eol + 1, end == std::string::npos ? std::string::npos : end - eol - 1);
        if (!second.empty() && second.back() == '\r') {
            second.pop_back();
        }
    }
    // A read lock is stale only when no process holds it: a live reader keeps its flock. A write
    // lock is stale when the save that made it ended before it removed it (a driver killed in
    // the middle of a save) and it is this host's and this user's; another host's or user's
    // write lock blocks saving as it always did.
    const bool stale = second == "Locked for Read" ? ::flock(fd, LOCK_EX | LOCK_NB) == 0
                       : second == "Locked for Write" ? Vexlo::TmEngine::take_left_write_lock(fd, text)
                                                      : false;
    if (!stale) {
        ::close(fd);
        return FALSE;
    }
    // Removed only while it is still the file under the name (not one a writer made meanwhile).
    struct stat by_fd{};
    struct stat by_path{};
    const bool same = ::fstat(fd, &by_fd) == 0 && ::lstat(lock.c_str(), &by_path) == 0 &&
                      by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino;
    const bool removed = same && ::unlink(lock.c_str()) == 0;
    ::close(fd);
    return removed ? TRUE : FALSE;
}

CString CTMProjectFile::GetLockStatusText() const
{
    const ContextScope context_scope(m_nContext);
    switch (m_nLockStatus) {
    case 1: return "Not locked";
    case 2: return "Lock file cannot be opened";
    case 3: return "Locked by local user";
    case 4: return "Locked by another user";
    case 5: return "Temporarily locked for reading by another process";
    case 6: return "Temporarily locked for writing by another process";
    default: return "No lock status information available";
    }
}

BOOL CTMProjectFile::IsDirty()
{
    const ContextScope context_scope(m_nContext);
    int32_t flag = 0;
    TM_IsProjectDirty(&flag);
    return flag != 0;
}

void CTMProjectFile::SetDirtyFlag(int32_t flag)
{
    const ContextScope context_scope(m_nContext);
    Keep(TM_SetDirtyFlag(flag));
}

BOOL CTMProjectFile::IsValidRecord(int32_t record)
{
    const ContextScope context_scope(m_nContext);
    return TM_ValidRec(record, 0) == 0;
}

BOOL CTMProjectFile::IsValidPoint(int32_t point_number)
{
    const ContextScope context_scope(m_nContext);
    return TM_ValidPoint(point_number) == 0;
}

CString CTMProjectFile::GetFileName(BOOL folder_only) const
{
    const ContextScope context_scope(m_nContext);
    const std::string name = m_szFileName;
    if (!folder_only) {
        return name.c_str();
    }
    size_t at = name.find_last_of("/\\");
    if (at == std::string::npos) {
        at = name.find_last_of(':');
    }
    if (at == std::string::npos) {
        return name.c_str();
    }
    return name.substr(0, at + 1).c_str();
}

BOOL CTMProjectFile::SetFileName(const char* path)
{
    const ContextScope context_scope(m_nContext);
    if (path == nullptr || std::strlen(path) >= sizeof(m_szFileName)) {
        return FALSE;
    }
    std::snprintf(m_szFileName, sizeof m_szFileName, "%s", path);
    return TRUE;
}

int32_t CTMProjectFile::GetObjectCount()
{
    const ContextScope context_scope(m_nContext);
    int32_t count = 0;
    TM_GetObjectCount(&count);
    return count;
}

int32_t CTMProjectFile::GetMaxObjects()
{
    const ContextScope context_scope(m_nContext);
    int32_t a = 0, b = 0, c = 0;
    Keep(TM_GetMaxObjects(&a, &b, &c));
    return a;
}

BOOL CTMProjectFile::SetMaxObjects(int32_t n)
{
    const ContextScope context_scope(m_nContext);
    int32_t a = 0, b = 0, c = 0;
    Keep(TM_GetMaxObjects(&a, &b, &c));
    return Keep(TM_SetMaxObjects(1, n, b, c)) == 0;
}

float CTMProjectFile::GetVersion(BOOL engine)
{
    const ContextScope context_scope(m_nContext);
    int32_t v = 0;
    Keep(engine ? TM_GetEngineVersion(&v) : TM_GetDbaseVersion(&v));
    return static_cast<float>(v % 100) / 100.0f + static_cast<float>(v / 100);
}

TMProjectHeader CTMProjectFile::ReadProjectHeader()
{
    const ContextScope context_scope(m_nContext);
    TMProjectHeader header;
    int32_t values[12] = {};
    Keep(TM_ReadProjectHeader(m_szFileName, values));
    if (m_nStatus == 0) {
        header.fVersion = static_cast<float>(values[1] % 100) / 100.0f + static_cast<float>(values[1] / 100);
        header.nCounter1 = values[8];
        header.nCounter2 = values[9];
    }
    return header;
}

BOOL CTMProjectFile::SetView(int32_t view)
{
    const ContextScope context_scope(m_nContext);
    if (view < 0 || view > 4) {
        return FALSE;
    }
    m_nView = view;
    return TRUE;
}

double CTMProjectFile::GetUnitFactor()
{
    const ContextScope context_scope(m_nContext);
    TmUnitSettings units;
    units.factor = 1.0;
    Keep(TM_GetUnitSettings(&units));
    return units.factor;
}

int32_t CTMProjectFile::SetUnitFactor(double factor)
{
    const ContextScope context_scope(m_nContext);
    TmUnitSettings units;
    if (Keep(TM_GetUnitSettings(&units)) != 0) {
        return m_nStatus;
    }
    units.factor = factor;
    units.code = factor == 1.0 ? 'M' : 'E';
    return Keep(TM_SetUnitSettings(&units));
}

CString CTMProjectFile::GetUnitName()
{
    const ContextScope context_scope(m_nContext);
    const double f = GetUnitFactor();
    if (f == 1.0) {
        return "Meters";
    }
    if (f == 0.3048 || f == 0.304800609601 || f == 0.304800609601219) {
        return "Feet";
    }
    return "User-Defined";
}

CString CTMProjectFile::GetRecTypeName(int32_t type)
{
    switch (type) {
    case 1: return "POINT";
    case 3: return "PLINE";
    case 4: return "TEXT";
    case 5: return "SET";
    case 7: return "TABLE";
    case 8: return "ATTRIBUTE";
    case 10: return "BLOCK";
    default: {
        CString text;
        text.Format("Undefined Type (%d)", type);
        return text;
    }
    }
}

CString CTMProjectFile::GetLineKindName(int32_t kind)
{
    switch (kind) {
    case 0: return "Point";
    case 1: return "Line";
    case 2: return "Route";
    default: {
        CString text;
        text.Format("Undefined Type (%d)", kind);
        return text;
    }
    }
}

BOOL CTMProjectFile::WalkSelection(const std::function<bool(int32_t record)>& visit)
{
    const ContextScope context_scope(m_nContext);
    int32_t from = 1;
    int32_t record = 0;
    while (TM_Search4SelectRec(0, 0, from, 1, &record) == 0) {
        if (!visit(record)) {
            return FALSE;
        }
        from = record + 1;
    }
    return TRUE;
}
