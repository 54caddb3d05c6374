// The readme shipped beside the programs tells users what each message
// means. A message the programs can show but the readme does not list leaves
// a user with a box and no explanation.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/job_messages.h"
#include "frontend/dialogs.h"
#include "tests/support/cp932.h"
#include "tests/support/dialog_recorder.h"

namespace {

// The readme's lines in code page 932, the programs' own encoding.
std::vector<std::string> readmeLines() {
    std::ifstream file(TAVRIN_USER_README);
    std::stringstream text;
    text << file.rdbuf();
    std::vector<std::string> lines;
    std::string line;
    for (std::istringstream stream(cp932FromUtf8(text.str())); std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Every message text a run can show, with "%s" where it names a file.
std::vector<std::string> messagesTheProgramsShow() {
    std::vector<std::string> messages;
    for (JobStatus status = kJobSucceeded; status <= kJobOutputCreateFailed; ++status) {
        if (const char* text = jobMessageTemplate(status)) {
            messages.push_back(text);
        }
    }
    DialogRecorder dialogs;
    showCompletion();
    showDamagedExecutable();
    for (const RecordedDialog& dialog : dialogs.dialogs()) {
        messages.push_back(dialog.text);
    }
    return messages;
}

// The message's fixed parts, split where it names a file ("%s").
std::vector<std::string> fixedParts(const std::string& message) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t hole; (hole = message.find("%s", from)) != std::string::npos;
         from = hole + 2) {
        parts.push_back(message.substr(from, hole - from));
    }
    parts.push_back(message.substr(from));
    return parts;
}

// True when one line holds the message's parts in order: a file's name may
// stand between them.
bool someLineExplains(const std::vector<std::string>& lines, const std::string& message) {
    const std::vector<std::string> parts = fixedParts(message);
    return std::ranges::any_of(lines, [&](const std::string& line) {
        std::size_t at = 0;
        return std::ranges::all_of(parts, [&](const std::string& part) {
            at = line.find(part, at);
            if (at == std::string::npos) {
                return false;
            }
            at += part.size();
            return true;
        });
    });
}

TEST(UserReadme, ExplainsEveryMessageTheProgramsShow) {
    const std::vector<std::string> lines = readmeLines();
    ASSERT_GT(lines.size(), 20u) << TAVRIN_USER_README << " was not read";
    const std::vector<std::string> messages = messagesTheProgramsShow();
    ASSERT_EQ(messages.size(), 11u);  // nine job failures, completion, damaged program
    for (const std::string& message : messages) {
        EXPECT_TRUE(someLineExplains(lines, message))
            << "the readme does not list the message \"" << utf8FromCp932(message) << "\"";
    }
}

}  // namespace
