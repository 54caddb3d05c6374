// Shows the job's wrong-input error box through the platform's own dialog,
// reads the title and the text the box shows and closes it, then prints the
// process's ANSI code page, the title and the text, in UTF-8, one per line.
// Built without the application manifest, it stands for a Windows that
// ignores the manifest's activeCodePage (Windows 10 and older).
#include <windows.h>

#include <array>
#include <cstdio>
#include <string>

#include "engine/job_messages.h"
#include "platform/dialog_seam.h"

namespace {

constexpr int kMessageTextId = 0xffff;  // the static text of a message box

std::string shownTitle;
std::string shownText;

std::string inUtf8(const wchar_t* wide) {
    std::array<char, 1024> bytes{};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, bytes.data(),
                                           static_cast<int>(bytes.size()), nullptr, nullptr);
    return length > 0 ? std::string(bytes.data()) : std::string("(not convertible)");
}

// Once the box has set itself up, takes what it shows and presses OK.
LRESULT CALLBACK watchBox(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_INITDIALOG) {
        std::array<wchar_t, 512> wide{};
        GetWindowTextW(message->hwnd, wide.data(), static_cast<int>(wide.size()));
        shownTitle = inUtf8(wide.data());
        wide.fill(L'\0');
        GetDlgItemTextW(message->hwnd, kMessageTextId, wide.data(), static_cast<int>(wide.size()));
        shownText = inUtf8(wide.data());
        PostMessageW(message->hwnd, WM_COMMAND, IDOK, 0);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

int main() {
    std::array<char, 256> text{};
    formatText(text, jobMessageTemplate(kJobInputMismatch), "lumora.ttc");
    const HHOOK hook =
        SetWindowsHookExW(WH_CALLWNDPROCRET, watchBox, nullptr, GetCurrentThreadId());
    presentDialog({text.data(), kErrorTitle, MessageIcon::error, false});
    UnhookWindowsHookEx(hook);
    std::printf("%u\n%s\n%s\n", GetACP(), shownTitle.c_str(), shownText.c_str());
    return 0;
}
