/*
 * Formatting measures the text first, then writes it into a string of that exact size; trimming
 * keeps what lies between the outermost non-blank characters.
 */
#include "engine/text.h"

#include <cstdio>

std::string FormatV(const char *fmt, va_list ap) {
  va_list again;
  // The measuring call uses up `ap`, so the writing call needs its own copy.
  va_copy(again, ap);
  const int n = vsnprintf(nullptr, 0, fmt, ap);
  std::string text(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) vsnprintf(text.data(), text.size() + 1, fmt, again);
  va_end(again);
  return text;
}

std::string Format(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = FormatV(fmt, ap);
  va_end(ap);
  return text;
}

std::string Trim(const std::string &s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}
