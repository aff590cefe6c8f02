// A folder for a test to work in, and HOME set to a temporary folder of its own so that the effect's log stays
// out of it. The folder lies inside a scratch folder of the test's, which leaves room beside it for files that
// are not to be counted among the folder's.
#pragma once

#include <filesystem>
#include <string>

#include "support/TempHome.h"

namespace testsupport {

struct Workspace {
    ScopedHome home;
    TempDir scratch;
    std::string folder = scratch.path() + "/work";
    Workspace() { std::filesystem::create_directory(folder); }
};

}  // namespace testsupport
