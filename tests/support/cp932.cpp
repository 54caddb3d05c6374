/*
 * Converts text between UTF-8 and code page 932. On Windows it goes through UTF-16 with the system
 * conversion calls; elsewhere it uses iconv. Both public functions are thin calls into the
 * platform's single convert helper.
 */
#include "tests/support/cp932.h"

#ifdef _WIN32
#include <windows.h>

namespace {

// Each conversion runs twice: the first call, given a null buffer, returns the needed length, and
// the second fills a buffer of exactly that size.
std::string convert(const std::string& text, UINT from, UINT to) {
    const int wideLength =
        MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        wideLength);
    const int length =
        WideCharToMultiByte(to, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(to, 0, wide.data(), wideLength, out.data(), length, nullptr, nullptr);
    return out;
}

}  // namespace

std::string cp932FromUtf8(const std::string& utf8) {
    return convert(utf8, CP_UTF8, 932);
}

std::string utf8FromCp932(const std::string& cp932) {
    return convert(cp932, 932, CP_UTF8);
}
#else
#include <iconv.h>

namespace {

// Failures come back as marker strings rather than errors, so a test's failure message still
// prints something readable.
std::string convert(const std::string& text, const char* from, const char* to) {
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return "<no CP932 converter>";
    }
    // Each input byte yields at most three output bytes. For example, a two-byte CP932 kanji
    // becomes three UTF-8 bytes, well within 2 × 3 + 4.
    std::string out(text.size() * 3 + 4, '\0');  // a half-width kana byte is 3 in UTF-8
    // The cast only fits iconv's `char**` parameter; iconv advances the pointer but does not write
    // through it.
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* cursor = out.data();
    std::size_t outLeft = out.size();
    const bool ok =
        iconv(converter, &in, &inLeft, &cursor, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    if (!ok) {
        return "<not convertible>";
    }
    // outLeft is the unused tail of the buffer. For example, a 10-byte buffer with 4 bytes left
    // keeps the first 6.
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

std::string cp932FromUtf8(const std::string& utf8) {
    return convert(utf8, "UTF-8", "CP932");
}

std::string utf8FromCp932(const std::string& cp932) {
    return convert(cp932, "CP932", "UTF-8");
}
#endif
