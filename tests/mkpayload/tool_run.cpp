/*
 * Launches the built mkpayload as a child process and collects its exit status, standard output,
 * standard error and peak memory. runMkpayload picks one of three routes: a shell that sets
 * `ulimit -v` and then execs the tool, `timeout -s KILL` wrapping the tool, or the tool started
 * directly. runMkpayloadAfter always takes the shell route with the caller's setup. Every route
 * ends in spawnAndWait, which sends the child's output to fixed file names in the current
 * directory, waits for the child, reads those files back and deletes them.
 */
#include "tests/mkpayload/tool_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

// posix_spawn is given this process's own environment, so exported variables reach the tool.
extern char** environ;

namespace {

// A file that cannot be opened reads as an empty string, because the failed stream yields no
// characters.
std::string readText(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Spawns `program` with `arguments`, the tool's output captured as
// runMkpayload describes.
ToolRun spawnAndWait(const std::string& program, std::vector<std::string> arguments,
                     const char* standardOutputTo) {
    // Captured beside the test's files; the names keep clear of the cases'.
    constexpr char kOut[] = ".mkpayload-stdout";
    constexpr char kErr[] = ".mkpayload-stderr";
    std::vector<char*> argv;
    std::string programName = program;
    // argv holds pointers into programName and into the by-value copy of arguments. Both outlive
    // the posix_spawn call, so the pointers stay valid.
    argv.push_back(programName.data());
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions open these files in the child and truncate them, so output from an earlier
    // run never leaks into this one.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                     standardOutputTo != nullptr ? standardOutputTo : kOut,
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, kErr, O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // An exit status of -1 marks a spawn that never happened, and peakMemoryKiB keeps its default
    // of 0.
    ToolRun run{-1, {}, {}};
    if (spawned != 0) {
        run.standardError = "spawn failed";
        return run;
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.peakMemoryKiB = usage.ru_maxrss;
    // A child killed by a signal reports 128 plus the signal number. For example, SIGKILL (9)
    // gives 137, the status the timeout route produces.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // When standard output went to the caller's path, kOut was never written, so nothing is read.
    run.standardOutput = standardOutputTo != nullptr ? "" : readText(kOut);
    run.standardError = readText(kErr);
    std::remove(kOut);
    std::remove(kErr);
    return run;
}

// The shell runs `setup`, then execs the tool with the arguments.
std::vector<std::string> shellArguments(const std::string& setup,
                                        const std::vector<std::string>& arguments) {
    // Inside `-c`, "$0" is MKPAYLOAD_PATH and "$@" the arguments. For setup "ulimit -v 1000" and
    // arguments {"a"}, the shell runs the ulimit and then execs the tool with "a". Because of
    // `&&`, a failing setup stops the tool from running at all.
    std::vector<std::string> shell = {"-c", setup + " && exec \"$0\" \"$@\"", MKPAYLOAD_PATH};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return shell;
}

}  // namespace

ToolRun runMkpayload(const std::vector<std::string>& arguments, const char* standardOutputTo,
                     long addressSpaceKiB, int wallSeconds) {
    // A positive address-space limit takes precedence: on this route wallSeconds is not applied.
    if (addressSpaceKiB > 0) {
        return spawnAndWait(
            "/bin/sh", shellArguments("ulimit -v " + std::to_string(addressSpaceKiB), arguments),
            standardOutputTo);
    }
    if (wallSeconds > 0) {
        // The result is `timeout -s KILL <seconds> <tool> <arguments...>`.
        std::vector<std::string> timed = {"-s", "KILL", std::to_string(wallSeconds),
                                          MKPAYLOAD_PATH};
        timed.insert(timed.end(), arguments.begin(), arguments.end());
        return spawnAndWait("/usr/bin/timeout", timed, standardOutputTo);
    }
    return spawnAndWait(MKPAYLOAD_PATH, arguments, standardOutputTo);
}

ToolRun runMkpayloadAfter(const std::string& setup, const std::vector<std::string>& arguments) {
    return spawnAndWait("/bin/sh", shellArguments(setup, arguments), nullptr);
}
