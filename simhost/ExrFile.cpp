#include "simhost/ExrFile.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>
#include <ImfTileDescription.h>
#include <ImfVersion.h>
#include <Iex.h>
#include <ImathBox.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "simhost/ImageFileAccess.h"
#include "simhost/MessageText.h"

namespace simhost {

namespace {

using imagefile::Fail;

// OpenEXR reads through this from a descriptor opened as above, so it never opens the name a second time.
class DescriptorStream final : public Imf::IStream {
public:
    DescriptorStream(const std::string& path, int fd, uint64_t size) : Imf::IStream(path.c_str()), fd_(fd), size_(size) {}
    ~DescriptorStream() override { ::close(fd_); }
    DescriptorStream(const DescriptorStream&) = delete;
    DescriptorStream& operator=(const DescriptorStream&) = delete;

    bool read(char c[], int n) override {
        if (n < 0 || position_ > size_ || uint64_t(n) > size_ - position_) throw Iex::InputExc("Unexpected end of file.");
        for (size_t done = 0; done < size_t(n);) {
            const ssize_t got = ::pread(fd_, c + done, size_t(n) - done, off_t(position_ + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw Iex::InputExc(std::strerror(errno));
            if (got == 0) throw Iex::InputExc("Unexpected end of file.");
            done += size_t(got);
        }
        position_ += uint64_t(n);
        return position_ < size_;
    }
    uint64_t tellg() override { return position_; }
    void seekg(uint64_t position) override { position_ = position; }

private:
    int fd_;
    uint64_t size_;
    uint64_t position_ = 0;
};

// OpenEXR sizes the memory for a header attribute, and for a preview image, by what the file claims for it.
// Every claim is checked against the bytes the file holds first, so a damaged header is refused before it is read.
// Returns where the headers end: there the table of chunks begins.
uint64_t CheckHeaderSizes(const std::string& path, DescriptorStream& stream, uint64_t size, bool multiPart) {
    auto readName = [&] {
        std::string name;
        for (char c = 0; stream.read(&c, 1), c != 0;) {
            name += c;
            if (name.size() > 255) Fail(path, "damaged OpenEXR file (a header name is too long)");
        }
        return name;
    };
    auto readInt = [&] {
        unsigned char bytes[4] = {};
        stream.read(reinterpret_cast<char*>(bytes), 4);
        return int64_t(int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                               uint32_t(bytes[3]) << 24));
    };
    // A multi-part file holds headers one after another, each ending in an empty name, the last followed by
    // another empty name.
    for (bool headerStart = true;;) {
        const std::string name = readName();
        if (name.empty()) {
            if (!multiPart || headerStart) return stream.tellg();
            headerStart = true;
            continue;
        }
        headerStart = false;
        const std::string type = readName();
        const int64_t bytes = readInt();
        const uint64_t at = stream.tellg();
        if (bytes < 0 || uint64_t(bytes) > size - at) {
            Fail(path, "damaged OpenEXR file (the header's \"" + name + "\" is longer than the file)");
        }
        if (type == "preview" && bytes >= 8) {
            const int64_t width = readInt(), height = readInt();
            if (width < 0 || height < 0 || uint64_t(width) * uint64_t(height) * 4 > uint64_t(bytes) - 8) {
                Fail(path, "damaged OpenEXR file (the preview image is larger than its attribute)");
            }
        }
        stream.seekg(at + uint64_t(bytes));
    }
}

// Rows of an EXR file converted at a time, where the library's rows cannot go straight into the world.
constexpr int kExrBandRows = 32;

// Scan lines in one chunk of an EXR file, by its compression; 0 for one this reader does not know.
int LinesPerChunk(Imf::Compression compression) {
    switch (compression) {
        case Imf::NO_COMPRESSION:
        case Imf::RLE_COMPRESSION:
        case Imf::ZIPS_COMPRESSION:
            return 1;
        case Imf::ZIP_COMPRESSION:
        case Imf::PXR24_COMPRESSION:
            return 16;
        case Imf::PIZ_COMPRESSION:
        case Imf::B44_COMPRESSION:
        case Imf::B44A_COMPRESSION:
        case Imf::DWAA_COMPRESSION:
            return 32;
        case Imf::DWAB_COMPRESSION:
            return 256;
        default:
            return 0;
    }
}

// The whole frame is allocated before its pixels are read, so the table of chunks must first show that the
// file holds every chunk the reader will ask for: each entry points past the table at a chunk that names
// itself as the one expected, holds data, lies within the file and overlaps no other. A file that declares a
// huge image but holds little then costs no more memory than its bytes can decompress to.
void CheckChunkTable(const std::string& path, DescriptorStream& stream, uint64_t size, const Imf::Header& header,
                     int version, uint64_t tableAt) {
    const bool multiPart = Imf::isMultiPart(version);
    const bool deep = multiPart ? header.hasType() && Imf::isDeepData(header.type()) : Imf::isNonImage(version);
    if (deep) Fail(path, "deep OpenEXR images are not supported");
    const bool tiled = multiPart ? header.hasType() && header.type() == Imf::TILEDIMAGE : Imf::isTiled(version);
    const Imath::Box2i window = header.dataWindow();
    const uint64_t width = uint64_t(int64_t(window.max.x) - window.min.x + 1),
                   height = uint64_t(int64_t(window.max.y) - window.min.y + 1);
    // Each chunk names itself: its part (in a multi-part file), then its first scan line, or its tile's column,
    // row and levels; then the bytes of data that follow.
    uint64_t chunks = 0, tilesAcross = 1, linesPerChunk = 1;
    if (tiled) {
        if (!header.hasTileDescription()) Fail(path, "damaged OpenEXR file (a tiled image without tile sizes)");
        const Imf::TileDescription& tiles = header.tileDescription();
        if (tiles.xSize == 0 || tiles.ySize == 0) Fail(path, "damaged OpenEXR file (tiles of no size)");
        // Only the full-resolution level is read; its tiles come first in the table, row by row.
        tilesAcross = (width + tiles.xSize - 1) / tiles.xSize;
        chunks = tilesAcross * ((height + tiles.ySize - 1) / tiles.ySize);
    } else {
        linesPerChunk = uint64_t(LinesPerChunk(header.compression()));
        if (linesPerChunk == 0) Fail(path, "damaged OpenEXR file (unknown compression)");
        chunks = (height + linesPerChunk - 1) / linesPerChunk;
    }
    const uint64_t nameBytes = (multiPart ? 4 : 0) + (tiled ? 16 : 4), headBytes = nameBytes + 4;
    if (tableAt > size || chunks > (size - tableAt) / 8) Fail(path, "damaged OpenEXR file (its table of chunks is cut short)");
    const uint64_t dataAt = tableAt + chunks * 8;

    auto readInt = [&](uint64_t at) {
        unsigned char bytes[4] = {};
        stream.seekg(at);
        stream.read(reinterpret_cast<char*>(bytes), 4);
        return int64_t(int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                               uint32_t(bytes[3]) << 24));
    };
    std::vector<std::pair<uint64_t, uint64_t>> spans(chunks);  // where each chunk starts and ends
    for (uint64_t i = 0; i < chunks; ++i) {
        unsigned char bytes[8] = {};
        stream.seekg(tableAt + i * 8);
        stream.read(reinterpret_cast<char*>(bytes), 8);
        uint64_t at = 0;
        for (int b = 7; b >= 0; --b) at = at << 8 | bytes[b];
        if (at < dataAt || at > size || headBytes > size - at)
            Fail(path, "damaged OpenEXR file (a chunk of pixels is missing)");
        std::vector<int64_t> names;
        for (uint64_t field = 0; field < nameBytes; field += 4) names.push_back(readInt(at + field));
        const int64_t bytesOfData = readInt(at + nameBytes);
        std::vector<int64_t> expected;
        if (multiPart) expected.push_back(0);
        if (tiled) {
            expected.insert(expected.end(), {int64_t(i % tilesAcross), int64_t(i / tilesAcross), 0, 0});
        } else {
            expected.push_back(int64_t(window.min.y) + int64_t(i * linesPerChunk));
        }
        if (names != expected || bytesOfData <= 0 || uint64_t(bytesOfData) > size - at - headBytes)
            Fail(path, "damaged OpenEXR file (a chunk of pixels is missing)");
        spans[i] = {at, at + headBytes + uint64_t(bytesOfData)};
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) Fail(path, "damaged OpenEXR file (chunks of pixels overlap)");
}

// OpenEXR finds pixel (x, y) of a buffer at base + x * xStride + y * yStride, in the file's own coordinates.
// For a window far from (0, 0) that base lies far outside the buffer, beyond either end of the address space
// even: it is worked out as a number (unsigned arithmetic wraps as defined), never by moving a pointer out of
// its buffer.
char* BufferBase(void* first, int64_t x, int64_t y, size_t xStride, size_t yStride) {
    return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(first) - uintptr_t(x) * uintptr_t(xStride) -
                                   uintptr_t(y) * uintptr_t(yStride));
}

// The file's colour is premultiplied; the host's worlds hold straight colour. An alpha so small that the
// straight colour would not be finite is treated as no alpha at all, as a stored alpha of 0 is: the colour
// stays as stored (light with no coverage) and nothing downstream meets an infinity the file did not hold.
void Unpremultiply(PF_PixelFloat& p) {
    if (!(p.alpha > 0.f) || p.alpha == 1.f) return;
    const float red = p.red / p.alpha, green = p.green / p.alpha, blue = p.blue / p.alpha;
    const bool finiteIn = std::isfinite(p.alpha) && std::isfinite(p.red) && std::isfinite(p.green) && std::isfinite(p.blue);
    if (finiteIn && !(std::isfinite(red) && std::isfinite(green) && std::isfinite(blue))) {
        p.alpha = 0.f;
        return;
    }
    p.red = red;
    p.green = green;
    p.blue = blue;
}

class ExrSink final : public Imf::OStream {
public:
    ExrSink(imagefile::FileSink& sink, const std::string& name) : Imf::OStream(name.c_str()), sink_(sink) {}
    void write(const char c[], int n) override {
        if (n < 0 || !sink_.Write(c, size_t(n))) throw Iex::IoExc(sink_.Error());
    }
    uint64_t tellp() override { return sink_.Position(); }
    void seekp(uint64_t position) override { sink_.Seek(position); }

private:
    imagefile::FileSink& sink_;
};

// The header of the EXR file open in `stream`, each size it claims checked against the file first. `version`
// and `tableAt` (where its table of chunks begins) are set for the check of that table.
Imf::Header ReadExrHeader(const std::string& path, DescriptorStream& stream, uint64_t size, int& version,
                          uint64_t& tableAt) {
    unsigned char start[8] = {};
    if (size < sizeof start) Fail(path, "not an OpenEXR file");
    stream.read(reinterpret_cast<char*>(start), sizeof start);
    auto littleEndian = [&](int at) {
        return int(uint32_t(start[at]) | uint32_t(start[at + 1]) << 8 | uint32_t(start[at + 2]) << 16 |
                   uint32_t(start[at + 3]) << 24);
    };
    if (littleEndian(0) != Imf::MAGIC) Fail(path, "not an OpenEXR file");
    version = littleEndian(4);
    tableAt = CheckHeaderSizes(path, stream, size, Imf::isMultiPart(version));
    stream.seekg(sizeof start);
    Imf::Header header;
    header.readFrom(stream, version);
    return header;
}

// The channels that hold the image, as the names the library is asked for.
struct ImageChannels {
    // Read through the library's RGBA interface, which turns luminance (Y, with chroma RY and BY) into colour.
    bool luminance = false;
    std::string red = "R", green = "G", blue = "B", alpha = "A";
};

std::string JoinedNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

// The file's own R, G, B (with A) or luminance; else lower-case r, g, b (with A or a), as some writers name
// them; else, where its colour is in named layers, the one layer that holds R, G and B ("diffuse.R",
// "diffuse.G", "diffuse.B"); else its own A alone, a matte (black, as a mask of alpha reads it). Read as the
// file's own channels, any other file would give a black frame that looks like a result, so it is refused by
// a message that lists what it holds, cut short as any long text in a message is.
ImageChannels ChooseChannels(const std::string& path, const Imf::ChannelList& channels) {
    const auto has = [&](const char* name) { return channels.findChannel(name) != nullptr; };
    ImageChannels chosen;
    if (has("R") || has("G") || has("B")) return chosen;
    if (has("Y")) {
        chosen.luminance = true;
        return chosen;
    }
    if (has("r") || has("g") || has("b")) return {false, "r", "g", "b", has("A") ? "A" : "a"};

    std::vector<std::string> all, colour;
    bool allInLayers = true;
    for (auto it = channels.begin(); it != channels.end(); ++it) {
        all.push_back(it.name());
        allInLayers = allInLayers && all.back().find('.') != std::string::npos;
    }
    std::set<std::string> layers;
    channels.layers(layers);
    std::vector<std::string> listing;
    for (const std::string& layer : layers) {
        Imf::ChannelList::ConstIterator first, last;
        channels.channelsInLayer(layer, first, last);
        std::vector<std::string> names;
        int rgb = 0;
        for (auto it = first; it != last; ++it) {
            const std::string name = std::string(it.name()).substr(layer.size() + 1);
            if (name.find('.') != std::string::npos) continue;  // a layer within this one
            names.push_back(name);
            rgb += name == "R" || name == "G" || name == "B";
        }
        if (rgb == 3) colour.push_back(layer);
        listing.push_back(layer + " (" + JoinedNames(names) + ")");
    }
    if (colour.size() == 1) {
        const std::string prefix = colour.front() + ".";
        return {false, prefix + "R", prefix + "G", prefix + "B", prefix + "A"};
    }
    if (colour.empty() && has("A")) return chosen;
    if (allInLayers && !layers.empty())
        Fail(path, std::string("its channels are all in layers, and ") +
                       (colour.empty() ? "none of them holds" : "more than one of them holds") +
                       " R, G and B (its layers: " + CutForMessage(JoinedNames(listing)) + ")");
    Fail(path, std::string(colour.empty() ? "it has no R, G, B, Y or A channel to read"
                                          : "more than one of its layers holds R, G and B") +
                   " (its channels: " + CutForMessage(JoinedNames(all)) + ")");
}

// The windows a frame of `width` by `height` pixels placed so has in a file: the data window is the frame
// where it lies; the display window the picture it belongs to, or the frame itself where it belongs to none.
// In 64 bits, as they may lie beyond what the format holds.
struct Windows {
    int64_t left, top, right, bottom;
    int64_t displayLeft, displayTop, displayRight, displayBottom;
};

Windows WindowsOf(const ImagePlacement& placement, int64_t width, int64_t height) {
    Windows w{};
    w.left = placement.originX;
    w.top = placement.originY;
    w.right = w.left + width - 1;
    w.bottom = w.top + height - 1;
    const bool onPicture = placement.displayWidth > 0 && placement.displayHeight > 0;
    w.displayLeft = onPicture ? placement.displayX : w.left;
    w.displayTop = onPicture ? placement.displayY : w.top;
    w.displayRight = onPicture ? w.displayLeft + placement.displayWidth - 1 : w.right;
    w.displayBottom = onPicture ? w.displayTop + placement.displayHeight - 1 : w.bottom;
    return w;
}

}  // namespace

