#include "keysvg/format_real.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int SignificantDigits = 17;
constexpr int Decimals = 16;

// A double has at most 767 significant decimal digits: asked for this many,
// std::to_chars writes the exact expansion, and the room after them holds
// the point, the exponent and the terminator.
constexpr int ExactDigits = 800;
constexpr size_t ExactTextSize = ExactDigits + 16;

// Room for what the integer path writes: sign, 16 integer digits, point and
// 16 decimals.
constexpr size_t ShortTextSize = 48;

// GCC and clang on 64-bit targets; the extension marker keeps -Wpedantic quiet.
__extension__ typedef unsigned __int128 Wide;

constexpr uint64_t Pow10Small[] = {1ULL,
                                   10ULL,
                                   100ULL,
                                   1000ULL,
                                   10000ULL,
                                   100000ULL,
                                   1000000ULL,
                                   10000000ULL,
                                   100000000ULL,
                                   1000000000ULL,
                                   10000000000ULL,
                                   100000000000ULL,
                                   1000000000000ULL,
                                   10000000000000ULL,
                                   100000000000000ULL,
                                   1000000000000000ULL,
                                   10000000000000000ULL,
                                   100000000000000000ULL,
                                   1000000000000000000ULL,
                                   10000000000000000000ULL};

// The integer path scales the value by up to 10^22: with a 53-bit
// significand the product still fits in 128 bits.
constexpr int MaxScale = 22;

Wide pow10Wide(int power) {
  return power < 20 ? Wide(Pow10Small[power]) : Wide(Pow10Small[19]) * Pow10Small[power - 19];
}

size_t copyOut(const char* text, size_t length, char* buffer, size_t size) {
  if (size == 0) return length;
  size_t n = length < size - 1 ? length : size - 1;
  memcpy(buffer, text, n);
  buffer[n] = '\0';
  return length;
}

// Writes the count low decimal digits of value at out, most significant first.
char* writeDigits(char* out, uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = char('0' + value % 10);
    value /= 10;
  }
  return out + count;
}

int digitCount(uint64_t value) {
  int count = 1;
  while (count < 20 && value >= Pow10Small[count]) ++count;
  return count;
}

// The 17 significant digits of significand * 2^-shift, where
// 2^binaryExponent <= that value: floor(significand * 10^scale / 2^shift),
// rounded half up by the remainder, and exponent, the power of ten of the
// first digit. Returns false where the scaled value would not fit.
bool shortDigits(uint64_t significand, int shift, int binaryExponent, uint64_t* seventeen,
                 int* exponentOut) {
  // The guess log10(2) * (binary exponent) may be one too small or too
  // large; the digit count decides.
  int exponent = binaryExponent >= 0 ? (binaryExponent * 78913) >> 18
                                     : -((-binaryExponent * 78913 + (1 << 18) - 1) >> 18);
  Wide digits = 0, remainder = 0;
  for (int attempt = 0;; ++attempt) {
    int scale = SignificantDigits - 1 - exponent;
    if (scale < 0 || scale > MaxScale || attempt > 2) return false;
    Wide scaled = Wide(significand) * pow10Wide(scale);
    digits = scaled >> shift;
    remainder = scaled - (digits << shift);
    if (digits >= Pow10Small[SignificantDigits])
      ++exponent;
    else if (digits < Pow10Small[SignificantDigits - 1])
      --exponent;
    else
      break;
  }
  if (shift > 0 && remainder >= (Wide(1) << (shift - 1))) ++digits;  // half up
  if (digits == Pow10Small[SignificantDigits]) {
    digits = Pow10Small[SignificantDigits - 1];
    ++exponent;
  }
  *seventeen = static_cast<uint64_t>(digits);
  *exponentOut = exponent;
  return true;
}

// Exact integer arithmetic for magnitudes from 2^-20 below 2^53, which holds
// every number the picture produces. Returns 0, writing nothing, for values
// outside that range.
size_t formatShort(double value, char* text) {
  uint64_t bits = 0;
  memcpy(&bits, &value, sizeof bits);
  const int biasedExponent = static_cast<int>((bits >> 52) & 0x7ff);
  // value = (2^52 + fraction bits) * 2^(biasedExponent - 1075); normal
  // numbers from 2^-20 (biased 1003) below 2^53 (biased 1076).
  if (biasedExponent < 1003 || biasedExponent > 1075) return 0;
  const uint64_t significand = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
  const int shift = 1075 - biasedExponent;  // 0 .. 72
  uint64_t seventeen = 0;
  int exponent = 0;
  if (!shortDigits(significand, shift, biasedExponent - 1023, &seventeen, &exponent)) return 0;

  uint64_t integer = 0, decimals = 0;
  if (exponent >= 0) {
    // All 17 digits are shown, padded with zeros; exponent is at most 15.
    uint64_t unitsPerInteger = Pow10Small[SignificantDigits - 1 - exponent];
    integer = seventeen / unitsPerInteger;
    decimals = (seventeen % unitsPerInteger) * Pow10Small[exponent];
  } else {
    // Only 17 + exponent digits reach the 16th decimal: round half up again.
    uint64_t dropped = Pow10Small[-exponent];
    uint64_t units = seventeen / dropped;
    if (seventeen % dropped >= dropped / 2) ++units;
    integer = units / Pow10Small[Decimals];
    decimals = units % Pow10Small[Decimals];
  }

  char* out = text;
  if (value < 0) *out++ = '-';
  out = writeDigits(out, integer, digitCount(integer));
  *out++ = '.';
  out = writeDigits(out, decimals, Decimals);
  *out = '\0';
  return static_cast<size_t>(out - text);
}

