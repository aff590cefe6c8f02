#include "simhost/tool/UserOutput.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "simhost/tool/Progress.h"

namespace velloran_tool {

namespace {

std::FILE* gUser = nullptr;

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

void NullOnto(int fd) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
    }
}

int gFirstError = 0;  // why the first write that failed failed: the stream itself keeps only that one did

// Writes to the saved descriptor (or, for a closed standard output, fails as a closed descriptor does, so that
// asking for text then is an error rather than silence).
ssize_t WriteUser(void* cookie, const char* data, size_t size) {
    const int fd = int(reinterpret_cast<intptr_t>(cookie));
    size_t done = 0;
    while (done < size) {
        const ssize_t n = fd < 0 ? (errno = EBADF, -1) : ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!gFirstError) gFirstError = n < 0 ? errno : EIO;
            return done > 0 ? ssize_t(done) : -1;
        }
        done += size_t(n);
    }
    return ssize_t(done);
}

int CloseUser(void* cookie) {
    const int fd = int(reinterpret_cast<intptr_t>(cookie));
    if (fd < 0 || ::close(fd) == 0) return 0;
    if (!gFirstError) gFirstError = errno;
    return -1;
}

// What the effect prints, caught in a pipe on descriptor 1 and cut into lines. A thread shows them as they
// come, so that an effect printing much never blocks on a full pipe; the tool's own messages take what is
// there first, so that each line keeps its place among them.
class EffectOutput {
public:
    // False when no pipe could be made: descriptor 1 then stays as it is.
    bool Start() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC) != 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            return false;
        }
        // Non-blocking: a drain takes what is there and never waits for more.
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
        read_ = ends[0];
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
        thread_ = std::thread([this] { Show(); });
        return true;
    }

    // Stops the thread and releases every line still held or caught, the last one even without its newline,
    // for TakeLines. Descriptor 1 then leads to stderr, as the effect's prints did before they were caught.
    void Stop() {
        if (read_ < 0) return;
        std::fflush(stdout);
        const char stop = 0;
        while (::write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        std::lock_guard<std::mutex> lock(mutex_);
        Drain();
        if (!partial_.empty()) lines_.push_back(partial_);
        partial_.clear();
        held_ = false;
        for (const int fd : {read_, wakeRead_, wakeWrite_}) ::close(fd);
        read_ = wakeRead_ = wakeWrite_ = -1;
    }

    std::vector<std::string> TakeLines() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (read_ >= 0) Drain();
        return held_ ? std::vector<std::string>{} : Take();
    }

    void Hold(bool held) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = held;
    }

private:
    // Caller holds mutex_.
    void Drain() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(read_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            partial_.append(buffer, size_t(n));
            for (size_t end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
                lines_.push_back(partial_.substr(0, end));
                partial_.erase(0, end + 1);
            }
        }
    }

    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(lines_);
        return taken;
    }

    void Show() {
        BlockSignals();
        for (;;) {
            pollfd waiting[2] = {{read_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
            if (::poll(waiting, 2, -1) < 0 && errno != EINTR) return;
            if (waiting[1].revents) return;
            if (waiting[0].revents & (POLLERR | POLLNVAL)) return;
            if (waiting[0].revents) ShowEffectOutput();
        }
    }

    std::mutex mutex_;
    int read_ = -1, wakeRead_ = -1, wakeWrite_ = -1;
    std::thread thread_;
    std::string partial_;
    std::vector<std::string> lines_;
    bool held_ = false;
};

EffectOutput& Effect() {
    static EffectOutput output;
    return output;
}

}  // namespace

void SeparateUserOutput() {
    // A closed stderr would be taken by the next file opened (the output, the effect's log), and every
    // message would land in it.
    if (!IsOpen(STDERR_FILENO)) NullOnto(STDERR_FILENO);
    // Not inherited by anything the effect starts (a page opened with xdg-open).
    const int saved = IsOpen(STDOUT_FILENO) ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
    if (IsOpen(STDOUT_FILENO) && saved < 0) return;  // no descriptor to spare: stdout stays shared
    gUser = ::fopencookie(reinterpret_cast<void*>(intptr_t(saved)), "w",
                          cookie_io_functions_t{nullptr, WriteUser, nullptr, CloseUser});
    if (!gUser && saved >= 0) ::close(saved);
    if (!gUser) return;  // standard output stays the user's, shared with the effect
    // Descriptor 1 open before the pipe is made, so that neither end of it becomes descriptor 1 itself.
    if (!IsOpen(STDOUT_FILENO)) NullOnto(STDOUT_FILENO);
    if (!Effect().Start()) ::dup2(STDERR_FILENO, STDOUT_FILENO);
    // Line by line, so that the effect's messages keep their place among the tool's.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

std::FILE* UserOutput() { return gUser ? gUser : stdout; }

bool FinishUserOutput() {
    Effect().Stop();
    ShowEffectOutput();
    std::FILE* user = UserOutput();
    bool written = std::fflush(user) == 0 && !std::ferror(user);
    if (gUser) {
        written = std::fclose(gUser) == 0 && written;
        gUser = nullptr;
    }
    if (!written)
        Say(std::string("cannot write to standard output (") + std::strerror(gFirstError ? gFirstError : EIO) + ")");
    return written;
}

std::vector<std::string> TakeEffectLines() { return Effect().TakeLines(); }
void HoldEffectOutput() { Effect().Hold(true); }
void ReleaseEffectOutput() {
    Effect().Hold(false);
    ShowEffectOutput();
}

}  // namespace velloran_tool
