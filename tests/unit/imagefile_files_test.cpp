// Image files of either format as files: what is refused before any pixel is read (a FIFO, a device, a file
// that declares far more than it holds, an image over the size limit), every failure of writing one named as an
// error, and the colour each format holds. Then the built-in test frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>
#include <ImfTiledOutputFile.h>
#include <png.h>
#include <zlib.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imagefile_fixtures.h"
#include "simhost/ImageIO.h"
#include "support/CaseNames.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"

namespace {

using imagefile_test::ChildRead;
using imagefile_test::ReadInChild;
using imagefile_test::WriteBytes;
using simhost::PixelDepth;
using simhost::SimWorld;

TEST(ImageFiles, WorldsHoldStraightColourWhileExrFilesHoldPremultipliedColour) {
    testsupport::TempDir dir;
    // Half-transparent pure red: PNG stores it as it stands, EXR as red 0.25 under alpha 0.5.
    SimWorld png(1, 1, PixelDepth::k8);
    png.At<PF_Pixel>(0, 0) = {128, 200, 10, 0};
    simhost::WriteImage(dir.path() + "/half.png", png);
    const PF_Pixel p = simhost::ReadImage(dir.path() + "/half.png").At<PF_Pixel>(0, 0);
    EXPECT_EQ(p.alpha, 128);
    EXPECT_EQ(p.red, 200);
    EXPECT_EQ(p.green, 10);

    SimWorld exr(1, 1, PixelDepth::k32f);
    exr.At<PF_PixelFloat>(0, 0) = {0.5f, 0.5f, 0.f, 0.f};
    const std::string path = dir.path() + "/half.exr";
    simhost::WriteImage(path, exr);
    Imf::InputFile file(path.c_str());
    float stored[4] = {};
    Imf::FrameBuffer frame;
    const char* names[4] = {"A", "R", "G", "B"};
    for (int c = 0; c < 4; ++c)
        frame.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(&stored[c]), sizeof stored, sizeof stored));
    file.setFrameBuffer(frame);
    file.readPixels(0, 0);
    EXPECT_FLOAT_EQ(stored[1], 0.25f);
    const PF_PixelFloat back = simhost::ReadImage(path).At<PF_PixelFloat>(0, 0);
    EXPECT_FLOAT_EQ(back.alpha, 0.5f);
    EXPECT_FLOAT_EQ(back.red, 0.5f);
}

