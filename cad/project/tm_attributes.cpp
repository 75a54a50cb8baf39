// CTMProjectFile: the attribute definitions and the point, line and link attributes.
#include "cad/project/tm_project_file.h"

#include "foundation/system/os_environment.h"

#include <cmath>
#include <cstring>
#include <sys/stat.h>

// Finds and loads the attribute definition file, then looks up the engine's index for each
// definition by name. The indexes and m_bAttributes set here gate every Get and Put method below,
// so those return FALSE until this has succeeded. Calling it with load FALSE only switches
// attributes off: m_bAttributes is cleared and the indexes keep their values.
BOOL CTMProjectFile::LoadAttributeDefinitions(BOOL load)
{
    const ContextScope context_scope(m_nContext);
    if (!load) {
        m_bAttributes = FALSE;
        return FALSE;
    }
    std::string folder = AttributeFolder();
    if (folder.empty()) {
        folder = GetProgramFolder(true).GetString();
    }
    // Add the separator only where it is missing, so "/data" and "/data/" both give
    // "/data/LineDatabaseManager.adf".
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    std::string path = folder + "LineDatabaseManager.adf";
    struct stat st{};
    // The installed location is tried only when no attribute folder was set. A folder that was set
    // explicitly is not replaced silently; a file missing there is reported below.
    if (AttributeFolder().empty() && ::stat(path.c_str(), &st) != 0) {
        // An installed program keeps its data apart: <share>/VEXLO beside the program's folder
        // (bin/ and share/VEXLO/ of one prefix).
        const std::string installed = std::string(GetCommonFilesFolder().GetString()) + "/VEXLO/LineDatabaseManager.adf";
        // The path changes only if the installed file exists, so the failure message otherwise
        // names the place tried first.
        if (::stat(installed.c_str(), &st) == 0) {
            path = installed;
        }
    }
    if (::stat(path.c_str(), &st) != 0) {
        CString text;
        text.Format("Could not find attribute definition file %s\nThis file should be located in the Nivra program "
                    "folder",
                    path.c_str());
        Report(true, text);
        m_bAttributes = FALSE;
        return FALSE;
    }
    // A path of exactly 255 characters still passes; with its terminating null it fills 256 bytes.
    if (path.size() > 255) {
        Report(true, "The path of the attribute definition file is longer than 255 characters");
        m_bAttributes = FALSE;
        return FALSE;
    }
    const int32_t loaded = TM_LoadAttribDefFile(path.c_str());
    // A failed load is reported but does not end the method. The result depends on which
    // definitions the engine lists afterwards.
    if (loaded != 0) {
        CString text;
        text.Format("Could not load attribute definition file %s (%s)", path.c_str(), TM_ErrorText(loaded));
        Report(true, text);
    }
    int32_t count = 0;
    TM_GetNumAttribDefs(&count);
    // Start from -1, meaning not present, so that no index of an earlier load survives when the
    // new set of definitions lacks that name.
    m_nAttrPoint = m_nAttrLine = m_nAttrPointTML = m_nAttrLineTML = m_nAttrComments = m_nAttrHyperLink = -1;
    for (int32_t i = 0; i < count; ++i) {
        char name[64] = {};
        if (TM_AttribIndexName(i, name) != 0) {
            continue;
        }
        const std::string n = name;
        if (n == "Point") m_nAttrPoint = i;
        else if (n == "Line") m_nAttrLine = i;
        else if (n == "PointTML") m_nAttrPointTML = i;
        else if (n == "LineTML") m_nAttrLineTML = i;
        else if (n == "Comments") m_nAttrComments = i;
        else if (n == "HyperLink") m_nAttrHyperLink = i;
    }
    // One complete pair is enough. Point with LineTML, for example, completes none and gives
    // FALSE, while Comments with HyperLink alone gives TRUE although no point or line definition
    // exists. That is why the methods below still test their own index after m_bAttributes.
    m_bAttributes = (m_nAttrPoint >= 0 && m_nAttrLine >= 0) || (m_nAttrPointTML >= 0 && m_nAttrLineTML >= 0) ||
                    (m_nAttrComments >= 0 && m_nAttrHyperLink >= 0);
    return m_bAttributes;
}

// A query that fails counts as "does not have it". The status is not put into m_nStatus, so
// callers can ask in the middle of a transfer without disturbing the status they are collecting.
BOOL CTMProjectFile::HasAttribute(int32_t definition, int32_t record)
{
    int32_t has = 0;
    return TM_RecHasAttribute(definition, record, &has) == 0 && has == 1;
}

