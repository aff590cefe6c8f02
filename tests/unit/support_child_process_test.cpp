// The tests' child runner: what a child said and how it ended come back apart, a program starts with default
// signal actions whatever the test inherited, and a child that outlives its limit is killed with everything it
// started and fails the test naming it, instead of hanging the suite.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/ChildProcess.h"

namespace {

using testsupport::ChildCommand;
using testsupport::ChildResult;
using testsupport::RunChild;

ChildCommand Shell(const std::string& script) {
    ChildCommand command;
    command.argv = {"/bin/sh", "-c", script};
    return command;
}

TEST(ChildRunner, KeepsStdoutStderrAndHowTheChildEnded) {
    struct Case {
        const char* what;
        ChildCommand command;
        int exitCode;
        std::string stdoutText, stderrSays;
    };
    ChildCommand missingFolder = Shell("exit 0");
    missingFolder.folder = "/nonexistent/folder";
    ChildCommand missingProgram;
    missingProgram.argv = {"/nonexistent/program", "argument"};
    ChildCommand body;
    body.body = [] { return ::write(1, "from the body", 13) == 13 ? 5 : 1; };
    const Case cases[] = {
        {"exit status", Shell("echo out; echo err >&2; exit 3"), 3, "out\n", "err"},
        {"a signal", Shell("echo before; kill -TERM $$"), 128 + SIGTERM, "before\n", ""},
        {"stdin holds nothing", Shell("cat; echo done"), 0, "done\n", ""},
        {"folder missing", missingFolder, 126, "", "/nonexistent/folder: No such file or directory"},
        {"program missing", missingProgram, 127, "", "/nonexistent/program: No such file or directory"},
        {"a function of this process", body, 5, "from the body", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildResult result = RunChild(c.command);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.stderrText;
        EXPECT_EQ(result.stdoutText, c.stdoutText);
        EXPECT_THAT(result.stderrText, testing::HasSubstr(c.stderrSays));
        EXPECT_FALSE(result.timedOut);
    }
}

// A test run under nohup, or from a shell that ignores a signal, must not pass that on to the programs it runs.
TEST(ChildRunner, AProgramStartsWithEverySignalAtItsDefault) {
    struct sigaction ignore {}, saved{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &saved), 0);
    sigset_t blocked, savedMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &savedMask), 0);

    const ChildResult ignored = RunChild(Shell("kill -USR1 $$; echo lived"));
    const ChildResult masked = RunChild(Shell("kill -USR2 $$; echo lived"));

    ::sigaction(SIGUSR1, &saved, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    EXPECT_EQ(ignored.exitCode, 128 + SIGUSR1) << ignored.stdoutText;
    EXPECT_EQ(masked.exitCode, 128 + SIGUSR2) << masked.stdoutText;
}

TEST(ChildRunner, RunsAChildOnATerminalOfItsOwn) {
    ChildCommand command = Shell("test -t 0 && test -t 1 && test -t 2 && echo all three");
    command.terminal = true;
    const ChildResult result = RunChild(command);
    EXPECT_EQ(result.exitCode, 0) << result.stdoutText;
    EXPECT_EQ(result.stdoutText, "all three\r\n");  // the terminal turns a new line into both
}

// The shell and the sleep it left in the background hold the output open forever. The child is killed at its
// limit, and so is the background sleep: it is gone, or a zombie waiting for its new parent to collect it.
TEST(ChildRunner, AChildPastItsLimitIsKilledWithItsGroupAndNamed) {
    ChildCommand command = Shell("sleep 1000 & echo $!; echo said before hanging >&2; sleep 1000");
    command.limit = std::chrono::seconds(1);
    ChildResult result;
    testing::TestPartResultArray failures;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        result = RunChild(command);
    }
    ASSERT_EQ(failures.size(), 1);
    const std::string message = failures.GetTestPartResult(0).message();
    EXPECT_THAT(message, testing::HasSubstr("/bin/sh -c 'sleep 1000 & echo"));
    EXPECT_THAT(message, testing::HasSubstr("still running after 1 s, killed with its process group"));
    EXPECT_THAT(message, testing::HasSubstr("said before hanging"));
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, 128 + SIGKILL);

    const std::string background = result.stdoutText.substr(0, result.stdoutText.find('\n'));
    ASSERT_FALSE(background.empty()) << "the background sleep's id";
    // SIGKILL ends a process soon, not at once: its state is looked at until it has ended.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::WaitLimit();
    std::string state;
    for (;;) {
        std::string stat;
        std::getline(std::ifstream("/proc/" + background + "/stat"), stat);
        const size_t close = stat.rfind(')');
        state = close == std::string::npos ? "gone" : stat.substr(close + 2, 1);
        if (state == "gone" || state == "Z" || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_THAT(state, testing::AnyOf("gone", "Z")) << "the background sleep lives on";
}

}  // namespace
