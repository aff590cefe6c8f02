/*
 * Keeps velloran-render's command line as one table of options, each with a help line and a
 * function that writes its value into a ToolState, and parses argv against that table. It also
 * checks that the input files can be read and builds the help text from the same table. The table,
 * the frame renderer and the before-frame steps live in function-local statics, so other tool
 * files can add to them from their own static initializers, whatever order those run in, before
 * main parses anything.
 */
#include "simhost/tool/Options.h"

#include "simhost/MessageText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace velloran_tool {

namespace {

// Casts to unsigned char before std::tolower, because passing a negative char (a byte above 127)
// to tolower is undefined.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Known before the frame is rendered, so a typing slip in the name does not cost the render.
void SetOutput(ToolState& s, const std::string& v) {
    // The ending is matched without regard to case, so "Frame.EXR" is accepted, but the name is
    // stored as typed.
    const std::string lower = Lower(v);
    if (!EndsWith(lower, ".png") && !EndsWith(lower, ".exr"))
        throw std::invalid_argument("the output file " + Quoted(v) + " must end in .png or .exr");
    s.output = v;
}

// Built on first use, so an AddOption call from another file's static initializer never finds it
// unconstructed; options added that way follow these in the help text.
std::vector<ToolOption>& Table() {
    static std::vector<ToolOption> table = {
        {"--about", nullptr, "print the effect's About text (and render nothing)",
         [](ToolState& s, const std::string&) { s.about = true; }},
        {"--output", "FILE", "write the frame to FILE, .png or .exr; default out.png", SetOutput},
        {"-o", "FILE", "same as --output", SetOutput},
        {"--scene-depth", "8|32", "bit depth of the built-in test scene (default 32)",
         [](ToolState& s, const std::string& v) {
             s.sceneGiven = true;
             if (v == "8")
                 s.sceneDepth = simhost::PixelDepth::k8;
             else if (v == "32")
                 s.sceneDepth = simhost::PixelDepth::k32f;
             else
                 throw std::invalid_argument("--scene-depth takes 8 or 32");
         }},
        {"--scene-size", "WxH", "size of the built-in test scene (default 192x128)",
         [](ToolState& s, const std::string& v) {
             int w = 0, h = 0;
             char x = 0, rest = 0;
             // "192x128" gives three conversions with x == 'x'. "192x128px" gives a fourth (rest)
             // and is refused, as is "192*128". Each side must lie in 1..8192.
             if (std::sscanf(v.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || x != 'x' || w <= 0 || h <= 0 ||
                 w > 8192 || h > 8192)
                 throw std::invalid_argument("--scene-size takes WIDTHxHEIGHT, e.g. 192x128");
             s.sceneWidth = w;
             s.sceneHeight = h;
             s.sceneGiven = true;
         }},
        {"--verbose", nullptr, "print the time each stage of the frame took (pre-render, render, writing)",
         [](ToolState& s, const std::string&) { s.verbose = true; }},
        {"-v", nullptr, "same as --verbose", [](ToolState& s, const std::string&) { s.verbose = true; }},
        {"--progress-after", "SECONDS",
         "on a terminal, show the frame's progress on one line once it has taken SECONDS (default 2)",
         [](ToolState& s, const std::string& v) {
             char* end = nullptr;
             // The whole string must be a number. An empty string or "2s" is refused by the end
             // check. NaN is refused because both range comparisons are false for it.
             const double seconds = std::strtod(v.c_str(), &end);
             // A week at most: the line is for a person watching, and the clock takes no more.
             if (v.empty() || !end || *end != '\0' || !(seconds >= 0 && seconds <= 604800))
                 throw std::invalid_argument("--progress-after takes a number of seconds from 0 to 604800");
             s.progressAfter = seconds;
         }},
        {"--version", nullptr, "print the effect's name and version",
         [](ToolState& s, const std::string&) { s.version = true; }},
        {"--help", nullptr, "show this text", [](ToolState& s, const std::string&) { s.help = true; }},
        {"-h", nullptr, "same as --help", [](ToolState& s, const std::string&) { s.help = true; }},
    };
    return table;
}

FrameRenderer& Renderer() {
    static FrameRenderer renderer;
    return renderer;
}

std::vector<std::pair<int, HostStep>>& Steps() {
    static std::vector<std::pair<int, HostStep>> steps;
    return steps;
}

}  // namespace

// Returns true only so the call can initialize a static bool at namespace scope.
bool AddOption(ToolOption option) {
    Table().push_back(std::move(option));
    return true;
}

const std::vector<ToolOption>& Options() { return Table(); }

std::string Quoted(const std::string& argument) { return simhost::CutForMessage(argument); }

// When Quoted leaves the assignment whole, the error is appended as it is. Otherwise the long
// pieces the error repeats are shortened so the assignment is not shown twice.
std::string SetRefusal(const std::string& assignment, const std::string& error) {
    if (Quoted(assignment) == assignment) return assignment + ": " + error;
    // The error names the parameter or the value as typed, in quotes or after its last colon: such a piece of
    // the assignment is cut short there, the rest of the error kept.
    constexpr size_t kPiece = 40;
    // A piece is cut only when it is longer than 40 characters and occurs in the assignment, so
    // the error's own wording is never shortened. A 5000-character value quoted in the error
    // becomes its first 40 characters followed by "...".
    const auto cut = [&](const std::string& piece) {
        return piece.size() > kPiece && assignment.find(piece) != std::string::npos ? piece.substr(0, kPiece) + "..."
                                                                                    : piece;
    };
    std::string shortened;
    size_t from = 0;
    for (;;) {
        const size_t open = error.find('"', from);
        const size_t close = open == std::string::npos ? std::string::npos : error.find('"', open + 1);
        // An unpaired quote ends the scan; the text from that quote on is treated as the tail
        // below.
        if (close == std::string::npos) break;
        shortened += error.substr(from, open + 1 - from) + cut(error.substr(open + 1, close - open - 1)) + '"';
        from = close + 1;
    }
    std::string rest = error.substr(from);
    const size_t colon = rest.rfind(": ");
    // Only the text after the last ": " of the unquoted tail is checked for a repeated piece.
    if (colon != std::string::npos) rest = rest.substr(0, colon + 2) + cut(rest.substr(colon + 2));
    return Quoted(assignment) + ": " + shortened + rest;
}

ToolState ParseCommandLine(int argc, char** argv) {
    ToolState state;
    bool haveInput = false, optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        // Only the first "--" ends the options; a later "--" is taken as a file name.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only long options are split at '=' ("--output=a.png"). "-o=a.png" stays whole and is
        // reported as an unknown option.
        if (!optionsEnded && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
        // A lone "-" and an empty argument are file names, as is every argument once the options
        // have ended.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (haveInput)
                throw std::invalid_argument("more than one input file: " + Quoted(state.input) + " and " +
                                            Quoted(arg));
            state.input = arg;
            state.inputFiles.push_back(arg);
            haveInput = true;
            continue;
        }
        const ToolOption* option = nullptr;
        // The loop does not stop at the first match, so when two entries share a name, the one
        // added last handles it.
        for (const ToolOption& o : Table())
            if (arg == o.name) option = &o;
        if (!option) throw std::invalid_argument("unknown option " + Quoted(arg) + " (see --help)");
        if (option->argument && !inlineValue) {
            // The next argument is taken as the value even when it starts with '-'. In "-o -v",
            // "-v" becomes the output name and SetOutput refuses it.
            if (i + 1 >= argc) throw std::invalid_argument(arg + " needs " + option->argument);
            value = argv[++i];
        } else if (!option->argument && inlineValue) {
            throw std::invalid_argument(arg + " takes no value");
        }
        option->apply(state, value);
    }
    // Stored under one key, so giving both scene options, or either of them many times, still
    // gives one warning.
    if (haveInput && state.sceneGiven)
        state.warnings["--scene"] = "--scene-size and --scene-depth shape only the built-in scene; the input " +
                                    Quoted(state.input) + " is rendered as it is";
    return state;
}

