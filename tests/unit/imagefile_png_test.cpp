// PNG files in and out of host worlds: depths, colour types, interlacing.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "simhost/ImageIO.h"
#include "support/CaseNames.h"
#include "support/TempHome.h"

namespace {

using simhost::PixelDepth;
using simhost::SimWorld;

// Writes a 7 by 5 eight-bit world and reads it back, expecting the depth, the size and every pixel
// byte unchanged.
TEST(PngFiles, An8BitPngComesBackExactly) {
    testsupport::TempDir dir;
    SimWorld w(7, 5, PixelDepth::k8, 8);
    for (A_long y = 0; y < 5; ++y)
        for (A_long x = 0; x < 7; ++x) w.At<PF_Pixel>(x, y) = {255, A_u_char(x * 30), A_u_char(y * 50), A_u_char(x + y)};
    const std::string path = dir.path() + "/a.png";
    simhost::WriteImage(path, w);
    SimWorld r = simhost::ReadImage(path);
    ASSERT_EQ(r.depth(), PixelDepth::k8);
    ASSERT_EQ(r.width(), 7);
    ASSERT_EQ(r.height(), 5);
    for (A_long y = 0; y < 5; ++y)
        for (A_long x = 0; x < 7; ++x) ASSERT_EQ(std::memcmp(&r.At<PF_Pixel>(x, y), &w.At<PF_Pixel>(x, y), 4), 0);
}

// A 16-bit RGB file with no alpha channel reads into a float world, with each sample divided by
// 65535 and alpha set to 1.
TEST(PngFiles, A16BitPngBecomesAFloatWorld) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/deep.png";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        // Two pixels on one row with three 16-bit samples each, so the row below holds 2 * 3 * 2 =
        // 12 bytes.
        png_set_IHDR(png, info, 2, 1, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // Big-endian samples: (65535, 32768, 1) and (0, 256, 65534).
        png_byte row[12] = {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFE};
        png_write_row(png, row);
        png_write_end(png, nullptr);
        // The write struct is destroyed before the FILE is closed, so libpng is done with the
        // stream when fclose runs.
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
    }
    SimWorld r = simhost::ReadImage(path);
    ASSERT_EQ(r.depth(), PixelDepth::k32f);
    const PF_PixelFloat a = r.At<PF_PixelFloat>(0, 0), b = r.At<PF_PixelFloat>(1, 0);
    EXPECT_FLOAT_EQ(a.alpha, 1.f);
    EXPECT_FLOAT_EQ(a.red, 1.f);
    // 32768 reads as 32768 / 65535, just over one half, and not as exactly 0.5.
    EXPECT_FLOAT_EQ(a.green, 32768.f / 65535.f);
    EXPECT_FLOAT_EQ(a.blue, 1.f / 65535.f);
    EXPECT_FLOAT_EQ(b.red, 0.f);
    EXPECT_FLOAT_EQ(b.green, 256.f / 65535.f);
    EXPECT_FLOAT_EQ(b.blue, 65534.f / 65535.f);
}

