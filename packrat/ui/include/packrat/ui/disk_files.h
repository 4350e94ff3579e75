// The engine's files on the real file system: read through the platform
// layer, and every file the codec writes through its safe replace.
#pragma once

#include "packrat/archive/file_access.h"

namespace packrat {

const FileAccess& DiskFiles();

}  // namespace packrat