std::string ExrCannotHold(const ImagePlacement& placement, int64_t width, int64_t height) {
    // OpenEXR refuses a header whose windows reach half the int range either way (its sanity check keeps room
    // for window arithmetic), whatever the file's size.
    constexpr int64_t kLimit = INT32_MAX / 2 - 1;
    const Windows w = WindowsOf(placement, width, height);
    for (const int64_t v : {w.left, w.top, w.right, w.bottom, w.displayLeft, w.displayTop, w.displayRight, w.displayBottom})
        if (v < -kLimit || v > kLimit)
            return "the frame lies beyond what OpenEXR can place (its windows span " + std::to_string(w.left) + "," +
                   std::to_string(w.top) + " to " + std::to_string(w.right) + "," + std::to_string(w.bottom) +
                   "; OpenEXR holds -" + std::to_string(kLimit) + " to " + std::to_string(kLimit) + ")";
    return std::string();
}

void WriteExrInto(int fd, const std::string& path, const SimWorld& source, const ImagePlacement& placement) {
    const A_long width = source.width(), height = source.height();
    if (width <= 0 || height <= 0) Fail(path, "empty image");
    // Both windows in int, as the format holds them, once it is known that they fit.
    const std::string unplaceable = ExrCannotHold(placement, width, height);
    if (!unplaceable.empty()) Fail(path, unplaceable);
    const Windows w = WindowsOf(placement, width, height);
    const Imath::Box2i data{Imath::V2i(int(w.left), int(w.top)), Imath::V2i(int(w.right), int(w.bottom))};
    const Imath::Box2i display{Imath::V2i(int(w.displayLeft), int(w.displayTop)),
                               Imath::V2i(int(w.displayRight), int(w.displayBottom))};
    imagefile::FileSink sink(fd, path);
    try {
        ExrSink stream(sink, path);
        {
            Imf::Header header(display, data);
            for (const char* name : {"R", "G", "B", "A"}) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
            Imf::OutputFile file(stream, header);
            // A band of rows at a time: straight world colour goes out premultiplied, as EXR readers expect.
            // The library compresses the chunks of one call on its threads at once, so a band holds a few
            // chunks for each of them.
            const A_long bandRows = std::max<A_long>(
                kExrBandRows, A_long(LinesPerChunk(header.compression())) * std::max(1, Imf::globalThreadCount()) * 4);
            std::vector<PF_PixelFloat> band(size_t(width) * size_t(bandRows));
            for (A_long first = 0; first < height; first += bandRows) {
                const A_long rows = std::min<A_long>(bandRows, height - first);
                for (A_long y = 0; y < rows; ++y)
                    for (A_long x = 0; x < width; ++x) {
                        PF_PixelFloat p = source.GetFloat(x, first + y);
                        p.red *= p.alpha;
                        p.green *= p.alpha;
                        p.blue *= p.alpha;
                        band[size_t(y) * size_t(width) + size_t(x)] = p;
                    }
                const size_t xStride = sizeof(PF_PixelFloat), yStride = xStride * size_t(width);
                char* base = BufferBase(band.data(), w.left, w.top + first, xStride, yStride);
                Imf::FrameBuffer frame;
                frame.insert("R", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, red), xStride, yStride));
                frame.insert("G", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, green), xStride, yStride));
                frame.insert("B", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, blue), xStride, yStride));
                frame.insert("A", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, alpha), xStride, yStride));
                file.setFrameBuffer(frame);
                file.writePixels(rows);
            }
        }  // the last chunk and the table of chunks are written here, their failures kept by the sink
        sink.Finish();
    } catch (const std::exception& e) {
        if (sink.Failed()) throw std::runtime_error(sink.Error());
        const std::string why = e.what();
        if (why.compare(0, path.size() + 2, path + ": ") == 0) throw;
        Fail(path, why);
    }
}

