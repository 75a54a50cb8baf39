// Operations whose implementation lives with the display settings.
#include "cad/project/tm_project_file.h"

int32_t CTMProjectFile::RegisterDrawCallbacks()
{
    // Nothing is drawn in this build; registering no callbacks is not a failure of opening.
    return 0;
}
