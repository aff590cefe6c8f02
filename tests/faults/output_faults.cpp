// Preloaded into a test's child process: makes one step of writing the tool's output file fail, as a full disk,
// a failing disk, a network file system, a file system without modes or an older kernel would, takes away what
// a minimal container lacks, puts another owner's file in the tool's way, or stops the child at a step so that
// a test can send it a signal there. The environment chooses:
//   VELLORAN_NO_UNNAMED_FILES=1   opening an unnamed file (O_TMPFILE) fails with EOPNOTSUPP, as on a file
//                                 system without them
//   VELLORAN_EMPTY_PATH_LINKS=E   naming a file by its descriptor (linkat with AT_EMPTY_PATH) fails with E
//                                 (ENOENT or EPERM), as it does before Linux 6.10 without CAP_DAC_READ_SEARCH
//   VELLORAN_NO_PROC=1            naming a file through /proc fails with ENOENT, as where /proc is not mounted
//   VELLORAN_OUTPUT_FAULT=STEP[:E]  one step fails with E (EIO, EINVAL, ENOSYS, EPERM, EOPNOTSUPP; EIO when
//                                 not given):
//                                 last-byte:N   a write into the output that reaches its Nth byte: ENOSPC
//                                 fsync         syncing the output file
//                                 close         closing the output file (it is closed all the same)
//                                 chmod         changing the output file's mode
//                                 link          giving the written output a name (linkat)
//                                 rename        renaming a file
//                                 folder-sync   syncing a folder
//                                 fs-sync       syncing a whole file system (syncfs)
//                               or another owner takes a name just before the tool does, writing
//                               "someone else's\n" into a file there:
//                                 collision     the first temporary name the tool makes a file under
//                                 taken         the output's own name, as the tool links a new output there
//   VELLORAN_OUTPUT_STOP=WHEN     the child stops itself (SIGSTOP), once:
//                                 writing       before the first write into the output
//                                 created       just after a temporary file was made under a name
//                                 refused       just after making one failed because its name was taken
//                                 placing       just before the output is linked or renamed to its own name
// The output file is one opened unnamed or made under a name holding ".partial-"; nothing else is touched.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// What is known of each descriptor: opened as the output, and written into.
constexpr char kOther = 0, kOutput = 1, kWritten = 2;
constexpr int kTracked = 4096;
std::atomic<char> gState[kTracked];
std::atomic<bool> gAnyWritten{false};

char State(int fd) { return fd >= 0 && fd < kTracked ? gState[fd].load() : kOther; }
void SetState(int fd, char state) {
    if (fd >= 0 && fd < kTracked) gState[fd] = state;
}
bool IsOutput(int fd) { return State(fd) != kOther; }

int ErrorNamed(const char* name) {
    struct Named {
        const char* name;
        int error;
    };
    for (const Named& n : {Named{"EIO", EIO}, Named{"EINVAL", EINVAL}, Named{"ENOSYS", ENOSYS}, Named{"EPERM", EPERM},
                           Named{"EOPNOTSUPP", EOPNOTSUPP}, Named{"ENOENT", ENOENT}})
        if (std::strcmp(name, n.name) == 0) return n.error;
    std::fprintf(stderr, "output_faults: unknown error name %s\n", name);
    std::abort();
}

// The error the chosen fault gives when it is `step`; 0 when another step is chosen.
int Fault(const char* step) {
    const char* chosen = std::getenv("VELLORAN_OUTPUT_FAULT");
    const size_t length = std::strlen(step);
    if (!chosen || std::strncmp(chosen, step, length) != 0) return 0;
    if (chosen[length] == 0) return EIO;
    return chosen[length] == ':' ? ErrorNamed(chosen + length + 1) : 0;
}

// The byte whose write fails under last-byte:N, or -1.
long long LastByte() {
    const char* chosen = std::getenv("VELLORAN_OUTPUT_FAULT");
    if (!chosen || std::strncmp(chosen, "last-byte:", 10) != 0) return -1;
    return std::atoll(chosen + 10);
}

// Stops the child at `when` when the test asked for it there, the first time it is reached.
void StopAt(const char* when) {
    static std::atomic<bool> stopped{false};
    const char* chosen = std::getenv("VELLORAN_OUTPUT_STOP");
    if (!chosen || std::strcmp(chosen, when) != 0 || stopped.exchange(true)) return;
    ::kill(::getpid(), SIGSTOP);
}

bool Unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }
bool Temporary(const char* name) { return std::strstr(name, ".partial-") != nullptr; }

int Failed(int error) {
    errno = error;
    return -1;
}

