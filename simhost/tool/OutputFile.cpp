#include "simhost/tool/OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <string>

#include "simhost/tool/Progress.h"

namespace velloran_tool {

namespace {

// The signals whose default action ends the tool without a core dump or a fault of its own: what a user, a
// terminal, a timer, a resource limit or a closed pipe sends, and the real-time signals.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

bool Ending(int sig) {
    if (sig >= SIGRTMIN && sig <= SIGRTMAX) return true;
    for (const int ending : kEndingSignals)
        if (sig == ending) return true;
    return false;
}

// What a handled ending signal does, by the step the output has reached.
enum : int {
    kEndNow = 0,       // end as the signal would have
    kRemoveNamed = 1,  // remove the named temporary file first, then end
    kDefer = 2,        // wait until the file is in place (or gone) and its folder synced, then end
};

// A handler may not allocate: the temporary name lives in a fixed buffer (it is one file name, however long
// the folder's path), and the folder stays open.
volatile std::sig_atomic_t gStep = kEndNow;
volatile std::sig_atomic_t gDeferred = 0;
volatile std::sig_atomic_t gFolder = -1;
char gTemporary[NAME_MAX + 1];

extern "C" void OnEndingSignal(int sig) {
    // The steps and what they tell the handler happen on the main thread, so the handler must run there too:
    // on another of the tool's threads (the image files' worker pool, a render thread) it would read a step
    // the main thread is still in the middle of, and could end the tool between a temporary file's creation
    // and the handler's knowing of it. Such a signal is sent on to the main thread, where a held step waits
    // for it.
    const pid_t process = ::getpid();
    if (pid_t(::syscall(SYS_gettid)) != process) {
        const int error = errno;
        ::syscall(SYS_tgkill, process, process, sig);
        errno = error;
        return;
    }
    if (gStep == kDefer) {
        if (gDeferred == 0) gDeferred = sig;
        return;
    }
    if (gStep == kRemoveNamed && gFolder >= 0) ::unlinkat(gFolder, gTemporary, 0);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Handles the ending signals for as long as it lives, and ends the tool by the first one that came while the
// file was being put in place once it is done. A signal the tool was started ignoring (nohup, trap '' XFSZ)
// stays ignored: a write past the size limit then fails with an error, and the file is removed all the same.
class EndingSignals {
public:
    EndingSignals() {
        gStep = kEndNow;
        gDeferred = 0;
        struct sigaction action {};
        action.sa_handler = OnEndingSignal;
        action.sa_flags = SA_RESTART;
        sigfillset(&action.sa_mask);
        for (int sig = 1; sig < NSIG; ++sig) {
            if (!Ending(sig) || ::sigaction(sig, nullptr, &old_[sig]) != 0) continue;
            installed_[sig] = old_[sig].sa_handler == SIG_DFL;
            if (installed_[sig]) ::sigaction(sig, &action, nullptr);
        }
    }
    ~EndingSignals() {
        for (int sig = 1; sig < NSIG; ++sig)
            if (installed_[sig]) ::sigaction(sig, &old_[sig], nullptr);
        gStep = kEndNow;
        gFolder = -1;
        if (gDeferred != 0) std::raise(gDeferred);
    }
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    // The named temporary file `name` in `folder`, for a handler to remove once the step says so.
    static void NameToRemove(int folder, const std::string& name) {
        std::memcpy(gTemporary, name.c_str(), std::min(name.size() + 1, sizeof gTemporary));
        gTemporary[sizeof gTemporary - 1] = 0;
        gFolder = folder;
    }
    static void Defer() { gStep = kDefer; }

private:
    struct sigaction old_[NSIG] {};
    bool installed_[NSIG] = {};
};

// Holds the ending signals off while it lives, whichever of the tool's threads they reach (a thread's signal
// mask would hold them off that thread only), so that a step and the handler's knowing of it happen as one: a
// signal that comes between them waits, and ends the tool once the handler knows what the step left.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() : after_(gStep) { gStep = kDefer; }
    ~EndingSignalsHeld() {
        gStep = after_;
        if (after_ == kDefer || gDeferred == 0) return;
        const int sig = gDeferred;
        gDeferred = 0;
        std::raise(sig);
    }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

    // What a signal does once the step is done.
    void Then(int step) { after_ = step; }

private:
    int after_;
};

// An open descriptor that closes itself.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes it now; false (errno set) when closing reports a failure.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The temporary file's name in its folder while it has one, removed when it goes; a signal that comes while
// it is being removed waits.
class NamedFile {
public:
    explicit NamedFile(const Descriptor& folder) : folder_(folder) {}
    ~NamedFile() { Remove(); }
    NamedFile(const NamedFile&) = delete;
    NamedFile& operator=(const NamedFile&) = delete;
    const std::string& name() const { return name_; }
    bool empty() const { return name_.empty(); }
    void Take(const std::string& name) { name_ = name; }
    // The name is the output's now, or never was the tool's.
    void Forget() { name_.clear(); }
    void Remove() {
        if (name_.empty()) return;
        EndingSignals::Defer();
        ::unlinkat(folder_.get(), name_.c_str(), 0);
        name_.clear();
    }

private:
    const Descriptor& folder_;
    std::string name_;
};

int Refuse(const std::string& line) {
    Say(line);
    return 1;
}

std::string Why(const std::string& path, const char* what, int error) {
    return path + ": " + what + " (" + std::strerror(error) + ")";
}

// The output's path taken apart: its folder and its own name.
struct OutputPath {
    std::string folder;   // "." for a bare name
    std::string name;
    size_t folderLength;  // characters of the path before the name
};

OutputPath Split(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path, 0};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1), slash + 1};
}

