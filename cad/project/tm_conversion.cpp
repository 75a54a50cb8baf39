// CTMProjectFile: projects made from drawings and drawings written from projects, through the
// engine's drawing converters (cad/drawings/tm_converters.h).
#include "cad/project/tm_project_file.h"

#include "cad/drawings/tm_converters.h"
#include "cad/engine/tm_engine.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

namespace {

// Compares the tail of the text in lower case with the ending as given, so the ending itself must
// be passed in lower case: ".dwg" matches "PLAN.DWG", but ".DWG" would match nothing.
bool ends_with_ignoring_case(const std::string& text, const char* ending)
{
    const size_t n = std::strlen(ending);
    if (text.size() < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which bytes above 127 can be where char is signed.
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != ending[i]) {
            return false;
        }
    }
    return true;
}

// Names of the converters are at most 255 characters.
constexpr size_t converter_name_max = 255;

} // namespace

namespace {

// Starts the project beside a drawing: the drawing's path with its last three characters
// replaced by "pro". Returns false, with the code, when the project exists or cannot be started.
bool start_project_file(CTMProjectFile& p, const std::string& drawing, int32_t& status)
{
    // "site/plan.dwg" becomes "site/plan.pro". The callers have checked for a four-character
    // ending, so the subtraction can't wrap around.
    const std::string project = drawing.substr(0, drawing.size() - 3) + "pro";
    std::error_code error;
    // Equality is refused too, since the name needs one more byte for its terminator in
    // m_szFileName.
    if (project.size() >= sizeof p.m_szFileName) {
        status = kTmBadArgument;
        return false;
    }
    if (std::filesystem::exists(project, error)) {
        status = kTmExists;
        return false;
    }
    status = TM_NewProject(project.c_str(), &p.m_nLockStatus);
    if (status != 0) {
        return false;
    }
    // The project object takes its new name, view and layer colours only after the engine has
    // started the project, so a refusal above leaves them unchanged.
    std::snprintf(p.m_szFileName, sizeof p.m_szFileName, "%s", project.c_str());
    p.m_nView = 0;
    p.SetNewLayerColors(14, 14);
    return true;
}

// As start_project_file, with the message of a failure.
bool start_drawing_project(CTMProjectFile& p, const std::string& drawing, int32_t& status, CString& failure)
{
    const bool started = start_project_file(p, drawing, status);
    if (!started) {
        failure.Format("Cannot import %s: %s", drawing.c_str(),
                       status == kTmExists ? "its project exists already" : TM_ErrorText(status));
    }
    return started;
}

} // namespace

// The ending decides the format and anything else returns FALSE without a message. The project is
// started first, because the converter reads into the project's current view.
BOOL CTMProjectFile::ImportDwg(const char* file_name)
{
    const ContextScope context_scope(m_nContext);
    const std::string name = file_name != nullptr ? file_name : "";
    const bool dxf = ends_with_ignoring_case(name, ".dxf");
    if (!dxf && !ends_with_ignoring_case(name, ".dwg")) {
        return FALSE;
    }
    int32_t status = 0;
    CString failure;
    if (!start_drawing_project(*this, name, status, failure)) {
        // The helpers report through a local status, so it is handed to m_nStatus here for callers
        // that look at it afterwards.
        Keep(status);
        Report(true, failure);
        return FALSE;
    }
    return DwgIn(dxf ? TRUE : FALSE, name.c_str());
}

BOOL CTMProjectFile::DwgIn(BOOL dxf, const char* file_name)
{
    const ContextScope context_scope(m_nContext);
    if (file_name == nullptr || std::strlen(file_name) > converter_name_max) {
        Keep(kTmBadArgument);
        return FALSE;
    }
    // The converter fails with its reason and leaves the project as it was; anything it lets
    // through still fails the import, never the process.
    try {
        // Exceptions are turned into status codes here: lack of memory becomes kTmLimit, anything
        // else kTmFileError.
        return Keep(TM_DwgIn(dxf ? 1 : 0, m_nView, file_name)) == 0;
    } catch (const std::bad_alloc&) {
        Keep(kTmLimit);
    } catch (...) {
        Keep(kTmFileError);
    }
    return FALSE;
}