using OpenAt = int (*)(int, const char*, int, ...);

// Another owner's file at `name` in `dirfd`, made the moment before the tool wants the name.
void TakeName(int dirfd, const char* name) {
    const int fd = Real<OpenAt>("openat")(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const char text[] = "someone else's\n";
    if (Real<ssize_t (*)(int, const void*, size_t)>("write")(fd, text, sizeof text - 1) < 0) std::abort();
    Real<int (*)(int)>("close")(fd);
}

int OpenAtThrough(const char* realName, int dirfd, const char* path, int flags, mode_t mode) {
    if (Unnamed(flags) && std::getenv("VELLORAN_NO_UNNAMED_FILES")) return Failed(EOPNOTSUPP);
    const bool exclusive = (flags & O_CREAT) && (flags & O_EXCL) && Temporary(path);
    static std::atomic<bool> collided{false};
    if (exclusive && Fault("collision") && !collided.exchange(true)) TakeName(dirfd, path);
    const int fd = Real<OpenAt>(realName)(dirfd, path, flags, mode);
    const int error = errno;
    if (fd >= 0 && (Unnamed(flags) || ((flags & O_CREAT) && Temporary(path)))) SetState(fd, kOutput);
    if (exclusive && fd >= 0) StopAt("created");
    if (exclusive && fd < 0 && error == EEXIST) StopAt("refused");
    errno = error;
    return fd;
}

mode_t ModeArgument(int flags, va_list args) {
    return (flags & O_CREAT) || Unnamed(flags) ? mode_t(va_arg(args, int)) : 0;
}

ssize_t PwriteThrough(const char* realName, int fd, const void* bytes, size_t count, off_t offset) {
    using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
    if (IsOutput(fd)) {
        StopAt("writing");
        const long long last = LastByte();
        if (last > 0 && offset + (long long)count >= last) return Failed(ENOSPC);
        SetState(fd, kWritten);
        gAnyWritten = true;
    }
    return Real<Pwrite>(realName)(fd, bytes, count, offset);
}

bool IsFolder(int fd) {
    struct stat s {};
    return fstat(fd, &s) == 0 && S_ISDIR(s.st_mode);
}

}  // namespace

#define VISIBLE extern "C" __attribute__((visibility("default")))

VISIBLE int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    return OpenAtThrough("openat", dirfd, path, flags, mode);
}

VISIBLE int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    return OpenAtThrough("openat64", dirfd, path, flags, mode);
}

VISIBLE ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
    return PwriteThrough("pwrite", fd, bytes, count, offset);
}

VISIBLE ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t offset) {
    return PwriteThrough("pwrite64", fd, bytes, count, offset);
}

VISIBLE int fsync(int fd) {
    if (State(fd) == kWritten && Fault("fsync")) return Failed(Fault("fsync"));
    if (Fault("folder-sync") && IsFolder(fd)) return Failed(Fault("folder-sync"));
    return Real<int (*)(int)>("fsync")(fd);
}

VISIBLE int syncfs(int fd) {
    if (Fault("fs-sync")) return Failed(Fault("fs-sync"));
    return Real<int (*)(int)>("syncfs")(fd);
}

VISIBLE int fchmod(int fd, mode_t mode) {
    if (IsOutput(fd) && Fault("chmod")) return Failed(Fault("chmod"));
    return Real<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

VISIBLE int close(int fd) {
    const bool written = State(fd) == kWritten;
    SetState(fd, kOther);
    const int result = Real<int (*)(int)>("close")(fd);
    if (written && result == 0 && Fault("close")) return Failed(Fault("close"));
    return result;
}

VISIBLE int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
    const char* emptyPath = std::getenv("VELLORAN_EMPTY_PATH_LINKS");
    if (emptyPath && (flags & AT_EMPTY_PATH)) return Failed(ErrorNamed(emptyPath));
    if (std::getenv("VELLORAN_NO_PROC") && std::strncmp(oldpath, "/proc/", 6) == 0) return Failed(ENOENT);
    if (gAnyWritten && Fault("link")) return Failed(Fault("link"));
    if (!Temporary(newpath)) {
        if (Fault("taken")) TakeName(newdirfd, newpath);
        StopAt("placing");
    }
    return Real<int (*)(int, const char*, int, const char*, int)>("linkat")(olddirfd, oldpath, newdirfd, newpath, flags);
}

VISIBLE int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
    if (Fault("rename")) return Failed(Fault("rename"));
    if (!Temporary(newpath)) StopAt("placing");
    return Real<int (*)(int, const char*, int, const char*)>("renameat")(olddirfd, oldpath, newdirfd, newpath);
}