// Sixteen hex digits nobody can guess in advance, so that nobody can plant a file or a link under the name
// before the tool makes it.
std::string RandomToken() {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != ssize_t(sizeof bits)) {
        // Only guessable, never unsafe: the file is still made exclusively.
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        static uint64_t count = 0;
        bits = (uint64_t(now.tv_nsec) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(::getpid()) << 32) ^ ++count;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// A hidden temporary name beside an output named `name`, in a folder whose own path takes `folderLength`
// characters before it: no longer than a file name (`nameMax`) nor, where the output's name leaves room, the
// whole path (`pathMax`, the terminating zero included) may be.
std::string TemporaryName(const std::string& name, size_t folderLength, size_t nameMax, size_t pathMax) {
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ending = dot == std::string::npos ? "" : name.substr(dot);
    const std::string tail = ".partial-" + RandomToken() + ending;
    // The stem gives way first to the file-name limit, then to the path limit; a name too short to give enough
    // way is still written through its open folder, which no path limit binds.
    size_t room = nameMax > 1 + tail.size() ? nameMax - 1 - tail.size() : 0;
    const size_t pathRoom = pathMax > folderLength + 2 + tail.size() ? pathMax - folderLength - 2 - tail.size() : 0;
    room = std::min(room, pathRoom);
    return "." + stem.substr(0, room) + tail;
}

// How an unnamed file is given a name. By the descriptor itself, which before Linux 6.10 needs a privilege
// most users lack; or through its entry under /proc, which needs none but is missing from a minimal container
// or a chroot. Where neither works the output is a named file instead.
enum class LinkRoute { kNone, kByDescriptor, kThroughProc };

// Gives the unnamed file open as `fd` the name `name` in `folder` by `route`; false (errno set) when it cannot.
bool LinkUnnamed(LinkRoute route, int fd, int folder, const std::string& name) {
    if (route == LinkRoute::kByDescriptor) return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
    // The entry is a link to the file: linked without following it, the link itself would be what is named,
    // which no other file system can hold.
    const std::string entry = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, entry.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// How many fresh temporary names are tried while each one turns out taken, before the output gives up.
constexpr int kNameAttempts = 100;

// Gives the unnamed file a fresh hidden name in `folder` by `route`, trying again while a name is taken; the
// name given, or empty (errno set) when none could be.
template <typename FreshName>
std::string LinkUnderFreshName(LinkRoute route, int fd, int folder, const FreshName& freshName) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = freshName();
        if (LinkUnnamed(route, fd, folder, name)) return name;
        if (errno != EEXIST) break;
    }
    return std::string();
}

// A file system that keeps no modes answers a change of mode so: it is no reason to keep an older output.
bool KeepsNoModes(int error) { return error == ENOSYS || error == EPERM || error == EOPNOTSUPP; }

bool IsExr(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ending = path.substr(path.size() - 4);
    std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ending == ".exr";
}

// PlacementOnInput for a frame whose first pixel is at (frameX, frameY) on the input at 1/`downsample`.
simhost::ImagePlacement Place(int64_t downsample, const simhost::ImagePlacement& input, int64_t frameX, int64_t frameY) {
    downsample = std::max<int64_t>(1, downsample);
    // Rounded towards minus infinity: a window may lie left of or above the origin.
    const auto down = [&](int64_t v) { return v >= 0 ? v / downsample : -((-v + downsample - 1) / downsample); };
    const auto up = [&](int64_t v) { return -down(-v); };
    simhost::ImagePlacement placement;
    placement.originX = down(input.originX) + frameX;
    placement.originY = down(input.originY) + frameY;
    // As the host places the input layer at a reduced resolution: every partly covered pixel counts.
    placement.displayX = down(input.displayX);
    placement.displayY = down(input.displayY);
    placement.displayWidth = up(input.displayX + input.displayWidth) - placement.displayX;
    placement.displayHeight = up(input.displayY + input.displayHeight) - placement.displayY;
    return placement;
}

}  // namespace

