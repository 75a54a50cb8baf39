#include "foundation/files/byte_array_file.h"

IMPLEMENT_DYNAMIC(CByteArrayFile, CMemFile)
