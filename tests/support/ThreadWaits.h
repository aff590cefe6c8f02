// Whether another thread of this process is stopped in a wait, as the kernel shows it: how a test tells a
// thread that waits for a lock from one that has not got there yet, without guessing at how long either takes.
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace testsupport {

// The calling thread's kernel id, to be handed to BlockedOnLock by another thread.
inline pid_t ThisThreadId() { return pid_t(syscall(SYS_gettid)); }

// Whether the thread `tid` of this process sleeps in a futex wait, as a thread does that waits for a mutex
// another holds. The kernel shows the system call a sleeping thread is in, with its arguments.
inline bool BlockedOnLock(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", int(tid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[256] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    return end != text && number == SYS_futex;
}

}  // namespace testsupport
