#pragma once

#include "tools/mkpayload/make_status.h"

namespace mkpayload {

// Applies the payload in `payloadName` to the file `oldName` with the
// project's own patch job, in a scratch folder under $TMPDIR (or /tmp) that
// is removed afterwards, and compares what it rebuilds with the file
// `newName`. Says why on stderr and returns kMakeVerifyFailed unless the job
// succeeds and rebuilds `newName` byte for byte.
MakeStatus verifyPayload(const char* oldName, const char* newName, const char* payloadName);

}  // namespace mkpayload