TEST(PngFiles, AnInterlacedPngReadsAsTheSameImage) {
    // Odd sizes, so that some passes of the interlacing hold few pixels or none on some rows.
    testsupport::TempDir dir;
    const png_uint_32 width = 13, height = 11;
    // Gives the expected colour of each pixel, used both to write the file and to check the read;
    // alpha is 255 because an RGB file has none.
    auto pixel = [](png_uint_32 x, png_uint_32 y) { return PF_Pixel{255, A_u_char(x * 19), A_u_char(y * 23), 7}; };
    const std::string path = dir.path() + "/adam7.png";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Each row's bytes live in rows for the whole write, so the pointers collected below stay
    // valid; png_write_image takes whole rows and makes the seven Adam7 passes from them.
    std::vector<std::vector<png_byte>> rows(height);
    std::vector<png_bytep> pointers;
    for (png_uint_32 y = 0; y < height; ++y) {
        for (png_uint_32 x = 0; x < width; ++x) {
            const PF_Pixel p = pixel(x, y);
            rows[y].insert(rows[y].end(), {p.red, p.green, p.blue});
        }
        pointers.push_back(rows[y].data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);

    SimWorld r = simhost::ReadImage(path);
    ASSERT_EQ(r.width(), A_long(width));
    ASSERT_EQ(r.height(), A_long(height));
    for (png_uint_32 y = 0; y < height; ++y)
        for (png_uint_32 x = 0; x < width; ++x) {
            const PF_Pixel expected = pixel(x, y);
            // Streaming x and y names the first pixel that differs.
            ASSERT_EQ(std::memcmp(&r.At<PF_Pixel>(A_long(x), A_long(y)), &expected, 4), 0) << x << "," << y;
        }
}

// PNG keeps the steps of a faint gradient in a float frame (16 bits a channel); an 8-bit frame stays 8-bit.
TEST(PngFiles, APngOfAFloatFrameHasSixteenBitsAChannel) {
    testsupport::TempDir dir;
    const A_long width = 64;
    SimWorld faint(width, 1, PixelDepth::k32f);
    // Red steps by 1 / 65535 per column, one 16-bit step each; in 8 bits every step up to 63 /
    // 65535 * 255 ≈ 0.25 would round to 0.
    for (A_long x = 0; x < width; ++x) faint.At<PF_PixelFloat>(x, 0) = {1.f, float(x) / 65535.f, 0.5f, 1.f};
    const std::string deep = dir.path() + "/faint.png";
    simhost::WriteImage(deep, faint);
    // Byte 24 is the IHDR bit depth: it follows 8 signature bytes, then 4 of chunk length, 4 of
    // chunk type, 4 of width and 4 of height.
    EXPECT_EQ(int(static_cast<unsigned char>(testsupport::ReadFile(deep)[24])), 16) << "bit depth in the header";
    const SimWorld back = simhost::ReadImage(deep);
    ASSERT_EQ(back.depth(), PixelDepth::k32f);
    for (A_long x = 0; x < width; ++x) {
        const PF_PixelFloat p = back.At<PF_PixelFloat>(x, 0);
        ASSERT_FLOAT_EQ(p.red, float(x) / 65535.f) << x;
        // The test expects green 0.5 to be stored as the 16-bit value 32768, so it reads back as
        // 32768 / 65535.
        ASSERT_FLOAT_EQ(p.green, 32768.f / 65535.f) << x;
        ASSERT_EQ(p.alpha, 1.f);
    }
    // Only the file's depth is checked here, so the pixels are left as the world starts them.
    SimWorld eight(2, 1, PixelDepth::k8);
    const std::string shallow = dir.path() + "/eight.png";
    simhost::WriteImage(shallow, eight);
    EXPECT_EQ(int(static_cast<unsigned char>(testsupport::ReadFile(shallow)[24])), 8);
    EXPECT_EQ(simhost::ReadImage(shallow).depth(), PixelDepth::k8);
}

// PNGs of every colour type without an alpha channel of their own but with a transparent colour (tRNS), and
// grey with alpha, become RGBA: the transparent colour reads with alpha 0, every other pixel as it is.
struct PngColourCase {
    const char* what;
    // Passed straight to png_set_IHDR.
    int colorType, bitDepth;
    // Samples of a row of three pixels as the file stores them (before packing or big-endian order).
    std::vector<int> samples;
    std::vector<int> transparent;  // the tRNS entry: grey, or red, green, blue, or a palette's alphas
    PF_Pixel expected[3];          // read back in 8 bits (16-bit files: the high byte)
};

// Lets gtest print a failing case by its what rather than by its raw bytes.
void PrintTo(const PngColourCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

// Each case holds a near miss. The 8-bit RGB third pixel differs from the transparent colour by
// one in blue and stays opaque. In the 16-bit case, 0x3001 differs only in its low byte, so it
// stays opaque even though its high bytes match. 2-bit greys scale by 0x55, so 1, 3 and 2 read as
// 0x55, 0xFF and 0xAA. The palette's two alphas cover entries 0 and 1, which leaves entry 2
// opaque.
const PngColourCase kPngColourCases[] = {
    {"rgb with a transparent colour", PNG_COLOR_TYPE_RGB, 8, {10, 20, 30, 40, 50, 60, 10, 20, 31}, {10, 20, 30},
     {{0, 10, 20, 30}, {255, 40, 50, 60}, {255, 10, 20, 31}}},
    {"16-bit rgb with a transparent colour", PNG_COLOR_TYPE_RGB, 16,
     {0x1000, 0x2000, 0x3000, 0xFFFF, 0, 0x8000, 0x1000, 0x2000, 0x3001}, {0x1000, 0x2000, 0x3000},
     {{0, 0x10, 0x20, 0x30}, {255, 0xFF, 0, 0x80}, {255, 0x10, 0x20, 0x30}}},
    {"grey with a transparent grey", PNG_COLOR_TYPE_GRAY, 8, {7, 200, 8}, {7},
     {{0, 7, 7, 7}, {255, 200, 200, 200}, {255, 8, 8, 8}}},
    {"2-bit grey with a transparent grey", PNG_COLOR_TYPE_GRAY, 2, {1, 3, 2}, {1},
     {{0, 0x55, 0x55, 0x55}, {255, 255, 255, 255}, {255, 0xAA, 0xAA, 0xAA}}},
    {"palette with alphas", PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2}, {0, 128},
     {{0, 255, 0, 0}, {128, 0, 255, 0}, {255, 0, 0, 255}}},
    {"grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, {9, 0, 100, 128, 250, 255}, {},
     {{0, 9, 9, 9}, {128, 100, 100, 100}, {255, 250, 250, 250}}},
    {"16-bit grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0x0900, 0, 0x6400, 0x8000, 0xFA00, 0xFFFF}, {},
     {{0, 9, 9, 9}, {128, 100, 100, 100}, {255, 250, 250, 250}}},
};

// Parameterised over kPngColourCases; each case writes and reads a file of its own.
class PngColourTypes : public testing::TestWithParam<PngColourCase> {};

TEST_P(PngColourTypes, ReadAsRgbaWithTheirTransparency) {
    const PngColourCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/colour.png";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 3, 1, c.bitDepth, c.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // A palette file takes its PLTE before tRNS, whose entries here are one-byte alphas for the
    // palette indices in order.
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
        const png_color palette[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        png_set_PLTE(png, info, palette, 3);
        std::vector<png_byte> alphas(c.transparent.begin(), c.transparent.end());
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    } else if (!c.transparent.empty()) {
        // Zeroed, so only the fields of this colour type carry the transparent colour: grey uses
        // gray, and the RGB cases use red, green and blue.
        png_color_16 colour{};
        if (c.colorType == PNG_COLOR_TYPE_GRAY) {
            colour.gray = png_uint_16(c.transparent[0]);
        } else {
            colour.red = png_uint_16(c.transparent[0]);
            colour.green = png_uint_16(c.transparent[1]);
            colour.blue = png_uint_16(c.transparent[2]);
        }
        // This is the colour form of tRNS, with no alpha array and a count of 0.
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    std::vector<png_byte> row;
    // Samples below 8 bits pack into one byte from its top bits: for 2 bits, 1, 3 and 2 shift by
    // 6, 4 and 2 to give 0x40 | 0x30 | 0x08 = 0x78.
    if (c.bitDepth < 8) {
        row.assign(1, 0);
        for (size_t i = 0; i < c.samples.size(); ++i)
            row[0] = png_byte(row[0] | c.samples[i] << (8 - c.bitDepth * int(i + 1)));
    } else {
        for (const int v : c.samples) {
            // 16-bit samples are written big-endian, high byte first.
            if (c.bitDepth == 16) row.push_back(png_byte(v >> 8));
            row.push_back(png_byte(v & 0xFF));
        }
    }
    png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);

    const SimWorld r = simhost::ReadImage(path);
    ASSERT_EQ(r.width(), 3);
    for (A_long x = 0; x < 3; ++x) {
        const PF_Pixel& e = c.expected[x];
        // 16-bit files read as float worlds; scaling by 65535, rounding and keeping the high byte
        // recovers the 8-bit expectation, e.g. 0x8000 gives 32768 >> 8 = 0x80.
        if (c.bitDepth == 16) {
            const PF_PixelFloat p = r.At<PF_PixelFloat>(x, 0);
            EXPECT_EQ(int(p.alpha * 65535.f + 0.5f) >> 8, e.alpha) << x;
            EXPECT_EQ(int(p.red * 65535.f + 0.5f) >> 8, e.red) << x;
            EXPECT_EQ(int(p.green * 65535.f + 0.5f) >> 8, e.green) << x;
            EXPECT_EQ(int(p.blue * 65535.f + 0.5f) >> 8, e.blue) << x;
        } else {
            const PF_Pixel& p = r.At<PF_Pixel>(x, 0);
            EXPECT_EQ(int(p.alpha), e.alpha) << x;
            EXPECT_EQ(int(p.red), e.red) << x;
            EXPECT_EQ(int(p.green), e.green) << x;
            EXPECT_EQ(int(p.blue), e.blue) << x;
        }
    }
}

// Makes one test per entry of kPngColourCases, each named by velloran_test::NameFromWhat.
INSTANTIATE_TEST_SUITE_P(Files, PngColourTypes, testing::ValuesIn(kPngColourCases),
                         velloran_test::NameFromWhat<PngColourCase>);

}  // namespace
