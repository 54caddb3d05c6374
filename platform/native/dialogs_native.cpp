// Dialogs on a terminal: messages are printed, the one question is answered
// by a line on standard input.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/dialog_seam.h"
#include "platform/native/terminal_text.h"

namespace {

// Reads one line from standard input; false at end of input with nothing read.
// A byte at a time, past stdio's buffer: whatever follows the line stays
// for the next reader of a shared pipe or file, such as the next program.
bool readAnswerLine(std::string& line) {
    line.clear();
    bool readAny = false;
    for (;;) {
        char character = 0;
        const ssize_t got = ::read(STDIN_FILENO, &character, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1) {
            break;  // end of input, or an error: both leave the line as it is
        }
        readAny = true;
        if (character == '\n') {
            break;
        }
        line.push_back(character);
    }
    return readAny;
}

std::string trimmedLowerCase(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) {
        ++first;
    }
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) {
        --last;
    }
    std::string word = text.substr(first, last - first);
    for (char& character : word) {
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    return word;
}

bool meansOk(const std::string& line) {
    const std::string word = trimmedLowerCase(line);
    return word.empty() || word == "ok" || word == "y" || word == "yes";
}

}  // namespace

MessageAnswer presentDialog(const DialogRequest& request) {
    const std::string title = terminalTextFromCp932(request.title);
    const std::string text = terminalTextFromCp932(request.text);
    if (request.asksOkCancel) {
        std::printf("[%s]\n%s\n\nOK? [Y/n] ", title.c_str(), text.c_str());
        std::fflush(stdout);
        std::string line;
        const bool answered = readAnswerLine(line);
        if (!answered || !isatty(fileno(stdin))) {
            std::printf("\n");  // no echoed answer ended the prompt line
        }
        std::fflush(stdout);
        return answered && meansOk(line) ? MessageAnswer::ok : MessageAnswer::cancel;
    }
    std::FILE* stream = request.icon == MessageIcon::error ? stderr : stdout;
    std::fprintf(stream, "[%s] %s\n", title.c_str(), text.c_str());
    std::fflush(stream);
    return MessageAnswer::ok;
}
