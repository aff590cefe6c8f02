// OpenEXR files in and out of host worlds: their values, windows, layouts, channels and layers, and what
// reading one costs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfTiledOutputPart.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "imagefile_fixtures.h"
#include "simhost/ImageIO.h"
#include "support/CaseNames.h"
#include "support/TempHome.h"

namespace {

using imagefile_test::ChildRead;
using imagefile_test::ReadInChild;
using imagefile_test::WriteBytes;
using simhost::PixelDepth;
using simhost::SimWorld;

TEST(ExrFiles, AnExrKeepsFloatValuesBeyondOneExactly) {
    testsupport::TempDir dir;
    SimWorld w(3, 2, PixelDepth::k32f, 16);
    const float values[] = {0.f, 1e-6f, 0.3333333f, 1.f, 17.25f, 65504.f * 4.f};
    for (A_long y = 0; y < 2; ++y)
        for (A_long x = 0; x < 3; ++x) {
            const float v = values[y * 3 + x];
            w.At<PF_PixelFloat>(x, y) = {0.5f, v, v * 2.f, -v};
        }
    const std::string path = dir.path() + "/f.exr";
    simhost::WriteImage(path, w);
    SimWorld r = simhost::ReadImage(path);
    ASSERT_EQ(r.depth(), PixelDepth::k32f);
    for (A_long y = 0; y < 2; ++y)
        for (A_long x = 0; x < 3; ++x)
            ASSERT_EQ(std::memcmp(&r.At<PF_PixelFloat>(x, y), &w.At<PF_PixelFloat>(x, y), sizeof(PF_PixelFloat)), 0)
                << x << "," << y;
}

TEST(ExrFiles, AnExrWhoseDataWindowIsOffsetAndTallComesBackExactly) {
    // The data window's corner becomes the world's first pixel, whatever its position; 70 rows take several
    // reads of rows.
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/window.exr";
    const int width = 9, height = 70;
    const Imath::Box2i window({5, -7}, {5 + width - 1, -7 + height - 1});
    auto value = [](int x, int y, int c) { return float(x * 1000 + y) + 0.25f * float(c); };
    {
        Imf::Header header(Imath::Box2i({0, 0}, {15, 15}), window);
        for (const char* name : {"R", "G", "B"}) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        std::vector<float> planes(size_t(width * height) * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) planes[size_t((y * width + x) * 3 + c)] = value(x, y, c);
        Imf::OutputFile file(path.c_str(), header);
        Imf::FrameBuffer frame;
        char* base = reinterpret_cast<char*>(planes.data()) -
                     (ptrdiff_t(window.min.x) + ptrdiff_t(window.min.y) * width) * ptrdiff_t(3 * sizeof(float));
        const char* names[3] = {"R", "G", "B"};
        for (int c = 0; c < 3; ++c)
            frame.insert(names[c], Imf::Slice(Imf::FLOAT, base + c * sizeof(float), 3 * sizeof(float),
                                              3 * sizeof(float) * width));
        file.setFrameBuffer(frame);
        file.writePixels(height);
    }
    SimWorld r = simhost::ReadImage(path);
    ASSERT_EQ(r.width(), width);
    ASSERT_EQ(r.height(), height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const PF_PixelFloat p = r.At<PF_PixelFloat>(x, y);
            ASSERT_EQ(p.alpha, 1.f);
            ASSERT_EQ(p.red, value(x, y, 0)) << x << "," << y;
            ASSERT_EQ(p.green, value(x, y, 1)) << x << "," << y;
            ASSERT_EQ(p.blue, value(x, y, 2)) << x << "," << y;
        }
}

// Files of luminance (Y), luminance and alpha, and luminance with chroma (RY, BY) read as the colour they
// hold: grey for luminance alone, straight colour where alpha is below one.
struct LuminanceCase {
    const char* name;
    Imf::RgbaChannels channels;
    Imf::Rgba written;  // premultiplied, as the file holds it
    PF_PixelFloat expected;
    float tolerance;
};

void PrintTo(const LuminanceCase& c, std::ostream* os) { *os << c.name; }

const LuminanceCase kLuminanceCases[] = {
    {"y.exr", Imf::WRITE_Y, Imf::Rgba(0.5f, 0.5f, 0.5f), {1.f, 0.5f, 0.5f, 0.5f}, 1e-3f},
    {"ya.exr", Imf::WRITE_YA, Imf::Rgba(0.25f, 0.25f, 0.25f, 0.5f), {0.5f, 0.5f, 0.5f, 0.5f}, 1e-3f},
    {"yc.exr", Imf::WRITE_YC, Imf::Rgba(0.6f, 0.3f, 0.1f), {1.f, 0.6f, 0.3f, 0.1f}, 0.01f},
    {"yca.exr", Imf::WRITE_YCA, Imf::Rgba(0.3f, 0.15f, 0.05f, 0.5f), {0.5f, 0.6f, 0.3f, 0.1f}, 0.01f},
};

class LuminanceExr : public testing::TestWithParam<LuminanceCase> {};

TEST_P(LuminanceExr, ReadsAsTheColourItHolds) {
    const LuminanceCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/" + c.name;
    // Tall enough to take several reads of rows, and placed off the origin (on even coordinates, as
    // subsampled chroma requires).
    const int width = 6, height = 40;
    const Imath::Box2i window({-4, 2}, {-4 + width - 1, 2 + height - 1});
    {
        std::vector<Imf::Rgba> pixels(size_t(width * height), c.written);
        Imf::RgbaOutputFile file(path.c_str(), Imath::Box2i({0, 0}, {7, 7}), window, c.channels);
        file.setFrameBuffer(pixels.data() - window.min.x - ptrdiff_t(window.min.y) * width, 1, size_t(width));
        file.writePixels(height);
    }
    SimWorld r = simhost::ReadImage(path);
    ASSERT_EQ(r.width(), width);
    ASSERT_EQ(r.height(), height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const PF_PixelFloat p = r.At<PF_PixelFloat>(x, y);
            ASSERT_NEAR(p.alpha, c.expected.alpha, c.tolerance) << x << "," << y;
            ASSERT_NEAR(p.red, c.expected.red, c.tolerance) << x << "," << y;
            ASSERT_NEAR(p.green, c.expected.green, c.tolerance) << x << "," << y;
            ASSERT_NEAR(p.blue, c.expected.blue, c.tolerance) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Files, LuminanceExr, testing::ValuesIn(kLuminanceCases),
                         [](const testing::TestParamInfo<LuminanceCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// A float RGBA EXR of that data window on that display window (or on itself), written a band of rows at a time
// so that writing it costs little memory; every pixel the same.
void WriteFlatExr(const std::string& path, const Imath::Box2i& window, const Imath::Box2i& display,
                  const PF_PixelFloat& pixel) {
    Imf::Header header(display, window);
    for (const char* name : {"R", "G", "B", "A"}) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    const int width = window.max.x - window.min.x + 1, height = window.max.y - window.min.y + 1;
    Imf::OutputFile file(path.c_str(), header);
    const int bandRows = 64;
    std::vector<PF_PixelFloat> band(size_t(width) * bandRows, pixel);
    for (int top = 0; top < height; top += bandRows) {
        // Addressed as the library does, relative to the first pixel of the band: x and y start at the window's
        // corner for the band's first row.
        const uintptr_t first = reinterpret_cast<uintptr_t>(band.data());
        const size_t xStride = sizeof(PF_PixelFloat), yStride = xStride * size_t(width);
        char* base = reinterpret_cast<char*>(first - uintptr_t(int64_t(window.min.x)) * xStride -
                                             uintptr_t(int64_t(window.min.y) + top) * yStride);
        Imf::FrameBuffer frame;
        frame.insert("A", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, alpha), xStride, yStride));
        frame.insert("R", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, red), xStride, yStride));
        frame.insert("G", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, green), xStride, yStride));
        frame.insert("B", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, blue), xStride, yStride));
        file.setFrameBuffer(frame);
        file.writePixels(std::min(bandRows, height - top));
    }
}

