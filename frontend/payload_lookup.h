#pragma once

#include <cstdint>
#include <optional>

#include "engine/patch_payload.h"

// The payload `id` of this program's image. When it is missing, its block is
// too short for its header, or its header is not sound (payloadHeaderIsSound:
// a negative stream size or newsize, lengths that overflow, streams past the
// block), shows the damaged-executable message and returns nothing.
std::optional<PatchPayload> loadPayload(std::uint16_t id);