void RefuseOutputOverInputs(const ToolState& state) {
    struct stat output {};
    if (::stat(state.output.c_str(), &output) != 0) return;  // nothing there yet to overwrite
    for (const std::string& path : state.inputFiles) {
        struct stat input {};
        if (::stat(path.c_str(), &input) != 0 || input.st_dev != output.st_dev || input.st_ino != output.st_ino) continue;
        throw std::invalid_argument("the output " + state.output + " is the same file as the " +
                                    (path == state.input ? "input " : "layer file ") + path +
                                    "; write the frame to another file");
    }
}

simhost::ImagePlacement PlacementOnInput(const ToolState& state, const simhost::ImagePlacement& input,
                                         const simhost::SimWorld& frame) {
    return Place(state.downsample, input, frame.world()->origin_x, frame.world()->origin_y);
}

// The temporary file and everything needed to put it in place.
struct PreparedOutput::Prepared {
    explicit Prepared(const ToolState& state);
    int Write(const simhost::ImagePlacement& input, const simhost::SimWorld& frame);

    std::string FreshName() const { return TemporaryName(where.name, where.folderLength, longestName, PATH_MAX); }
    // Makes `file` a new file under a fresh hidden name, removed on the ending signals.
    void CreateNamed();
    // Which route gives an unnamed file in the folder a name, tried on an empty unnamed file of its own.
    LinkRoute FindLinkRoute() const;
    // Removes the temporary file's name, if it has one, then says why the output was not written.
    int Fail(const std::string& line);

    const ToolState state;
    const std::string& path = state.output;
    const OutputPath where;
    // First, so that it goes last: the ending signals are handled until the named file is gone.
    EndingSignals signals;
    // The file is made, linked and renamed through the open folder, so that only the file's own name must keep
    // to the file-name limit, and the folder is the same one from start to end. A folder the user may write
    // into but not read (a drop box) cannot be synced by itself; its whole file system is, instead.
    Descriptor folder;
    bool folderReadable = false;
    size_t longestName = NAME_MAX;
    bool replacing = false;  // an older output file is there
    mode_t mode = 0666;
    LinkRoute route = LinkRoute::kNone;  // how the unnamed file gets a name; kNone for a named one
    NamedFile named{folder};             // after the folder, before the file: removed while the folder is open
    Descriptor file;
};

