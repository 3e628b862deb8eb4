// Draws the about box's logo, a column of mosaic tiles with a "T" laid in light tiles, and writes
// it as a baseline JFIF JPEG file and as a C source that embeds the same bytes.
// Usage: tessarin_logo_generator <logo.jpg> <logo_jpeg.c>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kWidth = 81;
constexpr int kHeight = 133;

struct Rgb {
    double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Inside a rectangle with rounded corners of the given radius.
bool InRoundedRect(double x, double y, double left, double top, double w, double h, double r) {
    if (x < left || y < top || x >= left + w || y >= top + h)
        return false;
    const double cx = std::fmin(std::fmax(x, left + r), left + w - r);
    const double cy = std::fmin(std::fmax(y, top + r), top + h - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

constexpr int kColumns = 4;
constexpr int kRows = 8;
constexpr double kTileW = 14, kTileH = 12, kGap = 3, kGridLeft = 8, kGridTop = 8;

// The "T": the whole top row and the two middle columns below it.
bool IsLetterTile(int col, int row) {
    return row == 0 || col == 1 || col == 2;
}

Rgb TileColour(int col, int row) {
    static const Rgb kStones[] = {{0.95, 0.62, 0.18},
                                  {0.85, 0.36, 0.20},
                                  {0.30, 0.70, 0.62},
                                  {0.98, 0.80, 0.30},
                                  {0.22, 0.55, 0.75}};
    if (IsLetterTile(col, row))
        return {0.97, 0.96, 0.92};
    return kStones[(col * 3 + row * 2) % 5];
}

Rgb ColourAt(double x, double y) {
    const Rgb white{1, 1, 1};
    if (!InRoundedRect(x, y, 1, 1, kWidth - 2, kHeight - 2, 8))
        return white;
    Rgb c = Mix({0.05, 0.20, 0.38}, {0.06, 0.38, 0.50}, y / kHeight);
    for (int row = 0; row < kRows; ++row) {
        for (int col = 0; col < kColumns; ++col) {
            const double left = kGridLeft + col * (kTileW + kGap);
            const double top = kGridTop + row * (kTileH + kGap);
            if (!InRoundedRect(x, y, left, top, kTileW, kTileH, 2))
                continue;
            c = TileColour(col, row);
            // A little light from above makes the tiles stand out of the grout.
            const double t = (y - top) / kTileH;
            c = Mix(Mix(c, white, 0.25), Mix(c, {0, 0, 0}, 0.2), t);
        }
    }
    return c;
}

std::vector<unsigned char> Draw() {
    std::vector<unsigned char> pixels(kWidth * kHeight * 3);
    constexpr int kSamples = 4;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Rgb sum{0, 0, 0};
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Rgb c = ColourAt(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples);
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                }
            }
            const double n = kSamples * kSamples;
            unsigned char* p = &pixels[(y * kWidth + x) * 3];
            p[0] = static_cast<unsigned char>(std::lround(sum.r / n * 255));
            p[1] = static_cast<unsigned char>(std::lround(sum.g / n * 255));
            p[2] = static_cast<unsigned char>(std::lround(sum.b / n * 255));
        }
    }
    return pixels;
}

std::vector<unsigned char> Compress(std::vector<unsigned char>& pixels) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);  // a failure here ends the build, which is what we want
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);  // YCbCr with a JFIF header, sequential Huffman: baseline
    jpeg_set_quality(&cinfo, 92, TRUE);
    // No chroma subsampling: the tiles' colour edges stay crisp at this small size.
    cinfo.comp_info[0].h_samp_factor = 1;
    cinfo.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &pixels[cinfo.next_scanline * kWidth * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<unsigned char> jpeg(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return jpeg;
}

bool WriteJpeg(const char* path, const std::vector<unsigned char>& jpeg) {
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(jpeg.data(), 1, jpeg.size(), f) == jpeg.size();
    return std::fclose(f) == 0 && ok;
}

bool WriteSource(const char* path, const std::vector<unsigned char>& jpeg) {
    FILE* f = std::fopen(path, "w");
    if (!f)
        return false;
    std::fprintf(f, "/* Written by tessarin_logo_generator; do not edit. */\n");
    std::fprintf(f, "#include \"logo.h\"\n\nconst unsigned char tessarin_logo_jpeg[] = {");
    for (size_t i = 0; i < jpeg.size(); ++i)
        std::fprintf(f, "%s0x%02x,", i % 16 == 0 ? "\n    " : " ", jpeg[i]);
    std::fprintf(f, "\n};\nconst size_t tessarin_logo_jpeg_size = sizeof tessarin_logo_jpeg;\n");
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <logo.jpg> <logo_jpeg.c>\n", argv[0]);
        return 2;
    }
    std::vector<unsigned char> pixels = Draw();
    const std::vector<unsigned char> jpeg = Compress(pixels);
    if (!WriteJpeg(argv[1], jpeg) || !WriteSource(argv[2], jpeg)) {
        std::perror("tessarin_logo_generator");
        return 1;
    }
    return 0;
}
