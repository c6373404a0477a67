#include "keysvg/format_real.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

std::string format(double value) {
  char text[RealTextSize];
  formatReal(value, text, sizeof text);
  return text;
}

TEST(FormatRealTest, RoundsToSeventeenDigitsBeforeLayingOut) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {26.666666666666668, "26.6666666666666680"},   // exact binary expansion ends ...679
      {106.66666666666667, "106.6666666666666700"},  // ...714
      {293.3333333333333, "293.3333333333333100"},   // ...144
      {-13.333333333333334, "-13.3333333333333340"},
      {7.411764705882353, "7.4117647058823533"},
      {0.05, "0.0500000000000000"},  // 17 digits 5.0000000000000003e-2, re-rounded at 1e-16
      {0, "0.0000000000000000"},
      {-0.0, "0.0000000000000000"},
      {20, "20.0000000000000000"},
      {320, "320.0000000000000000"},
      {1e-17, "0.0000000000000000"},
      {6e-17, "0.0000000000000001"},  // half up at the last decimal shown
      {5e-17, "0.0000000000000000"},  // the double lies just below 5e-17
      {0.4169117647058823, "0.4169117647058823"},
      {123456789.125, "123456789.1250000000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(format(c.value), c.text) << c.value;
}

TEST(FormatRealTest, ExactTiesRoundHalfUp) {
  // 1 + 2^-17 is exactly 1.00000762939453125: the 18th digit is a 5 with
  // nothing after it.
  EXPECT_EQ(format(1 + std::ldexp(1, -17)), "1.0000076293945313");
  EXPECT_EQ(format(-(1 + std::ldexp(1, -17))), "-1.0000076293945313");
  // 2^-17 is exactly 0.00000762939453125: a tie below the 16th decimal.
  EXPECT_EQ(format(std::ldexp(1, -17)), "0.0000076293945313");
  // 0.5 + 2^-53 = 0.50000000000000011102...: the 17 digits
  // 5.0000000000000011e-1 lose their last one at the 16th decimal.
  EXPECT_EQ(format(0.5 + std::ldexp(1, -53)), "0.5000000000000001");
}

TEST(FormatRealTest, CarryRunsThroughEveryDigit) {
  // 0.99999999999999999 rounds at the 16th decimal to 1.
  EXPECT_EQ(format(0.99999999999999995), "1.0000000000000000");
  EXPECT_EQ(format(9.99999999999999999e-2), "0.1000000000000000");
}

// Adds one unit in the last place of a digit string; false if it overflowed.
bool incrementDigits(std::string* digits) {
  for (size_t i = digits->size(); i-- > 0;) {
    if ((*digits)[i] != '9') {
      ++(*digits)[i];
      return true;
    }
    (*digits)[i] = '0';
  }
  return false;
}

// Independent computation from the exact decimal expansion of the double,
// in string arithmetic: round half up to 17 significant digits, place them
// on a fixed grid of powers 10^400 .. 10^-16, round half up once more.
std::string reference(double value) {
  char exact[1500];
  snprintf(exact, sizeof exact, "%.1100f", std::fabs(value));
  std::string text = exact;
  size_t point = text.find('.');
  std::string digits = text.substr(0, point) + text.substr(point + 1);
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0.0000000000000000";

  std::string significant = digits.substr(first, 17);
  int weightOfFirst = static_cast<int>(point) - 1 - static_cast<int>(first);
  if (digits.size() > first + 17 && digits[first + 17] >= '5' && !incrementDigits(&significant)) {
    significant.insert(significant.begin(), '1');
    significant.pop_back();
    ++weightOfFirst;
  }

  const int top = 400;
  std::string grid(top + 17, '0');  // index i holds the digit of weight 10^(top - i)
  bool roundUp = false;
  for (size_t i = 0; i < significant.size(); ++i) {
    int power = weightOfFirst - static_cast<int>(i);
    if (power >= -16)
      grid[static_cast<size_t>(top - power)] = significant[i];
    else if (power == -17)
      roundUp = significant[i] >= '5';
  }
  if (roundUp) incrementDigits(&grid);

  std::string integer = grid.substr(0, top + 1);
  size_t nonZero = integer.find_first_not_of('0');
  integer = nonZero == std::string::npos ? "0" : integer.substr(nonZero);
  return (value < 0 ? "-" : "") + integer + "." + grid.substr(top + 1);
}

TEST(FormatRealTest, AgreesWithExactDecimalArithmeticOnRandomDoubles) {
  std::mt19937_64 random(20261215);
  std::uniform_real_distribution<double> magnitude(-20, 20);  // 1e-20 .. 1e20
  std::uniform_int_distribution<int> sign(0, 1);
  for (int i = 0; i < 200000; ++i) {
    double value = std::pow(10.0, magnitude(random));
    if (sign(random)) value = -value;
    ASSERT_EQ(format(value), reference(value)) << "value " << value;
  }
}

TEST(FormatRealTest, AgreesWithExactDecimalArithmeticOnShortDyadics) {
  // k / 2^n with few bits: their expansions are short, so ties at the 18th
  // significant digit and at the 17th decimal are common.
  std::mt19937_64 random(15122026);
  std::uniform_int_distribution<int64_t> numerator(1, int64_t(1) << 40);
  std::uniform_int_distribution<int> power(0, 70);
  for (int i = 0; i < 100000; ++i) {
    double value = std::ldexp(static_cast<double>(numerator(random)), -power(random));
    ASSERT_EQ(format(value), reference(value)) << "value " << value;
  }
}

TEST(FormatRealTest, AgreesAtTheEdgesOfEveryDecade) {
  for (int power = -22; power <= 22; ++power) {
    double decade = std::pow(10.0, power);
    double value = decade;
    for (int step = 0; step < 4; ++step) value = std::nextafter(value, 0.0);
    for (int step = 0; step < 9; ++step, value = std::nextafter(value, 1e300)) {
      ASSERT_EQ(format(value), reference(value)) << "value " << value;
      ASSERT_EQ(format(-value), reference(-value)) << "value " << -value;
    }
  }
  for (double value : {9007199254740991.0, 9007199254740992.0, 9007199254740993.0 * 2,
                       1.7976931348623157e308, 4.9406564584124654e-324, 2.2250738585072014e-308})
    EXPECT_EQ(format(value), reference(value)) << "value " << value;
}

TEST(FormatRealTest, AgreesOnSumsOfPictureConstants) {
  // The values the picture actually produces: multiples of the key and row
  // pitches plus outline vertices.
  const double parts[] = {0, 7.411764705882353, 13.333333333333334, 26.666666666666668,
                          22.235294117647058, 29.647058823529413, 14.823529411764707,
                          3.7058823529411766, 25.941176470588236, 20, 6.666666666666667};
  for (int step = -2; step < 14; ++step) {
    for (double part : parts) {
      double x = static_cast<double>(step) * 22.235294117647058 + part;
      double y = -13.333333333333334 + static_cast<double>(step) * 26.666666666666668 + part;
      EXPECT_EQ(format(x), reference(x));
      EXPECT_EQ(format(y), reference(y));
    }
  }
}

TEST(FormatRealTest, WriteRealWritesTheSameText) {
  FILE* stream = tmpfile();
  ASSERT_NE(stream, nullptr);
  writeReal(stream, -14.823529411764705);
  rewind(stream);
  char text[64] = {0};
  ASSERT_NE(fgets(text, sizeof text, stream), nullptr);
  fclose(stream);
  EXPECT_STREQ(text, "-14.8235294117647050");
}

}  // namespace