TEST(ImageFiles, UnreadableFilesAreErrorsNamingTheFile) {
    testsupport::TempDir dir;
    const std::string notPng = dir.path() + "/x.png";
    std::FILE* f = std::fopen(notPng.c_str(), "wb");
    std::fputs("not an image", f);
    std::fclose(f);
    for (const std::string& path : {notPng, dir.path() + "/missing.exr", dir.path() + "/x.tiff"}) {
        try {
            simhost::ReadImage(path);
            ADD_FAILURE() << path << " was read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

// A whole PNG of 8-bit RGBA of that size, every pixel the same.
void WritePngImage(const std::string& path, png_uint_32 width, png_uint_32 height, bool interlaced = false) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    std::vector<png_byte> row(size_t(width) * 4, 0x80);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// A PNG of one row whose header, CRC and all, then claims `height` rows: a few hundred bytes that declare an
// image of gigabytes.
void WritePngClaimingRows(const std::string& path, png_uint_32 width, png_uint_32 height, bool interlaced = false) {
    WritePngImage(path, width, 1, interlaced);
    std::string bytes = testsupport::ReadFile(path);
    for (int i = 0; i < 4; ++i) bytes[size_t(20 + i)] = char(height >> (24 - 8 * i));
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17);
    for (int i = 0; i < 4; ++i) bytes[size_t(29 + i)] = char(crc >> (24 - 8 * i));
    WriteBytes(path, bytes);
}

// An EXR's header and table of scan lines for a data window of that size, and none of its pixels.
void WriteExrWithoutPixels(const std::string& path, int width, int height) {
    Imf::Header header(width, height);  // zip: 16 scan lines a chunk
    header.channels().insert("R", Imf::Channel(Imf::FLOAT));
    Imf::OutputFile file(path.c_str(), header);
}

TEST(ImageFiles, SpecialFilesNamedLikeImagesAreRefusedAtOnce) {
    testsupport::TempDir dir;
    const std::string d = dir.path();
    ASSERT_EQ(::mkfifo((d + "/pipe.png").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((d + "/pipe.exr").c_str(), 0644), 0);
    ASSERT_EQ(::symlink((d + "/pipe.png").c_str(), (d + "/link.png").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", (d + "/zeros.exr").c_str()), 0);
    for (const char* name : {"pipe.png", "pipe.exr", "link.png", "zeros.exr"}) {
        const std::string path = d + "/" + name;
        const ChildRead read = ReadInChild(path);
        EXPECT_FALSE(read.hung) << name;
        EXPECT_EQ(read.error, path + ": not a regular file");
    }
}

// Files of a few hundred bytes (or, for EXR, a header and a table of contents) that declare images of
// gigabytes: each is refused without taking memory out of proportion to what it holds.
struct SmallFileCase {
    const char* name;
    std::function<void(const std::string& path)> write;
    const char* message;
};

const SmallFileCase kSmallFiles[] = {
    {"huge.png", [](const std::string& p) { WritePngClaimingRows(p, 16384, 16384); }, "damaged PNG file"},
    {"huge-interlaced.png", [](const std::string& p) { WritePngClaimingRows(p, 16384, 16384, true); },
     "damaged PNG file"},
    {"long-text.png",
     [](const std::string& p) {
         // A text chunk that claims 2 GB, spliced in right after the header chunk of a valid image.
         WritePngImage(p, 1, 1);
         std::string bytes = testsupport::ReadFile(p);
         bytes.insert(33, std::string("\x7f\xff\xff\xf0" "tEXt" "Comment", 15) + '\0' + "a few words");
         WriteBytes(p, bytes);
     },
     "damaged PNG file"},
    {"huge.exr", [](const std::string& p) { WriteExrWithoutPixels(p, 16384, 16384); }, ""},
    {"long-comment.exr",
     [](const std::string& p) {
         // A comment in the header that claims 2 GB.
         Imf::Header header(4, 4);
         header.channels().insert("R", Imf::Channel(Imf::FLOAT));
         header.insert("comment", Imf::StringAttribute("a few words"));
         { Imf::OutputFile file(p.c_str(), header); }
         std::string bytes = testsupport::ReadFile(p);
         const size_t at = bytes.find(std::string("comment\0string\0", 15)) + 15;
         bytes.replace(at, 4, "\xf0\xff\xff\x7f");
         WriteBytes(p, bytes);
     },
     "damaged OpenEXR file"},
    {"overlapping-chunks.exr",
     [](const std::string& p) {
         // Each chunk names itself where the table points, but all of them claim the file's bytes to its end:
         // a few kilobytes that would have the reader allocate a frame of 256 MB before any pixel fails.
         WriteExrWithoutPixels(p, 16384, 1024);
         std::string bytes = testsupport::ReadFile(p);
         const size_t chunks = 1024 / 16, tableAt = bytes.size() - chunks * 8, dataAt = bytes.size();
         const size_t end = dataAt + chunks * 8 + 64;
         bytes.resize(end, '\x55');
         auto put = [&](size_t at, uint64_t value, int length) {
             for (int b = 0; b < length; ++b) bytes[at + size_t(b)] = char(value >> (8 * b));
         };
         for (size_t i = 0; i < chunks; ++i) {
             const size_t at = dataAt + i * 8;
             put(tableAt + i * 8, at, 8);
             put(at, i * 16, 4);               // its first scan line
             put(at + 4, end - at - 8, 4);     // its data: the rest of the file
         }
         WriteBytes(p, bytes);
     },
     "damaged OpenEXR file (chunks of pixels overlap)"},
    {"huge-tiled.exr",
     [](const std::string& p) {
         Imf::Header header(16384, 16384);
         header.channels().insert("R", Imf::Channel(Imf::FLOAT));
         header.setTileDescription(Imf::TileDescription(1024, 1024));
         Imf::TiledOutputFile file(p.c_str(), header);
     },
     ""},
};

void PrintTo(const SmallFileCase& c, std::ostream* os) { *os << c.name; }

class SmallFileDeclaringAHugeImage : public testing::TestWithParam<SmallFileCase> {};

TEST_P(SmallFileDeclaringAHugeImage, IsRefusedWithinAHundredMegabytes) {
    const SmallFileCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/" + c.name;
    c.write(path);
    const ChildRead read = ReadInChild(path);
    EXPECT_FALSE(read.hung);
    EXPECT_THAT(read.error, testing::StartsWith(path + ": " + c.message));
    EXPECT_LT(read.peakGrowthKb, 100 * 1024) << read.error;
}

INSTANTIATE_TEST_SUITE_P(Files, SmallFileDeclaringAHugeImage, testing::ValuesIn(kSmallFiles),
                         [](const testing::TestParamInfo<SmallFileCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(ImageFiles, AnImageWiderOrTallerThanTheLimitIsRefusedNamingTheLimit) {
    testsupport::TempDir dir;
    const A_long limit = simhost::kMaxImageSide;
    const std::string limitText = " pixels is larger than this tool accepts (at most " + std::to_string(limit) +
                                  " pixels a side)";
    const std::string edge = dir.path() + "/edge.png";
    WritePngImage(edge, png_uint_32(limit), 1);
    EXPECT_EQ(simhost::ReadImage(edge).width(), limit);

    struct Case {
        std::string name;
        int width, height;
    };
    for (const Case& c : {Case{"wide.png", limit + 1, 1}, Case{"tall.png", 1, 20000}, Case{"wide.exr", limit + 1, 1},
                          Case{"tall.exr", 1, 20000}}) {
        const std::string path = dir.path() + "/" + c.name;
        if (c.name.find(".png") != std::string::npos) {
            WritePngImage(path, png_uint_32(c.width), png_uint_32(c.height));
        } else {
            WriteExrWithoutPixels(path, c.width, c.height);
        }
        try {
            simhost::ReadImage(path);
            ADD_FAILURE() << c.name << " was read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), path + ": " + std::to_string(c.width) + "x" + std::to_string(c.height) + limitText);
        }
    }
}

// What writing a file came to in a child process that `prepare` has set up first: the error, empty when it was
// written, or what `prepare` said when it could not set the child up.
std::string WriteInChild(const std::string& path, const SimWorld& world, const std::function<std::string()>& prepare) {
    testsupport::ChildCommand command;
    command.what = "writing " + path + " in a child";
    command.body = [&] {
        std::string error = prepare();
        if (error.empty()) {
            try {
                simhost::WriteImage(path, world);
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        return ::write(1, error.data(), error.size()) < 0 ? 2 : 0;
    };
    return testsupport::RunChild(std::move(command)).stdoutText;
}

// WriteInChild in a child limited to `limitBytes` of file size (SIGXFSZ ignored, so the write fails with an
// error instead of ending the process).
std::string WriteInChildLimitedTo(const std::string& path, const SimWorld& world, rlim_t limitBytes) {
    return WriteInChild(path, world, [limitBytes] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limitBytes, limitBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return std::string();
    });
}

// A file that cannot take all of the image is an error naming it, whether the limit comes early or at its very
// last byte (for EXR, that byte belongs to what the library writes only as its file object is destroyed).
struct LimitCase {
    const char* what;
    const char* name;
    int bytesShort;  // below the whole file's size; 0: half of it
};

void PrintTo(const LimitCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

const LimitCase kLimitCases[] = {
    {"exr one byte short", "out.exr", 1},
    {"exr half", "out.exr", 0},
    {"png one byte short", "out.png", 1},
    {"png half", "out.png", 0},
};

class WriteBeyondTheSizeLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(WriteBeyondTheSizeLimit, IsAnErrorNamingTheFile) {
    const LimitCase& c = GetParam();
    testsupport::TempDir dir;
    SimWorld world(96, 96, PixelDepth::k32f);
    for (A_long y = 0; y < 96; ++y)
        for (A_long x = 0; x < 96; ++x) world.SetFloat(x, y, {1.f, float(x * 37 % 101) / 101.f, float(y) / 96.f, 0.3f});
    const std::string path = dir.path() + "/" + c.name;
    ASSERT_EQ(WriteInChildLimitedTo(path, world, RLIM_INFINITY), "");
    const rlim_t size = rlim_t(testsupport::ReadFile(path).size());
    std::remove(path.c_str());
    EXPECT_EQ(WriteInChildLimitedTo(path, world, c.bytesShort ? size - rlim_t(c.bytesShort) : size / 2),
              path + ": write failed (File too large)");
}

INSTANTIATE_TEST_SUITE_P(Files, WriteBeyondTheSizeLimit, testing::ValuesIn(kLimitCases), velloran_test::NameFromWhat<LimitCase>);

// The filter below reads system call numbers, which only mean what this build's headers say on the
// architecture the build is for.
#if defined(__x86_64__)
constexpr unsigned kThisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kThisArchitecture = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr unsigned kThisArchitecture = AUDIT_ARCH_I386;
#else
#error "the seccomp filter of the write-failure tests needs this architecture's AUDIT_ARCH value"
#endif

// WriteInChild in a child in which one system call on the file fails with EIO, as a storage that fails only when
// the writer flushes the file or closes it does.
std::string WriteInChildFailing(const std::string& path, const SimWorld& world, long failingCall) {
    return WriteInChild(path, world, [failingCall] {
        // The descriptor the writer's open will get: the lowest free one.
        const int next = ::dup(0);
        ::close(next);
        sock_filter program[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kThisArchitecture, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(failingCall), 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(next), 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
            return std::string("cannot install the filter: ") + std::strerror(errno);
        return std::string();
    });
}

// Every row written, a failure to put the file on the storage (fsync) or to close it is still a failed write.
struct FinishCase {
    const char* what;
    const char* name;
    long call;
};

void PrintTo(const FinishCase& c, std::ostream* os) { velloran_test::PrintCase(c.what, os); }

const FinishCase kFinishCases[] = {
    {"exr flush fails", "out.exr", SYS_fsync},
    {"exr close fails", "out.exr", SYS_close},
    {"png flush fails", "out.png", SYS_fsync},
    {"png close fails", "out.png", SYS_close},
};

class WriteFailingAtTheEnd : public testing::TestWithParam<FinishCase> {};

TEST_P(WriteFailingAtTheEnd, IsAnErrorNamingTheFile) {
    const FinishCase& c = GetParam();
    testsupport::TempDir dir;
    SimWorld world(40, 40, PixelDepth::k32f);
    for (A_long y = 0; y < 40; ++y)
        for (A_long x = 0; x < 40; ++x) world.SetFloat(x, y, {1.f, float(x) / 40.f, float(y) / 40.f, 0.3f});
    const std::string path = dir.path() + "/" + c.name;
    EXPECT_EQ(WriteInChildFailing(path, world, c.call), path + ": write failed (Input/output error)");
}

INSTANTIATE_TEST_SUITE_P(Files, WriteFailingAtTheEnd, testing::ValuesIn(kFinishCases),
                         velloran_test::NameFromWhat<FinishCase>);

TEST(TestScene, IsDarkWithAFewSpotsFarAboveWhiteAndTheSameEveryTime) {
    SimWorld a = simhost::MakeTestScene(64, 48, PixelDepth::k32f);
    SimWorld b = simhost::MakeTestScene(64, 48, PixelDepth::k32f);
    int bright = 0, dark = 0;
    for (A_long y = 0; y < 48; ++y)
        for (A_long x = 0; x < 64; ++x) {
            const PF_PixelFloat p = a.At<PF_PixelFloat>(x, y);
            ASSERT_EQ(std::memcmp(&p, &b.At<PF_PixelFloat>(x, y), sizeof p), 0);
            EXPECT_EQ(p.alpha, 1.f);
            if (std::max({p.red, p.green, p.blue}) > 4.f) ++bright;
            if (std::max({p.red, p.green, p.blue}) < 0.1f) ++dark;
        }
    EXPECT_EQ(bright, 3 * 9) << "three 3x3 spots";
    EXPECT_GT(dark, 64 * 48 * 9 / 10);
}

}  // namespace
