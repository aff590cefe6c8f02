// OpenEXR files in and out of host worlds (what ImageIO.h says of OpenEXR). For ImageIO.cpp; callers use
// ImageIO.h.
#pragma once

#include <string>

#include "simhost/ImageIO.h"

namespace simhost {

ImageFile ReadExr(const std::string& path);
void WriteExrInto(int fd, const std::string& name, const SimWorld& world, const ImagePlacement& placement);

}  // namespace simhost
