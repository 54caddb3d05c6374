/*
 * Finds an embedded payload by a linear scan of embeddedPayloadTable(); the first entry whose id
 * matches gives its bytes and size as a span.
 */
#include "platform/native/embedded_payloads.h"
#include "platform/platform.h"

std::optional<std::span<const std::uint8_t>> findEmbeddedPayload(std::uint16_t id) {
    for (const EmbeddedPayload& payload : embeddedPayloadTable()) {
        if (payload.id == id) {
            return std::span<const std::uint8_t>(payload.bytes,
                                                 static_cast<std::size_t>(payload.size));
        }
    }
    return std::nullopt;
}
