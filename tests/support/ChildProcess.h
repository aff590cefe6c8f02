// A child process of a test, waited for with a limit: a program with its arguments (no shell, unless the test
// runs one), or a function of this process run in a forked copy of it.
//
// The child leads a process group of its own, and leaves no core file whatever signal ends it. Whatever it writes on stdout and stderr is caught (or everything
// it writes on a pseudo-terminal, for a child that runs on one), so the test reads what it said without a file
// that parallel runs could share. Should it not end within its limit, the whole group is killed and the test
// fails with a message naming the command: a hang costs the limit, not the runner's whole time.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>  // to read ChildResult::status

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/WaitLimit.h"

namespace testsupport {

struct ChildCommand {
    // The program and its arguments; the program is a path, or a name looked up on PATH. Left empty when `body`
    // runs instead.
    std::vector<std::string> argv;
    // Runs in the forked child instead of a program; the child ends with the status it returns. What it writes
    // on standard output (with write(2): the child ends without flushing this process's buffers) is the result's
    // stdoutText.
    std::function<int()> body;
    std::string what;    // how a failure names the child; empty: the command line
    std::string folder;  // where the child runs; empty: this process's working folder
    std::optional<std::vector<std::string>> environment;  // NAME=VALUE each; none: this process's
    // Runs in the child just before the program or the body: a limit, a umask, a signal to ignore. A program
    // starts with every signal at its default action and none blocked, whatever this process inherited (nohup, a
    // shell's background job, a trap); this may change that.
    std::function<void()> inChild;
    bool terminal = false;  // stdin, stdout and stderr on a new pseudo-terminal, all caught in stdoutText
    std::chrono::seconds limit = WaitLimit();
};

struct ChildResult {
    int status = 0;     // as waitpid gives it
    int exitCode = -1;  // the exit status, or 128 + the signal that ended the child; -1 if it never started
    std::string stdoutText, stderrText;
    rusage usage{};         // the kernel's account of the child (its peak memory, its time)
    bool timedOut = false;  // killed at its limit; the test has failed already
};

class Child {
public:
    explicit Child(ChildCommand command);  // starts it; a child that cannot be started fails the test
    ~Child();                              // a child not yet finished is killed with its group, and reaped
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& what() const { return what_; }
    // Whether the child has ended, leaving it for Finish to reap.
    bool Ended() const;
    // Waits for the child to end and for everything it wrote, until its limit (counted from its start).
    ChildResult Finish();

private:
    void KillAndReap(ChildResult& result);

    ChildCommand command_;
    std::string what_;
    pid_t pid_ = -1;
    int output_ = -1, errors_ = -1;  // the read ends: stdout (or the terminal) and stderr
    std::chrono::steady_clock::time_point deadline_;
};

// Starts the child and finishes it.
ChildResult RunChild(ChildCommand command);

// The test program itself, to run again in a child (one test of its own, filtered).
std::string ThisTestProgram();

// This process's environment without the variables named in `removed` or set by `added`, followed by `added`
// (NAME=VALUE each).
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& added,
                                         const std::vector<std::string>& removed = {});

// The variables that preload `library` into a child: a sanitizer's runtime wants to come first in a process, and
// is told to let the library stand in front of it (this process's own sanitizer options kept).
std::vector<std::string> PreloadVariables(const std::string& library);

}  // namespace testsupport
