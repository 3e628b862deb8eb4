// Writes a fixed-column file for the benchmark: lines of 100 bytes plus CR LF, made of blocks
// of letters and digits as an extract would have, with a comma in about one line in eight.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kLineLength = 100;

// A fixed seed: every run of the benchmark converts the same bytes.
uint64_t g_state = 0x9E3779B97F4A7C15u;

uint64_t Next() {
    g_state ^= g_state << 13;
    g_state ^= g_state >> 7;
    g_state ^= g_state << 17;
    return g_state;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: %s OUTPUT MEGABYTES\n", argv[0]);
        return 2;
    }
    const long long megabytes = std::atoll(argv[2]);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || megabytes <= 0) {
        std::perror(argv[1]);
        return 1;
    }
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789      ";
    const long long total = megabytes * 1000 * 1000;
    std::vector<char> block;
    block.reserve(1 << 20);
    long long written = 0;
    while (written < total) {
        char line[kLineLength + 2];
        for (int i = 0; i < kLineLength; ++i) line[i] = kAlphabet[Next() % (sizeof kAlphabet - 1)];
        const uint64_t r = Next();
        if (r % 8 == 0)
            line[(r >> 8) % kLineLength] = ',';
        line[kLineLength] = '\r';
        line[kLineLength + 1] = '\n';
        block.insert(block.end(), line, line + sizeof line);
        written += sizeof line;
        if (block.size() >= (1 << 20) - sizeof line || written >= total) {
            if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
                std::perror(argv[1]);
                return 1;
            }
            block.clear();
        }
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
