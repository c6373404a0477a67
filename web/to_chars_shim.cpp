#include "web/to_chars_shim.h"

#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace std {

// Only chars_format::scientific is asked for; printf's %e writes the same
// text ("d.ddde+XX").
to_chars_result to_chars(char* first, char* last, double value, chars_format format, int precision) {
  if (format != chars_format::scientific) return {last, errc::invalid_argument};
  const int length = snprintf(nullptr, 0, "%.*e", precision, value);
  if (length < 0 || length > last - first) return {last, errc::value_too_large};
  // snprintf ends the text with a NUL, which to_chars neither writes nor counts.
  vector<char> text(static_cast<size_t>(length) + 1);
  snprintf(text.data(), text.size(), "%.*e", precision, value);
  memcpy(first, text.data(), static_cast<size_t>(length));
  return {first + length, errc()};
}

}  // namespace std
