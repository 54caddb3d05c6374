#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

// The few operating-system services the generators use. Each has a native
// and a Win32 implementation, except the two dialogs, which are dispatched
// once (dialog_dispatch.cpp) to the side's presentDialog or to a test's
// handler. Texts are code page 932 bytes on both sides. This header depends
// on nothing of the engine's: the engine builds on it, not the other way.

enum class MessageIcon { error, question, information };
enum class MessageAnswer { ok, cancel };

// Modal message with an OK button and no owner window.
void showMessage(const char* text, const char* title, MessageIcon icon);

// Modal question with OK and Cancel and the question icon. Anything other
// than OK (closing the box included) is cancel.
MessageAnswer askOkCancel(const char* text, const char* title);

// Removes a file by name; the result is deliberately not examined.
void deleteFileByName(const char* name);

// Opens an existing file for binary reading; nothing for a directory, which
// Windows never opens as a file either.
std::FILE* openFileForReading(const char* name);

// Which file a stream is open on (device and file number; volume serial and
// file index on Windows), so that another name of the same file, a hard or a
// symbolic link, is told from a different file. `known` is false where the
// system would not say, and such an identity matches nothing.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool known = false;
};
FileIdentity identifyFile(std::FILE* stream);

// Creates or truncates `name` for binary writing, unless that name is another
// link to the file `spared` (the job's input): then nothing is opened and
// nothing is truncated. With SymbolicLinks::refuse a symbolic link of that
// name is never followed either: the open fails and neither the link nor its
// target is touched (Windows follows it all the same: making one there takes
// a privilege).
enum class SymbolicLinks { follow, refuse };
std::FILE* createFileForWriting(const char* name, const FileIdentity& spared, SymbolicLinks links);

// The length of the file behind `stream`, measured in 64 bits on every
// platform (the C runtime's long is 32 bits on Windows), with the stream put
// back at its start; -1 when a seek fails.
std::int64_t measureFileLength(std::FILE* stream);

// The payload embedded in this program's own image under `id`, with its
// length, or nothing when the image has no such payload. Shows nothing.
std::optional<std::span<const std::uint8_t>> findEmbeddedPayload(std::uint16_t id);

// Formats into `out` (terminated). Returns the length of the text, or -1 when
// it would not fit in `out`; nothing is ever written past its end.
int formatText(std::span<char> out, const char* format, ...);
