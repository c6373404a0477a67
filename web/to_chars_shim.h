// Emscripten's C++ library (3.1.6, as Debian ships it) has std::to_chars
// for integers only. keysvg's formatReal asks it for the exact scientific
// expansion of a double; this supplies that one overload from the C
// library's printf, which is exact at any precision (musl). Included into
// keysvg/format_real.cpp by web/CMakeLists.txt, for the page's build only.
#ifndef PALMKEYS_WEB_TO_CHARS_SHIM_H
#define PALMKEYS_WEB_TO_CHARS_SHIM_H

#include <charconv>

namespace std {
to_chars_result to_chars(char* first, char* last, double value, chars_format format, int precision);
}

#endif
