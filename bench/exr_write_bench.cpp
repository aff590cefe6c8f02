// How long writing a 3840x2160 32-bit float frame as an OpenEXR file takes (zip, as the tool writes it), with
// OpenEXR compressing on the calling thread alone and then on every core, as velloran-render has it. Each
// figure is the median of a few writes into a file in FOLDER (default: the system's temporary folder).
// The frame is a glow's: light falling off smoothly around a few points, so that every pixel's float differs
// from its neighbours' in its low bits and compresses as a rendered frame does, not as a flat test scene.
//     velloran-exr-write-bench [FOLDER] [--repeats N]
#include <ImfThreading.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "simhost/ImageIO.h"

namespace {

simhost::SimWorld GlowFrame(A_long width, A_long height) {
    struct Light {
        float x, y, r, g, b;
    };
    const Light lights[] = {{0.25f, 0.3f, 12.f, 12.f, 12.f}, {0.55f, 0.25f, 16.f, 6.f, 2.f}, {0.8f, 0.45f, 3.f, 6.f, 20.f}};
    simhost::SimWorld frame(width, height, simhost::PixelDepth::k32f);
    for (A_long y = 0; y < height; ++y) {
        PF_PixelFloat* row = frame.Row<PF_PixelFloat>(y);
        for (A_long x = 0; x < width; ++x) {
            PF_PixelFloat p{1.f, 0.02f, 0.025f, 0.04f};
            for (const Light& l : lights) {
                const float dx = float(x) - l.x * float(width), dy = float(y) - l.y * float(height);
                const float falloff = 400.f / (400.f + dx * dx + dy * dy);
                p.red += l.r * falloff;
                p.green += l.g * falloff;
                p.blue += l.b * falloff;
            }
            row[x] = p;
        }
    }
    return frame;
}

double MedianWriteSeconds(const std::string& path, const simhost::SimWorld& frame, int repeats) {
    std::vector<double> seconds;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        simhost::WriteImage(path, frame);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = std::filesystem::temp_directory_path().string();
    int repeats = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--repeats" && i + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++i]));
        } else if (!a.empty() && a[0] != '-') {
            folder = a;
        } else {
            std::fprintf(stderr, "usage: %s [FOLDER] [--repeats N]\n", argv[0]);
            return 2;
        }
    }
    const std::string path = folder + "/velloran-exr-write-bench-" + std::to_string(::getpid()) + ".exr";
    try {
        const simhost::SimWorld frame = GlowFrame(3840, 2160);
        Imf::setGlobalThreadCount(0);  // the library's own default: the calling thread alone
        const double one = MedianWriteSeconds(path, frame, repeats);
        simhost::UseEveryCoreForImageFiles();
        const double all = MedianWriteSeconds(path, frame, repeats);
        const auto bytes = std::filesystem::file_size(path);
        std::filesystem::remove(path);
        std::printf("3840x2160 32-bit float RGBA, zip, %.1f MB; median of %d writes\n", double(bytes) / 1e6, repeats);
        std::printf("one thread:         %.2f s\n", one);
        std::printf("every core (%2d):    %.2f s\n", Imf::globalThreadCount(), all);
        return 0;
    } catch (const std::exception& e) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        std::fprintf(stderr, "velloran-exr-write-bench: %s\n", e.what());
        return 1;
    }
}