PreparedOutput::Prepared::Prepared(const ToolState& given) : state(given), where(Split(given.output)) {
    folder.reset(::open(where.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    folderReadable = folder.get() >= 0;
    if (!folderReadable && errno == EACCES) folder.reset(::open(where.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) throw std::runtime_error(Why(path, "cannot create", errno));
    // A link at the name is replaced, wherever it points; only a folder itself is in the way.
    struct stat older {};
    const bool there = ::fstatat(folder.get(), where.name.c_str(), &older, AT_SYMLINK_NOFOLLOW) == 0;
    if (there && S_ISDIR(older.st_mode)) throw std::runtime_error(Why(path, "cannot write", EISDIR));
    const long nameMax = ::fpathconf(folder.get(), _PC_NAME_MAX);
    longestName = nameMax > 0 ? std::min(size_t(nameMax), size_t(NAME_MAX)) : size_t(NAME_MAX);
    // A file replaced keeps its permissions (an image kept private stays private); a new one, or one that
    // takes the place of a link, gets the umask's.
    replacing = there && S_ISREG(older.st_mode);
    mode = replacing ? (older.st_mode & 0777) : 0666;

    // An unnamed file, where the file system makes one and it can be given a name: nothing can be planted in
    // its way, and whatever ends the tool before it is linked, SIGKILL and a power loss included, leaves
    // nothing behind. Elsewhere, a new file under a name nobody can guess, made only where no file or link has
    // that name, and removed on the signals that would end the tool.
    file.reset(::openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (file.get() >= 0) {
        route = FindLinkRoute();
        if (route == LinkRoute::kNone) file.reset(-1);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        throw std::runtime_error(Why(path, "cannot create", errno));
    }
    if (file.get() < 0) CreateNamed();
    // The umask may have narrowed the mode of the file being replaced.
    if (replacing && ::fchmod(file.get(), mode) != 0 && !KeepsNoModes(errno))
        throw std::runtime_error(Why(path, "cannot create", errno));
}

LinkRoute PreparedOutput::Prepared::FindLinkRoute() const {
    Descriptor probe(::openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (probe.get() < 0) return LinkRoute::kNone;
    for (const LinkRoute candidate : {LinkRoute::kByDescriptor, LinkRoute::kThroughProc}) {
        // Taken back at once; no signal comes between (only SIGKILL or a power loss could leave it).
        const EndingSignalsHeld held;
        const std::string name = LinkUnderFreshName(candidate, probe.get(), folder.get(), [&] { return FreshName(); });
        if (name.empty()) continue;
        ::unlinkat(folder.get(), name.c_str(), 0);
        return candidate;
    }
    return LinkRoute::kNone;
}

void PreparedOutput::Prepared::CreateNamed() {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = FreshName();
        // The file is the tool's to remove only once its exclusive creation succeeded; a signal coming between
        // the creation and the handler's knowing of it waits until it knows.
        EndingSignalsHeld held;
        file.reset(::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (file.get() >= 0) {
            named.Take(name);
            EndingSignals::NameToRemove(folder.get(), name);
            held.Then(kRemoveNamed);
            return;
        }
        if (errno != EEXIST) break;  // else the name is someone else's
    }
    throw std::runtime_error(Why(path, "cannot create", errno));
}

int PreparedOutput::Prepared::Fail(const std::string& line) {
    signals.Defer();
    named.Remove();
    return Refuse(line);
}

int PreparedOutput::Prepared::Write(const simhost::ImagePlacement& input, const simhost::SimWorld& frame) {
    // The file is linked after it is closed, so that a failing close is seen before it has its name; a second
    // descriptor keeps it, and syncs the file system of a folder that cannot be opened for reading.
    Descriptor kept;
    try {
        // Named in errors as the file the user asked for, not the temporary one. Every byte is on the
        // storage when it returns.
        simhost::WriteImageInto(file.get(), path, frame, PlacementOnInput(state, input, frame));
        kept.reset(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
        if (kept.get() < 0) throw std::runtime_error(Why(path, "write failed", errno));
        if (!file.Close()) throw std::runtime_error(Why(path, "write failed", errno));
    } catch (const std::exception& e) {
        return Fail(e.what());
    }

    // From here until its folder is synced, a signal waits: the file is either wholly in place or gone.
    signals.Defer();
    bool placed = false;
    if (route != LinkRoute::kNone) {
        // A new output is linked straight under its name, and so never has another.
        if (!replacing && LinkUnnamed(route, kept.get(), folder.get(), where.name)) {
            placed = true;
        } else if (!replacing && errno != EEXIST) {
            return Fail(Why(path, "cannot write", errno));
        } else {
            // Linking cannot replace a file: the unnamed one gets a fresh name beside it, then takes its place.
            named.Take(LinkUnderFreshName(route, kept.get(), folder.get(), [&] { return FreshName(); }));
            if (named.empty()) return Fail(Why(path, "cannot write", errno));
        }
    }
    if (!placed && ::renameat(folder.get(), named.name().c_str(), folder.get(), where.name.c_str()) != 0)
        return Fail(Why(path, "cannot write", errno));
    named.Forget();

    // The new name on the storage too, so that a file reported written is still there after a power loss.
    // A file system with nothing to sync for a folder says so with EINVAL, as it does for files.
    const bool synced = folderReadable ? ::fsync(folder.get()) == 0 || errno == EINVAL : ::syncfs(kept.get()) == 0;
    if (!synced)
        return Refuse(path + ": written, but its folder could not be synced (" + std::strerror(errno) +
                      "); it may not survive a power loss");
    Say("wrote " + path + " (" + std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + ")");
    return 0;
}

PreparedOutput::PreparedOutput(const ToolState& state) {
    // Text alone is asked for: no frame is written, so where it would go does not matter.
    if (state.version || PrintsOnly(state)) return;
    prepared_ = std::make_unique<Prepared>(state);
}

PreparedOutput::~PreparedOutput() = default;
PreparedOutput::PreparedOutput(PreparedOutput&& other) noexcept = default;
PreparedOutput& PreparedOutput::operator=(PreparedOutput&& other) noexcept = default;

void PreparedOutput::CheckFrame(const simhost::ImagePlacement& input, const PF_LRect& frame) const {
    if (!prepared_ || !IsExr(prepared_->path)) return;
    const std::string unplaceable =
        simhost::ExrCannotHold(Place(prepared_->state.downsample, input, frame.left, frame.top),
                               int64_t(frame.right) - frame.left, int64_t(frame.bottom) - frame.top);
    if (!unplaceable.empty()) throw std::runtime_error(prepared_->path + ": cannot write: " + unplaceable);
}

int PreparedOutput::Write(const simhost::ImagePlacement& input, const simhost::SimWorld& frame) {
    if (!prepared_) throw std::logic_error("the output was not prepared for a frame, or was written already");
    // Spent whatever happens: its end restores the signals' handling and ends the tool by one that waited.
    const std::unique_ptr<Prepared> spent = std::move(prepared_);
    return spent->Write(input, frame);
}

}  // namespace velloran_tool
