// The command-line host's output file as a user in a shared folder meets it: never written through a link
// somebody planted nor into a file somebody else made, nothing left beside it whatever signal ends the tool,
// the mode of a file it replaces kept, an output it cannot write refused before the frame is rendered, and
// every step of writing that fails reported in one line with the older output as it was. Each holds where the
// file system makes unnamed files and, with a preloaded fault library taking them away, where it does not; the
// same library takes away what older kernels and minimal containers lack, and stops the tool at a step so that
// a signal lands there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "simhost/ImageIO.h"
#include "support/Await.h"
#include "support/CaseNames.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "tool_run.h"

#ifndef VELLORAN_OUTPUT_FAULTS
#error "the build gives the fault library's path"
#endif

namespace {

namespace fs = std::filesystem;

// How the tool gets its temporary file: unnamed, where the file system of the test's folder makes such files,
// or under a name of its own, where it does not (the fault library refuses unnamed files).
enum class Files { kUnnamed, kNamed };

void PrintTo(Files files, std::ostream* os) { *os << (files == Files::kUnnamed ? "unnamed" : "named"); }

std::string FilesName(const testing::TestParamInfo<Files>& info) {
    return info.param == Files::kUnnamed ? "Unnamed" : "Named";
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

bool MakesUnnamedFiles(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool SkipsUnnamed(Files files) { return files == Files::kUnnamed && !MakesUnnamedFiles(testsupport::TempDir().path()); }

using tooltest::Workspace;
using ToolResult = tooltest::ToolRun;  // exitCode is 128 + the signal for a tool ended by one

// How a test's child runs the tool: the fault library's settings (faults/output_faults.cpp says what each
// does), a umask, and whether file modes bind it as they bind a user even when the tests run as root.
struct Setting {
    explicit Setting(Files kind = Files::kUnnamed, std::string fault = "", std::string stop = "")
        : files(kind), fault(std::move(fault)), stop(std::move(stop)) {}
    Files files;
    std::string fault;           // VELLORAN_OUTPUT_FAULT
    std::string stop;            // VELLORAN_OUTPUT_STOP
    std::string emptyPathLinks;  // VELLORAN_EMPTY_PATH_LINKS
    bool noProc = false;         // VELLORAN_NO_PROC
    std::optional<mode_t> umask;
    bool modesBind = false;
};

// This process's environment for the tool, with the fault library preloaded when the child needs it.
std::vector<std::string> ToolEnvironment(const Setting& how) {
    std::vector<std::string> faults;
    if (how.files == Files::kNamed) faults.push_back("VELLORAN_NO_UNNAMED_FILES=1");
    if (!how.fault.empty()) faults.push_back("VELLORAN_OUTPUT_FAULT=" + how.fault);
    if (!how.stop.empty()) faults.push_back("VELLORAN_OUTPUT_STOP=" + how.stop);
    if (!how.emptyPathLinks.empty()) faults.push_back("VELLORAN_EMPTY_PATH_LINKS=" + how.emptyPathLinks);
    if (how.noProc) faults.push_back("VELLORAN_NO_PROC=1");
    std::vector<std::string> added;
    if (!faults.empty()) added = testsupport::PreloadVariables(VELLORAN_OUTPUT_FAULTS);
    added.insert(added.end(), faults.begin(), faults.end());
    return testsupport::EnvironmentWith(added, {"LD_PRELOAD", "VELLORAN_NO_UNNAMED_FILES", "VELLORAN_OUTPUT_FAULT",
                                                "VELLORAN_OUTPUT_STOP", "VELLORAN_EMPTY_PATH_LINKS", "VELLORAN_NO_PROC"});
}

// The capabilities that let root past file modes. Given up from the bounding set, they stay given up across
// exec: root then meets a folder's mode as its owner does.
constexpr int kFileCapabilities[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

bool LoseFileCapabilities() {
    if (::geteuid() != 0) return true;
    for (const int capability : kFileCapabilities)
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return false;
    return true;
}

// Whether a child can be made to meet file modes as a user does (the tests may run as root without the right
// to give capabilities up).
bool ModesCanBind() {
    static const bool can = [] {
        testsupport::ChildCommand command;
        command.what = "a child giving up the capabilities that pass file modes";
        command.body = [] { return LoseFileCapabilities() ? 0 : 1; };
        return testsupport::RunChild(std::move(command)).exitCode == 0;
    }();
    return can;
}

// The tool in `folder` as `how` says; `before` runs in the child before anything else it does.
testsupport::ChildCommand ToolCommand(const std::string& folder, const std::vector<std::string>& arguments,
                                      const Setting& how, const std::function<void()>& before = {}) {
    testsupport::ChildCommand command = tooltest::ToolCommand(folder, arguments);
    command.environment = ToolEnvironment(how);
    command.inChild = [before, umask = how.umask, modesBind = how.modesBind] {
        if (before) before();
        if (umask) ::umask(*umask);
        if (modesBind && !LoseFileCapabilities()) ::_exit(124);
    };
    return command;
}

ToolResult RunTool(const std::string& folder, const std::vector<std::string>& arguments, const Setting& how) {
    return tooltest::RunTool(ToolCommand(folder, arguments, how));
}

// Runs the tool until the fault library stops it at `how.stop`, calls `atStop` with its process id, and lets
// it go on.
ToolResult RunStoppingAt(const std::string& folder, const std::vector<std::string>& arguments, const Setting& how,
                         const std::function<void(pid_t)>& atStop) {
    testsupport::Child child(ToolCommand(folder, arguments, how));
    // Looked at without being taken, so that the child's end is still there for Finish.
    siginfo_t info{};
    const auto changed = [&] {
        info = siginfo_t{};
        return ::waitid(P_PID, id_t(child.pid()), &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) != 0 ||
               info.si_pid == child.pid();
    };
    if (!testsupport::AwaitCondition(changed, "the tool's stop at the step " + how.stop))
        return tooltest::ToolResult(child.Finish());
    if (info.si_code != CLD_STOPPED) {
        ADD_FAILURE() << "the tool ended before it reached the step " << how.stop;
        return tooltest::ToolResult(child.Finish());
    }
    atStop(child.pid());
    ::kill(child.pid(), SIGCONT);
    return tooltest::ToolResult(child.Finish());
}

const std::vector<std::string> kSmallFrame = {"--scene-size", "48x32", "--set", "Radius=4", "-o", "out.png"};

std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The listing with `names` taken out.
std::set<std::string> Besides(std::set<std::string> listing, const std::set<std::string>& names) {
    for (const std::string& name : names) listing.erase(name);
    return listing;
}

// The frame the tool renders from kSmallFrame's scene: the glow grows it.
void ExpectFrame(const std::string& path) { EXPECT_GT(simhost::ReadImage(path).width(), 48) << path << " is not the frame"; }

// Every case runs once with each kind of temporary file; the unnamed kind only where the file system has it.
class ByFiles : public testing::TestWithParam<Files> {
protected:
    void SetUp() override {
        if (SkipsUnnamed(GetParam())) GTEST_SKIP() << "the file system of the temporary folder makes no unnamed files";
    }
};

// Every case of a table with each kind of temporary file it goes through (its `only`, else both).
template <typename Case>
std::vector<std::tuple<Case, Files>> WithFiles(const std::vector<Case>& cases) {
    std::vector<std::tuple<Case, Files>> all;
    for (const Case& c : cases)
        for (const Files files : {Files::kUnnamed, Files::kNamed})
            if (!c.only || *c.only == files) all.emplace_back(c, files);
    return all;
}

template <typename Case>
std::string NameWithFiles(const testing::TestParamInfo<std::tuple<Case, Files>>& info) {
    return velloran_test::CaseName(std::get<0>(info.param).what) +
           (std::get<1>(info.param) == Files::kUnnamed ? "_Unnamed" : "_Named");
}

// A table's case with one kind of temporary file; the unnamed kind only where the file system has it, and a case
// that needs file modes to bind the tool only where they can be made to.
template <typename Case>
class CaseWithFiles : public testing::TestWithParam<std::tuple<Case, Files>> {
protected:
    void SetUp() override {
        if (SkipsUnnamed(files())) GTEST_SKIP() << "the file system of the temporary folder makes no unnamed files";
        if (row().BindsModes() && !ModesCanBind()) GTEST_SKIP() << "this root cannot give up its capabilities";
    }
    const Case& row() const { return std::get<0>(this->GetParam()); }
    Files files() const { return std::get<1>(this->GetParam()); }
};

// Links planted in the folder before the tool starts, at the name the tool once gave its temporary file
// (".NAME.partial-PID.EXT", from the process id it runs under) and at names like it, to a file of the user's
// or to one that does not exist yet: the tool writes out.png as a new file of its own, and neither target is
// written, made or moved.
using ToolOutputLinks = ByFiles;

TEST_P(ToolOutputLinks, AreNeverWrittenThrough) {
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "links to a file not there yet" : "links to the user's file");
        Workspace w;
        WriteFile(w.folder + "/notes.txt", "notes\n");
        const std::string target = dangling ? "made-through-a-link.txt" : "notes.txt";

        // The child waits for a byte before it runs the tool, so that the folder is prepared knowing its
        // process id.
        int hold[2];
        ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
        testsupport::Child child(ToolCommand(w.folder, kSmallFrame, Setting(GetParam()), [&] {
            char go = 0;
            if (::read(hold[0], &go, 1) != 1) ::_exit(125);
        }));
        ::close(hold[0]);
        const std::string pid = std::to_string(child.pid()), next = std::to_string(child.pid() + 1);
        const std::vector<std::string> planted = {".out.partial-" + pid + ".png", ".out.partial-" + next + ".png",
                                                  ".out.png.partial-" + pid, ".out.partial.png", ".out.png.tmp",
                                                  "out.png.tmp", ".out.png", ".out.png.part"};
        for (const std::string& name : planted) EXPECT_EQ(::symlink(target.c_str(), (w.folder + "/" + name).c_str()), 0);
        std::set<std::string> expected = Listing(w.folder);
        ASSERT_EQ(::write(hold[1], "g", 1), 1);
        ::close(hold[1]);
        const ToolResult run = tooltest::ToolResult(child.Finish());

        EXPECT_EQ(run.exitCode, 0) << run.stderrText;
        EXPECT_THAT(run.errorLines, testing::IsEmpty());
        expected.insert("out.png");
        EXPECT_EQ(Listing(w.folder), expected);
        struct stat out {};
        ASSERT_EQ(::lstat((w.folder + "/out.png").c_str(), &out), 0);
        EXPECT_TRUE(S_ISREG(out.st_mode)) << "out.png is not a file of its own";
        ExpectFrame(w.folder + "/out.png");
        EXPECT_EQ(testsupport::ReadFile(w.folder + "/notes.txt"), "notes\n");
        EXPECT_FALSE(fs::exists(w.folder + "/made-through-a-link.txt"));
        for (const std::string& name : planted) EXPECT_EQ(fs::read_symlink(w.folder + "/" + name), target) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ToolOutputLinks, testing::Values(Files::kUnnamed, Files::kNamed), FilesName);

// Whatever signal ends the tool while the image is being written leaves nothing in the folder: a user's or a
// timer's signal, a closed pipe, the CPU-time limit (what ulimit -t sends), a profiler's timers, the real-time
// signals, and, where the temporary file has no name, even SIGKILL, which nothing can catch. (Hang-up, quit,
// interrupt and terminate have their own tests.) While the tool writes, the folder shows the file it writes
// into only where it has a name.
using ToolSignalsWhileWriting = ByFiles;

TEST_P(ToolSignalsWhileWriting, LeaveNothingBehind) {
    const std::vector<int> signals = {SIGUSR1, SIGUSR2, SIGALRM,  SIGPIPE,  SIGXCPU,
                                      SIGVTALRM, SIGPROF, SIGRTMIN, SIGRTMAX, SIGKILL};
    for (const int sig : signals) {
        if (sig == SIGKILL && GetParam() == Files::kNamed) continue;  // a name given can only be taken back
        SCOPED_TRACE(strsignal(sig));
        Workspace w;
        Setting how(GetParam());
        how.stop = "writing";
        const ToolResult run = RunStoppingAt(w.folder, kSmallFrame, how, [&](pid_t child) {
            const std::set<std::string> writing = Listing(w.folder);
            if (GetParam() == Files::kNamed) {
                ASSERT_EQ(writing.size(), 1u);
                EXPECT_THAT(*writing.begin(), testing::StartsWith(".out.partial-"));
            } else {
                EXPECT_THAT(writing, testing::IsEmpty()) << "the file being written has a name";
            }
            ::kill(child, sig);
        });
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == sig) << "status " << run.status << run.stderrText;
        EXPECT_THAT(Listing(w.folder), testing::IsEmpty()) << "left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ToolSignalsWhileWriting, testing::Values(Files::kUnnamed, Files::kNamed), FilesName);

// A signal at the steps around the temporary file's name. Another owner's file, made under the name the tool
// was about to take, is theirs whatever signal comes: never written into, never removed. A file the tool has
// just made is removed by a signal that comes at once. A signal that comes while the finished output is put in
// place waits until it is there, then ends the tool as it would have.
struct StepCase {
    const char* what;
    std::string stop;
    std::string fault;
    bool older = false;  // an older output to replace
    int sig = SIGTERM;
    std::optional<Files> only = std::nullopt;
    bool placed = false;  // the new output is in place at the end
    bool BindsModes() const { return false; }
};

void PrintTo(const StepCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

const std::vector<StepCase> kStepCases = {
    {"temporary name taken by another owner", "refused", "collision", false, SIGTERM, Files::kNamed},
    {"temporary file just made", "created", "", false, SIGTERM, Files::kNamed},
    {"temporary file just made, real-time signal", "created", "", false, SIGRTMIN + 1, Files::kNamed},
    {"new output being put in place", "placing", "", false, SIGTERM, std::nullopt, true},
    {"older output being replaced", "placing", "", true, SIGTERM, std::nullopt, true},
    {"older output being replaced, hang-up", "placing", "", true, SIGHUP, std::nullopt, true},
};

using ToolSignalsAtSteps = CaseWithFiles<StepCase>;

TEST_P(ToolSignalsAtSteps, TakeNothingButTheToolsOwnAndEndTheTool) {
    const StepCase& c = row();
    Workspace w;
    if (c.older) WriteFile(w.folder + "/out.png", "the older output");
    const std::set<std::string> before = Listing(w.folder);
    Setting how(files(), c.fault, c.stop);

    const ToolResult run = RunStoppingAt(w.folder, kSmallFrame, how, [&](pid_t child) { ::kill(child, c.sig); });

    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == c.sig) << "status " << run.status << run.stderrText;
    std::set<std::string> others = Besides(Listing(w.folder), before);
    others.erase("out.png");
    if (c.placed) {
        ExpectFrame(w.folder + "/out.png");
    } else if (c.older) {
        EXPECT_EQ(testsupport::ReadFile(w.folder + "/out.png"), "the older output");
    } else {
        EXPECT_FALSE(fs::exists(w.folder + "/out.png"));
    }
    if (c.fault == "collision") {
        ASSERT_EQ(others.size(), 1u) << "the other owner's file is gone";
        EXPECT_EQ(testsupport::ReadFile(w.folder + "/" + *others.begin()), "someone else's\n");
    } else {
        EXPECT_THAT(others, testing::IsEmpty()) << "left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolSignalsAtSteps, testing::ValuesIn(WithFiles(kStepCases)), NameWithFiles<StepCase>);

// A file the output replaces keeps its permissions, whatever the umask; a new output gets 0666 less the umask,
// and so does one that takes the place of a link, whatever the mode of the file the link points to (which is
// left as it was).
using ToolOutputMode = ByFiles;

TEST_P(ToolOutputMode, OfAReplacedFileIsKeptAndANewOneFollowsTheUmask) {
    struct Case {
        const char* what;
        mode_t umask;
        mode_t older;  // 0: no older output
        mode_t expected;
        bool link = false;  // the older output is a link to a file of that mode
    };
    for (const Case& c : {Case{"a private output replaced", 022, 0600, 0600},
                          Case{"an output replaced under a narrower umask", 077, 0664, 0664},
                          Case{"a new output", 022, 0, 0644}, Case{"a new output under umask 027", 027, 0, 0640},
                          Case{"a new output under umask 002", 002, 0, 0664}, Case{"a new output under umask 0", 0, 0, 0666},
                          Case{"a link to a private file replaced", 022, 0600, 0644, true}}) {
        SCOPED_TRACE(c.what);
        Workspace w;
        const std::string out = w.folder + "/out.png", target = w.folder + "/private.png";
        if (c.older != 0) {
            WriteFile(c.link ? target : out, "older");
            ASSERT_EQ(::chmod((c.link ? target : out).c_str(), c.older), 0);
            if (c.link) {
                ASSERT_EQ(::symlink("private.png", out.c_str()), 0);
            }
        }
        Setting how(GetParam());
        how.umask = c.umask;
        const ToolResult run = RunTool(w.folder, kSmallFrame, how);
        EXPECT_EQ(run.exitCode, 0) << run.stderrText;
        struct stat written {};
        ASSERT_EQ(::lstat(out.c_str(), &written), 0);
        EXPECT_TRUE(S_ISREG(written.st_mode)) << "out.png is not a file of its own";
        EXPECT_EQ(written.st_mode & 07777, c.expected) << std::oct << (written.st_mode & 07777);
        ExpectFrame(out);
        if (c.link) {
            EXPECT_EQ(testsupport::ReadFile(target), "older");
            EXPECT_EQ(fs::status(target).permissions(), fs::perms(c.older));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ToolOutputMode, testing::Values(Files::kUnnamed, Files::kNamed), FilesName);

// Where an unnamed file cannot be given a name by its descriptor (before Linux 6.10, for a user without
// CAP_DAC_READ_SEARCH), it is given one through /proc, and stays unnamed while it is written; where /proc is
// missing too (a minimal container, a chroot), the output is a named file instead. Either way the frame is
// written, as a new output or in place of an older one.
struct RouteCase {
    const char* what;
    std::string emptyPathLinks;
    bool noProc;
    bool older;
    bool unnamed;  // the file being written has no name
};

void PrintTo(const RouteCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

const RouteCase kRouteCases[] = {
    {"descriptor links not found, through proc", "ENOENT", false, false, true},
    {"descriptor links not permitted, through proc", "EPERM", false, false, true},
    {"descriptor links not permitted, through proc, older output", "EPERM", false, true, true},
    {"descriptor links not found, no proc", "ENOENT", true, false, false},
    {"descriptor links not permitted, no proc", "EPERM", true, false, false},
    {"descriptor links not permitted, no proc, older output", "EPERM", true, true, false},
};

class ToolOutputLinkRoutes : public testing::TestWithParam<RouteCase> {};

TEST_P(ToolOutputLinkRoutes, GiveTheFrameItsNameOrANamedFileIsWrittenInstead) {
    const RouteCase& c = GetParam();
    if (SkipsUnnamed(Files::kUnnamed)) GTEST_SKIP() << "the file system of the temporary folder makes no unnamed files";
    Workspace w;
    if (c.older) WriteFile(w.folder + "/out.png", "the older output");
    const std::set<std::string> before = Listing(w.folder);
    Setting how(Files::kUnnamed, "", "writing");
    how.emptyPathLinks = c.emptyPathLinks;
    how.noProc = c.noProc;

    const ToolResult run = RunStoppingAt(w.folder, kSmallFrame, how, [&](pid_t) {
        const std::set<std::string> writing = Besides(Listing(w.folder), before);
        if (c.unnamed) {
            EXPECT_THAT(writing, testing::IsEmpty()) << "the file being written has a name";
        } else {
            ASSERT_EQ(writing.size(), 1u);
            EXPECT_THAT(*writing.begin(), testing::StartsWith(".out.partial-"));
        }
    });

    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_THAT(run.errorLines, testing::IsEmpty());
    EXPECT_EQ(Listing(w.folder), std::set<std::string>{"out.png"});
    ExpectFrame(w.folder + "/out.png");
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolOutputLinkRoutes, testing::ValuesIn(kRouteCases),
                         velloran_test::NameFromWhat<RouteCase>);

// What the file system or another process does that the output takes in its stride: a file system without
// modes (FAT through FUSE, answering a change of mode with ENOSYS, EPERM or EOPNOTSUPP), one with nothing to
// sync for a folder, the output's name taken the moment a new output is linked there, the temporary name taken
// by another owner (whose file is left as it was), a folder the tool may write into but not read, and an output
// name of the longest length a file name may have. The frame is written, with nothing else beside it.
struct StrideCase {
    const char* what;
    std::string fault;
    bool older = false;
    std::string output = "out.png";
    bool dropBox = false;  // the folder may be written into but not read
    std::optional<Files> only = std::nullopt;
    bool BindsModes() const { return dropBox; }
};

void PrintTo(const StrideCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

const std::string kLongestName = std::string(251, 'n') + ".png";

const std::vector<StrideCase> kStrideCases = {
    {"no modes to keep, not implemented", "chmod:ENOSYS", true},
    {"no modes to keep, not permitted", "chmod:EPERM", true},
    {"no modes to keep, not supported", "chmod:EOPNOTSUPP", true},
    {"folder sync invalid", "folder-sync:EINVAL", true},
    {"output name taken as it is linked", "taken", false, "out.png", false, Files::kUnnamed},
    {"temporary name taken by another owner", "collision", false, "out.png", false, Files::kNamed},
    {"folder written into but not read", "", false, "out.png", true},
    {"folder written into but not read, older output", "", true, "out.png", true},
    {"longest output name", "", false, kLongestName},
    {"longest output name, older output", "", true, kLongestName},
};

using ToolOutputInItsStride = CaseWithFiles<StrideCase>;

TEST_P(ToolOutputInItsStride, IsWrittenWithNothingBeside) {
    const StrideCase& c = row();
    Workspace w;
    const std::string out = w.folder + "/" + c.output;
    if (c.older) {
        WriteFile(out, "the older output");
        ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    }
    const std::set<std::string> before = Listing(w.folder);
    if (c.dropBox) {
        ASSERT_EQ(::chmod(w.folder.c_str(), 0300), 0);
    }
    Setting how(files(), c.fault);
    how.modesBind = c.dropBox;
    std::vector<std::string> arguments = kSmallFrame;
    arguments.back() = c.output;

    const ToolResult run = RunTool(w.folder, arguments, how);

    ::chmod(w.folder.c_str(), 0755);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_THAT(run.errorLines, testing::IsEmpty());
    EXPECT_THAT(run.stderrText, testing::HasSubstr("velloran-render: wrote " + c.output + " ("));
    ExpectFrame(out);
    std::set<std::string> others = Besides(Listing(w.folder), before);
    others.erase(c.output);
    if (c.fault == "collision") {
        ASSERT_EQ(others.size(), 1u) << "the other owner's file is gone";
        EXPECT_EQ(testsupport::ReadFile(w.folder + "/" + *others.begin()), "someone else's\n");
    } else {
        EXPECT_THAT(others, testing::IsEmpty()) << "left behind";
    }
    if (c.older && c.fault.rfind("chmod", 0) != 0) {
        EXPECT_EQ(fs::status(out).permissions(), fs::perms(0640)) << "the replaced output's mode is not kept";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolOutputInItsStride, testing::ValuesIn(WithFiles(kStrideCases)),
                         NameWithFiles<StrideCase>);

// An output the tool could not write is refused before any time goes into the frame: the whole of what the tool
// says, with every stage's timing asked for, is the one line, and the folder is as it was. A run that prints
// only text writes no frame, and the output does not matter to it.
struct FolderCase {
    const char* what;
    std::function<void(const std::string& folder)> prepare;
    std::vector<std::string> arguments;
    std::string line;  // the whole of stderr but its end; empty for a run that succeeds
    std::string fault = "";
    bool modesBind = false;  // a folder's mode binds the tool as it binds a user
    bool lineStarts = false;  // the line's end (why) is the system's
    std::optional<Files> only = std::nullopt;
    bool BindsModes() const { return modesBind; }
};

void PrintTo(const FolderCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

const auto kNothing = [](const std::string&) {};

const std::vector<FolderCase> kFolderCases = {
    {"folder missing", kNothing, {"-o", "no/such/out.png"}, "no/such/out.png: cannot create (No such file or directory)"},
    {"folder missing, absolute", kNothing, {"-o", "/nonexistent/dir/a.exr"},
     "/nonexistent/dir/a.exr: cannot create (No such file or directory)"},
    {"output is a folder", [](const std::string& f) { fs::create_directories(f + "/taken.png/inside"); },
     {"-o", "taken.png"}, "taken.png: cannot write (Is a directory)"},
    {"folder is a file", [](const std::string& f) { WriteFile(f + "/plain", "x"); },
     {"-o", "plain/out.png"}, "plain/out.png: cannot create (Not a directory)"},
    {"folder read-only",
     [](const std::string& f) {
         fs::create_directory(f + "/sealed");
         ::chmod((f + "/sealed").c_str(), 0555);
     },
     {"-o", "sealed/out.png"}, "sealed/out.png: cannot create (Permission denied)", "", true},
    {"folder without search",
     [](const std::string& f) {
         fs::create_directory(f + "/sealed");
         ::chmod((f + "/sealed").c_str(), 0666);
     },
     {"-o", "sealed/out.png"}, "sealed/out.png: cannot create (Permission denied)", "", true},
    {"proc", kNothing, {"-o", "/proc/out.exr"}, "/proc/out.exr: cannot create (", "", false, true},
    {"sys", kNothing, {"-o", "/sys/out.exr"}, "/sys/out.exr: cannot create (", "", false, true},
    {"older output's mode cannot be kept", [](const std::string& f) { WriteFile(f + "/out.png", "the older output"); },
     {"-o", "out.png"}, "out.png: cannot create (Input/output error)", "chmod"},
    {"text only, folder missing", kNothing, {"--about", "-o", "no/such/out.png"}, ""},
};

using ToolOutputFolder = CaseWithFiles<FolderCase>;

TEST_P(ToolOutputFolder, ThatCannotBeWrittenIsRefusedBeforeRendering) {
    const FolderCase& c = row();
    Workspace w;
    c.prepare(w.folder);
    const std::set<std::string> before = Listing(w.folder);
    const std::string older = testsupport::ReadFile(w.folder + "/out.png");
    std::vector<std::string> arguments = {"--scene-size", "48x32", "-v"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Setting how(files(), c.fault);
    how.modesBind = c.modesBind;

    const ToolResult run = RunTool(w.folder, arguments, how);

    EXPECT_EQ(Listing(w.folder), before);
    EXPECT_EQ(testsupport::ReadFile(w.folder + "/out.png"), older);
    if (c.line.empty()) {
        EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    } else if (c.lineStarts) {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.stderrText, testing::StartsWith("velloran-render: " + c.line));
        EXPECT_THAT(tooltest::Lines(run.stderrText), testing::SizeIs(1)) << run.stderrText;
    } else {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.stderrText, "velloran-render: " + c.line + "\n");
    }
    for (const auto& entry : fs::recursive_directory_iterator(w.folder)) ::chmod(entry.path().c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolOutputFolder, testing::ValuesIn(WithFiles(kFolderCases)), NameWithFiles<FolderCase>);

// Each step of writing that can fail, failing: the last byte (a full disk), the sync of the file, its close,
// giving it its name (a new output or one replacing an older), the rename into place, the sync of the folder.
// Each is exit 1 and one line naming the failure, nothing left beside the output, and the older output as it
// was, but for the folder's sync, which comes once the new output has taken its place: the line says so.
struct FaultCase {
    const char* what;
    std::string fault;  // "last-byte" takes the output's size from a run without faults
    bool older;         // an older output to replace
    std::string line;
    std::optional<Files> only = std::nullopt;  // a step only one kind of temporary file goes through
    bool dropBox = false;       // a folder the tool may write into but not read, synced as a file system
    bool BindsModes() const { return dropBox; }
};

void PrintTo(const FaultCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

const std::vector<FaultCase> kFaultCases = {
    {"disk full at the last byte", "last-byte", true, "out.png: write failed (No space left on device)"},
    {"disk full at the last byte of a new output", "last-byte", false, "out.png: write failed (No space left on device)"},
    {"file sync fails", "fsync", true, "out.png: write failed (Input/output error)"},
    {"close fails", "close", true, "out.png: write failed (Input/output error)"},
    {"close fails on a new output", "close", false, "out.png: write failed (Input/output error)"},
    {"linking a new output fails", "link", false, "out.png: cannot write (Input/output error)", Files::kUnnamed},
    {"linking beside an older output fails", "link", true, "out.png: cannot write (Input/output error)", Files::kUnnamed},
    {"rename into place fails", "rename", true, "out.png: cannot write (Input/output error)"},
    {"folder sync fails", "folder-sync", true,
     "out.png: written, but its folder could not be synced (Input/output error); it may not survive a power loss"},
    {"file system sync fails for a folder it cannot read", "fs-sync", true,
     "out.png: written, but its folder could not be synced (Input/output error); it may not survive a power loss",
     std::nullopt, true},
};

using ToolOutputFaults = CaseWithFiles<FaultCase>;

TEST_P(ToolOutputFaults, AreOneLineLeavingTheOlderOutputAsItWas) {
    const FaultCase& c = row();
    Workspace w;
    std::string fault = c.fault;
    if (fault == "last-byte") {
        ASSERT_EQ(RunTool(w.folder, kSmallFrame, Setting(files())).exitCode, 0);
        fault += ":" + std::to_string(fs::file_size(w.folder + "/out.png"));
        fs::remove(w.folder + "/out.png");
    }
    const std::string out = w.folder + "/out.png";
    if (c.older) WriteFile(out, "the older output");
    const std::set<std::string> before = Listing(w.folder);
    if (c.dropBox) {
        ASSERT_EQ(::chmod(w.folder.c_str(), 0300), 0);
    }
    Setting how(files(), fault);
    how.modesBind = c.dropBox;

    const ToolResult run = RunTool(w.folder, kSmallFrame, how);

    ::chmod(w.folder.c_str(), 0755);
    EXPECT_EQ(run.exitCode, 1) << run.stderrText;
    EXPECT_THAT(run.errorLines, testing::ElementsAre("velloran-render: " + c.line)) << run.stderrText;
    EXPECT_THAT(run.stderrText, testing::Not(testing::HasSubstr("velloran-render: wrote ")));
    if (c.fault == "folder-sync" || c.fault == "fs-sync") {
        std::set<std::string> expected = before;
        expected.insert("out.png");
        EXPECT_EQ(Listing(w.folder), expected);
        ExpectFrame(out);
    } else {
        EXPECT_EQ(Listing(w.folder), before) << "left behind";
        if (c.older) {
            EXPECT_EQ(testsupport::ReadFile(out), "the older output");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolOutputFaults, testing::ValuesIn(WithFiles(kFaultCases)), NameWithFiles<FaultCase>);

}  // namespace
