#include "simhost/PngFile.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "simhost/ImageFileAccess.h"
#include "simhost/ImageIO.h"

namespace simhost {

namespace {

using imagefile::Fail;

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
// A stdio stream that closes itself. Made from a descriptor, it owns the descriptor from then on.
class File : public std::unique_ptr<FILE, FileCloser> {
public:
    explicit File(FILE* f) : unique_ptr(f) {}
    File(int fd, const char* mode) : unique_ptr(::fdopen(fd, mode)) {
        if (!get()) ::close(fd);
    }
};

// No chunk the reader keeps needs more than a palette's worth of memory, nor more than a few of them.
constexpr png_alloc_size_t kPngChunkBytesMax = 64 * 1024;
constexpr png_uint_32 kPngChunkCountMax = 16;

// libpng reports errors by longjmp; turn them into a C++ error once back outside its frames.
void PngError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text) *text = message ? message : "libpng error";
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep bytes, png_size_t count) {
    if (!static_cast<imagefile::FileSink*>(png_get_io_ptr(png))->Write(bytes, count)) png_error(png, "write failed");
}
void PngFlush(png_structp) {}

}  // namespace

void WritePngInto(int fd, const std::string& path, const SimWorld& world) {
    const A_long width = world.width(), height = world.height();
    if (width <= 0 || height <= 0) Fail(path, "empty image");
    const bool sixteen = world.depth() != PixelDepth::k8;
    const int bits = sixteen ? 16 : 8;
    std::vector<png_byte> row(size_t(width) * 4 * (sixteen ? 2 : 1));
    imagefile::FileSink sink(fd, path);
    std::string error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    if (!png) Fail(path, "out of memory");
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (sink.Failed()) throw std::runtime_error(sink.Error());
        Fail(path, error);
    }
    if (!info) png_error(png, "out of memory");
    png_set_write_fn(png, &sink, PngWrite, PngFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bits, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            const PF_PixelFloat p = world.GetFloat(x, y);
            const float channels[4] = {p.red, p.green, p.blue, p.alpha};
            for (int c = 0; c < 4; ++c) {
                const float v = channels[c] > 0.f ? std::min(channels[c], 1.f) : 0.f;  // NaN too goes to 0
                const size_t at = size_t(x) * 4 + size_t(c);
                if (sixteen) {
                    const long level = std::lround(v * 65535.f);  // PNG's samples are big-endian
                    row[at * 2] = png_byte(level >> 8);
                    row[at * 2 + 1] = png_byte(level & 0xFF);
                } else {
                    row[at] = png_byte(std::lround(v * 255.f));
                }
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    sink.Finish();
}

SimWorld ReadPng(const std::string& path) {
    File file(imagefile::OpenForReading(path), "rb");
    if (!file) Fail(path, std::string("cannot open (") + std::strerror(errno) + ")");
    png_byte signature[8];
    if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) Fail(path, "not a PNG file");

    std::string error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    if (!png) Fail(path, "out of memory");
    png_infop info = png_create_info_struct(png);
    // Each row gets its own buffer only when libpng is about to fill it, so a file that declares a huge image
    // but holds little data fails at its first missing row, not after the whole image has been allocated.
    std::vector<std::unique_ptr<png_byte[]>> rows;
    png_uint_32 width = 0, height = 0;
    int depth = 8;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        Fail(path, "damaged PNG file (" + error + ")");
    }
    if (!info) png_error(png, "out of memory");
    png_init_io(png, file.get());
    png_set_sig_bytes(png, 8);
    // Only the image itself is read: text, profiles and the like are skipped unread, and no chunk, whatever
    // length it declares, may claim more than a palette-sized buffer or two.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, kPngChunkBytesMax);
    png_set_chunk_cache_max(png, kPngChunkCountMax);
    // libpng's own width and height limits stay above the tool's: it would refuse a larger image only as
    // "Invalid IHDR data", and nothing sized by the image is allocated before the check below.
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    if (width > png_uint_32(kMaxImageSide) || height > png_uint_32(kMaxImageSide)) {
        png_destroy_read_struct(&png, &info, nullptr);
        Fail(path, imagefile::TooLarge(width, height));
    }
    depth = png_get_bit_depth(png, info);
    const int colorType = png_get_color_type(png, info);
    // Everything becomes RGBA with 8 or 16 bits per channel, 16-bit samples in host byte order.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (depth < 8) png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA)) png_set_add_alpha(png, depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    if (depth == 16) png_set_swap(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    depth = depth == 16 ? 16 : 8;
    const size_t rowBytes = png_get_rowbytes(png, info);
    rows.resize(height);
    // An interlaced image visits every row in every pass; a row that has no pixels in a pass is passed as
    // null, which libpng leaves alone, so a row is allocated only once its first pixels arrive.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_bytep row = nullptr;
            if (passes == 1 || PNG_ROW_IN_INTERLACE_PASS(y, pass)) {
                if (!rows[y]) rows[y] = std::make_unique<png_byte[]>(rowBytes);
                row = rows[y].get();
            }
            png_read_row(png, row, nullptr);
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    if (depth == 8) {
        SimWorld world(A_long(width), A_long(height), PixelDepth::k8);
        for (png_uint_32 y = 0; y < height; ++y) {
            const png_byte* src = rows[y].get();
            PF_Pixel* dst = world.Row<PF_Pixel>(A_long(y));
            for (png_uint_32 x = 0; x < width; ++x, src += 4) {
                dst[x] = {src[3], src[0], src[1], src[2]};
            }
            rows[y].reset();
        }
        return world;
    }
    SimWorld world(A_long(width), A_long(height), PixelDepth::k32f);
    for (png_uint_32 y = 0; y < height; ++y) {
        const auto* src = reinterpret_cast<const uint16_t*>(rows[y].get());
        PF_PixelFloat* dst = world.Row<PF_PixelFloat>(A_long(y));
        for (png_uint_32 x = 0; x < width; ++x, src += 4) {
            dst[x] = {src[3] / 65535.f, src[0] / 65535.f, src[1] / 65535.f, src[2] / 65535.f};
        }
        rows[y].reset();
    }
    return world;
}

}  // namespace simhost
