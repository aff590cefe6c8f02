// Image files in and out of host worlds. The host's worlds hold straight (unpremultiplied) colour, as PNG does;
// OpenEXR holds premultiplied colour, so it is divided by alpha on reading and multiplied on writing.
// Each format lives in a file of its own (PngFile.*, ExrFile.*), over the file handling they share
// (ImageFileAccess.*); this header is the one callers include.
#pragma once

#include <cstdint>
#include <string>

#include "simhost/World.h"

namespace simhost {

// The largest width or height of an image file the host reads.
constexpr A_long kMaxImageSide = 16384;

// Where a frame lies in the picture it belongs to, for the files that can say so (OpenEXR's data and display
// windows): its first pixel at (originX, originY) of a picture whose first pixel is at (displayX, displayY)
// and whose size is displayWidth by displayHeight. A display size of 0 makes the picture the frame itself.
// In 64 bits: a frame grown around a window near the ends of the format's range may lie beyond them, which
// the writer refuses rather than wrapping.
struct ImagePlacement {
    int64_t originX = 0, originY = 0;
    int64_t displayX = 0, displayY = 0;
    int64_t displayWidth = 0, displayHeight = 0;
};

// An image file's pixels and where they lie, both from one open and one reading of the file.
struct ImageFile {
    SimWorld pixels;
    ImagePlacement placement;
};

// Reads `path` by its name's ending, .png or .exr in any case. Errors throw std::runtime_error naming the file.
//
// Reading refuses anything but a regular file (a FIFO or a device would block or never end), an image larger
// than kMaxImageSide either way, and allocates the image only as its data arrives (PNG) or once the file has
// shown that every chunk of it is there (OpenEXR, whose pixels then go straight into the world).
//
// PNG: 8 bits per channel give an 8-bit world, 16 bits a 32-bit float world (the effect takes no 16-bit worlds,
// and float keeps every 16-bit step); any colour type becomes RGBA. Its pixels are the whole picture at (0, 0).
//
// OpenEXR: RGBA (a missing A is 1, missing colour channels 0) into a 32-bit float world, placed by its windows:
// the data window is the world, wherever it lies and whatever the display window (a frame written with
// overscan reads back whole). Where it has no R, G or B:
//  - luminance (Y, or Y with chroma RY and BY) reads as the grey or colour it holds;
//  - lower-case r, g, b (and a) are taken as the colour they name;
//  - channels all in named layers ("diffuse.R", "ViewLayer.Combined.G") read the one layer that holds R, G and
//    B, with its A; with no such layer or several the file is refused, the error naming its layers;
//  - A alone is a matte: black under its alpha, as a mask of alpha reads it;
//  - anything else (a depth channel alone, say) is refused, the error naming the channels it has, rather than
//    read as a black frame.
// Long lists of names are cut as CutForMessage cuts them. A pixel whose alpha is too small to divide its
// colour by (the straight colour would not be finite) reads as transparent: alpha 0 and the colour as stored,
// as a pixel stored with alpha 0 reads.
ImageFile ReadImageFile(const std::string& path);
// ReadImageFile's pixels, for a caller that has no use for where they lie.
SimWorld ReadImage(const std::string& path);

// The whole picture at (0, 0), of the world's size: a frame that is its own picture.
ImagePlacement WholePicture(const SimWorld& pixels);

// Why an OpenEXR file cannot hold a frame of `width` by `height` pixels placed so (its data window, or the
// display window it belongs to, reaching past the coordinates the format accepts), as a clause to follow
// "cannot write: "; empty when it can. Lets a caller refuse such a frame before spending time rendering it.
std::string ExrCannotHold(const ImagePlacement& placement, int64_t width, int64_t height);

// Writes `world` into `fd`, an empty regular file open for writing that the caller closes; `name` chooses the
// format by its ending and names the file in errors. Every byte is written and flushed to the storage before
// it returns: a full disk or a file-size limit is an error here, never a short file.
// PNG: an 8-bit world with 8 bits per channel, a deeper one with 16 (a faint gradient keeps its steps fine
// enough to be brightened later); values are clamped to 0..1.
// OpenEXR: 32-bit float RGBA, whatever the world's depth, its windows as `placement` puts them.
void WriteImageInto(int fd, const std::string& name, const SimWorld& world, const ImagePlacement& placement = {});
// The same into a file made (or emptied) at `path`, for tests and benchmarks. The command-line tool writes
// through its own output file instead, which never leaves a part-written file under the output's name.
void WriteImage(const std::string& path, const SimWorld& world, const ImagePlacement& placement = {});

// Lets OpenEXR compress and decompress a file's chunks on every core of the machine, as image tools do; until
// this is called it works on the calling thread alone. The library's pool of threads serves the whole process,
// so a program calls this once, at its start: a child forked from a process whose pool has threads would find
// them gone and wait on them forever.
void UseEveryCoreForImageFiles();

// The built-in test frame: a dark background, a few small very bright spots and a bright bar, the same
// pixels on every call. Float worlds carry values above 1, 8-bit ones are clamped.
SimWorld MakeTestScene(A_long width, A_long height, PixelDepth depth);

}  // namespace simhost
