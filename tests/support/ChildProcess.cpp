#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// The command line as a failure shows it: a huge argument is cut, so the message stays readable.
std::string CommandLine(const std::vector<std::string>& argv) {
    constexpr size_t kShown = 300;
    std::string line;
    for (const std::string& a : argv) {
        if (!line.empty()) line += ' ';
        line += a.find_first_of(" \t'") == std::string::npos ? a : "'" + a + "'";
        if (line.size() > kShown) return line.substr(0, kShown) + "...";
    }
    return line;
}

// Tells the test why the child could not run, on the stderr it catches, with nothing but a system call: the
// child of a process with threads may not take a lock another thread held at the fork.
void SayInChild(const char* what, int error) {
    const char* reason = std::strerror(error);
    for (const char* piece : {"child process: ", what, ": ", reason, "\n"})
        if (::write(2, piece, std::strlen(piece)) < 0) break;
}

void DefaultSignals() {
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void CloseIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Appends what `fd` has to `text`; closes it at its end (or at an error: a terminal whose every holder has gone
// answers EIO instead of an end).
void ReadAvailable(int& fd, std::string& text) {
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        text.append(buffer, size_t(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        CloseIfOpen(fd);
    }
}

int ExitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace

Child::Child(ChildCommand command) : command_(std::move(command)) {
    what_ = command_.what.empty() ? CommandLine(command_.argv) : command_.what;
    if (!command_.body && command_.argv.empty()) {
        ADD_FAILURE() << "a child with neither a program nor a body";
        return;
    }
    // Everything the child uses is made before the fork.
    std::vector<char*> argv, envp;
    for (std::string& a : command_.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (command_.environment) {
        for (std::string& e : *command_.environment) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (command_.terminal) {
        if (::openpty(&out[0], &out[1], nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pseudo-terminal for " << what_ << ": " << std::strerror(errno);
            return;
        }
        ::fcntl(out[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(out[1], F_SETFD, FD_CLOEXEC);
    } else if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes for " << what_ << ": " << std::strerror(errno);
        for (int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0) ::close(fd);
        return;
    }
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    deadline_ = Clock::now() + command_.limit;
    pid_ = ::fork();
    if (pid_ == 0) {
        if (command_.terminal) {
            ::login_tty(out[1]);  // a session of its own, the terminal its controlling one and its 0, 1 and 2
        } else {
            ::setpgid(0, 0);
            ::dup2(nothing, 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
        }
        if (!command_.folder.empty() && ::chdir(command_.folder.c_str()) != 0) {
            SayInChild(command_.folder.c_str(), errno);
            ::_exit(126);
        }
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (!command_.body) DefaultSignals();
        if (command_.inChild) command_.inChild();
        if (command_.body) ::_exit(command_.body());
        if (command_.environment)
            ::execvpe(argv[0], argv.data(), envp.data());
        else
            ::execvp(argv[0], argv.data());
        SayInChild(argv[0], errno);
        ::_exit(127);
    }
    const int forkError = errno;
    // Set here as well, so that the group exists before this process may signal it, whichever runs first.
    if (pid_ > 0 && !command_.terminal) ::setpgid(pid_, pid_);
    if (nothing >= 0) ::close(nothing);
    ::close(out[1]);
    if (err[1] >= 0) ::close(err[1]);
    output_ = out[0];
    errors_ = err[0];
    if (pid_ < 0) {
        ADD_FAILURE() << "cannot start " << what_ << ": " << std::strerror(forkError);
        CloseIfOpen(output_);
        CloseIfOpen(errors_);
    }
}

Child::~Child() {
    if (pid_ <= 0) return;
    ChildResult ignored;
    KillAndReap(ignored);
}

void Child::KillAndReap(ChildResult& result) {
    // The group first, for what the child started; the child itself, should the group not be there yet.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    while (::wait4(pid_, &result.status, 0, &result.usage) < 0 && errno == EINTR) {
    }
    result.exitCode = ExitCode(result.status);
    pid_ = -1;
    CloseIfOpen(output_);
    CloseIfOpen(errors_);
}

bool Child::Ended() const {
    if (pid_ <= 0) return true;
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

ChildResult Child::Finish() {
    ChildResult result;
    if (pid_ <= 0) return result;
    bool ended = false;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (!ended) {
            const pid_t done = ::wait4(pid_, &result.status, WNOHANG, &result.usage);
            ended = done == pid_ || (done < 0 && errno == ECHILD);
        }
        pollfd fds[2];
        nfds_t count = 0;
        for (int fd : {output_, errors_})
            if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
        if (ended && count == 0) break;
        const auto left = deadline_ - Clock::now();
        if (left <= Clock::duration::zero()) {
            result.timedOut = true;
            KillAndReap(result);
            const std::string& said = result.stderrText.empty() ? result.stdoutText : result.stderrText;
            ADD_FAILURE() << what_ << ": still running after " << command_.limit.count()
                          << " s, killed with its process group; it had said:\n"
                          << (said.size() > 2000 ? "..." + said.substr(said.size() - 2000) : said);
            return result;
        }
        // Output, and the end of the child, which closes its output, wake the wait at once; whether the child
        // has ended is looked at again every few milliseconds.
        const auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(left),
                                   ended ? std::chrono::milliseconds(100) : pause);
        if (count == 0) {
            std::this_thread::sleep_for(wait);
        } else if (::poll(fds, count, int(wait.count())) > 0) {
            for (nfds_t i = 0; i < count; ++i) {
                if (!fds[i].revents) continue;
                if (fds[i].fd == output_) ReadAvailable(output_, result.stdoutText);
                else ReadAvailable(errors_, result.stderrText);
            }
        }
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    pid_ = -1;
    result.exitCode = ExitCode(result.status);
    return result;
}

ChildResult RunChild(ChildCommand command) { return Child(std::move(command)).Finish(); }

std::string ThisTestProgram() {
    char exe[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    EXPECT_GT(length, 0) << "the test program's own path: " << std::strerror(errno);
    return length > 0 ? std::string(exe, size_t(length)) : std::string();
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& added, const std::vector<std::string>& removed) {
    std::vector<std::string> names = removed;
    for (const std::string& a : added) names.push_back(a.substr(0, a.find('=')));
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string variable = *e;
        const std::string name = variable.substr(0, variable.find('='));
        if (std::find(names.begin(), names.end(), name) == names.end()) env.push_back(variable);
    }
    env.insert(env.end(), added.begin(), added.end());
    return env;
}

std::vector<std::string> PreloadVariables(const std::string& library) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"LD_PRELOAD=" + library,
            std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
}

}  // namespace testsupport
