// Every dialog is a message box without owner window. The texts are code
// page 932; they are turned into Unicode from code page 932 itself, not
// from the process's ANSI code page, so that they read right on every
// Windows: the manifest's activeCodePage makes the ANSI code page 932 only
// on Windows 11, and older Windows in another system locale would show
// MessageBoxA's texts as mojibake.
#include <windows.h>

#include <optional>
#include <string>

#include "platform/dialog_seam.h"

namespace {

constexpr UINT kTextCodePage = 932;

UINT iconStyle(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::error:
            return MB_ICONERROR;
        case MessageIcon::question:
            return MB_ICONQUESTION;
        case MessageIcon::information:
            return MB_ICONINFORMATION;
    }
    return MB_ICONERROR;
}

// `text` in UTF-16, or nothing when it is not code page 932 or Windows has
// no table for that code page.
std::optional<std::wstring> widened(const char* text) {
    const int units =
        MultiByteToWideChar(kTextCodePage, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (units <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (MultiByteToWideChar(kTextCodePage, MB_ERR_INVALID_CHARS, text, -1, wide.data(), units) !=
        units) {
        return std::nullopt;
    }
    wide.pop_back();  // the terminator, counted by the -1 length
    return wide;
}

}  // namespace

MessageAnswer presentDialog(const DialogRequest& request) {
    const UINT style = (request.asksOkCancel ? MB_OKCANCEL : MB_OK) | iconStyle(request.icon);
    const std::optional<std::wstring> text = widened(request.text);
    const std::optional<std::wstring> title = widened(request.title);
    // Where the conversion fails, the bytes as they are still show the
    // ASCII parts (names, sizes, digits) and the buttons.
    const int pressed = text && title ? MessageBoxW(nullptr, text->c_str(), title->c_str(), style)
                                      : MessageBoxA(nullptr, request.text, request.title, style);
    // Cancel, the close box and a box that could not be shown all decline.
    return pressed == IDOK ? MessageAnswer::ok : MessageAnswer::cancel;
}