void CheckInputFiles(const ToolState& state) {
    for (const std::string& path : state.inputFiles) {
        struct stat info {};
        // stat follows links, so a dangling link fails here with the errno stat sets.
        if (::stat(path.c_str(), &info) != 0) {
            throw std::runtime_error(Quoted(path) + ": cannot read (" + std::strerror(errno) + ")");
        }
        if (S_ISDIR(info.st_mode))
            throw std::runtime_error(Quoted(path) + ": cannot read (a folder, not an image file)");
        // access checks against the real user and group IDs, not the effective ones.
        if (::access(path.c_str(), R_OK) != 0) {
            throw std::runtime_error(Quoted(path) + ": cannot read (" + std::strerror(errno) + ")");
        }
    }
}

std::string HelpText() {
    std::string text = "usage: velloran-render [options] [--] [input.png|input.exr]\n"
                       "Loads the effect's bundle into the simulated host and renders one frame of the input\n"
                       "(without an input, a built-in test scene).\n\n";
    for (const ToolOption& o : Table()) {
        std::string left = std::string("  ") + o.name + (o.argument ? std::string(" ") + o.argument : "");
        // Names and arguments shorter than 24 characters are padded so the help texts line up;
        // longer ones get a single space.
        if (left.size() < 24) left.resize(24, ' ');
        text += left + " " + o.help + "\n";
    }
    text += "\nOutput files:\n"
            "  PNG   an 8-bit frame is written with 8 bits a channel; a 32-bit frame gets 16 bits a channel.\n"
            "  EXR   32-bit float; its display window is the input's (a PNG's: the frame at 0,0), and its\n"
            "        data window is the input's data window grown by the glow, in the input's coordinates.\n"
            "--about, --list-params and --controls print and exit without rendering or writing a file.\n"
            "Parameter names match without regard to case; a name several parameters share needs the index.\n"
            "On a terminal, a frame that takes more than two seconds (--progress-after) shows its progress on\n"
            "one line. Everything after -- is a file name, even when it starts with -.\n";
    return text;
}

bool SetFrameRenderer(FrameRenderer renderer) {
    // The last renderer set replaces any earlier one. Until one is set, Renderer() holds an empty
    // std::function.
    Renderer() = std::move(renderer);
    return true;
}

const FrameRenderer& CurrentFrameRenderer() { return Renderer(); }

bool AddBeforeFrameStep(HostStep step, int order) {
    Steps().emplace_back(order, std::move(step));
    return true;
}

// Works on a copy, so the registry is left unchanged and can be read again. stable_sort keeps the
// order in which steps of equal order were added: (0,A), (1,B), (0,C) runs A, C, B.
std::vector<HostStep> BeforeFrameSteps() {
    std::vector<std::pair<int, HostStep>> steps = Steps();
    std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<HostStep> ordered;
    for (auto& s : steps) ordered.push_back(std::move(s.second));
    return ordered;
}

bool PrintsOnly(const ToolState& state) {
    // --list-params and --controls are options added by other files, so they are found by name in
    // extra rather than as fields.
    return state.about || state.extra.count("--list-params") || state.extra.count("--controls");
}

}  // namespace velloran_tool
