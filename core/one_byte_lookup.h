// A single-byte set's table looked up by vectors under AVX2, for the decoder and for the
// conversion's loop, which inlines it: each byte turned into the one byte of its own that the
// table gives it, 0 where it gives none (several bytes of UTF-8, or none but U+FFFD's).
//
// No gathering load: it is slow on many processors. The table's 16 rows (the bytes of one high
// half-byte each) are kept as 8 vectors of 32 bytes, row h in the low half and row h + 8 in the
// high half. 16 bytes go to both halves, bit 7 turned over in the high one: a byte shuffle gives 0
// for an index with bit 7 set, so each half finds the bytes of its own rows. Bits 4 to 6 choose
// among the 8 rows by blends, and the two halves are or'ed.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace tessarin {

// A table is 8 rows of 32 bytes, rows h and h + 8 side by side, aligned to 32.

struct OneByteRows {
    __m256i Row0, Row1, Row2, Row3, Row4, Row5, Row6, Row7;
};

[[gnu::target("avx2"), gnu::always_inline]] inline OneByteRows LoadOneByteRows(
    const uint8_t* table) {
    const auto* const rows = reinterpret_cast<const __m256i*>(table);
    return {_mm256_load_si256(rows + 0), _mm256_load_si256(rows + 1), _mm256_load_si256(rows + 2),
            _mm256_load_si256(rows + 3), _mm256_load_si256(rows + 4), _mm256_load_si256(rows + 5),
            _mm256_load_si256(rows + 6), _mm256_load_si256(rows + 7)};
}

// `a` with the bytes of `b` where `by` has bit 7 set. Written out: GCC 12 widens a blend's
// selector to a whole-byte mask first, one more instruction each time.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i OneByteBlend(__m256i a, __m256i b,
                                                                        __m256i by) {
    __m256i blended;
    asm("vpblendvb %3, %2, %1, %0" : "=x"(blended) : "x"(a), "x"(b), "x"(by));
    return blended;
}

// Rows a and b looked up at `x`, chosen by bit 4, which `by4` holds in bit 7.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i OneBytePair(__m256i a, __m256i b,
                                                                       __m256i x, __m256i by4) {
    return OneByteBlend(_mm256_shuffle_epi8(a, x), _mm256_shuffle_epi8(b, x), by4);
}

// The 16 bytes at `p` looked up: the low half gives those of rows 0 to 7 (0 for the others),
// the high half those of rows 8 to 15.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i OneByteHalves(const OneByteRows& rows,
                                                                         const unsigned char* p) {
    alignas(32) static constexpr uint64_t kFlip[4] = {0, 0, 0x8080808080808080, 0x8080808080808080};
    const __m256i x = _mm256_xor_si256(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm256_load_si256(reinterpret_cast<const __m256i*>(kFlip)));
    // Bits 4 to 6 each moved to bit 7, all a blend looks at.
    const __m256i by4 = _mm256_slli_epi16(x, 3), by5 = _mm256_slli_epi16(x, 2);
    const __m256i low4 = OneByteBlend(OneBytePair(rows.Row0, rows.Row1, x, by4),
                                      OneBytePair(rows.Row2, rows.Row3, x, by4), by5);
    const __m256i high4 = OneByteBlend(OneBytePair(rows.Row4, rows.Row5, x, by4),
                                       OneBytePair(rows.Row6, rows.Row7, x, by4), by5);
    return OneByteBlend(low4, high4, _mm256_add_epi8(x, x));
}

// The 16 bytes at `p` looked up.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i OneByteLookUp16(const OneByteRows& rows,
                                                                           const unsigned char* p) {
    const __m256i halves = OneByteHalves(rows, p);
    return _mm_or_si128(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
}

// Whether the `n` bytes at `p` (read in blocks of 32, up to 31 bytes past them) all give one byte
// of their own by `table`; those bytes are written at `out`, which has room for 32 past n.
[[gnu::target("avx2"), gnu::always_inline]] inline bool AllOneByteAvx2(const unsigned char* p,
                                                                       size_t n,
                                                                       const uint8_t* table,
                                                                       char* out) {
    // From kPast + 32 - left: 0xFF for the bytes of a last block past its `left`.
    alignas(32) static constexpr uint64_t kPast[8] = {
        0, 0, 0, 0, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
    if (n == 0)
        return true;
    const OneByteRows rows = LoadOneByteRows(table);
    __m256i least = _mm256_set1_epi8(static_cast<char>(0xFF));
    for (size_t k = 0;; k += 32) {
        const size_t left = n - k;
        const __m256i first = OneByteHalves(rows, p + k);
        __m256i bytes;
        if (left > 16) {
            // Two blocks of 16 in one: their low halves together, or'ed with their high ones.
            const __m256i second = OneByteHalves(rows, p + k + 16);
            bytes = _mm256_or_si256(_mm256_permute2x128_si256(first, second, 0x20),
                                    _mm256_permute2x128_si256(first, second, 0x31));
        } else {
            bytes = _mm256_or_si256(first, _mm256_permute4x64_epi64(first, 0x4E));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), bytes);
        if (left <= 32) {
            least = _mm256_min_epu8(
                least,
                _mm256_or_si256(bytes, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                           reinterpret_cast<const char*>(kPast) + 32 - left))));
            const __m256i none = _mm256_cmpeq_epi8(least, _mm256_setzero_si256());
            return _mm256_testz_si256(none, none);
        }
        least = _mm256_min_epu8(least, bytes);
    }
}

}  // namespace tessarin

#endif
