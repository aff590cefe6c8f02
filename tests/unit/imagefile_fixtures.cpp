/*
 * Reads an image file inside a child process run by testsupport::RunChild, whose body writes a
 * one-line report to standard output that the parent then parses into a ChildRead, and writes raw
 * bytes to a file for tests to read back.
 */
#include "imagefile_fixtures.h"

#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <fstream>
#include <sstream>

#include "simhost/ImageIO.h"
#include "support/ChildProcess.h"

namespace imagefile_test {

ChildRead ReadInChild(const std::string& path) {
    testsupport::ChildCommand command;
    command.what = "reading " + path + " in a child";
    command.body = [&path] {
        rusage before {}, after {};
        ::getrusage(RUSAGE_SELF, &before);
        std::string error;
        try {
            simhost::ReadImage(path);
        } catch (const std::exception& e) {
            error = e.what();
        }
        ::getrusage(RUSAGE_SELF, &after);
        // The report is the ru_maxrss rise, a space, then the exception text, e.g. "1840 bad
        // header"; a clean read leaves "1840 ".
        const std::string report = std::to_string(after.ru_maxrss - before.ru_maxrss) + " " + error;
        return ::write(1, report.data(), report.size()) < 0 ? 2 : 0;
    };
    const testsupport::ChildResult child = testsupport::RunChild(std::move(command));
    ChildRead result;
    result.hung = child.timedOut;
    std::istringstream in(child.stdoutText);
    in >> result.peakGrowthKb;
    // Skips the single space after the number, so getline takes the whole error text, spaces
    // included.
    in.get();
    std::getline(in, result.error);
    return result;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace imagefile_test
