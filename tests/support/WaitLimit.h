// How long a test waits on a thread, a child process, a pipe or a file before it calls the wait a hang.
//
// A limit is a safety net, not a measure of speed: far beyond what the wait takes on a loaded machine or on a
// single core, so that reaching it means something will never come. Reaching it fails the test with a message
// that names what was awaited, instead of spending the whole of the runner's time on one stuck test.
#pragma once

#include <chrono>

namespace testsupport {

// A sanitizer build runs the code under test several times slower; its limits grow as much.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerSlowdown = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr int kSanitizerSlowdown = 4;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

// The limit for a wait that takes at most a few seconds on a quiet machine (a tool run on a small frame, a
// thread's few frames); a wait known to take longer passes a longer base.
inline constexpr std::chrono::seconds kUsualWait{60};

inline std::chrono::seconds WaitLimit(std::chrono::seconds base = kUsualWait) { return base * kSanitizerSlowdown; }

}  // namespace testsupport
