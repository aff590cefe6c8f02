#include "simhost/tool/Progress.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "simhost/tool/ProgressLine.h"
#include "simhost/tool/UserOutput.h"

namespace velloran_tool {

namespace {

using Clock = std::chrono::steady_clock;

// How often the line in place is brought up to date once it shows.
constexpr std::chrono::milliseconds kTickEvery(200);

// What the signal handler needs, readable there without a lock: the stage (a text that lives as long as the
// tool) and whether the line shows.
std::atomic<const char*> gStage{nullptr};
std::atomic<bool> gLineShown{false};
static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read in a signal handler");

// The signals a user or a supervisor ends a frame with.
constexpr int kInterrupts[] = {SIGINT, SIGTERM};

void WriteAll(const char* text) {
    for (size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= size_t(n);
    }
}

// What handled each interrupt before the frame's watch: it runs after the watch has said its word (the
// output's handler, say, which removes its temporary file), so the watch adds to it rather than replaces it.
struct sigaction gBefore[std::size(kInterrupts)];

size_t Slot(int sig) {
    return size_t(std::find(std::begin(kInterrupts), std::end(kInterrupts), sig) - std::begin(kInterrupts));
}

extern "C" void OnInterrupt(int sig) {
    const int saved = errno;
    if (gLineShown.load()) WriteAll(kEraseLine);
    const char* stage = gStage.load();
    WriteAll(sig == SIGINT ? "velloran-render: interrupted in the " : "velloran-render: terminated in the ");
    WriteAll(stage ? stage : "first");
    WriteAll(" stage; no frame was written\n");
    errno = saved;
    // Delivered once this handler returns, to what handled it before (in the end, the signal's own action).
    ::sigaction(sig, &gBefore[Slot(sig)], nullptr);
    std::raise(sig);
}

// Handles the interrupts from the frame's first stage until it is told to stop; one the tool was started
// ignoring (nohup, a background job) stays ignored.
class InterruptWatch {
public:
    void Start() {
        if (watching_) return;
        watching_ = true;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        action.sa_flags = SA_RESTART;
        sigfillset(&action.sa_mask);
        for (const int sig : kInterrupts) {
            struct sigaction& before = gBefore[Slot(sig)];
            installed_[Slot(sig)] = ::sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN &&
                                    ::sigaction(sig, &action, nullptr) == 0;
        }
    }
    void Stop() {
        for (const int sig : kInterrupts)
            if (installed_[Slot(sig)]) ::sigaction(sig, &gBefore[Slot(sig)], nullptr);
        for (bool& installed : installed_) installed = false;
    }

private:
    bool watching_ = false;
    bool installed_[std::size(kInterrupts)] = {};
};

class Progress {
public:
    ~Progress() { End(); }

    void SetVerbose(bool verbose) {
        std::lock_guard<std::mutex> lock(mutex_);
        verbose_ = verbose;
    }

    void SetDelay(double seconds) {
        std::lock_guard<std::mutex> lock(mutex_);
        delay_ = seconds;
    }

    void Enter(const char* stage) {
        std::unique_lock<std::mutex> lock(mutex_);
        gStage = stage;
        interrupts_.Start();
        if (!report_) {
            const bool terminal = ::isatty(STDERR_FILENO) == 1;
            report_ = std::make_unique<ProgressReport>(terminal, verbose_, delay_);
            epoch_ = Clock::now();
            if (terminal) ticker_ = std::thread([this] { Tick(); });
        }
        Write(report_->Enter(stage, Now()));
    }

    void StopWatchingInterrupts() {
        std::lock_guard<std::mutex> lock(mutex_);
        interrupts_.Stop();
    }

    void End() {
        std::unique_lock<std::mutex> lock(mutex_);
        interrupts_.Stop();
        if (report_) Write(report_->End(Now()));
        stopping_ = true;
        lock.unlock();
        wake_.notify_all();
        if (ticker_.joinable()) ticker_.join();
    }

    // What the effect printed comes first, as it came first.
    void Say(const std::string* text) {
        // Flushed before the lock: a full pipe empties only as its lines are taken, which takes the lock.
        std::fflush(stdout);
        std::lock_guard<std::mutex> lock(mutex_);
        const std::vector<std::string> effectLines = TakeEffectLines();
        std::string lines;
        for (const std::string& line : effectLines) lines += "velloran-render: the effect printed: " + line + "\n";
        if (text) {
            size_t from = 0;
            for (size_t end = text->find('\n'); end != std::string::npos; end = text->find('\n', from = end + 1))
                lines += "velloran-render: " + text->substr(from, end - from) + "\n";
            lines += "velloran-render: " + text->substr(from) + "\n";
        }
        if (!lines.empty()) Write(report_ ? report_->Say(lines, Now()) : lines);
    }

private:
    double Now() const { return std::chrono::duration<double>(Clock::now() - epoch_).count(); }

    // Caller holds mutex_. Unbuffered stderr writes each piece at once; one piece keeps a line whole.
    void Write(const std::string& text) {
        if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stderr);
        gLineShown = report_ && report_->Shown();
    }

    void Tick() {
        BlockSignals();
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            // Asleep until the line is due, then woken at each step.
            // (a minute at most at a time: a delay of years would overflow the clock's time points)
            const double untilDue = report_->Shown() ? 0.0 : std::min(report_->DueAt() - Now(), 60.0);
            if (untilDue > 0)
                wake_.wait_for(lock, std::chrono::duration<double>(untilDue));
            else
                wake_.wait_for(lock, kTickEvery);
            if (!stopping_) Write(report_->Tick(Now()));
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread ticker_;
    bool verbose_ = false, stopping_ = false;
    double delay_ = kProgressAfterSeconds;
    std::unique_ptr<ProgressReport> report_;
    Clock::time_point epoch_;
    InterruptWatch interrupts_;
};

Progress& TheProgress() {
    static Progress progress;
    return progress;
}

}  // namespace

void BlockSignals() {
    sigset_t sent;
    sigfillset(&sent);
    // A fault of the thread's own is still its own to take.
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&sent, fault);
    ::pthread_sigmask(SIG_BLOCK, &sent, nullptr);
}

void SetVerboseProgress(bool verbose) { TheProgress().SetVerbose(verbose); }
void SetProgressDelay(double seconds) { TheProgress().SetDelay(seconds); }
void EnterStage(const char* stage) { TheProgress().Enter(stage); }
void StopWatchingInterrupts() { TheProgress().StopWatchingInterrupts(); }
void EndProgress() { TheProgress().End(); }
void Say(const std::string& text) { TheProgress().Say(&text); }
void ShowEffectOutput() { TheProgress().Say(nullptr); }

}  // namespace velloran_tool
