// The effect beside a blur library of exactly the five calls that the library a host ships has: its bundle
// loads, registers and renders a "Lens Iris" frame identical to the one it renders with ours, and the GL work
// lock stays held across the library's work; where the library offers our sixth call, the stretch runner, the
// lock is let go around each stretch of the library's work away from GL. The forwarding library in the other
// bundles (tests/blurlib/OstrabelForward.cpp) records what the lock was at each of its calls and stretches.
//
// Each bundle renders in a child process of its own: the module finds its blur library by file name, and in one
// process the loader would hand every later bundle the library that the first one loaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chains_fixture.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"

#ifndef VELLORAN_FIVE_CALLS_BUNDLE
#error "the build gives the paths of the bundles with a forwarding blur library"
#endif

namespace {

using namespace chains_test;

constexpr int kIterations = 3;
constexpr A_long kWidth = 64, kHeight = 48;

// The child's bundle, frame file and stretch record.
constexpr const char* kBundleVariable = "VELLORAN_IRIS_BUNDLE";
constexpr const char* kFrameVariable = "VELLORAN_IRIS_FRAME";
constexpr const char* kRecordVariable = VELLORAN_STRETCH_RECORD_VARIABLE;

class BundleFrame : public ChainFrame {
protected:
    std::string BundlePath() const override {
        const char* bundle = std::getenv(kBundleVariable);
        return bundle ? bundle : ChainFrame::BundlePath();
    }
};

// A small iris: a plus sign of five pixels.
simhost::SimWorld PlusIris() {
    return FloatWorld(5, 5, [](A_long x, A_long y) {
        const float v = x == 2 || y == 2 ? 1.0f : 0.0f;
        return PF_PixelFloat{1, v, v, v};
    });
}

// Run only by the test below, in its child process: one "Lens Iris" frame of the bundle that
// VELLORAN_IRIS_BUNDLE names, written to the file VELLORAN_IRIS_FRAME names as a line "width height x y" (size
// and origin) and then the float pixels, row by row.
TEST_F(BundleFrame, DISABLED_LensIrisFrameToFile) {
    ASSERT_EQ(host().registrationResult(), PF_Err_NONE);
    ASSERT_EQ(host().registration().calls, 1);
    Set(kGlowMode, kLensIris);
    Set(kRadius, 6);
    Set(kIrisIterations, kIterations);
    SetIris(PlusIris());
    SetInput(OnePixel(kWidth, kHeight, 21, 17, 50.0f));
    const simhost::FrameResult r = Render();
    const char* path = std::getenv(kFrameVariable);
    if (HasFailure() || !path) return;
    std::ofstream out(path, std::ios::binary);
    out << r.output.width() << ' ' << r.output.height() << ' ' << r.outputOriginX << ' ' << r.outputOriginY << '\n';
    for (A_long y = 0; y < r.output.height(); ++y)
        out.write(r.output.Row<char>(y), std::streamsize(r.output.width()) * std::streamsize(sizeof(PF_PixelFloat)));
    ASSERT_TRUE(out.flush()) << "cannot write " << path;
}

// One forwarded call as the forwarding library recorded it.
struct RecordedCall {
    std::string name, atStart;
    std::vector<std::string> inStretches;
};

struct ChildFrame {
    std::string failure;  // empty when the child rendered its frame
    std::string frame;    // the frame file's bytes
    std::vector<RecordedCall> calls;
    std::string record;   // the record as written, for messages
};

// Renders the frame of `bundle` in a child process.
ChildFrame RenderInChild(const std::string& bundle) {
    const testsupport::TempDir folder;
    const std::string frame = folder.path() + "/frame", record = folder.path() + "/record";
    testsupport::ChildCommand command;
    command.argv = {testsupport::ThisTestProgram(), "--gtest_filter=BundleFrame.DISABLED_LensIrisFrameToFile",
                    "--gtest_also_run_disabled_tests"};
    const std::string what = "the frame rendered with " + bundle;
    command.what = what;
    command.environment = testsupport::EnvironmentWith({std::string(kBundleVariable) + "=" + bundle,
                                                        std::string(kFrameVariable) + "=" + frame,
                                                        std::string(kRecordVariable) + "=" + record});
    const testsupport::ChildResult child = testsupport::RunChild(std::move(command));
    ChildFrame result;
    result.frame = testsupport::ReadFile(frame);
    if (child.exitCode != 0 || result.frame.empty()) {
        result.failure = what + " failed (exit " + std::to_string(child.exitCode) + "); it said:\n" +
                         child.stdoutText + child.stderrText;
        return result;
    }
    result.record = testsupport::ReadFile(record);
    std::istringstream lines(result.record);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        RecordedCall call;
        words >> call.name >> call.atStart;
        for (std::string state; words >> state;) call.inStretches.push_back(state);
        result.calls.push_back(call);
    }
    return result;
}

