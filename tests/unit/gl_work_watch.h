// The GL work lock seen from outside the thread that may hold it: a software renderer noted for a test's length,
// and a thread of its own that asks for the lock, to tell whether it is free now or kept by someone.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <future>
#include <ostream>
#include <thread>

#include "gl/GLContext.h"
#include "support/ThreadWaits.h"
#include "support/WaitLimit.h"

namespace testsupport {

// Notes a software renderer for as long as it lives, so that LockGLWork really locks whatever device the
// machine has, then notes again a renderer of the kind the process had.
class SoftwareRendererNoted {
public:
    SoftwareRendererNoted() : keptApart_(GLWorkKeptApart()) { NoteGLRenderer("llvmpipe (LLVM 15.0.6, 256 bits)"); }
    ~SoftwareRendererNoted() { NoteGLRenderer(keptApart_ ? "" : "NVIDIA H100 PCIe/PCIe/SSE2"); }
    SoftwareRendererNoted(const SoftwareRendererNoted&) = delete;
    SoftwareRendererNoted& operator=(const SoftwareRendererNoted&) = delete;

private:
    bool keptApart_;
};

// A thread that asks for the GL work lock as soon as it is made, and lets go of it at once once it has it.
// Its end waits for that thread, so it must outlive whatever keeps the lock from it.
class GLWorkAsker {
public:
    enum class Outcome { kTookIt, kWaitsForIt, kNeitherInTime };
    friend void PrintTo(Outcome outcome, std::ostream* os) {
        *os << (outcome == Outcome::kTookIt ? "took it" : outcome == Outcome::kWaitsForIt ? "waits for it"
                                                                                           : "neither in time");
    }

    GLWorkAsker()
        : taken_(std::async(std::launch::async, [this] {
              tid_.store(ThisThreadId());
              const GLWorkLock glWork = LockGLWork();
          })) {}
    GLWorkAsker(const GLWorkAsker&) = delete;
    GLWorkAsker& operator=(const GLWorkAsker&) = delete;

    // Whether the thread got the lock, or stopped in a wait for it because another thread keeps it; looked at
    // until the usual wait limit, so that a thread that does neither fails the test instead of hanging it.
    Outcome Wait() {
        const auto deadline = std::chrono::steady_clock::now() + WaitLimit();
        while (std::chrono::steady_clock::now() < deadline) {
            if (taken_.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready) return Outcome::kTookIt;
            const pid_t tid = tid_.load();
            if (tid != 0 && BlockedOnLock(tid)) return Outcome::kWaitsForIt;
        }
        return Outcome::kNeitherInTime;
    }

private:
    std::atomic<pid_t> tid_{0};
    std::future<void> taken_;
};

}  // namespace testsupport
