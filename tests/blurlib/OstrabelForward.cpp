// A blur library in the place of ours in a second bundle's Frameworks folder: the five calls that the library
// a host ships has, each forwarded to ours, and, built with OSTRABEL_OFFERS_STRETCH_RUNNER, our sixth as
// well. Ours is opened by its path when first needed, so that it is no dependency of this library's and a
// lookup of the sixth call in this library cannot reach it. The five-call build exports nothing else (see
// OstrabelForward.map).
//
// On the way it watches whether the effect's thread holds the GL work lock, asking the effect's own read-only
// query (ThisThreadHoldsGLWork, found in the module that calls CreateIrisPipelineOBJ): at the start of each
// forwarded call, and in each stretch of our library's work away from GL. Our library is given a runner of
// this library's, which notes the lock and then runs the stretch through the runner the effect set here, or
// directly where the effect set none (always, in the five-call build). An effect that reached past this
// library to set our runner itself would replace that runner, and no stretch would be seen.
//
// With the environment variable that VELLORAN_STRETCH_RECORD_VARIABLE names set to a file's path, each
// forwarded call appends one line to that file once it returns:
//   <call> <lock at its start>[ <lock in each stretch, in order>]
// the lock being "held", "free", or "unknown" when the effect's query was not found.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Ostrabel.h"

#if !defined(VELLORAN_OSTRABEL_LIBRARY) || !defined(VELLORAN_STRETCH_RECORD_VARIABLE)
#error "the build gives the path of our blur library and the name of the record's variable"
#endif

namespace {

struct Ours {
    decltype(&CreateIrisPipelineOBJ) createPipeline = nullptr;
    decltype(&DeletePipelineCtx) deletePipeline = nullptr;
    decltype(&CreateOstrabelImageCacheGL) createCache = nullptr;
    decltype(&OstrabelGL) blur = nullptr;
    decltype(&OstrabelDisposeBlurCacheGL) dispose = nullptr;
    OstrabelSetStretchRunnerCall setRunner = nullptr;
};

template <class Call>
void Find(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(dlsym(library, name));
    if (call) return;
    std::fprintf(stderr, "blur library forwarder: %s lacks %s\n", VELLORAN_OSTRABEL_LIBRARY, name);
    std::abort();
}

const Ours& Library() {
    static const Ours ours = [] {
        void* library = dlopen(VELLORAN_OSTRABEL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "blur library forwarder: %s\n", dlerror());
            std::abort();
        }
        Ours o;
        Find(library, "CreateIrisPipelineOBJ", o.createPipeline);
        Find(library, "DeletePipelineCtx", o.deletePipeline);
        Find(library, "CreateOstrabelImageCacheGL", o.createCache);
        Find(library, "OstrabelGL", o.blur);
        Find(library, "OstrabelDisposeBlurCacheGL", o.dispose);
        Find(library, OSTRABEL_SET_STRETCH_RUNNER_NAME, o.setRunner);
        return o;
    }();
    return ours;
}

using HoldsQuery = bool (*)();
std::atomic<HoldsQuery> gHoldsGLWork{nullptr};

// Finds the query in the module whose code lies at `caller`.
void FindQueryOfCaller(void* caller) {
    if (gHoldsGLWork.load()) return;
    Dl_info module{};
    if (!dladdr(caller, &module) || !module.dli_fname) return;
    void* handle = dlopen(module.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return;
    gHoldsGLWork.store(reinterpret_cast<HoldsQuery>(dlsym(handle, "ThisThreadHoldsGLWork")));
    dlclose(handle);
}

const char* LockState() {
    const HoldsQuery holds = gHoldsGLWork.load();
    if (!holds) return "unknown";
    return holds() ? "held" : "free";
}

// The stretches seen during the calling thread's forwarded call.
thread_local std::string tStretches;

// The runner the effect set through this library's sixth call; null in the five-call build.
std::atomic<OstrabelStretchRunner> gCallersRunner{nullptr};

struct Stretch {
    void (*run)(void* data);
    void* data;
};

void NoteAndRun(void* stretch) {
    tStretches += ' ';
    tStretches += LockState();
    const Stretch& s = *static_cast<Stretch*>(stretch);
    s.run(s.data);
}

// The runner our library is given.
void WatchStretch(void (*run)(void* data), void* data) {
    Stretch stretch{run, data};
    if (const OstrabelStretchRunner callers = gCallersRunner.load()) {
        callers(NoteAndRun, &stretch);
    } else {
        NoteAndRun(&stretch);
    }
}

void Append(const std::string& line) {
    static const int file = [] {
        const char* path = std::getenv(VELLORAN_STRETCH_RECORD_VARIABLE);
        return path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }();
    if (file < 0) return;
    // One write per line: the render threads of a frame may append at once.
    if (write(file, line.data(), line.size()) != ssize_t(line.size())) std::fprintf(stderr, "short record\n");
}

// Records one forwarded call when it returns.
class WatchedCall {
public:
    explicit WatchedCall(const char* name) : line_(std::string(name) + ' ' + LockState()) { tStretches.clear(); }
    ~WatchedCall() { Append(line_ + tStretches + '\n'); }
    WatchedCall(const WatchedCall&) = delete;
    WatchedCall& operator=(const WatchedCall&) = delete;

private:
    std::string line_;
};

}  // namespace

extern "C" {

void* CreateIrisPipelineOBJ(void* gl_context) {
    FindQueryOfCaller(__builtin_return_address(0));
    const WatchedCall watched("CreateIrisPipelineOBJ");
    void* pipeline = Library().createPipeline(gl_context);
    if (pipeline) Library().setRunner(pipeline, WatchStretch);
    return pipeline;
}

void DeletePipelineCtx(void* pipeline) {
    const WatchedCall watched("DeletePipelineCtx");
    Library().deletePipeline(pipeline);
}

#ifdef OSTRABEL_OFFERS_STRETCH_RUNNER
// Kept here, so that our library keeps running its stretches through WatchStretch.
void OstrabelSetStretchRunner(void* pipeline, OstrabelStretchRunner runner) {
    const WatchedCall watched("OstrabelSetStretchRunner");
    if (pipeline) gCallersRunner.store(runner);
}
#endif

void* CreateOstrabelImageCacheGL(PF_InData* in_data, void* pipeline, int bit_depth_hint, PF_EffectWorld* iris_world,
                                 int reserved_a, int reserved_b, unsigned int source_framebuffer, int width,
                                 int height, char* error_buffer, int error_capacity) {
    const WatchedCall watched("CreateOstrabelImageCacheGL");
    return Library().createCache(in_data, pipeline, bit_depth_hint, iris_world, reserved_a, reserved_b,
                                 source_framebuffer, width, height, error_buffer, error_capacity);
}

void OstrabelGL(void* cache, int sampling_level, unsigned int destination_framebuffer, int width, int height,
                float radius) {
    const WatchedCall watched("OstrabelGL");
    Library().blur(cache, sampling_level, destination_framebuffer, width, height, radius);
}

void OstrabelDisposeBlurCacheGL(void* cache) {
    const WatchedCall watched("OstrabelDisposeBlurCacheGL");
    Library().dispose(cache);
}

}  // extern "C"
