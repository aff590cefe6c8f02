// What the tests of image files share: reading a file in a child process, to see what it costs and that it ends,
// and writing a file's bytes as they stand.
#pragma once

#include <string>

namespace imagefile_test {

// What reading a file in a child process came to: the error (empty when it was read), how far the child's
// peak memory rose while reading, and whether it had to be stopped.
struct ChildRead {
    std::string error;
    long peakGrowthKb = 0;
    bool hung = false;
};

ChildRead ReadInChild(const std::string& path);

void WriteBytes(const std::string& path, const std::string& bytes);

}  // namespace imagefile_test
