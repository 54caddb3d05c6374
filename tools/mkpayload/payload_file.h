#pragma once

#include <cstdint>
#include <span>

#include "tools/mkpayload/make_status.h"

namespace mkpayload {

// Refuses (after saying so) a payload path that is the file OLD or NEW under
// any name: the payload would be renamed over it, and a slip of the command
// line would cost an input. A symbolic link named `path` is not refused, since
// the rename replaces the link and not what it points at.
MakeStatus checkPayloadPath(const char* path, const char* oldName, const char* newName);

// Writes header and streams to `path`. The bytes go to a temporary file beside
// it that is renamed over `path` only once complete, so a failure never leaves
// a partial payload there.
MakeStatus writePayloadFile(const char* path, std::span<const std::uint8_t> header,
                            std::span<const std::span<const std::uint8_t>> streams);

}  // namespace mkpayload
