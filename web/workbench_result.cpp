/*
 * Keeps the latest result in one static string, so an address handed back holds only until the
 * next handBackResult, and the length must be read before then too.
 */
#include "web/workbench_result.h"

namespace {

std::string& resultText() {
  static std::string text;
  return text;
}

ssize_t readNothing(void*, char*, size_t) { return 0; }

}  // namespace

const char* handBackResult(const std::string& text) {
  resultText() = text;
  return resultText().c_str();
}

size_t handedBackLength() {
  return resultText().size();
}

std::string jsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    // Without this, bytes from 0x80 up would be negative where char is signed and get escaped as
    // control bytes.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

FILE* openBytes(const unsigned char* bytes, size_t size) {
  if (size > 0) return fmemopen(const_cast<unsigned char*>(bytes), size, "rb");
  // Reading 0 bytes means end of file at once.
  cookie_io_functions_t functions = {readNothing, nullptr, nullptr, nullptr};
  return fopencookie(nullptr, "rb", functions);
}
