// Everything of the classic layer in one include.
#pragma once

#include "platform/mfc/archive.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/datetime.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"
#include "platform/mfc/filefind.h"
#include "platform/mfc/object.h"
#include "platform/mfc/stdiofile.h"
#include "platform/mfc/sync.h"
#include "platform/mfc/thread.h"
#include "platform/mfc/ui.h"
#include "platform/win32/codepage.h"
#include "platform/win32/win32_types.h"
