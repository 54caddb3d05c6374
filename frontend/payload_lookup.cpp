#include "frontend/payload_lookup.h"

#include "engine/payload_header.h"
#include "frontend/dialogs.h"
#include "platform/platform.h"

std::optional<PatchPayload> loadPayload(std::uint16_t id) {
    const std::optional<PatchPayload> payload = findEmbeddedPayload(id);
    PayloadHeader header;
    // The summary reads the header, so a payload whose header cannot be
    // trusted is refused here, before anything is shown, by the same rule the
    // job applies again as its own guard.
    if (!payload || !readPayloadHeader(*payload, header) ||
        !payloadHeaderIsSound(header, payload->size())) {
        showDamagedExecutable();
        return std::nullopt;
    }
    return payload;
}
