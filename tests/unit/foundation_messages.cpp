// User messages into the host's return message, and the error log under a temporary HOME.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <deque>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "host/Messages.h"
#include "support/Await.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const char kTail[] = "\nCheck About & Support -> Open Error Log";

PF_OutData Untouched() {
    PF_OutData out{};
    out.out_flags = PF_OutFlag_CUSTOM_UI;
    std::strcpy(out.return_msg, "as the host gave it");
    return out;
}

TEST(SendMessage, WritesTheComposedMessageAndSetsTheDisplayFlag) {
    PF_OutData out = Untouched();
    SendMessage("Render failed", &out, true);
    EXPECT_EQ(std::string(out.return_msg), std::string("Velloran 2 1.0.2: Render failed") + kTail);
    EXPECT_EQ(out.out_flags, PF_OutFlag_CUSTOM_UI | PF_OutFlag_DISPLAY_ERROR_MESSAGE);
}

TEST(SendMessage, WithTheDisplaySwitchOffChangesNothing) {
    PF_OutData out = Untouched();
    SendMessage("Render failed", &out, false);
    SendMessageAppendErr("Render failed", &out, 513, 0, false);
    EXPECT_STREQ(out.return_msg, "as the host gave it");
    EXPECT_EQ(out.out_flags, PF_OutFlag_CUSTOM_UI);
}

TEST(SendMessage, CutsTheMessageToTheFirst255Characters) {
    for (size_t length : {200u, 216u, 217u, 400u}) {
        SCOPED_TRACE(length);
        PF_OutData out{};
        std::memset(out.return_msg, 'Z', sizeof out.return_msg);
        const std::string text(length, 'x');
        SendMessage(text, &out, true);
        const std::string full = "Velloran 2 1.0.2: " + text + kTail;
        const size_t kept = std::min<size_t>(full.size(), 255);
        EXPECT_EQ(std::string(out.return_msg), full.substr(0, kept));
        EXPECT_EQ(out.return_msg[kept], '\0');
    }
}

struct AppendCase {
    int err, err2;
    bool shows;
};

TEST(SendMessageAppendErr, AppendsBothCodesExceptForAPlainInterrupt) {
    const AppendCase cases[] = {{517, 0, false}, {517, 1, true}, {513, 0, true}, {-4, -1, true}, {0, 517, true}};
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.err) + "/" + std::to_string(c.err2));
        PF_OutData out = Untouched();
        SendMessageAppendErr("Pre-render failed", &out, c.err, c.err2, true);
        if (!c.shows) {
            EXPECT_STREQ(out.return_msg, "as the host gave it");
            EXPECT_EQ(out.out_flags, PF_OutFlag_CUSTOM_UI);
            continue;
        }
        EXPECT_EQ(std::string(out.return_msg), "Velloran 2 1.0.2: Pre-render failed err " + std::to_string(c.err) +
                                                   " err2 " + std::to_string(c.err2) + kTail);
        EXPECT_TRUE(out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    }
}

// ---- the log ------------------------------------------------------------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::regex kLine(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - Velloran 2 v1\.0\.2: (.*))");

TEST(LogError, AppendsOneTimeStampedLinePerMessageUnderHome) {
    testsupport::ScopedHome home;
    EXPECT_EQ(GetLogPath(nullptr, false), home.home() + "/Library/Logs/Quenholt");
    EXPECT_EQ(GetLogPath(nullptr, true), home.LogFile());

    EXPECT_EQ(LogError("first failure", nullptr), "");
    EXPECT_EQ(LogError("second % failure %s", nullptr), "");
    const std::string text = home.ReadLog();
    ASSERT_EQ(text.back(), '\n');
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, kLine)) << lines[0];
    EXPECT_EQ(m[1], "first failure");
    ASSERT_TRUE(std::regex_match(lines[1], m, kLine)) << lines[1];
    EXPECT_EQ(m[1], "second % failure %s");
}

TEST(LogError, TheTimeStampIsTheLocalTimeOfWriting) {
    testsupport::ScopedHome home;
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(LogError("now", nullptr), "");
    const std::time_t after = std::time(nullptr);
    std::tm stamp{};
    const std::string text = home.ReadLog();
    ASSERT_NE(strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &stamp), nullptr) << text;
    stamp.tm_isdst = -1;
    const std::time_t written = std::mktime(&stamp);
    EXPECT_GE(written, before - 1);
    EXPECT_LE(written, after);
}

TEST(LogError, AnEmptyMessageWritesNothingButMakesTheFolderAndFile) {
    testsupport::ScopedHome home;
    EXPECT_EQ(LogError("", nullptr), "");
    EXPECT_TRUE(fs::is_regular_file(home.LogFile()));
    EXPECT_EQ(fs::file_size(home.LogFile()), 0u);
}