ImageFile ReadExr(const std::string& path) {
    try {
        uint64_t size = 0;
        const int fd = imagefile::OpenForReading(path, &size);
        // Everything below reads this one descriptor: the windows, the channels and the pixels are the same
        // file's whatever happens to the name meanwhile.
        DescriptorStream stream(path, fd, size);
        // The header alone first: its size and channels decide whether and how the pixels are read.
        int version = 0;
        uint64_t tableAt = 0;
        const Imf::Header header = ReadExrHeader(path, stream, size, version, tableAt);
        const Imath::Box2i window = header.dataWindow(), display = header.displayWindow();
        const int64_t width = int64_t(window.max.x) - window.min.x + 1, height = int64_t(window.max.y) - window.min.y + 1;
        if (width <= 0 || height <= 0) Fail(path, "empty image");
        if (width > kMaxImageSide || height > kMaxImageSide) Fail(path, imagefile::TooLarge(uint64_t(width), uint64_t(height)));
        CheckChunkTable(path, stream, size, header, version, tableAt);
        const ImageChannels channels = ChooseChannels(path, header.channels());
        stream.seekg(0);

        ImageFile image;
        image.placement.originX = window.min.x;
        image.placement.originY = window.min.y;
        image.placement.displayX = display.min.x;
        image.placement.displayY = display.min.y;
        // The library refuses a display window of no size as it opens the file below.
        image.placement.displayWidth = int64_t(display.max.x) - display.min.x + 1;
        image.placement.displayHeight = int64_t(display.max.y) - display.min.y + 1;
        SimWorld& world = image.pixels;
        if (!channels.luminance) {
            // Colour files keep their full 32-bit precision: each channel is a FLOAT slice straight into the
            // world's alpha, red, green, blue, placed so that the data window's corner lands on its first pixel.
            Imf::InputFile file(stream);
            world = SimWorld(A_long(width), A_long(height), PixelDepth::k32f);
            const size_t xStride = sizeof(PF_PixelFloat), yStride = size_t(world.rowbytes());
            char* base = BufferBase(world.Row<PF_PixelFloat>(0), window.min.x, window.min.y, xStride, yStride);
            Imf::FrameBuffer frame;
            auto slice = [&](const std::string& name, size_t offset, double fill) {
                frame.insert(name, Imf::Slice(Imf::FLOAT, base + offset, xStride, yStride, 1, 1, fill));
            };
            slice(channels.alpha, offsetof(PF_PixelFloat, alpha), 1.0);
            slice(channels.red, offsetof(PF_PixelFloat, red), 0.0);
            slice(channels.green, offsetof(PF_PixelFloat, green), 0.0);
            slice(channels.blue, offsetof(PF_PixelFloat, blue), 0.0);
            file.setFrameBuffer(frame);
            file.readPixels(window.min.y, window.max.y);
            for (A_long y = 0; y < A_long(height); ++y) {
                PF_PixelFloat* row = world.Row<PF_PixelFloat>(y);
                for (A_long x = 0; x < A_long(width); ++x) Unpremultiply(row[x]);
            }
            return image;
        }
        // Luminance and luminance-chroma files: the library's RGBA interface turns Y (and RY, BY) into colour
        // with the file's own primaries; it gives half floats, which is what such files hold, a band of rows at
        // a time.
        Imf::RgbaInputFile file(stream);
        world = SimWorld(A_long(width), A_long(height), PixelDepth::k32f);
        std::vector<Imf::Rgba> halves(size_t(width) * kExrBandRows);
        for (int64_t top = 0; top < height; top += kExrBandRows) {
            const int first = int(window.min.y + top), last = int(std::min<int64_t>(window.max.y, first + kExrBandRows - 1));
            file.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(BufferBase(halves.data(), window.min.x, first,
                                                                        sizeof(Imf::Rgba), sizeof(Imf::Rgba) * size_t(width))),
                                1, size_t(width));
            file.readPixels(first, last);
            for (int y = first; y <= last; ++y) {
                const Imf::Rgba* src = halves.data() + size_t(y - first) * size_t(width);
                PF_PixelFloat* row = world.Row<PF_PixelFloat>(A_long(y - window.min.y));
                for (A_long x = 0; x < A_long(width); ++x) {
                    row[x] = {float(src[x].a), float(src[x].r), float(src[x].g), float(src[x].b)};
                    Unpremultiply(row[x]);
                }
            }
        }
        return image;
    } catch (const std::runtime_error&) {
        throw;
    } catch (const std::exception& e) {
        Fail(path, e.what());
    }
}

void UseEveryCoreForImageFiles() {
    Imf::setGlobalThreadCount(int(std::max(1u, std::thread::hardware_concurrency())));
}

}  // namespace simhost
