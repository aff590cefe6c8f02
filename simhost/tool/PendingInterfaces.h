// Stand-ins for interfaces agreed with the branches that bring them (the image reader's one-pass read, the
// output prepared before the frame), until those land. Deleted at the merge.
#pragma once

#include <string>

#include "simhost/ImageIO.h"
#include "simhost/World.h"
#include "simhost/tool/Options.h"
#include "simhost/tool/OutputFile.h"

namespace simhost {
struct ImageFile {
    SimWorld pixels;
    ImagePlacement placement;
};
inline ImageFile ReadImageFile(const std::string& path) {
    SimWorld pixels = ReadImage(path);
    const ImagePlacement placement = ReadImagePlacement(path, pixels);
    return ImageFile{std::move(pixels), placement};
}
}  // namespace simhost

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
