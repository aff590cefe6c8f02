// The CGL-shaped stand-in over EGL: pixel-format attributes, the reference count, and the reference that
// being current holds.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "CGL.h"
#include "CGLStandIn.h"
#include "DisplayChoice.h"
#include "gl/GLHeaders.h"
#include "support/Await.h"
#include "support/CaseNames.h"
#include "support/HostEglContext.h"

namespace {

using A = CGLPixelFormatAttribute;

// One case: an attribute list ending in A(0), and the error CGLChoosePixelFormat must give for it.
struct FormatCase {
    const char* what;
    std::vector<A> attributes;
    CGLError expected;
};
// gtest finds this overload by argument lookup, so a failing case prints its name instead of the
// bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

class CGLChoosePixelFormatCases : public testing::TestWithParam<FormatCase> {};

// `pix` starts non-null and `screens` at -1, so the checks see that a refusal writes null and 0
// rather than leaving the outputs untouched; a success must give exactly one screen and a pixel
// format, which is destroyed again.
TEST_P(CGLChoosePixelFormatCases, ChoosesOrRefuses) {
    const FormatCase& c = GetParam();
    CGLPixelFormatObj pix = reinterpret_cast<CGLPixelFormatObj>(1);
    GLint screens = -1;
    EXPECT_EQ(CGLChoosePixelFormat(c.attributes.data(), &pix, &screens), c.expected);
    EXPECT_EQ(screens, c.expected == kCGLNoError ? 1 : 0);
    EXPECT_EQ(pix != nullptr, c.expected == kCGLNoError);
    if (pix) {
        EXPECT_EQ(CGLDestroyPixelFormat(pix), kCGLNoError);
    }
}

// The boolean attributes take no value word, so each is one word of the list; the profile's value
// follows its attribute and is checked against the known profiles.
INSTANTIATE_TEST_SUITE_P(
    Attributes, CGLChoosePixelFormatCases,
    testing::Values(
        FormatCase{"core 3.2", {kCGLPFAOpenGLProfile, A(kCGLOGLPVersion_3_2_Core), A(0)}, kCGLNoError},
        FormatCase{"legacy", {kCGLPFAOpenGLProfile, A(kCGLOGLPVersion_Legacy), A(0)}, kCGLNoError},
        FormatCase{"empty list", {A(0)}, kCGLNoError},
        // A value of 0 belongs to its attribute; the profile after it must still be read.
        FormatCase{"zero value", {kCGLPFADepthSize, A(0), kCGLPFAOpenGLProfile, A(0x7700), A(0)}, kCGLBadValue},
        FormatCase{"booleans", {kCGLPFAAccelerated, kCGLPFADoubleBuffer, kCGLPFANoRecovery, A(0)}, kCGLNoError},
        FormatCase{"unknown attribute", {A(4242), A(0)}, kCGLBadAttribute},
        FormatCase{"unknown profile", {kCGLPFAOpenGLProfile, A(0x7700), A(0)}, kCGLBadValue}),
    velloran_test::NameFromWhat<FormatCase>);

// EXPECT rather than ASSERT: a gtest ASSERT can only return from a function returning void. The
// pixel format is destroyed before the context is used, so the context must not need it; the
// caller owns the one reference the returned context holds.
CGLContextObj NewContext(CGLOpenGLProfile profile = kCGLOGLPVersion_3_2_Core) {
    const A attributes[] = {kCGLPFAOpenGLProfile, A(profile), A(0)};
    CGLPixelFormatObj pix = nullptr;
    GLint screens = 0;
    EXPECT_EQ(CGLChoosePixelFormat(attributes, &pix, &screens), kCGLNoError);
    CGLContextObj ctx = nullptr;
    EXPECT_EQ(CGLCreateContext(pix, nullptr, &ctx), kCGLNoError);
    CGLDestroyPixelFormat(pix);
    return ctx;
}

// `ctx` starts non-null so the check sees that a refused create writes null; releasing null must
// simply return.
TEST(CGLStandIn, NullArgumentsAreRefused) {
    CGLContextObj ctx = reinterpret_cast<CGLContextObj>(1);
    EXPECT_EQ(CGLCreateContext(nullptr, nullptr, &ctx), kCGLBadPixelFormat);
    EXPECT_EQ(ctx, nullptr);
    GLint screens = 0;
    EXPECT_EQ(CGLChoosePixelFormat(nullptr, nullptr, &screens), kCGLBadAddress);
    EXPECT_EQ(CGLRetainContext(nullptr), nullptr);
    CGLReleaseContext(nullptr);
    EXPECT_EQ(CGLDestroyContext(nullptr), kCGLBadContext);
}

// Counts are taken relative to `before`, so contexts alive from other tests do not matter. A
// retain and a release leave the creating reference, so the context stays counted until
// CGLDestroyContext drops that last one.
TEST(CGLStandIn, LastReleaseDestroys) {
    const int before = CGLStandInLiveContextCount();
    CGLContextObj ctx = NewContext();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(CGLRetainContext(ctx), ctx);
    CGLReleaseContext(ctx);
    EXPECT_EQ(CGLStandInLiveContextCount(), before + 1);
    EXPECT_EQ(CGLDestroyContext(ctx), kCGLNoError);
    EXPECT_EQ(CGLStandInLiveContextCount(), before);
}

// After the caller's own reference is released, only the current binding keeps the context;
// unbinding with nullptr then drops it and the count returns to `before`.
TEST(CGLStandIn, BeingCurrentKeepsAContextAlive) {
    const int before = CGLStandInLiveContextCount();
    CGLContextObj ctx = NewContext();
    ASSERT_EQ(CGLSetCurrentContext(ctx), kCGLNoError);
    CGLReleaseContext(ctx);
    // Still usable: the current binding holds its own reference.
    EXPECT_EQ(CGLStandInLiveContextCount(), before + 1);
    EXPECT_EQ(CGLGetCurrentContext(), ctx);
    // A GL call with no error shows the released context is still really current, not just
    // reported as current.
    glClearColor(0.f, 0.f, 0.f, 0.f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Making it current again must not drop the last reference on the way.
    ASSERT_EQ(CGLSetCurrentContext(ctx), kCGLNoError);
    EXPECT_EQ(CGLStandInLiveContextCount(), before + 1);
    ASSERT_EQ(CGLSetCurrentContext(nullptr), kCGLNoError);
    EXPECT_EQ(CGLStandInLiveContextCount(), before);
}

// The worker ends with its context still current and its own reference released; the count is back
// to `before` after the join only if the thread's ending gives up the binding's reference. An
// ASSERT inside the lambda leaves only the lambda.
TEST(CGLStandIn, ThreadEndingWithAContextCurrentGivesItUp) {
    const int before = CGLStandInLiveContextCount();
    testsupport::TestThread worker("a thread ending with its context current", [] {
        CGLContextObj ctx = NewContext();
        ASSERT_EQ(CGLSetCurrentContext(ctx), kCGLNoError);
        CGLReleaseContext(ctx);
    });
    worker.Join();
    EXPECT_EQ(CGLStandInLiveContextCount(), before);
}

// A legacy profile must give a context whose profile mask lacks the core bit.
TEST(CGLStandIn, LegacyProfileIsACompatibilityContext) {
    CGLContextObj ctx = NewContext(kCGLOGLPVersion_Legacy);
    ASSERT_EQ(CGLSetCurrentContext(ctx), kCGLNoError);
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_FALSE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    CGLSetCurrentContext(nullptr);
    CGLDestroyContext(ctx);
}

// Which display the stand-in settles on, given the devices EGL lists (true: Mesa's software device) and the
// step at which candidates fail: a candidate opens only when its display initialises, an OpenGL config is
// chosen and a 3.2 core context is made on it.
using DC = cgl_stand_in::DisplayCandidate;
// The three steps each candidate goes through, in this order.
enum class Step { Initialise, ChooseConfig, MakeContext };

// Names one step of one candidate: in a case, a step made to fail; in `tried`, a step that was
// run.
struct StepFailure {
    DC candidate;
    Step step;
};

// `softwareDevices` lists EGL's devices in order; `expected` matters only when `opens` is true.
struct DisplayCase {
    const char* what;
    std::vector<bool> softwareDevices;
    std::vector<StepFailure> failing;
    bool opens;
    DC expected;
};
void PrintTo(const DisplayCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

class DisplayChoiceCases : public testing::TestWithParam<DisplayCase> {};

// Fake steps record every call into `tried` and fail only where the case lists that candidate and
// step, so the test sees both the choice and the order of tries.
TEST_P(DisplayChoiceCases, TakesTheFirstCandidateThatGivesAContext) {
    const DisplayCase& c = GetParam();
    std::vector<cgl_stand_in::DeviceDescription> devices;
    for (bool software : c.softwareDevices) devices.push_back({software});
    std::vector<StepFailure> tried;  // every step run, in order
    // The returned lambdas hold `c` and `tried` by reference; they run only inside FirstThatOpens,
    // within this test.
    auto step = [&](Step which) {
        return [&c, &tried, which](const DC& candidate) {
            tried.push_back({candidate, which});
            for (const StepFailure& f : c.failing)
                if (f.candidate == candidate && f.step == which) return false;
            return true;
        };
    };
    const cgl_stand_in::OpeningSteps steps{step(Step::Initialise), step(Step::ChooseConfig), step(Step::MakeContext)};
    // A device index no case expects, so a choice left unwritten shows as a mismatch.
    DC chosen{DC::Device, -7};
    const bool opened = cgl_stand_in::FirstThatOpens(cgl_stand_in::DisplayOrder(devices), steps, &chosen);
    ASSERT_EQ(opened, c.opens);
    // Even with no devices, at least the surfaceless candidate is tried.
    ASSERT_FALSE(tried.empty());
    if (c.opens) {
        EXPECT_TRUE(chosen == c.expected) << "kind " << chosen.kind << " device " << chosen.device;
        // Nothing after the one that opened is tried: each try initialises a display for good.
        EXPECT_TRUE(tried.back().candidate == chosen && tried.back().step == Step::MakeContext);
    }
    // A candidate's steps run in order, each only after the one before it succeeded.
    for (std::size_t i = 0; i < tried.size(); ++i) {
        // A step starts a new candidate when the one before it was for another candidate; it must
        // then be Initialise, and Initialise must never follow a step of the same candidate.
        const bool firstOfCandidate = i == 0 || !(tried[i - 1].candidate == tried[i].candidate);
        EXPECT_EQ(firstOfCandidate, tried[i].step == Step::Initialise) << "step " << i;
    }
}

// Read together, the cases give the order: each non-software device as listed, then surfaceless,
// then the software devices. For example {false, true, false} with device 0 failing settles on
// device 2 before surfaceless, and "nothing opens" tries device 0, surfaceless, then device 1.
INSTANTIATE_TEST_SUITE_P(
    Devices, DisplayChoiceCases,
    testing::Values(
        DisplayCase{"software listed first then GPU", {true, false}, {}, true, {DC::Device, 1}},
        DisplayCase{"GPU then software", {false, true}, {}, true, {DC::Device, 0}},
        DisplayCase{"software only", {true}, {}, true, {DC::Surfaceless, -1}},
        DisplayCase{"software only without surfaceless",
                    {true}, {{{DC::Surfaceless, -1}, Step::Initialise}}, true, {DC::Device, 0}},
        DisplayCase{"no devices", {}, {}, true, {DC::Surfaceless, -1}},
        DisplayCase{"first GPU does not initialise",
                    {false, true, false}, {{{DC::Device, 0}, Step::Initialise}}, true, {DC::Device, 2}},
        DisplayCase{"first GPU has no OpenGL config",
                    {false, true, false}, {{{DC::Device, 0}, Step::ChooseConfig}}, true, {DC::Device, 2}},
        DisplayCase{"first GPU makes no core context",
                    {false, true, false}, {{{DC::Device, 0}, Step::MakeContext}}, true, {DC::Device, 2}},
        DisplayCase{"every GPU fails at its own step",
                    {false, false, true},
                    {{{DC::Device, 0}, Step::Initialise}, {{DC::Device, 1}, Step::MakeContext}},
                    true, {DC::Surfaceless, -1}},
        DisplayCase{"GPU and surfaceless fail after initialising",
                    {false, true},
                    {{{DC::Device, 0}, Step::MakeContext}, {{DC::Surfaceless, -1}, Step::ChooseConfig}},
                    true, {DC::Device, 1}},
        DisplayCase{"nothing opens",
                    {false, true},
                    {{{DC::Device, 0}, Step::ChooseConfig},
                     {{DC::Surfaceless, -1}, Step::Initialise},
                     {{DC::Device, 1}, Step::MakeContext}},
                    false, {}}),
    velloran_test::NameFromWhat<DisplayCase>);

// Contexts made beside the stand-in, by a host or by the tests, go on the display its own contexts use.
TEST(CGLStandIn, DisplayIsTheOneItsContextsAreMadeOn) {
    // The display must exist before any context does, and must be the one EGL reports once a
    // context of ours is current.
    ASSERT_NE(CGLStandInDisplay(), static_cast<void*>(EGL_NO_DISPLAY));
    CGLContextObj ctx = NewContext();
    ASSERT_EQ(CGLSetCurrentContext(ctx), kCGLNoError);
    EXPECT_EQ(eglGetCurrentDisplay(), static_cast<EGLDisplay>(CGLStandInDisplay()));
    CGLSetCurrentContext(nullptr);
    CGLDestroyContext(ctx);
}

TEST(CGLStandIn, RendererAndLargestTextureAreTheOnesItsContextsGet) {
    const std::string reported = CGLStandInRenderer();
    ASSERT_FALSE(reported.empty());
    CGLContextObj ctx = NewContext();
    ASSERT_EQ(CGLSetCurrentContext(ctx), kCGLNoError);
    EXPECT_EQ(reported, reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    EXPECT_EQ(std::string(CGLStandInVersion()), reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    EXPECT_STREQ(CGLStandInContextFailure(), "");
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    EXPECT_EQ(CGLStandInMaxTextureSize(), largest);
    EXPECT_GT(largest, 0);
    EXPECT_EQ(CGLGetCurrentContext(), ctx);
    // Asking again from a thread with a context of ours current leaves that one current.
    EXPECT_EQ(std::string(CGLStandInRenderer()), reported);
    EXPECT_EQ(CGLGetCurrentContext(), ctx);
    CGLSetCurrentContext(nullptr);
    CGLDestroyContext(ctx);
}

// A host's own EGL context, made outside the stand-in, and the client API its thread has bound: creating a
// context of ours, using it and letting go of it leaves both as the host had them.
struct HostApiCase {
    // `api` is the client API the host's thread has bound when its own context is made.
    const char* what;
    EGLenum api;
};
void PrintTo(const HostApiCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

class HostContextKept : public testing::TestWithParam<HostApiCase> {};

// Creating a context of ours must not switch the thread's API or its current context. Making ours
// current binds the OpenGL API, and letting go must restore both the host's context and its API.
TEST_P(HostContextKept, AfterOurContextIsLetGo) {
    testsupport::HostEglContext host(GetParam().api);
    ASSERT_TRUE(host.made());
    CGLContextObj ctx = NewContext();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(eglQueryAPI(), GetParam().api) << "creating a context switched the thread's API";
    EXPECT_EQ(eglGetCurrentContext(), host.context());

    ASSERT_EQ(CGLSetCurrentContext(ctx), kCGLNoError);
    EXPECT_EQ(eglQueryAPI(), EGLenum(EGL_OPENGL_API));
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT) << "ours is current while in use";
    ASSERT_EQ(CGLSetCurrentContext(ctx), kCGLNoError);  // again, as each render does

    ASSERT_EQ(CGLSetCurrentContext(nullptr), kCGLNoError);
    EXPECT_EQ(eglGetCurrentContext(), host.context());
    EXPECT_EQ(eglQueryAPI(), GetParam().api);
    EXPECT_EQ(CGLGetCurrentContext(), nullptr);
    // With nothing of ours current, letting go again leaves the host's context alone.
    ASSERT_EQ(CGLSetCurrentContext(nullptr), kCGLNoError);
    EXPECT_EQ(eglGetCurrentContext(), host.context());
    CGLDestroyContext(ctx);
}

// With no context current, the thread's bound API must be kept across making ours current and
// letting it go. The last line leaves the thread bound to the OpenGL API for the tests after it.
TEST(CGLStandIn, BoundAPIOfAThreadWithoutAContextIsKept) {
    ASSERT_TRUE(eglBindAPI(EGL_OPENGL_ES_API));
    CGLContextObj ctx = NewContext();
    ASSERT_EQ(CGLSetCurrentContext(ctx), kCGLNoError);
    ASSERT_EQ(CGLSetCurrentContext(nullptr), kCGLNoError);
    EXPECT_EQ(eglQueryAPI(), EGLenum(EGL_OPENGL_ES_API));
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    CGLDestroyContext(ctx);
    eglBindAPI(EGL_OPENGL_API);
}

// Each API is a host case of its own, named by its `what`.
INSTANTIATE_TEST_SUITE_P(Api, HostContextKept,
                         testing::Values(HostApiCase{"OpenGLES", EGLenum(EGL_OPENGL_ES_API)},
                                         HostApiCase{"OpenGL", EGLenum(EGL_OPENGL_API)}),
                         velloran_test::NameFromWhat<HostApiCase>);

}  // namespace
