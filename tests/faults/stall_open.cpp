// Preloaded into a test's child process: holds the opening of one file until the test lets it go, so that a
// stage of the tool (reading its input) lasts exactly as long as the test needs, whatever the machine's speed.
// The environment chooses:
//   VELLORAN_STALL_OPEN=NAME   opening a path that ends in NAME waits ...
//   VELLORAN_STALL_GATE=PATH   ... until PATH exists (two minutes at most, then it goes on)
// Every other open goes through untouched.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void StallFor(const char* path) {
    const char* name = std::getenv("VELLORAN_STALL_OPEN");
    const char* gate = std::getenv("VELLORAN_STALL_GATE");
    if (!name || !gate || !path) return;
    const size_t length = std::strlen(path), nameLength = std::strlen(name);
    if (length < nameLength || std::strcmp(path + length - nameLength, name) != 0) return;
    const timespec step{0, 10 * 1000 * 1000};
    for (int waited = 0; waited < 12000 && ::access(gate, F_OK) != 0; ++waited) ::nanosleep(&step, nullptr);
}

mode_t ModeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int)) : 0;
}

int Open(const char* real, const char* path, int flags, mode_t mode) {
    StallFor(path);
    return Real<int (*)(const char*, int, ...)>(real)(path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return Open("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return Open("open64", path, flags, mode);
}

}  // extern "C"
