/*
 * Gives the per-format readers and writers what they share: the "PATH: WHY" error, the text that
 * refuses an oversized image, a checked descriptor for reading, and a sink that writes each byte
 * at a position of its own. A FileSink keeps its first error in error_. Once that is set, Write
 * refuses every later call, and Finish, called after the format's writer is done, syncs the file
 * and throws that kept error.
 */
#include "simhost/ImageFileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "simhost/ImageIO.h"

namespace simhost::imagefile {

void Fail(const std::string& path, const std::string& why) { throw std::runtime_error(path + ": " + why); }

std::string TooLarge(uint64_t width, uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height) + " pixels is larger than this tool accepts (at most " +
           std::to_string(kMaxImageSide) + " pixels a side)";
}

// The first look keeps open from blocking on a FIFO; the second, on what was actually opened, catches a name
// swapped in between.
int OpenForReading(const std::string& path, uint64_t* size) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) Fail(path, std::string("cannot open (") + std::strerror(errno) + ")");
    if (!S_ISREG(info.st_mode)) Fail(path, "not a regular file");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) Fail(path, std::string("cannot open (") + std::strerror(errno) + ")");
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        Fail(path, "not a regular file");
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // The descriptor was made non-blocking only to get through open; clearing the flag lets reads
    // through it block as usual. If F_GETFL fails, the flag stays set.
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (size) *size = uint64_t(info.st_size);
    return fd;
}

bool FileSink::Write(const void* bytes, size_t count) {
    if (!error_.empty()) return false;
    const char* from = static_cast<const char*>(bytes);
    for (size_t done = 0; done < count;) {
        // Writing at position_ + done, not at the descriptor's offset, is what lets Seek send
        // later bytes back into the table of chunks.
        const ssize_t put = ::pwrite(fd_, from + done, count - done, off_t(position_ + done));
        if (put < 0 && errno == EINTR) continue;
        // A write of zero bytes makes no progress; recording it as ENOSPC ends the loop instead of
        // letting it spin.
        if (put <= 0) {
            Failed(put < 0 ? errno : ENOSPC);
            return false;
        }
        done += size_t(put);
    }
    position_ += count;
    return true;
}

void FileSink::Finish() {
    // fsync reports EINVAL for a descriptor that cannot be synced, such as a pipe, and that is not
    // counted as a failure.
    if (error_.empty() && ::fsync(fd_) != 0 && errno != EINVAL) Failed(errno);
    if (!error_.empty()) throw std::runtime_error(error_);
}

void FileSink::Failed(int error) {
    if (error_.empty()) error_ = name_ + ": write failed (" + std::strerror(error) + ")";
}

}  // namespace simhost::imagefile
