/*
 * Routes image reads and writes to the PNG or OpenEXR code by the ending of the name, and builds a
 * synthetic test scene. An EXR read brings its own placement from the file. A PNG gets
 * WholePicture, which sets only the display size, to the pixels' own. WriteImage creates the file,
 * hands the descriptor to WriteImageInto, and closes it whether the write succeeds or throws.
 */
#include "simhost/ImageIO.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "simhost/ExrFile.h"
#include "simhost/ImageFileAccess.h"
#include "simhost/PngFile.h"

namespace simhost {

namespace {

using imagefile::Fail;

enum class Format { kPng, kExr };

// The format a file's name asks for, by its ending in any case.
Format FormatOf(const std::string& path) {
    // The match works on a lower-cased copy, so "shot.Exr" ends in ".exr" and reads as kExr. The
    // cast to unsigned char keeps tolower from receiving a negative value for a byte above 127.
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const auto endsWith = [&](const char* tail) {
        const size_t length = std::strlen(tail);
        return lower.size() >= length && lower.compare(lower.size() - length, length, tail) == 0;
    };
    if (endsWith(".png")) return Format::kPng;
    if (endsWith(".exr")) return Format::kExr;
    // Fail never returns, so no value is needed after it.
    Fail(path, "unknown image type (use .png or .exr)");
}

}  // namespace

ImageFile ReadImageFile(const std::string& path) {
    if (FormatOf(path) == Format::kExr) return ReadExr(path);
    ImageFile image;
    image.pixels = ReadPng(path);
    image.placement = WholePicture(image.pixels);
    return image;
}

SimWorld ReadImage(const std::string& path) { return ReadImageFile(path).pixels; }

ImagePlacement WholePicture(const SimWorld& pixels) {
    ImagePlacement placement;
    placement.displayWidth = pixels.width();
    placement.displayHeight = pixels.height();
    return placement;
}

void WriteImageInto(int fd, const std::string& name, const SimWorld& world, const ImagePlacement& placement) {
    if (FormatOf(name) == Format::kExr) return WriteExrInto(fd, name, world, placement);
    WritePngInto(fd, name, world);
}

// A failure to close (some file systems report a full disk only then) is a failed write too.
void WriteImage(const std::string& path, const SimWorld& world, const ImagePlacement& placement) {
    FormatOf(path);  // an unknown type is refused before anything is made
    // O_TRUNC empties a file that already exists. The 0666 mode is further limited by the process
    // umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) Fail(path, std::string("cannot create (") + std::strerror(errno) + ")");
    // On any failure the descriptor is closed before the error goes on. The file that was created
    // is left in place, possibly partly written.
    try {
        WriteImageInto(fd, path, world, placement);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) Fail(path, std::string("write failed (") + std::strerror(errno) + ")");
}

SimWorld MakeTestScene(A_long width, A_long height, PixelDepth depth) {
    SimWorld world(width, height, depth);
    // The fields are in the order alpha, red, green, blue: an opaque, dim, bluish background.
    const PF_PixelFloat background{1.f, 0.02f, 0.025f, 0.04f};
    for (A_long y = 0; y < height; ++y)
        for (A_long x = 0; x < width; ++x) world.SetFloat(x, y, background);
    // A bright horizontal bar across the lower third.
    const A_long barTop = height * 2 / 3, barBottom = std::min(height, barTop + std::max<A_long>(1, height / 24));
    for (A_long y = barTop; y < barBottom; ++y)
        for (A_long x = width / 8; x < width - width / 8; ++x) world.SetFloat(x, y, {1.f, 2.f, 1.6f, 1.2f});
    // Three small spots, far brighter than white, each of its own colour.
    struct Spot {
        float fx, fy;
        PF_PixelFloat colour;
    };
    const Spot spots[] = {{0.25f, 0.3f, {1.f, 12.f, 12.f, 12.f}},
                          {0.55f, 0.25f, {1.f, 16.f, 6.f, 2.f}},
                          {0.8f, 0.45f, {1.f, 3.f, 6.f, 20.f}}};
    for (const Spot& s : spots) {
        // Each spot is a 3 by 3 block around a fraction of the frame: at 320 by 240 the first
        // centres on 80,72. Its edge pixels are dropped where they fall outside the frame.
        const A_long cx = A_long(s.fx * float(width)), cy = A_long(s.fy * float(height));
        for (A_long y = cy - 1; y <= cy + 1; ++y)
            for (A_long x = cx - 1; x <= cx + 1; ++x)
                if (x >= 0 && y >= 0 && x < width && y < height) world.SetFloat(x, y, s.colour);
    }
    return world;
}

}  // namespace simhost
