#pragma once

#include <string>

// Code page 932 bytes of a UTF-8 text, by the platform's own converter, so
// that tests can write the expected Japanese as it reads.
std::string cp932FromUtf8(const std::string& utf8);

// The other way, so that a failure can print a program's text legibly.
std::string utf8FromCp932(const std::string& cp932);
