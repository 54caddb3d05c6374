#pragma once

#include "tools/mkpayload/make_status.h"
#include "tools/mkpayload/payload_stats.h"

namespace mkpayload {

// Applies the payload in `payloadName` to the file `oldName` with the
// project's own patch job, in a scratch folder under $TMPDIR (or /tmp) that
// is removed afterwards, and compares what it rebuilds with the file
// `newName`. Says why on stderr and returns kMakeVerifyFailed unless the job
// succeeds and rebuilds `newName` byte for byte.
MakeStatus verifyPayload(const char* oldName, const char* newName, const char* payloadName);

// makePayload, then verifyPayload, with the payload under a name of its own
// beside `payloadName` until it has passed: only a verified payload takes
// that place, so a failure leaves whatever stood there (an earlier, good
// payload) as it was. A payload that fails is kept as `payloadName`.failed
// for whoever debugs it, unless that name is one of the inputs.
MakeStatus makeVerifiedPayload(const char* oldName, const char* newName, const char* payloadName,
                               PayloadStats& stats);

}  // namespace mkpayload
