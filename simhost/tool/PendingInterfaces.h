// A stand-in for the output prepared before the frame, agreed with the branch that brings it, until it lands.
// Deleted at the merge.
#pragma once

#include <string>

#include "simhost/ImageIO.h"
#include "simhost/World.h"
#include "simhost/tool/Options.h"
#include "simhost/tool/OutputFile.h"

namespace velloran_tool {
class PreparedOutput {
public:
    explicit PreparedOutput(const ToolState& state) : state_(state) { CheckOutputFolder(state); }
    void CheckFrame(const simhost::ImagePlacement&, const PF_LRect&) const {}
    int Write(const simhost::ImagePlacement& input, const simhost::SimWorld& frame) {
        return WriteOutputFile(state_, input, frame);
    }

private:
    const ToolState& state_;
};
}  // namespace velloran_tool
