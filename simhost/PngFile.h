// PNG files in and out of host worlds (what ImageIO.h says of PNG). For ImageIO.cpp; callers use ImageIO.h.
#pragma once

#include <string>

#include "simhost/World.h"

namespace simhost {

SimWorld ReadPng(const std::string& path);
void WritePngInto(int fd, const std::string& name, const SimWorld& world);

}  // namespace simhost
