// What the readers and writers of every image format share: how a file is opened for reading, how bytes reach
// a file being written, and how their errors read. For the per-format files only; callers use ImageIO.h.
#pragma once

#include <cstdint>
#include <string>

namespace simhost::imagefile {

// Throws std::runtime_error "PATH: WHY", the form of every image file error.
[[noreturn]] void Fail(const std::string& path, const std::string& why);

// Why an image of that size is refused (larger than kMaxImageSide either way).
std::string TooLarge(uint64_t width, uint64_t height);

// Opens an image file for reading as a descriptor the caller closes; `size`, if given, gets its length.
// Only a regular file (links followed) is taken: a FIFO or a device named like an image would block in open
// or never end.
int OpenForReading(const std::string& path, uint64_t* size = nullptr);

// Bytes into a file descriptor, each at a position of its own (OpenEXR goes back to fill in its table of
// chunks). The first failure is kept: OpenEXR writes that table and its last chunk as its file object is
// destroyed, where it swallows every error, so the failure is asked for once the object is gone.
class FileSink {
public:
    FileSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

    // False once anything has failed; the error is then Error().
    bool Write(const void* bytes, size_t count);
    uint64_t Position() const { return position_; }
    void Seek(uint64_t position) { position_ = position; }
    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }

    // Every byte on the storage, or the first failure thrown as an error naming the file.
    void Finish();

private:
    void Failed(int error);

    int fd_;
    std::string name_;
    uint64_t position_ = 0;
    std::string error_;
};

}  // namespace simhost::imagefile
