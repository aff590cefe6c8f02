// The command line of velloran-render: what a run was asked to do, and the one table of options that fills it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sdk/AE_Effect.h"
#include "simhost/World.h"
#include "simhost/tool/ProgressLine.h"

namespace velloran_tool {

// The effect's layer parameters a command line gives as image files.
enum LayerKind { kMaskLayer, kIrisLayer, kDirtLayer, kLayerKinds };

struct LayerOption {
    const char* option;     // "--mask"
    const char* parameter;  // the layer parameter's name as the effect registers it
    const char* help;
};
inline constexpr LayerOption kLayerOptions[kLayerKinds] = {
    {"--mask", "Mask Layer", "image file of the mask layer, its top-left corner at X,Y of the input (default 0,0)"},
    {"--iris", "Iris Layer", "image file of the iris layer (\"Lens Iris\" mode), at X,Y of the input"},
    {"--dirt", "Texture", "image file of the lens-dirt texture layer, at X,Y of the input"},
};

// A layer option's value: FILE, placed at X,Y of the input.
struct LayerFile {
    std::string given;  // as typed, FILE[@X,Y]; empty when the option was not given
    std::string file;
    A_long x = 0, y = 0;
};

struct ToolState {
    std::string input;               // empty: the built-in test scene
    std::string output = "out.png";  // .png or .exr
    bool about = false;
    bool help = false;
    bool version = false;
    bool listParams = false;
    bool controls = false;
    bool verbose = false;  // each stage's time as a plain line
    double progressAfter = kProgressAfterSeconds;  // seconds a frame runs before a terminal gets the line in place
    simhost::PixelDepth sceneDepth = simhost::PixelDepth::k32f;
    A_long sceneWidth = 192, sceneHeight = 128;
    bool sceneGiven = false;  // --scene-size or --scene-depth given, which only the built-in scene reads
    std::optional<int> depth;  // --depth: 8 or 32; unset: the input's
    int downsample = 1;
    std::vector<std::string> sets;  // --set assignments, in order
    LayerFile layers[kLayerKinds];
    // Every image file the frame will read (the input, layers): checked before the host starts, so that a
    // missing file costs no set-up and says plainly what is wrong.
    std::vector<std::string> inputFiles;
    // Warnings found while parsing, one for each thing they are about (an option given 10,000 times is one
    // warning), said once parsing is done.
    std::map<std::string, std::string> warnings;
};

// An argument as a message quotes it: whole when short, else cut with its length, so that a pasted megabyte
// does not fill the terminal.
std::string Quoted(const std::string& argument);
// "ASSIGNMENT: ERROR" for a --set the parameters refused, with the assignment quoted once: the error quotes
// pieces of it again, which for a long one are left out.
std::string SetRefusal(const std::string& assignment, const std::string& error);

// Parses argv; a lone argument that is not an option is the input file, as is every argument after "--".
// Throws std::invalid_argument.
ToolState ParseCommandLine(int argc, char** argv);
// Throws std::runtime_error naming the first input file that cannot be read, and why.
void CheckInputFiles(const ToolState& state);
std::string HelpText();
// True when the command line asks only for text (--about, --list-params, --controls): no frame is rendered
// and no file written.
bool PrintsOnly(const ToolState& state);
// True when the run renders a frame and writes it.
bool RendersFrame(const ToolState& state);

}  // namespace velloran_tool
