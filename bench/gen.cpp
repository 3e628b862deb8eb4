// Writes a fixed-column file for the benchmark: lines of 100 bytes plus CR LF, made of blocks
// of letters and digits as an extract would have, with a comma in about one line in eight.
// With "utf8", lines of 100 characters in UTF-8 instead, about one five-column piece in five
// holding a letter of Latin-1 beyond ASCII (two bytes), so that iconv makes Latin-1 and EBCDIC
// of it with the same layout.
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
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "utf8")) {
        std::fprintf(stderr, "Usage: %s OUTPUT MEGABYTES [utf8]\n", argv[0]);
        return 2;
    }
    const bool utf8 = argc == 4;
    static const char* const kAccented[] = {"\xC3\xA9", "\xC3\xBC", "\xC3\x85", "\xC2\xB0"};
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
        if (utf8) {
            const size_t before = block.size();
            for (int piece = 0; piece < kLineLength / 5; ++piece) {
                const uint64_t p = Next();
                const int accented = p % 5 == 0 ? static_cast<int>((p >> 8) % 5) : -1;
                for (int i = 0; i < 5; ++i) {
                    const char* c = kAccented[(p >> 16) % 4];
                    if (i == accented)
                        block.insert(block.end(), c, c + 2);
                    else
                        block.push_back(line[piece * 5 + i]);
                }
            }
            block.insert(block.end(), line + kLineLength, line + sizeof line);
            written += static_cast<long long>(block.size() - before);
        } else {
            block.insert(block.end(), line, line + sizeof line);
            written += sizeof line;
        }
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
