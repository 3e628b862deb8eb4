// Serves a byte string through the raw-read seam in chunks of varying size, so the line reader's
// block handling meets lines cut at every possible place.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "line_file.h"
#include "os_file.h"

namespace fuzz_source {

struct State {
    std::string bytes;
    size_t offset = 0;
    uint32_t rng = 1;
    uint8_t pattern = 0;
    bool interrupt_next = false;
};

inline State& Current() {
    static State state;
    return state;
}

inline uint32_t Next(State& s) {
    // xorshift32: cheap and deterministic for one input.
    s.rng ^= s.rng << 13;
    s.rng ^= s.rng >> 17;
    s.rng ^= s.rng << 5;
    return s.rng;
}

inline ssize_t Read(int, void* buf, size_t count) {
    State& s = Current();
    if (s.offset >= s.bytes.size())
        return 0;
    // Every so often a read is interrupted before it takes anything.
    if ((s.pattern & 0x40) && (Next(s) % 7 == 0)) {
        errno = EINTR;
        return -1;
    }
    size_t chunk;
    switch (s.pattern & 0x3) {
        case 0:
            chunk = count;
            break;  // as much as asked
        case 1:
            chunk = 1;
            break;  // byte by byte
        case 2:
            chunk = 1 + Next(s) % 17;
            break;  // small, uneven
        default:
            chunk = 1 + Next(s) % 70000;
            break;  // large, uneven
    }
    if (chunk > count)
        chunk = count;
    if (chunk > s.bytes.size() - s.offset)
        chunk = s.bytes.size() - s.offset;
    std::memcpy(buf, s.bytes.data() + s.offset, chunk);
    s.offset += chunk;
    return static_cast<ssize_t>(chunk);
}

// Takes the first byte of the fuzz data as the chunk pattern: bits 0-1 the chunk sizes, bit 6
// interrupted reads. With bits 7, 5 and 4 all set the rest is repeated past one read block, so
// lines longer than a block and refills in mid-line occur; such inputs are read in large chunks
// only, to keep runs fast.
inline void Load(const uint8_t* data, size_t size, bool allow_growth = true) {
    State& s = Current();
    s = State{};
    if (size == 0)
        return;
    s.pattern = data[0];
    s.rng = 0x9E3779B9u ^ data[0];
    s.bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    if (allow_growth && (s.pattern & 0xB0) == 0xB0 && !s.bytes.empty()) {
        s.pattern |= 0x3;
        const size_t target = tessarin::LineReader::kBlockSize + 4099;
        std::string grown;
        grown.reserve(target);
        while (grown.size() < target) grown += s.bytes;
        grown.resize(target);
        s.bytes = std::move(grown);
    }
}

// Frees what Load took, so that a run ends with as many frees as allocations and libFuzzer does
// not stop to look for a leak after every input.
inline void Release() {
    Current() = State{};
}

}  // namespace fuzz_source
