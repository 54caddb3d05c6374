// Preloaded into mkpayload by a test: libdivsufsort's sort fails, as it does
// when its memory runs out, for texts whose length lies in the range that
// MKPAYLOAD_TEST_FAILING_SORT gives ("FROM TO", TO excluded), so that one
// chosen stream's blocks fail while the other sorts succeed.

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>

extern "C" int divsufsort(const std::uint8_t* text, std::int32_t* order, std::int32_t length) {
    using Sort = int (*)(const std::uint8_t*, std::int32_t*, std::int32_t);
    static const auto real = reinterpret_cast<Sort>(dlsym(RTLD_NEXT, "divsufsort"));
    if (const char* range = std::getenv("MKPAYLOAD_TEST_FAILING_SORT"); range != nullptr) {
        char* rest = nullptr;
        const long from = std::strtol(range, &rest, 10);
        const long to = std::strtol(rest, nullptr, 10);
        if (length >= from && length < to) {
            return -2;
        }
    }
    return real(text, order, length);
}
