// The GL work lock where the effect really takes it and lets go of it, on a software renderer: the host's
// callbacks, wrapped, report whether the lock was free when the effect called them (by the calling thread's own
// account and by another thread that asks for it); the blur library's GL calls and the calls that build and tear
// down a render thread's GL state report that it was held; a render thread's context made current again waits
// for the lock like any other GL work.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CGL.h"
#include "host/GlobalSetup.h"
#include "host/ParamIndex.h"
#include "host/RenderSettings.h"
#include "render/LensIrisChain.h"
#include "render/ThreadState.h"
#include "sdk/AEGP_Suites.h"
#include "simhost/Composition.h"
#include "simhost/World.h"
#include "support/CaseNames.h"
#include "support/RenderThreadFixture.h"
#include "support/SimHostFixture.h"
#include "gl_work_watch.h"

namespace {

using testsupport::GLWorkAsker;

// What one call found of the GL work lock.
struct LockSeen {
    std::string call;
    bool heldHere = false;           // by the calling thread
    GLWorkAsker::Outcome other{};    // what another thread that asked for it then got (host calls only)
};

// Every watched call while a test watches. A host call's asker is kept to the end: when the lock was kept from
// it, it gets the lock only once the effect lets go, after the host call has returned.
class LockWatch {
public:
    void HostCall(const char* call) {
        LockSeen seen{call, ThisThreadHoldsGLWork()};
        auto asker = std::make_unique<GLWorkAsker>();
        seen.other = asker->Wait();
        std::lock_guard<std::mutex> lock(mutex_);
        askers_.push_back(std::move(asker));
        hostCalls_.push_back(seen);
    }
    void GLCall(const char* call) {
        const LockSeen seen{call, ThisThreadHoldsGLWork()};
        std::lock_guard<std::mutex> lock(mutex_);
        glCalls_.push_back(seen);
    }
    std::vector<LockSeen> HostCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return hostCalls_;
    }
    std::vector<LockSeen> GLCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return glCalls_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        hostCalls_.clear();
        glCalls_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<LockSeen> hostCalls_, glCalls_;
    std::vector<std::unique_ptr<GLWorkAsker>> askers_;
};

std::atomic<LockWatch*> gWatch{nullptr};

void SeeHostCall(const char* call) {
    if (LockWatch* watch = gWatch.load()) watch->HostCall(call);
}
void SeeGLCall(const char* call) {
    if (LockWatch* watch = gWatch.load()) watch->GLCall(call);
}

// The host's own callbacks, called by the wrappers below once they have looked at the lock.
struct HostCallbacks {
    PF_Err (*abort)(PF_ProgPtr);
    PF_Err (*copy)(PF_ProgPtr, PF_EffectWorld*, PF_EffectWorld*, const PF_Rect*, const PF_Rect*);
    void* (*utilLockHandle)(PF_Handle);
    void (*utilUnlockHandle)(PF_Handle);
    PF_HandleSuite2 handles;
    PF_Iterate8Suite1 iterate8;
    PF_iterateFloatSuite1 iterateFloat;
};
HostCallbacks gHost{};