// Reads the named PointTML fields if the record has them, otherwise the Point attribute as one raw
// block. The result is reset first, so a record with neither leaves the defaults in it, not the
// values of the caller's previous record.
BOOL CTMProjectFile::GetPointAttributes(int32_t record, TMPointAttributes& a)
{
    const ContextScope context_scope(m_nContext);
    if (!m_bAttributes) {
        return FALSE;
    }
    a = TMPointAttributes{};
    if (m_nAttrPointTML >= 0 && HasAttribute(m_nAttrPointTML, record)) {
        const int32_t d = m_nAttrPointTML;
        // KeepFirst gathers the outcome of the whole group, so the status has to start at zero or
        // an older failure would be taken for one of these reads.
        m_nStatus = 0;
        KeepFirst(TM_GetDblAttrib(d, "kp", record, 1, &a.dKp));
        KeepFirst(TM_GetDblAttrib(d, "radius1", record, 1, &a.dRadius1));
        KeepFirst(TM_GetDblAttrib(d, "radius2", record, 1, &a.dRadius2));
        KeepFirst(TM_GetIntAttrib(d, "setrec", record, 1, &a.nSetRec));
        KeepFirst(TM_GetDblAttrib(d, "attr1", record, 1, &a.dAttr1));
        KeepFirst(TM_GetDblAttrib(d, "attr2", record, 1, &a.dAttr2));
        return m_nStatus == 0;
    }
    if (m_nAttrPoint >= 0 && HasAttribute(m_nAttrPoint, record)) {
        // Read into a local block and copied only on success, so a failed read leaves the defaults
        // in the result. The engine fills the structure byte for byte: its member order and size
        // must go on matching the stored Point attribute.
        TMPointAttributes block;
        Keep(TM_GetAttribBuffer(m_nAttrPoint, record, 1, sizeof block, &block));
        if (m_nStatus == 0) {
            a = block;
            // nPad arrives with the raw block; clearing it keeps whatever was stored there from
            // reaching the caller.
            a.nPad = 0;
        }
        return m_nStatus == 0;
    }
    return m_nStatus == 0;
}

// Unpacks the structure form for callers that want single values. A null pointer skips that value,
// and on failure none of the targets is written.
BOOL CTMProjectFile::GetPointAttributes(int32_t record, double* kp, double* radius1, double* radius2, int32_t* setrec,
                                        double* attr1, double* attr2)
{
    const ContextScope context_scope(m_nContext);
    TMPointAttributes a;
    if (!GetPointAttributes(record, a)) {
        return FALSE;
    }
    if (kp) *kp = a.dKp;
    if (radius1) *radius1 = a.dRadius1;
    if (radius2) *radius2 = a.dRadius2;
    if (setrec) *setrec = a.nSetRec;
    if (attr1) *attr1 = a.dAttr1;
    if (attr2) *attr2 = a.dAttr2;
    return TRUE;
}

// Writes only to PointTML, even for a record whose values were read from a Point block. As the
// reader looks for PointTML first, a record that has both yields the values written here.
BOOL CTMProjectFile::PutPointAttributes(int32_t record, const TMPointAttributes& a)
{
    const ContextScope context_scope(m_nContext);
    if (!m_bAttributes || m_nAttrPointTML < 0) {
        return FALSE;
    }
    const int32_t d = m_nAttrPointTML;
    m_nStatus = 0;
    KeepFirst(TM_PutDblAttrib(d, "kp", record, 1, a.dKp));
    KeepFirst(TM_PutDblAttrib(d, "radius1", record, 1, a.dRadius1));
    KeepFirst(TM_PutDblAttrib(d, "radius2", record, 1, a.dRadius2));
    KeepFirst(TM_PutIntAttrib(d, "setrec", record, 1, a.nSetRec));
    KeepFirst(TM_PutDblAttrib(d, "attr1", record, 1, a.dAttr1));
    KeepFirst(TM_PutDblAttrib(d, "attr2", record, 1, a.dAttr2));
    return m_nStatus == 0;
}

// Packs the values into the structure and leaves the checks and the writing to the overload above.
BOOL CTMProjectFile::PutPointAttributes(int32_t record, double kp, double radius1, double radius2, int32_t setrec,
                                        double attr1, double attr2)
{
    const ContextScope context_scope(m_nContext);
    TMPointAttributes a;
    a.dKp = kp;
    a.dRadius1 = radius1;
    a.dRadius2 = radius2;
    a.nSetRec = setrec;
    a.dAttr1 = attr1;
    a.dAttr2 = attr2;
    return PutPointAttributes(record, a);
}

