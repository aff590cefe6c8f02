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
#include <functional>
#include <limits>
#include <stdexcept>

namespace velloran_tool {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Known before the frame is rendered, so a typing slip in the name does not cost the render.
void SetOutput(ToolState& s, const std::string& v) {
    const std::string lower = Lower(v);
    if (!EndsWith(lower, ".png") && !EndsWith(lower, ".exr"))
        throw std::invalid_argument("the output file " + Quoted(v) + " must end in .png or .exr");
    s.output = v;
}

// One coordinate of a layer position: any whole number a composition position can hold.
A_long Coordinate(const std::string& digits, const std::string& value) {
    errno = 0;
    const long long n = std::strtoll(digits.c_str(), nullptr, 10);
    if (errno == ERANGE || n < std::numeric_limits<A_long>::min() || n > std::numeric_limits<A_long>::max())
        throw std::invalid_argument("the layer position in \"" + Quoted(value) + "\" is out of range (each of X and Y from " +
                                    std::to_string(std::numeric_limits<A_long>::min()) + " to " +
                                    std::to_string(std::numeric_limits<A_long>::max()) + ")");
    return A_long(n);
}

// A whole number as a coordinate is written: an optional minus and digits.
bool IsWholeNumber(const std::string& text) {
    const size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

// "FILE@X,Y" or "FILE". A file name may itself hold an '@' ("photo@2x.png"): the text after the last '@' is
// taken as a position when the whole value is no file and that text starts as a position does (a digit, a
// sign, a comma or nothing), and then it must be one.
LayerFile ParseLayerFile(const std::string& value) {
    LayerFile p;
    p.given = value;
    p.file = value;
    const size_t at = value.rfind('@');
    struct stat info {};
    if (at != std::string::npos && ::stat(value.c_str(), &info) != 0) {
        const std::string position = value.substr(at + 1);
        const bool meantAsPosition = position.empty() || position.find(',') != std::string::npos ||
                                     std::isdigit(static_cast<unsigned char>(position[0])) || position[0] == '-' ||
                                     position[0] == '+';
        if (meantAsPosition) {
            const size_t comma = position.find(',');
            const std::string x = comma == std::string::npos ? "" : position.substr(0, comma);
            const std::string y = comma == std::string::npos ? "" : position.substr(comma + 1);
            if (!IsWholeNumber(x) || !IsWholeNumber(y))
                throw std::invalid_argument("the layer position in \"" + Quoted(value) +
                                            "\" is malformed: give FILE@X,Y with whole numbers, as in " +
                                            Quoted(value.substr(0, at)) + "@10,20");
            p.file = value.substr(0, at);
            p.x = Coordinate(x, value);
            p.y = Coordinate(y, value);
        }
    }
    if (p.file.empty()) throw std::invalid_argument("a layer option needs FILE[@X,Y], got \"" + Quoted(value) + "\"");
    return p;
}

void SetLayer(ToolState& s, LayerKind kind, const std::string& value) {
    const LayerFile placed = ParseLayerFile(value);
    LayerFile& layer = s.layers[kind];
    const std::string option = kLayerOptions[kind].option;
    if (!layer.given.empty()) {
        // Only the layer the frame will have must be readable.
        auto file = std::find(s.inputFiles.begin(), s.inputFiles.end(), layer.file);
        if (file != s.inputFiles.end()) s.inputFiles.erase(file);
        // One warning however often it was given, naming the last.
        s.warnings[option] = option + " given more than once; the last one, " + Quoted(value) + ", is used";
    }
    s.inputFiles.push_back(placed.file);
    layer = placed;
}

int Downsample(const std::string& v) {
    std::size_t used = 0;
    int n = 0;
    try {
        n = std::stoi(v, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The effect grows its result in proportion to the factor: far beyond this, the output alone would need
    // more memory than any machine has, so it is refused before anything is rendered.
    constexpr int kLargest = 256;
    if (used != v.size() || n < 1 || n > kLargest)
        throw std::invalid_argument("--downsample takes a whole number from 1 to " + std::to_string(kLargest));
    return n;
}

struct ToolOption {
    const char* name;      // "--about"
    const char* argument;  // null for a switch, else the value's name for the help text
    const char* help;
    std::function<void(ToolState&, const std::string& value)> apply;  // may throw std::invalid_argument
};

// Every option, in the order --help lists them.
const std::vector<ToolOption>& Table() {
    static const std::vector<ToolOption> table = {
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
        {"--controls", nullptr,
         "print the effect controls (shown/hidden, enabled/greyed, name) after the --set changes, as the user sees "
         "them",
         [](ToolState& s, const std::string&) { s.controls = true; }},
        {"--list-params", nullptr,
         "print the parameters as the host received them (index, disk ID, kind, name, default, range)",
         [](ToolState& s, const std::string&) { s.listParams = true; }},
        {"--set", "INDEX=VALUE",
         "set a parameter for the frame, by index or unique name (\"Radius=40\"); popups take a choice number or "
         "its text, checkboxes on/off, colours #RRGGBB; repeatable",
         [](ToolState& s, const std::string& v) { s.sets.push_back(v); }},
        {kLayerOptions[kMaskLayer].option, "FILE[@X,Y]", kLayerOptions[kMaskLayer].help,
         [](ToolState& s, const std::string& v) { SetLayer(s, kMaskLayer, v); }},
        {kLayerOptions[kIrisLayer].option, "FILE[@X,Y]", kLayerOptions[kIrisLayer].help,
         [](ToolState& s, const std::string& v) { SetLayer(s, kIrisLayer, v); }},
        {kLayerOptions[kDirtLayer].option, "FILE[@X,Y]", kLayerOptions[kDirtLayer].help,
         [](ToolState& s, const std::string& v) { SetLayer(s, kDirtLayer, v); }},
        {"--depth", "8|32", "bit depth of the frame's worlds (default: the input's, 8 for 8-bit images, else 32)",
         [](ToolState& s, const std::string& v) {
             if (v != "8" && v != "32") throw std::invalid_argument("--depth takes 8 or 32");
             s.depth = std::stoi(v);
         }},
        {"--downsample", "N", "render at 1/N of full resolution in both directions (1 to 256, default 1)",
         [](ToolState& s, const std::string& v) { s.downsample = Downsample(v); }},
    };
    return table;
}

}  // namespace

std::string Quoted(const std::string& argument) {
    if (argument.empty()) return "\"\"";  // else a message would name nothing: ": cannot read"
    return simhost::CutForMessage(argument);
}

std::string SetRefusal(const std::string& assignment, const std::string& error) {
    if (Quoted(assignment) == assignment) return assignment + ": " + error;
    // The error names the parameter or the value as typed, in quotes or after its last colon: such a piece of
    // the assignment is cut short there, the rest of the error kept.
    constexpr size_t kPiece = 40;
    const auto cut = [&](const std::string& piece) {
        return piece.size() > kPiece && assignment.find(piece) != std::string::npos ? piece.substr(0, kPiece) + "..."
                                                                                    : piece;
    };
    std::string shortened;
    size_t from = 0;
    for (;;) {
        const size_t open = error.find('"', from);
        const size_t close = open == std::string::npos ? std::string::npos : error.find('"', open + 1);
        if (close == std::string::npos) break;
        shortened += error.substr(from, open + 1 - from) + cut(error.substr(open + 1, close - open - 1)) + '"';
        from = close + 1;
    }
    std::string rest = error.substr(from);
    const size_t colon = rest.rfind(": ");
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
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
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
        for (const ToolOption& o : Table())
            if (arg == o.name) option = &o;
        if (!option) throw std::invalid_argument("unknown option " + Quoted(arg) + " (see --help)");
        if (option->argument && !inlineValue) {
            if (i + 1 >= argc) throw std::invalid_argument(arg + " needs " + option->argument);
            value = argv[++i];
        } else if (!option->argument && inlineValue) {
            throw std::invalid_argument(arg + " takes no value");
        }
        option->apply(state, value);
    }
    if (haveInput && state.sceneGiven)
        state.warnings["--scene"] = "--scene-size and --scene-depth shape only the built-in scene; the input " +
                                    Quoted(state.input) + " is rendered as it is";
    return state;
}

void CheckInputFiles(const ToolState& state) {
    for (const std::string& path : state.inputFiles) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            throw std::runtime_error(Quoted(path) + ": cannot read (" + std::strerror(errno) + ")");
        }
        if (S_ISDIR(info.st_mode))
            throw std::runtime_error(Quoted(path) + ": cannot read (a folder, not an image file)");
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

bool PrintsOnly(const ToolState& state) { return state.about || state.listParams || state.controls; }

bool RendersFrame(const ToolState& state) { return !state.help && !state.version && !PrintsOnly(state); }

}  // namespace velloran_tool
