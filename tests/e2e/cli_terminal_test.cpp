// velloran-render on a terminal: the line that shows a frame's progress in place appears only once the frame
// has taken the delay (--progress-after, so that no test depends on how fast the machine renders), and leaves
// nothing behind: not under the messages said while it shows, not under "wrote", not at the end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "simhost/ImageIO.h"
#include "support/TempHome.h"
#include "support/TerminalScreen.h"
#include "tool_run.h"

namespace {

struct TerminalRun {
    int exitCode = -1;
    bool signalled = false;           // ended by a signal, exitCode 128 + its number
    std::string sent;                 // everything the tool wrote to the terminal
    std::vector<std::string> screen;  // what the terminal shows afterwards
};

// The tool running with its stdout and stderr on a new pseudo-terminal; `environment` (NAME=VALUE words) is
// added to the test's own.
class TerminalSession {
public:
    TerminalSession(const std::string& folder, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment = {}) {
        std::vector<const char*> argv{VELLORAN_RENDER_TOOL};
        for (const std::string& a : arguments) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        child_ = ::forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (child_ == 0) {
            if (::chdir(folder.c_str()) != 0) ::_exit(126);
            for (const std::string& e : environment) ::putenv(const_cast<char*>(e.c_str()));
            tooltest::DefaultSignals();
            ::execv(VELLORAN_RENDER_TOOL, const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
    }
    ~TerminalSession() {
        if (child_ > 0 && !reaped_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (terminal_ >= 0) ::close(terminal_);
    }

    bool Started() const { return child_ > 0; }
    const std::string& Sent() const { return sent_; }

    // Reads what the tool writes until `seen` holds for it (true) or, failing the test with `what`, until
    // two minutes have passed or the tool has closed the terminal (false).
    bool WaitFor(const std::function<bool(const std::string&)>& seen, const std::string& what) {
        for (int waited = 0; waited < 1200; ++waited) {
            if (seen(sent_)) return true;
            if (!ReadFor(100)) break;
        }
        if (seen(sent_)) return true;
        ADD_FAILURE() << "never saw " << what << "; the terminal got:\n" << sent_;
        return false;
    }

    void Type(const std::string& keys) { EXPECT_EQ(::write(terminal_, keys.data(), keys.size()), ssize_t(keys.size())); }

    // Reads until the tool closes the terminal (two minutes at most, then it is killed) and reaps it.
    TerminalRun Finish() {
        bool closed = false;
        for (int waited = 0; waited < 1200 && !closed; ++waited) closed = !ReadFor(100);
        EXPECT_TRUE(closed) << "the tool did not end within two minutes; it is killed";
        if (!closed) ::kill(child_, SIGKILL);
        int status = 0;
        ::waitpid(child_, &status, 0);
        reaped_ = true;
        TerminalRun run;
        run.signalled = WIFSIGNALED(status);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.sent = sent_;
        run.screen = testsupport::TerminalScreen(sent_);
        return run;
    }

private:
    // Waits up to `milliseconds` for output and takes it; false once every holder of the terminal's other
    // end has closed it.
    bool ReadFor(int milliseconds) {
        pollfd p{terminal_, POLLIN, 0};
        if (::poll(&p, 1, milliseconds) == 0) return true;
        char buffer[4096];
        const ssize_t n = ::read(terminal_, buffer, sizeof buffer);
        if (n <= 0) return false;
        sent_.append(buffer, size_t(n));
        return true;
    }

    int terminal_ = -1;
    pid_t child_ = -1;
    bool reaped_ = false;
    std::string sent_;
};

TerminalRun RunOnTerminal(const std::string& folder, const std::vector<std::string>& arguments) {
    TerminalSession session(folder, arguments);
    if (!session.Started()) return {};
    return session.Finish();
}

// Whether `text` holds the line in place: "velloran-render: STAGE... " and a digit of its time.
bool HasProgressText(const std::string& text) {
    const std::string prefix = "velloran-render: ";
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        size_t end = at + prefix.size();
        while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
        if (end > at + prefix.size() && text.compare(end, 4, "... ") == 0 && end + 4 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[end + 4])))
            return true;
    }
    return false;
}

std::string Shown(const std::vector<std::string>& screen) {
    std::string text;
    for (const std::string& line : screen) text += "[" + line + "]\n";
    return text;
}

class ToolOnTerminal : public testing::Test {
protected:
    void SetUp() override {
        simhost::SimWorld layer(12, 12, simhost::PixelDepth::k8);
        for (A_long y = 0; y < 12; ++y)
            for (A_long x = 0; x < 12; ++x) layer.SetFloat(x, y, {1.f, 0.9f, 0.5f, 0.3f});
        simhost::WriteImage(scratch_.path() + "/layer.png", layer);
    }
    testsupport::ScopedHome home_;
    testsupport::TempDir scratch_;
};

// Past the delay (here none), the line shows each stage; what the tool says meanwhile (a warning while the
// line shows, "wrote" at the end) stands whole on its own line, and the screen ends with no progress text.
TEST_F(ToolOnTerminal, FramePastTheDelayShowsTheLineAndClearsIt) {
    const TerminalRun run = RunOnTerminal(
        scratch_.path(), {"--scene-size", "16x16", "--set", "Radius=4", "--iris", "layer.png", "--progress-after",
                          "0", "-o", "out.png"});
    ASSERT_EQ(run.exitCode, 0) << run.sent;
    for (const char* stage : {"reading", "pre-render", "render", "writing"})
        EXPECT_THAT(run.sent, ::testing::HasSubstr(std::string("\rvelloran-render: ") + stage + "... ")) << run.sent;
    bool wrote = false;
    for (const std::string& line : run.screen) {
        EXPECT_FALSE(HasProgressText(line)) << "progress text left on the screen:\n"
                                                             << Shown(run.screen);
        if (!line.empty()) {
            EXPECT_THAT(line, ::testing::StartsWith("velloran-render: ")) << Shown(run.screen);
        }
        wrote = wrote || line.rfind("velloran-render: wrote out.png (", 0) == 0;
    }
    EXPECT_TRUE(wrote) << Shown(run.screen);
    EXPECT_THAT(Shown(run.screen),
                ::testing::HasSubstr("[velloran-render: warning: --iris layer.png: this frame does not use that "
                                     "layer (the iris shapes the glow only with \"Glow Mode=Lens Iris\")]"));
    // The frame itself was written: the file holds the grown frame the tool reported.
    EXPECT_GT(simhost::ReadImage(scratch_.path() + "/out.png").width(), 16);
}

// A frame shorter than the delay gets no line at all; nor does one whose stderr is no terminal.
TEST_F(ToolOnTerminal, FrameShorterThanTheDelayShowsNoLine) {
    const TerminalRun run = RunOnTerminal(
        scratch_.path(), {"--scene-size", "16x16", "--set", "Radius=4", "--progress-after", "3600", "-o", "out.png"});
    ASSERT_EQ(run.exitCode, 0) << run.sent;
    EXPECT_FALSE(HasProgressText(run.sent)) << run.sent;
    EXPECT_THAT(run.sent, ::testing::HasSubstr("velloran-render: wrote out.png ("));

    const tooltest::ToolRun logged =
        tooltest::RunTool(scratch_.path(), "--scene-size 16x16 --set Radius=4 --progress-after 0 -o log.png");
    ASSERT_EQ(logged.exitCode, 0) << logged.stderrText;
    EXPECT_EQ(logged.stderrText.find('\r'), std::string::npos) << "a line drawn in place in a log";
    EXPECT_FALSE(HasProgressText(logged.stderrText)) << logged.stderrText;
}

}  // namespace