void WriteFlatExr(const std::string& path, const Imath::Box2i& window, const PF_PixelFloat& pixel) {
    WriteFlatExr(path, window, window, pixel);
}

// A valid file whose data window lies far from the origin (near the largest coordinate the format allows), as
// wide as the reader takes: the reader places it without ever moving a pointer outside its buffers (the
// sanitizer build stops where such a pointer wraps around the address space).
struct FarWindowCase {
    const char* what;
    Imath::Box2i window;
    bool luminance;
};

void PrintTo(const FarWindowCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

const FarWindowCase kFarWindowCases[] = {
    {"rgba far down", Imath::Box2i({-5, 1000000000}, {-5 + 16383, 1000000001}), false},
    {"rgba far down and left", Imath::Box2i({-1000000000, 1000000000}, {-1000000000 + 16383, 1000000000}), false},
    {"luminance far down", Imath::Box2i({0, 1000000000}, {16383, 1000000001}), true},
};

class FarDataWindow : public testing::TestWithParam<FarWindowCase> {};

TEST_P(FarDataWindow, ReadsWhole) {
    const FarWindowCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/far.exr";
    const int width = c.window.max.x - c.window.min.x + 1, height = c.window.max.y - c.window.min.y + 1;
    if (c.luminance) {
        std::vector<Imf::Rgba> pixels(size_t(width) * size_t(height), Imf::Rgba(0.25f, 0.25f, 0.25f, 1.f));
        Imf::RgbaOutputFile file(path.c_str(), c.window, c.window, Imf::WRITE_Y);
        const uintptr_t first = reinterpret_cast<uintptr_t>(pixels.data());
        file.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(first - uintptr_t(int64_t(c.window.min.x)) * sizeof(Imf::Rgba) -
                                                          uintptr_t(int64_t(c.window.min.y)) * sizeof(Imf::Rgba) * size_t(width)),
                            1, size_t(width));
        file.writePixels(height);
    } else {
        WriteFlatExr(path, c.window, {1.f, 0.25f, 0.25f, 0.25f});
    }
    const SimWorld r = simhost::ReadImage(path);
    ASSERT_EQ(r.width(), width);
    ASSERT_EQ(r.height(), height);
    for (A_long y = 0; y < height; ++y)
        for (A_long x = 0; x < width; x += 997) {
            const PF_PixelFloat p = r.At<PF_PixelFloat>(x, y);
            ASSERT_NEAR(p.red, 0.25f, 1e-3f) << x << "," << y;
            ASSERT_EQ(p.alpha, 1.f) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Files, FarDataWindow, testing::ValuesIn(kFarWindowCases), velloran_test::NameFromWhat<FarWindowCase>);

// Premultiplied pixels from the file into straight colour: an alpha too small to divide by makes the pixel
// transparent with its colour as stored, so every finite pixel stays finite; non-finite pixels stay as the
// division leaves them.
struct AlphaCase {
    const char* what;
    PF_PixelFloat stored;  // premultiplied
    PF_PixelFloat expected;
};

void PrintTo(const AlphaCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

constexpr float kInf = std::numeric_limits<float>::infinity();
const AlphaCase kAlphaCases[] = {
    {"half alpha divides", {0.5f, 0.25f, 0.125f, 0.f}, {0.5f, 0.5f, 0.25f, 0.f}},
    {"smallest subnormal alpha is transparent", {1.4e-45f, 0.5f, 0.5f, 0.5f}, {0.f, 0.5f, 0.5f, 0.5f}},
    {"tiny alpha under large colour is transparent", {1e-30f, 1e10f, 0.f, 0.f}, {0.f, 1e10f, 0.f, 0.f}},
    {"tiny alpha under tiny colour divides", {1e-30f, 2e-30f, 0.f, 0.f}, {1e-30f, 2.f, 0.f, 0.f}},
    {"zero alpha keeps the colour", {0.f, 0.5f, 0.5f, 0.5f}, {0.f, 0.5f, 0.5f, 0.5f}},
    {"infinite colour stays infinite", {0.5f, kInf, 0.f, 0.f}, {0.5f, kInf, 0.f, 0.f}},
};

class Unpremultiplying : public testing::TestWithParam<AlphaCase> {};

TEST_P(Unpremultiplying, GivesFiniteStraightColourForFinitePixels) {
    const AlphaCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/alpha.exr";
    WriteFlatExr(path, Imath::Box2i({0, 0}, {1, 1}), c.stored);
    const PF_PixelFloat p = simhost::ReadImage(path).At<PF_PixelFloat>(1, 1);
    EXPECT_EQ(p.alpha, c.expected.alpha);
    EXPECT_FLOAT_EQ(p.red, c.expected.red);
    EXPECT_FLOAT_EQ(p.green, c.expected.green);
    EXPECT_FLOAT_EQ(p.blue, c.expected.blue);
}

INSTANTIATE_TEST_SUITE_P(Pixels, Unpremultiplying, testing::ValuesIn(kAlphaCases), velloran_test::NameFromWhat<AlphaCase>);

// Reading an EXR holds the frame once: the world is allocated after the file's table of chunks proves the
// pixels are there, and filled straight from the file (no second copy of the frame in bands).
TEST(ExrFiles, ReadingAnExrTakesAboutTheMemoryOfItsWorld) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/big.exr";
    const int side = 2000;
    WriteFlatExr(path, Imath::Box2i({0, 0}, {side - 1, side - 1}), {1.f, 0.5f, 0.25f, 0.125f});
    const long worldKb = long(side) * side * long(sizeof(PF_PixelFloat)) / 1024;
    const ChildRead read = ReadInChild(path);
    ASSERT_EQ(read.error, "");
    EXPECT_GT(read.peakGrowthKb, worldKb * 9 / 10) << "the world itself";
    EXPECT_LT(read.peakGrowthKb, worldKb * 5 / 4) << "the frame was held more than once";
}

// Files that hold a valid header but not the chunks of pixels their table points to are refused before the
// frame is allocated.
TEST(ExrFiles, AnExrWhoseChunksAreNotAllThereIsRefusedBeforeItsFrameIsAllocated) {
    testsupport::TempDir dir;
    const std::string whole = dir.path() + "/whole.exr";
    WriteFlatExr(whole, Imath::Box2i({0, 0}, {16383, 1023}), {1.f, 0.5f, 0.25f, 0.125f});
    const std::string bytes = testsupport::ReadFile(whole);
    struct Cut {
        const char* name;
        std::string bytes;
    };
    for (const Cut& c : {Cut{"cut.exr", bytes.substr(0, bytes.size() - 100)},
                         Cut{"no-last-chunk.exr", bytes.substr(0, bytes.size() * 9 / 10)}}) {
        const std::string path = dir.path() + "/" + c.name;
        WriteBytes(path, c.bytes);
        const ChildRead read = ReadInChild(path);
        EXPECT_THAT(read.error, testing::StartsWith(path + ": damaged OpenEXR file")) << c.name;
        EXPECT_LT(read.peakGrowthKb, 16 * 1024) << c.name << ": the 64 MB frame was allocated";
    }
}

// Valid files of every layout the reader takes pass the check of their table of chunks and read back exactly:
// each compression's chunk height, rows stored bottom first, tiles (with smaller levels after them) and
// several parts, on a window off the origin.
struct LayoutCase {
    const char* what;
    Imf::Compression compression;
    Imf::LineOrder order;
    bool tiled;
    Imf::LevelMode levels;
    bool multiPart;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

const LayoutCase kLayoutCases[] = {
    {"uncompressed", Imf::NO_COMPRESSION, Imf::INCREASING_Y, false, Imf::ONE_LEVEL, false},
    {"zip rows bottom first", Imf::ZIP_COMPRESSION, Imf::DECREASING_Y, false, Imf::ONE_LEVEL, false},
    {"piz", Imf::PIZ_COMPRESSION, Imf::INCREASING_Y, false, Imf::ONE_LEVEL, false},
    {"dwab", Imf::DWAB_COMPRESSION, Imf::INCREASING_Y, false, Imf::ONE_LEVEL, false},
    {"tiled", Imf::ZIP_COMPRESSION, Imf::INCREASING_Y, true, Imf::ONE_LEVEL, false},
    {"tiled with mipmaps", Imf::RLE_COMPRESSION, Imf::INCREASING_Y, true, Imf::MIPMAP_LEVELS, false},
    {"two parts of rows", Imf::ZIPS_COMPRESSION, Imf::INCREASING_Y, false, Imf::ONE_LEVEL, true},
    {"two parts of tiles", Imf::ZIP_COMPRESSION, Imf::INCREASING_Y, true, Imf::ONE_LEVEL, true},
};

class ExrLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(ExrLayouts, ReadBackExactly) {
    const LayoutCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/layout.exr";
    const Imath::Box2i window({-3, 5}, {-3 + 36, 5 + 70});
    const int width = 37, height = 71;
    std::vector<float> values(size_t(width) * height);
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(i % 1001) / 8.f;
    Imf::FrameBuffer frame;
    const uintptr_t first = reinterpret_cast<uintptr_t>(values.data());
    char* base = reinterpret_cast<char*>(first - uintptr_t(int64_t(window.min.x)) * sizeof(float) -
                                         uintptr_t(int64_t(window.min.y)) * sizeof(float) * size_t(width));
    frame.insert("A", Imf::Slice(Imf::FLOAT, base, sizeof(float), sizeof(float) * size_t(width)));
    Imf::Header header(window, window);
    header.compression() = c.compression;
    header.lineOrder() = c.order;
    header.channels().insert("A", Imf::Channel(Imf::FLOAT));  // lossless under every compression
    if (c.tiled) header.setTileDescription(Imf::TileDescription(16, 8, c.levels));
    auto writeLevels = [&](auto& out) {
        out.setFrameBuffer(frame);
        if constexpr (std::is_same_v<std::decay_t<decltype(out)>, Imf::TiledOutputPart>) {
            for (int level = 0; level < out.numLevels(); ++level)
                out.writeTiles(0, out.numXTiles(level) - 1, 0, out.numYTiles(level) - 1, level);
        } else {
            out.writePixels(height);
        }
    };
    {
        std::vector<Imf::Header> headers;
        for (int part = 0; part < (c.multiPart ? 2 : 1); ++part) {
            Imf::Header h = header;
            h.setName("part" + std::to_string(part));
            h.setType(c.tiled ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
            headers.push_back(h);
        }
        Imf::MultiPartOutputFile file(path.c_str(), headers.data(), int(headers.size()));
        for (int part = 0; part < int(headers.size()); ++part) {
            if (c.tiled) {
                Imf::TiledOutputPart out(file, part);
                writeLevels(out);
            } else {
                Imf::OutputPart out(file, part);
                writeLevels(out);
            }
        }
    }
    const SimWorld r = simhost::ReadImage(path);
    ASSERT_EQ(r.width(), width);
    ASSERT_EQ(r.height(), height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(r.At<PF_PixelFloat>(x, y).alpha, values[size_t(y) * width + x]) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Files, ExrLayouts, testing::ValuesIn(kLayoutCases), velloran_test::NameFromWhat<LayoutCase>);

// An EXR frame placed on a larger picture, as a glow grown beyond its input is: the data window is the frame
// where it lies, the display window the picture; read back, the data window is the image again.
TEST(ExrFiles, AnExrFrameKeepsItsPlaceOnThePicture) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/overscan.exr";
    SimWorld w(7, 5, PixelDepth::k32f);
    for (A_long y = 0; y < 5; ++y)
        for (A_long x = 0; x < 7; ++x) w.At<PF_PixelFloat>(x, y) = {1.f, float(x), float(y), 0.5f};
    simhost::ImagePlacement placement;
    placement.originX = -2;
    placement.originY = -1;
    placement.displayX = 1;
    placement.displayY = -3;
    placement.displayWidth = 3;
    placement.displayHeight = 4;
    simhost::WriteImage(path, w, placement);
    {
        Imf::InputFile file(path.c_str());
        EXPECT_EQ(file.header().dataWindow(), Imath::Box2i({-2, -1}, {4, 3}));
        EXPECT_EQ(file.header().displayWindow(), Imath::Box2i({1, -3}, {3, 0}));
    }
    const SimWorld r = simhost::ReadImage(path);
    ASSERT_EQ(r.width(), 7);
    ASSERT_EQ(r.height(), 5);
    for (A_long y = 0; y < 5; ++y)
        for (A_long x = 0; x < 7; ++x)
            ASSERT_EQ(std::memcmp(&r.At<PF_PixelFloat>(x, y), &w.At<PF_PixelFloat>(x, y), sizeof(PF_PixelFloat)), 0);
    // Without a placement the picture is the frame.
    simhost::WriteImage(path, w);
    Imf::InputFile plain(path.c_str());
    EXPECT_EQ(plain.header().displayWindow(), Imath::Box2i({0, 0}, {6, 4}));
    EXPECT_EQ(plain.header().dataWindow(), Imath::Box2i({0, 0}, {6, 4}));
}

// An EXR's pixels come with where they lie, read from the same file: its data window in its display window,
// whatever the case of its name's ending.
struct NameCase {
    const char* what;
    const char* name;
};

void PrintTo(const NameCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

const NameCase kNameCases[] = {{"lower-case name", "x.exr"}, {"upper-case name", "X.EXR"}};

class ExrPlacement : public testing::TestWithParam<NameCase> {};

TEST_P(ExrPlacement, IsReadWithThePixels) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/" + GetParam().name;
    const Imath::Box2i data({-3, 5}, {12, 9}), display({-10, 2}, {39, 21});
    WriteFlatExr(path, data, display, {1.f, 0.25f, 0.5f, 0.75f});
    const simhost::ImageFile file = simhost::ReadImageFile(path);
    EXPECT_EQ(file.placement.originX, -3);
    EXPECT_EQ(file.placement.originY, 5);
    EXPECT_EQ(file.placement.displayX, -10);
    EXPECT_EQ(file.placement.displayY, 2);
    EXPECT_EQ(file.placement.displayWidth, 50);
    EXPECT_EQ(file.placement.displayHeight, 20);
    ASSERT_EQ(file.pixels.width(), 16);
    ASSERT_EQ(file.pixels.height(), 5);
    EXPECT_EQ(file.pixels.At<PF_PixelFloat>(15, 4).blue, 0.75f);
}

INSTANTIATE_TEST_SUITE_P(Files, ExrPlacement, testing::ValuesIn(kNameCases), velloran_test::NameFromWhat<NameCase>);

// The windows OpenEXR accepts reach to within half the int range either way: a frame whose data window or
// display window reaches 1073741822 (or its negative) is written and read back in its place; one pixel further,
// the library itself refuses the header, and the writer refuses the frame first, in one line that gives the
// frame's true place. A frame far outside the 32-bit range (grown around a window near its end) is refused in
// the same way, never wrapped into the range.
struct HoldCase {
    const char* what;
    simhost::ImagePlacement placement;
    int64_t width, height;
    bool holds;
};

void PrintTo(const HoldCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

constexpr int64_t kEdge = 1073741822;  // measured with OpenEXR 3.1.5
const HoldCase kHoldCases[] = {
    {"data window's right at the edge", {kEdge - 1, 0, 0, 0, 0, 0}, 2, 1, true},
    {"data window's right one past", {kEdge, 0, 0, 0, 0, 0}, 2, 1, false},
    {"data window's left at the edge", {-kEdge, 0, 0, 0, 0, 0}, 2, 1, true},
    {"data window's left one past", {-kEdge - 1, 0, 0, 0, 0, 0}, 2, 1, false},
    {"data window's bottom at the edge", {0, kEdge - 1, 0, 0, 0, 0}, 1, 2, true},
    {"data window's bottom one past", {0, kEdge, 0, 0, 0, 0}, 1, 2, false},
    {"data window's top at the edge", {0, -kEdge, 0, 0, 0, 0}, 1, 2, true},
    {"data window's top one past", {0, -kEdge - 1, 0, 0, 0, 0}, 1, 2, false},
    {"display window edge to edge", {0, 0, -kEdge, -kEdge, 2 * kEdge + 1, 2 * kEdge + 1}, 2, 2, true},
    {"display window's left one past", {0, 0, -kEdge - 1, 0, 10, 10}, 2, 2, false},
    {"display window's right one past", {0, 0, 0, 0, kEdge + 2, 10}, 2, 2, false},
    {"display window's top one past", {0, 0, 0, -kEdge - 1, 10, 10}, 2, 2, false},
    {"display window's bottom one past", {0, 0, 0, 0, 10, kEdge + 2}, 2, 2, false},
    {"data window below the 32-bit range", {int64_t(INT32_MIN) - 8, 0, 0, 0, 10, 10}, 20, 2, false},
    {"data window a whole 32-bit turn to the left", {-(int64_t(1) << 32) + 5, 0, 0, 0, 10, 10}, 2, 2, false},
};

class ExrWindowRange : public testing::TestWithParam<HoldCase> {};

TEST_P(ExrWindowRange, IsWhatTheLibraryAcceptsAndIsNeverWrapped) {
    const HoldCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/edge.exr";
    SimWorld frame{A_long(c.width), A_long(c.height), PixelDepth::k32f};
    for (A_long y = 0; y < frame.height(); ++y)
        for (A_long x = 0; x < frame.width(); ++x) frame.SetFloat(x, y, {1.f, float(x), float(y), 0.5f});
    const std::string why = simhost::ExrCannotHold(c.placement, c.width, c.height);
    EXPECT_EQ(why.empty(), c.holds) << why;
    const bool onPicture = c.placement.displayWidth > 0;
    if (c.holds) {
        simhost::WriteImage(path, frame, c.placement);
        const simhost::ImageFile back = simhost::ReadImageFile(path);
        EXPECT_EQ(back.placement.originX, c.placement.originX);
        EXPECT_EQ(back.placement.originY, c.placement.originY);
        EXPECT_EQ(back.placement.displayX, onPicture ? c.placement.displayX : c.placement.originX);
        EXPECT_EQ(back.placement.displayY, onPicture ? c.placement.displayY : c.placement.originY);
        EXPECT_EQ(back.placement.displayWidth, onPicture ? c.placement.displayWidth : c.width);
        EXPECT_EQ(back.placement.displayHeight, onPicture ? c.placement.displayHeight : c.height);
        EXPECT_EQ(back.pixels.At<PF_PixelFloat>(A_long(c.width - 1), A_long(c.height - 1)).red, float(c.width - 1));
        return;
    }
    try {
        simhost::WriteImage(path, frame, c.placement);
        ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), path + ": " + why);
    }
    EXPECT_THAT(why, testing::HasSubstr("span " + std::to_string(c.placement.originX) + "," +
                                        std::to_string(c.placement.originY) + " to "));
    // The limit is the library's own: where the windows fit in an int, the library refuses the same header.
    const int64_t right = c.placement.originX + c.width - 1, bottom = c.placement.originY + c.height - 1;
    if (c.placement.originX < INT32_MIN) return;
    const Imath::Box2i data({int(c.placement.originX), int(c.placement.originY)}, {int(right), int(bottom)});
    const Imath::Box2i display =
        onPicture ? Imath::Box2i({int(c.placement.displayX), int(c.placement.displayY)},
                                 {int(c.placement.displayX + c.placement.displayWidth - 1),
                                  int(c.placement.displayY + c.placement.displayHeight - 1)})
                  : data;
    Imf::Header header(display, data);
    header.channels().insert("R", Imf::Channel(Imf::FLOAT));
    const std::string direct = dir.path() + "/direct.exr";
    EXPECT_ANY_THROW(Imf::OutputFile(direct.c_str(), header)) << "the library accepts what the writer refuses";
}

INSTANTIATE_TEST_SUITE_P(Frames, ExrWindowRange, testing::ValuesIn(kHoldCases), velloran_test::NameFromWhat<HoldCase>);

// A file reads the channels that hold its colour: its own R, G, B; lower-case r, g, b where they are its only
// colour; the one layer of colour where its channels lie in named layers; its A alone as a matte. Without any
// of them, or with several layers of colour, it is refused, naming its layers or channels and what they hold.
struct ChannelCase {
    const char* what;
    std::vector<std::string> channels;
    std::string error;  // after "PATH: "; empty: read, R = 1, G = 2, B = 3 (times 1/alpha), A as written
    float alpha;
    bool colour = true;  // false: read as black under the alpha
};

void PrintTo(const ChannelCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

const ChannelCase kChannelCases[] = {
    {"one layer of rgba", {"ViewLayer.Combined.R", "ViewLayer.Combined.G", "ViewLayer.Combined.B", "ViewLayer.Combined.A"},
     "", 0.5f},
    {"one layer of rgb beside others", {"depth.Z", "diffuse.B", "diffuse.G", "diffuse.R", "normal.X"}, "", 1.f},
    {"two layers of rgb",
     {"diffuse.R", "diffuse.G", "diffuse.B", "specular.R", "specular.G", "specular.B", "specular.A"},
     "its channels are all in layers, and more than one of them holds R, G and B (its layers: diffuse (B, G, R), "
     "specular (A, B, G, R))",
     0.f},
    {"no layer of rgb", {"depth.Z", "shadow.R", "shadow.G"},
     "its channels are all in layers, and none of them holds R, G and B (its layers: depth (Z), shadow (G, R))", 0.f},
    {"lower-case rgba", {"a", "b", "g", "r"}, "", 0.5f},
    {"lower-case rgb under an upper-case alpha", {"A", "b", "g", "r"}, "", 0.25f},
    {"alpha alone is a matte", {"A"}, "", 0.5f, false},
    {"depth alone", {"Z"}, "it has no R, G, B, Y or A channel to read (its channels: Z)", 0.f},
    {"chroma without luminance", {"BY", "RY"}, "it has no R, G, B, Y or A channel to read (its channels: BY, RY)", 0.f},
    {"depth beside two layers of rgb", {"Z", "diffuse.R", "diffuse.G", "diffuse.B", "specular.R", "specular.G", "specular.B"},
     "more than one of its layers holds R, G and B (its channels: Z, diffuse.B, diffuse.G, diffuse.R, specular.B, "
     "specular.G, specular.R)",
     0.f},
};

// A 3 by 20 float file of those channels, each channel one value: R, G, B (any case) 1, 2, 3; A `alpha`;
// anything else 9.
void WriteChannels(const std::string& path, const std::vector<std::string>& channels, float alpha) {
    const int width = 3, height = 20;
    std::vector<std::vector<float>> planes;
    Imf::Header header(width, height);
    for (const std::string& name : channels) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    Imf::FrameBuffer frame;
    for (const std::string& name : channels) {
        const char last = char(std::toupper(static_cast<unsigned char>(name.back())));
        const float value = last == 'R' ? 1.f : last == 'G' ? 2.f : last == 'B' ? 3.f : last == 'A' ? alpha : 9.f;
        planes.emplace_back(size_t(width * height), value);
        frame.insert(name, Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(planes.back().data()), sizeof(float),
                                      sizeof(float) * width));
    }
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(height);
}

class ExrChannels : public testing::TestWithParam<ChannelCase> {};

TEST_P(ExrChannels, ReadTheOnesOfColourOrAreRefusedNamingThem) {
    const ChannelCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/channels.exr";
    WriteChannels(path, c.channels, c.alpha);
    if (!c.error.empty()) {
        try {
            simhost::ReadImage(path);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), path + ": " + c.error);
        }
        return;
    }
    const SimWorld r = simhost::ReadImage(path);
    for (A_long y = 0; y < r.height(); ++y)
        for (A_long x = 0; x < r.width(); ++x) {
            const PF_PixelFloat p = r.At<PF_PixelFloat>(x, y);
            ASSERT_EQ(p.alpha, c.alpha) << x << "," << y;
            ASSERT_FLOAT_EQ(p.red, c.colour ? 1.f / c.alpha : 0.f);
            ASSERT_FLOAT_EQ(p.green, c.colour ? 2.f / c.alpha : 0.f);
            ASSERT_FLOAT_EQ(p.blue, c.colour ? 3.f / c.alpha : 0.f);
        }
}

