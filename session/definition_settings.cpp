// The definitions' settings values, each definition in a sub-key of its own below the session's.
#include "foundation/time/time_conversions.h"
#include "session/auto_survey.h"
#include "session/definitions.h"

#include <cstring>

namespace Vexlo::SessionArchive {

namespace {
// Picks between the same two cases as OpenDefinitionKey: the name alone when the session has no
// sub-key, otherwise the parent with the name below it. The two must stay in step, because the
// writers delete through this path and then reopen through the other, and a difference would clear
// one key and fill another.
CString DefinitionKeyPath(const CVEXLORegistry& session, const char* name)
{
    const CString parent = session.GetSubKey();
    if (parent.IsEmpty()) {
        return BuildKeyPath(name, nullptr, session.GetProduct(), session.GetCategory());
    }
    return BuildKeyPath(parent, name, session.GetProduct(), session.GetCategory());
}
} // namespace

// Callers test the returned pointer instead of the session, so a null session simply makes their
// read or write do nothing.
std::unique_ptr<CVEXLORegistry> OpenDefinitionKey(const CVEXLORegistry* session, const char* name)
{
    if (session == nullptr || name == nullptr || *name == '\0') {
        return nullptr;
    }
    const CString parent = session->GetSubKey();
    // With no sub-key of its own the session lies in the category's key: the definition's key
    // is then the name alone.
    if (parent.IsEmpty()) {
        return std::make_unique<CVEXLORegistry>(CString(name), session->GetProduct(), session->GetCategory(),
                                                HKEY_CURRENT_USER, 0);
    }
    return std::make_unique<CVEXLORegistry>(parent, CString(name), session->GetProduct(), session->GetCategory(),
                                            HKEY_CURRENT_USER, 0);
}

// Returns 1010 when it refuses the request itself, otherwise the result of DeleteKeyTree. The
// WriteSettings callers ignore the result and go on to open the key.
LONG DeleteDefinitionKey(const CVEXLORegistry* session, const char* name)
{
    if (session == nullptr || name == nullptr || *name == '\0') {
        return 1010;
    }
    const CString path = DefinitionKeyPath(*session, name);
    const CString tail = CString("\\") + name;
    // The deletion takes a whole tree, so the path must end in the name and have something in
    // front of it. For "FixDef" the tail is "\FixDef", 7 characters, and a path of 7 or fewer is
    // refused, as is one ending in another key.
    if (path.GetLength() <= tail.GetLength() || path.Right(tail.GetLength()) != tail) {
        return 1010;
    }
    // The store answers its own tree only: a child store is asked to delete the definition's
    // path below the user's root.
    CVEXLORegistry any(session->GetProduct(), session->GetCategory(), HKEY_CURRENT_USER, 0);
    return any.DeleteKeyTree(path);
}

} // namespace Vexlo::SessionArchive

using Vexlo::SessionArchive::DeleteDefinitionKey;
using Vexlo::SessionArchive::OpenDefinitionKey;

// ---- closure ----

int32_t CClosureDef::ReadSettings(CVEXLORegistry* session)
{
    // The defaults go in first, so without a key the definition ends as 100, 250 and no flags, and
    // the result is still 1.
    Init();
    if (auto key = OpenDefinitionKey(session, "ClsDef")) {
        key->ReadValue("StartClsFix", m_nStartClsFix);
        key->ReadValue("StopClsFix", m_nStopClsFix);
        key->ReadValue("Flags", m_nFlags);
    }
    // Drops both mode bits but keeps the start and stop switches: stored flags 13 (1 + 4 + 8) come
    // back as 12, which GetMode reports as 0.
    m_nFlags &= ~3;
    return 1;
}

void CClosureDef::WriteSettings(CVEXLORegistry* session) const
{
    // Clearing the key first leaves just the three values written below, with nothing over from
    // earlier contents.
    DeleteDefinitionKey(session, "ClsDef");
    if (auto key = OpenDefinitionKey(session, "ClsDef")) {
        key->WriteValue("StartClsFix", m_nStartClsFix);
        key->WriteValue("StopClsFix", m_nStopClsFix);
        key->WriteValue("Flags", m_nFlags);
    }
}

// ---- replay ----