TEST(LogError, ConcurrentWritersProduceWholeLinesOnly) {
    testsupport::ScopedHome home;
    constexpr int kThreads = 8, kPerThread = 200;
    std::deque<testsupport::TestThread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back("log writer " + std::to_string(t), [t] {
            const std::string payload(100, char('a' + t));
            for (int i = 0; i < kPerThread; ++i) LogError("thread " + std::to_string(t) + " " + payload, nullptr);
        });
    }
    for (auto& th : threads) th.Join();
    const auto lines = Lines(home.ReadLog());
    ASSERT_EQ(lines.size(), size_t(kThreads * kPerThread));
    std::vector<int> perThread(kThreads, 0);
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
        const std::string message = m[1];
        const int t = message[7] - '0';
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        ASSERT_EQ(message, "thread " + std::to_string(t) + " " + std::string(100, char('a' + t))) << line;
        ++perThread[t];
    }
    EXPECT_THAT(perThread, ::testing::Each(kPerThread));
}

TEST(LogError, AFileDeletedBetweenTwoLinesIsMadeAgain) {
    testsupport::ScopedHome home;
    ASSERT_EQ(LogError("before", nullptr), "");
    ASSERT_TRUE(fs::remove(home.LogFile()));
    EXPECT_EQ(LogError("after", nullptr), "");
    const auto lines = Lines(home.ReadLog());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::EndsWith(": after"));
}

TEST(LogError, AFileReplacedBetweenTwoLinesGetsTheNextLine) {
    testsupport::ScopedHome home;
    ASSERT_EQ(LogError("before", nullptr), "");
    // Moved away and a new file put in its place: both pass the access tests, only the new one is the log.
    fs::rename(home.LogFile(), home.LogFile() + ".old");
    std::ofstream(home.LogFile()).close();
    EXPECT_EQ(LogError("after", nullptr), "");
    EXPECT_EQ(Lines(home.ReadLog()).size(), 1u);
    EXPECT_EQ(Lines(testsupport::ReadFile(home.LogFile() + ".old")).size(), 1u);
}

TEST(LogError, ALogThatCannotBeWrittenIsReportedWithItsPath) {
    testsupport::ScopedHome home;
    ASSERT_EQ(LogError("before", nullptr), "");
    // A folder in the file's place cannot be written even by root, for whom file modes do not count.
    ASSERT_TRUE(fs::remove(home.LogFile()));
    fs::create_directory(home.LogFile());
    EXPECT_EQ(LogError("lost", nullptr), "Failed to open log file: " + home.LogFile());
    EXPECT_TRUE(fs::is_empty(home.LogFile()));
    // Once the way is clear the next line is written again.
    fs::remove(home.LogFile());
    EXPECT_EQ(LogError("back", nullptr), "");
    EXPECT_EQ(Lines(home.ReadLog()).size(), 1u);
}

TEST(LogError, AReadOnlyFileIsReported) {
    testsupport::ScopedHome home;
    ASSERT_EQ(LogError("", nullptr), "");
    ASSERT_EQ(chmod(home.LogFile().c_str(), 0444), 0);
    if (access(home.LogFile().c_str(), W_OK) == 0) GTEST_SKIP() << "file modes do not bind this user (root)";
    EXPECT_EQ(LogError("lost", nullptr), "Failed to open log file: " + home.LogFile());
    EXPECT_EQ(fs::file_size(home.LogFile()), 0u);
}

TEST(LogError, WithoutHomeWritesNothingAnywhere) {
    testsupport::TempDir cwd;
    const fs::path saved = fs::current_path();
    fs::current_path(cwd.path());
    for (bool unset : {true, false}) {
        SCOPED_TRACE(unset ? "HOME unset" : "HOME empty");
        auto home = unset ? testsupport::ScopedHome::Unset() : testsupport::ScopedHome::Set("");
        EXPECT_EQ(GetLogPath(nullptr, true), "HOME environment variable not set");
        EXPECT_EQ(LogError("an error", nullptr), "Failed to open log file: HOME environment variable not set");
        EXPECT_TRUE(fs::is_empty(cwd.path())) << "something was created in the working directory";
    }
    fs::current_path(saved);
}

TEST(LogError, AHomeWhereTheFolderCannotBeMadeIsReportedNotThrown) {
    testsupport::TempDir dir;
    // A file where the Library folder should be stops the folder from being made, for root as well.
    std::ofstream(dir.path() + "/Library").close();
    auto home = testsupport::ScopedHome::Set(dir.path());
    std::string result;
    EXPECT_NO_THROW(result = LogError("an error", nullptr));
    EXPECT_THAT(result, StartsWith("Failed to open log file: "));
    EXPECT_THROW(GetLogPath(nullptr, true), fs::filesystem_error);
}

// ---- the log from processes of their own ---------------------------------------------------------------

