// The nearest-colour search of quantize.cpp for a whole vector of pixels at
// once, written once over the operations that the struct O wraps for one
// instruction set (quantize_sse2.cpp, quantize_avx2.cpp include it). Each
// pixel's channels sit in 16-bit lanes.
//
// Everything here has internal linkage on purpose: the AVX2 file is
// compiled for AVX2, and a function with external linkage compiled there
// could be the copy the linker keeps for the other files too, which would
// then stop on a processor without AVX2. For the same reason these files
// use no inline function from the standard library.
#ifndef PALMKEYS_PALETTIZE_QUANTIZE_LANES_H
#define PALMKEYS_PALETTIZE_QUANTIZE_LANES_H

#include <cstdint>
#include <cstring>

namespace {

// The maths is that of search() in quantize.cpp, with the tables replaced
// by arithmetic that fits 16-bit lanes:
// - A channel's nearest cube level is step * 51 with step = (v + 25) / 51,
//   taken as (v + 25) * 1286 >> 16 (exact for v + 25 <= 280).
// - The nearest of the ten greys for the sum S = R+G+B is number n =
//   ceil(2S / 153) - 1, at least 0: the midpoints between neighbouring
//   greys lie at sums of 153/2 * i. ceil(2S / 153) = (2S + 152) / 153, taken
//   as (2S + 152) * 54828 >> 23 (exact for 2S + 152 <= 1682). Grey n has
//   the level 17 * (n + n / 2 + 1) and the index 215 + n.
// - Every colour lies at most 3 * 25² = 1875 from its nearest cube colour,
//   so a candidate with a channel 44 or more away (44² = 1936) cannot win.
//   Each channel's difference is clamped to 44 first: the losers stay
//   losers and every distance stays below 3 * 1936.
// - The candidates are compared by the key distance * 4 + rank and, among
//   equal keys, the earlier one kept: rank 0 for the cube's colours other
//   than black (indices below 215, so they win ties), 1 for greys and the
//   five extra colours, taken in index order, and 2 for the cube's black,
//   which is entry 230, after all of them. The largest key is 23233.
constexpr int DifferenceLimit = 44;
constexpr int CubeBlackRank = 2;
constexpr int OtherRank = 1;

template <class O>
struct Candidate {
  typename O::V key;
  typename O::V index;
};

// min(|v - level|, 44)², for channel values and levels 0 to 255.
template <class O>
typename O::V clampedSquare(typename O::V v, typename O::V level) {
  typename O::V difference = O::minimum(O::absoluteDifference(v, level), O::constant(DifferenceLimit));
  return O::multiply(difference, difference);
}

template <class O>
typename O::V keyOf(typename O::V distance, int rank) {
  return O::add(O::template shiftLeft<2>(distance), O::constant(static_cast<int16_t>(rank)));
}

// Keeps the new candidate where its key is strictly smaller.
template <class O>
void consider(Candidate<O>* best, typename O::V key, typename O::V index) {
  typename O::V smaller = O::less(key, best->key);
  best->key = O::minimum(key, best->key);
  best->index = O::select(smaller, index, best->index);
}

// The nearest cube level's step (0 for 0x00 .. 5 for 0xFF) and the squared
// distance to it.
template <class O>
typename O::V cubeStep(typename O::V v, typename O::V* squaredError) {
  typename O::V step = O::multiplyHigh(O::add(v, O::constant(25)), O::constant(1286));
  typename O::V error = O::subtract(v, O::multiply(step, O::constant(51)));
  *squaredError = O::multiply(error, error);
  return step;
}

// The nearest cube colour. The palette lists 0xFF first: index
// 18 (5 - red step) + (5 - green step) + 6 (5 - blue step), plus 90 when
// the blue step is 0, 1 or 2 (the second half of the cube), with black
// moved from 215 to 230.
template <class O>
Candidate<O> cubeCandidate(typename O::V red, typename O::V green, typename O::V blue) {
  typename O::V redError, greenError, blueError;
  typename O::V redStep = cubeStep<O>(red, &redError);
  typename O::V greenStep = cubeStep<O>(green, &greenError);
  typename O::V blueStep = cubeStep<O>(blue, &blueError);
  typename O::V distance = O::add(O::add(redError, greenError), blueError);
  typename O::V index = O::subtract(O::constant(125), O::multiply(redStep, O::constant(18)));
  index = O::subtract(index, O::add(greenStep, O::multiply(blueStep, O::constant(6))));
  index = O::add(index, O::bitAnd(O::less(blueStep, O::constant(3)), O::constant(90)));
  typename O::V black = O::equal(index, O::constant(215));
  Candidate<O> cube;
  cube.index = O::add(index, O::bitAnd(black, O::constant(230 - 215)));
  cube.key = O::add(keyOf<O>(distance, 0), O::bitAnd(black, O::constant(CubeBlackRank)));
  return cube;
}

template <class O>
void considerGrey(Candidate<O>* best, typename O::V red, typename O::V green, typename O::V blue) {
  typename O::V sum = O::add(O::add(red, green), blue);
  typename O::V twiceSumUp = O::add(O::add(sum, sum), O::constant(152));
  typename O::V number = O::template shiftRight<7>(O::multiplyHigh(twiceSumUp, O::constant(static_cast<int16_t>(54828))));
  number = O::maximum(O::subtract(number, O::constant(1)), O::constant(0));
  typename O::V step = O::add(O::add(number, O::template shiftRight<1>(number)), O::constant(1));
  typename O::V level = O::multiply(step, O::constant(17));
  typename O::V distance = O::add(O::add(clampedSquare<O>(red, level), clampedSquare<O>(green, level)),
                                  clampedSquare<O>(blue, level));
  consider<O>(best, keyOf<O>(distance, OtherRank), O::add(number, O::constant(215)));
}

// Silver C0 C0 C0 (225), maroon 80 00 00, purple 80 00 80, dark green
// 00 80 00 and teal 00 80 80 (226 to 229), from each channel's distances
// to 0x00, 0x80 and 0xC0.
template <class O>
void considerExtraColours(Candidate<O>* best, typename O::V red, typename O::V green, typename O::V blue) {
  typename O::V zero = O::constant(0), half = O::constant(0x80), silverLevel = O::constant(0xC0);
  typename O::V redFrom0 = clampedSquare<O>(red, zero), redFrom128 = clampedSquare<O>(red, half);
  typename O::V greenFrom0 = clampedSquare<O>(green, zero), greenFrom128 = clampedSquare<O>(green, half);
  typename O::V blueFrom0 = clampedSquare<O>(blue, zero), blueFrom128 = clampedSquare<O>(blue, half);
  typename O::V silver = O::add(O::add(clampedSquare<O>(red, silverLevel), clampedSquare<O>(green, silverLevel)),
                                clampedSquare<O>(blue, silverLevel));
  consider<O>(best, keyOf<O>(silver, OtherRank), O::constant(225));
  consider<O>(best, keyOf<O>(O::add(O::add(redFrom128, greenFrom0), blueFrom0), OtherRank), O::constant(226));
  consider<O>(best, keyOf<O>(O::add(O::add(redFrom128, greenFrom0), blueFrom128), OtherRank), O::constant(227));
  consider<O>(best, keyOf<O>(O::add(O::add(redFrom0, greenFrom128), blueFrom0), OtherRank), O::constant(228));
  consider<O>(best, keyOf<O>(O::add(O::add(redFrom0, greenFrom128), blueFrom128), OtherRank), O::constant(229));
}

// The indices of O::Lanes pixels, pure black as 255; *black is set where a
// pixel is pure black.
template <class O>
typename O::V searchLanes(typename O::V red, typename O::V green, typename O::V blue, typename O::V* black) {
  Candidate<O> best = cubeCandidate<O>(red, green, blue);
  considerGrey<O>(&best, red, green, blue);
  considerExtraColours<O>(&best, red, green, blue);
  *black = O::equal(O::bitOr(O::bitOr(red, green), blue), O::constant(0));
  return O::select(*black, O::constant(255), best.index);
}

// O::Lanes pixels from pixels to destination; returns nonzero if one of
// them is pure black.
template <class O>
int searchBlock(const uint8_t* pixels, uint8_t* destination) {
  typename O::V red, green, blue, black;
  O::loadPixels(pixels, &red, &green, &blue);
  O::storeIndices(searchLanes<O>(red, green, blue, &black), destination);
  return O::anyLane(black);
}

// A row: whole blocks where they lie, the last few pixels through a block
// padded with white, so that nothing beyond the row is read or written.
template <class O>
bool searchRowWith(const uint8_t* pixels, uint16_t count, uint8_t* destination) {
  constexpr int Lanes = O::Lanes;
  int black = 0;
  int i = 0;
  for (; i + Lanes <= count; i += Lanes) black |= searchBlock<O>(pixels + 3 * i, destination + i);
  if (i < count) {
    uint8_t pixelTail[3 * Lanes];
    uint8_t indexTail[Lanes];
    size_t left = static_cast<size_t>(count - i);
    memset(pixelTail, 0xFF, sizeof pixelTail);
    memcpy(pixelTail, pixels + 3 * i, 3 * left);
    black |= searchBlock<O>(pixelTail, indexTail);
    memcpy(destination + i, indexTail, left);
  }
  return black != 0;
}

}  // namespace

#endif
