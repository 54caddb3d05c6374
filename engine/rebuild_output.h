#pragma once

#include <cstdint>
#include <span>

#include "engine/job_status.h"
#include "engine/patch_stream_reader.h"

// Walks the control records and fills `newBytes` (exactly the output's length)
// from the data and extra streams and the input in `oldBytes`. Returns
// kJobPatchReadFailed when a read fails or a record would carry the new
// position past the end of `newBytes`; nothing is ever written outside it.
JobStatus rebuildOutput(PatchStreamReader& control, PatchStreamReader& data,
                        PatchStreamReader& extra, std::span<std::uint8_t> newBytes,
                        std::span<const std::uint8_t> oldBytes);