namespace {

// Each text the line in place showed for `stage`: "velloran-render: STAGE... 1.25 s".
std::vector<std::string> StageTexts(const std::string& sent, const std::string& stage) {
    const std::string start = "\rvelloran-render: " + stage + "... ";
    std::vector<std::string> texts;
    for (size_t at = sent.find(start); at != std::string::npos; at = sent.find(start, at + 1)) {
        const size_t end = sent.find(" s", at + start.size());
        if (end != std::string::npos) texts.push_back(sent.substr(at + 1, end + 2 - at - 1));
    }
    return texts;
}

// The tool reading `input` waits until the file `gate` exists: a reading stage as long as the test needs.
std::vector<std::string> ReadingHeldUntil(const std::string& input, const std::string& gate) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {std::string("LD_PRELOAD=") + VELLORAN_STALL_OPEN, "VELLORAN_STALL_OPEN=" + input,
            "VELLORAN_STALL_GATE=" + gate,
            std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
}

// While a stage runs the line keeps counting, and it counts that stage's own time: the stage after a long
// one starts again from nothing, as its -v line does.
TEST_F(ToolOnTerminal, LineCountsEachStageOnItsOwnWhileItRuns) {
    const std::string gate = scratch_.path() + "/go";
    TerminalSession session(scratch_.path(), {"layer.png", "--set", "Radius=4", "--progress-after", "0", "-o", "out.png"},
                            ReadingHeldUntil("layer.png", gate));
    ASSERT_TRUE(session.Started());
    const bool updated = session.WaitFor(
        [](const std::string& sent) {
            const std::vector<std::string> texts = StageTexts(sent, "reading");
            return texts.size() >= 2 && texts.front() != texts.back();
        },
        "the reading line drawn again with a later time");
    std::ofstream(gate) << "";
    const TerminalRun run = session.Finish();
    ASSERT_TRUE(updated);
    ASSERT_EQ(run.exitCode, 0) << run.sent;
    EXPECT_THAT(StageTexts(run.sent, "pre-render"), ::testing::Contains("velloran-render: pre-render... 0.00 s"))
        << run.sent;
    for (const std::string& line : run.screen) EXPECT_FALSE(HasProgressText(line)) << Shown(run.screen);
}

// Ctrl-C in the middle of a frame: the line goes, one line says where the frame was interrupted, nothing is
// written, and the tool ends by the signal, as a shell expects of an interrupted command.
TEST_F(ToolOnTerminal, CtrlCClearsTheLineAndSaysTheFrameWasInterrupted) {
    const std::string gate = scratch_.path() + "/go";
    TerminalSession session(scratch_.path(), {"layer.png", "--set", "Radius=4", "--progress-after", "0", "-o", "out.png"},
                            ReadingHeldUntil("layer.png", gate));
    ASSERT_TRUE(session.Started());
    const bool showing = session.WaitFor([](const std::string& sent) { return !StageTexts(sent, "reading").empty(); },
                                         "the reading line");
    session.Type("\x03");
    const TerminalRun run = session.Finish();
    ASSERT_TRUE(showing);
    EXPECT_TRUE(run.signalled && run.exitCode == 128 + SIGINT) << "exit " << run.exitCode << "\n" << run.sent;
    for (const std::string& line : run.screen) EXPECT_FALSE(HasProgressText(line)) << Shown(run.screen);
    EXPECT_THAT(run.screen,
                ::testing::Contains("velloran-render: interrupted in the reading stage; no frame was written"))
        << Shown(run.screen);
    EXPECT_FALSE(std::filesystem::exists(scratch_.path() + "/out.png"));
}

// A frame refused once its stages have begun leaves no line behind either: the refusal stands alone.
TEST_F(ToolOnTerminal, RefusalClearsTheLine) {
    const TerminalRun run = RunOnTerminal(
        scratch_.path(), {"--scene-size", "16x16", "--progress-after", "0", "--set", "Radius=x", "-o", "out.png"});
    ASSERT_EQ(run.exitCode, 2) << run.sent;
    EXPECT_THAT(run.sent, ::testing::HasSubstr("\rvelloran-render: reading... ")) << "the line never showed";
    for (const std::string& line : run.screen) EXPECT_FALSE(HasProgressText(line)) << Shown(run.screen);
    EXPECT_THAT(run.screen, ::testing::Contains("velloran-render: --set Radius=x: not a number: x")) << Shown(run.screen);
}

}  // namespace