PF_Err WatchedAbort(PF_ProgPtr ref) {
    SeeHostCall("abort");
    return gHost.abort(ref);
}
PF_Err WatchedCopy(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst, const PF_Rect* srcRect,
                   const PF_Rect* dstRect) {
    SeeHostCall("copy");
    return gHost.copy(ref, src, dst, srcRect, dstRect);
}
void* WatchedUtilLockHandle(PF_Handle h) {
    SeeHostCall("utils host_lock_handle");
    return gHost.utilLockHandle(h);
}
void WatchedUtilUnlockHandle(PF_Handle h) {
    SeeHostCall("utils host_unlock_handle");
    gHost.utilUnlockHandle(h);
}
PF_Handle WatchedNewHandle(A_u_long size) {
    SeeHostCall("host_new_handle");
    return gHost.handles.host_new_handle(size);
}
void* WatchedLockHandle(PF_Handle h) {
    SeeHostCall("host_lock_handle");
    return gHost.handles.host_lock_handle(h);
}
void WatchedUnlockHandle(PF_Handle h) {
    SeeHostCall("host_unlock_handle");
    gHost.handles.host_unlock_handle(h);
}
void WatchedDisposeHandle(PF_Handle h) {
    SeeHostCall("host_dispose_handle");
    gHost.handles.host_dispose_handle(h);
}
A_u_long WatchedHandleSize(PF_Handle h) {
    SeeHostCall("host_get_handle_size");
    return gHost.handles.host_get_handle_size(h);
}
PF_Err WatchedResizeHandle(A_u_long size, PF_Handle* h) {
    SeeHostCall("host_resize_handle");
    return gHost.handles.host_resize_handle(size, h);
}
PF_Err WatchedIterate8(PF_InData* in, A_long base, A_long final, PF_EffectWorld* src, const PF_Rect* area,
                       void* refcon, PF_IteratePixel8Func fn, PF_EffectWorld* dst) {
    SeeHostCall("iterate 8");
    return gHost.iterate8.iterate(in, base, final, src, area, refcon, fn, dst);
}
PF_Err WatchedIterateFloat(PF_InData* in, A_long base, A_long final, PF_EffectWorld* src, const PF_Rect* area,
                           void* refcon, PF_IteratePixelFloatFunc fn, PF_EffectWorld* dst) {
    SeeHostCall("iterate float");
    return gHost.iterateFloat.iterate(in, base, final, src, area, refcon, fn, dst);
}
// Outlive the host, as a suite table must.
const PF_HandleSuite2 kWatchedHandles = {WatchedNewHandle,     WatchedLockHandle, WatchedUnlockHandle,
                                         WatchedDisposeHandle, WatchedHandleSize, WatchedResizeHandle};
const PF_Iterate8Suite1 kWatchedIterate8 = {WatchedIterate8};
const PF_iterateFloatSuite1 kWatchedIterateFloat = {WatchedIterateFloat};

template <class Suite>
Suite HostsSuite(simhost::SimHost& host, const char* name, int version) {
    const void* table = nullptr;
    EXPECT_EQ(host.AcquireSuite(name, version, &table), kSPNoError) << name;
    Suite suite{};
    if (table) suite = *static_cast<const Suite*>(table);
    host.ReleaseSuite(name, version);
    return suite;
}

// Puts the wrappers in front of the host's callbacks and suites, as they are now.
void WatchHostCalls(simhost::SimHost& host) {
    PF_InData& in = host.InDataTemplate();
    PF_UtilCallbacks& utils = host.Utils();
    gHost.abort = in.inter.abort;
    gHost.copy = utils.copy;
    gHost.utilLockHandle = utils.host_lock_handle;
    gHost.utilUnlockHandle = utils.host_unlock_handle;
    gHost.handles = HostsSuite<PF_HandleSuite2>(host, kPFHandleSuite, kPFHandleSuiteVersion2);
    gHost.iterate8 = HostsSuite<PF_Iterate8Suite1>(host, kPFIterate8Suite, kPFIterate8SuiteVersion1);
    gHost.iterateFloat = HostsSuite<PF_iterateFloatSuite1>(host, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1);
    in.inter.abort = WatchedAbort;
    utils.copy = WatchedCopy;
    utils.host_lock_handle = WatchedUtilLockHandle;
    utils.host_unlock_handle = WatchedUtilUnlockHandle;
    host.AddSuite(kPFHandleSuite, kPFHandleSuiteVersion2, &kWatchedHandles);
    host.AddSuite(kPFIterate8Suite, kPFIterate8SuiteVersion1, &kWatchedIterate8);
    host.AddSuite(kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1, &kWatchedIterateFloat);
}

std::set<std::string> Names(const std::vector<LockSeen>& calls) {
    std::set<std::string> names;
    for (const LockSeen& seen : calls) names.insert(seen.call);
    return names;
}

