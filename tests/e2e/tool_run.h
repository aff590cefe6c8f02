// Running the built velloran-render in a folder and reading what it said, for the tests of the tool as users
// meet it.
#pragma once

#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "support/Workspace.h"

#ifndef VELLORAN_RENDER_TOOL
#error "the build gives the tool's path"
#endif

namespace tooltest {

using testsupport::Workspace;

struct ToolRun : testsupport::ChildResult {
    std::vector<std::string> errorLines;  // stderr lines that are not progress, result or warning lines
};

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline bool IsInformation(const std::string& line) {
    for (const char* prefix : {"velloran-render: output rectangle ", "velloran-render: renderer ",
                               "velloran-render: wrote ", "velloran-render: warning: "})
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

inline ToolRun ToolResult(testsupport::ChildResult result) {
    ToolRun run;
    static_cast<testsupport::ChildResult&>(run) = std::move(result);
    for (const std::string& line : Lines(run.stderrText))
        if (!IsInformation(line)) run.errorLines.push_back(line);
    return run;
}

// The tool in `folder` with `arguments` as they are, without a shell.
inline testsupport::ChildCommand ToolCommand(const std::string& folder, const std::vector<std::string>& arguments) {
    testsupport::ChildCommand command;
    command.argv = {VELLORAN_RENDER_TOOL};
    command.argv.insert(command.argv.end(), arguments.begin(), arguments.end());
    command.folder = folder;
    return command;
}

inline ToolRun RunTool(testsupport::ChildCommand command) {
    return ToolResult(testsupport::RunChild(std::move(command)));
}

// Runs the tool in `folder` with the arguments (none holding a quote) as a shell reads them, and with the
// `environment` given as NAME=VALUE words.
inline ToolRun RunTool(const std::string& folder, const std::string& arguments, const std::string& environment = "") {
    testsupport::ChildCommand command;
    command.argv = {"/bin/sh", "-c",
                    "exec " + (environment.empty() ? "" : "env " + environment + " ") + "'" VELLORAN_RENDER_TOOL "' " +
                        arguments};
    command.folder = folder;
    return RunTool(std::move(command));
}

// Every entry under the folder, relative to it.
inline std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(std::filesystem::relative(entry.path(), folder).string());
    return names;
}

// A run of the tool signalled with `sig` as soon as a file other than `output` in its folder is written to: the
// image going into its unnamed temporary file ("#" and its number), or into a named one where the file system
// has no unnamed files. `written` is the name of the file written to; empty when the tool wrote no such file
// before it ended, or before its limit (it is then killed).
struct SignalledRun {
    std::string written;
    ToolRun run;
};

inline SignalledRun SignalWhenTemporaryIsWritten(testsupport::ChildCommand command, int sig, const std::string& output) {
    SignalledRun signalled;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(::inotify_add_watch(watch, command.folder.c_str(), IN_MODIFY), 0);
    const auto deadline = std::chrono::steady_clock::now() + command.limit;
    testsupport::Child child(std::move(command));
    alignas(struct inotify_event) char events[4096];
    while (signalled.written.empty() && std::chrono::steady_clock::now() < deadline && !child.Ended()) {
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0) continue;
        const ssize_t n = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct inotify_event*>(events + at);
            if (signalled.written.empty() && (e->mask & IN_MODIFY) && e->len && std::string(e->name) != output) {
                ::kill(child.pid(), sig);
                signalled.written = e->name;
            }
            at += ssize_t(sizeof(struct inotify_event) + e->len);
        }
    }
    ::close(watch);
    signalled.run = ToolResult(child.Finish());
    return signalled;
}

}  // namespace tooltest
