#include "imagefile_fixtures.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <fstream>
#include <sstream>

#include "simhost/ImageIO.h"

namespace imagefile_test {

ChildRead ReadInChild(const std::string& path) {
    int out[2];
    if (::pipe(out) != 0) return {"pipe failed"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        ::alarm(20);
        rusage before {}, after {};
        ::getrusage(RUSAGE_SELF, &before);
        std::string error;
        try {
            simhost::ReadImage(path);
        } catch (const std::exception& e) {
            error = e.what();
        }
        ::getrusage(RUSAGE_SELF, &after);
        const std::string report = std::to_string(after.ru_maxrss - before.ru_maxrss) + " " + error;
        if (::write(out[1], report.data(), report.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ChildRead result;
    result.hung = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
    std::istringstream in(report);
    in >> result.peakGrowthKb;
    in.get();
    std::getline(in, result.error);
    return result;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace imagefile_test