// Every host call found the lock free: the calling thread held nothing, and another thread got it.
void ExpectFreeAtEveryHostCall(const std::vector<LockSeen>& calls) {
    for (const LockSeen& seen : calls) {
        EXPECT_FALSE(seen.heldHere) << seen.call << ": the effect called the host holding the GL work lock";
        EXPECT_EQ(seen.other, GLWorkAsker::Outcome::kTookIt) << seen.call << ": the GL work lock was kept";
    }
}

// The blur library's three calls, each doing GL work in the render thread's context.
IrisBlurCalls gLibrary{};
void* WatchedCreateCache(PF_InData* in, void* pipeline, int hint, PF_EffectWorld* iris, int a, int b,
                         unsigned int source, int width, int height, char* error, int capacity) {
    SeeGLCall("createCache");
    return gLibrary.createCache(in, pipeline, hint, iris, a, b, source, width, height, error, capacity);
}
void WatchedBlur(void* cache, int level, unsigned int destination, int width, int height, float radius) {
    SeeGLCall("blur");
    gLibrary.blur(cache, level, destination, width, height, radius);
}
void WatchedDisposeCache(void* cache) {
    SeeGLCall("dispose");
    gLibrary.dispose(cache);
}

// The calls that build and tear down a render thread's GL state.
ThreadStateCalls gThreadState{};
CGLContextObj WatchedCreateContext(CGLContextObj share, CGLPixelFormatAttribute* attributes) {
    SeeGLCall("createContext");
    return gThreadState.createContext(share, attributes);
}
void WatchedDeleteContext(CGLContextObj ctx) {
    SeeGLCall("deleteContext");
    gThreadState.deleteContext(ctx);
}
void* WatchedCreatePipeline(void* context) {
    SeeGLCall("createPipeline");
    return gThreadState.createPipeline(context);
}
void WatchedDeletePipeline(void* pipeline) {
    SeeGLCall("deletePipeline");
    gThreadState.deletePipeline(pipeline);
}
bool WatchedBuildPrograms(Program (&programs)[kProgramSlotCount], PF_OutData* out) {
    SeeGLCall("buildPrograms");
    return gThreadState.buildPrograms(programs, out);
}
void WatchedReleasePrograms(Program (&programs)[kProgramSlotCount]) {
    SeeGLCall("releasePrograms");
    gThreadState.releasePrograms(programs);
}

// Waits for `done` until the usual wait limit; false when it never came.
bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::WaitLimit();
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// ---- whole frames -------------------------------------------------------------------------------------------

