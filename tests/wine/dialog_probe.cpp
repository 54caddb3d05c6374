// Prints the process's ANSI code page, then shows each of the boxes
// through the platform's own dialogs, answers it in one way (OK, Cancel,
// the close box, or ending it with 0 as a box that could not be shown
// returns) and prints, one line per box, in UTF-8: the answer, the icon, the
// visible buttons, the title and the text. Built without the application
// manifest, it stands for a Windows that ignores the manifest's
// activeCodePage (Windows 10 and older): the texts must be read as code page
// 932 whatever the process's code page.
#include <windows.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "engine/job_messages.h"
#include "frontend/dialogs.h"
#include "platform/platform.h"

namespace {

constexpr int kMessageTextId = 0xffff;  // the static text of a message box
constexpr int kMessageIconId = 0x0440;  // the icon of a message box

enum class Reply { ok, cancel, close, endWithZero };

Reply reply = Reply::ok;
std::string shown;

std::string inUtf8(const wchar_t* wide) {
    std::array<char, 1024> bytes{};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, bytes.data(),
                                           static_cast<int>(bytes.size()), nullptr, nullptr);
    return length > 0 ? std::string(bytes.data()) : std::string("(not convertible)");
}

std::string iconName(HWND box) {
    const auto icon =
        reinterpret_cast<HICON>(SendDlgItemMessageW(box, kMessageIconId, STM_GETICON, 0, 0));
    const struct {
        const wchar_t* id;
        const char* name;
    } known[] = {{MAKEINTRESOURCEW(32513), "error"},
                 {MAKEINTRESOURCEW(32514), "question"},
                 {MAKEINTRESOURCEW(32515), "warning"},
                 {MAKEINTRESOURCEW(32516), "information"}};
    if (icon == nullptr) {
        return "none";
    }
    for (const auto& each : known) {
        if (icon == LoadIconW(nullptr, each.id)) {
            return each.name;
        }
    }
    return "other";
}

bool buttonShown(HWND box, int id) {
    const HWND button = GetDlgItem(box, id);
    return button != nullptr && (GetWindowLongW(button, GWL_STYLE) & WS_VISIBLE) != 0;
}

// Once the box has set itself up, takes what it shows and answers it.
LRESULT CALLBACK watchBox(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_INITDIALOG) {
        const HWND box = message->hwnd;
        std::array<wchar_t, 512> wide{};
        GetWindowTextW(box, wide.data(), static_cast<int>(wide.size()));
        const std::string title = inUtf8(wide.data());
        wide.fill(L'\0');
        GetDlgItemTextW(box, kMessageTextId, wide.data(), static_cast<int>(wide.size()));
        const std::string text = inUtf8(wide.data());
        std::string buttons;
        for (const auto& [id, name] : {std::pair{IDOK, "OK"}, std::pair{IDCANCEL, "Cancel"},
                                       std::pair{IDYES, "Yes"}, std::pair{IDNO, "No"}}) {
            if (buttonShown(box, id)) {
                buttons += buttons.empty() ? name : std::string("+") + name;
            }
        }
        shown = iconName(box) + " | " + buttons + " | " + title + " | " + text;
        switch (reply) {
            case Reply::ok:
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                break;
            case Reply::cancel:
                PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
                break;
            case Reply::close:
                PostMessageW(box, WM_CLOSE, 0, 0);
                break;
            case Reply::endWithZero:
                EndDialog(box, 0);
                break;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

template <typename Show>
void showAnswered(const char* label, Reply how, Show show) {
    reply = how;
    shown = "(no box)";
    const HHOOK hook =
        SetWindowsHookExW(WH_CALLWNDPROCRET, watchBox, nullptr, GetCurrentThreadId());
    const std::string answer = show();
    UnhookWindowsHookEx(hook);
    std::printf("%s: %s | %s\n", label, answer.c_str(), shown.c_str());
}

}  // namespace

int main() {
    std::printf("code page %u\n", GetACP());
    // 合計 2 個
    const char* summary = "\x8d\x87\x8c\x76 2 \x8c\xc2";
    const auto confirm = [summary] {
        return std::string(confirmSummary(summary) ? "ok" : "cancel");
    };
    showAnswered("summary OK", Reply::ok, confirm);
    showAnswered("summary Cancel", Reply::cancel, confirm);
    showAnswered("summary closed", Reply::close, confirm);
    showAnswered("summary ended with 0", Reply::endWithZero, confirm);
    showAnswered("completion", Reply::ok, [] {
        showCompletion();
        return std::string("shown");
    });
    showAnswered("wrong input", Reply::ok, [] {
        std::array<char, 256> text{};
        formatText(text, jobMessageTemplate(kJobInputMismatch), "lumora.ttc");
        showMessage(text.data(), kErrorTitle, MessageIcon::error);
        return std::string("shown");
    });
    showAnswered("damaged", Reply::ok, [] {
        showDamagedExecutable();
        return std::string("shown");
    });
    // A lead byte before a space or at the end is not code page 932: the
    // bytes go to the box as they are, and the process's code page (1252)
    // shows them, the space included.
    showAnswered("not code page 932", Reply::ok, [] {
        showMessage("lumora\x82 .ttc", "info\x82", MessageIcon::error);
        return std::string("shown");
    });
    return 0;
}
