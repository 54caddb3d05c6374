#pragma once

#include <string>
#include <vector>

// What one run of the built mkpayload left behind.
struct ToolRun {
    int exitStatus;  // 128 + signal number when it was killed
    std::string standardOutput;
    std::string standardError;
    long peakMemoryKiB = 0;  // the run's largest resident set
};

// Runs mkpayload with `arguments` in the current directory, capturing its
// output, and waits for it. With `standardOutputTo` (such as "/dev/full"),
// standard output goes there instead and is not captured. A non-zero
// `addressSpaceKiB` limits the tool's address space (through the shell's
// ulimit, since posix_spawn sets no limits). A non-zero `wallSeconds` kills
// the tool once it has run that long (exit status 137), for a run that
// might otherwise never end.
ToolRun runMkpayload(const std::vector<std::string>& arguments,
                     const char* standardOutputTo = nullptr, long addressSpaceKiB = 0,
                     int wallSeconds = 0);

// Runs mkpayload as above, from a shell that first runs the commands `setup`
// (a limit, an exported variable) and then becomes the tool.
ToolRun runMkpayloadAfter(const std::string& setup, const std::vector<std::string>& arguments);