struct FrameCase {
    const char* what;
    int glowMode;
    A_short bitdepth;
    std::set<std::string> hostCalls;  // made by the effect in every frame, among others
    bool libraryCalls;
};
void PrintTo(const FrameCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

const std::set<std::string> kTransfers = {"abort", "host_new_handle", "host_lock_handle", "host_dispose_handle"};
std::set<std::string> With(std::set<std::string> calls, const std::set<std::string>& more) {
    calls.insert(more.begin(), more.end());
    return calls;
}

const FrameCase kFrameCases[] = {
    {"Exponential 8 bits", kGlowModeExponential, 8, With(kTransfers, {"iterate 8"}), false},
    {"Exponential float", kGlowModeExponential, 32, With(kTransfers, {"iterate float"}), false},
    {"Lens Iris float", kGlowModeLensIris, 32, With(kTransfers, {"iterate float", "copy"}), true},
};

class GLWorkInFrames : public testsupport::RenderThreadTest, public ::testing::WithParamInterface<FrameCase> {
protected:
    void SetUp() override {
        gLibrary = DefaultIrisBlurCalls();
        IrisBlurCallsForTesting() = {WatchedCreateCache, WatchedBlur, WatchedDisposeCache};
        gThreadState = DefaultThreadStateCalls();
        ThreadStateCallsForTesting() =
            ThreadStateCalls{WatchedCreateContext,  WatchedDeleteContext, WatchedCreatePipeline,
                             WatchedDeletePipeline, WatchedBuildPrograms, WatchedReleasePrograms};
        RenderThreadTest::SetUp();
        if (HasFatalFailure()) return;
        simhost::Composition& comp = simhost::Comp(host());
        simhost::SimWorld input(24, 16, simhost::PixelDepth::k32f);
        for (A_long y = 0; y < 16; ++y)
            for (A_long x = 0; x < 24; ++x) input.SetFloat(x, y, {1, x == 12 ? 1.f : 0.2f, 0.5f, 0.2f});
        comp.SetInputLayer(comp.AddLayer(std::move(input), 0, 0));
        simhost::SimWorld iris(5, 5, simhost::PixelDepth::k32f);
        for (A_long y = 0; y < 5; ++y)
            for (A_long x = 0; x < 5; ++x) iris.SetFloat(x, y, {1, 1, 1, 1});
        comp.SetLayerParam(PARAM_IRIS_LAYER, comp.AddLayer(std::move(iris), 0, 0));
        Set(PARAM_GLOW_MODE, GetParam().glowMode);
        Set(PARAM_RADIUS, 4);
        Set(PARAM_IRIS_ITERATIONS, 2);
        WatchHostCalls(host());
        gWatch.store(&watch_);
    }
    void TearDown() override {
        gWatch.store(nullptr);
        RenderThreadTest::TearDown();
        IrisBlurCallsForTesting() = DefaultIrisBlurCalls();
        ThreadStateCallsForTesting() = DefaultThreadStateCalls();
    }

    const testsupport::SoftwareRendererNoted software_;
    LockWatch watch_;
};

// The first frame builds the thread's GL state, the second finds it; the thread's end tears it down.
TEST_P(GLWorkInFrames, HostCallsFindTheLockFreeAndGLWorkHoldsIt) {
    const FrameCase& c = GetParam();
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        watch_.Clear();
        simhost::FrameRequest request;
        request.bitdepth = c.bitdepth;
        const simhost::FrameResult r = RunEffectFrame(request);
        ASSERT_TRUE(r.rendered);
        ASSERT_EQ(r.render.err, PF_Err_NONE) << r.render.return_msg;
        EXPECT_TRUE(r.Clean()) << r.Problems();

        const std::vector<LockSeen> hostCalls = watch_.HostCalls();
        EXPECT_THAT(Names(hostCalls), ::testing::IsSupersetOf(c.hostCalls));
        ExpectFreeAtEveryHostCall(hostCalls);

        std::vector<std::string> library, build;
        for (const LockSeen& seen : watch_.GLCalls()) {
            const bool ofLibrary = seen.call == "createCache" || seen.call == "blur" || seen.call == "dispose";
            (ofLibrary ? library : build).push_back(seen.call);
            EXPECT_TRUE(seen.heldHere) << seen.call << ": GL work without the GL work lock";
        }
        EXPECT_EQ(library.size(), c.libraryCalls ? 6u : 0u) << "three calls for each of two iterations";
        // Only the first frame asks the host for the global block, and builds the thread's state.
        if (frame == 0) {
            EXPECT_THAT(Names(hostCalls), ::testing::Contains("utils host_lock_handle"));
            EXPECT_THAT(build, ::testing::ElementsAre("createContext", "createPipeline", "buildPrograms"));
        } else {
            EXPECT_THAT(build, ::testing::IsEmpty());
        }
    }

    watch_.Clear();
    threads_->End();
    EXPECT_THAT(watch_.GLCalls(), ::testing::SizeIs(3)) << "the pipeline, the programs and the context";
    for (const LockSeen& seen : watch_.GLCalls())
        EXPECT_TRUE(seen.heldHere) << seen.call << ": the thread's teardown without the GL work lock";
}

INSTANTIATE_TEST_SUITE_P(Cases, GLWorkInFrames, ::testing::ValuesIn(kFrameCases),
                         velloran_test::NameFromWhat<FrameCase>);

// ---- a render thread's context made current again -----------------------------------------------------------

class GLWorkOnARenderThread : public testsupport::RenderThreadTest {
protected:
    PF_InData RenderInData() {
        PF_InData in = host().InDataTemplate();
        in.global_data = host().GlobalData();
        return in;
    }

