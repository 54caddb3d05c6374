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
// Windows never opens as a file either, nor (natively) for a FIFO or a
// device.
std::FILE* openFileForReading(const char* name);

// Replaces `name` with a new, empty file for binary writing. Whatever had
// that name is removed first, never written: another name of the same file
// (a hard link) keeps its bytes, and a symbolic link's target is not
// touched. A read-only file of that name is not removed, a directory cannot
// be, and the creation then fails.
std::FILE* createFileForWriting(const char* name);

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
