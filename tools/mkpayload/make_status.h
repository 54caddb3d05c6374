#pragma once

namespace mkpayload {

// Result of making a payload: 0 for success, otherwise what went wrong. The
// function that detects a failure has already printed its message to stderr.
using MakeStatus = int;

inline constexpr MakeStatus kMakeSucceeded = 0;
// An input unreadable, not a regular file, too large, or changed during the run.
inline constexpr MakeStatus kMakeInputFailed = 1;
inline constexpr MakeStatus kMakeOutOfMemory = 2;
inline constexpr MakeStatus kMakeSortFailed = 3;
inline constexpr MakeStatus kMakeWriteFailed = 5;
inline constexpr MakeStatus kMakePayloadTooLarge = 6;   // past the container's 32-bit sizes
inline constexpr MakeStatus kMakeVerifyFailed = 7;      // the payload does not rebuild NEW
inline constexpr MakeStatus kMakePayloadIsAnInput = 8;  // PAYLOAD names OLD or NEW

}  // namespace mkpayload