std::vector<RecordedCall> Named(const std::vector<RecordedCall>& calls, const std::string& name) {
    std::vector<RecordedCall> named;
    for (const RecordedCall& call : calls)
        if (call.name == name) named.push_back(call);
    return named;
}

// The frame's pixels with a colour above 0.
int LitPixels(const std::string& frame) {
    std::istringstream in(frame);
    A_long width = 0, height = 0;
    in >> width >> height;
    const size_t start = frame.find('\n') + 1;
    if (width <= 0 || height <= 0 || frame.size() != start + size_t(width * height) * sizeof(PF_PixelFloat)) return 0;
    int lit = 0;
    for (size_t at = start; at < frame.size(); at += sizeof(PF_PixelFloat)) {
        PF_PixelFloat p;
        std::memcpy(&p, frame.data() + at, sizeof p);
        if (MaxColour(p) > 0.0f) ++lit;
    }
    return lit;
}

TEST(FiveCallBlurLibrary, BundleRendersOursFrameAndTheLockFollowsTheOfferedRunner) {
    const ChildFrame ours = RenderInChild(simhost::DefaultBundlePath());
    ASSERT_TRUE(ours.failure.empty()) << "with our blur library: " << ours.failure;
    // The dot's glow spreads along the plus sign, over more than the dot and its four neighbours.
    ASSERT_GT(LitPixels(ours.frame), 5) << "the frame with our blur library glows";

    struct Case {
        const char* name;
        std::string bundle;
        bool offersRunner;
    };
    for (const Case& c : {Case{"the five calls", VELLORAN_FIVE_CALLS_BUNDLE, false},
                          Case{"the five calls and our stretch runner", VELLORAN_SIX_CALLS_BUNDLE, true}}) {
        SCOPED_TRACE(std::string("a blur library of ") + c.name);
        const ChildFrame other = RenderInChild(c.bundle);
        ASSERT_TRUE(other.failure.empty()) << other.failure;
        EXPECT_TRUE(other.frame == ours.frame) << "the frame differs from the one rendered with our blur library";

        const auto teardown = Named(other.calls, "DeletePipelineCtx");
        ASSERT_EQ(teardown.size(), 1u) << other.record;
        // The pipeline is deleted inside GL work: the lock as it is there, on this renderer (where the renderer
        // needs no lock, nothing ever holds it).
        const std::string inGLWork = teardown[0].atStart;
        ASSERT_NE(inGLWork, "unknown") << "the forwarding library did not find the effect's query";
        EXPECT_EQ(Named(other.calls, "OstrabelSetStretchRunner").size(), c.offersRunner ? 1u : 0u)
            << "the runner is set once where offered, and never elsewhere\n" << other.record;

        for (const char* name : {"CreateOstrabelImageCacheGL", "OstrabelGL"}) {
            const auto calls = Named(other.calls, name);
            EXPECT_EQ(calls.size(), size_t(kIterations)) << name << " once per iteration\n" << other.record;
            for (const RecordedCall& call : calls) {
                EXPECT_EQ(call.atStart, inGLWork) << name << " is called inside GL work\n" << other.record;
                // Our library runs one stretch away from GL in each of these calls; with the runner unset it
                // runs inside the call's GL work.
                EXPECT_THAT(call.inStretches, ::testing::ElementsAre(c.offersRunner ? "free" : inGLWork))
                    << name << "'s stretch " << (c.offersRunner ? "lets go of" : "keeps") << " the lock\n"
                    << other.record;
            }
        }
    }
}

}  // namespace
