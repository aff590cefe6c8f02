/*
 * Waits with a limit: AwaitCondition polls a predicate, yielding between checks, until it holds or
 * the deadline passes; TestThread runs a body on its own pthread and joins it against a monotonic
 * deadline, ending the whole program when that join runs out.
 */
#include "support/Await.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace testsupport {

bool AwaitCondition(const std::function<bool()>& done, const std::string& what, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the deadline, so one already true returns true even with a
    // zero limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "gave up after " << limit.count() << " s waiting for " << what;
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TestThread::TestThread(std::string what, std::function<void()> body)
    : what_(std::move(what)), body_(std::move(body)) {
    const int error = ::pthread_create(&thread_, nullptr, &TestThread::Start, this);
    // On failure joinable_ stays false, so neither Join nor the destructor tries to join a thread
    // that never started.
    if (error != 0) {
        ADD_FAILURE() << "cannot start " << what_ << ": " << std::strerror(error);
        return;
    }
    joinable_ = true;
}

void* TestThread::Start(void* self) {
    static_cast<TestThread*>(self)->body_();
    return nullptr;
}

TestThread::~TestThread() {
    if (joinable_) Join();
}

void TestThread::Join(std::chrono::seconds limit) {
    if (!joinable_) return;
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += time_t(limit.count());
    // Measured on CLOCK_MONOTONIC, so a change of the wall clock neither shortens nor lengthens
    // the wait.
    const int error = ::pthread_clockjoin_np(thread_, nullptr, CLOCK_MONOTONIC, &deadline);
    if (error == 0) {
        joinable_ = false;
        return;
    }
    const std::string message = "gave up after " + std::to_string(limit.count()) + " s waiting for " + what_ +
                                " to end; ending the test program, whose memory the thread may still use";
    ADD_FAILURE() << message;
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());  // for a runner that shows only stderr
    std::fflush(stderr);
    // _Exit skips destructors and atexit handlers, which could free memory the still-running
    // thread uses.
    std::_Exit(EXIT_FAILURE);
}

}  // namespace testsupport
