// The steps of a frame through the simulated host, in the order velloran-render takes them: the input and the
// layer files put into the composition, the --set changes made as a user makes them, the smart pre-render and
// render, and what the picture alone would not tell said on stderr.
#pragma once

#include <functional>

#include "simhost/ImageIO.h"
#include "simhost/SimHost.h"
#include "simhost/World.h"
#include "simhost/tool/EffectParams.h"
#include "simhost/tool/Options.h"

namespace velloran_tool {

// Reads the input (or makes the built-in scene) and puts it and the layer files into the composition, at
// their places. Returns where the input's pixels lie on its picture (an EXR's data window in its display
// window). Throws std::runtime_error naming a file that cannot be read.
simhost::ImagePlacement AttachLayers(simhost::SimHost& host, const ToolState& state, const EffectParams& params);

// Makes each --set change as a user does (with --controls: the window opened, the change, the window's
// update) and prints the controls when asked. A change the parameters refuse throws std::invalid_argument;
// a failed update of the controls throws std::runtime_error.
void ApplySettings(simhost::SimHost& host, const ToolState& state, const EffectParams& params);

// Says, before the frame renders, what of the input it will lose: values above 1 in an 8-bit frame, values
// beyond the half-float range the glow is made in.
void WarnAboutInput(simhost::SimHost& host, const ToolState& state, const EffectParams& params);

// Called once the pre-render has said where the frame lies (the effect's result rectangle, in the input's
// pixels at the downsample factor), before it renders: throws std::runtime_error with the line to show when
// the frame cannot be written.
using FrameCheck = std::function<void(const PF_LRect& frame)>;

// The smart pre-render, `check`, and the render. Returns the effect's output world. Throws std::runtime_error
// with the line to show when the frame is refused or fails (the effect's own message said before it).
simhost::SimWorld RenderFrame(simhost::SimHost& host, const ToolState& state, const EffectParams& params,
                              const FrameCheck& check);

}  // namespace velloran_tool
