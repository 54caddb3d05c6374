#pragma once

// TAVRIN_UNDER_ASAN is defined in builds with AddressSanitizer (gcc and
// clang spell the check differently), whose allocator ignores process limits
// and whose every memory access costs several times more.
#if defined(__SANITIZE_ADDRESS__)
#define TAVRIN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRIN_UNDER_ASAN 1
#endif
#endif
