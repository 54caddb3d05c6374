#pragma once

#include <cstdio>

namespace mkpayload {

// What --inspect prints for the payload in `payloadName`: the header, the
// three streams' compressed and decompressed sizes, record statistics and
// whether the container's invariants hold; given `oldName` (may be null),
// whether that file's size and MD5 are the ones the header names. Returns 0
// when everything checked holds, 1 otherwise (each broken rule is printed).
int reportPayload(const char* payloadName, const char* oldName, std::FILE* out);

}  // namespace mkpayload
