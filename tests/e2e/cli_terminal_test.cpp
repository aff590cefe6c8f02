// velloran-render on a terminal: the line that shows a frame's progress in place appears only once the frame
// has taken the delay (--progress-after, so that no test depends on how fast the machine renders), and leaves
// nothing behind: not under the messages said while it shows, not under "wrote", not at the end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "simhost/ImageIO.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "support/TerminalScreen.h"
#include "tool_run.h"

namespace {

struct TerminalRun {
    int exitCode = -1;
    bool signalled = false;           // ended by a signal (exitCode 128 + its number)
    std::string sent;                 // everything the tool wrote to the terminal
    std::vector<std::string> screen;  // what the terminal shows afterwards
};

TerminalRun OnTerminal(const testsupport::ChildResult& result) {
    TerminalRun run;
    run.exitCode = result.exitCode;
    run.signalled = WIFSIGNALED(result.status);
    run.sent = result.stdoutText;
    run.screen = testsupport::TerminalScreen(run.sent);
    return run;
}

// The tool in `folder` with its stdin, stdout and stderr on a new pseudo-terminal.
testsupport::ChildCommand ToolOnATerminal(const std::string& folder, const std::vector<std::string>& arguments) {
    testsupport::ChildCommand command = tooltest::ToolCommand(folder, arguments);
    command.terminal = true;
    return command;
}

// Runs the tool on a terminal until it closes it.
TerminalRun RunOnTerminal(const std::string& folder, const std::vector<std::string>& arguments) {
    return OnTerminal(testsupport::RunChild(ToolOnATerminal(folder, arguments)));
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

// The tool on a terminal, held in its reading stage, while it opens `input`, until the file `gate` exists.
// `namedTemporary`: on a file system without unnamed files, where the output's temporary file has a name from
// the start.
testsupport::ChildCommand ReadingHeldUntil(const std::string& folder, const std::string& input, const std::string& gate,
                                           bool namedTemporary = false) {
    testsupport::ChildCommand command =
        ToolOnATerminal(folder, {input, "--set", "Radius=4", "--progress-after", "0", "-o", "out.png"});
    std::vector<std::string> added = testsupport::PreloadVariables(
        namedTemporary ? std::string(VELLORAN_STALL_OPEN) + ":" + VELLORAN_OUTPUT_FAULTS : VELLORAN_STALL_OPEN);
    added.insert(added.end(), {"VELLORAN_STALL_OPEN=" + input, "VELLORAN_STALL_GATE=" + gate});
    if (namedTemporary) added.push_back("VELLORAN_NO_UNNAMED_FILES=1");
    command.environment = testsupport::EnvironmentWith(added);
    return command;
}

// While a stage runs the line keeps counting, and it counts that stage's own time: the stage after a long
// one starts again from nothing, as its -v line does.
TEST_F(ToolOnTerminal, LineCountsEachStageOnItsOwnWhileItRuns) {
    const std::string gate = scratch_.path() + "/go";
    testsupport::Child tool(ReadingHeldUntil(scratch_.path(), "layer.png", gate));
    const bool updated = tool.WaitForOutput(
        [](const std::string& sent) {
            const std::vector<std::string> texts = StageTexts(sent, "reading");
            return texts.size() >= 2 && texts.front() != texts.back();
        },
        "the reading line drawn again with a later time");
    std::ofstream(gate) << "";
    const TerminalRun run = OnTerminal(tool.Finish());
    ASSERT_TRUE(updated);
    ASSERT_EQ(run.exitCode, 0) << run.sent;
    EXPECT_THAT(StageTexts(run.sent, "pre-render"), ::testing::Contains("velloran-render: pre-render... 0.00 s"))
        << run.sent;
    for (const std::string& line : run.screen) EXPECT_FALSE(HasProgressText(line)) << Shown(run.screen);
}

// Ctrl-C in the middle of a frame: the line goes, one line says where the frame was interrupted, nothing is
// written (not even the output's temporary file, where it has a name), and the tool ends by the signal, as a
// shell expects of an interrupted command.
class ToolInterrupted : public ToolOnTerminal, public testing::WithParamInterface<bool> {};

TEST_P(ToolInterrupted, CtrlCClearsTheLineAndSaysTheFrameWasInterrupted) {
    const std::string gate = scratch_.path() + "/go";
    const std::set<std::string> before = tooltest::Listing(scratch_.path());
    testsupport::Child tool(ReadingHeldUntil(scratch_.path(), "layer.png", gate, GetParam()));
    const bool showing = tool.WaitForOutput(
        [](const std::string& sent) { return !StageTexts(sent, "reading").empty(); }, "the reading line");
    tool.Type("\x03");
    const TerminalRun run = OnTerminal(tool.Finish());
    ASSERT_TRUE(showing);
    EXPECT_TRUE(run.signalled && run.exitCode == 128 + SIGINT) << "exit " << run.exitCode << "\n" << run.sent;
    // The terminal echoes the key as "^C" while the signal is delivered, before or after what the tool writes.
    std::vector<std::string> lines;
    for (std::string line : run.screen) {
        for (size_t echo = line.find("^C"); echo != std::string::npos; echo = line.find("^C")) line.erase(echo, 2);
        EXPECT_FALSE(HasProgressText(line)) << Shown(run.screen);
        lines.push_back(line);
    }
    EXPECT_THAT(lines, ::testing::Contains("velloran-render: interrupted in the reading stage; no frame was written"))
        << Shown(run.screen);
    EXPECT_EQ(tooltest::Listing(scratch_.path()), before) << "files made or lost";
}

INSTANTIATE_TEST_SUITE_P(Files, ToolInterrupted, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("NamedTemporary") : std::string("UnnamedTemporary");
                         });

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