// Decimal digits of a magnitude: digits[i] has the weight 10^(exponent - i).
// No digits means zero.
struct DecimalDigits {
  int digits[SignificantDigits + 1];
  int count;
  int exponent;
};

// Adds one at the last of count digits; returns whether it carried past the first.
bool incrementLastDigit(int* digits, int count) {
  bool carry = true;
  for (int i = count - 1; carry && i >= 0; --i) {
    digits[i] = (digits[i] + 1) % 10;
    carry = digits[i] == 0;
  }
  return carry;
}

// The first 17 digits of a nonzero magnitude, rounded half up by the rest.
DecimalDigits seventeenDigits(double magnitude) {
  DecimalDigits d = {};
  // Every digit of the double, independent of the locale.
  char exact[ExactTextSize];
  std::to_chars_result result = std::to_chars(exact, exact + sizeof exact - 1, magnitude,
                                              std::chars_format::scientific, ExactDigits - 1);
  *result.ptr = '\0';
  const char* p = exact;
  bool roundUp = false;
  for (int seen = 0; *p != 'e' && *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') continue;
    if (seen < SignificantDigits)
      d.digits[d.count++] = *p - '0';
    else if (seen == SignificantDigits)
      roundUp = *p >= '5';
    ++seen;
  }
  if (*p == 'e') d.exponent = static_cast<int>(strtol(p + 1, nullptr, 10));
  if (roundUp && incrementLastDigit(d.digits, d.count)) {  // 9.99.. became 10.0..
    d.digits[0] = 1;
    ++d.exponent;
  }
  return d;
}

// Digits of weight below 10^-16 are not shown: round half up once more.
void roundToShownDecimals(DecimalDigits* d) {
  int shown = d->exponent + Decimals + 1;
  if (shown < 0) {
    d->count = 0;
  } else if (shown < d->count) {
    const bool roundUp = d->digits[shown] >= 5;
    d->count = shown;
    if (roundUp && incrementLastDigit(d->digits, d->count)) {  // carried past the first digit
      memmove(d->digits + 1, d->digits, static_cast<size_t>(d->count) * sizeof d->digits[0]);
      d->digits[0] = 1;
      ++d->count;
      ++d->exponent;
    }
  }
}

// Every other finite value, from its exact decimal expansion.
size_t formatExact(double value, char* buffer, size_t size) {
  const bool negative = std::signbit(value) && value != 0;
  char text[RealTextSize];
  size_t length = 0;
  if (negative) text[length++] = '-';

  DecimalDigits d = {};
  if (value != 0) {
    d = seventeenDigits(std::fabs(value));
    roundToShownDecimals(&d);
  }
  auto digitOfWeight = [&](int power) {
    int i = d.exponent - power;
    return (d.count > 0 && i >= 0 && i < d.count) ? d.digits[i] : 0;
  };
  int topPower = (d.count > 0 && d.exponent > 0) ? d.exponent : 0;
  for (int power = topPower; power >= 0; --power) text[length++] = char('0' + digitOfWeight(power));
  text[length++] = '.';
  for (int power = -1; power >= -Decimals; --power) text[length++] = char('0' + digitOfWeight(power));
  text[length] = '\0';
  return copyOut(text, length, buffer, size);
}

}  // namespace

size_t formatReal(double value, char* buffer, size_t size) {
  if (std::isnan(value)) return copyOut("nan", 3, buffer, size);
  if (std::isinf(value)) return copyOut(value < 0 ? "-inf" : "inf", value < 0 ? 4 : 3, buffer, size);
  char text[ShortTextSize];
  size_t length = formatShort(value, text);
  if (length > 0) return copyOut(text, length, buffer, size);
  return formatExact(value, buffer, size);
}

void writeReal(FILE* out, double value) {
  char text[ShortTextSize];
  size_t length = formatShort(value, text);
  if (length > 0) {
    fwrite(text, 1, length, out);
    return;
  }
  char exact[RealTextSize];
  length = formatReal(value, exact, sizeof exact);
  fwrite(exact, 1, length, out);
}
