// Operations whose implementation lives with the drawing converters, the terrain model and the
// display settings. Until those are built they fail with kTmUnsupported and say so in the log.
#include "cad/project/tm_project_file.h"

#include "foundation/logging/slog.h"

namespace {

int32_t pending_refusal(const char* what)
{
    SLog::log_plain(SLog::Error, "CAD project: %s is not available in this build", what);
    return kTmUnsupported;
}

} // namespace

BOOL CTMProjectFile::ImportDwg(const char*)
{
    return Keep(pending_refusal("drawing import")) == 0;
}

BOOL CTMProjectFile::DgnIn(const char*, const char*, int32_t, int32_t, int32_t, int32_t)
{
    return Keep(pending_refusal("DGN import")) == 0;
}

BOOL CTMProjectFile::AddPlineToProfile(int32_t, TMProfile&, BOOL)
{
    return Keep(pending_refusal("profile reading")) == 0;
}

int32_t CTMProjectFile::RegisterDrawCallbacks()
{
    // Nothing is drawn in this build; registering no callbacks is not a failure of opening.
    return 0;
}