// The function keeps its stream for the whole process, so a process's first line, and a log another process
// writes to, are seen only in a process of its own: this test binary again, running one disabled test. A call
// that blocks there is ended by the alarm instead of hanging the suite; its disposition is set here, as the
// suite may have inherited it ignored or blocked.
void EndThisProcessInAMinute() {
    std::signal(SIGALRM, SIG_DFL);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    alarm(60);
}

// Runs the disabled test `name` of this binary in a child, with extraEnv added to this process's environment;
// fails the test unless the child passed.
void RunAlone(const std::string& name, const std::vector<std::string>& extraEnv) {
    testsupport::ChildCommand command;
    command.argv = {testsupport::ThisTestProgram(), "--gtest_filter=" + name, "--gtest_also_run_disabled_tests",
                    "--gtest_brief=1"};
    command.environment = testsupport::EnvironmentWith(extraEnv);
    command.limit = testsupport::WaitLimit(std::chrono::seconds(120));  // beyond the child's own alarm
    const testsupport::ChildResult child = testsupport::RunChild(std::move(command));
    const int status = child.status;
    EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "LogError blocked in " << name;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child's checks failed (status " << status << "):\n" << child.stdoutText << child.stderrText;
}

const char kMessageEnv[] = "VELLORAN_LOG_MESSAGE";  // the child's one line

TEST(LogErrorAlone, DISABLED_WritesOneLine) {
    EndThisProcessInAMinute();
    const char* message = std::getenv(kMessageEnv);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(LogError(message, nullptr), "");
    alarm(0);
}

// Two processes write to one log, each through its own descriptor: every line lands at the end of what is
// there, whoever wrote it. The child's first line comes after the parent's, and the parent's next line after
// the child's; a descriptor that wrote at its own position would write over the line before.
TEST(LogError, LinesOfTwoProcessesFollowEachOtherWithoutOverwriting) {
    testsupport::ScopedHome home;
    ASSERT_EQ(LogError("the parent's first line", nullptr), "");
    RunAlone("LogErrorAlone.DISABLED_WritesOneLine", {std::string(kMessageEnv) + "=the child's"});
    ASSERT_EQ(LogError("the parent's second line", nullptr), "");

    std::vector<std::string> messages;
    for (const std::string& line : Lines(home.ReadLog())) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, kLine)) << line;
        messages.push_back(m.size() > 1 ? m[1].str() : line);
    }
    EXPECT_THAT(messages, ::testing::ElementsAre("the parent's first line", "the child's", "the parent's second line"));
}

// ---- a log that is not a regular file ----------------------------------------------------------------------

// What lies at the log's path. A FIFO without a reader holds a plain open until one comes; with a reader the
// open goes through, and only the file's type can refuse it.
enum class NotAFile { kFifo, kFifoWithReader, kLinkToNullDevice, kFolder };

// When it comes there: from the process's first line on, or in place of a log already open, where the effect
// refuses it and the line is lost; or in place of the log for the open alone, put there after the effect's look
// at the path and taken away again before its look at what it opened, as another process can: the effect then
// opens the regular log again and the line goes there.
enum class Arrives { kFromFirstLine, kReplacingOpenLog, kForTheOpenOnly };
const char* const kArrivesNames[] = {"first", "replacing", "open-only"};

struct NotAFileCase {
    const char* name;
    NotAFile kind;
    Arrives arrives;
};

const NotAFileCase kNotAFileCases[] = {
    {"fifo from the first line", NotAFile::kFifo, Arrives::kFromFirstLine},
    {"fifo replacing the open log", NotAFile::kFifo, Arrives::kReplacingOpenLog},
    {"fifo for the open only", NotAFile::kFifo, Arrives::kForTheOpenOnly},
    {"fifo with a reader from the first line", NotAFile::kFifoWithReader, Arrives::kFromFirstLine},
    {"fifo with a reader replacing the open log", NotAFile::kFifoWithReader, Arrives::kReplacingOpenLog},
    {"fifo with a reader for the open only", NotAFile::kFifoWithReader, Arrives::kForTheOpenOnly},
    {"link to /dev/null from the first line", NotAFile::kLinkToNullDevice, Arrives::kFromFirstLine},
    {"link to /dev/null replacing the open log", NotAFile::kLinkToNullDevice, Arrives::kReplacingOpenLog},
    {"link to /dev/null for the open only", NotAFile::kLinkToNullDevice, Arrives::kForTheOpenOnly},
    {"folder from the first line", NotAFile::kFolder, Arrives::kFromFirstLine},
    {"folder replacing the open log", NotAFile::kFolder, Arrives::kReplacingOpenLog},
};

const char kStandInEnv[] = "VELLORAN_LOG_STAND_IN";  // where the parent made the thing
const char kArrivesEnv[] = "VELLORAN_LOG_ARRIVES";   // one of kArrivesNames