// Takes the same two sources in the same order as the point attributes, but a record with neither
// counts as a failure here.
BOOL CTMProjectFile::GetLineAttributes(int32_t record, TMLineAttributes& a)
{
    const ContextScope context_scope(m_nContext);
    if (!m_bAttributes) {
        return FALSE;
    }
    a = TMLineAttributes{};
    BOOL found = FALSE;
    if (m_nAttrLineTML >= 0 && HasAttribute(m_nAttrLineTML, record)) {
        m_nStatus = 0;
        KeepFirst(TM_GetDblAttrib(m_nAttrLineTML, "kpscalefactor", record, 1, &a.dKpScaleFactor));
        KeepFirst(TM_GetIntAttrib(m_nAttrLineTML, "radiuspoints", record, 1, &a.nRadiusPoints));
        found = TRUE;
    } else if (m_nAttrLine >= 0 && HasAttribute(m_nAttrLine, record)) {
        TMLineAttributes block;
        Keep(TM_GetAttribBuffer(m_nAttrLine, record, 1, sizeof block, &block));
        if (m_nStatus == 0) {
            // Only the two stored values are taken from the block; bScaled is worked out below for
            // both sources alike.
            a.dKpScaleFactor = block.dKpScaleFactor;
            a.nRadiusPoints = block.nRadiusPoints;
        }
        found = TRUE;
    }
    a.bScaled = IsKpScaled(a.dKpScaleFactor) ? TRUE : FALSE;
    // A line without line attributes has none to give: the callers fall back to their defaults.
    return found && m_nStatus == 0;
}

// bScaled is not written, because the reader derives it from the scale factor. Changing that flag
// alone therefore stores nothing.
BOOL CTMProjectFile::PutLineAttributes(int32_t record, const TMLineAttributes& a)
{
    const ContextScope context_scope(m_nContext);
    if (!m_bAttributes || m_nAttrLineTML < 0) {
        return FALSE;
    }
    m_nStatus = 0;
    KeepFirst(TM_PutDblAttrib(m_nAttrLineTML, "kpscalefactor", record, 1, a.dKpScaleFactor));
    KeepFirst(TM_PutIntAttrib(m_nAttrLineTML, "radiuspoints", record, 1, a.nRadiusPoints));
    return m_nStatus == 0;
}

// The hyperlink and the comment are independent attributes, so both are looked for. A record with
// neither still gives TRUE, because the status is zeroed first and missing attributes are no
// error.
BOOL CTMProjectFile::GetLinkAttributes(int32_t record, TMLinkAttributes& a)
{
    const ContextScope context_scope(m_nContext);
    if (!m_bAttributes) {
        return FALSE;
    }
    a = TMLinkAttributes{};
    m_nStatus = 0;
    if (m_nAttrHyperLink >= 0 && HasAttribute(m_nAttrHyperLink, record)) {
        KeepFirst(TM_GetStringAttrib(m_nAttrHyperLink, "hyperlink", record, 1, 256, a.szHyperlink));
    }
    if (m_nAttrComments >= 0 && HasAttribute(m_nAttrComments, record)) {
        KeepFirst(TM_GetStringAttrib(m_nAttrComments, "comment1", record, 1, 256, a.szComment));
    }
    return m_nStatus == 0;
}

// Either definition is enough to go on; the text whose definition is absent is skipped without an
// error.
BOOL CTMProjectFile::PutLinkAttributes(int32_t record, const TMLinkAttributes& a)
{
    const ContextScope context_scope(m_nContext);
    if (!m_bAttributes || (m_nAttrHyperLink < 0 && m_nAttrComments < 0)) {
        return FALSE;
    }
    m_nStatus = 0;
    char text[256] = {};
    if (m_nAttrHyperLink >= 0) {
        // At most 255 bytes are copied into the zeroed 256-byte buffer, so the text stays
        // terminated even if the source fills its array.
        std::memcpy(text, a.szHyperlink, 255);
        // An empty text is written only where the attribute exists already, which clears the old
        // value. A record that never had one is not given an empty attribute.
        if (text[0] != '\0' || HasAttribute(m_nAttrHyperLink, record)) {
            KeepFirst(TM_PutStringAttrib(m_nAttrHyperLink, "hyperlink", record, 1, 256, text));
        }
    }
    if (m_nAttrComments >= 0) {
        // The buffer is used again: copying the full 255 bytes, not just up to the terminator,
        // overwrites all that the hyperlink left in it.
        std::memcpy(text, a.szComment, 255);
        text[255] = '\0';
        if (text[0] != '\0' || HasAttribute(m_nAttrComments, record)) {
            KeepFirst(TM_PutStringAttrib(m_nAttrComments, "comment1", record, 1, 256, text));
        }
    }
    return m_nStatus == 0;
}
