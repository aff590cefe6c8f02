// The frame's output file: written as a file nobody else can reach and given its final name only once every
// byte of it is on the storage, so that a failed or interrupted write never leaves a partial image under that
// name, never destroys an older image there, and never writes through a planted link. The file is made, and
// shown to be one that can be put in place, before the frame renders: what cannot be written costs no render.
#pragma once

#include <memory>
#include <string>

#include "sdk/AE_Effect.h"
#include "simhost/ImageIO.h"
#include "simhost/World.h"
#include "simhost/tool/Options.h"

namespace velloran_tool {

// Throws std::invalid_argument when the output names a file the frame reads (the input or a layer), however it
// is spelled or linked: the frame would replace the user's own image.
void RefuseOutputOverInputs(const ToolState& state);

// Where the frame lies on the input's picture (`input`: where the input's pixels lie on it), in the input's own
// coordinates: the input's origin there plus the frame's origin as the effect grew it, on the input's picture.
// At --downsample N both are at 1/N: a coordinate becomes the pixel of 1/N it falls in, and the picture takes
// every such pixel it partly covers, as the host's frame takes every pixel of 1/N the input partly covers.
simhost::ImagePlacement PlacementOnInput(const ToolState& state, const simhost::ImagePlacement& input,
                                         const simhost::SimWorld& frame);

// The output of one run, from before its frame renders until the frame is in place. While it lives it handles
// the signals that would end the tool, whichever thread they reach; only one may live at a time.
class PreparedOutput {
public:
    // Makes the temporary file beside the output and makes sure it can be given the output's name; throws
    // std::runtime_error with the line to show when it cannot (the folder missing, not a folder or not
    // writable, the name taken by a folder, a place such as /proc where no file can be made). Does nothing
    // for a run that writes no frame.
    explicit PreparedOutput(const ToolState& state);
    // Removes whatever temporary file it made.
    ~PreparedOutput();
    PreparedOutput(PreparedOutput&& other) noexcept;
    PreparedOutput& operator=(PreparedOutput&& other) noexcept;
    PreparedOutput(const PreparedOutput&) = delete;
    PreparedOutput& operator=(const PreparedOutput&) = delete;

    // Once the pre-render has said where the frame lies (`frame`, in the input's pixels at the downsample factor,
    // as the effect's result rectangle) and before it renders: throws std::runtime_error, the line to show in
    // terms of writing the output, when the output's format cannot hold the frame so placed on the input's
    // picture (`input`, as Write takes it).
    void CheckFrame(const simhost::ImagePlacement& input, const PF_LRect& frame) const;

    // Writes `frame` and puts it in place, and says so on stderr ("wrote PATH (WxH)"); returns the tool's exit
    // status: 0, or 1 after one line saying why the file could not be written, the older file left as it was
    // (but for a folder that could not be synced after the new file took its place, which the line says). A
    // file replaced keeps its permissions where its file system has any. A signal that would have ended the
    // tool while the file was being put in place ends it once it is. Once only: the output is spent after it.
    int Write(const simhost::ImagePlacement& input, const simhost::SimWorld& frame);

private:
    struct Prepared;
    std::unique_ptr<Prepared> prepared_;  // null for a run that writes no frame, and once written
};

}  // namespace velloran_tool