// Puts the stand-in at the log's path for the effect's next open alone, the log set aside meanwhile.
std::string gStandIn;
void SwapInTheStandInForTheOpen(const std::string& path, bool afterOpen) {
    const std::string aside = path + ".aside";
    if (!afterOpen) {
        EXPECT_EQ(std::rename(path.c_str(), aside.c_str()), 0) << std::strerror(errno);
        EXPECT_EQ(std::rename(gStandIn.c_str(), path.c_str()), 0) << std::strerror(errno);
        return;
    }
    EXPECT_EQ(std::rename(aside.c_str(), path.c_str()), 0) << std::strerror(errno);
    LogPathSwapForTesting() = nullptr;
}

TEST(LogErrorAlone, DISABLED_RefusesWhatIsNotARegularFile) {
    EndThisProcessInAMinute();
    const char* standIn = std::getenv(kStandInEnv);
    const char* arrivesName = std::getenv(kArrivesEnv);
    ASSERT_NE(standIn, nullptr);
    ASSERT_NE(arrivesName, nullptr);
    const std::string arrives = arrivesName;

    const std::string path = GetLogPath(nullptr, true);
    if (arrives == "open-only") {
        std::ofstream(path).close();
        gStandIn = standIn;
        LogPathSwapForTesting() = SwapInTheStandInForTheOpen;
        EXPECT_EQ(LogError("kept", nullptr), "");
        EXPECT_EQ(LogPathSwapForTesting(), nullptr) << "the log was never opened";
        EXPECT_THAT(testsupport::ReadFile(path), ::testing::EndsWith(": kept\n")) << "the line missed the log";
    } else {
        if (arrives == "replacing") {
            ASSERT_EQ(LogError("before", nullptr), "");
            ASSERT_TRUE(fs::remove(path));
        }
        ASSERT_EQ(std::rename(standIn, path.c_str()), 0) << std::strerror(errno);
        EXPECT_EQ(LogError("lost", nullptr), "Failed to open log file: " + path);
    }
    // Not stuck: once a new file can be made there, the next line goes into it.
    ASSERT_TRUE(fs::remove(path));
    EXPECT_EQ(LogError("back", nullptr), "");
    alarm(0);
}

TEST(LogError, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    for (const NotAFileCase& c : kNotAFileCases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedHome home;
        GetLogPath(nullptr, false);
        const std::string standIn = home.LogFolder() + "/stand-in";
        int reader = -1;
        switch (c.kind) {
            case NotAFile::kFifo:
            case NotAFile::kFifoWithReader:
                ASSERT_EQ(mkfifo(standIn.c_str(), 0666), 0) << std::strerror(errno);
                if (c.kind == NotAFile::kFifoWithReader) {
                    reader = open(standIn.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    ASSERT_GE(reader, 0) << std::strerror(errno);
                }
                break;
            case NotAFile::kLinkToNullDevice:
                fs::create_symlink("/dev/null", standIn);
                break;
            case NotAFile::kFolder:
                fs::create_directory(standIn);
                break;
        }

        RunAlone("LogErrorAlone.DISABLED_RefusesWhatIsNotARegularFile",
                 {std::string(kStandInEnv) + "=" + standIn,
                  std::string(kArrivesEnv) + "=" + kArrivesNames[int(c.arrives)]});
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(read(reader, &byte, 1), 0) << "a line went into the FIFO";
            close(reader);
        }
        // Read only a regular file: a FIFO left in place by a failed child would hold this open.
        if (!fs::is_regular_file(fs::symlink_status(home.LogFile()))) {
            ADD_FAILURE() << "the child never cleared the way";
            continue;
        }
        const auto lines = Lines(home.ReadLog());
        EXPECT_EQ(lines.size(), 1u) << home.ReadLog();
        if (!lines.empty()) {
            EXPECT_THAT(lines.back(), ::testing::EndsWith(": back"));
        }
    }
}

// ---- files -------------------------------------------------------------------------------------------------

TEST(Files, ExistenceAndWritability) {
    testsupport::TempDir dir;
    const std::string file = dir.path() + "/file", missing = dir.path() + "/missing";
    std::ofstream(file).close();
    EXPECT_TRUE(fileExists(file));
    EXPECT_TRUE(fileExists(dir.path()));
    EXPECT_TRUE(fileExists("/dev/null"));
    EXPECT_FALSE(fileExists(missing));
    EXPECT_FALSE(fileExists(file + "/below-a-file"));

    EXPECT_TRUE(isFileAccessible(file));
    EXPECT_TRUE(isFileAccessible(dir.path()));
    EXPECT_FALSE(isFileAccessible(missing));
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    if (access(file.c_str(), W_OK) != 0) {
        EXPECT_FALSE(isFileAccessible(file));
    }
}

}  // namespace
