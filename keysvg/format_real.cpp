#include "format_real.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int SignificantDigits = 17;
constexpr int Decimals = 16;

size_t copyOut(const char* text, size_t length, char* buffer, size_t size) {
  if (size == 0) return length;
  size_t n = length < size - 1 ? length : size - 1;
  memcpy(buffer, text, n);
  buffer[n] = '\0';
  return length;
}

}  // namespace

size_t formatReal(double value, char* buffer, size_t size) {
  if (std::isnan(value)) return copyOut("nan", 3, buffer, size);
  if (std::isinf(value)) return copyOut(value < 0 ? "-inf" : "inf", value < 0 ? 4 : 3, buffer, size);

  const bool negative = std::signbit(value) && value != 0;
  char text[RealTextSize];
  size_t length = 0;
  if (negative) text[length++] = '-';

  // digits[i] is the decimal digit of weight 10^(exponent - i).
  int digits[SignificantDigits + 1] = {0};
  int digitCount = 0;
  int exponent = 0;
  if (value != 0) {
    // Correctly rounded 17 significant digits, independent of the locale.
    char scientific[64];
    std::to_chars_result result =
        std::to_chars(scientific, scientific + sizeof scientific - 1, std::fabs(value),
                      std::chars_format::scientific, SignificantDigits - 1);
    *result.ptr = '\0';
    for (const char* p = scientific; *p != 'e'; ++p)
      if (*p >= '0' && *p <= '9') digits[digitCount++] = *p - '0';
    exponent = atoi(strchr(scientific, 'e') + 1);

    // Digits of weight below 10^-16 are not shown: round half up once more.
    int shown = exponent + Decimals + 1;
    if (shown < 0) {
      digitCount = 0;
    } else if (shown < digitCount) {
      bool roundUp = digits[shown] >= 5;
      digitCount = shown;
      for (int i = digitCount - 1; roundUp && i >= 0; --i) {
        digits[i] = (digits[i] + 1) % 10;
        roundUp = digits[i] == 0;
      }
      if (roundUp) {  // carried past the first digit: 9.99.. became 10.0..
        memmove(digits + 1, digits, digitCount * sizeof digits[0]);
        digits[0] = 1;
        ++digitCount;
        ++exponent;
      }
    }
  }

  auto digitOfWeight = [&](int power) {
    int i = exponent - power;
    return (digitCount > 0 && i >= 0 && i < digitCount) ? digits[i] : 0;
  };
  int topPower = (digitCount > 0 && exponent > 0) ? exponent : 0;
  for (int power = topPower; power >= 0; --power) text[length++] = char('0' + digitOfWeight(power));
  text[length++] = '.';
  for (int power = -1; power >= -Decimals; --power) text[length++] = char('0' + digitOfWeight(power));
  text[length] = '\0';
  return copyOut(text, length, buffer, size);
}

void writeReal(FILE* out, double value) {
  char text[RealTextSize];
  size_t length = formatReal(value, text, sizeof text);
  fwrite(text, 1, length, out);
}
