// The row search with SSE2, which every x86-64 processor has: 8 pixels at a
// time. SSE2 has no byte shuffle, so the pixels are spread into the lanes
// one channel value at a time.
#include "palettize/quantize_wide.h"

#if PALETTIZE_WIDE_SEARCH

#include <emmintrin.h>

#include "palettize/quantize_lanes.h"

namespace {

struct Sse2 {
  typedef __m128i V;
  static constexpr int Lanes = 8;

  static V constant(int16_t value) { return _mm_set1_epi16(value); }
  static V add(V a, V b) { return _mm_add_epi16(a, b); }
  static V subtract(V a, V b) { return _mm_sub_epi16(a, b); }
  static V multiply(V a, V b) { return _mm_mullo_epi16(a, b); }
  static V multiplyHigh(V a, V b) { return _mm_mulhi_epu16(a, b); }
  static V minimum(V a, V b) { return _mm_min_epi16(a, b); }
  static V maximum(V a, V b) { return _mm_max_epi16(a, b); }
  static V less(V a, V b) { return _mm_cmplt_epi16(a, b); }
  static V equal(V a, V b) { return _mm_cmpeq_epi16(a, b); }
  static V bitAnd(V a, V b) { return _mm_and_si128(a, b); }
  static V bitOr(V a, V b) { return _mm_or_si128(a, b); }
  static V select(V mask, V a, V b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
  // For values 0 to 255: one of the two saturated differences is 0.
  static V absoluteDifference(V a, V b) { return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a)); }
  template <int Bits>
  static V shiftLeft(V a) { return _mm_slli_epi16(a, Bits); }
  template <int Bits>
  static V shiftRight(V a) { return _mm_srli_epi16(a, Bits); }

  static V channel(const uint8_t* p) {
    return _mm_setr_epi16(p[0], p[3], p[6], p[9], p[12], p[15], p[18], p[21]);
  }
  static void loadPixels(const uint8_t* pixels, V* red, V* green, V* blue) {
    *blue = channel(pixels);
    *green = channel(pixels + 1);
    *red = channel(pixels + 2);
  }
  static void storeIndices(V indices, uint8_t* destination) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), _mm_packus_epi16(indices, indices));
  }
  static int anyLane(V mask) { return _mm_movemask_epi8(mask); }
};

}  // namespace

bool searchRowSse2(const uint8_t* pixels, uint16_t count, uint8_t* destination) {
  return searchRowWith<Sse2>(pixels, count, destination);
}

#endif
