// Waits of a test on its own threads, each with a limit (WaitLimit.h) and a failure that names what it waited
// for: a condition another thread makes true, and the end of a thread the test started.
#pragma once

#include <pthread.h>

#include <chrono>
#include <functional>
#include <string>

#include "support/WaitLimit.h"

namespace testsupport {

// Waits, yielding the processor, until `done` holds. Past the limit the test fails, naming `what`, and the
// wait returns false so that the caller goes on instead of hanging; the caller gives up whatever depended on it.
bool AwaitCondition(const std::function<bool()>& done, const std::string& what,
                    std::chrono::seconds limit = WaitLimit());

// A thread of a test, joined with a limit. A thread still running at its limit may yet use what the test owns
// (its stack, its fixture), so the test cannot go on: it fails naming `what`, and the test program ends there
// instead of hanging.
class TestThread {
public:
    TestThread(std::string what, std::function<void()> body);
    ~TestThread();  // joins it, if Join has not
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;

    // Waits for the thread to end, its thread-local objects destroyed, within `limit` from now.
    void Join(std::chrono::seconds limit = WaitLimit());

private:
    static void* Start(void* self);

    std::string what_;
    std::function<void()> body_;
    pthread_t thread_{};
    bool joinable_ = false;
};

}  // namespace testsupport