    const testsupport::SoftwareRendererNoted software_;
};

// A later frame makes the thread's existing context current again: like any make-current, it flushes, so it
// waits while another thread holds the lock. Seen two ways while the lock is held here: the render thread does
// not get past the make-current, and its context is not current on it (this thread can make it its own).
TEST_F(GLWorkOnARenderThread, AnExistingContextIsMadeCurrentAgainOnlyUnderTheLock) {
    CGLContextObj context = nullptr;
    pid_t renderThread = 0;
    threads_->Run(0, [&] {
        PF_InData in = RenderInData();
        PF_OutData out{};
        InitThreadLocalRenderData(&in, &out);
        if (local_render_data) context = local_render_data->gl_ctx;
        const GLWorkLock glWork = LockGLWork();
        SetCurrentContext(nullptr);
        renderThread = testsupport::ThisThreadId();
    });
    ASSERT_NE(context, nullptr);

    std::atomic<bool> started{false}, finished{false};
    bool currentAfterwards = false;
    std::future<void> again;
    {
        const GLWorkLock held = LockGLWork();
        ASSERT_TRUE(held.owns_lock());
        again = std::async(std::launch::async, [&] {
            threads_->Run(0, [&] {
                started = true;
                PF_InData in = RenderInData();
                PF_OutData out{};
                InitThreadLocalRenderData(&in, &out);
                finished = true;
                currentAfterwards = GetCurrentContext() == context;
            });
        });
        ASSERT_TRUE(WaitUntil([&] { return started.load(); })) << "the render thread never started the frame";
        ASSERT_TRUE(WaitUntil([&] { return finished.load() || testsupport::BlockedOnLock(renderThread); }))
            << "the render thread neither finished nor waited for a lock";
        EXPECT_FALSE(finished.load()) << "the context was made current while another thread held the GL work lock";
        const bool madeItOurs = CGLSetCurrentContext(context) == kCGLNoError;
        EXPECT_TRUE(madeItOurs) << "the context is current on the render thread while another holds the lock";
        if (madeItOurs) CGLSetCurrentContext(nullptr);
    }
    ASSERT_EQ(again.wait_for(testsupport::WaitLimit()), std::future_status::ready)
        << "the render thread never finished once the lock was let go";
    again.get();
    EXPECT_TRUE(currentAfterwards);
}

// ---- global set-down --------------------------------------------------------------------------------------

class GLWorkAtGlobalSetDown : public testsupport::SimHostTest {
protected:
    void SetUp() override {
        SimHostTest::SetUp();
        WatchHostCalls(host());
    }
    void TearDown() override {
        gWatch.store(nullptr);
        SimHostTest::TearDown();
    }
    LockWatch watch_;
};

// The set-down releases the global GL state under the lock and lets go of it before the block goes back to the
// host; the setup asks the host for the block before it takes the lock.
TEST_F(GLWorkAtGlobalSetDown, TheHandleGoesBackToTheHostWithTheLockFree) {
    PF_InData in = host().InDataTemplate();
    PF_OutData out{};
    gWatch.store(&watch_);
    ASSERT_EQ(GlobalSetup(&in, &out, nullptr, nullptr), PF_Err_NONE);
    ASSERT_NE(out.global_data, nullptr);
    EXPECT_THAT(Names(watch_.HostCalls()), ::testing::IsSupersetOf({"host_new_handle", "host_lock_handle"}));
    ExpectFreeAtEveryHostCall(watch_.HostCalls());

    watch_.Clear();
    // The setup noted the machine's renderer: whatever it is, the set-down runs as on a software one.
    const testsupport::SoftwareRendererNoted software;
    ASSERT_EQ(GlobalSetdown(&in, &out, nullptr, nullptr), PF_Err_NONE);
    EXPECT_EQ(out.global_data, nullptr);
    EXPECT_THAT(Names(watch_.HostCalls()), ::testing::Contains("host_dispose_handle"));
    ExpectFreeAtEveryHostCall(watch_.HostCalls());
}

}  // namespace