INSTANTIATE_TEST_SUITE_P(Files, ExrChannels, testing::ValuesIn(kChannelCases), velloran_test::NameFromWhat<ChannelCase>);

// A file of thousands of layers or channels, none of them colour, is refused in one line of a readable length:
// the list it names is cut after its first hundred characters, saying how long it was.
TEST(ExrFiles, ALongListOfWhatAFileHoldsIsCutInItsRefusal) {
    struct Case {
        const char* what;
        const char* nameFormat;  // of channel number i
        const char* listedFormat;  // how the refusal lists it
        const char* refusal;  // before the list
    };
    for (const Case& c : {Case{"layers", "L%04d.Z", "L%04d (Z)",
                               "its channels are all in layers, and none of them holds R, G and B (its layers: "},
                          Case{"channels", "Z%04d", "Z%04d", "it has no R, G, B, Y or A channel to read (its channels: "}}) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const std::string path = dir.path() + "/many.exr";
        std::vector<std::string> names;
        std::string list;
        for (int i = 0; i < 2000; ++i) {
            char name[32], listed[32];
            std::snprintf(name, sizeof name, c.nameFormat, i);
            std::snprintf(listed, sizeof listed, c.listedFormat, i);
            names.push_back(name);
            list += (i ? ", " : "") + std::string(listed);
        }
        WriteChannels(path, names, 0.f);
        try {
            simhost::ReadImage(path);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), path + ": " + c.refusal + list.substr(0, 100) + "... (" + std::to_string(list.size()) +
                                    " characters))");
        }
    }
}

}  // namespace
