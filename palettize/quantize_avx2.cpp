// The row search with AVX2: 16 pixels at a time, their 48 bytes split into
// the three channels with byte shuffles. Compiled with -mavx2 and called
// only where the processor has AVX2 (see quantize_lanes.h on what this
// file must not hold).
#include "palettize/quantize_wide.h"

#if PALETTIZE_WIDE_SEARCH

#ifndef __AVX2__
#error "quantize_avx2.cpp is compiled with -mavx2 (palettize/CMakeLists.txt)"
#endif

#include <immintrin.h>

#include "palettize/quantize_lanes.h"

namespace {

// For channel c (0 blue, 1 green, 2 red) and the 16-byte part of 48 bytes
// starting at byte 16 * part: where result byte j takes byte 3j + c, or -1
// where that byte lies in another part.
constexpr int8_t shuffleIndex(int c, int part, int j) {
  // Part 1 holds bytes 16 to 31, so for blue (c = 0) j = 5 wants byte 15 and gives -1, while j = 6
  // wants byte 18 and gives 2.
  return 3 * j + c - 16 * part >= 0 && 3 * j + c - 16 * part < 16 ? static_cast<int8_t>(3 * j + c - 16 * part)
                                                                   : static_cast<int8_t>(-1);
}

// The operations the templates of quantize_lanes.h call through O. Comparisons return lanes of all
// ones or all zeros, which bitAnd, select and anyLane rely on.
struct Avx2 {
  typedef __m256i V;
  static constexpr int Lanes = 16;

  static V constant(int16_t value) { return _mm256_set1_epi16(value); }
  static V add(V a, V b) { return _mm256_add_epi16(a, b); }
  static V subtract(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V multiply(V a, V b) { return _mm256_mullo_epi16(a, b); }
  // Must be the unsigned high half: considerGrey passes 54828, which as int16_t is negative and
  // would give a wrong quotient in a signed multiply.
  static V multiplyHigh(V a, V b) { return _mm256_mulhi_epu16(a, b); }
  static V minimum(V a, V b) { return _mm256_min_epi16(a, b); }
  static V maximum(V a, V b) { return _mm256_max_epi16(a, b); }
  // AVX2 compares 16-bit lanes only for signed greater-than, hence the swapped operands. Signed is
  // enough because the largest key, 23233, is below 32768.
  static V less(V a, V b) { return _mm256_cmpgt_epi16(b, a); }
  static V equal(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
  static V bitAnd(V a, V b) { return _mm256_and_si256(a, b); }
  static V bitOr(V a, V b) { return _mm256_or_si256(a, b); }
  // The blend takes its second operand where the mask byte's top bit is set, so b is passed first.
  static V select(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }
  static V absoluteDifference(V a, V b) { return _mm256_sub_epi16(_mm256_max_epu16(a, b), _mm256_min_epu16(a, b)); }
  template <int Bits>
  static V shiftLeft(V a) { return _mm256_slli_epi16(a, Bits); }
  template <int Bits>
  static V shiftRight(V a) { return _mm256_srli_epi16(a, Bits); }

  // Gathers one channel's 16 bytes in pixel order. For blue, part0 supplies results 0 to 5, part1
  // 6 to 10 and part2 11 to 15.
  template <int C>
  static __m128i channelBytes(__m128i part0, __m128i part1, __m128i part2) {
    const __m128i from0 = _mm_setr_epi8(
        shuffleIndex(C, 0, 0), shuffleIndex(C, 0, 1), shuffleIndex(C, 0, 2), shuffleIndex(C, 0, 3),
        shuffleIndex(C, 0, 4), shuffleIndex(C, 0, 5), shuffleIndex(C, 0, 6), shuffleIndex(C, 0, 7),
        shuffleIndex(C, 0, 8), shuffleIndex(C, 0, 9), shuffleIndex(C, 0, 10), shuffleIndex(C, 0, 11),
        shuffleIndex(C, 0, 12), shuffleIndex(C, 0, 13), shuffleIndex(C, 0, 14), shuffleIndex(C, 0, 15));
    const __m128i from1 = _mm_setr_epi8(
        shuffleIndex(C, 1, 0), shuffleIndex(C, 1, 1), shuffleIndex(C, 1, 2), shuffleIndex(C, 1, 3),
        shuffleIndex(C, 1, 4), shuffleIndex(C, 1, 5), shuffleIndex(C, 1, 6), shuffleIndex(C, 1, 7),
        shuffleIndex(C, 1, 8), shuffleIndex(C, 1, 9), shuffleIndex(C, 1, 10), shuffleIndex(C, 1, 11),
        shuffleIndex(C, 1, 12), shuffleIndex(C, 1, 13), shuffleIndex(C, 1, 14), shuffleIndex(C, 1, 15));
    const __m128i from2 = _mm_setr_epi8(
        shuffleIndex(C, 2, 0), shuffleIndex(C, 2, 1), shuffleIndex(C, 2, 2), shuffleIndex(C, 2, 3),
        shuffleIndex(C, 2, 4), shuffleIndex(C, 2, 5), shuffleIndex(C, 2, 6), shuffleIndex(C, 2, 7),
        shuffleIndex(C, 2, 8), shuffleIndex(C, 2, 9), shuffleIndex(C, 2, 10), shuffleIndex(C, 2, 11),
        shuffleIndex(C, 2, 12), shuffleIndex(C, 2, 13), shuffleIndex(C, 2, 14), shuffleIndex(C, 2, 15));
    // A shuffle index of -1 writes zero, and each result byte has a real index in exactly one
    // part, so OR merges the three without mixing values.
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(part0, from0), _mm_shuffle_epi8(part1, from1)),
                        _mm_shuffle_epi8(part2, from2));
  }
  // Reads exactly 48 bytes at any alignment, so a shorter row end must come through the padded
  // buffer of searchRowWith.
  static void loadPixels(const uint8_t* pixels, V* red, V* green, V* blue) {
    __m128i part0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    __m128i part1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16));
    __m128i part2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 32));
    *blue = _mm256_cvtepu8_epi16(channelBytes<0>(part0, part1, part2));
    *green = _mm256_cvtepu8_epi16(channelBytes<1>(part0, part1, part2));
    *red = _mm256_cvtepu8_epi16(channelBytes<2>(part0, part1, part2));
  }
  static void storeIndices(V indices, uint8_t* destination) {
    // Packs the two 128-bit halves with the SSE form, since the 256-bit pack works within each
    // half and would leave the pixels out of order. Indices are at most 255, so saturation changes
    // none.
    __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(indices), _mm256_extracti128_si256(indices, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), bytes);
  }
  // Two bits per lane; with all 16 lanes set the result is -1, so callers test for nonzero, not
  // for positive.
  static int anyLane(V mask) { return _mm256_movemask_epi8(mask); }
};

}  // namespace

// Returns whether the row holds pure black, already written as 255. For 20 pixels, one block takes
// 16 and a white-padded one the last 4; the padding never counts as black.
bool searchRowAvx2(const uint8_t* pixels, uint16_t count, uint8_t* destination) {
  return searchRowWith<Avx2>(pixels, count, destination);
}

#endif
