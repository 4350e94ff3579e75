// The engine's names for the shared little- and big-endian field helpers.
#pragma once

#include <bytes/bytes.h>

namespace packrat {

using bytes::LoadBe24;
using bytes::LoadLe32;
using bytes::StoreLe32;

}  // namespace packrat
