// Serves a byte string as a reader's byte source in chunks of varying size, so the line reader's
// block handling meets lines cut at every possible place.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "byte_stream.h"
#include "line_file.h"

namespace fuzz_source {

struct State {
    std::string bytes;
    size_t offset = 0;
    uint32_t seed = 1;
    uint32_t rng = 1;
    uint8_t pattern = 0;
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

inline ssize_t Read(void* buf, size_t count) {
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

// The loaded bytes, for a reader to read from.
class Source final : public tessarin::ByteSource {
  public:
    ssize_t Read(void* buf, size_t count) override { return fuzz_source::Read(buf, count); }
};

inline Source& Bytes() {
    static Source source;
    return source;
}

// Where a grown input ends: past one read block of the line reader.
inline constexpr size_t kGrownSize = tessarin::LineReader::kBlockSize + 4099;
// How much of a grown input, at its end, is the text repeated: the stretch around the block's
// end, where the reader's buffer is full and the line it holds is moved or the buffer grown.
inline constexpr size_t kRepeatedBytes = 8195;

// Takes the first byte of the fuzz data as the chunk pattern: bits 0-1 the chunk sizes, bit 6
// interrupted reads. With bits 7, 5 and 4 all set the input grows past one read block: the text,
// a run of '.' (no line end) and the text again and again over the block's end, so that lines
// longer than a block and refills in mid-line at the block's end occur without thousands of
// lines that only repeat; such inputs are read in large chunks only. The bytes' room is kept
// from one input to the next: a run allocates only when an input is larger than any before it.
inline void Load(const uint8_t* data, size_t size, bool allow_growth = true) {
    State& s = Current();
    s.bytes.clear();
    s.offset = 0;
    s.pattern = 0;
    s.seed = s.rng = 1;
    if (size == 0)
        return;
    s.pattern = data[0];
    s.seed = s.rng = 0x9E3779B9u ^ data[0];
    s.bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    if (allow_growth && (s.pattern & 0xB0) == 0xB0 && !s.bytes.empty()) {
        s.pattern |= 0x3;
        const size_t unit = s.bytes.size();
        // Reserved first, so that appending the text's own start never moves it.
        s.bytes.reserve(kGrownSize);
        if (unit < kGrownSize - kRepeatedBytes)
            s.bytes.append(kGrownSize - kRepeatedBytes - unit, '.');
        while (s.bytes.size() < kGrownSize)
            s.bytes.append(s.bytes.data(), std::min(unit, kGrownSize - s.bytes.size()));
    }
}

// Serves the loaded bytes again from the start, in the same chunks and with the same
// interruptions, without building them again.
inline void Rewind() {
    State& s = Current();
    s.offset = 0;
    s.rng = s.seed;
}

}  // namespace fuzz_source