// Selects the view's records, writes them and reports the outcome. Without a file name the
// project's own is used and the extension appended, so "plan.pro" becomes "plan.pro.dxf". With
// quiet set the text goes to m_strMessage and is not reported.
BOOL CTMProjectFile::ExportDwg(BOOL dxf, const char* file_name, BOOL option, BOOL quiet)
{
    const ContextScope context_scope(m_nContext);
    std::string name = file_name != nullptr ? file_name : m_szFileName;
    const char* extension = dxf ? ".dxf" : ".dwg";
    if (!ends_with_ignoring_case(name, extension)) {
        name += extension;
    }
    const char* kind = dxf ? "DXF" : "DWG";
    // Checked after the extension is added, as those four characters count towards the limit.
    if (name.size() > converter_name_max) {
        Keep(kTmBadArgument);
    } else {
        Keep(TM_SelectByView(m_nView, 65535, 0, 3, 0));
        // If the selection fails, nothing is written and the selection's status is the one shown
        // in the message.
        if (m_nStatus == 0) {
            Keep(TM_DwgOut(1.0, 5.0, 3.0, 1, 0, 0, 1, 0, 0, option ? 1 : 0, dxf ? 1 : 0, m_nView, 0, name.c_str()));
        }
    }
    CString text;
    if (m_nStatus != 0) {
        text.Format("Could not write %s file %s\n(Status %d)", kind, name.c_str(), m_nStatus);
    } else {
        text.Format("Successfully exported to %s File %s", kind, name.c_str());
    }
    if (quiet) {
        m_strMessage = text;
    } else {
        Report(m_nStatus != 0, text);
    }
    return m_nStatus == 0;
}

BOOL CTMProjectFile::ImportDgn(const char* file_name)
{
    const ContextScope context_scope(m_nContext);
    const std::string name = file_name != nullptr ? file_name : "";
    if (!ends_with_ignoring_case(name, ".dgn")) {
        return FALSE;
    }
    int32_t status = 0;
    CString failure;
    if (!start_drawing_project(*this, name, status, failure)) {
        Keep(status);
        Report(true, failure);
        return FALSE;
    }
    return DgnIn(name.c_str(), "", 1, 0, 1, 0);
}

// The second name is optional: null is passed on as an empty string, while a null first name is
// refused with kTmBadArgument.
BOOL CTMProjectFile::DgnIn(const char* dgn_name, const char* second_name, int32_t a, int32_t b, int32_t c, int32_t d)
{
    const ContextScope context_scope(m_nContext);
    if (dgn_name == nullptr || std::strlen(dgn_name) > converter_name_max ||
        (second_name != nullptr && std::strlen(second_name) > converter_name_max)) {
        Keep(kTmBadArgument);
        return FALSE;
    }
    int32_t out = 0;
    try {
        Keep(TM_DgnIn(m_nView, a, b, c, d, dgn_name, second_name != nullptr ? second_name : "", &out));
    } catch (const std::bad_alloc&) {
        Keep(kTmLimit);
    } catch (...) {
        Keep(kTmFileError); // a failure, never the status of before taken for success
    }
    return m_nStatus == 0;
}

BOOL CTMProjectFile::ExportDgn(const char* file_name, const char* second_name, const char* third_name)
{
    const ContextScope context_scope(m_nContext);
    // The converter takes names of at most 255 characters; longer ones are refused, not cut.
    const char* names[3] = {file_name, second_name, third_name};
    // Each buffer holds 255 characters and the terminator. A longer name is cut only in this copy,
    // which then serves just for the failure message, because too_long keeps it from the
    // converter.
    char buffers[3][256] = {};
    bool too_long = false;
    for (int k = 0; k < 3; ++k) {
        const char* n = names[k] != nullptr ? names[k] : "";
        too_long = too_long || std::strlen(n) > converter_name_max;
        std::snprintf(buffers[k], sizeof buffers[k], "%s", n);
    }
    int32_t out = 0;
    if (too_long) {
        Keep(kTmBadArgument);
    } else {
        try {
            Keep(TM_DgnOut(m_nView, 1, buffers[0], buffers[1], buffers[2], &out));
        } catch (...) {
            m_nStatus = -1;
        }
        // The converter reports twice, by its return value and through out. A nonzero out turns an
        // apparent success into a failure, but does not replace an earlier error.
        if (m_nStatus == 0 && out != 0) {
            m_nStatus = out;
        }
    }
    CString text;
    if (m_nStatus != 0) {
        text.Format("Could not write DGN file %s\n(Status %d)", buffers[0], m_nStatus);
    } else {
        text.Format("Successfully exported to DGN File %s", buffers[0]);
    }
    Report(m_nStatus != 0, text);
    return m_nStatus == 0;
}