int32_t CReplayDef::ReadSettings(CVEXLORegistry* session)
{
    // Init leaves the database extents alone. The window read here is not clamped to them; that
    // happens when SetDatabaseExtents or Validate is called afterwards.
    Init();
    if (auto key = OpenDefinitionKey(session, "ReplayDef")) {
        key->ReadValue("Mode", m_nMode);
        key->ReadValue("Flags", m_nFlags);
        key->ReadValue("From", m_bFrom);
        key->ReadValue("To", m_bTo);
        key->ReadValue("FromFix", m_nFromFix);
        key->ReadValue("ToFix", m_nToFix);
        // The pairs hold pointers to the members, so assigning through the pointer changes the
        // definition and not a copy.
        for (auto [name, time] : {std::pair{"FromTime", &m_FromTime}, std::pair{"ToTime", &m_ToTime}}) {
            // Filling st from the present time gives it defined contents before the read. The
            // stored form is the raw SYSTEMTIME of 16 bytes, the same block WriteSettings hands
            // over.
            SYSTEMTIME st = TimeValueToSystemTime(*time);
            key->ReadValue(name, &st, sizeof st);
            *time = CVEXLOTime(SystemTimeToTimeValue(st));
        }
    }
    return 1;
}

// Writes just what the mode in use needs, over whatever the key already holds. In mode 2 the
// FromFix and ToFix of an earlier write stay in the key, and ReadSettings picks them up again with
// the rest.
void CReplayDef::WriteSettings(CVEXLORegistry* session) const
{
    auto key = OpenDefinitionKey(session, "ReplayDef");
    if (!key) {
        return;
    }
    key->WriteValue("Mode", m_nMode);
    key->WriteValue("Flags", m_nFlags);
    if (m_nMode == 1 || m_nMode == 2) {
        key->WriteValue("From", m_bFrom);
        key->WriteValue("To", m_bTo);
    }
    if (m_nMode == 1) {
        key->WriteValue("FromFix", m_nFromFix);
        key->WriteValue("ToFix", m_nToFix);
    } else if (m_nMode == 2) {
        const SYSTEMTIME from = TimeValueToSystemTime(m_FromTime);
        const SYSTEMTIME to = TimeValueToSystemTime(m_ToTime);
        key->WriteValue("FromTime", &from, sizeof from);
        key->WriteValue("ToTime", &to, sizeof to);
    }
}

// ---- fix ----

int32_t CFixDef::ReadSettings(CVEXLORegistry* session)
{
    Init();
    if (auto key = OpenDefinitionKey(session, "FixDef")) {
        key->ReadValue("Mode", m_nMode);
        key->ReadValue("SOLFix", m_nSOLFix);
        key->ReadValue("Increment", m_nIncrement);
        key->ReadValue("PortNumber", m_nPortNumber);
        key->ReadValue("Interval", m_dInterval);
        key->ReadValue("PreloadTime", m_dPreloadTime);
        key->ReadValue("TriggerTimeout", m_dTriggerTimeout);
        key->ReadValue("Flags", m_nFlags);
    }
    // Bits 1 and 8 exclude each other and 8 wins: flags 25 (1 + 8 + 16) become 24. Bit 2 is then
    // cleared in every case. ReadRecord applies the same two rules, so a change here belongs there
    // too.
    if ((m_nFlags & 1) != 0 && (m_nFlags & 8) != 0) {
        m_nFlags &= ~1;
    }
    m_nFlags &= ~2;
    return 1;
}

void CFixDef::WriteSettings(CVEXLORegistry* session) const
{
    // Starts from an empty key, as the closure definition does. With a null session the deletion
    // is refused and no key opens, so nothing is written.
    DeleteDefinitionKey(session, "FixDef");
    if (auto key = OpenDefinitionKey(session, "FixDef")) {
        key->WriteValue("Mode", m_nMode);
        key->WriteValue("SOLFix", m_nSOLFix);
        key->WriteValue("Increment", m_nIncrement);
        key->WriteValue("PortNumber", m_nPortNumber);
        key->WriteValue("Interval", m_dInterval);
        key->WriteValue("PreloadTime", m_dPreloadTime);
        key->WriteValue("TriggerTimeout", m_dTriggerTimeout);
        key->WriteValue("Flags", m_nFlags);
    }
}
